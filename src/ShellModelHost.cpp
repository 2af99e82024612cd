#include "ShellModelHost.h"

#include "MainWindow.h"
#include "ShellServices.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "monitoring/Battery.h"
#include "pages/VideoOptionsDialog.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "probe/Probe.h"
#include "statemachine/NormalState.h"
#include "statemachine/SystemStateMachine.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "widgets/BaseNotifier.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

// The window's paints reach the device's frame buffer as they are made;
// the compositor blends that buffer into its NV12 output at each of its
// 60 Hz refreshes. The desktop's display takes the window's paints into its
// graphics plane up to one 33 ms acquisition period after them, and
// composes two output buffers a period. So, after the paint: a wait of
// c_GraphicsCatchUpMs, which a display that takes the paints a period late
// has passed, then c_FreshBuffers buffers of the output ring written after
// it, of which the last holds what the window painted however the ring's
// refreshes fell. A ring that has not moved that far in c_StallMs more (no
// compositor, or one switched off) does not hold the work up.
// Real time, not the process clock: the refreshes are the display's.
constexpr int c_GraphicsCatchUpMs = 50;
constexpr int c_FreshBuffers = 3;
constexpr int c_PollMs = 4;
constexpr int c_StallMs = 500;

} // namespace

ShellModelHost::ShellModelHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(services)
    , m_SoftKeyBar(window, services)
{
}

QWidget* ShellModelHost::getMainWidget()
{
    return m_Window;
}

QWidget* ShellModelHost::getTopInfo()
{
    return m_Window->getTopInfo();
}

QWidget* ShellModelHost::getSideInfo()
{
    return m_Window->getSideInfo();
}

QWidget* ShellModelHost::createBottomButtonBar(int modelId)
{
    return m_SoftKeyBar.create(modelId);
}

void ShellModelHost::setProbeActiveArea(const QRect& area)
{
    // Before the first attach the probe takes the area from startScanning.
    Probe* probe = Probe::Instance();
    if (probe->isProbeAttached())
        probe->setActiveArea(area);
}

bool ShellModelHost::scaleLogo(int percent)
{
    auto* logo = dynamic_cast<ScalableGraphicsItem*>(m_Window->getLogo());
    if (!logo)
        return false;
    logo->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleBatteryIcon(int percent)
{
    Battery* battery = m_Services.getBattery();
    BatteryIconItem* icon = battery ? battery->getIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

bool ShellModelHost::scaleKeyLockIcon(int percent)
{
    auto* icon = dynamic_cast<KeyLockIconItem*>(m_Window->getKeyLockIcon());
    if (!icon)
        return false;
    icon->changeSize(percent);
    return true;
}

void ShellModelHost::setKeyLockIconVisible(bool visible)
{
    if (QGraphicsItem* icon = m_Window->getKeyLockIcon())
        icon->setVisible(visible);
}

bool ShellModelHost::hasStateMachine()
{
    return m_Services.getStateMachine() != nullptr;
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target)
{
    m_Window->transitionTo(target, Quellmar::SystemStateId(m_Window->currentStateId()));
}

void ShellModelHost::transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source)
{
    m_Window->transitionTo(target, source);
}

void ShellModelHost::postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState)
{
    m_Window->transitionTo(target, returnState);
}

bool ShellModelHost::scaleIdleIcon(int percent)
{
    SystemStateMachine* fsm = m_Services.getStateMachine();
    auto* normal = fsm ? qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal)) : nullptr;
    ScalableGraphicsItem* icon = normal ? normal->getIdleIcon() : nullptr;
    if (!icon)
        return false;
    icon->changeSize(percent);
    if (LogoItem* logo = m_Window->getLogoItem())
        normal->handleLogoChanged(logo);
    return true;
}

void ShellModelHost::scaleStateIcons(int percent)
{
    SystemStateMachine* fsm = m_Services.getStateMachine();
    if (!fsm)
        return;
    LogoItem* logo = m_Window->getLogoItem();
    // The recording status is one item the states share: scaled once.
    bool recordingScaled = false;
    for (SystemState* state : fsm->getStates()) {
        auto* normal = qobject_cast<NormalState*>(state);
        ScalableGraphicsItem* icon = normal ? normal->getBModeIcon() : state->getLogo();
        if (icon) {
            icon->changeSize(percent);
            if (logo)
                state->handleLogoChanged(logo);
        }
        RecordingStatusItem* recording = recordingScaled ? nullptr : state->getRecordingItem();
        if (recording) {
            recordingScaled = true;
            recording->changeSize(percent);
            if (logo)
                recording->handleLogoChanged(logo);
        }
    }
}

QWidget* ShellModelHost::createTagPage()
{
    return new RfidTagSettingDialog(m_Window);
}

QDialog* ShellModelHost::createPatientDatabaseDialog()
{
    return new PatientDatabaseDialog(m_Window);
}

void ShellModelHost::whenTheScreenShows(QObject* context, std::function<void()> then)
{
    m_Window->repaint();
    QPointer<MultiFrameBufferCtrl> compositor = m_Services.getMultiFB();
    QPointer<QObject> owner = context;
    QTimer::singleShot(c_GraphicsCatchUpMs, context, [compositor, owner, then = std::move(then)] {
        const uint32_t ring = compositor && compositor->isValid() ? compositor->getNV12BufferCount() : 0;
        if (ring == 0) {
            then();
            return;
        }
        auto* poll = new QTimer(owner);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto last = std::make_shared<uint32_t>(compositor->getNV12BufferID());
        auto written = std::make_shared<uint32_t>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [=] {
            if (compositor) {
                // Buffers written since the last look, however many: the
                // ring's index goes round, c_PollMs is far below its turn.
                const uint32_t now = compositor->getNV12BufferID();
                *written += (now + ring - *last) % ring;
                *last = now;
            }
            if (compositor && *written < uint32_t(c_FreshBuffers) && since->elapsed() < c_StallMs)
                return;
            poll->stop();
            poll->deleteLater();
            then();
        });
        poll->start(c_PollMs);
    });
}

void ShellModelHost::toastWarning(const QString& text, int ms)
{
    BaseNotifier::toastWarning(text, ms, m_Window);
}

void ShellModelHost::toastError(const QString& text, int ms)
{
    BaseNotifier::toastError(text, ms, m_Window);
}
