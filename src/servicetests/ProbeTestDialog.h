// The service panel of the connected probe: "Update" writes the probe name
// typed or chosen in the combo box (the probe description files' names)
// into the probe's EEPROM and attaches the probe again under it; "Run
// Front-End Test" hands the first definition that needs a probe to the
// maintenance image, on its own. A typed name must be a safe probe name
// (settings/SafeName.h) before it reaches the EEPROM or a file name.
#pragma once

#include "dialogs/BaseDialog.h"

class BaseComboBox;
class BaseLineEdit;
class BasePushButton;

class ProbeTestDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Probe";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    ProbeTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ProbeTestDialog(const QString& title, QWidget* parent);
    explicit ProbeTestDialog(QWidget* parent);

    BaseComboBox* probeNameBox() const { return m_probeName; }
    BasePushButton* updateButton() const { return m_updateButton; }
    BasePushButton* runButton() const { return m_runButton; }

public slots:
    void handleRunProbeServiceTestClicked();

private:
    void updateProbe();

    BaseComboBox* m_probeName = nullptr;
    BaseLineEdit* m_serialNumber = nullptr;
    BasePushButton* m_updateButton = nullptr;
    BasePushButton* m_runButton = nullptr;
};
