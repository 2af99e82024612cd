/*
 * Answers D-Bus calls from state held in memory. A call enters at handleMessage, which logs it and
 * either holds it or passes it to handleDaemonMethod; there a set error comes first, then a set
 * answer, then the built-in behaviour. Built-in requests mostly reply first and apply their effect
 * from a zero timer, so the caller has its answer on the way before the signals follow. Effects go
 * through setDaemonProperties, which updates m_Properties and announces the change while on the
 * bus. The state belongs to the object and not to a connection, so it outlives vanish, appear and
 * handOver.
 */
#include "FakeWifiDaemon.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QMetaType>
#include <QTimer>

// Lets a list of maps travel inside a QVariant, which the fromValue calls for scan results and
// saved networks rely on.
Q_DECLARE_METATYPE(QVariantMapList)

namespace {

const char* const c_Properties = "org.freedesktop.DBus.Properties";

// A map that came over the bus is still a marshalled QDBusArgument, while one set in process is a
// plain QVariantMap; both end up the same here. Extraction reads a detached copy, so one message
// can be decoded for the log and again when it is handled. A missing argument gives an empty map.
QVariantMap toMap(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

// "Ssid=Barn Security=wpa-psk"; a passphrase never shows.
QString describe(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>() || value.type() == QVariant::Map) {
        const QVariantMap map = toMap(value);
        QStringList parts;
        // QVariantMap iterates in key order, so the logged text does not depend on the order the
        // caller sent: Ssid "Barn" with a passphrase gives "Passphrase=*** Ssid=Barn".
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const bool secret = it.key() == QLatin1String("Passphrase");
            parts << it.key() + "=" + (secret ? QStringLiteral("***") : it.value().toString());
        }
        return parts.join(' ');
    }
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace

FakeWifiDaemon::FakeWifiDaemon(QObject* parent)
    : QDBusVirtualObject(parent)
{
    // Qt D-Bus can only marshal container types registered with it, so this has to happen before a
    // scan list, saved list or wronglyTyped value is sent.
    qRegisterMetaType<QVariantMapList>("QVariantMapList");
    qDBusRegisterMetaType<QVariantMapList>();
    qDBusRegisterMetaType<StringMap>();
    qDBusRegisterMetaType<QList<StringMap>>();
    // The C++ type of each value decides its type on the wire: 0 travels as a signed integer and
    // 0u as an unsigned one. Keep the type when changing a default. The start state is a running
    // access point with no joined network.
    m_Properties = {{"ApActiveChannel", 0},
                    {"ApSsid", QStringLiteral("QYR-0007")},
                    {"ApState", QStringLiteral("up")},
                    {"ApStationCount", 0u},
                    {"Band", QStringLiteral("Band2G4")},
                    {"Channel2G4", 0},
                    {"Channel5G", 0},
                    {"CountryCode", QStringLiteral("US")},
                    {"CurrentNetwork", QVariantMap()},
                    {"DiagnosticHold", false},
                    {"InternetValidated", false},
                    {"Ipv4Address", QString()},
                    {"LedEnabled", true},
                    {"Mode", QStringLiteral("AP")},
                    {"Provisioned", true},
                    {"SignalDbm", 0},
                    {"StationState", QStringLiteral("idle")},
                    {"Status", QStringLiteral("Access point up")},
                    {"TimeSynchronized", false},
                    {"TransitionInProgress", false},
                    {"Version", QStringLiteral("fake-1.0")}};
    // Kept apart from m_Properties because it holds the passphrase, which GetAll must not return.
    // SetApConfig writes here and copies the other keys over to the properties.
    m_ApConfig = {{"Band", QStringLiteral("Band2G4")},
                  {"Channel2G4", 0},
                  {"Channel5G", 0},
                  {"Ssid", QStringLiteral("QYR-0007")},
                  {"Passphrase", QStringLiteral("cattle-chute")}};
}

FakeWifiDaemon::~FakeWifiDaemon()
{
    vanish();
}

// The address is stored so that appear can return to the same bus after vanish.
bool FakeWifiDaemon::start(const QString& busAddress)
{
    m_BusAddress = busAddress;
    return appear();
}

bool FakeWifiDaemon::appear()
{
    if (m_OnBus)
        return true;
    // Without queueing, a name that is already owned makes this fail at once instead of leaving
    // the fake waiting for it.
    if (!connectAndServe(QDBusConnectionInterface::DontQueueService))
        return false;
    m_OnBus = true;
    return true;
}

// Shared by appear and handOver, which differ only in the queue option. The object is registered
// before the name is requested, so a client that sees the name appear can call straight away.
// m_ConnectionName changes only on success, so a failed handOver leaves the old connection
// serving.
bool FakeWifiDaemon::connectAndServe(QDBusConnectionInterface::ServiceQueueOptions queue)
{
    // Qt hands back the existing connection when a name is reused. A fresh number gives each
    // attempt its own connection, which handOver needs because old and new are open together for a
    // while.
    static int s_Generation = 0;
    const QString name = QStringLiteral("fake-wifi-daemon-%1").arg(++s_Generation);
    QDBusConnection connection = QDBusConnection::connectToBus(m_BusAddress, name);
    // The daemon lets a successor take its name over, as a restarted one does.
    const bool served = connection.isConnected() &&
        connection.registerVirtualObject(c_Path, this, QDBusConnection::SingleNode) && connection.interface() &&
        connection.interface()->registerService(c_Service, queue, QDBusConnectionInterface::AllowReplacement).value() ==
            QDBusConnectionInterface::ServiceRegistered;
    if (!served) {
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    m_ConnectionName = name;
    return true;
}

bool FakeWifiDaemon::handOver()
{
    if (!m_OnBus)
        return false;
    // Saved first because connectAndServe overwrites m_ConnectionName.
    const QString previous = m_ConnectionName;
    if (!connectAndServe(QDBusConnectionInterface::ReplaceExistingService))
        return false;
    // Held calls were addressed to the old connection, so a reply from the new one would not reach
    // their callers as an answer. Errors, set answers and stall settings stay in force.
    m_Stalled.clear();
    QDBusConnection(previous).unregisterObject(c_Path);
    QDBusConnection::disconnectFromBus(previous);
    return true;
}

// Does nothing when already off the bus, so the destructor can call it in either state.
void FakeWifiDaemon::vanish()
{
    if (!m_OnBus)
        return;
    // Cleared first, so effects still waiting on a timer update m_Properties but send nothing.
    m_OnBus = false;
    m_Stalled.clear();
    QDBusConnection connection(m_ConnectionName);
    connection.unregisterObject(c_Path);
    connection.unregisterService(c_Service);
    QDBusConnection::disconnectFromBus(m_ConnectionName);
}

void FakeWifiDaemon::setDaemonProperty(const QString& name, const QVariant& value)
{
    setDaemonProperties({{name, value}});
}

// The values are stored even when off the bus, so a test can prepare the state that GetAll returns
// after appear. The signal carries only the changed entries and an empty list of invalidated
// names.
void FakeWifiDaemon::setDaemonProperties(const QVariantMap& changed)
{
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it)
        m_Properties.insert(it.key(), it.value());
    if (!m_OnBus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(c_Path, c_Properties, QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(c_Interface) << changed << QStringList();
    QDBusConnection(m_ConnectionName).send(signal);
}

// A set answer replaces the built-in behaviour altogether, side effects included: with one set for
// "Scan", no ScanResultsReady follows.
void FakeWifiDaemon::answerMethod(const QString& method, const QVariantList& values)
{
    m_Answers.insert(method, values);
}

// Types Qt has no QVariant constructor for need fromValue; QStringList, QVariantMap and int
// convert directly.
QVariant FakeWifiDaemon::wronglyTyped(const QString& signature)
{
    if (signature == QLatin1String("ai"))
        return QVariant::fromValue(QList<int>{1, 2, 3});
    if (signature == QLatin1String("as"))
        return QStringList{QStringLiteral("Barn"), QStringLiteral("Shed")};
    if (signature == QLatin1String("a{ss}"))
        return QVariant::fromValue(StringMap{{"Ssid", "Barn"}, {"Bssid", "02:00:00:00:01:01"}});
    if (signature == QLatin1String("aa{ss}"))
        return QVariant::fromValue(QList<StringMap>{{{"Ssid", "Barn"}, {"Bssid", "02:00:00:00:01:01"}}});
    if (signature == QLatin1String("a{sv}"))
        return QVariantMap{{"Ssid", "Barn"}, {"Frequency", 2412}};
    if (signature == QLatin1String("aa{sv}"))
        return QVariant::fromValue(QVariantMapList{{{"Ssid", "Barn"}}});
    if (signature == QLatin1String("i"))
        return 7;
    return QStringLiteral("not a record");
}

void FakeWifiDaemon::failMethod(const QString& method, const QString& message)
{
    if (message.isEmpty())
        m_Failing.remove(method);
    else
        m_Failing.insert(method, message);
}

// Turning a stall off affects later calls only; those already held wait for releaseStalled.
void FakeWifiDaemon::stallMethod(const QString& method, bool stall)
{
    if (stall)
        m_Stalling.insert(method);
    else
        m_Stalling.remove(method);
}

// Held calls are handled in the order they arrived, even if their method is still stalled, and are
// not logged twice. Errors and set answers are looked up now, so a failMethod made during the
// stall applies to them.
void FakeWifiDaemon::releaseStalled()
{
    const QList<QDBusMessage> held = m_Stalled;
    m_Stalled.clear();
    for (const QDBusMessage& message : held)
        handleDaemonMethod(message);
}

void FakeWifiDaemon::emitDaemonSignal(const QString& name, const QVariantList& arguments)
{
    emitSignal(c_Interface, name, arguments);
}

void FakeWifiDaemon::emitSignal(const QString& interface, const QString& name, const QVariantList& arguments)
{
    if (!m_OnBus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(c_Path, interface, name);
    signal.setArguments(arguments);
    QDBusConnection(m_ConnectionName).send(signal);
}

QStringList FakeWifiDaemon::callsOf(const QString& method) const
{
    QStringList result;
    for (const QString& call : m_Calls) {
        // The added space keeps a method from matching a longer name: "Get" finds "Get
        // com.trevanne.WifiDaemon1 Mode" but not a call of "GetAll".
        if (call == method || call.startsWith(method + ' '))
            result << call;
    }
    return result;
}

QString FakeWifiDaemon::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"%1\"/>").arg(c_Interface);
}

// Returning false leaves the message to Qt D-Bus. D-Bus allows a call without an interface, so an
// empty one is accepted.
bool FakeWifiDaemon::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const bool properties = message.interface() == QLatin1String(c_Properties);
    if (!properties && message.interface() != QLatin1String(c_Interface) && !message.interface().isEmpty())
        return false;
    QStringList parts{message.member()};
    for (const QVariant& argument : message.arguments())
        parts << describe(argument);
    // Logged before the stall and error checks, so a test can see a call that is held or fails.
    m_Calls << parts.join(' ');
    if (m_Stalling.contains(message.member())) {
        m_Stalled << message;
        return true;
    }
    handleDaemonMethod(message);
    return true;
}

void FakeWifiDaemon::answer(const QDBusMessage& message, const QVariantList& values)
{
    if (m_OnBus)
        QDBusConnection(m_ConnectionName).send(message.createReply(values));
}

// Also reached from releaseStalled. Methods are matched by name alone, whichever of the accepted
// interfaces they came on. An argument that was not sent reads as 0, false or empty.
void FakeWifiDaemon::handleDaemonMethod(const QDBusMessage& message)
{
    const QString method = message.member();
    const QVariantList args = message.arguments();
    if (m_Failing.contains(method)) {
        if (m_OnBus)
            QDBusConnection(m_ConnectionName)
                .send(message.createErrorReply(QStringLiteral("com.trevanne.WifiDaemon1.Error.Failed"),
                                               m_Failing.value(method)));
        return;
    }
    if (m_Answers.contains(method)) {
        answer(message, m_Answers.value(method));
    } else if (method == QLatin1String("GetAll")) {
        answer(message, {m_Properties});
    } else if (method == QLatin1String("Get")) {
        // Argument 0 is the interface and argument 1 the property name. The QDBusVariant wrapper
        // makes the reply a D-Bus variant, as the Properties interface requires.
        answer(message, {QVariant::fromValue(QDBusVariant(m_Properties.value(args.value(1).toString())))});
    } else if (method == QLatin1String("SetMode") || method == QLatin1String("SetTemporaryMode")) {
        const QString mode = args.value(0).toString();
        answer(message);
        // Read when the request arrives, so changing the setting later does not stop a mode
        // already scheduled.
        if (m_ApplyModes)
            QTimer::singleShot(0, this, [this, mode] { applyMode(mode); });
    } else if (method == QLatin1String("Scan")) {
        answer(message);
        QTimer::singleShot(0, this, [this] { emitDaemonSignal(QStringLiteral("ScanResultsReady"), {}); });
    } else if (method == QLatin1String("GetScanResults")) {
        answer(message, {QVariant::fromValue(m_ScanResults)});
    } else if (method == QLatin1String("GetSavedNetworks")) {
        answer(message, {QVariant::fromValue(m_SavedNetworks)});
    } else if (method == QLatin1String("GetApConfig")) {
        answer(message, {m_ApConfig});
    } else if (method == QLatin1String("GetStatus")) {
        answer(message, {QVariantMap{{"Mode", m_Properties.value("Mode")}}});
    } else if (method == QLatin1String("SetApConfig")) {
        const QVariantMap change = toMap(args.value(0));
        answer(message);
        QVariantMap reported;
        // The change is merged, so keys not sent keep their values. A request with Ssid, Band and
        // Passphrase stores all three but announces ApSsid and Band; one with only a passphrase
        // announces nothing.
        for (auto it = change.constBegin(); it != change.constEnd(); ++it) {
            m_ApConfig.insert(it.key(), it.value());
            if (it.key() == QLatin1String("Ssid"))
                reported.insert(QStringLiteral("ApSsid"), it.value());
            else if (it.key() != QLatin1String("Passphrase"))
                reported.insert(it.key(), it.value());
        }
        if (!reported.isEmpty())
            QTimer::singleShot(0, this, [this, reported] { setDaemonProperties(reported); });
    } else if (method == QLatin1String("ConnectNetwork")) {
        m_LastConnect = toMap(args.value(0));
        answer(message, {1});
        const QString ssid = m_LastConnect.value(QStringLiteral("Ssid")).toString();
        // The id -1 marks a network joined by name, which join may then add to the saved list.
        QTimer::singleShot(0, this, [this, ssid] { join(ssid, -1); });
    } else if (method == QLatin1String("ConnectSavedNetwork")) {
        const int id = args.value(0).toInt();
        answer(message);
        QString ssid;
        for (const QVariantMap& saved : qAsConst(m_SavedNetworks)) {
            if (saved.value(QStringLiteral("Id")).toInt() == id)
                ssid = saved.value(QStringLiteral("Ssid")).toString();
        }
        QTimer::singleShot(0, this, [this, ssid, id] { join(ssid, id); });
    } else if (method == QLatin1String("Disconnect")) {
        answer(message);
        const QVariantMap current = m_Properties.value(QStringLiteral("CurrentNetwork")).toMap();
        // With no network joined the request is only answered. The record is captured here because
        // the properties are cleared before the signal that carries it.
        if (!current.value(QStringLiteral("Ssid")).toString().isEmpty()) {
            QTimer::singleShot(0, this, [this, current] {
                setDaemonProperties({{"CurrentNetwork", QVariantMap()}, {"Ipv4Address", QString()}});
                emitDaemonSignal(QStringLiteral("NetworkDisconnected"), {current, QStringLiteral("requested")});
            });
        }
    } else if (method == QLatin1String("ForgetNetwork")) {
        const int id = args.value(0).toInt();
        // Runs backwards so that removing an entry does not shift those still to be visited.
        for (int i = m_SavedNetworks.size() - 1; i >= 0; --i) {
            if (m_SavedNetworks.at(i).value(QStringLiteral("Id")).toInt() == id)
                m_SavedNetworks.removeAt(i);
        }
        // Scan records repeat what is saved, so they must follow: forgetting id 1 turns its record
        // to Known false and SavedNetworkId -1.
        for (QVariantMap& record : m_ScanResults) {
            if (record.value(QStringLiteral("SavedNetworkId")).toInt() == id) {
                record.insert(QStringLiteral("Known"), false);
                record.insert(QStringLiteral("SavedNetworkId"), -1);
            }
        }
        answer(message);
    } else if (method == QLatin1String("SetDiagnosticHold")) {
        answer(message);
        const bool hold = args.value(0).toBool();
        QTimer::singleShot(0, this, [this, hold] {
            const QString mode = m_Properties.value(QStringLiteral("Mode")).toString();
            // A repeated hold must not reach the next branch, where it would save "Off" as the
            // mode to restore. From AP, hold saves "AP" and goes to "Off"; a second hold changes
            // nothing; release applies "AP" again.
            if (!m_ReleaseRadioOnHold || hold == m_Properties.value(QStringLiteral("DiagnosticHold")).toBool()) {
                setDaemonProperty(QStringLiteral("DiagnosticHold"), hold);
            } else if (hold) {
                m_ModeBeforeHold = mode;
                setDaemonProperties({{"Mode", "Off"}, {"Status", "WiFi off"}, {"DiagnosticHold", true}});
            } else {
                setDaemonProperty(QStringLiteral("DiagnosticHold"), false);
                if (!m_ModeBeforeHold.isEmpty() && m_ModeBeforeHold != QLatin1String("Off"))
                    applyMode(m_ModeBeforeHold);
            }
        });
    } else if (method == QLatin1String("SetLedEnabled")) {
        answer(message);
        // Stored without PropertiesChanged; a later Get or GetAll shows the new value.
        m_Properties.insert(QStringLiteral("LedEnabled"), args.value(0).toBool());
    } else if (method == QLatin1String("SetCountryCode")) {
        answer(message);
        m_Properties.insert(QStringLiteral("CountryCode"), args.value(0).toString());
    } else if (method == QLatin1String("SetNetworkRestriction") || method == QLatin1String("ClearNetworkRestriction") ||
               method == QLatin1String("SetNetworkAutoJoin")) {
        answer(message);
    } else if (m_OnBus) {
        QDBusConnection(m_ConnectionName)
            .send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                           QStringLiteral("No method ") + method));
    }
}

// Takes two turns of the event loop so that clients see the transition begin before it ends. The
// new Mode and the cleared TransitionInProgress share one signal, so neither is seen without the
// other.
void FakeWifiDaemon::applyMode(const QString& mode)
{
    setDaemonProperty(QStringLiteral("TransitionInProgress"), true);
    QTimer::singleShot(0, this, [this, mode] {
        QVariantMap changed{{"Mode", mode}, {"TransitionInProgress", false}};
        // Only Station mode keeps a joined network; other modes drop it and its address in the
        // same signal.
        if (mode != QLatin1String("Station") &&
            !m_Properties.value(QStringLiteral("CurrentNetwork")).toMap().isEmpty()) {
            changed.insert(QStringLiteral("CurrentNetwork"), QVariantMap());
            changed.insert(QStringLiteral("Ipv4Address"), QString());
        }
        if (mode == QLatin1String("AP"))
            changed.insert(QStringLiteral("Status"), QStringLiteral("Access point up"));
        else if (mode == QLatin1String("Station"))
            changed.insert(QStringLiteral("Status"), QStringLiteral("Station: not connected"));
        else
            changed.insert(QStringLiteral("Status"), QStringLiteral("WiFi off"));
        setDaemonProperties(changed);
    });
}

bool FakeWifiDaemon::isSaved(const QString& ssid) const
{
    for (const QVariantMap& saved : m_SavedNetworks) {
        if (saved.value(QStringLiteral("Ssid")).toString() == ssid)
            return true;
    }
    return false;
}

// Built in layers: defaults, then the test's m_JoinRecord over them, then Ssid and Id last, so the
// request's own values win.
QVariantMap FakeWifiDaemon::networkRecord(const QString& ssid, int id) const
{
    QVariantMap record{{"Bssid", QStringLiteral("02:00:00:00:01:01")},
                       {"Frequency", 2437},
                       {"SignalDbm", -48},
                       {"IpAddress", QStringLiteral("192.168.43.20")},
                       {"DhcpServer", QStringLiteral("192.168.43.1")}};
    for (auto it = m_JoinRecord.constBegin(); it != m_JoinRecord.constEnd(); ++it)
        record.insert(it.key(), it.value());
    record.insert(QStringLiteral("Ssid"), ssid);
    record.insert(QStringLiteral("Id"), id);
    return record;
}

void FakeWifiDaemon::join(const QString& ssid, int id)
{
    const QVariantMap record = networkRecord(ssid, id);
    // Read when the deferred join runs, so an outcome set just after the request still counts. The
    // failures send ConnectFailed and leave the properties alone; None sends nothing, leaving the
    // join without an end.
    switch (m_JoinOutcome) {
    case JoinOutcome::Connect:
        // Properties go out before NetworkConnected, so a client handling that signal has already
        // been sent the matching CurrentNetwork.
        setDaemonProperties({{"CurrentNetwork", record},
                             {"Ipv4Address", record.value(QStringLiteral("IpAddress"))},
                             {"Status", QStringLiteral("Connected to %1").arg(ssid)}});
        emitDaemonSignal(QStringLiteral("NetworkConnected"), {record});
        // A joined network is saved, and the next scan says so.
        if (id < 0 && !isSaved(ssid)) {
            // One above the highest id in use, and 1 for an empty list: saved ids 1 and 4 give 5.
            // The record already sent still carries the id -1.
            int next = 1;
            for (const QVariantMap& saved : qAsConst(m_SavedNetworks))
                next = qMax(next, saved.value(QStringLiteral("Id")).toInt() + 1);
            m_SavedNetworks.append({{"Ssid", ssid}, {"Hidden", false}, {"Id", next}});
            for (QVariantMap& record : m_ScanResults) {
                if (record.value(QStringLiteral("Ssid")).toString() == ssid) {
                    record.insert(QStringLiteral("Known"), true);
                    record.insert(QStringLiteral("SavedNetworkId"), next);
                }
            }
        }
        break;
    case JoinOutcome::WrongPassword:
        emitDaemonSignal(QStringLiteral("ConnectFailed"), {record, QStringLiteral("wrong-password")});
        break;
    case JoinOutcome::Timeout:
        emitDaemonSignal(QStringLiteral("ConnectFailed"), {record, QStringLiteral("timeout")});
        break;
    case JoinOutcome::Fail:
        emitDaemonSignal(QStringLiteral("ConnectFailed"), {record, QStringLiteral("no-carrier")});
        break;
    case JoinOutcome::None:
        break;
    }
}
