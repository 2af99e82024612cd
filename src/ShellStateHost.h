// The system states' view of the main window (SystemStateHost).
#pragma once

#include "statemachine/SystemStateHost.h"

#include <memory>

class MainWindow;
class ShellServices;

class ShellStateHost : public SystemStateHost {
public:
    // Made by the composition's maker as the services are built, over them,
    // before the state machine.
    ShellStateHost(MainWindow* window, ShellServices& services);

    QWidget* getMainWindow() override;
    BaseModel* getModel() override;
    BaseButtonBar* getBottomButtonBar() override;
    QWidget* getVideoPane() override;
    QGraphicsScene* getScene() override;
    QRectF alignWithinActiveArea(const QRectF& rect) override;
    QMediaPlayer* getMediaPlayer() override;
    LogoItem* getLogo() override;
    QWidget* getTopInfo() override;
    QWidget* getSideInfo() override;
    // The sounder's patterns, silent while "SystemSounds" is off.
    void beepEnterDeepPowerDown() override;
    void beepExitDeepPowerDown() override;
    void shutdown(const QString& reason, const QString& message) override;
    QMetaObject::Connection onAcStatusChanged(QObject* context, std::function<void(bool)> slot) override;
    bool hasWorkflowManager() override;
    QVector<ReplayState*> createDebugReplayStates(SystemStateMachine* fsm, QState* parent) override;
    QRect workflowOverlayArea() override;
    SystemState* createCaliperState(SystemStateMachine* fsm) override;
    SystemState* createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources) override;
    bool setScanStatisticsEnabled(bool on) override;
    QDialog* createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone) override;
    QDialog* createTutorialDialog(QWidget* parent) override;
    QDialog* createAiSetupDialog(QWidget* parent, bool enable5G) override;
    QDialog* showServiceTestStartupDialogs() override;
    void startScanning() override;

private:
    MainWindow* m_Window;
    ShellServices* m_Services;
};
