/*
 * Ties probe reports, hardware keys, the pointer and the recorder to live scanning, with
 * m_InitState as the plain scanning sub-state beside the menu. Probe reports, the enable switch
 * and the activation of m_InitState all end in evaluateDeepPwrDnTimer, which weighs the stored
 * scan state, the switch and the active sub-state. The menu opens through transitions that belong
 * to m_InitState, so they rest while the menu has control. A single connection handle follows the
 * recorder, waiting in turn for a recording's first progress and for its end. createTransitions
 * must run before the state is entered, as it makes the menu state and the pointer filter.
 */
#include "statemachine/NormalState.h"

#include "core/Log.h"
#include "dialogs/BaseDialog.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/ScalableGraphicsItem.h"
#include "platform/Clock.h"
#include "settings/ExamTypeSetting.h"
#include "settings/Settings.h"
#include "statemachine/MenuModeState.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalTransition>

namespace {

// An empty remark leaves the text alone: a gain of 12 shows as "12dB", and with a remark as "12dB,
// " followed by it.
QString withRemark(const QString& text, SettingsObject::SetResult result)
{
    const QString remark = SettingsObject::setResultRemark(result);
    return remark.isEmpty() ? text : text + QStringLiteral(", ") + remark;
}

// Without a machine the toast gets a null parent; when no toast is handed back, nothing is shown.
void showToast(SystemStateMachine* fsm, const QString& text)
{
    if (BaseNotifier* toast = BaseNotifier::toast(text, fsm ? fsm->getMainWindow() : nullptr, 2000))
        toast->show();
}

} // namespace

NormalState::NormalState(SystemStateMachine* fsm)
    : SystemState(Quellmar::Normal, fsm, fsm, nullptr, 3.0)
    , m_InitState(nullptr)
    , m_PowerDownTimer(new ClockTimer(this))
{
    setObjectName(QStringLiteral("NormalState"));
    m_InitState = new QState(this);
    m_InitState->setObjectName(QStringLiteral("Init"));
    setInitialState(m_InitState);
    // Single shot: after an expiry nothing counts until the timer is started again, which
    // handleDeepPwrDnTimeout does itself when it defers.
    m_PowerDownTimer->setSingleShot(true);
    connect(m_PowerDownTimer, &ClockTimer::timeout, this, &NormalState::handleDeepPwrDnTimeout);
    const QBrush green(Qt::green);
    QPen pen(green, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_BModeIcon = new ScalableGraphicsItem(QRectF(0, 0, 10, 10), pen, green);
    m_IdleIcon = new ScalableGraphicsItem(QStringLiteral(":/icons/idle-status.svg"));
    // The order counts: handleProbeStateChanged picks the items by index, 0 for m_BModeIcon and 1
    // for m_IdleIcon.
    m_StateIcon = new StackedScalableGraphicsItem({m_BModeIcon, m_IdleIcon});
    setLogo(m_StateIcon);
    enableRecording(3);
    addKeyEventHandler(fsm ? fsm->getMainWindow() : nullptr, m_InitState);
}

NormalState::~NormalState()
{
    // On the lite model the filter was not made; deleting the null pointer does nothing.
    delete m_SystemEventFilter;
    m_SystemEventFilter = nullptr;
}

void NormalState::createTransitions()
{
    QWidget* window = getFsm() ? getFsm()->getMainWindow() : nullptr;
    m_MenuModeState = new MenuModeState(this, m_InitState, getFsm());
    auto* select = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Select);
    select->setObjectName(QStringLiteral("Select"));
    select->setTargetState(m_MenuModeState);
    // Both ways into the menu start from m_InitState and not from this state, so neither Select
    // nor the signal can enter the menu again while it is open.
    m_InitState->addTransition(select);
    m_InitState->addTransition(this, &NormalState::activateMenuMode, m_MenuModeState);
    connect(Probe::Instance(), &Probe::scanStateChanged, this, &NormalState::handleProbeStateChanged);
    connect(m_InitState, &QAbstractState::activeChanged, this, &NormalState::handleActiveChanged);
    if (!isLiteModel()) {
        m_SystemEventFilter = new StateEventFilter<NormalState>(this, &NormalState::filterSystemEvents);
        m_SystemEventFilter->setObjectName(QStringLiteral("NormalState::SystemEventFilter"));
    }
    SystemState::createTransitions();
}

// Picks the keys that handleKeyEvent acts on; the two lists must stay in step. Presses repeated by
// a held key pass as well, so holding a gain key keeps stepping.
bool NormalState::testKeyEvent(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (event->key()) {
    case Quellmar::Key_GainPlus:
    case Quellmar::Key_GainMinus:
    case Quellmar::Key_Up:
    case Quellmar::Key_Down:
        return true;
    default:
        return false;
    }
}

void NormalState::handleKeyEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Quellmar::Key_GainPlus:
        adjustGain(true);
        break;
    case Quellmar::Key_GainMinus:
        adjustGain(false);
        break;
    case Quellmar::Key_Up:
        changeExamType(false);
        break;
    case Quellmar::Key_Down:
        changeExamType(true);
        break;
    default:
        break;
    }
}

void NormalState::adjustGain(bool up)
{
    SettingsObject* gain = Settings::Instance()->getSetting(SettingName::Gain);
    if (!gain) {
        LOGE << "Gain setting not found!";
        return;
    }
    const SettingsObject::SetResult result = up ? gain->incr() : gain->decr();
    // The value is read after the step, so the toast shows what is in force now, also when the
    // step changed nothing.
    showToast(getFsm(), withRemark(QStringLiteral("%1dB").arg(gain->get()), result));
}

// Up arrives here as false and steps back through decr, Down as true and steps on through incr.
// The name is fetched after the step, for the type now chosen.
void NormalState::changeExamType(bool next)
{
    Settings* settings = Settings::Instance();
    SettingsObject* examType = settings->getExamTypeSetting();
    if (!examType) {
        LOGE << "Exam type setting not found!";
        return;
    }
    const SettingsObject::SetResult result = next ? examType->incr() : examType->decr();
    showToast(getFsm(), withRemark(settings->getExamTypeName(), result));
}

void NormalState::handleProbeStateChanged(const Probe::ScanState& state)
{
    m_ScanState = state;
    if (state == Probe::Run)
        m_StateIcon->setCurrentItemIndex(0);
    else if (state == Probe::RunIdle)
        m_StateIcon->setCurrentItemIndex(1);
    // Runs for every report, not just the two with an icon, so that leaving RunIdle stops the
    // count-down. States other than Run and RunIdle keep the last icon.
    evaluateDeepPwrDnTimer();
}

void NormalState::setStateIconVisible(bool visible)
{
    m_StateIcon->setVisible(visible);
}

// All three conditions must hold. m_ScanState begins as DeepPowerDown, so nothing counts before
// the probe has reported RunIdle. Each call that finds them true starts again with the full
// time-out, not the remainder.
void NormalState::evaluateDeepPwrDnTimer()
{
    if (m_InitState->active() && m_PowerDownEnabled && m_ScanState == Probe::RunIdle)
        startDeepPwrDnTimer();
    else
        stopDeepPwrDnTimer();
}

int NormalState::powerDownTimeoutMs() const
{
    return quellmar::timeoutMs("deep-power-down", m_PowerDownTimeout);
}

void NormalState::startDeepPwrDnTimer()
{
    const int ms = powerDownTimeoutMs();
    // Equal values mean the setting's own time-out is in use, logged in minutes: 300000 gives "5.0
    // min". A differing one is logged in seconds: 1500 gives "1.5 s".
    if (ms == m_PowerDownTimeout)
        LOGD << QStringLiteral("Start Deep Power Down timer %1 min").arg(ms / 60000.0, 0, 'f', 1);
    else
        LOGD << QStringLiteral("Start Deep Power Down timer %1 s (the board's time-out)").arg(ms / 1000.0, 0, 'f', 1);
    m_PowerDownTimer->start(ms);
}

void NormalState::stopDeepPwrDnTimer()
{
    if (!m_PowerDownTimer->isActive())
        return;
    LOGD << "Stop Deep Power Down timer";
    m_PowerDownTimer->stop();
}

void NormalState::setDeepPowerDownTimeout(const float& minutes)
{
    LOGI << "Set deep power down timeout to " << minutes << "min";
    // Minutes become whole milliseconds, any fraction cut off: 2.5 gives 150000. A running
    // count-down starts over with the new length; a stopped one stays stopped.
    m_PowerDownTimeout = static_cast<int>(minutes * 60000.0f);
    if (m_PowerDownTimer->isActive())
        m_PowerDownTimer->start(powerDownTimeoutMs());
}

void NormalState::setDeepPowerDownEnabled(const bool& enabled)
{
    LOGI << (enabled ? "Enable" : "Disable") << " deep power down";
    m_PowerDownEnabled = enabled;
    evaluateDeepPwrDnTimer();
}

// Searches the whole child tree of the window and returns the first match. A plain QDialog fails
// the cast to BaseDialog and therefore blocks; hidden dialogs are passed over.
QWidget* NormalState::blockingDialog(QWidget* window)
{
    if (!window)
        return nullptr;
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (!dialog->isVisible())
            continue;
        auto* base = qobject_cast<BaseDialog*>(dialog);
        if (base && base->getType() == BaseDialog::Embedded)
            continue;
        return dialog;
    }
    return nullptr;
}

void NormalState::handleDeepPwrDnTimeout()
{
    if (QWidget* dialog = blockingDialog(getFsm() ? getFsm()->getMainWindow() : nullptr)) {
        LOGD << "Deep Power Down deferred, dialog open: " << dialog->objectName();
        // Waits another full time-out and then looks again, so closing the dialog does not itself
        // cause the request.
        m_PowerDownTimer->start(powerDownTimeoutMs());
        return;
    }
    LOGD << "Request power down";
    emit activateDeepPowerDown();
}

// A recording may already be running on entry. Then the icon is hidden at once and the end is
// awaited; otherwise the first progress report is awaited, which tells that one has begun.
void NormalState::onEntry(QEvent* event)
{
    SystemState::onEntry(event);
    Recording* recording = getFsm() ? getFsm()->getRecording() : nullptr;
    if (recording) {
        if (recording->isRecording()) {
            setStateIconVisible(false);
            m_RecordingConnection =
                connect(recording, &Recording::recordingDone, this, &NormalState::handleRecordingDone);
        } else {
            m_RecordingConnection = connect(recording, &Recording::updateRecProg, this, &NormalState::updateRecProg);
        }
    }
    if (!Probe::Instance()->freeze(false))
        LOGE << "Failed to unfreeze scanning!";
    if (QWidget* window = getFsm() ? getFsm()->getMainWindow() : nullptr)
        window->setFocus(Qt::TabFocusReason);
    // m_InitState is entered after this state, so handleActiveChanged repeats the check once that
    // sub-state is active.
    evaluateDeepPwrDnTimer();
}

void NormalState::onExit(QEvent* event)
{
    stopDeepPwrDnTimer();
    // Dropped on exit because both recorder slots expect an active state and log an error
    // otherwise.
    if (m_RecordingConnection)
        disconnect(m_RecordingConnection);
    SystemState::onExit(event);
}

void NormalState::updateRecProg(float, int)
{
    if (!isActive()) {
        LOGE << "this slot should be disconnected!";
        return;
    }
    setStateIconVisible(false);
    // Progress keeps coming during a recording, but just the first report matters. The old
    // connection goes before the handle is overwritten, else it could no longer be cut.
    disconnect(m_RecordingConnection);
    m_RecordingConnection =
        connect(getFsm()->getRecording(), &Recording::recordingDone, this, &NormalState::handleRecordingDone);
}

void NormalState::handleRecordingDone(QString)
{
    if (!isActive()) {
        LOGE << "this slot should be disconnected!";
        return;
    }
    // The mirror of updateRecProg: the icon returns and the handle waits for the next recording's
    // first progress.
    setStateIconVisible(true);
    disconnect(m_RecordingConnection);
    m_RecordingConnection =
        connect(getFsm()->getRecording(), &Recording::updateRecProg, this, &NormalState::updateRecProg);
}

// Follows m_InitState, not the whole state: opening the menu counts as inactive, which removes the
// pointer filter and stops the count-down.
void NormalState::handleActiveChanged(const bool& active)
{
    const bool lite = isLiteModel();
    if (active) {
        if (!lite) {
            BaseButtonBar* bar = getFsm() && getFsm()->getHost() ? getFsm()->getHost()->getBottomButtonBar() : nullptr;
            QWidget* window = getFsm()->getMainWindow();
            // Measured on the first activation that finds both bar and window, then kept. The bar
            // is left hidden.
            if (m_BarArea.isNull() && bar && window) {
                const QRect frame = bar->frameGeometry();
                bar->show();
                m_BarArea = QRect(bar->mapTo(window, bar->pos()), frame.size());
                bar->hide();
            }
            if (m_SystemEventFilter)
                installStateEventFilter(m_SystemEventFilter);
        }
        evaluateDeepPwrDnTimer();
        return;
    }
    if (!lite && m_SystemEventFilter)
        uninstallStateEventFilter(m_SystemEventFilter);
    stopDeepPwrDnTimer();
}

bool NormalState::filterSystemEvents(QObject*, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        handleSystemMouseEvents(static_cast<QMouseEvent*>(event));
    // Always false: the filter just watches, and the event goes on to its receiver.
    return false;
}

// Until the bar has been measured m_BarArea is null and contains no point. An open popup or a
// blocking dialog keeps the menu shut, so it does not take over while the user is busy there.
void NormalState::handleSystemMouseEvents(QMouseEvent* event)
{
    if (!m_BarArea.contains(event->globalPos()))
        return;
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && popup->isVisible())
        return;
    if (blockingDialog(getFsm() ? getFsm()->getMainWindow() : nullptr))
        return;
    emit activateMenuMode();
}
