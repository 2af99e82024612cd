#include "aidialogs/AiTestDialog.h"

#include "catalogues/AiSettingsFactory.h"
#include "coral/AiDisplayItemBase.h"
#include "core/Log.h"
#include "core/Quellmar.h"

#include <QMetaEnum>

AiTestDialog::AiTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true)
{
    addSettingSlider(AiSettingsFactory::AiUiMoveLeft, QStringLiteral("Move UI to Left"), QString());
    addSettingSlider(AiSettingsFactory::AiUiShowValues, QStringLiteral("Show Values"), QString());
    addSettingSlider(AiSettingsFactory::AiStatisticsUpload, QStringLiteral("Statistics Upload"), QString());
    const QMetaEnum thresholds = QMetaEnum::fromType<AiDisplayItemBase::ThresholdID>();
    for (int i = 0; i < thresholds.keyCount(); ++i) {
        const QString key = QString::fromLatin1(thresholds.key(i));
        const QString name = AiSettingsFactory::getAiUiThresholdId(thresholds.value(i));
        if (name.isEmpty()) {
            LOGE << "No setting for " << key << " found!";
            continue;
        }
        addSettingSlider(name, Quellmar::convertCamelCaseToSpaced(key), QString());
    }
    finalize();
}
