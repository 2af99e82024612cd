// The live-scanning state of the system state machine.
//
// Partial: its deep power-down timer, which the miscellaneous catalogue
// tunes. The timer runs only while live scanning is active, the feature is
// on and the probe is in its idle run state; the state machine and the
// probe report the last two through setActive and setProbeIdle until they
// are built.
#pragma once

#include <QObject>
#include <QTimer>

class NormalState : public QObject {
    Q_OBJECT

public:
    explicit NormalState(QObject* parent = nullptr);

    void setDeepPowerDownTimeout(const float& minutes);
    void setDeepPowerDownEnabled(const bool& enabled);

    void setActive(bool active);
    void setProbeIdle(bool idle);

    const QTimer& deepPowerDownTimer() const { return m_Timer; }

signals:
    void deepPowerDownRequested();

private:
    void updateTimer();

    QTimer m_Timer;
    bool m_Enabled = false;
    bool m_Active = false;
    bool m_ProbeIdle = false;
};
