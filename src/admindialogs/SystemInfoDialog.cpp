#include "admindialogs/SystemInfoDialog.h"

#include "aidialogs/AiSetupDialog.h"
#include "connectivity/Netlink.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/Eeprom.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"
#include "update/UpdateServices.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>

namespace {

QString settingText(SettingKey name)
{
    Settings* settings = Settings::Instance();
    if (!settings->contains(name) || !qobject_cast<VersionSetting*>(settings->getSetting(name)))
        return QStringLiteral("N/A");
    QString text;
    return settings->get(name, text) ? text : QStringLiteral("N/A");
}

} // namespace

SystemInfoDialog::SystemInfoDialog(QWidget* parent)
    : SystemInfoDialog(QStringLiteral("System Info"), BaseDialog::BottomLeft, parent)
{
}

SystemInfoDialog::SystemInfoDialog(const QString& title, QWidget* parent)
    : SystemInfoDialog(title, BaseDialog::BottomLeft, parent)
{
}

SystemInfoDialog::SystemInfoDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    usePanelLook(QStringLiteral("SystemInfoDialog"));
    m_form = new QFormLayout;
    const std::pair<const char*, SettingKey> rows[]{{"Model ID:", SettingName::ModelID},
                                                    {"Probe Type:", SettingName::ProbeName},
                                                    {"Serial Number:", SettingName::SerialNumber},
                                                    {"Manufacture Number:", SettingName::ManufactureID},
                                                    {"Firmware Version:", SettingName::QuellmarVersion},
                                                    {"Firmware Hash:", SettingName::QuellmarGitHash},
                                                    {"Build Date:", SettingName::BuildTimeStamp},
                                                    {"FPGA Build:", SettingName::FpgaVersion},
                                                    {"Lua Version:", SettingName::LuaVersion},
                                                    {"Hardware Revision:", SettingName::HardwareRev}};
    for (const auto& row : rows)
        m_form->addRow(QString::fromLatin1(row.first), new OutsideTextLabel(settingText(row.second), this));
    const WifiManager* wifi = UpdateServices::Instance()->wifiManager();
    const QString daemon = wifi ? wifi->getDaemonVersion() : QString();
    m_form->addRow(QStringLiteral("Wi-Fi Daemon:"),
                   new OutsideTextLabel(daemon.isEmpty() ? QStringLiteral("N/A") : daemon, this));
    m_runtimeLabel = new QLabel(QStringLiteral("0000h 00m 00s"), this);
    m_form->addRow(QStringLiteral("Total Runtime:"), m_runtimeLabel);
    const QHostAddress eth0 = Netlink::getEth0IP();
    if (!eth0.isNull())
        m_form->addRow(QStringLiteral("eth0 IP:"), new QLabel(eth0.toString(), this));
    addToContentLayout(m_form);

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &SystemInfoDialog::updateRuntime);
    m_refresh.start();
    updateRuntime();
    buildDataPolicyRow();
}

QString SystemInfoDialog::rowValue(const QString& label) const
{
    for (int row = 0; row < m_form->rowCount(); ++row) {
        auto* name = qobject_cast<QLabel*>(m_form->itemAt(row, QFormLayout::LabelRole)
                                               ? m_form->itemAt(row, QFormLayout::LabelRole)->widget()
                                               : nullptr);
        QLayoutItem* field = m_form->itemAt(row, QFormLayout::FieldRole);
        if (name && name->text() == label && field)
            if (auto* value = qobject_cast<QLabel*>(field->widget()))
                return value->text();
    }
    return QString();
}

void SystemInfoDialog::updateRuntime()
{
    Eeprom* eeprom = UpdateServices::Instance()->eeprom();
    QString text;
    if (eeprom && eeprom->getTotalRuntime(text))
        m_runtimeLabel->setText(text);
    else
        LOGE << "Failed to get total runtime";
}

void SystemInfoDialog::buildDataPolicyRow()
{
    if (m_policyLabel) {
        m_form->removeRow(m_policyLabel);
        m_policyLabel = nullptr;
        m_policyButton = nullptr;
    }
    if (Settings::Instance()->get(SettingName::DataPolicy).toInt() == 1)
        return;
    auto* label = new QLabel(QStringLiteral("Data Policy not accepted!"), this);
    auto* button = new BasePushButton(QStringLiteral("show"), this);
    connect(button, &QPushButton::clicked, this, &SystemInfoDialog::openAiSetupDialog);
    BaseModel* model = UpdateServices::Instance()->model();
    const Battery* battery = UpdateServices::Instance()->battery();
    const bool hidden = BaseModel::getBaseModelId() == BaseModel::LITE && model && !model->isDisplayPresent() &&
        !(battery && battery->isAcPluggedIn());
    button->setVisible(!hidden);
    m_form->addRow(label, button);
    m_policyLabel = label;
    m_policyButton = button;
}

void SystemInfoDialog::openAiSetupDialog()
{
    auto* setup = new AiSetupDialog(parentWidget());
    hide();
    connect(setup, &QDialog::finished, this, [this] {
        buildDataPolicyRow();
        show();
        setFocus(Qt::OtherFocusReason);
    });
    setup->open();
}
