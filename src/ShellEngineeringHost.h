// What the engineering tools reach of the window (EngineeringHost): its
// image area, the variant and its soft-key bar, the state machine, the AI
// switch, the system monitor, the video output and the compositor.
#pragma once

#include "engineering/EngineeringHost.h"

class MainWindow;
class ShellServices;

class ShellEngineeringHost : public EngineeringHost {
public:
    ShellEngineeringHost(MainWindow* window, ShellServices& services);

    QWidget* mainWindow() override;
    QGraphicsScene* imageScene() override;
    BaseModel* model() override;
    BaseButtonBar* bottomButtonBar() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    bool isAiEnabled() override;
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override;
    bool setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model) override;
    SystemMonitor* systemMonitor() override;
    VideoIP* videoIP() override;
    MultiFrameBufferCtrl* multiFB() override;

private:
    MainWindow* m_Window;
    ShellServices& m_Services;
};
