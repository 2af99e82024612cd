// The scanner's keypad on a desktop keyboard. The keypad's keys arrive as
// Qt keys (the key-switch driver's codes); most of them are keys a desktop
// keyboard has (the arrows, Page Up and Down, "+", "-", Escape, Return,
// F1 to F12). The two it lacks get desktop keys of the simulated board's
// own, rewritten before anything else in the application sees them:
//
//     desktop key   keypad key   Qt key the application sees
//     Insert        Record       F13
//     Home          Caliper      MediaPlay
//
// The power button is no key of the keypad but a GPIO line of the board
// (line 80 of quellmar::c_GpioChip1Node, low while pressed). End stands for it:
// pressing End drives the simulated line low and releasing it high again,
// so the power-button monitor sees the button's edges; holding End for the
// monitor's hold time (1 s) is the orderly power-off, three quick presses
// the key lock. On an X server End is read off the X events before Qt
// delivers any (XcbPowerButton.h): a box over the window, which makes Qt
// drop the keys the window is sent, or a GUI thread held up cannot lose or
// shorten a press. Elsewhere (a test's key events) the key events drive
// it: the window system repeats a held key as releases and presses; Qt
// flags them as repeats only when it finds the press already queued behind
// the release, which a busy event loop does not, so a release ends the
// press only when no press follows within c_RepeatGapMs (the server sends
// a repeat's release and press together, and no hand presses again that
// fast). The application never sees End itself.
//
// Pause pulls the simulated USB stick out or plugs it in again, with the
// kernel's uevent, at the folder QUELLMAR_SIM_USB_STICK names, or where the
// device mounts it (quellmar::c_StickMountPoint, below the root) when that
// is empty.
// The application never sees Pause either.
//
// Scroll Lock closes the lid over the Pro's display, or opens it again
// (line 85 of the GPIO chip, which the lid monitor watches; the board
// keeps the lid as it was across a restart, SimBoard.h), and Print plugs
// the charger's mains in or pulls it out (the gauge's charger, with its
// uevent, SimGauge.h). Each is said on standard error; the application
// sees neither key.
#pragma once

#include "platform/DevicePaths.h"

#include <QObject>

class QKeyEvent;
class QTimer;

#include <memory>
#include <string>

namespace quellmar::sim {

class SimBoard;
class XcbPowerButton;

class DesktopKeypad : public QObject {
    Q_OBJECT

public:
    struct Mapping {
        int desktopKey;
        int keypadKey;
        const char* keypadName;
    };
    static const Mapping c_Mappings[2];
    static constexpr int c_PowerButtonKey = Qt::Key_End;
    static constexpr int c_UsbStickKey = Qt::Key_Pause;
    static constexpr int c_LidKey = Qt::Key_ScrollLock;
    static constexpr int c_ChargerKey = Qt::Key_Print;
    static constexpr const char* c_DeviceStickMountPoint = quellmar::c_StickMountPoint;
    static constexpr int c_RepeatGapMs = 100;

    // The keypad key a desktop key stands for; the key itself otherwise.
    static int keypadKey(int desktopKey);

    // Installs itself on the application as its last (first called) event
    // filter; deleted with parent. With a board, End drives the power
    // button's line of its GPIO chip, Pause its USB stick, Scroll Lock its
    // lid and Print its charger; without one they are ordinary keys.
    DesktopKeypad(QObject* parent, SimBoard* board);
    ~DesktopKeypad() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Where Pause plugs the stick in: QUELLMAR_SIM_USB_STICK, else the
    // device's mount point below the root.
    static std::string stickMountPoint();

private:
    // The board's own keys; false for any other key.
    bool boardKey(const QKeyEvent& key);
    // The line's edge at stampNs on the process clock; -1: now.
    void powerButton(bool pressed, int64_t stampNs = -1);
    void toggleStick();
    void toggleLid();
    void toggleCharger();

    SimBoard* m_Board;
    bool m_PowerButtonDown = false;
    QTimer* m_PowerButtonRelease; // child; a release waiting for its gap
    std::unique_ptr<XcbPowerButton> m_XcbPowerButton; // on an X server, with a board
};

} // namespace quellmar::sim
