// The fake Wi-Fi daemon and a started manager, driven in a few words for
// the dialogs that only use Wi-Fi: each report waits until the manager has
// taken it, and calls() lists what the manager asked of the daemon apart
// from its reads.
#pragma once

#include "WifiDaemonFixture.h"

#include "core/Quellmar.h"

#include <QSignalSpy>

class FakeWifi : public WifiDaemonFixture {
public:
    explicit FakeWifi(const QString& busAddress, const WifiManager::DeviceInfo& device = proDevice())
        : WifiDaemonFixture(busAddress, true, device)
    {
        m_Ready = waitReady();
        daemon.clearCalls();
    }

    bool isReady() const { return m_Ready; }
    WifiManager* get() const { return manager.get(); }
    WifiCommon::WifiState getWifiState() const { return manager->getWifiState(); }

    void reportMode(WifiCommon::WifiState state)
    {
        daemon.setDaemonProperty(QStringLiteral("Mode"), Quellmar::enumToString(state));
        daemonBarrier();
    }
    void reportGuiLock(bool locked)
    {
        daemon.setDaemonProperty(QStringLiteral("TransitionInProgress"), locked);
        daemonBarrier();
    }
    void joined(const QString& ssid)
    {
        const QVariantMap record{{"Ssid", ssid},
                                 {"Bssid", QStringLiteral("02:00:00:00:01:01")},
                                 {"Frequency", 2412},
                                 {"SignalDbm", -40},
                                 {"IpAddress", QStringLiteral("192.168.43.20")},
                                 {"DhcpServer", QStringLiteral("192.168.43.1")}};
        daemon.setDaemonProperties({{"CurrentNetwork", record}, {"Ipv4Address", QStringLiteral("192.168.43.20")}});
        daemon.emitDaemonSignal(QStringLiteral("NetworkConnected"), {record});
        daemonBarrier();
    }
    void left()
    {
        const QVariantMap record = daemon.daemonProperties().value(QStringLiteral("CurrentNetwork")).toMap();
        daemon.setDaemonProperties({{"CurrentNetwork", QVariantMap()}, {"Ipv4Address", QString()}});
        daemon.emitDaemonSignal(QStringLiteral("NetworkDisconnected"), {record, QStringLiteral("lost")});
        daemonBarrier();
    }
    // One scan result with these secured networks, strongest first.
    void scan(const QStringList& names)
    {
        QVariantMapList records;
        int signal = -40;
        for (const QString& name : names) {
            const QVariantMap bss{{"Bssid", QStringLiteral("02:00:00:00:00:%1").arg(records.size() + 10)},
                                  {"Frequency", 2412},
                                  {"SignalDbm", signal},
                                  {"Flags", QStringLiteral("[WPA2-PSK-CCMP]")}};
            records << QVariantMap{{"Ssid", name},
                                   {"Security", QStringLiteral("wpa-psk")},
                                   {"Bsss", QVariant::fromValue(QVariantMapList{bss})}};
            signal -= 15;
        }
        daemon.setScanResults(records);
        QSignalSpy results(manager.get(), &WifiManager::newScanResults);
        daemon.emitDaemonSignal(QStringLiteral("ScanResultsReady"), {});
        (void)results.wait(10000);
    }
    // A LITE device on battery without a display: Station mode is refused.
    static WifiManager::DeviceInfo liteOnBattery()
    {
        WifiManager::DeviceInfo device;
        device.lite = true;
        device.displayPresent = [] { return false; };
        device.onMains = [] { return false; };
        return device;
    }
    // Whether the daemon drives the Wi-Fi LED.
    bool ledEnabled()
    {
        managerBarrier();
        return daemon.daemonProperties().value(QStringLiteral("LedEnabled")).toBool();
    }
    // The manager's requests so far (reads, scans, the country and the LED
    // left out).
    QStringList calls()
    {
        if (manager->isStarted() && daemon.isOnBus())
            managerBarrier();
        static const QStringList c_Reads{
            "GetAll", "GetApConfig",  "GetScanResults", "GetSavedNetworks", "SetCountryCode", "ClearNetworkRestriction",
            "Scan",   "SetLedEnabled"};
        QStringList requests;
        for (const QString& call : daemon.calls()) {
            if (!c_Reads.contains(call.section(' ', 0, 0)))
                requests << call;
        }
        return requests;
    }

private:
    bool m_Ready = false;
};
