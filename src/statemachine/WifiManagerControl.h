// The Wi-Fi manager as the states use it (WifiModeControl), for the host to
// hand out over the one WifiManager it owns.
#pragma once

#include "statemachine/SystemStateHost.h"

class WifiManager;

class WifiManagerControl : public WifiModeControl {
public:
    explicit WifiManagerControl(WifiManager* manager)
        : m_Manager(manager)
    {
    }

    WifiState getWifiState() const override;
    bool setStateTemporary(WifiState state) override;
    bool setBand5G() override;
    QMetaObject::Connection onTimeSynchronized(QObject* context, std::function<void()> slot) override;

private:
    WifiManager* m_Manager; // not owned
};
