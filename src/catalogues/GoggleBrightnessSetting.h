// The brightness of USB video goggles ("ttyACM0"), handed to the outside
// program "goggle-command". Offered only while the goggles are attached; the
// stored value is sent again whenever they are plugged in.
#pragma once

#include "settings/SettingsObject.h"

#include <memory>

class Netlink;

class GoggleBrightnessSetting : public SettingsObject {
    Q_OBJECT

public:
    static const char* const c_DeviceName; // "ttyACM0"
    static const char* const c_Program; // "goggle-command"
    static const int c_ProgramTimeoutMs = 1000;

    GoggleBrightnessSetting(SettingsObjectJsonInitializer* initializer, int category);
    ~GoggleBrightnessSetting() override;

    // Whether the goggles' serial node exists below the device root.
    static bool checkGogglesPresent();

    bool isEnabled() override;
    using SettingsObject::set;
    SetResult set(int value) override;
    bool elaborateSet(int value) override;

private:
    void deviceAdded();
    void deviceRemoved();

    std::unique_ptr<Netlink> m_Watcher;
    bool m_Applying = false; // true only while set() runs
};
