// The display catalogue ("displaySettings.jsonc"): goggle and LCD
// brightness, the compositor's chroma offsets and the NV12 colour
// conversion.
#pragma once

#include "settings/SettingsFactory.h"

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

    // `outputs` are the services' image output blocks; null on a system
    // without them: the settings bound to them stay unregistered.
    explicit DisplaySettingsFactory(DisplayOutputs* outputs);
    void initFactory() override;

    void registerBrightnessDisplaySetting(DisplayOutputs* outputs, const QString& name, bool optional, int category);

private:
    DisplayOutputs* m_Outputs; // not owned; may be null
};
