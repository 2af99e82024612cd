#include "probe/Probe.h"

#include "core/Log.h"

Probe::Probe() = default;

Probe::~Probe()
{
    LOGI << "Destroy Probe";
}

QString Probe::getAttachedProbe()
{
    LOGD << "No probe memory is read yet; no probe attached";
    return QString();
}

bool Probe::applyFormat()
{
    LOGE << "Cannot apply the probe format: probe scripts are not available";
    return false;
}

bool Probe::setState(ScanState state, bool announce)
{
    Q_UNUSED(announce);
    LOGE << "Cannot change the scan state to " << static_cast<int>(state) << ": probe scripts are not available";
    return false;
}

bool Probe::resetIdleDetection()
{
    LOGE << "Cannot reset idle detection: the processing path is not ready";
    return false;
}

bool Probe::restartScan(Restart reason)
{
    // The log lines name the occasion the way the operators' logs always have.
    const bool examType = reason == Restart::ExamTypeChange;
    const char* const occasion = examType ? "exam-type change" : "user-switch";
    if (!setState(Update, true)) {
        LOGE << "Failed to set probe into Update state on " << occasion;
        return false;
    }
    if (!applyFormat()) {
        LOGE << "Failed to apply format on " << occasion;
        return false;
    }
    if (!resetIdleDetection()) {
        LOGE << "resetIdleDetection failed on " << occasion << (examType ? "; leaving in Update" : "; leaving in Update state");
        return false;
    }
    if (!setState(Run, true)) {
        LOGE << "Failed to restart acquisition on " << occasion;
        return false;
    }
    return true;
}

int Probe::setAngleCompounding(float* angles, int count)
{
    Q_UNUSED(angles);
    Q_UNUSED(count);
    LOGE << "Cannot set angle compounding: no probe attached";
    return -1;
}

QString Probe::getLuaVersion()
{
    return QString();
}

bool Probe::getLuaReady() const
{
    return false;
}

void Probe::attachCurrentProbe(const QRect& activeArea)
{
    Q_UNUSED(activeArea);
    LOGE << "Cannot attach the probe: probe scripts are not available";
}
