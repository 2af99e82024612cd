// A stand-in for the Wi-Fi daemon kerlind: it serves the daemon's D-Bus
// interface "com.trevanne.WifiDaemon1" (methods, signals, properties with
// PropertiesChanged) on a bus it is given, and applies requests the way the
// manager relies on the daemon to: a mode change reports
// TransitionInProgress and then the new Mode, a scan ends with
// ScanResultsReady, a join with NetworkConnected or ConnectFailed. A test
// can make any method answer with an error, hold its answer (stall) until
// released, and make the daemon leave the bus and come back.
//
// It is a virtual object on a connection of its own, so it sees every
// message of its path (the properties interface included) and answers each
// itself. The manager never blocks on the daemon, so the fake may live on
// the test's own thread.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

typedef QList<QVariantMap> QVariantMapList;

class FakeWifiDaemon : public QDBusVirtualObject {
    Q_OBJECT

public:
    static constexpr const char* c_Service = "com.trevanne.WifiDaemon";
    static constexpr const char* c_Path = "/com/trevanne/WifiDaemon";
    static constexpr const char* c_Interface = "com.trevanne.WifiDaemon1";

    // How a join request ends.
    enum class JoinOutcome { Connect, WrongPassword, Timeout, Fail, None };

    explicit FakeWifiDaemon(QObject* parent = nullptr);
    ~FakeWifiDaemon() override;

    // Connects to the bus and takes the service name; false when either fails.
    bool start(const QString& busAddress);
    // Leaves the bus (the name is released) and comes back.
    void vanish();
    bool appear();
    // A new daemon takes the name straight over (the bus never sees it
    // without an owner) and answers from now on; false when it cannot.
    bool handOver();
    bool isOnBus() const { return m_OnBus; }

    // The daemon's state as the test sets it. Setting a property announces
    // it with PropertiesChanged.
    void setDaemonProperty(const QString& name, const QVariant& value);
    void setDaemonProperties(const QVariantMap& changed);
    QVariantMap daemonProperties() const { return m_Properties; }
    void setApConfig(const QVariantMap& config) { m_ApConfig = config; }
    QVariantMap apConfig() const { return m_ApConfig; }
    void setScanResults(const QVariantMapList& records) { m_ScanResults = records; }
    void setSavedNetworks(const QVariantMapList& records) { m_SavedNetworks = records; }
    QVariantMapList savedNetworks() const { return m_SavedNetworks; }
    void setJoinOutcome(JoinOutcome outcome) { m_JoinOutcome = outcome; }
    // The record NetworkConnected carries for a join (Ssid filled in).
    void setJoinRecord(const QVariantMap& record) { m_JoinRecord = record; }
    // While false a mode request is answered but not applied.
    void setApplyModes(bool apply) { m_ApplyModes = apply; }
    // When true the hold gives the radio up as the daemon does (Mode "Off"
    // with the hold) and its release takes the mode held before back.
    void setReleaseRadioOnHold(bool release) { m_ReleaseRadioOnHold = release; }

    // The method answers with this error message from now on ("" clears).
    void failMethod(const QString& method, const QString& message);
    // The method's answers are held until releaseStalled().
    void stallMethod(const QString& method, bool stall = true);
    void releaseStalled();
    int stalledCount() const { return m_Stalled.size(); }

    // The method answers with these values from now on, whatever they are:
    // a daemon that answers with the wrong types.
    void answerMethod(const QString& method, const QVariantList& values);
    // A value that travels with the given D-Bus signature ("ai", "as",
    // "a{ss}", "aa{ss}", "a{sv}", "aa{sv}", "i"; anything else: "s"), for
    // the places a record or record list belongs.
    typedef QMap<QString, QString> StringMap;
    static QVariant wronglyTyped(const QString& signature);

    // One of the daemon's own signals; any signal from the daemon's name,
    // of any interface and with any arguments (a peer's mistyped one).
    void emitDaemonSignal(const QString& name, const QVariantList& arguments);
    void emitSignal(const QString& interface, const QString& name, const QVariantList& arguments);

    // Every method call, as "Method" followed by its arguments; a
    // passphrase is shown as "***".
    QStringList calls() const { return m_Calls; }
    void clearCalls() { m_Calls.clear(); }
    // Calls of one method only.
    QStringList callsOf(const QString& method) const;
    // The last ConnectNetwork request, passphrase included.
    QVariantMap lastConnectRequest() const { return m_LastConnect; }

    // QDBusVirtualObject
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool connectAndServe(QDBusConnectionInterface::ServiceQueueOptions queue);
    void answer(const QDBusMessage& message, const QVariantList& values = {});
    void handleDaemonMethod(const QDBusMessage& message);
    void applyMode(const QString& mode);
    void join(const QString& ssid, int id);
    QVariantMap networkRecord(const QString& ssid, int id) const;
    bool isSaved(const QString& ssid) const;

    QString m_BusAddress;
    QString m_ConnectionName;
    bool m_OnBus = false;
    QVariantMap m_Properties;
    QVariantMap m_ApConfig;
    QVariantMapList m_ScanResults;
    QVariantMapList m_SavedNetworks;
    QVariantMap m_JoinRecord;
    QVariantMap m_LastConnect;
    JoinOutcome m_JoinOutcome = JoinOutcome::Connect;
    bool m_ApplyModes = true;
    bool m_ReleaseRadioOnHold = false;
    QString m_ModeBeforeHold;
    QHash<QString, QString> m_Failing;
    QHash<QString, QVariantList> m_Answers;
    QSet<QString> m_Stalling;
    QList<QDBusMessage> m_Stalled;
    QStringList m_Calls;
};
