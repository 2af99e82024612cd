#include "admindialogs/UBootEnvDialog.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "models/BaseModel.h"
#include "sighandler/SigHandler.h"
#include "utilities/UbootEnv.h"
#include "widgets/KeypadButtons.h"

#include <QGroupBox>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// Four numbers 0 to 255, each one or two digits (a leading zero allowed)
// or three beginning with 1 or 2; or nothing at all.
const QRegularExpression& addressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^$|^(25[0-5]|2[0-4]\\d|1?\\d?\\d)(\\.(25[0-5]|2[0-4]\\d|1?\\d?\\d)){3}$"));
    return pattern;
}

const QList<UBootEnvDialog::ModelConfig>& modelConfigs()
{
    static const QList<UBootEnvDialog::ModelConfig> configs{{QStringLiteral("LITE"), false},
                                                            {QStringLiteral("PRO"), true}};
    return configs;
}

// Null and empty count as the same stored value.
bool sameValue(const QString& a, const QString& b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

} // namespace

UBootEnvDialog::UBootEnvDialog(QWidget* parent)
    : UBootEnvDialog(QStringLiteral("U-Boot Environment"), BaseDialog::BottomLeft, parent)
{
}

UBootEnvDialog::UBootEnvDialog(const QString& title, QWidget* parent)
    : UBootEnvDialog(title, BaseDialog::BottomLeft, parent)
{
}

UBootEnvDialog::UBootEnvDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(QStringLiteral("UBootEnvDialog"));
    setFixedWidth(300);
    m_modelCombo = new BaseComboBox(QStringLiteral("ModelId"), this);
    const QMetaEnum models = QMetaEnum::fromType<BaseModel::ModelId>();
    for (int i = 0; i < models.keyCount(); ++i) {
        const QString key = QString::fromLatin1(models.key(i));
        bool found = false;
        for (const ModelConfig& config : modelConfigs())
            found = found || config.modelId == key;
        if (!found)
            LOGE << "Missing ModelConfig for BaseModel::ModelId " << key;
    }
    for (const ModelConfig& config : modelConfigs())
        m_modelCombo->addItem(config.modelId, QVariant::fromValue(config));

    m_modelId = UbootEnv::getVar(QStringLiteral("model_id"), QString());
    int index = 0;
    if (!m_modelId.isEmpty()) {
        index = -1;
        for (int i = 0; i < modelConfigs().size() && index < 0; ++i)
            if (modelConfigs()[i].modelId == m_modelId)
                index = i;
        if (index < 0) {
            LOGE << "Invalid model_id value " << m_modelId;
            index = 0;
        }
    }
    m_modelCombo->setCurrentIndex(index);
    m_lcdEn = UbootEnv::getVar(QStringLiteral("lcd_en"), QString());
    m_serial = UbootEnv::getVar(QStringLiteral("serial"), QString());

    m_serialEdit = new BaseLineEdit(m_serial, this);
    m_ipModeToggle =
        new BaseSliderToggle(QStringLiteral("IP"), this, 0, 1, 1, {QStringLiteral("DHCP"), QStringLiteral("Static")});
    m_staticIpEdit = new BaseLineEdit(this);
    m_staticIpEdit->setKeyboard(new NumberKeyboard(false, this));
    m_staticIpEdit->setValidator(new QRegularExpressionValidator(addressPattern(), m_staticIpEdit),
                                 QStringLiteral("Invalid IP address '%1'."));
    m_gatewayEdit = new BaseLineEdit(this);
    m_gatewayEdit->setKeyboard(new NumberKeyboard(false, this));
    m_gatewayEdit->setValidator(new QRegularExpressionValidator(addressPattern(), m_gatewayEdit),
                                QStringLiteral("Invalid gateway address '%1'."));

    m_staticIp = UbootEnv::getVar(QStringLiteral("static_ip"), QString());
    m_staticGateway = UbootEnv::getVar(QStringLiteral("static_gateway"), QString());
    const bool isStatic = !m_staticIp.isEmpty() || !m_staticGateway.isEmpty();
    m_staticIpEdit->setText(m_staticIp);
    m_gatewayEdit->setText(m_staticGateway);
    m_ipModeToggle->setTogglePosition(isStatic ? 1 : 0);
    setStaticIpEnabled(isStatic, !isStatic);

    addToLayout(m_modelCombo, QStringLiteral("Model ID"));
    addToLayout(m_serialEdit, QStringLiteral("Serial Number"));
    auto* debug = new QGroupBox(QStringLiteral("Debug"), this);
    auto* debugForm = new HidingFormLayout(debug);
    setCurrentLayout(debugForm);
    addToLayout(m_ipModeToggle->getLayout(), m_ipModeToggle->getSlider(), QStringLiteral("IP"));
    addToLayout(m_staticIpEdit, QStringLiteral("Static IP"));
    addToLayout(m_gatewayEdit, QStringLiteral("Gateway"));
    setCurrentLayout(nullptr);
    addToLayout(debug, QString());
    m_applyButton = new BasePushButton(QStringLiteral("Apply"), this);
    m_rebootButton = new BasePushButton(QStringLiteral("Reboot"), this);
    addToLayout(m_applyButton, QString());
    addToLayout(m_rebootButton, QString());

    connect(m_ipModeToggle, &BaseSliderToggle::valueChanged, this, &UBootEnvDialog::handleIpModeChanged);
    connect(m_applyButton, &QPushButton::clicked, this, &UBootEnvDialog::applyChanges);
    connect(m_rebootButton, &QPushButton::clicked, this, [] {
        SigHandler::Instance()->reboot(QStringLiteral("Reboot"), QStringLiteral("The system is rebooting"));
    });
    finalize();
}

UBootEnvDialog::~UBootEnvDialog() = default;

void UBootEnvDialog::handleIpModeChanged(int value)
{
    if (value != 0)
        setStaticIpEnabled(true, false);
    else
        setStaticIpEnabled(false, true);
}

void UBootEnvDialog::setStaticIpEnabled(bool enabled, bool clearWhenDisabled)
{
    m_staticIpEdit->setEnabled(enabled);
    m_gatewayEdit->setEnabled(enabled);
    if (clearWhenDisabled && !enabled) {
        m_staticIpEdit->clear();
        m_gatewayEdit->clear();
    }
}

UBootEnvDialog::ModelConfig UBootEnvDialog::modelConfigFromIndex(int index) const
{
    if (index < 0)
        return {};
    const QVariant data = m_modelCombo->itemData(index, Qt::UserRole);
    if (data.canConvert<ModelConfig>())
        return data.value<ModelConfig>();
    return {};
}

QString UBootEnvDialog::formatValueForMessage(const QString& value) const
{
    return value.isNull() ? QStringLiteral("<cleared>") : value;
}

void UBootEnvDialog::applyChanges()
{
    const ModelConfig config = modelConfigFromIndex(m_modelCombo->currentIndex());
    const QString modelId = config.modelId;
    const QString lcdEn = config.lcdEnabled ? QStringLiteral("1") : QStringLiteral("0");
    const QString serial = m_serialEdit->text().trimmed();
    if (modelId.isEmpty()) {
        StaticMessageBox::showCritical(QStringLiteral("Invalid Model"),
                                       QStringLiteral("Selected model ID is invalid. Please select a model."), this,
                                       StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (serial.isEmpty()) {
        StaticMessageBox::showCritical(QStringLiteral("Invalid Serial Number"),
                                       QStringLiteral("Serial number cannot be empty."), this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    const bool isStatic = m_ipModeToggle->getPosValue() == 1;
    if (isStatic) {
        if (!m_staticIpEdit->hasAcceptableInput()) {
            StaticMessageBox::showCritical(
                QStringLiteral("Invalid IP Address"),
                QStringLiteral("Invalid IP address '%1'.").arg(m_staticIpEdit->text().trimmed()), this,
                StaticMessageBox::Ok, StaticMessageBox::NoButton);
            return;
        }
        if (!m_gatewayEdit->hasAcceptableInput()) {
            StaticMessageBox::showCritical(
                QStringLiteral("Invalid Gateway Address"),
                QStringLiteral("Invalid gateway address '%1'.").arg(m_gatewayEdit->text().trimmed()), this,
                StaticMessageBox::Ok, StaticMessageBox::NoButton);
            return;
        }
    }
    auto addressValue = [isStatic](const BaseLineEdit* edit) {
        const QString text = edit->text().trimmed();
        return isStatic && !text.isEmpty() ? text : QString();
    };
    struct Entry {
        QString name;
        QString value;
        QString* stored;
    };
    const QList<Entry> entries{{QStringLiteral("model_id"), modelId, &m_modelId},
                               {QStringLiteral("serial"), serial, &m_serial},
                               {QStringLiteral("lcd_en"), lcdEn, &m_lcdEn},
                               {QStringLiteral("static_ip"), addressValue(m_staticIpEdit), &m_staticIp},
                               {QStringLiteral("static_gateway"), addressValue(m_gatewayEdit), &m_staticGateway}};
    QList<Entry> changed;
    QList<QPair<QString, QString>> writes;
    for (const Entry& entry : entries)
        if (!sameValue(entry.value, *entry.stored)) {
            changed << entry;
            writes << qMakePair(entry.name, entry.value);
        }
    const bool ok = writes.isEmpty() || UbootEnv::setVars(writes);
    if (ok) {
        for (const Entry& entry : changed) {
            if (entry.value.isNull())
                LOGD << "Cleared u-boot environment variable " << entry.name;
            else
                LOGD << "Set u-boot environment variable " << entry.name << " to " << entry.value;
            *entry.stored = entry.value;
        }
    } else {
        LOGE << "Atomic u-boot environment write failed:";
        for (const auto& pair : writes)
            LOGE << QStringLiteral("\t%1 = %2 != %3")
                        .arg(pair.first, UbootEnv::getVar(pair.first, QString()), pair.second);
    }
    QStringList lines;
    for (const Entry& entry : entries)
        lines << QStringLiteral("%1=%2").arg(entry.name,
                                             formatValueForMessage(UbootEnv::getVar(entry.name, QString())));
    if (ok)
        StaticMessageBox::showInformation(QStringLiteral("U-Boot Environment"),
                                          QStringLiteral("Current environment:\n%1").arg(lines.join('\n')), this,
                                          StaticMessageBox::Ok, StaticMessageBox::NoButton);
    else
        StaticMessageBox::showCritical(
            QStringLiteral("U-Boot Update Failed"),
            QStringLiteral("Failed to write u-boot environment.\n\nCurrent environment:\n%1").arg(lines.join('\n')),
            this, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}
