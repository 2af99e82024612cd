// The device variant's view of the main window (ModelHost): the window,
// its bars, the soft-key bar it builds for the variant, the overlay items
// the variant's catalogue scales and the state machine it moves.
#pragma once

#include "ShellSoftKeyBar.h"
#include "models/ModelHost.h"

class MainWindow;
class ShellServices;

class ShellModelHost : public ModelHost {
public:
    ShellModelHost(MainWindow* window, ShellServices& services);

    QWidget* getMainWidget() override;
    QWidget* getTopInfo() override;
    QWidget* getSideInfo() override;
    // The variant's soft-key bar (ShellSoftKeyBar).
    QWidget* createBottomButtonBar(int modelId) override;
    void setProbeActiveArea(const QRect& area) override;
    bool scaleLogo(int percent) override;
    bool scaleBatteryIcon(int percent) override;
    bool scaleKeyLockIcon(int percent) override;
    void setKeyLockIconVisible(bool visible) override;
    bool hasStateMachine() override;
    void transitionTo(Quellmar::SystemStateId target) override;
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source) override;
    void postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState) override;
    bool scaleIdleIcon(int percent) override;
    void scaleStateIcons(int percent) override;
    QWidget* createTagPage() override;
    QDialog* createPatientDatabaseDialog() override;
    void whenTheScreenShows(QObject* context, std::function<void()> then) override;
    void toastWarning(const QString& text, int ms) override;
    void toastError(const QString& text, int ms) override;

private:
    MainWindow* m_Window;
    ShellServices& m_Services;
    ShellSoftKeyBar m_SoftKeyBar;
};
