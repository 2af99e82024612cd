// The workflow framework's view of the main window (WorkflowHost), and the
// review browser's source of the active workflow's debug playback mode.
#pragma once

#include "review/ReviewServices.h"
#include "workflows/WorkflowHost.h"

class MainWindow;
class ShellServices;
class SystemStateMachine;

class ShellWorkflowHost : public WorkflowHost, public DebugPlaybackSource {
public:
    // Made by the composition's maker as the services are built, over them,
    // before the workflow manager.
    ShellWorkflowHost(MainWindow* window, ShellServices& services);

    QWidget* getMainWindow() override;
    bool hasStateMachine() override;
    Quellmar::SystemStateId currentSystemState() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    QMetaObject::Connection onSystemStateChanged(QObject* context,
                                                 std::function<void(Quellmar::SystemStateId)> slot) override;
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* tracker) override;
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override;
    QDialog* showBusyIndicator(const QString& title, const QString& text) override;
    void showCritical(const QString& title, const QString& text) override;
    void toastWarning(const QString& text, int ms) override;
    void installEventFilter(QObject* filter) override;
    void removeEventFilter(QObject* filter) override;
    bool hasOpenDialogs() override;
    bool isDisplayPresent() override;
    QGraphicsScene* getScene() override;
    bool getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const override;

private:
    SystemStateMachine* stateMachine() const;

    MainWindow* m_Window;
    ShellServices* m_Services;
};
