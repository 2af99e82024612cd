// What the settings framework asks of the probe. The probe sits above the
// settings (its scripts read settings and its setters are bound by the scan
// catalogue), so the registry never names it: the shell hands the registry
// the probe as this interface (Settings::setProbeControl). Without one the
// registry still changes settings but drives no acquisition.
#pragma once

#include <QString>

class ProbeControl {
public:
    // Why acquisition is restarted; the probe names it in its log lines.
    enum class Restart {
        UserSwitch, // a probe attached, or the user or its scan settings changed
        ExamTypeChange,
    };

    virtual ~ProbeControl() = default;

    // The connected probe's name from its memory; empty without one.
    virtual QString getAttachedProbe() = 0;
    virtual bool getAutoApplyFormat() const = 0;
    virtual void setAutoApplyFormat(const bool& on) = 0;
    // Update, apply the format, reset idle detection, Run; stops at the
    // first step that fails and logs it. True when all four succeeded.
    virtual bool restartScan(Restart reason) = 0;
    // 0 on success, -1 on failure; no angles switches compounding off.
    virtual int setAngleCompounding(float* angles, int count) = 0;
};

// Switches the probe's automatic format application off for a scope and
// puts back what it found. A null probe makes it do nothing.
class AutoApplyPause {
public:
    explicit AutoApplyPause(ProbeControl* probe)
        : m_Probe(probe)
        , m_WasOn(probe && probe->getAutoApplyFormat())
    {
        if (m_Probe)
            m_Probe->setAutoApplyFormat(false);
    }
    ~AutoApplyPause()
    {
        if (m_Probe)
            m_Probe->setAutoApplyFormat(m_WasOn);
    }
    AutoApplyPause(const AutoApplyPause&) = delete;
    AutoApplyPause& operator=(const AutoApplyPause&) = delete;

    // Whether the format was applied automatically when the pause began.
    bool wasOn() const { return m_WasOn; }

private:
    ProbeControl* m_Probe;
    bool m_WasOn;
};
