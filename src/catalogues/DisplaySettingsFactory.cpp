#include "catalogues/DisplaySettingsFactory.h"

#include "catalogues/CatalogueHost.h"
#include "catalogues/GoggleBrightnessSetting.h"
#include "catalogues/NV12OptionCfg.h"
#include "core/Quellmar.h"
#include "settings/ControlledObjectWatch.h"
#include "utilities/UbootEnv.h"

const QString DisplaySettingsFactory::SettingsFile = QStringLiteral("displaySettings.jsonc");

BrightnessDisplaySetting::BrightnessDisplaySetting(DisplayOutputs* outputs, SettingsObjectJsonInitializer* initializer,
                                                   int category)
    : SettingsObject(initializer, category)
    , m_Outputs(outputs)
{
    // Outputs that are a QObject are forgotten when they go.
    SettingsWatch::watch(this, m_Outputs);
}

bool BrightnessDisplaySetting::isEnabled()
{
    if (!SettingsObject::isEnabled())
        return false;
    return UbootEnv::getVar(QStringLiteral("lcd_en"), QStringLiteral("0")) == QLatin1String("1");
}

bool BrightnessDisplaySetting::elaborateSet(int value)
{
    return m_Outputs && m_Outputs->setLCDBrightness(value);
}

DisplaySettingsFactory::DisplaySettingsFactory(DisplayOutputs* outputs)
    : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_ALWAYS, Quellmar::NormalSetting)
    , m_Outputs(outputs)
{
}

void DisplaySettingsFactory::registerBrightnessDisplaySetting(DisplayOutputs* outputs, const QString& name,
                                                              bool optional, int category)
{
    registerSetting(
        name,
        [this, outputs, category](SettingsObjectJsonInitializer* initializer) -> SettingsObject* {
            return new BrightnessDisplaySetting(outputs, initializer, category < 0 ? getCategory() : category);
        },
        optional);
}

void DisplaySettingsFactory::initFactory()
{
    registerSetting<GoggleBrightnessSetting>(QStringLiteral("GoggleBrightness"), false, -1);

    DisplayOutputs* outputs = m_Outputs;
    registerBrightnessDisplaySetting(outputs && outputs->hasVideoOutput() ? outputs : nullptr,
                                     QStringLiteral("LCDBrightness"), false, -1);
    if (!outputs) {
        // Without the outputs there is no shell around the catalogue (a tool,
        // a test).
        LOGE << "MainWindow is NULL!";
        return;
    }
    if (outputs->hasCompositor()) {
        registerControlSetting<DisplayOutputs, bool, int>(QStringLiteral("ChromaRed"), outputs,
                                                          &DisplayOutputs::setChromaRed, false, Quellmar::ProbeSetting);
        registerControlSetting<DisplayOutputs, bool, int>(
            QStringLiteral("ChromaBlue"), outputs, &DisplayOutputs::setChromaBlue, false, Quellmar::ProbeSetting);
    } else {
        LOGE << "Frame buffer composite IP is NULL!";
    }
    registerControlOptionsSetting<DisplayOutputs, NV12OptionCfg>(QStringLiteral("NV12ColorConversion"), outputs,
                                                                 &DisplayOutputs::setNV12Config, false, -1);
}
