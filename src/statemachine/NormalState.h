// Live scanning (id Normal): the probe acquires and the hardware keys adjust
// the scan. The gain keys step "Gain" and Up and Down the exam type, each
// confirmed by a toast; Select (or, on the variant with a display, the
// pointer on the soft-key bar) opens the menu sub-state. An inactivity timer,
// running only while the probe idles and no menu is open, asks for deep
// power-down; a visible dialog other than an embedded one defers it.
#pragma once

#include "catalogues/MiscSettingsFactory.h"
#include "core/ClockTimer.h"
#include "probe/Probe.h"
#include "statemachine/SystemState.h"

#include <QRect>
#include <QTimer>

class MenuModeState;
class QMouseEvent;
class QWidget;
class StackedScalableGraphicsItem;

class NormalState : public SystemState, public DeepPowerDownTimer {
    Q_OBJECT
    Q_INTERFACES(DeepPowerDownTimer)

public:
    explicit NormalState(SystemStateMachine* fsm);
    // The system event filter goes first: an event that reached it while
    // the rest of the state went would call into a state no longer there.
    ~NormalState() override;

    void createTransitions() override;

    void setDeepPowerDownTimeout(const float& minutes) override;
    void setDeepPowerDownEnabled(const bool& enabled) override;

    void changeExamType(bool next);
    void adjustGain(bool up);
    void handleSystemMouseEvents(QMouseEvent* event);
    bool filterSystemEvents(QObject* watched, QEvent* event);
    // The setting's time-out, or the one the simulated board sets (timeoutMs).
    int powerDownTimeoutMs() const;
    void startDeepPwrDnTimer();
    void stopDeepPwrDnTimer();
    void evaluateDeepPwrDnTimer();

    ScalableGraphicsItem* getIdleIcon() const { return m_IdleIcon; }
    ScalableGraphicsItem* getBModeIcon() const { return m_BModeIcon; }
    MenuModeState* getMenuModeState() const { return m_MenuModeState; }
    QState* getInitState() const { return m_InitState; }
    const ClockTimer& deepPowerDownTimer() const { return *m_PowerDownTimer; }

    // Whether a visible dialog below `window` holds off power-down and the
    // pointer's menu: any but an embedded BaseDialog. Null when none does.
    static QWidget* blockingDialog(QWidget* window);

signals:
    void activateDeepPowerDown();
    void activateMenuMode();

public slots:
    void handleRecordingDone(QString fileName);
    void updateRecProg(float progress, int seconds);
    void handleProbeStateChanged(const Probe::ScanState& state);
    void handleActiveChanged(const bool& active);
    void handleDeepPwrDnTimeout();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    bool testKeyEvent(QKeyEvent* event) override;
    void handleKeyEvent(QKeyEvent* event) override;

private:
    void setStateIconVisible(bool visible);

    QState* m_InitState;
    MenuModeState* m_MenuModeState = nullptr;
    QMetaObject::Connection m_RecordingConnection;
    ScalableGraphicsItem* m_IdleIcon = nullptr;
    ScalableGraphicsItem* m_BModeIcon = nullptr;
    StackedScalableGraphicsItem* m_StateIcon = nullptr;
    StateEventFilter<NormalState>* m_SystemEventFilter = nullptr;
    QRect m_BarArea;
    ClockTimer* m_PowerDownTimer; // on the process clock, so a test moves it on
    int m_PowerDownTimeout = 300000;
    bool m_PowerDownEnabled = false;
    Probe::ScanState m_ScanState = Probe::DeepPowerDown;
};
