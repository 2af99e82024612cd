// The stream catalogue ("dunlithStreamSettings.jsonc"): the user's switch
// for the live RTSP stream over Wi-Fi.
#pragma once

#include "settings/SettingsFactory.h"

class DunlithStreamControl;

class DunlithStreamSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "dunlithStreamSettings.jsonc"

    explicit DunlithStreamSettingsFactory(DunlithStreamControl* control);
    void initFactory() override;

private:
    DunlithStreamControl* m_Control; // not owned
};
