// The service page of the unit's identity and network variables in the
// U-Boot environment: "model_id" (with "lcd_en" following it), "serial",
// "static_ip" and "static_gateway". Apply validates, writes every changed
// variable in one environment write and shows the environment as read
// back; Reboot reboots.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QMetaType>
#include <QString>

class BaseComboBox;
class BaseLineEdit;
class BasePushButton;
class BaseSliderToggle;

class UBootEnvDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    struct ModelConfig {
        QString modelId;
        bool lcdEnabled = false;
    };

    static constexpr const char* c_Title = "U-Boot Environment";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    UBootEnvDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    UBootEnvDialog(const QString& title, QWidget* parent);
    explicit UBootEnvDialog(QWidget* parent);
    ~UBootEnvDialog() override;

    BaseComboBox* modelCombo() const { return m_modelCombo; }
    BaseLineEdit* serialEdit() const { return m_serialEdit; }
    BaseSliderToggle* ipModeToggle() const { return m_ipModeToggle; }
    BaseLineEdit* staticIpEdit() const { return m_staticIpEdit; }
    BaseLineEdit* gatewayEdit() const { return m_gatewayEdit; }
    BasePushButton* applyButton() const { return m_applyButton; }
    BasePushButton* rebootButton() const { return m_rebootButton; }

    // "<cleared>" for a null value, any other value as it is.
    QString formatValueForMessage(const QString& value) const;
    ModelConfig modelConfigFromIndex(int index) const;

private slots:
    void handleIpModeChanged(int value);
    void applyChanges();

private:
    void setStaticIpEnabled(bool enabled, bool clearWhenDisabled);

    BaseComboBox* m_modelCombo = nullptr;
    BaseLineEdit* m_serialEdit = nullptr;
    BaseSliderToggle* m_ipModeToggle = nullptr;
    BaseLineEdit* m_staticIpEdit = nullptr;
    BaseLineEdit* m_gatewayEdit = nullptr;
    BasePushButton* m_applyButton = nullptr;
    BasePushButton* m_rebootButton = nullptr;
    QString m_modelId;
    QString m_serial;
    QString m_lcdEn;
    QString m_staticIp;
    QString m_staticGateway;
};

Q_DECLARE_METATYPE(UBootEnvDialog::ModelConfig)
