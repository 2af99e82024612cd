// The full-screen offer of the tutorial at the end of the first-start
// steps: an HTML page with a picture of the unit's own model, "Skip"
// (rejects) and "Start Tutorial" (accepts). A page that cannot be shown
// whole turns the dialog into an error display.
#pragma once

#include "dialogs/BaseDialog.h"

class BasePushButton;
class HelpTextBrowser;

class WelcomeTutorialDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit WelcomeTutorialDialog(QWidget* parent);
    ~WelcomeTutorialDialog() override;

    bool loadWelcomePage();

    HelpTextBrowser* pageView() const { return m_view; }
    BasePushButton* startButton() const { return m_start; }
    BasePushButton* skipButton() const { return m_skip; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    HelpTextBrowser* m_view = nullptr;
    BasePushButton* m_start = nullptr;
    BasePushButton* m_skip = nullptr;
};
