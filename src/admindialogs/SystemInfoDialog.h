// The unit's identity and versions, the Wi-Fi daemon's version, the total
// run time (refreshed every second) and the wired address when there is
// one; while the data policy is not accepted, a button that opens the AI
// set-up. Reads only.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QTimer>

class QFormLayout;
class QLabel;
class QPushButton;

class SystemInfoDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "System Info";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    SystemInfoDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    SystemInfoDialog(const QString& title, QWidget* parent);
    explicit SystemInfoDialog(QWidget* parent);

    QLabel* runtimeLabel() const { return m_runtimeLabel; }
    // The "show" button of the data-policy row; null while the row is absent.
    QPushButton* dataPolicyButton() const { return m_policyButton; }
    // The value shown in the row of that label; null when there is no such row.
    QString rowValue(const QString& label) const;

    void updateRuntime();

public slots:
    void openAiSetupDialog();

private:
    void buildDataPolicyRow();

    QFormLayout* m_form = nullptr;
    QLabel* m_runtimeLabel = nullptr;
    QWidget* m_policyLabel = nullptr;
    QPushButton* m_policyButton = nullptr;
    QTimer m_refresh;
};
