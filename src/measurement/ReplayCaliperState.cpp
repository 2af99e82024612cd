/*
 * Builds the replay's measurement state on the live one's drawing configuration, while scaling and
 * active area come from a calibration copied at each entry. createWithEntries() gives each source
 * state a key transition on the main window. Its eventTest() decides whether the state may be
 * entered at all, and a refusal leaves the source active and raises the warning signal instead.
 */
#include "measurement/ReplayCaliperState.h"

#include "core/Log.h"
#include "statemachine/ReplayState.h"
#include "statemachine/SystemStateMachine.h"

#include <QKeyEvent>
#include <QStateMachine>

namespace {

// The live measurement's configuration, so that a replay measures with the
// same units, colours, font and gestation table.
CaliperState* liveCaliper(SystemStateMachine* machine)
{
    return machine ? qobject_cast<CaliperState*>(machine->getState(Quellmar::Caliper)) : nullptr;
}

CaliperDrawingConfig* liveCaliperConfig(SystemStateMachine* machine)
{
    // Null when there is no machine, or when the state registered under Caliper is not a
    // CaliperState.
    if (CaliperState* live = liveCaliper(machine))
        return live->getConfig();
    LOGE << "Live caliper not available; replay caliper will use a default config";
    return nullptr;
}

} // namespace

ReplayCaliperState::ReplayCaliperState(ReplayState* replayState)
    : CaliperState(replayState->getFsm(), replayState, Quellmar::ReplayCaliper,
                   liveCaliperConfig(replayState->getFsm()))
    , m_ReplayState(replayState)
{
    // replayState is dereferenced in the base initialisers already, so it must not be null.
    setObjectName(QStringLiteral("ReplayCaliperState"));
    // The machine may delete the live state first (at shutdown, during a
    // visit): its configuration goes with it.
    if (CaliperState* live = liveCaliper(replayState->getFsm()))
        connect(live, &QObject::destroyed, this, [this] { forgetBorrowedConfig(); });
}

ReplayCaliperState* ReplayCaliperState::createWithEntries(ReplayState* replayState, const QList<QState*>& sources)
{
    auto* state = new ReplayCaliperState(replayState);
    QWidget* window = replayState->getFsm() ? replayState->getFsm()->getMainWindow() : nullptr;
    for (QState* source : sources) {
        auto* entry = new ReplayCaliperEntryTransition(source, window, replayState,
                                                       {Quellmar::Key_Caliper, Quellmar::Key_Annotate}, state);
        // Qt emits triggered after the source is exited and before the target is entered, so the
        // medium is already frozen when onEntry() reads its calibration.
        connect(entry, &QAbstractTransition::triggered, replayState, &ReplayState::freezeMedia);
        // Queued because the signal is emitted from within eventTest(), while the machine is still
        // selecting transitions; the warning runs once control is back in the event loop.
        connect(entry, &ReplayCaliperEntryTransition::notifyInvalidMetaData, replayState,
                &ReplayState::showCaliperUnavailable, Qt::QueuedConnection);
    }
    return state;
}

void ReplayCaliperState::onEntry(QEvent* event)
{
    // Copied before the base entry, so that the overrides below answer for the current medium from
    // then on, and keep the same values for the whole visit.
    m_Calibration = m_ReplayState->getCurrentCalibration();
    CaliperState::onEntry(event);
    if (CaliperDrawingScene* scene = getScene())
        scene->setFrameSeekEnabled(false);
}

double ReplayCaliperState::getMeasurementScaling() const
{
    // The stored scaling counts ten-millionths: 2500000 gives 0.25. Without a valid calibration
    // the result is 0.
    return m_Calibration.valid ? double(m_Calibration.scaling) / 10000000.0 : 0;
}

QRectF ReplayCaliperState::getMeasurementActiveArea() const
{
    return m_Calibration.valid ? m_Calibration.activeArea : QRectF(0, 0, 1024, 768);
}

QString ReplayCaliperState::refusalText() const
{
    return QStringLiteral("This media has no calibration data and cannot be measured.");
}

ReplayCaliperEntryTransition::ReplayCaliperEntryTransition(QState* source, QObject* watched, ReplayState* replayState,
                                                           const QList<Quellmar::KeyCodes>& keys, QState* target)
    : QEventTransition(watched, QEvent::KeyPress, source)
    , m_ReplayState(replayState)
    , m_Keys(keys)
{
    setTargetState(target);
}

bool ReplayCaliperEntryTransition::eventTest(QEvent* event)
{
    // The base test checks the watched object and the event type; only after it are the two casts
    // below valid.
    if (!QEventTransition::eventTest(event))
        return false;
    auto* wrapped = static_cast<QStateMachine::WrappedEvent*>(event);
    auto* key = static_cast<QKeyEvent*>(wrapped->event());
    if (!m_Keys.contains(Quellmar::KeyCodes(key->key())))
        return false;
    if (m_ReplayState && m_ReplayState->getCurrentCalibration().valid)
        return true;
    emit notifyInvalidMetaData();
    return false;
}
