// The fake Wi-Fi daemon on the test's private system bus and a started
// Wi-Fi manager that has finished its first sync with it. The test owns
// the TestBus (made before any system-bus call); the fixture installs the
// manager in ConnectivityServices for the pages and panels.
#pragma once

#include "FakeWifiDaemon.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

class WifiDaemonFixture {
public:
    // With onBus false the daemon is not there when the manager starts.
    explicit WifiDaemonFixture(const QString& busAddress, bool onBus = true,
                               const WifiManager::DeviceInfo& device = proDevice())
    {
        m_Started = !onBus || daemon.start(busAddress);
        m_BusAddress = busAddress;
        manager = std::make_unique<WifiManager>();
        manager->setDeviceInfo(device);
        ready = std::make_unique<QSignalSpy>(manager.get(), &WifiManager::notifyClientReady);
        ConnectivityServices::Instance()->setWifiManager(manager.get());
        manager->start();
    }
    ~WifiDaemonFixture()
    {
        if (ConnectivityServices::Instance()->wifiManager() == manager.get())
            ConnectivityServices::Instance()->setWifiManager(nullptr);
    }

    static WifiManager::DeviceInfo proDevice()
    {
        WifiManager::DeviceInfo device;
        device.displayPresent = [] { return true; };
        device.onMains = [] { return false; };
        return device;
    }

    bool isValid() const { return m_Started; }
    // Puts the daemon on the bus (when it was not) and waits for the sync.
    bool appear()
    {
        if (!daemon.isOnBus() && !daemon.start(m_BusAddress))
            return false;
        return waitReady();
    }
    // Waits for the next end of a first sync.
    bool waitReady(int timeoutMs = 10000)
    {
        const int before = m_ReadySeen;
        (void)QTest::qWaitFor([&] { return ready->count() > before; }, timeoutMs);
        m_ReadySeen = ready->count();
        // The reads and settings the sync sent are answered, too.
        return m_ReadySeen > before && managerBarrier(timeoutMs) && daemonBarrier(timeoutMs);
    }
    // Everything the manager sent before has reached the daemon: the
    // manager's calls travel in order on its one connection.
    bool managerBarrier(int timeoutMs = 10000)
    {
        const int before = daemon.callsOf(QStringLiteral("ClearNetworkRestriction")).size();
        manager->enableAllNetworks();
        return QTest::qWaitFor(
            [&] { return daemon.callsOf(QStringLiteral("ClearNetworkRestriction")).size() > before; }, timeoutMs);
    }
    // Everything the daemon sent before has reached the manager.
    bool daemonBarrier(int timeoutMs = 10000)
    {
        static int s_Mark = 0;
        const QString mark = QStringLiteral("barrier-%1").arg(++s_Mark);
        daemon.setDaemonProperty(QStringLiteral("Version"), mark);
        return QTest::qWaitFor([&] { return manager->getDaemonVersion() == mark; }, timeoutMs);
    }
    // The daemon's calls without the barriers' own.
    QStringList calls() const
    {
        QStringList all = daemon.calls();
        all.removeAll(QStringLiteral("ClearNetworkRestriction"));
        return all;
    }

    FakeWifiDaemon daemon;
    std::unique_ptr<WifiManager> manager;
    std::unique_ptr<QSignalSpy> ready;

private:
    QString m_BusAddress;
    bool m_Started = false;
    int m_ReadySeen = 0;
};
