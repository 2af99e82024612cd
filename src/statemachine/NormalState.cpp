#include "statemachine/NormalState.h"

#include "core/Log.h"

NormalState::NormalState(QObject* parent)
    : QObject(parent)
{
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, &NormalState::deepPowerDownRequested);
}

void NormalState::setDeepPowerDownTimeout(const float& minutes)
{
    LOGI << "Set deep power down timeout to " << minutes;
    const bool running = m_Timer.isActive();
    m_Timer.setInterval(int(minutes * 60000));
    if (running)
        m_Timer.start();
}

void NormalState::setDeepPowerDownEnabled(const bool& enabled)
{
    LOGI << (enabled ? "Enable" : "Disable") << " deep power down";
    m_Enabled = enabled;
    updateTimer();
}

void NormalState::setActive(bool active)
{
    m_Active = active;
    updateTimer();
}

void NormalState::setProbeIdle(bool idle)
{
    m_ProbeIdle = idle;
    updateTimer();
}

void NormalState::updateTimer()
{
    if (m_Active && m_Enabled && m_ProbeIdle) {
        if (!m_Timer.isActive()) {
            LOGI << QStringLiteral("Start Deep Power Down timer %1 min").arg(m_Timer.interval() / 60000.0);
            m_Timer.start();
        }
        return;
    }
    m_Timer.stop();
}
