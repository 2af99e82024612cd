// The display catalogue ("displaySettings.jsonc"): goggle and LCD
// brightness, the compositor's chroma offsets and the NV12 colour
// conversion.
#pragma once

#include "settings/SettingsFactory.h"

class CatalogueHost;
class DisplayOutputs;

// The LCD backlight in percent; offered only when the boot variable
// "lcd_en" is "1" (a unit with a built-in display).
class BrightnessDisplaySetting : public SettingsObject {
    Q_OBJECT

public:
    BrightnessDisplaySetting(DisplayOutputs* outputs, SettingsObjectJsonInitializer* initializer, int category);

    bool isEnabled() override;
    bool elaborateSet(int value) override;

private:
    DisplayOutputs* m_Outputs; // not owned; null: every apply fails
};

class DisplaySettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "displaySettings.jsonc"

    explicit DisplaySettingsFactory(CatalogueHost* host);
    void initFactory() override;

    void registerBrightnessDisplaySetting(DisplayOutputs* outputs, const QString& name, bool optional, int category);

private:
    CatalogueHost* m_Host; // not owned; may be null
};
