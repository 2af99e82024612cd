// End as the power button on an X server, read before Qt or any window of
// the application sees the key. Qt drops a key meant for a window that a
// modal one blocks (a restore's or an export's progress box over the main
// window) before any event filter, and a GUI thread held up (the restore's
// sync of what it unpacked) hands it the press, the window system's repeats
// and the release at once, long after they happened: the button was dead,
// or a held button read as a tap. Here the key's X events are taken as Qt
// reads them off the connection, and each edge carries the time the server
// stamped the key with, so the power-button monitor times the press it
// really was however late the edges are written, as the kernel's stamps let
// it on the device.
//
// A held key is repeated as a release and a press stamped alike, which a
// late GUI thread reads long after the key was let go. So a release waits
// for the press that may follow: one within the repeat gap of the release
// (by the server's stamps) makes it a repeat, and the line stays low. While
// the server holds the key down the release waits for that press; once the
// server has it up, for the gap on a timer, after which the line goes high
// at the release's own stamp, however late the timer ran.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
struct xcb_connection_t;

namespace quellmar::sim {

class XcbPowerButton : public QObject, public QAbstractNativeEventFilter {
public:
    // The line's level: pressed (low) or not, at a time on the process
    // clock (quellmar::monotonicNs).
    using Line = std::function<void(bool pressed, int64_t stampNs)>;

    // Reads End off the application's X events from now on (installed on
    // the event dispatcher); null without an X server or an End key.
    static std::unique_ptr<XcbPowerButton> create(Line line, int repeatGapMs);
    ~XcbPowerButton() override;
    XcbPowerButton(const XcbPowerButton&) = delete;
    XcbPowerButton& operator=(const XcbPowerButton&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    XcbPowerButton(xcb_connection_t* connection, uint8_t keycode, Line line, int repeatGapMs);
    void pressed(uint32_t xMs);
    void released(uint32_t xMs);
    // The gap after a release with the key up in the server has passed.
    void gapPassed();
    // Whether the server holds the key down now (its own connection: a
    // round trip that no event of the application's waits behind).
    bool downInServer() const;
    // The server's stamp on the process clock.
    int64_t stampNs(uint32_t xMs);

    xcb_connection_t* m_Connection; // owned
    uint8_t m_Keycode;
    Line m_Line;
    int m_RepeatGapMs;
    bool m_Down = false;
    bool m_ReleaseWaits = false; // a release while the server held the key down
    uint32_t m_ReleaseMs = 0;
    QTimer* m_Gap; // child
    bool m_Calibrated = false;
    uint32_t m_LastMs = 0;
    int64_t m_UnwrappedMs = 0; // the server's 32-bit millisecond stamps, unwrapped
    int64_t m_OffsetNs = 0; // process clock minus the server's, its smallest seen
};

} // namespace quellmar::sim
