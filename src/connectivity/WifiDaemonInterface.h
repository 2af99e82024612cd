// The client side of the Wi-Fi daemon's D-Bus interface
// "com.trevanne.WifiDaemon1", in the form Qt's interface compiler gives:
// every method an asynchronous call, every D-Bus signal a Qt signal of the
// same name, every property a read-only Qt property.
#pragma once

#include "connectivity/DBusValues.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QList>
#include <QString>
#include <QVariantMap>

// Sends requests to the daemon without waiting and hands each caller a pending reply, while the
// property getters ask the daemon and wait for its answer. The methods go through
// asyncCallWithArgumentList(), directly or by way of call0(), so every one returns before the
// daemon has acted. registerTypes() has to run before a list of maps travels in a reply.
// WifiManager owns one instance, watches the pending replies it needs, and reads the properties in
// bulk with its own GetAll call instead of using the getters here.
class WifiDaemonInterface : public QDBusAbstractInterface {
    Q_OBJECT
    Q_PROPERTY(int ApActiveChannel READ apActiveChannel)
    Q_PROPERTY(QString ApSsid READ apSsid)
    Q_PROPERTY(QString ApState READ apState)
    Q_PROPERTY(uint ApStationCount READ apStationCount)
    Q_PROPERTY(QString Band READ band)
    Q_PROPERTY(int Channel2G4 READ channel2G4)
    Q_PROPERTY(int Channel5G READ channel5G)
    Q_PROPERTY(QString CountryCode READ countryCode)
    Q_PROPERTY(QVariantMap CurrentNetwork READ currentNetwork)
    Q_PROPERTY(bool DiagnosticHold READ diagnosticHold)
    Q_PROPERTY(bool InternetValidated READ internetValidated)
    Q_PROPERTY(QString Ipv4Address READ ipv4Address)
    Q_PROPERTY(bool LedEnabled READ ledEnabled)
    Q_PROPERTY(QString Mode READ mode)
    Q_PROPERTY(bool Provisioned READ provisioned)
    Q_PROPERTY(int SignalDbm READ signalDbm)
    Q_PROPERTY(QString StationState READ stationState)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(bool TimeSynchronized READ timeSynchronized)
    Q_PROPERTY(bool TransitionInProgress READ transitionInProgress)
    Q_PROPERTY(QString Version READ version)

public:
    // The bus name and object path are used for this proxy and also for the raw signal
    // subscriptions and the GetAll call in WifiManager. All of them must agree with what the
    // daemon registers, or calls fail and signals never match.
    static constexpr const char* c_Service = "com.trevanne.WifiDaemon";
    static constexpr const char* c_Path = "/com/trevanne/WifiDaemon";
    // Besides naming the target of each call, this text is compared with the first argument of
    // PropertiesChanged, so that changes to another interface on the same object are ignored.
    static constexpr const char* staticInterfaceName() { return "com.trevanne.WifiDaemon1"; }

    // Building the proxy does not require a running daemon. WifiManager creates it in its
    // constructor and finds out in start() whether somebody owns the service name.
    WifiDaemonInterface(const QString& service, const QString& path, const QDBusConnection& connection,
                        QObject* parent = nullptr)
        : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
    {
    }

    // Registers the list type with the meta-type system and D-Bus; the
    // manager does it before its first call.
    static void registerTypes()
    {
        // Both registrations are needed. The first makes the type known to Qt under its name, for
        // queued signals and QVariant; the second gives it a D-Bus signature, without which the
        // replies of GetSavedNetworks and GetScanResults could not be checked or unpacked.
        qRegisterMetaType<QVariantMapList>("QVariantMapList");
        qDBusRegisterMetaType<QVariantMapList>();
    }

    // Each getter makes a blocking Get call on the bus through property(), so a slow daemon stalls
    // the calling thread. Nothing is cached. If the call fails, the invalid QVariant is cast to a
    // default: 0, false or an empty string or map, which cannot be told apart from a real value of
    // that kind.
    int apActiveChannel() const { return qvariant_cast<int>(property("ApActiveChannel")); }
    QString apSsid() const { return qvariant_cast<QString>(property("ApSsid")); }
    QString apState() const { return qvariant_cast<QString>(property("ApState")); }
    uint apStationCount() const { return qvariant_cast<uint>(property("ApStationCount")); }
    QString band() const { return qvariant_cast<QString>(property("Band")); }
    int channel2G4() const { return qvariant_cast<int>(property("Channel2G4")); }
    int channel5G() const { return qvariant_cast<int>(property("Channel5G")); }
    QString countryCode() const { return qvariant_cast<QString>(property("CountryCode")); }
    QVariantMap currentNetwork() const { return qvariant_cast<QVariantMap>(property("CurrentNetwork")); }
    bool diagnosticHold() const { return qvariant_cast<bool>(property("DiagnosticHold")); }
    bool internetValidated() const { return qvariant_cast<bool>(property("InternetValidated")); }
    QString ipv4Address() const { return qvariant_cast<QString>(property("Ipv4Address")); }
    bool ledEnabled() const { return qvariant_cast<bool>(property("LedEnabled")); }
    QString mode() const { return qvariant_cast<QString>(property("Mode")); }
    bool provisioned() const { return qvariant_cast<bool>(property("Provisioned")); }
    int signalDbm() const { return qvariant_cast<int>(property("SignalDbm")); }
    QString stationState() const { return qvariant_cast<QString>(property("StationState")); }
    QString status() const { return qvariant_cast<QString>(property("Status")); }
    bool timeSynchronized() const { return qvariant_cast<bool>(property("TimeSynchronized")); }
    bool transitionInProgress() const { return qvariant_cast<bool>(property("TransitionInProgress")); }
    QString version() const { return qvariant_cast<QString>(property("Version")); }

public slots:
    // Slot names are the D-Bus method names, and the string passed on must match them exactly. The
    // template type is what the reply must carry: a reply with another signature becomes an error,
    // which a watcher on the same call sees through isError().
    QDBusPendingReply<> ClearNetworkRestriction() { return call0(QStringLiteral("ClearNetworkRestriction")); }
    // The reply carries an int, but WifiManager tests only for an error. The outcome of the
    // attempt itself arrives later as NetworkConnected or ConnectFailed.
    QDBusPendingReply<int> ConnectNetwork(const QVariantMap& request)
    {
        return asyncCallWithArgumentList(QStringLiteral("ConnectNetwork"), {QVariant::fromValue(request)});
    }
    QDBusPendingReply<> ConnectSavedNetwork(int networkId)
    {
        return asyncCallWithArgumentList(QStringLiteral("ConnectSavedNetwork"), {QVariant::fromValue(networkId)});
    }
    QDBusPendingReply<> Disconnect() { return call0(QStringLiteral("Disconnect")); }
    QDBusPendingReply<> ForgetNetwork(int networkId)
    {
        return asyncCallWithArgumentList(QStringLiteral("ForgetNetwork"), {QVariant::fromValue(networkId)});
    }
    QDBusPendingReply<QVariantMap> GetApConfig() { return call0(QStringLiteral("GetApConfig")); }
    QDBusPendingReply<QVariantMapList> GetSavedNetworks() { return call0(QStringLiteral("GetSavedNetworks")); }
    QDBusPendingReply<QVariantMapList> GetScanResults() { return call0(QStringLiteral("GetScanResults")); }
    QDBusPendingReply<QVariantMap> GetStatus() { return call0(QStringLiteral("GetStatus")); }
    QDBusPendingReply<> Scan() { return call0(QStringLiteral("Scan")); }
    // The map may hold just the keys to change: WifiManager sends a single key in each call, for
    // example {"Channel2G4": 6}.
    QDBusPendingReply<> SetApConfig(const QVariantMap& config)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetApConfig"), {QVariant::fromValue(config)});
    }
    QDBusPendingReply<> SetCountryCode(const QString& code)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetCountryCode"), {QVariant::fromValue(code)});
    }
    QDBusPendingReply<> SetDiagnosticHold(bool hold)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetDiagnosticHold"), {QVariant::fromValue(hold)});
    }
    QDBusPendingReply<> SetLedEnabled(bool enable)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetLedEnabled"), {QVariant::fromValue(enable)});
    }
    QDBusPendingReply<> SetMode(const QString& mode)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetMode"), {QVariant::fromValue(mode)});
    }
    // The order of the list is the order of the D-Bus arguments, here an int and then a bool.
    // Swapping them would change the signature of the call.
    QDBusPendingReply<> SetNetworkAutoJoin(int networkId, bool enable)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetNetworkAutoJoin"),
                                         {QVariant::fromValue(networkId), QVariant::fromValue(enable)});
    }
    QDBusPendingReply<> SetNetworkRestriction(const QString& ssid)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetNetworkRestriction"), {QVariant::fromValue(ssid)});
    }
    QDBusPendingReply<> SetTemporaryMode(const QString& mode)
    {
        return asyncCallWithArgumentList(QStringLiteral("SetTemporaryMode"), {QVariant::fromValue(mode)});
    }

signals:
    // These are emitted when the matching D-Bus signal arrives, provided something is connected to
    // them. WifiManager does not connect here; it subscribes on the bus itself, so that it can
    // check each message before reading it.
    void ApFailed(const QString& reason);
    void ApStarted(int channel, const QString& band);
    void ApStationConnected(const QString& mac);
    void ApStationDisconnected(const QString& mac);
    void ConnectFailed(const QVariantMap& network, const QString& reason);
    void Error(const QString& category, const QString& message);
    void NetworkConnected(const QVariantMap& network);
    void NetworkDisconnected(const QVariantMap& network, const QString& reason);
    void ScanResultsReady();

private:
    // Returns the untyped pending call, which converts implicitly to the QDBusPendingReply type of
    // each caller. That is why one helper serves methods with different reply types.
    QDBusPendingCall call0(const QString& method) { return asyncCallWithArgumentList(method, {}); }
};
