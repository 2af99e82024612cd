// A Wi-Fi manager whose daemon is the test: it records the requests the
// manager sends and reports the daemon's answers on demand.
#pragma once

#include "connectivity/WifiManager.h"
#include "core/Quellmar.h"

#include <QStringList>

class FakeWifiManager : public WifiManager {
    Q_OBJECT

public:
    using WifiManager::reportGuiLock;
    using WifiManager::reportIpv4Address;
    using WifiManager::reportStationConnected;
    using WifiManager::reportStationDisconnected;

    explicit FakeWifiManager(QObject* parent = nullptr)
        : WifiManager(parent)
    {
        start();
        setCountry(QStringLiteral("DE"));
    }

    // The daemon applies a mode request at once.
    void reportMode(WifiCommon::WifiState state) { reportState(state); }
    void joined(const QString& ssid) { reportStationConnected(WifiBss(ssid, 2412, -40, "00:11:22:33:44:55", "")); }

    bool daemon = true;
    bool stationSupported = true;
    bool refuseMode = false;
    bool refuseConnect = false;
    QStringList calls;

protected:
    bool isDaemonAvailable() const override { return daemon; }
    bool isStationSupported() const override { return stationSupported; }
    bool sendTemporaryMode(WifiCommon::WifiState state) override
    {
        calls << "SetTemporaryMode " + Quellmar::enumToString(state);
        if (refuseMode)
            return false;
        reportState(state);
        return true;
    }
    bool sendBand(WifiCommon::WifiBand band) override
    {
        calls << "SetBand " + Quellmar::enumToString(band);
        return true;
    }
    bool sendConnect(const QString& ssid, const QString&) override
    {
        // The passphrase is a secret: the record leaves it out.
        calls << "Connect " + ssid;
        return !refuseConnect;
    }
    void sendCall(const QString& method, const QString& argument) override
    {
        calls << (argument.isEmpty() ? method : method + " " + argument);
    }
};
