// The first-start page: the clinic name, the date, time, time zone and
// country (the clock page embedded), and the user's choice on the data
// policy. Apply stores the choices, switches the dialog off for later
// starts, asks once to confirm the country and reports done(). Keypad
// only; Apply is the one way out.
#pragma once

#include "pages/SettingsBaseDialog.h"

class BasePushButton;
class ClockSettingsDialog;
class PrivacyNotice;
class SettingsLineEdit;

class WelcomeDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    // Null unless the setting "ShowWelcomeDialog" is 1.
    static WelcomeDialog* createWelcomeDialog(QWidget* mainWindow);

    WelcomeDialog(QString title, BaseDialog::DialogType type, QWidget* parent);
    ~WelcomeDialog() override;

    QWidget* resolvePrivacyNoticeUpTarget() const;

    SettingsLineEdit* clinicNameEdit() const { return m_clinicName; }
    ClockSettingsDialog* clockPage() const { return m_clock; }
    PrivacyNotice* privacyNotice() const { return m_notice; }
    BasePushButton* applyButton() const { return m_apply; }

signals:
    void done(const bool& countryConfirmed, const bool& dataPolicyAccepted);

public slots:
    void clickApply();
    void acceptDataPolicy(bool accepted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    SettingsLineEdit* m_clinicName = nullptr;
    ClockSettingsDialog* m_clock = nullptr;
    PrivacyNotice* m_notice = nullptr;
    BasePushButton* m_apply = nullptr;
    bool m_countryQuestionPending = true;
    bool m_dataPolicyAccepted = false;
    bool m_countryConfirmed = false;
};
