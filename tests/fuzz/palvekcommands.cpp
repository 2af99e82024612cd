// The phone app's commands on both channels. The process starts the
// phone-app workflow once, as the shell does: the Scan page's choice opens
// its set-up dialog, which joins the phone's hotspot (a fake Wi-Fi daemon on
// a private bus) and connects to the phone; the phone is this harness, a
// listener on the protocol's fixed ports 8365 and 8366 in a network
// namespace of the process's own. Each input is a sequence of messages, one
// a line: a line starting with "v" goes, without that letter, to the video
// channel, any other line to the command channel, each framed as the app
// frames it. The workflow's and the video channel's own handlers answer.
//
// Checked after every input: each request answered once, in order, naming
// its command ("ack" or "err"), the app's own "ack" and "err" answered by
// nothing; a recording fetched, deleted or given an address only when the
// listing offers it (so never a name with "/" or "..", a link out of the
// folder, a hidden file, a sidecar or the clip being written), its bytes and
// MD5 those of that file; nothing else in or outside the folder gone or
// changed; the exam type one of its options, the GUID a valid one, the font
// size within the catalogue's 8 to 96 px, no more display rows than the
// overlay has. A channel that closes, or an answer that does not come within
// c_AnswerMs, is a fault too.
//
// What the protocol ends a connection for is kept out of the inputs, so that
// every input meets connected channels: frame lengths are the harness's (a
// message past the largest frame is left out), and
// of the payloads that do not parse only the first nine of an input go to a
// channel (the tenth within a minute, or the tenth in a row, closes it). The
// last request of every input parses, and the channels' clock moves on by
// more than that minute after it.
#include "../workflows/WorkflowTestSupport.h"
#include "FakeWifi.h"
#include "TestBus.h"

#include "coral/KelbryManager.h"
#include "fileoperations/Recording.h"
#include "palvek/PalvekFrame.h"
#include "palvek/PalvekPeerGuard.h"
#include "palvek/PalvekRecordings.h"
#include "palvek/PalvekRegistration.h"
#include "palvek/PalvekUI.h"
#include "palvek/PalvekWorkflow.h"
#include "settings/ExamTypeSetting.h"
#include "settings/SettingsObject.h"
#include "simboard/SimClock.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr quint16 c_CommandPort = 8365;
constexpr quint16 c_VideoPort = 8366;
constexpr int c_MaxMessages = 64;
constexpr int c_MaxUnparsable = 9;
// Far beyond what one input's answers take on a loaded two-core machine,
// and within the replay's 8 s for one input.
constexpr int c_AnswerMs = 5000;
constexpr int c_ActivateMs = 30000;
// The catalogue's bounds of "PalvekUIFontPixelSize".
constexpr int c_MinFontPx = 8;
constexpr int c_MaxFontPx = 96;

[[noreturn]] void fault(const QString& text)
{
    std::fprintf(stderr, "palvekcommands: %s\n", qPrintable(text));
    std::fflush(stderr);
    std::abort();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The fake Wi-Fi daemon, for the phone's hotspot: a join whose DHCP server
// is the phone on loopback.
class PhoneWifi : public FakeWifi {
public:
    using FakeWifi::FakeWifi;

    void reportJoined(const QString& ssid)
    {
        const QVariantMap record{
            {"Ssid", ssid},     {"Bssid", QStringLiteral("02:00:00:00:02:01")}, {"Frequency", 2412},
            {"SignalDbm", -40}, {"IpAddress", QStringLiteral("127.0.0.2")},     {"DhcpServer", "127.0.0.1"}};
        daemon.setDaemonProperties({{"CurrentNetwork", record}, {"Ipv4Address", QStringLiteral("127.0.0.2")}});
        daemon.emitDaemonSignal(QStringLiteral("NetworkConnected"), {record});
        daemonBarrier();
    }
};

// One of the phone's two ends: takes the scanner's connection and splits
// what comes into replies and, after a "GetVideo" acknowledgement, the
// file's bytes.
class PhoneEnd : public QObject {
public:
    explicit PhoneEnd(quint16 port)
    {
        if (!m_Server.listen(QHostAddress::LocalHost, port))
            fault(QStringLiteral("cannot listen on %1: %2").arg(port).arg(m_Server.errorString()));
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
                if (m_Socket)
                    fault(QStringLiteral("a second connection on port %1").arg(m_Server.serverPort()));
                m_Socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this] { take(); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
            }
        });
    }

    bool isConnected() const { return m_Socket && !closed; }
    void send(const QByteArray& bytes)
    {
        m_Socket->write(bytes);
        m_Socket->flush();
    }

    QList<QJsonObject> replies;
    QList<QByteArray> downloads; // the bytes of each download, in order
    bool closed = false;

private:
    void take()
    {
        m_In += m_Socket->readAll();
        for (;;) {
            if (m_RawLeft > 0) {
                const int piece = int(qMin<qint64>(m_RawLeft, m_In.size()));
                downloads.last() += m_In.left(piece);
                m_In.remove(0, piece);
                m_RawLeft -= piece;
                if (m_RawLeft > 0)
                    return;
                continue;
            }
            if (m_In.size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(m_In.constData());
            if (length < PalvekFrame::c_MinLength || length > PalvekFrame::c_MaxLength)
                fault(QStringLiteral("the scanner sent a frame of %1 bytes").arg(length));
            if (quint32(m_In.size()) < length)
                return;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(m_In.mid(4, int(length) - 4), &error);
            if (!document.isObject())
                fault(QStringLiteral("the scanner sent a frame that is no object: %1").arg(error.errorString()));
            m_In.remove(0, int(length));
            const QJsonObject reply = document.object();
            replies << reply;
            if (reply.value("ack").toString() == QLatin1String("GetVideo")) {
                m_RawLeft = qint64(reply.value("size").toDouble(-1));
                if (m_RawLeft < 0)
                    fault(QStringLiteral("a download without its size: ") + compact(reply));
                downloads << QByteArray();
            }
        }
    }

    QTcpServer m_Server;
    QTcpSocket* m_Socket = nullptr;
    QByteArray m_In;
    qint64 m_RawLeft = 0;
};

struct Entry {
    QString name; // in the recordings folder, or from the root
    QByteArray content;
    bool offered;
};

struct Bench {
    Bench()
    {
        if (!bus.isValid())
            fault(QStringLiteral("no private bus"));
        root.addFakeProgram(QStringLiteral("fw_printenv"), 0, "serial=QYR-0042\n");
        data = root.file(Recording::c_AiDataDir);
        QDir().mkpath(data);
        recording = std::make_unique<Recording>();
        kelbry = std::make_unique<KelbryManager>(nullptr, nullptr);
        manager = std::make_unique<WorkflowManager>(kelbry.get(), recording.get(), &host);
        settings = std::make_unique<WorkflowSettings>(manager.get(), kelbry.get(), recording.get());
        if (!settings->loaded)
            fault(QStringLiteral("the catalogues did not load"));
        wifi = std::make_unique<PhoneWifi>(bus.address());
        if (!wifi->isReady())
            fault(QStringLiteral("the Wi-Fi manager did not start"));
        registerPalvekWorkflow(manager.get(), [this](const QString& key, const QString&, uint64_t) {
            keys << key;
            return QStringLiteral("https://store.example/") + key;
        });
        writeFixture();
        activate();
    }
    ~Bench()
    {
        clockScope.reset();
        manager.reset();
        wifi.reset();
        settings.reset();
        kelbry.reset();
        recording.reset();
    }

    // A folder with what the phone may reach and what it may not, and a
    // file beside and one above the folder.
    void writeFixture()
    {
        const QString dir = QString(Recording::c_AiDataDir);
        fixture = {{dir + "/a.mp4", QByteArray(70000, 'a') + "end", true},
                   {dir + "/B.MP4", "bee", true},
                   {dir + "/.hidden.mp4", "hidden", false},
                   {dir + "/notes.txt", "notes", false},
                   {dir + "/growing.mp4", "partial", false},
                   {dir + "/growing.bin", "sidecar", false},
                   {QFileInfo(dir).path() + "/up.mp4", "above", false},
                   {"/elsewhere/secret.mp4", "secret", false}};
        for (const Entry& entry : fixture)
            root.writeFile(entry.name, entry.content);
        QDir().mkpath(data + "/sub.mp4");
        root.writeFile(QString(Recording::c_AiDataDir) + "/sub.mp4/inner.mp4", "inner");
        QFile::link(root.file("/elsewhere/secret.mp4"), data + "/link.mp4");
    }

    void activate()
    {
        wifi->reportMode(WifiCommon::AP);
        settings->settings.set(QStringLiteral("PalvekSsid"), QVariant(QString()));
        // The Scan page's choice; with no hotspot remembered the dialog
        // waits for the user's join.
        if (settings->settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Ferrowyn"))) !=
            Settings::SUCCESS)
            fault(QStringLiteral("the workflow was not chosen"));
        if (!waitFor([this] { return wifi->daemon.calls().contains("SetTemporaryMode Station"); }, c_ActivateMs))
            fault(QStringLiteral("the set-up dialog did not switch to station mode"));
        wifi->reportJoined(QStringLiteral("PhoneNet"));
        if (!waitFor(
                [this] {
                    workflow = qobject_cast<PalvekWorkflow*>(manager->getActiveWorkflow());
                    return workflow && workflow->isVideoConnected() && command.isConnected() && video.isConnected();
                },
                c_ActivateMs))
            fault(QStringLiteral("the workflow did not come up with both channels"));
        workflow->recordings()->markInProgress(data + "/growing.mp4");
        if (ExamTypeSetting* examTypes = Settings::Instance()->getExamTypeSetting())
            examOptions = examTypes->getOptionsAsStringList();
        // No probe is attached, so no exam catalogue is loaded: the one exam
        // type there is, is the one there stays.
        if (examOptions.isEmpty())
            examOptions << Settings::Instance()->getExamTypeName();
        // Every value the phone sets is checked, not only the last of an
        // input: a bad one a good one replaced has been in the metadata.
        for (const QString& name :
             {QStringLiteral("GUID"), QStringLiteral("PalvekUIFontPixelSize"), QStringLiteral("ExamType")}) {
            SettingsObject* setting = Settings::Instance()->getSetting(name);
            if (!setting)
                fault(QStringLiteral("no setting ") + name);
            QObject::connect(setting, &SettingsObject::currentOptionChanged, &host, [this] { checkSettings(); });
        }
    }

    void checkSettings() const
    {
        Settings* registry = Settings::Instance();
        if (!examOptions.contains(registry->getExamTypeName()))
            fault(QStringLiteral("exam type set to ") + registry->getExamTypeName());
        QString guid;
        if (!registry->get(QStringLiteral("GUID"), guid) || !PalvekWorkflow::isValidGuid(guid))
            fault(QStringLiteral("GUID set to ") + guid);
        int font = 0;
        if (!registry->get(QStringLiteral("PalvekUIFontPixelSize"), font) || font < c_MinFontPx || font > c_MaxFontPx)
            fault(QStringLiteral("font size set to %1").arg(font));
    }

    template <class Condition>
    static bool waitFor(Condition condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // Sleeps until an event comes, the tick's at the latest.
        QTimer tick;
        tick.start(10);
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    TestBus bus;
    TestRoot root;
    QString data;
    FakeWorkflowHost host;
    std::unique_ptr<Recording> recording;
    std::unique_ptr<KelbryManager> kelbry;
    std::unique_ptr<WorkflowManager> manager;
    std::unique_ptr<WorkflowSettings> settings;
    std::unique_ptr<PhoneWifi> wifi;
    PhoneEnd command{c_CommandPort};
    PhoneEnd video{c_VideoPort};
    PalvekWorkflow* workflow = nullptr;
    QList<Entry> fixture;
    QStringList examOptions;
    QStringList keys; // what the upload-address maker was asked
    // The channels' time-outs run on it, from when the channels are up.
    std::unique_ptr<quellmar::sim::SimClock> clock;
    std::unique_ptr<quellmar::sim::SimClock::Scope> clockScope;
};

Bench* g_Bench = nullptr;

QByteArray frame(const QByteArray& payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size() + 4), bytes.data());
    return bytes + payload;
}

// What the reply to a payload names: the command, or null (a payload that
// does not parse, or one without a command); nothing for the app's own
// answers on the command channel.
struct Expected {
    bool answered;
    QJsonValue tag;
};

Expected expectedFor(const QByteArray& payload, bool commandChannel)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (document.isNull())
        return {true, QJsonValue::Null};
    const QJsonObject object = document.object();
    if (commandChannel && (object.contains(QLatin1String("ack")) || object.contains(QLatin1String("err"))))
        return {false, {}};
    const QString command = object.value(QLatin1String("cmd")).toString();
    return {true, command.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(command)};
}

const Entry* offeredEntry(const QString& name)
{
    for (const Entry& entry : g_Bench->fixture)
        if (entry.offered && QFileInfo(entry.name).fileName() == name)
            return &entry;
    return nullptr;
}

void checkOffered(const QString& name, const QJsonObject& reply)
{
    if (!offeredEntry(name))
        fault(QStringLiteral("acted on a recording the listing does not offer: ") + compact(reply));
}

void checkReplies(PhoneEnd& end, const QList<Expected>& sent, const char* channel)
{
    // The replies of this input only: the sync request's reply is the last.
    if (end.replies.size() != sent.size())
        fault(QStringLiteral("%1 channel: %2 replies to %3 requests")
                  .arg(channel)
                  .arg(end.replies.size())
                  .arg(sent.size()));
    int download = 0;
    for (int i = 0; i < sent.size(); ++i) {
        const QJsonObject& reply = end.replies.at(i);
        const QJsonValue tag = sent.at(i).tag;
        const bool ack = reply.contains(QLatin1String("ack"));
        if (ack == reply.contains(QLatin1String("err")) || reply.value(ack ? "ack" : "err") != tag)
            fault(QStringLiteral("%1 channel: reply %2 does not answer %3: %4")
                      .arg(channel)
                      .arg(i)
                      .arg(tag.toString(QStringLiteral("null")), compact(reply)));
        if (!ack)
            continue;
        const QString command = tag.toString();
        if (command == QLatin1String("GetVideo")) {
            const QString name = reply.value("file").toString();
            checkOffered(name, reply);
            const QByteArray content = offeredEntry(name)->content;
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
            if (reply.value("md5").toString() != md5 || qint64(reply.value("size").toDouble()) != content.size() ||
                end.downloads.value(download++) != content)
                fault(QStringLiteral("a download is not the recording's bytes: ") + compact(reply));
        } else if (command == QLatin1String("DelVideo")) {
            checkOffered(reply.value("file").toString(), reply);
        } else if (command == QLatin1String("ListVideos")) {
            for (const QJsonValue& name : reply.value("files").toArray())
                checkOffered(name.toString(), reply);
        } else if (command == QLatin1String("GetUploadUrls")) {
            for (const QJsonValue& url : reply.value("urls").toArray())
                checkOffered(url.toObject().value("file").toString(), reply);
        }
    }
    if (download != end.downloads.size())
        fault(QStringLiteral("%1 channel: bytes of a download nobody asked for").arg(channel));
}

void checkState()
{
    Bench& bench = *g_Bench;
    for (const Entry& entry : bench.fixture) {
        const QString path = bench.root.file(entry.name);
        if (entry.offered) {
            // Deleted by a DelVideo that was acknowledged: put back.
            if (!QFile::exists(path))
                bench.root.writeFile(entry.name, entry.content);
            continue;
        }
        if (bench.root.readFile(entry.name) != entry.content)
            fault(QStringLiteral("a file the phone may not reach is gone or changed: ") + entry.name);
    }
    if (!QFileInfo(bench.data + "/link.mp4").isSymLink() || !QFile::exists(bench.data + "/sub.mp4/inner.mp4"))
        fault(QStringLiteral("the link or the folder inside the recordings folder is gone"));
    for (const QString& key : bench.keys) {
        if (!key.startsWith(QLatin1String("QYR-0042/")) || !offeredEntry(key.mid(9)))
            fault(QStringLiteral("an upload address was made for ") + key);
    }
    bench.keys.clear();

    bench.checkSettings();
    const auto rows = bench.workflow->getUI()->displayLabels();
    if (rows.size() > PalvekWorkflow::c_MaxDisplayFields)
        fault(QStringLiteral("%1 display rows").arg(rows.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The phone's ports are the protocol's fixed ones: the harness runs in a
    // network namespace of its own, with only its loopback up. A process
    // namespace too, with the shell as its first process: when the harness
    // ends, even by a fault, the bus daemon it started ends with it.
    // The mark is for this process alone: what libFuzzer starts of its own
    // (a merge's inner run, a job) takes namespaces and ports of its own.
    if (qEnvironmentVariableIsSet("QUELLMAR_PALVEK_NETNS")) {
        qunsetenv("QUELLMAR_PALVEK_NETNS");
    } else {
        qputenv("QUELLMAR_PALVEK_NETNS", "1");
        std::vector<char*> args{const_cast<char*>("/usr/bin/unshare"),
                                const_cast<char*>("-n"),
                                const_cast<char*>("-p"),
                                const_cast<char*>("-f"),
                                const_cast<char*>("--kill-child"),
                                const_cast<char*>("/bin/sh"),
                                const_cast<char*>("-c"),
                                const_cast<char*>("/usr/sbin/ip link set lo up && \"$0\" \"$@\"")};
        for (int i = 0; i < *argc; ++i)
            args.push_back((*argv)[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("unshare");
        std::exit(1);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    g_Bench = new Bench;
    g_Bench->clock = std::make_unique<quellmar::sim::SimClock>();
    g_Bench->clockScope = std::make_unique<quellmar::sim::SimClock::Scope>(*g_Bench->clock);
    // Both mains end by exit(): the temporary root and the bus's folder go.
    std::atexit([] {
        delete g_Bench;
        g_Bench = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bench& bench = *g_Bench;
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    QList<Expected> sentCommand;
    QList<Expected> sentVideo;
    QByteArray toCommand;
    QByteArray toVideo;
    int unparsableCommand = 0;
    int unparsableVideo = 0;
    // A newline at the end of the input ends its last message.
    const int count = qMin(c_MaxMessages, lines.size() - (lines.size() > 1 && lines.last().isEmpty() ? 1 : 0));
    for (int i = 0; i < count; ++i) {
        const bool videoChannel = lines.at(i).startsWith('v');
        const QByteArray payload = videoChannel ? lines.at(i).mid(1) : lines.at(i);
        if (quint32(payload.size()) > PalvekFrame::c_MaxLength - 4)
            continue;
        if (QJsonDocument::fromJson(payload).isNull() &&
            ++(videoChannel ? unparsableVideo : unparsableCommand) > c_MaxUnparsable)
            continue;
        (videoChannel ? toVideo : toCommand) += frame(payload);
        const Expected expected = expectedFor(payload, !videoChannel);
        if (expected.answered)
            (videoChannel ? sentVideo : sentCommand) << expected;
    }
    // The last request of each channel parses and is answered: when its
    // reply is in, all of the input's are.
    const QByteArray commandSync = R"({"cmd":"GetExamType"})";
    const QByteArray videoSync = R"({"cmd":"ListVideos"})";
    toCommand += frame(commandSync);
    toVideo += frame(videoSync);
    sentCommand << expectedFor(commandSync, true);
    sentVideo << expectedFor(videoSync, false);

    // What came after the last input's checks answers nothing it sent.
    if (!bench.command.replies.isEmpty() || !bench.video.replies.isEmpty())
        fault(QStringLiteral("a reply after the last request was answered: %1")
                  .arg(compact(bench.command.replies.value(0, bench.video.replies.value(0)))));
    bench.command.send(toCommand);
    bench.video.send(toVideo);
    const bool answered = Bench::waitFor(
        [&] {
            return bench.command.replies.size() >= sentCommand.size() && bench.video.replies.size() >= sentVideo.size();
        },
        c_AnswerMs);
    if (bench.command.closed || bench.video.closed)
        fault(QStringLiteral("the scanner closed a channel"));
    if (!answered)
        fault(QStringLiteral("no answer within %1 ms: %2 of %3 on the command channel, %4 of %5 on the video channel")
                  .arg(c_AnswerMs)
                  .arg(bench.command.replies.size())
                  .arg(sentCommand.size())
                  .arg(bench.video.replies.size())
                  .arg(sentVideo.size()));
    checkReplies(bench.command, sentCommand, "command");
    checkReplies(bench.video, sentVideo, "video");
    for (PhoneEnd* end : {&bench.command, &bench.video}) {
        end->replies.clear();
        end->downloads.clear();
    }
    checkState();
    // The bad-payload window starts anew for the next input.
    bench.clock->advanceUs((qint64(PalvekPeerGuard::c_BadFrameWindowMs) + 1000) * 1000);
    return 0;
}
