// D-Bus replies and signals of the Wi-Fi daemon and BlueZ as they arrive:
// the harness is the peer of a private server (no bus daemon) and writes
// each message on the wire itself, so that libdbus checks it and Qt
// demarshals it exactly as it does a message from the system bus. The
// input is a list of records:
//   kind (1 byte) | path (length byte, bytes) | signature (length byte,
//   text) | values (16-bit length, little-endian, bytes)
// The kind picks the message: one of the daemon's signals, a
// PropertiesChanged, BlueZ's InterfacesAdded, the answer to BlueZ's
// GetManagedObjects, or a reply of the daemon's (GetAll, the scan results,
// the saved networks, the access point). The values are read as the
// signature asks: numbers from their bytes, a text, path or signature
// from a length byte and its bytes (made valid), an array from a count
// byte, a variant from its signature and its value.
#include "connectivity/BluezAdapter.h"
#include "connectivity/DBusValues.h"
#include "connectivity/WifiDaemonInterface.h"
#include "connectivity/WifiManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int c_MaxBody = 65536;
// Arrays, structures and variants together stay below libdbus' 32 levels.
constexpr int c_MaxNesting = 4;
constexpr int c_MaxVariantNesting = 3;
constexpr int c_MaxRecords = 16;
// The harness's waits have no deadline of their own: each waits for what
// it waits for (the connection, BlueZ's call, the barrier) or for the
// connection's end. A deadline on the wall clock fails a run whenever the
// machine leaves the process unscheduled for longer than it, with the
// awaited message already on its way: a 5 s deadline did, once, after
// 107 596 runs on a loaded machine, and so does stopping the process for
// 5.5 s. An input that really hangs is the replay's watchdog's (or
// libFuzzer's -timeout) to report.
constexpr int c_PollSliceMs = 100;

// ---- Signatures ----

bool isBasic(char c)
{
    return std::strchr("ybnqiuxtdsog", c) != nullptr && c != '\0';
}

// Skips one complete type from pos; false when there is none (unix file
// descriptors included: the peer offers none).
bool skipType(const QByteArray& signature, int& pos, int depth)
{
    if (pos >= signature.size() || depth > c_MaxNesting)
        return false;
    const char c = signature.at(pos++);
    if (isBasic(c) || c == 'v')
        return true;
    if (c == 'a') {
        if (pos < signature.size() && signature.at(pos) == '{') {
            ++pos;
            if (pos >= signature.size() || !isBasic(signature.at(pos++)))
                return false;
            if (!skipType(signature, pos, depth + 1))
                return false;
            return pos < signature.size() && signature.at(pos++) == '}';
        }
        return skipType(signature, pos, depth + 1);
    }
    if (c == '(') {
        int fields = 0;
        while (pos < signature.size() && signature.at(pos) != ')') {
            if (!skipType(signature, pos, depth + 1))
                return false;
            ++fields;
        }
        return fields > 0 && pos < signature.size() && signature.at(pos++) == ')';
    }
    return false;
}

bool isSignature(const QByteArray& signature, bool single)
{
    if (signature.size() > 255)
        return false;
    int pos = 0;
    int types = 0;
    while (pos < signature.size()) {
        if (!skipType(signature, pos, 0))
            return false;
        ++types;
    }
    return !single || types == 1;
}

// ---- The values' source and the wire ----

class Source {
public:
    Source(const char* data, int size)
        : m_Data(data)
        , m_Size(size)
    {
    }
    quint8 byte() { return m_Pos < m_Size ? quint8(m_Data[m_Pos++]) : 0; }
    int remaining() const { return m_Size - m_Pos; }
    QByteArray bytes(int count)
    {
        count = qMin(count, m_Size - m_Pos);
        const QByteArray taken(m_Data + m_Pos, count);
        m_Pos += count;
        return taken;
    }

private:
    const char* m_Data;
    int m_Size;
    int m_Pos = 0;
};

int alignmentOf(char c)
{
    switch (c) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    default:
        return 1;
    }
}

class Wire {
public:
    void align(int n)
    {
        while (m_Out.size() % n)
            m_Out.append('\0');
    }
    void raw(const QByteArray& bytes) { m_Out.append(bytes); }
    void u8(quint8 v) { m_Out.append(char(v)); }
    void u32(quint32 v)
    {
        align(4);
        m_Out.append(reinterpret_cast<const char*>(&v), 4);
    }
    void text(const QByteArray& v) // s, o
    {
        u32(quint32(v.size()));
        m_Out.append(v);
        m_Out.append('\0');
    }
    void signature(const QByteArray& v) // g
    {
        u8(quint8(v.size()));
        m_Out.append(v);
        m_Out.append('\0');
    }
    int size() const { return m_Out.size(); }
    void patch32(int at, quint32 v) { std::memcpy(m_Out.data() + at, &v, 4); }
    const QByteArray& bytes() const { return m_Out; }

private:
    QByteArray m_Out;
};

// Valid UTF-8 without NUL, as libdbus requires of a text.
QByteArray validText(const QByteArray& bytes)
{
    QByteArray text = QString::fromUtf8(bytes).toUtf8();
    text.replace('\0', "");
    return text;
}

// An object path: "/" and elements of [A-Za-z0-9_].
QByteArray validPath(const QByteArray& bytes)
{
    QByteArray path("/");
    for (const char c : bytes) {
        if (c == '/') {
            if (!path.endsWith('/'))
                path.append('/');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            path.append(c);
        } else {
            path.append('_');
        }
    }
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Writes the value of the complete type at pos, taken from the source.
void marshal(const QByteArray& signature, int& pos, Source& source, Wire& wire, int variants)
{
    const char c = signature.at(pos++);
    wire.align(alignmentOf(c));
    switch (c) {
    case 'y':
        wire.u8(source.byte());
        return;
    case 'b':
        wire.u32(source.byte() & 1u);
        return;
    case 'n':
    case 'q':
        wire.raw(source.bytes(2).leftJustified(2, '\0'));
        return;
    case 'i':
    case 'u':
        wire.raw(source.bytes(4).leftJustified(4, '\0'));
        return;
    case 'x':
    case 't':
    case 'd':
        wire.raw(source.bytes(8).leftJustified(8, '\0'));
        return;
    case 's':
        wire.text(validText(source.bytes(source.byte())));
        return;
    case 'o':
        wire.text(validPath(source.bytes(source.byte())));
        return;
    case 'g': {
        const QByteArray inner = source.bytes(source.byte());
        wire.signature(isSignature(inner, false) ? inner : QByteArray());
        return;
    }
    case 'v': {
        QByteArray inner = source.bytes(source.byte());
        if (variants >= c_MaxVariantNesting || !isSignature(inner, true))
            inner = "s";
        wire.signature(inner);
        int at = 0;
        marshal(inner, at, source, wire, variants + 1);
        return;
    }
    case 'a': {
        const int lengthAt = wire.size();
        wire.u32(0);
        const bool dict = signature.at(pos) == '{';
        wire.align(alignmentOf(signature.at(pos)));
        const int start = wire.size();
        const int elementAt = pos;
        int end = pos - 1; // the array's own type
        skipType(signature, end, 0);
        const int count = source.byte();
        for (int i = 0; i < count && wire.size() < c_MaxBody; ++i) {
            int at = elementAt;
            if (dict) {
                wire.align(8);
                ++at;
                marshal(signature, at, source, wire, variants);
                marshal(signature, at, source, wire, variants);
            } else {
                marshal(signature, at, source, wire, variants);
            }
        }
        wire.patch32(lengthAt, quint32(wire.size() - start));
        pos = end;
        return;
    }
    case '(':
        while (signature.at(pos) != ')')
            marshal(signature, pos, source, wire, variants);
        ++pos;
        return;
    default:
        std::abort(); // the signature was checked
    }
}

// ---- Messages ----

enum Type : quint8 { MethodReturn = 2, Signal = 4 };

QByteArray message(Type type, quint32 serial, quint32 replySerial, const QByteArray& path, const QByteArray& interface,
                   const QByteArray& member, const QByteArray& signature, const QByteArray& body)
{
    Wire fields;
    auto field = [&fields](quint8 code, char type, const QByteArray& value, quint32 number) {
        fields.align(8);
        fields.u8(code);
        fields.signature(QByteArray(1, type));
        if (type == 'u')
            fields.u32(number);
        else if (type == 'g')
            fields.signature(value);
        else
            fields.text(value);
    };
    if (type == Signal) {
        field(1, 'o', path, 0);
        field(2, 's', interface, 0);
        field(3, 's', member, 0);
    } else {
        field(5, 'u', QByteArray(), replySerial);
    }
    field(7, 's', QByteArrayLiteral("org.bluez"), 0);
    if (!signature.isEmpty())
        field(8, 'g', signature, 0);
    Wire wire;
    wire.u8('l');
    wire.u8(type);
    wire.u8(type == Signal ? 1 : 0); // a signal expects no reply
    wire.u8(1);
    wire.u32(quint32(body.size()));
    wire.u32(serial);
    wire.u32(quint32(fields.size()));
    wire.raw(fields.bytes());
    wire.align(8);
    wire.raw(body);
    return wire.bytes();
}

// ---- The peer ----

struct Kind {
    const char* interface;
    const char* member;
};

const char* const c_Properties = "org.freedesktop.DBus.Properties";
const char* const c_Replies = "org.quellmar.FuzzReply";
const Kind c_Kinds[] = {
    {WifiDaemonInterface::staticInterfaceName(), "ScanResultsReady"},
    {WifiDaemonInterface::staticInterfaceName(), "NetworkConnected"},
    {WifiDaemonInterface::staticInterfaceName(), "NetworkDisconnected"},
    {WifiDaemonInterface::staticInterfaceName(), "ConnectFailed"},
    {WifiDaemonInterface::staticInterfaceName(), "ApFailed"},
    {WifiDaemonInterface::staticInterfaceName(), "Error"},
    {c_Properties, "PropertiesChanged"},
    {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded"},
    {nullptr, "GetManagedObjects"}, // the answer to BlueZ's call
    {c_Replies, "GetAll"},
    {c_Replies, "GetScanResults"},
    {c_Replies, "GetSavedNetworks"},
    {c_Replies, "GetApConfig"},
};
constexpr int c_KindCount = int(sizeof(c_Kinds) / sizeof(c_Kinds[0]));

// The daemon's replies as the Wi-Fi manager reads them, and the barrier
// that tells the harness Qt has delivered everything sent before it.
class Receiver : public QObject {
    Q_OBJECT

public slots:
    void reply(const QDBusMessage& message)
    {
        const QVariant first = message.arguments().value(0);
        const QString member = message.member();
        if (member == QLatin1String("GetScanResults")) {
            for (const QVariantMap& record : WifiManager::demarshalMapList(first))
                WifiManager::buildSsidFromScanRecord(record);
        } else if (member == QLatin1String("GetSavedNetworks")) {
            for (const QVariantMap& record : WifiManager::demarshalMapList(first))
                WifiManager::buildSsidFromSavedRecord(record);
        } else {
            const QVariantMap map = WifiManager::demarshalMap(first);
            WifiManager::buildBssFromNetworkRecord(
                WifiManager::demarshalMap(map.value(QStringLiteral("CurrentNetwork"))));
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                it.value().toString();
        }
    }
    void barrier() { ++barriers; }
    // The daemon's signals, handed to this input's manager as its own
    // connections hand them.
    void daemonSignal(const QDBusMessage& message)
    {
        if (manager)
            QMetaObject::invokeMethod(manager, "handleDaemonSignal", Qt::DirectConnection,
                                      Q_ARG(QDBusMessage, message));
    }

public:
    int barriers = 0;
    WifiManager* manager = nullptr;
};

class Peer {
public:
    Peer()
    {
        server = std::make_unique<QDBusServer>(QStringLiteral("unix:path=%1/bus").arg(dir.path()));
        QObject::connect(server.get(), &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
            m_Accepted.reset(new QDBusConnection(connection));
        });
    }

    bool isOpen() const { return m_Fd >= 0 && m_Accepted && m_Accepted->isConnected(); }

    bool open()
    {
        close();
        m_Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/bus"));
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (m_Fd < 0 || ::connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        const QByteArray uid = QByteArray::number(uint(::getuid())).toHex();
        if (!send(QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n") || !readLine().startsWith("OK ") ||
            !send("BEGIN\r\n"))
            return false;
        while (!m_Accepted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_Accepted->connect(QString(), QString(), QLatin1String("org.quellmar.Fuzz"), QStringLiteral("Barrier"),
                            &receiver, SLOT(barrier()));
        // Connected once: each connection and disconnection of a slot waits
        // for the connection's own thread.
        for (const Kind& kind : c_Kinds) {
            if (kind.interface == c_Replies)
                m_Accepted->connect(QString(), QString(), QLatin1String(c_Replies), QLatin1String(kind.member),
                                    &receiver, SLOT(reply(QDBusMessage)));
            else if (kind.interface == WifiDaemonInterface::staticInterfaceName() ||
                     (kind.interface == c_Properties && kind.member == QLatin1String("PropertiesChanged")))
                m_Accepted->connect(QString(), QString(), QLatin1String(kind.interface), QLatin1String(kind.member),
                                    &receiver, SLOT(daemonSignal(QDBusMessage)));
        }
        return true;
    }

    void close()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
        if (m_Accepted)
            QDBusConnection::disconnectFromPeer(m_Accepted->name());
        m_Accepted.reset();
    }

    bool send(const QByteArray& bytes)
    {
        for (int done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_Fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += int(n);
        }
        return true;
    }

    // The next GetManagedObjects call Qt sends, its serial; 0 when the
    // connection ended first.
    quint32 takeCall()
    {
        for (;;) {
            QByteArray head;
            if (!readExactly(head, 16))
                return 0;
            quint32 body = 0;
            quint32 serial = 0;
            quint32 fields = 0;
            std::memcpy(&body, head.constData() + 4, 4);
            std::memcpy(&serial, head.constData() + 8, 4);
            std::memcpy(&fields, head.constData() + 12, 4);
            QByteArray rest;
            if (!readExactly(rest, int(((fields + 7) & ~7u) + body)))
                return 0;
            if (head.at(1) == 1 && rest.contains("GetManagedObjects"))
                return serial;
        }
    }

    // Drops whatever Qt sent that was not taken.
    void drain()
    {
        char buffer[4096];
        pollfd ready{m_Fd, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) && ::read(m_Fd, buffer, sizeof(buffer)) > 0) { }
    }

    QDBusConnection* accepted() { return m_Accepted.get(); }

    QTemporaryDir dir;
    std::unique_ptr<QDBusServer> server;
    Receiver receiver;

private:
    QByteArray readLine()
    {
        QByteArray line;
        char c = 0;
        while (!line.endsWith("\r\n") && line.size() < 512 && ::read(m_Fd, &c, 1) == 1)
            line.append(c);
        return line;
    }

    // False when the connection ends first.
    bool readExactly(QByteArray& out, int count)
    {
        out.clear();
        while (out.size() < count) {
            pollfd ready{m_Fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, c_PollSliceMs);
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled <= 0)
                continue;
            QByteArray chunk(count - out.size(), '\0');
            const ssize_t n = ::read(m_Fd, chunk.data(), size_t(chunk.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out.append(chunk.constData(), int(n));
        }
        return true;
    }

    int m_Fd = -1;
    std::unique_ptr<QDBusConnection> m_Accepted;
};

Peer* g_Peer = nullptr;
quint32 g_Serial = 0;

struct Record {
    int kind = 0;
    QByteArray path;
    QByteArray signature;
    QByteArray body;
};

QList<Record> readRecords(const char* data, int size)
{
    QList<Record> records;
    Source input(data, size);
    while (input.remaining() > 0 && records.size() < c_MaxRecords) {
        Record record;
        record.kind = input.byte() % c_KindCount;
        const QByteArray path = input.bytes(input.byte());
        record.path = validPath(path);
        record.signature = input.bytes(input.byte());
        const int length = input.byte() | (input.byte() << 8);
        const QByteArray values = input.bytes(length);
        if (!isSignature(record.signature, false))
            continue;
        Source source(values.constData(), values.size());
        Wire body;
        for (int pos = 0; pos < record.signature.size();)
            marshal(record.signature, pos, source, body, 0);
        if (body.size() > 2 * c_MaxBody)
            continue;
        record.body = body.bytes();
        records.append(record);
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The Wi-Fi manager's own connection finds no system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quellmar-fuzz");
    new QCoreApplication(*argc, *argv);
    g_Peer = new Peer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4 * c_MaxBody)
        return 0;
    const QList<Record> records = readRecords(reinterpret_cast<const char*>(data), int(size));
    if (!g_Peer->isOpen() && !g_Peer->open()) {
        std::fprintf(stderr, "the private D-Bus server took no connection\n");
        std::abort();
    }
    g_Peer->drain();
    QDBusConnection& peer = *g_Peer->accepted();

    // The daemon's signals reach the manager's one slot, BlueZ's reach the
    // adapter's through its own connections (the peer names itself
    // "org.bluez").
    WifiManager manager;
    g_Peer->receiver.manager = &manager;
    BluezAdapter adapter(peer);
    adapter.start();
    const quint32 call = g_Peer->takeCall();
    if (call == 0) {
        std::fprintf(stderr, "the connection ended before BlueZ's adapter asked for its objects\n");
        std::abort();
    }

    bool answered = false;
    for (const Record& record : records) {
        const Kind& kind = c_Kinds[record.kind];
        if (!kind.interface) {
            if (answered)
                continue;
            answered = true;
            g_Peer->send(message(MethodReturn, ++g_Serial, call, QByteArray(), QByteArray(), QByteArray(),
                                 record.signature, record.body));
            continue;
        }
        g_Peer->send(
            message(Signal, ++g_Serial, 0, record.path, kind.interface, kind.member, record.signature, record.body));
    }
    const int barriers = g_Peer->receiver.barriers;
    g_Peer->send(message(Signal, ++g_Serial, 0, "/", "org.quellmar.Fuzz", "Barrier", QByteArray(), QByteArray()));
    while (g_Peer->receiver.barriers == barriers && g_Peer->isOpen())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (g_Peer->receiver.barriers == barriers) {
        // libdbus drops a peer whose message it finds invalid: the
        // harness writes only valid ones.
        std::fprintf(stderr, "the messages were not delivered (connection %s)\n", g_Peer->isOpen() ? "open" : "closed");
        std::abort();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_Peer->receiver.manager = nullptr;
    return 0;
}

#include "dbusmessage.moc"
