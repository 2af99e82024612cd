// The fake Wi-Fi daemon as a program of its own, for the desktop run: it
// serves a handful of networks on the system bus that
// DBUS_SYSTEM_BUS_ADDRESS names (the run script starts a private bus).
// "Barn" is saved and takes any passphrase; "Chute Office" needs one,
// "Ranch Guest" is open, "Vet Truck" uses SAE and one network hides its
// name. The radio tests' hold turns the radio off until it is released.
// It ends when its bus goes away.
#include "FakeWifiDaemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>

namespace {

QVariantMap bss(const QString& bssid, int frequency, int signal, const QString& flags)
{
    return {{"Bssid", bssid}, {"Frequency", frequency}, {"SignalDbm", signal}, {"Flags", flags}};
}

QVariantMap network(const QString& ssid, const QString& security, bool known, int id, const QVariantMapList& bsss)
{
    return {{"Ssid", ssid},         {"Known", known},       {"DisabledByWrongPassword", false}, {"Hidden", false},
            {"SavedNetworkId", id}, {"Security", security}, {"Bsss", QVariant::fromValue(bsss)}};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty()) {
        QTextStream(stderr) << "fake-wifi-daemon: DBUS_SYSTEM_BUS_ADDRESS is not set\n";
        return 2;
    }
    FakeWifiDaemon daemon;
    daemon.setScanResults(
        {network("Barn", "wpa-psk", true, 1, {bss("02:00:00:00:01:01", 2437, -48, "[WPA2-PSK-CCMP][ESS]")}),
         network("Chute Office", "wpa-psk", false, -1,
                 {bss("02:00:00:00:02:01", 5180, -61, "[WPA2-PSK-CCMP][ESS]"),
                  bss("02:00:00:00:02:02", 2412, -70, "[WPA2-PSK-CCMP][ESS]")}),
         network("Ranch Guest", "open", false, -1, {bss("02:00:00:00:03:01", 2462, -67, "[ESS]")}),
         network("Vet Truck", "sae", false, -1, {bss("02:00:00:00:04:01", 5240, -55, "[WPA3-SAE-CCMP][ESS]")}),
         network("\\x00\\x00\\x00", "wpa-psk", false, -1, {bss("02:00:00:00:05:01", 2412, -80, "[WPA2-PSK-CCMP]")})});
    daemon.setSavedNetworks({{{"Ssid", "Barn"}, {"Hidden", false}, {"Id", 1}}});
    daemon.setReleaseRadioOnHold(true);
    if (!daemon.start(address)) {
        QTextStream(stderr) << "fake-wifi-daemon: cannot take com.trevanne.WifiDaemon on " << address << "\n";
        return 1;
    }
    // Ends with its bus (the run script's bus ends with quellmar).
    const QDBusConnection watch = QDBusConnection::connectToBus(address, QStringLiteral("fake-wifi-watch"));
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, &app, [&watch] {
        if (!watch.isConnected())
            QCoreApplication::quit();
    });
    ended.start(1000);
    return app.exec();
}
