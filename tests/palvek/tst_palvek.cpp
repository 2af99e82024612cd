// The phone-app workflow against a phone written in the test (phone.py):
// the command channel's frames and envelope, the video channel's listing,
// downloads and deletions, the workflow activated through its set-up
// dialog with its commands, recording notices and reconnect cycle, the
// overlay and the set-up dialog's Wi-Fi bookkeeping. The test runs in a
// network namespace of its own (unshare -n), so the phone's fixed ports
// are private and no traffic leaves the process's own loopback.

#include "../workflows/WorkflowTestSupport.h"
#include "FakeWifi.h"
#include "OutsideText.h"
#include "PhoneProcess.h"
#include "TcpNoDelay.h"
#include "TestBus.h"
#include "WaitMarks.h"

#include "connectivity/ConnectivityServices.h"
#include "coral/KelbryManager.h"
#include "core/ClipsInProgress.h"
#include "core/ClockTimer.h"
#include "fileoperations/Recording.h"
#include "palvek/PalvekClient.h"
#include "palvek/PalvekDialog.h"
#include "palvek/PalvekPeerGuard.h"
#include "palvek/PalvekRegistration.h"
#include "palvek/PalvekUI.h"
#include "palvek/PalvekVideoClient.h"
#include "palvek/PalvekWorkflow.h"
#include "simboard/SimClock.h"
#include "widgets/KeypadButtons.h"
#include "wireless/WifiStationWidget.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QLabel>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr quint16 c_CommandPort = 8365;
constexpr quint16 c_VideoPort = 8366;

QByteArray frame(const QByteArray& payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size() + 4), bytes.data());
    return bytes + payload;
}

QByteArray lengthOnly(quint32 length)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

QByteArray command(const QJsonObject& object)
{
    return frame(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray filled(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The fake Wi-Fi daemon and a started manager, for the phone's hotspot:
// the test reports every join itself, and requests() lists what the
// manager asked of the daemon apart from its reads, the network
// restriction included.
class PhoneWifi : public FakeWifi {
public:
    explicit PhoneWifi(const QString& busAddress)
        : FakeWifi(busAddress)
    {
        daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
    }

    // The station joined this network; its DHCP server is the phone.
    void reportJoined(const QString& ssid, const QString& server)
    {
        const QVariantMap record{
            {"Ssid", ssid},     {"Bssid", QStringLiteral("02:00:00:00:02:01")}, {"Frequency", 2412},
            {"SignalDbm", -40}, {"IpAddress", QStringLiteral("127.0.0.2")},     {"DhcpServer", server}};
        daemon.setDaemonProperties({{"CurrentNetwork", record}, {"Ipv4Address", QStringLiteral("127.0.0.2")}});
        daemon.emitDaemonSignal(QStringLiteral("NetworkConnected"), {record});
        daemonBarrier();
    }

    // One scan result. A remembered network is one the daemon has saved;
    // the others are open.
    struct Network {
        QString ssid;
        bool remembered;
    };
    void reportScan(const QList<Network>& networks)
    {
        QVariantMapList records;
        QVariantMapList saved;
        for (const Network& network : networks) {
            const QVariantMap bss{{"Bssid", QStringLiteral("02:00:00:00:00:%1").arg(records.size() + 10)},
                                  {"Frequency", 2412},
                                  {"SignalDbm", -40 - 15 * records.size()},
                                  {"Flags", QString(network.remembered ? "[WPA2-PSK-CCMP][ESS]" : "[ESS]")}};
            QVariantMap record{{"Ssid", network.ssid},
                               {"Security", QString(network.remembered ? "wpa-psk" : "open")},
                               {"Bsss", QVariant::fromValue(QVariantMapList{bss})}};
            if (network.remembered) {
                saved << QVariantMap{{"Ssid", network.ssid}, {"Hidden", false}, {"Id", saved.size() + 1}};
                record.insert("Known", true);
                record.insert("SavedNetworkId", saved.size());
            }
            records << record;
        }
        daemon.setSavedNetworks(saved);
        daemon.setScanResults(records);
        QSignalSpy results(manager.get(), &WifiManager::newScanResults);
        daemon.emitDaemonSignal(QStringLiteral("ScanResultsReady"), {});
        (void)results.wait(10000);
    }

    // Everything the manager sent before has reached the daemon. The mark
    // is the country code the daemon already has, so nothing changes.
    void settle()
    {
        const int before = daemon.callsOf(QStringLiteral("SetCountryCode")).size();
        manager->setCountryCode(daemon.daemonProperties().value(QStringLiteral("CountryCode")).toString());
        (void)QTest::qWaitFor([&] { return daemon.callsOf(QStringLiteral("SetCountryCode")).size() > before; }, 10000);
    }
    QStringList requests()
    {
        settle();
        static const QStringList c_Reads{"GetAll",           "Get",       "GetApConfig", "GetScanResults",
                                         "GetSavedNetworks", "GetStatus", "Scan",        "SetCountryCode"};
        QStringList requests;
        for (const QString& call : daemon.calls()) {
            if (!c_Reads.contains(call.section(' ', 0, 0)))
                requests << call;
        }
        return requests;
    }
    void clearRequests()
    {
        settle();
        daemon.clearCalls();
    }
};

} // namespace

class TestPalvek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commandChannelFramesAndEnvelope();
    void commandChannelAbortsOnBadLengthsAndTenParseErrors();
    void videoChannelServesOnlyCompleteRecordings();
    void commandChannelClosesAPhoneThatStalls();
    void videoChannelStopsReadingWhileRepliesWait();
    void secondReplyInASegmentIsNotHeldBack();
    void workflowThroughSetupDialogAnswersTheApp();
    void reconnectCycleBringsBothChannelsBackAndDeliversRecDone();
    void overlayShowsWhatTheWorkflowSaid();
    void setupDialogPutsWifiBackOnlyWhenItSwitched();
    void phonesHotspotNameIsShownAsText();

private:
    // The phone up, the workflow activated through its set-up dialog.
    void activateThroughDialog();

    std::unique_ptr<TestBus> m_Bus;
    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<PhoneWifi> m_Wifi;
    std::unique_ptr<FakeWorkflowHost> m_Host;
    std::unique_ptr<KelbryManager> m_Kelbry;
    std::unique_ptr<WorkflowManager> m_Manager;
    std::unique_ptr<WorkflowSettings> m_Settings;
    std::unique_ptr<Recording> m_Recording;
    std::unique_ptr<PhoneProcess> m_Phone;
    QString m_Data; // the AI recordings folder under the root
    QStringList m_Keys; // what the upload-address maker was asked
};

void TestPalvek::initTestCase()
{
    // Before any system-bus call: the fake Wi-Fi daemon lives on it.
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestPalvek::init()
{
    m_Root = std::make_unique<TestRoot>();
    m_Root->addFakeProgram(QStringLiteral("fw_printenv"), 0, "serial=QYR-0042\n");
    m_Data = m_Root->file(Recording::c_AiDataDir);
    QVERIFY(QDir().mkpath(m_Data));
    m_Host = std::make_unique<FakeWorkflowHost>();
    m_Recording = std::make_unique<Recording>();
    m_Kelbry = std::make_unique<KelbryManager>(nullptr, nullptr);
    m_Manager = std::make_unique<WorkflowManager>(m_Kelbry.get(), m_Recording.get(), m_Host.get());
    m_Settings = std::make_unique<WorkflowSettings>(m_Manager.get(), m_Kelbry.get(), m_Recording.get());
    QVERIFY(m_Settings->loaded);
    // After the settings: the manager follows the country setting.
    m_Wifi = std::make_unique<PhoneWifi>(m_Bus->address());
    QVERIFY(m_Wifi->isReady());
    m_Keys.clear();
    registerPalvekWorkflow(m_Manager.get(), [this](const QString& key, const QString& md5, uint64_t expiry) {
        m_Keys << key;
        // The object store could not sign this one.
        if (key.endsWith(QLatin1String("unsigned.mp4")))
            return QString();
        return QStringLiteral("https://store.example/%1?md5=%2&expires=%3").arg(key, md5).arg(expiry);
    });
}

void TestPalvek::cleanup()
{
    m_Manager.reset();
    m_Phone.reset();
    m_Wifi.reset();
    m_Settings.reset();
    m_Kelbry.reset();
    m_Host.reset();
    m_Recording.reset();
    m_Root.reset();
}

void TestPalvek::commandChannelFramesAndEnvelope()
{
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, c_CommandPort);
    QVERIFY(socket->waitForConnected(10000));
    PalvekClient client(socket, nullptr);
    client.addCommand(QStringLiteral("Echo"), [](const QJsonObject& request, QJsonObject& response, QString&) {
        response.insert(QStringLiteral("n"), request.value("n"));
        return true;
    });
    client.addCommand(QStringLiteral("Fail"), [](const QJsonObject&, QJsonObject&, QString&) { return false; });
    QSignalSpy acks(&client, &PalvekClient::ackReceived);
    QSignalSpy errs(&client, &PalvekClient::errReceived);
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("cmd", "connected") == 1; }));

    const QByteArray echo1 = command({{"cmd", "Echo"}, {"n", 1}});
    const QByteArray echo2 = command({{"cmd", "Echo"}, {"n", 2}});
    struct Row {
        const char* name;
        QByteArray bytes;
        QList<QJsonObject> replies; // in order; an Echo of n 9 follows every row
    };
    const QList<Row> rows{
        {"two frames in one read, answered in order",
         echo1 + echo2,
         {{{"ack", "Echo"}, {"n", 1}}, {{"ack", "Echo"}, {"n", 2}}}},
        {"empty payload", frame(""), {{{"err", QJsonValue::Null}, {"message", "JSON parse error: illegal value"}}}},
        {"array", frame("[1]"), {{{"err", QJsonValue::Null}, {"message", "Missing 'cmd' field"}}}},
        {"number as command", frame(R"({"cmd":5})"), {{{"err", QJsonValue::Null}, {"message", "Missing 'cmd' field"}}}},
        {"letter case", frame(R"({"cmd":"echo"})"), {{{"err", "echo"}, {"message", "Unknown command: echo"}}}},
        {"handler fails without text", frame(R"({"cmd":"Fail"})"), {{{"err", "Fail"}, {"message", ""}}}},
        {"ack with cmd is an ack", frame(R"({"ack":"RecStarted","cmd":"Echo"})"), {}},
        {"the app's error", frame(R"({"err":"RecDone","message":"full"})"), {}},
    };
    int seen = 0;
    for (const Row& row : rows) {
        m_Phone->raw("cmd", row.bytes + command({{"cmd", "Echo"}, {"n", 9}}));
        for (const QJsonObject& expected : row.replies) {
            QJsonObject reply = m_Phone->waitMessage("cmd", ++seen);
            if (expected.value("message").toString().startsWith("JSON parse error: "))
                QVERIFY2(reply.value("message").toString().startsWith("JSON parse error: "), row.name);
            else
                QVERIFY2(reply == expected, row.name);
        }
        QVERIFY2((m_Phone->waitMessage("cmd", ++seen) == QJsonObject{{"ack", "Echo"}, {"n", 9}}), row.name);
    }
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().first().toString(), QStringLiteral("RecStarted"));
    QCOMPARE(errs.size(), 1);
    QCOMPARE(errs.first().at(1).toString(), QStringLiteral("full"));

    // A frame split over reads is handled once, when complete.
    QSignalSpy reads(client.findChild<QTcpSocket*>(), &QIODevice::readyRead);
    m_Phone->raw("cmd", echo1.left(3));
    QVERIFY(reads.wait());
    m_Phone->raw("cmd", echo1.mid(3, 5));
    QVERIFY(reads.wait());
    QCOMPARE(m_Phone->messages("cmd").size(), seen);
    m_Phone->raw("cmd", echo1.mid(8));
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen), (QJsonObject{{"ack", "Echo"}, {"n", 1}}));

    // Sent by the scanner: one frame the phone parses; connectToHost on the
    // connected socket only reports it.
    QSignalSpy connectedSpy(&client, &PalvekClient::connected);
    client.connectToHost();
    QCOMPARE(connectedSpy.size(), 1);
    client.sendMessage({{"cmd", "RecStarted"}, {"guid", "g"}});
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen), (QJsonObject{{"cmd", "RecStarted"}, {"guid", "g"}}));
    QCOMPARE(m_Phone->count("cmd", "connected"), 1);
}

void TestPalvek::commandChannelAbortsOnBadLengthsAndTenParseErrors()
{
    // The channels' time-outs run on it.
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, c_CommandPort);
    QVERIFY(socket->waitForConnected(10000));
    PalvekClient client(socket, nullptr);
    QSignalSpy lost(&client, &PalvekClient::disconnected);

    // Bad lengths end the connection without a reply; the client's own
    // connect goes back to the same phone.
    int closed = 0;
    for (quint32 length : {0u, 3u, 1048577u, 0xffffffffu}) {
        m_Phone->raw("cmd", lengthOnly(length) + QByteArray(8, 'x'));
        QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "closed") == closed + 1; }));
        ++closed;
        QVERIFY(m_Phone->messages("cmd").isEmpty());
        QTRY_VERIFY(!client.isConnected());
        client.connectToHost();
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 30000);
        // The phone has taken the new connection before it sends again.
        QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "connected") == closed + 1; }));
    }
    QCOMPARE(lost.size(), 4);
    // The largest length is taken: a full frame of 1 MiB is answered.
    const QByteArray head = R"({"cmd":"Nope","pad":")";
    const QByteArray big = head + QByteArray(1048576 - 4 - head.size() - 2, 'a') + R"("})";
    QCOMPARE(big.size() + 4, 1048576);
    m_Phone->raw("cmd", frame(big));
    QCOMPARE(m_Phone->waitMessage("cmd", 1).value("err").toString(), QStringLiteral("Nope"));

    // Nine failures, one that parses, nine more a window later: both counts
    // started anew.
    for (int i = 0; i < 9; ++i)
        m_Phone->raw("cmd", frame("{"));
    m_Phone->raw("cmd", frame("{}"));
    QVERIFY(m_Phone->waitMessage("cmd", 11).contains("message"));
    clock.advanceUs(qint64(PalvekPeerGuard::c_BadFrameWindowMs) * 1000);
    for (int i = 0; i < 9; ++i)
        m_Phone->raw("cmd", frame("{"));
    QVERIFY(m_Phone->waitMessage("cmd", 20).contains("message"));
    drainQueuedEvents();
    QVERIFY(client.isConnected());
    // The tenth in a row: its reply, then the end.
    m_Phone->raw("cmd", frame("{"));
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "closed") == closed + 1; }));
    QVERIFY(m_Phone->messages("cmd").at(20).value("message").toString().startsWith("JSON parse error: "));
    ++closed;

    // One that parses and nine failures, over and over, within the window:
    // the tenth failure ends the connection all the same.
    client.connectToHost();
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 30000);
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "connected") == closed + 1; }));
    clock.advanceUs(qint64(PalvekPeerGuard::c_BadFrameWindowMs) * 1000);
    QByteArray round = frame("{}");
    for (int i = 0; i < 9; ++i)
        round += frame("{");
    m_Phone->flood("cmd", round, 1000);
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "closed") == closed + 1; }));
    // Two rounds' replies at most: the tenth failure is the second's first.
    QVERIFY(m_Phone->messages("cmd").size() <= 21 + 12);
}

// A phone that stops in the middle of a frame, even one that trickles a
// byte now and then, is closed once the frame is overdue; one that sends
// without reading its replies is no longer read, and closed when it stays
// so. The client's thread keeps running all the while.
void TestPalvek::commandChannelClosesAPhoneThatStalls()
{
    // The channels' time-outs run on it.
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, c_CommandPort);
    QVERIFY(socket->waitForConnected(10000));
    PalvekClient client(socket, nullptr);
    client.addCommand(QStringLiteral("Echo"), [](const QJsonObject& request, QJsonObject& response, QString&) {
        response.insert(QStringLiteral("n"), request.value("n"));
        return true;
    });
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("cmd", "connected") == 1; }));
    const qint64 frameTimeUs = qint64(PalvekPeerGuard::c_FrameTimeoutMs) * 1000;
    const QByteArray echo = command({{"cmd", "Echo"}, {"n", 1}});

    // A byte at a time, each well within the time-out: the frame's own time
    // counts from its first byte.
    QSignalSpy reads(client.findChild<QTcpSocket*>(), &QIODevice::readyRead);
    for (int i = 0; i < 4; ++i) {
        const int before = reads.count();
        m_Phone->raw("cmd", echo.mid(i, 1));
        // Taken in, or too late: the connection has ended.
        QTRY_VERIFY(reads.count() > before || !client.isConnected());
        clock.advanceUs(frameTimeUs / 3);
    }
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "closed") == 1; }));
    QVERIFY(m_Phone->messages("cmd").isEmpty());

    // Frames that complete in time, and a partial one after them that gets
    // its own time.
    client.connectToHost();
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "connected") == 2; }));
    m_Phone->raw("cmd", echo.left(3));
    QVERIFY(reads.wait());
    clock.advanceUs(frameTimeUs * 2 / 3);
    m_Phone->raw("cmd", echo.mid(3) + echo.left(3));
    QCOMPARE(m_Phone->waitMessage("cmd", 1), (QJsonObject{{"ack", "Echo"}, {"n", 1}}));
    clock.advanceUs(frameTimeUs * 2 / 3);
    QVERIFY(clockTimersHaveLooked());
    QVERIFY(client.isConnected());
    clock.advanceUs(frameTimeUs / 2);
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "closed") == 2; }));

    // Requests without end, replies never read: past the bound the scanner
    // stops taking requests, so the phone's sending stalls.
    client.connectToHost();
    QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "connected") == 3; }));
    QSignalSpy lost(&client, &PalvekClient::disconnected);
    m_Phone->pause("cmd", true);
    int ticks = 0;
    QTimer live;
    connect(&live, &QTimer::timeout, [&] { ++ticks; });
    live.start(20);
    QElapsedTimer took;
    took.start();
    const QPair<qint64, qint64> flood = m_Phone->flood("cmd", echo, 2000000);
    QVERIFY2(flood.first >= 0 && flood.first < flood.second / 2,
             qPrintable(QString("%1 of %2").arg(flood.first).arg(flood.second)));
    // The event loop ran on meanwhile.
    QVERIFY2(ticks > took.elapsed() / 20 / 4, qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(took.elapsed())));
    QVERIFY(client.isConnected());
    clock.advanceUs(qint64(PalvekPeerGuard::c_DrainTimeoutMs) * 1000 + 1000);
    QTRY_COMPARE(lost.size(), 1);
}

// A phone that starts a download, does not read, and asks for listings
// without end: its requests stay unread once the held replies reach the
// bound, the channel's thread stays free, and the phone is closed when it
// does not take its replies in time.
void TestPalvek::videoChannelStopsReadingWhileRepliesWait()
{
    // The channels' time-outs run on it.
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    const QByteArray clip = filled(16 << 20, 5); // more than the sockets hold
    QVERIFY(m_Root->writeFile(QString(Recording::c_AiDataDir) + "/a.mp4", clip).size());
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto recordings = std::make_shared<PalvekRecordings>(m_Data);
    QThread thread;
    auto* video = new PalvekVideoClient(QHostAddress::LocalHost, c_VideoPort, nullptr, recordings, {});
    video->moveToThread(&thread);
    connect(&thread, &QThread::started, video, &PalvekVideoClient::init);
    connect(&thread, &QThread::finished, video, &QObject::deleteLater);
    QSignalSpy lost(video, &PalvekVideoClient::disconnected);
    thread.start();
    const auto stop = qScopeGuard([&] {
        thread.requestInterruption();
        QMetaObject::invokeMethod(video, "shutdown", Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("video", "connected") == 1; }));

    m_Phone->pause("video", true);
    m_Phone->raw("video", command({{"cmd", "GetVideo"}, {"file", "a.mp4"}}));
    const QPair<qint64, qint64> flood = m_Phone->flood("video", command({{"cmd", "ListVideos"}}), 200000);
    QVERIFY2(flood.first >= 0 && flood.first < flood.second,
             qPrintable(QString("%1 of %2").arg(flood.first).arg(flood.second)));
    // The channel's thread answers at once.
    QElapsedTimer answer;
    answer.start();
    QVERIFY(QMetaObject::invokeMethod(
        video, [] {}, Qt::BlockingQueuedConnection));
    QVERIFY2(answer.elapsed() < 1000, qPrintable(QString::number(answer.elapsed())));
    // What has reached the channel's thread has been taken in there, with
    // no time gone by on the clock.
    for (int round = 0; round < 5; ++round)
        QVERIFY(QMetaObject::invokeMethod(
            video, [] { QCoreApplication::processEvents(); }, Qt::BlockingQueuedConnection));
    drainQueuedEvents();
    QCOMPARE(lost.size(), 0);
    clock.advanceUs(qint64(PalvekPeerGuard::c_DrainTimeoutMs) * 1000 + 1000);
    QTRY_COMPARE(lost.size(), 1);
}

// Two requests in one segment during a running exchange, on either
// channel: the second reply, written right after the first, goes out at
// once rather than after the phone's delayed acknowledgement of the first
// (about 40 ms each time): the scanner's socket has the no-delay option.
void TestPalvek::secondReplyInASegmentIsNotHeldBack()
{
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, c_CommandPort);
    QVERIFY(socket->waitForConnected(10000));
    PalvekClient client(socket, nullptr);
    client.addCommand(QStringLiteral("Echo"), [](const QJsonObject& request, QJsonObject& response, QString&) {
        response.insert(QStringLiteral("n"), request.value("n"));
        return true;
    });
    QThread thread;
    auto* video = new PalvekVideoClient(QHostAddress::LocalHost, c_VideoPort, nullptr,
                                        std::make_shared<PalvekRecordings>(m_Data), {});
    video->moveToThread(&thread);
    connect(&thread, &QThread::started, video, &PalvekVideoClient::init);
    connect(&thread, &QThread::finished, video, &QObject::deleteLater);
    thread.start();
    const auto stop = qScopeGuard([&] {
        QMetaObject::invokeMethod(video, "shutdown", Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });
    QVERIFY(PhoneProcess::waitFor(
        [this] { return m_Phone->count("cmd", "connected") == 1 && m_Phone->count("video", "connected") == 1; }));

    struct Channel {
        QString name;
        quint16 port;
        QByteArray request; // answered with one reply
    };
    for (const Channel& channel : {Channel{"cmd", c_CommandPort, command({{"cmd", "Echo"}, {"n", 1}})},
                                   Channel{"video", c_VideoPort, command({{"cmd", "ListVideos"}})}}) {
        int seen = 0;
        for (int i = 0; i < 5; ++i) {
            m_Phone->raw(channel.name, channel.request);
            QVERIFY(!m_Phone->waitMessage(channel.name, ++seen).isEmpty());
        }
        // The gaps are reported, not judged: a loaded machine takes longer.
        double longest = 0;
        int over30 = 0;
        for (int i = 0; i < 20; ++i) {
            m_Phone->raw(channel.name, channel.request + channel.request);
            seen += 2;
            QVERIFY(!m_Phone->waitMessage(channel.name, seen).isEmpty());
            const double gap = m_Phone->messageTime(channel.name, seen) - m_Phone->messageTime(channel.name, seen - 1);
            longest = qMax(longest, gap);
            over30 += gap > 0.030 ? 1 : 0;
        }
        qInfo("%s channel, two replies of one segment: %d of 20 second replies over 30 ms after the first, the "
              "longest %.0f us",
              qPrintable(channel.name), over30, longest * 1e6);
        QCOMPARE(tcpnodelay::values(channel.port, tcpnodelay::Side::Peer), QList<int>{1});
    }
}

void TestPalvek::videoChannelServesOnlyCompleteRecordings()
{
    const QByteArray clip = filled(300000, 3); // several chunks
    QVERIFY(m_Root->writeFile(QString(Recording::c_AiDataDir) + "/a.mp4", clip).size());
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/B.MP4", "bee");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/.hidden.mp4", "h");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/notes.txt", "n");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/growing.mp4", "g");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/growing.bin", "s"); // its sidecar
    // A clip the recorder writes that the workflow did not mark (begun by
    // hand, or before the workflow came): the recorder's hold alone keeps it.
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/byhand.mp4", "h");
    const ClipsInProgress::Hold byHand = ClipsInProgress::Instance()->hold(m_Data + "/byhand.mp4");
    QVERIFY(QDir().mkpath(m_Data + "/sub.mp4"));
    m_Root->writeFile("/elsewhere/secret.mp4", "secret");
    QVERIFY(QFile::link(m_Root->file("/elsewhere/secret.mp4"), m_Data + "/link.mp4"));

    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    auto recordings = std::make_shared<PalvekRecordings>(m_Data);
    recordings->markInProgress(m_Data + "/growing.mp4");
    QThread thread;
    auto* video = new PalvekVideoClient(QHostAddress::LocalHost, c_VideoPort, nullptr, recordings,
                                        [this](const QString& key, const QString& md5, uint64_t) {
                                            m_Keys << key + " " + md5;
                                            return QStringLiteral("https://store.example/") + key;
                                        });
    video->moveToThread(&thread);
    connect(&thread, &QThread::started, video, &PalvekVideoClient::init);
    connect(&thread, &QThread::finished, video, &QObject::deleteLater);
    thread.start();
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("video", "connected") == 1; }));

    m_Phone->send("video", {{"cmd", "ListVideos"}});
    QJsonObject list = m_Phone->waitMessage("video", 1);
    QStringList files;
    for (const QJsonValue& name : list.value("files").toArray())
        files << name.toString();
    files.sort();
    QCOMPARE(files, (QStringList{"B.MP4", "a.mp4"}));
    QCOMPARE(list.value("guids").toArray(), (QJsonArray{"", ""}));
    QCOMPARE(list.value("availableMem").toInt(-1), 0);

    // A download, a listing and a second download in one read: the file's
    // bytes come whole, the two replies after them.
    m_Phone->raw("video",
                 command({{"cmd", "GetVideo"}, {"file", "a.mp4"}}) + command({{"cmd", "ListVideos"}}) +
                     command({{"cmd", "GetVideo"}, {"file", "../etc"}}));
    const QJsonObject get = m_Phone->waitMessage("video", 2);
    QCOMPARE(get.value("ack").toString(), QStringLiteral("GetVideo"));
    QCOMPARE(get.value("md5").toString(), md5Hex(clip));
    QCOMPARE(get.value("size").toInt(), clip.size());
    const QString base64 = QString::fromLatin1(QCryptographicHash::hash(clip, QCryptographicHash::Md5).toBase64());
    QCOMPARE(get.value("uploadUrl").toString(), QStringLiteral("https://store.example/QYR-0042/a.mp4"));
    QCOMPARE(m_Keys, QStringList{"QYR-0042/a.mp4 " + base64});
    QCOMPARE(m_Phone->waitMessage("video", 3).value("ack").toString(), QStringLiteral("ListVideos"));
    QCOMPARE(m_Phone->waitMessage("video", 4),
             (QJsonObject{{"err", "GetVideo"}, {"message", "Transfer already in progress"}}));
    QJsonObject data;
    for (const QJsonObject& e : m_Phone->events)
        if (e.contains("data"))
            data = e.value("data").toObject();
    QCOMPARE(data, (QJsonObject{{"file", "a.mp4"}, {"size", clip.size()}, {"md5", md5Hex(clip)}}));

    struct Row {
        QJsonObject request;
        QJsonObject reply;
    };
    QJsonArray tooManyFields;
    for (int i = 0; i < 17; ++i)
        tooManyFields.append(QJsonObject{{QString("row%1").arg(i), "x"}});
    const QString longField = "A field of 'fields' is not a label and a text of at most 200 characters";
    const QList<Row> rows{
        {{{"cmd", "GetVideo"}}, {{"err", "GetVideo"}, {"message", "Missing 'file' parameter"}}},
        {{{"cmd", "GetVideo"}, {"file", 7}}, {{"err", "GetVideo"}, {"message", "Missing 'file' parameter"}}},
        {{{"cmd", "GetVideo"}, {"file", "a..b.mp4"}}, {{"err", "GetVideo"}, {"message", "Invalid filename: a..b.mp4"}}},
        {{{"cmd", "GetVideo"}, {"file", "sub/a.mp4"}},
         {{"err", "GetVideo"}, {"message", "Invalid filename: sub/a.mp4"}}},
        {{{"cmd", "GetVideo"}, {"file", "nope.mp4"}}, {{"err", "GetVideo"}, {"message", "File not found: nope.mp4"}}},
        {{{"cmd", "GetVideo"}, {"file", "link.mp4"}}, {{"err", "GetVideo"}, {"message", "File not found: link.mp4"}}},
        {{{"cmd", "GetVideo"}, {"file", "growing.mp4"}},
         {{"err", "GetVideo"}, {"message", "File is currently being recorded"}}},
        {{{"cmd", "DelVideo"}, {"file", "growing.mp4"}},
         {{"err", "DelVideo"}, {"message", "File is currently being recorded"}}},
        {{{"cmd", "GetVideo"}, {"file", "byhand.mp4"}},
         {{"err", "GetVideo"}, {"message", "File is currently being recorded"}}},
        {{{"cmd", "DelVideo"}, {"file", "byhand.mp4"}},
         {{"err", "DelVideo"}, {"message", "File is currently being recorded"}}},
        {{{"cmd", "DelVideo"}, {"file", ""}}, {{"err", "DelVideo"}, {"message", "Invalid filename"}}},
        {{{"cmd", "DelVideo"}, {"file", "../x"}}, {{"err", "DelVideo"}, {"message", "Invalid filename"}}},
        {{{"cmd", "DelVideo"}, {"file", "link.mp4"}}, {{"err", "DelVideo"}, {"message", "File not found: link.mp4"}}},
        {{{"cmd", "DelVideo"}, {"file", "B.MP4"}}, {{"ack", "DelVideo"}, {"file", "B.MP4"}}},
        // Only what the listing offers is fetched or deleted.
        {{{"cmd", "GetVideo"}, {"file", "notes.txt"}}, {{"err", "GetVideo"}, {"message", "File not found: notes.txt"}}},
        {{{"cmd", "GetVideo"}, {"file", "growing.bin"}},
         {{"err", "GetVideo"}, {"message", "File not found: growing.bin"}}},
        {{{"cmd", "GetVideo"}, {"file", ".hidden.mp4"}},
         {{"err", "GetVideo"}, {"message", "File not found: .hidden.mp4"}}},
        {{{"cmd", "DelVideo"}, {"file", "notes.txt"}}, {{"err", "DelVideo"}, {"message", "File not found: notes.txt"}}},
        {{{"cmd", "DelVideo"}, {"file", "growing.bin"}},
         {{"err", "DelVideo"}, {"message", "File not found: growing.bin"}}},
        {{{"ack", "ListVideos"}}, {{"err", QJsonValue::Null}, {"message", "Missing 'cmd' field"}}},
    };
    int seen = 4;
    for (const Row& row : rows) {
        m_Phone->send("video", row.request);
        QCOMPARE(m_Phone->waitMessage("video", ++seen), row.reply);
    }
    QVERIFY(!QFile::exists(m_Data + "/B.MP4"));
    QVERIFY(QFile::exists(m_Data + "/notes.txt"));
    QVERIFY(QFile::exists(m_Data + "/growing.bin"));
    QCOMPARE(m_Keys, QStringList{"QYR-0042/a.mp4 " + base64}); // no address for anything else
    QVERIFY(QFile::exists(m_Data + "/growing.mp4"));
    QVERIFY(QFile::exists(m_Data + "/byhand.mp4"));
    QVERIFY(QFile::exists(m_Root->file("/elsewhere/secret.mp4")));

    // An empty recording: size 0, the MD5 of nothing, no byte.
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/empty.mp4", "");
    m_Phone->send("video", {{"cmd", "GetVideo"}, {"file", "empty.mp4"}});
    QCOMPARE(m_Phone->waitMessage("video", ++seen).value("md5").toString(), md5Hex(QByteArray()));

    thread.requestInterruption();
    QMetaObject::invokeMethod(video, "shutdown", Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("video", "closed") == 1; }));
}

void TestPalvek::activateThroughDialog()
{
    m_Phone = std::make_unique<PhoneProcess>(c_CommandPort, c_VideoPort);
    QVERIFY(m_Phone->started());
    QVERIFY(m_Phone->ready());
    m_Wifi->reportMode(WifiCommon::AP);
    QCOMPARE(m_Settings->settings.set(QStringLiteral("PalvekSsid"), QVariant(QStringLiteral("PhoneNet"))),
             Settings::SUCCESS);
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);
    // The Scan page's choice.
    QCOMPARE(m_Settings->settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Ferrowyn"))),
             Settings::SUCCESS);
    // The dialog switches to station mode and waits for the hotspot in a scan.
    QTRY_VERIFY(m_Wifi->daemon.calls().contains("SetTemporaryMode Station"));
    auto* dialog = qobject_cast<PalvekDialog*>(QApplication::activeModalWidget());
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<PalvekDialog*>(widget))
            dialog = found;
    QVERIFY(dialog);
    QLabel* title = dialog->findChild<QLabel*>(QStringLiteral("DialogTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Palvek Setup"));
    QTRY_COMPARE(dialog->statusText().left(35), QStringLiteral("Connecting to PhoneNet (attempt 1/3"));
    // The hotspot the daemon remembers is joined with its saved credentials.
    m_Wifi->reportScan({{QStringLiteral("PhoneNet"), true}});
    QTRY_VERIFY(m_Wifi->daemon.calls().contains("ConnectSavedNetwork 1"));
    m_Wifi->reportJoined(QStringLiteral("PhoneNet"), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 30000);
    QCOMPARE(changes.first().first().value<Quellmar::WorkflowId>(), Quellmar::WorkflowId::Palvek);
    auto* workflow = qobject_cast<PalvekWorkflow*>(m_Manager->getActiveWorkflow());
    QVERIFY(workflow);
    QVERIFY(PhoneProcess::waitFor(
        [this] { return m_Phone->count("cmd", "connected") == 1 && m_Phone->count("video", "connected") == 1; }));
    QTRY_VERIFY(workflow->isVideoConnected());
    QCOMPARE(workflow->getUI()->statusText(), QStringLiteral("PhoneNet"));
    QCOMPARE(workflow->getUI()->statusColor(), QColor(0, 255, 0));
    QCOMPARE(workflow->getUI()->scene(), &m_Host->scene);
    QCOMPARE(workflow->getPreviousWifiState(), WifiCommon::AP);
}

void TestPalvek::workflowThroughSetupDialogAnswersTheApp()
{
    activateThroughDialog();
    if (QTest::currentTestFailed())
        return;
    auto* workflow = qobject_cast<PalvekWorkflow*>(m_Manager->getActiveWorkflow());
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/good.mp4", "clip");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/unsigned.mp4", "clip");
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/notes.txt", "n");
    QCOMPARE(m_Settings->settings.set(QStringLiteral("GUID"), QVariant(QStringLiteral("exam-1"))), Settings::SUCCESS);

    struct Row {
        QJsonObject request;
        QJsonObject reply;
    };
    QJsonArray tooManyFields;
    for (int i = 0; i < 17; ++i)
        tooManyFields.append(QJsonObject{{QString("row%1").arg(i), "x"}});
    const QString longField = "A field of 'fields' is not a label and a text of at most 200 characters";
    const QList<Row> rows{
        {{{"cmd", "SetExamType"}}, {{"err", "SetExamType"}, {"message", "Missing 'value' parameter"}}},
        {{{"cmd", "SetExamType"}, {"value", "Horse"}},
         {{"err", "SetExamType"}, {"message", "Failed to set exam type to 'Horse', invalid argument"}}},
        // A malformed GUID is refused and the exam's GUID stays.
        {{{"cmd", "SetGUID"}}, {{"err", "SetGUID"}, {"message", "Missing or invalid 'value' parameter"}}},
        {{{"cmd", "SetGUID"}, {"value", 12}},
         {{"err", "SetGUID"}, {"message", "Missing or invalid 'value' parameter"}}},
        {{{"cmd", "SetGUID"}, {"value", "a`b=c"}}, {{"err", "SetGUID"}, {"message", "Invalid GUID"}}},
        {{{"cmd", "SetGUID"}, {"value", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"}},
         {{"ack", "SetGUID"}, {"value", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"}}},
        {{{"cmd", "ShowGUID"}}, {{"err", "ShowGUID"}, {"message", "Missing 'value' parameter"}}},
        {{{"cmd", "ShowGUID"}, {"value", "yes"}}, {{"ack", "ShowGUID"}, {"value", false}}},
        {{{"cmd", "ShowGUID"}, {"value", true}}, {{"ack", "ShowGUID"}, {"value", true}}},
        {{{"cmd", "SetFontSize"}, {"value", "20"}},
         {{"err", "SetFontSize"}, {"message", "Missing or invalid 'value' parameter"}}},
        {{{"cmd", "SetFontSize"}, {"value", 20.0}}, {{"ack", "SetFontSize"}, {"value", 20}}},
        {{{"cmd", "SetFontSize"}, {"value", 12.5}},
         {{"err", "SetFontSize"}, {"message", "Failed to set font pixel size to 0"}}},
        {{{"cmd", "SetDisplay"}, {"fields", "x"}},
         {{"err", "SetDisplay"}, {"message", "Missing or invalid 'fields' array"}}},
        // Past its bounds a display request is refused whole: the rows
        // stay as they were.
        {{{"cmd", "SetDisplay"}, {"fields", tooManyFields}},
         {{"err", "SetDisplay"}, {"message", "Too many 'fields': 17, at most 16"}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"Cow", QString(201, 'x')}}}}},
         {{"err", "SetDisplay"}, {"message", longField}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{QString(201, 'x'), "1"}}}}},
         {{"err", "SetDisplay"}, {"message", longField}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"Cow", QJsonArray{1, 2}}}}}},
         {{"err", "SetDisplay"}, {"message", longField}}},
        {{{"cmd", "SetDisplay"},
          {"fields", QJsonArray{QJsonObject{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}}}},
         {{"err", "SetDisplay"}, {"message", "A field of 'fields' has 5 members, at most 4"}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"b", "2"}, {"a", "1"}}, 5, QJsonObject{}}}},
         {{"ack", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"a", "1"}, {"b", "2"}}}}}},
        {{{"cmd", "SetDisplay"}, {"fields", tooManyFields}},
         {{"err", "SetDisplay"}, {"message", "Too many 'fields': 17, at most 16"}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"Cow", QString(200, 'x')}}, 1, 2, 3}}},
         {{"ack", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"Cow", QString(200, 'x')}}}}}},
        {{{"cmd", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"b", "2"}, {"a", "1"}}}}},
         {{"ack", "SetDisplay"}, {"fields", QJsonArray{QJsonObject{{"a", "1"}, {"b", "2"}}}}}},
        {{{"cmd", "GetUploadUrls"}}, {{"err", "GetUploadUrls"}, {"message", "Missing 'files' parameter"}}},
        {{{"cmd", "GetUploadUrls"}, {"files", QJsonObject{}}},
         {{"err", "GetUploadUrls"}, {"message", "Empty 'files' array"}}},
        // Addresses only for this unit's own complete recordings.
        {{{"cmd", "GetUploadUrls"},
          {"files",
           QJsonArray{QJsonObject{{"file", ""}, {"md5", "m"}}, QJsonObject{{"file", "a/b"}, {"md5", "m"}},
                      QJsonObject{{"file", "../x"}, {"md5", "m"}}, QJsonObject{{"file", "ok.mp4"}},
                      QJsonObject{{"file", "other.mp4"}, {"md5", "m"}},
                      QJsonObject{{"file", "notes.txt"}, {"md5", "m"}},
                      QJsonObject{{"file", "good.mp4"}, {"md5", "Q2hlY2s="}}}}},
         {{"ack", "GetUploadUrls"},
          {"urls",
           QJsonArray{QJsonObject{{"file", "good.mp4"},
                                  {"url", "https://store.example/QYR-0042/good.mp4?md5=Q2hlY2s=&expires=604800"}}}},
          {"missing", QJsonArray{"", "a/b", "../x", "ok.mp4", "other.mp4", "notes.txt"}},
          {"expiry", 604800}}},
        // A file the store could not sign is missing, not given an empty
        // address; when none could be signed the request fails.
        {{{"cmd", "GetUploadUrls"},
          {"files",
           QJsonArray{QJsonObject{{"file", "unsigned.mp4"}, {"md5", "m"}},
                      QJsonObject{{"file", "good.mp4"}, {"md5", "m"}}}}},
         {{"ack", "GetUploadUrls"},
          {"urls",
           QJsonArray{QJsonObject{{"file", "good.mp4"},
                                  {"url", "https://store.example/QYR-0042/good.mp4?md5=m&expires=604800"}}}},
          {"missing", QJsonArray{"unsigned.mp4"}},
          {"expiry", 604800}}},
        {{{"cmd", "GetUploadUrls"}, {"files", QJsonArray{QJsonObject{{"file", "unsigned.mp4"}, {"md5", "m"}}}}},
         {{"err", "GetUploadUrls"}, {"message", "No upload address could be made"}}},
        {{{"cmd", "GetUploadUrls"}, {"files", QJsonArray{QJsonObject{{"file", "notes.txt"}, {"md5", "m"}}}}},
         {{"ack", "GetUploadUrls"}, {"urls", QJsonArray{}}, {"missing", QJsonArray{"notes.txt"}}, {"expiry", 604800}}},
        {{{"cmd", "Reboot"}}, {{"err", "Reboot"}, {"message", "Unknown command: Reboot"}}},
    };
    int seen = 0;
    for (const Row& row : rows) {
        m_Phone->send("cmd", row.request);
        QCOMPARE(m_Phone->waitMessage("cmd", ++seen), row.reply);
    }
    QString guid;
    QVERIFY(m_Settings->settings.get(QStringLiteral("GUID"), guid));
    QCOMPARE(guid, QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
    PalvekUI* ui = workflow->getUI();
    QCOMPARE(ui->guidLabel()->text(), guid);
    QVERIFY(!ui->guidLabel()->isHidden());
    QCOMPARE(ui->fontPixelSize(), 20);
    QCOMPARE(ui->displayLabels().size(), 1);
    QCOMPARE(ui->displayLabels().first().first->text(), QStringLiteral("a:"));
    QCOMPARE(ui->displayLabels().first().second->text(), QStringLiteral("1"));
    QCOMPARE(ui->displayLabels().first().second->textFormat(), Qt::PlainText);

    m_Phone->send("cmd", {{"cmd", "GetExamType"}});
    const QJsonObject exam = m_Phone->waitMessage("cmd", ++seen);
    QCOMPARE(exam.value("ack").toString(), QStringLiteral("GetExamType"));
    QVERIFY(exam.contains("current"));
    QVERIFY(exam.value("options").isArray());

    // A recording: announced with the exam's GUID and the unit's bucket;
    // the app's empty error shows as the command's name.
    const QString path = m_Data + "/rec-1.mp4";
    m_Root->writeFile(QString(Recording::c_AiDataDir) + "/rec-1.mp4", "partial");
    emit m_Recording->aiRecordingStarted(path);
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen),
             (QJsonObject{
                 {"cmd", "RecStarted"}, {"guid", guid}, {"filename", "rec-1.mp4"}, {"customerBucket", "QYR-0042"}}));
    // Still being written: neither offered nor signed.
    m_Phone->send("cmd",
                  {{"cmd", "GetUploadUrls"}, {"files", QJsonArray{QJsonObject{{"file", "rec-1.mp4"}, {"md5", "m"}}}}});
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen).value("missing").toArray(), QJsonArray{"rec-1.mp4"});
    m_Phone->send("cmd", {{"err", "RecStarted"}, {"message", ""}});
    QTRY_COMPARE(ui->errorLabel()->text(), QStringLiteral("Error: RecStarted"));
    QVERIFY(!ui->errorLabel()->isHidden());
    m_Phone->send("cmd", {{"ack", "RecStarted"}});
    QTRY_VERIFY(ui->errorLabel()->isHidden());
    emit m_Recording->aiRecordingDone(QString());
    const QJsonObject done = m_Phone->waitMessage("cmd", ++seen);
    QCOMPARE(done.value("cmd").toString(), QStringLiteral("RecDone"));
    QCOMPARE(done.value("filename").toString(), QStringLiteral("rec-1.mp4"));
    QVERIFY(done.contains("availableMem"));
    QVERIFY(!done.contains("error"));
    // Complete once its tags are written.
    emit m_Recording->tagsWritten(path, true);
    m_Phone->send("cmd",
                  {{"cmd", "GetUploadUrls"}, {"files", QJsonArray{QJsonObject{{"file", "rec-1.mp4"}, {"md5", "m"}}}}});
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen).value("urls").toArray().size(), 1);
    // A second end without a start sends nothing.
    emit m_Recording->aiRecordingDone(QString());
    m_Phone->send("cmd", {{"cmd", "Reboot"}});
    QCOMPARE(m_Phone->waitMessage("cmd", ++seen).value("err").toString(), QStringLiteral("Reboot"));

    // No workflow: the Wi-Fi mode the dialog found comes back, the
    // restriction is lifted, both channels close, nothing more is sent.
    m_Wifi->clearRequests();
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    QCOMPARE(m_Wifi->requests(), (QStringList{"ClearNetworkRestriction", "SetTemporaryMode AP"}));
    // The phone reports what it read before it reports the end, so once
    // both channels are closed, what was sent is all there.
    QVERIFY(PhoneProcess::waitFor(
        [this] { return m_Phone->count("cmd", "closed") == 1 && m_Phone->count("video", "closed") == 1; }));
    QCOMPARE(m_Phone->messages("cmd").size(), seen);
    QVERIFY(!m_Host->scene.items().contains(ui));
}

void TestPalvek::reconnectCycleBringsBothChannelsBackAndDeliversRecDone()
{
    activateThroughDialog();
    if (QTest::currentTestFailed())
        return;
    auto* workflow = qobject_cast<PalvekWorkflow*>(m_Manager->getActiveWorkflow());
    PalvekUI* ui = workflow->getUI();
    QSignalSpy lost(workflow, &PalvekWorkflow::notifyDisconnected);
    emit m_Recording->aiRecordingStarted(m_Data + "/rec-2.mp4");
    QCOMPARE(m_Phone->waitMessage("cmd", 1).value("cmd").toString(), QStringLiteral("RecStarted"));

    // The phone drops the command channel; the recording ends meanwhile.
    m_Phone->drop("cmd");
    QTRY_COMPARE(ui->statusText(), QStringLiteral("Disconnected"));
    QCOMPARE(ui->statusColor(), QColor(255, 0, 0));
    QVERIFY(workflow->isReconnecting());
    emit m_Recording->aiRecordingDone(QStringLiteral("disk full"));
    QCOMPARE(workflow->pendingRecDoneCount(), 1);
    // Back after a tick: the queued end arrives, no start is repeated.
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("cmd", "connected") == 2; }, 10000));
    const QJsonObject done = m_Phone->waitMessage("cmd", 2);
    QCOMPARE(done.value("cmd").toString(), QStringLiteral("RecDone"));
    QCOMPARE(done.value("filename").toString(), QStringLiteral("rec-2.mp4"));
    QCOMPARE(done.value("error").toString(), QStringLiteral("disk full"));
    QTRY_VERIFY(!workflow->isReconnecting());
    QCOMPARE(ui->statusText(), QStringLiteral("PhoneNet"));
    QCOMPARE(lost.size(), 1);

    // A video loss closes the command channel too and brings both back.
    m_Phone->drop("video");
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("cmd", "closed") == 2; }));
    QVERIFY(PhoneProcess::waitFor(
        [this] { return m_Phone->count("cmd", "connected") == 3 && m_Phone->count("video", "connected") == 2; },
        10000));
    QTRY_VERIFY(!workflow->isReconnecting());
    QCOMPARE(lost.size(), 2);
    // The channels made again answer without delay as the first ones did.
    for (const quint16 port : {c_CommandPort, c_VideoPort}) {
        const QList<int> noDelay = tcpnodelay::values(port, tcpnodelay::Side::Peer);
        QVERIFY2(!noDelay.isEmpty() && !noDelay.contains(0), qPrintable(QString::number(port)));
    }

    // The video port refuses for a while: the command channel is back, the
    // overlay says the video channel is not; it is retried until it is.
    m_Phone->listen("video", false);
    m_Phone->drop("video");
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("cmd", "connected") == 4; }, 10000));
    QTRY_COMPARE(ui->statusText(), QStringLiteral("Video channel reconnecting..."));
    QVERIFY(workflow->isReconnecting());
    m_Phone->listen("video", true);
    QVERIFY(PhoneProcess::waitFor([this] { return m_Phone->count("video", "connected") == 3; }, 10000));
    QTRY_COMPARE(ui->statusText(), QStringLiteral("PhoneNet"));
    QVERIFY(!workflow->isReconnecting());

    // Wi-Fi lost: the station is kept on the phone's network; another
    // network is not tried; the phone's again is tried at once.
    m_Wifi->clearRequests();
    {
        LogCapture log;
        // The reconnect attempts run on the process clock: the test moves it
        // on instead of waiting them out.
        quellmar::sim::SimClock clock;
        const quellmar::sim::SimClock::Scope clockScope(clock);
        ClockTimer* reconnect = nullptr;
        for (ClockTimer* timer : workflow->findChildren<ClockTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->interval() == PalvekWorkflow::c_ReconnectMs)
                reconnect = timer;
        QVERIFY(reconnect);
        QSignalSpy attempts(reconnect, &ClockTimer::timeout);
        m_Wifi->left();
        QCOMPARE(m_Wifi->requests(), QStringList{"SetNetworkRestriction PhoneNet"});
        QTRY_COMPARE(ui->statusText(), QStringLiteral("Disconnected"));
        m_Wifi->reportJoined(QStringLiteral("Cafe"), QStringLiteral("10.0.0.1"));
        QCOMPARE(m_Wifi->requests().last(), QStringLiteral("SetNetworkRestriction PhoneNet"));
        // Two attempts find the other network; it is said once.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            clock.advanceUs(int64_t(PalvekWorkflow::c_ReconnectMs) * 1000);
            QTRY_COMPARE(attempts.size(), attempt);
        }
        QCOMPARE(log.count(QStringLiteral("Connected to Cafe, not phone (PhoneNet), skipping TCP reconnect")), 1);
        const int connects = m_Phone->count("cmd", "connected");
        m_Wifi->reportJoined(QStringLiteral("PhoneNet"), QStringLiteral("127.0.0.1"));
        QVERIFY(PhoneProcess::waitFor([&] { return m_Phone->count("cmd", "connected") == connects + 1; }, 2000));
        QTRY_VERIFY(!workflow->isReconnecting());
        QCOMPARE(m_Wifi->requests().last(), QStringLiteral("ClearNetworkRestriction"));
    }
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
}

void TestPalvek::overlayShowsWhatTheWorkflowSaid()
{
    PalvekUI ui;
    // The catalogue's default applies at once.
    QCOMPARE(ui.fontPixelSize(), 28);
    QCOMPARE(ui.statusText(), QStringLiteral("Connecting..."));
    QVERIFY(ui.guidLabel()->isHidden());
    QVERIFY(ui.errorLabel()->isHidden());
    QCOMPARE(m_Settings->settings.set(QStringLiteral("PalvekUIFontPixelSize"), 30), Settings::SUCCESS);
    ui.handleConnected(QStringLiteral("PhoneNet"));
    QCOMPARE(ui.container()->styleSheet(),
             QStringLiteral("QWidget { background: transparent; } QLabel { background: transparent; color: white; "
                            "font-size: 30px; } "));
    QCOMPARE(ui.statusLabel()->styleSheet(), QStringLiteral("font-weight: bold; font-size: 30px; color: #00ff00;"));
    QCOMPARE(ui.errorLabel()->styleSheet(), QStringLiteral("font-weight: bold; font-size: 30px; color: red;"));

    ui.handleDisconnected();
    QCOMPARE(m_Settings->settings.set(QStringLiteral("PalvekUIFontPixelSize"), 40), Settings::SUCCESS);
    QCOMPARE(ui.statusText(), QStringLiteral("Disconnected"));
    QCOMPARE(ui.statusLabel()->styleSheet(), QStringLiteral("font-weight: bold; font-size: 40px; color: #ff0000;"));
    {
        LogCapture log;
        ui.handleFontPixelSizeChanged(QVariant(QStringLiteral("big")));
        QCOMPARE(log.count(QStringLiteral("Invalid font size big")), 1);
        QCOMPARE(ui.fontPixelSize(), 40);
    }

    ui.setDisplayFields({{"Cow", "17"}, {"Pen", "B"}});
    ui.setDisplayFields({{"Tag:", "DE 01"}});
    QCOMPARE(ui.displayLabels().size(), 1);
    QCOMPARE(ui.displayLabels().first().first->text(), QStringLiteral("Tag::"));
    QCOMPARE(ui.container()->findChildren<QLabel*>().size(), 8); // three rows and one display row

    // A long error wraps and its second line is not cut off.
    QGraphicsScene scene;
    scene.addItem(&ui);
    ui.handleProtocolError(QStringLiteral("Upload of rec-1.mp4 failed: the phone has no signal, try again later"));
    QTRY_VERIFY(ui.errorLabel()->height() >= ui.errorLabel()->heightForWidth(ui.errorLabel()->width()));
    QVERIFY(ui.errorLabel()->heightForWidth(ui.errorLabel()->width()) > ui.statusLabel()->height());
    scene.removeItem(&ui);

    // The phone's and the network's texts are shown as they stand: markup
    // neither styles nor sizes the overlay.
    const QString huge = QStringLiteral("<span style='font-size:300px;color:red'>Service notice</span>");
    ui.handleConnected(QStringLiteral("<b>Barn</b>"));
    ui.handleProtocolError(QStringLiteral("<h1>Call 555</h1>"));
    ui.setDisplayFields({{QStringLiteral("<i>Tag</i>"), huge}});
    QList<QLabel*> outside{ui.statusLabel(), ui.errorLabel(), ui.guidLabel(), ui.displayLabels().first().first,
                           ui.displayLabels().first().second};
    for (QLabel* label : outside)
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(ui.displayLabels().first().first->text(), QStringLiteral("<i>Tag</i>:"));
    QCOMPARE(ui.displayLabels().first().second->text(), huge);
    QVERIFY(ui.displayLabels().first().second->sizeHint().height() < 3 * ui.fontPixelSize());
    ui.handleProtocolError(QStringLiteral("Upload failed"));
    QVERIFY(!ui.errorLabel()->isHidden());
    QVERIFY(ui.guidLabel()->isHidden());
    ui.handleAck();
    QVERIFY(ui.errorLabel()->isHidden());
    QCOMPARE(ui.errorLabel()->text(), QStringLiteral("Upload failed"));
    QCOMPARE(m_Settings->settings.set(QStringLiteral("GUID"), QVariant(QStringLiteral("exam-9"))), Settings::SUCCESS);
    ui.showGuid(true);
    QCOMPARE(ui.guidLabel()->text(), QStringLiteral("exam-9"));
    QVERIFY(!ui.guidLabel()->isHidden());
}

// The phone's hotspot, remembered under a name with markup: the set-up's
// status names it as its characters while it connects.
void TestPalvek::phonesHotspotNameIsShownAsText()
{
    m_Wifi->reportMode(WifiCommon::AP);
    for (const QString& markup : OutsideText::c_Markups) {
        QCOMPARE(m_Settings->settings.set(QStringLiteral("PalvekSsid"), QVariant(markup)), Settings::SUCCESS);
        PalvekDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.statusText().startsWith("Connecting to " + markup));
        QCOMPARE(OutsideText::misread(&dialog, markup), QString());
        dialog.reject();
    }
}

void TestPalvek::setupDialogPutsWifiBackOnlyWhenItSwitched()
{
    struct Row {
        const char* name;
        WifiCommon::WifiState found;
        bool display;
        bool accept;
        QStringList callsAtEnd;
    };
    const QList<Row> rows{
        {"from access point, backed out", WifiCommon::AP, true, false, {"SetTemporaryMode AP"}},
        {"already a station", WifiCommon::Station, true, false, {}},
        {"no display: only the message", WifiCommon::AP, false, false, {}},
    };
    for (const Row& row : rows) {
        // A daemon and manager of its own: the mode a row's dialog put back
        // is not applied while the next row runs.
        m_Wifi.reset();
        m_Wifi = std::make_unique<PhoneWifi>(m_Bus->address());
        QVERIFY(m_Wifi->isReady());
        m_Wifi->reportMode(row.found);
        m_Wifi->clearRequests();
        auto* dialog = new PalvekDialog(nullptr, row.display);
        QCOMPARE(dialog->wasWifiSwitched(), row.found != WifiCommon::Station && row.display);
        QCOMPARE(dialog->getPreviousWifiState(), row.display ? row.found : WifiCommon::Off);
        m_Wifi->clearRequests();
        dialog->reject();
        delete dialog;
        const QStringList requests = m_Wifi->requests();
        QVERIFY2(requests == row.callsAtEnd, qPrintable(QString(row.name) + ": " + requests.join('|')));
    }

    // A remembered hotspot that is not there: three attempts, then the
    // panel; the setting keeps its value.
    m_Wifi->reportMode(WifiCommon::AP);
    QCOMPARE(m_Settings->settings.set(QStringLiteral("PalvekSsid"), QVariant(QStringLiteral("PhoneNet"))),
             Settings::SUCCESS);
    PalvekDialog dialog(nullptr);
    QVERIFY(dialog.stationWidget()->isHidden());
    QVERIFY(!dialog.cancelButton()->isHidden());
    QCOMPARE(dialog.statusText(), QStringLiteral("Connecting to PhoneNet (attempt 1/3)"));
    // The animation: a blank and a stop, then two and three stops.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), QStringLiteral("Connecting to PhoneNet (attempt 1/3) ..."), 30000);
    // The panel looks for the network in three scans and then tries it as
    // a hidden one; out of range, that join times out.
    constexpr int c_ScansUntilHiddenJoin = 3;
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::Timeout);
    for (int attempt = 2; attempt <= 3; ++attempt) {
        for (int scan = 0; scan < c_ScansUntilHiddenJoin; ++scan)
            m_Wifi->reportScan({{QStringLiteral("Cafe"), false}});
        QTRY_VERIFY2(
            dialog.statusText().startsWith(QStringLiteral("Connecting to PhoneNet (attempt %1/3)").arg(attempt)),
            qPrintable(dialog.statusText()));
    }
    // A wrong network counts as the third failure.
    m_Wifi->daemon.setJoinOutcome(FakeWifiDaemon::JoinOutcome::None);
    m_Wifi->reportScan({{QStringLiteral("PhoneNet"), false}});
    m_Wifi->reportJoined(QStringLiteral("Cafe"), QStringLiteral("10.0.0.1"));
    QCOMPARE(dialog.statusText(), QStringLiteral("Auto-connect failed, please select a network"));
    QVERIFY(!dialog.stationWidget()->isHidden());
    QVERIFY(dialog.cancelButton()->isHidden());
    QString ssid;
    QVERIFY(m_Settings->settings.get(QStringLiteral("PalvekSsid"), ssid));
    QCOMPARE(ssid, QStringLiteral("PhoneNet"));
    // Joined by hand, with no phone behind the network's address: the TCP
    // line says so and the dialog waits.
    m_Wifi->reportJoined(QStringLiteral("Cafe"), QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.tcpStatusText().startsWith(QStringLiteral("Phone not reachable: ")), 30000);
    QVERIFY(dialog.isTcpStatusVisible());
    m_Wifi->left();
    QVERIFY(!dialog.isTcpStatusVisible());
    QCOMPARE(dialog.statusText(), QStringLiteral("WiFi disconnected"));
}

int main(int argc, char** argv)
{
    // The phone's ports are the protocol's fixed ones: the test runs in a
    // network namespace of its own, with only its loopback up.
    if (!qEnvironmentVariableIsSet("QUELLMAR_PALVEK_NETNS")) {
        qputenv("QUELLMAR_PALVEK_NETNS", "1");
        std::vector<char*> args{const_cast<char*>("/usr/bin/unshare"), const_cast<char*>("-n"),
                                const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                const_cast<char*>("/usr/sbin/ip link set lo up && exec \"$0\" \"$@\"")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        perror("unshare");
        return 1;
    }
    QApplication app(argc, argv);
    TestPalvek test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_palvek.moc"
