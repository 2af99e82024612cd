/*
 * Two paths lead to a stick being shown. A kernel add event runs deviceAdded() and then
 * waitForMount(), while the start-up timer drives handleUsbTimeout(). Either one, on seeing the
 * mount, stops the start-up timer and runs stickFound() before setUsbVisible(true). A removal
 * clears m_WaitingForMount and so ends a wait in progress.
 */
#include "fileoperations/UsbWatcher.h"

#include "connectivity/Netlink.h"
#include "core/Log.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/UsbUtil.h"

#include <QAction>
#include <QSvgWidget>

UsbWatcher::UsbWatcher(QAction* ejectAction, QSvgWidget* usbIcon, QObject* parent)
    : QObject(parent)
    , m_Netlink(std::make_unique<Netlink>(QStringLiteral("sda1"), false))
    , m_EjectAction(ejectAction)
    , m_UsbIcon(usbIcon)
{
    m_MountPoll.setSingleShot(true);
    connect(&m_MountPoll, &ClockTimer::timeout, this, [this] { waitForMount(m_NextPoll); });
    if (m_Netlink->openUevent() != 0) {
        LOGE << "Failed to open Netlink socket for /dev/sda1";
        return;
    }
    // One of the two is enough. The other may be null, hence the checks before each use.
    if (!ejectAction && !usbIcon) {
        LOGE << "Neither the eject action nor the USB icon were found!";
        return;
    }
    if (ejectAction)
        connect(ejectAction, &QAction::triggered, this, &UsbWatcher::eject);
    connect(m_Netlink.get(), &Netlink::notifyDeviceAdded, this, &UsbWatcher::deviceAdded);
    connect(m_Netlink.get(), &Netlink::notifyDeviceRemoved, this, &UsbWatcher::deviceRemoved);
    // A stick mounted already needs no start-up polling. Its widgets are set directly, not through
    // setUsbVisible(), so stateChanged is not emitted from the constructor, where nothing could be
    // connected to it yet.
    if (UsbUtil::isUsbAttached()) {
        if (m_UsbIcon)
            m_UsbIcon->setVisible(true);
        if (m_EjectAction) {
            m_EjectAction->setVisible(true);
            m_EjectAction->setEnabled(true);
        }
        stickFound();
        return;
    }
    m_StartupTimer = std::make_unique<ClockTimer>();
    connect(m_StartupTimer.get(), &ClockTimer::timeout, this, &UsbWatcher::handleUsbTimeout);
    m_StartupTimer->start(c_StartupTickMs);
}

UsbWatcher::~UsbWatcher()
{
    // Destroying the sender first ends its connections, so no device event can reach a
    // half-destroyed watcher.
    m_Netlink.reset();
    if (m_StartupTimer)
        m_StartupTimer->stop();
    m_StartupTimer.reset();
}

bool UsbWatcher::isUsbAttached() const
{
    return UsbUtil::isUsbAttached();
}

bool UsbWatcher::isStartupTimerActive() const
{
    return m_StartupTimer && m_StartupTimer->isActive();
}

void UsbWatcher::stopStartupTimer()
{
    if (m_StartupTimer)
        m_StartupTimer->stop();
}

// What an export cut short left goes before the stick is shown as there.
void UsbWatcher::stickFound()
{
    UsbUtil::removeExportLeftovers();
}

void UsbWatcher::setUsbVisible(bool visible)
{
    if (m_UsbIcon)
        m_UsbIcon->setVisible(visible);
    if (m_EjectAction) {
        m_EjectAction->setVisible(visible);
        m_EjectAction->setEnabled(visible);
    }
    emit stateChanged(visible);
}

void UsbWatcher::deviceAdded()
{
    LOGD << "USB drive added, waiting for mount";
    m_WaitingForMount = true;
    waitForMount(0);
}

void UsbWatcher::deviceRemoved()
{
    LOGD << "USB drive removed";
    // A poll may still be pending in m_MountPoll. With the flag cleared it returns without looking
    // or starting the timer again.
    m_WaitingForMount = false;
    setUsbVisible(false);
}

void UsbWatcher::waitForMount(int poll)
{
    if (!m_WaitingForMount)
        return;
    if (UsbUtil::isUsbAttached()) {
        m_WaitingForMount = false;
        stopStartupTimer();
        LOGD << "USB drive mounted after " << poll << " poll(s)";
        stickFound();
        setUsbVisible(true);
        return;
    }
    // Poll 0 looks at once and polls 1 to 40 follow 250 ms apart, so the wait gives up after 41
    // looks and 40 x 250 ms = 10 s.
    if (poll < c_MountPolls) {
        m_NextPoll = poll + 1;
        m_MountPoll.start(c_MountPollMs);
        return;
    }
    m_WaitingForMount = false;
    LOGW << "USB drive not mounted after 10s";
}

void UsbWatcher::handleUsbTimeout()
{
    // The count goes up at the end of a tick, so tick 31 is the first to see 30. It stops the
    // timer but still takes a last look below.
    if (m_StartupTicks >= c_StartupTicks) {
        LOGD << "USB is not mounted after 30s";
        stopStartupTimer();
    }
    if (UsbUtil::isUsbAttached()) {
        LOGD << "USB is mounted";
        stopStartupTimer();
        stickFound();
        setUsbVisible(true);
    }
    ++m_StartupTicks;
}

void UsbWatcher::eject()
{
    FileJobServices* ui = FileJobServices::Instance();
    if (!UsbUtil::isUsbAttached()) {
        ui->warningOk(QStringLiteral("USB Not Mounted"),
                      QStringLiteral("The USB drive is not plugged in or has already been ejected"));
        return;
    }
    QPointer<QObject> ejecting = ui->toast(QStringLiteral("Ejecting the USB drive..."), -1);
    const bool unmounted = UsbUtil::unmountUsb();
    ui->closeToast(ejecting);
    if (unmounted) {
        ui->toast(QStringLiteral("The USB drive can now be safely removed"), 2000);
        // Hidden here without waiting for a removal event, since the unmounted stick is still
        // plugged in.
        setUsbVisible(false);
        return;
    }
    ui->criticalOk(QStringLiteral("USB Not Ejected"),
                   QStringLiteral("Failed to eject the USB drive. Please power off the unit to remove."));
}
