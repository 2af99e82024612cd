// The USB stick's arrival and removal: kernel uevents for "sda1", a wait for
// the operating system's mount (polls every 250 ms for 10 s), and for the
// first 31 s after start a poll every second for a stick mounted without an
// event. Keeps the side bar's USB icon and the "Eject" soft key in step and
// says so through stateChanged; carries out the eject. Nothing about the
// stick is cached: every question is a fresh look at the mount tables. A
// stick found mounted (at start too) loses what an export cut short left
// on it (UsbUtil::removeExportLeftovers). All on the GUI thread; both
// waits run on the process clock (core/ClockTimer.h).
#pragma once

#include "core/ClockTimer.h"

#include <QObject>
#include <QPointer>

#include <memory>

class Netlink;
class QAction;
class QSvgWidget;

class UsbWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int c_StartupTicks = 30;
    static constexpr int c_StartupTickMs = 1000;
    static constexpr int c_MountPolls = 40;
    static constexpr int c_MountPollMs = 250;

    UsbWatcher(QAction* ejectAction, QSvgWidget* usbIcon, QObject* parent);
    ~UsbWatcher() override;

    bool isUsbAttached() const;
    // Sets the icon and the action and emits stateChanged(visible).
    void setUsbVisible(bool visible);
    // One poll of the wait for a mount after an "add" event.
    void waitForMount(int poll);
    bool isStartupTimerActive() const;

signals:
    void stateChanged(bool attached);

public slots:
    void eject();
    void handleUsbTimeout();

private:
    void deviceAdded();
    void deviceRemoved();
    void stopStartupTimer();
    void stickFound();

    std::unique_ptr<Netlink> m_Netlink;
    std::unique_ptr<ClockTimer> m_StartupTimer; // only when no stick was mounted at start
    ClockTimer m_MountPoll; // single shot, to the next poll of the wait for a mount
    int m_NextPoll = 0;
    QPointer<QAction> m_EjectAction; // not owned
    QPointer<QSvgWidget> m_UsbIcon; // not owned
    int m_StartupTicks = 0;
    bool m_WaitingForMount = false;
};
