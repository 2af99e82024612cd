// The statistics uploader end to end: rows written by the real collector,
// the cloud service's token and data-upload endpoints on a local server,
// the object store on s3rver. A run uploads and deletes row by row and then
// prunes the AI recording folder; the first failure ends it and keeps what
// was not confirmed.
#include "CloudFixture.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "cloud/StatisticsCollector.h"
#include "cloud/StatisticsUploader.h"
#include "cloud/StatisticsUploaderRequestState.h"
#include "cloud/TokenProvider.h"
#include "coral/CoralInterpreters.h"
#include "core/ClipsInProgress.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"
#include "simboard/SimClock.h"

#include <QFinalState>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStateMachine>

namespace {

// The cloud service: a token for "id"/"secret", recording ids "rec-1",
// "rec-2", ... and 201 for scan events, unless a test changes its answers.
struct CloudService {
    CloudService()
        : server([this](const HttpRequest& request) { return answer(request); })
    {
    }
    HttpResponse answer(const HttpRequest& request)
    {
        if (request.path == "/api/auth/token")
            return tokenReply;
        if (request.path == "/api/data/recording")
            return recordingReply.status == 201 && recordingReply.body.isNull()
                ? HttpResponse{201, R"({"id":"rec-)" + QByteArray::number(++recordings) + R"("})"}
                : recordingReply;
        if (request.path == "/api/data/scan-event")
            return scanReply;
        if (request.method == "PUT")
            return storeReply; // when a test makes this server the object store too
        return HttpResponse{404, "{}"};
    }
    QList<QJsonObject> bodies(const QByteArray& path) const
    {
        QList<QJsonObject> found;
        for (const HttpRequest& request : server.requestsTo(path))
            found << QJsonDocument::fromJson(request.body).object();
        return found;
    }

    HttpResponse tokenReply{200, R"({"token_type":"Bearer","access_token":"tok-9","expires_in":3600})"};
    HttpResponse recordingReply{201, QByteArray()};
    HttpResponse scanReply{201, "{}"};
    HttpResponse storeReply{200, QByteArray(), "application/xml"};
    int recordings = 0;
    LocalHttpServer server;
};

struct Bench {
    Bench()
        : store(root.file("/s3"))
    {
        settings.addSetting(new StringSettingsObject("BluetoothTag", QString(), 0, SettingsObject::TRACKED_BY_NONE,
                                                     SettingsObject::META_NEVER));
        Settings::setInstance(&settings);
        QDir().mkpath(root.file("/home/dunlith/users"));
        ok = store.waitReady() && writeUbootEnv(root, "serial=A1234\n");
        useStore(store.endpoint());
    }
    // The secrets with the object store at endpoint.
    void useStore(const QString& endpoint)
    {
        loadSecrets(root,
                    {{"licServerUrl", cloud.server.url() + "/api"},
                     {"licServerAuthEndpoint", "auth/token"},
                     {"licServerDataUploadEndpoint", "data"},
                     {"licServerClientId", "id"},
                     {"licServerClientSecret", "secret"},
                     {"r2Endpoint", endpoint},
                     {"r2AccessKey", c_StoreAccessKey},
                     {"r2SecretKey", c_StoreSecretKey},
                     {"r2BucketName", c_StoreBucket}});
    }
    ~Bench()
    {
        Settings::setInstance(nullptr);
        SecretsProvider::resetForTest();
    }

    // Rows as the collector writes them: a scan with a recording (when the
    // path is not null) and a score.
    void addScans(const QList<QPair<QString, int>>& scans)
    {
        StatisticsCollector collector;
        for (const auto& scan : scans) {
            if (!scan.first.isNull())
                collector.handleRecordingStarted(scan.first);
            collector.handleAiResult(QVariant::fromValue(CoralDiagnosticResult{uint8_t(scan.second)}));
            settings.getSetting("BluetoothTag")->set(QStringLiteral("DE %1").arg(scan.second));
            collector.createDBEntry();
        }
    }
    QList<StatisticsCollector::StatisticsRecord> rows()
    {
        QList<StatisticsCollector::StatisticsRecord> found;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(root.file("/home/dunlith/users/ai_stats.sqlite"));
            if (db.open())
                found = StatisticsCollector::queryRecords(db);
        }
        QSqlDatabase::removeDatabase("check");
        return found;
    }
    // One run of a new uploader, as deep power-down makes it.
    bool run()
    {
        auto* uploader = new StatisticsUploader();
        QSignalSpy finished(uploader, &QState::finished);
        uploader->start();
        const bool done = QTest::qWaitFor([&] { return finished.count() == 1; }, 90000);
        uploader->deleteLater();
        return done;
    }

    TestRoot root;
    Settings settings{Settings::Environment()};
    CloudService cloud;
    ObjectStorePeer store;
    bool ok = false;
};

} // namespace

Q_DECLARE_METATYPE(EndlessBody)

// Emits the signals a wrong transition into a request state could carry.
class Emitter : public QObject {
    Q_OBJECT

signals:
    void none();
    void one(const QString& token);
    void wrongTypes(int tokenType, const QString& token);
};

class TestStatisticsUploader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void uploadsDeletesAndPrunes();
    void failureKeepsTheRowForTheNextRun();
    void clipBeingRecordedWaitsForTheNextRun();
    void recordingReplyWithoutIdFails();
    void tokenErrorEndsTheRun();
    void noDatabaseGoesToPruning();
    void silentServiceTimesOut();
    void repliesWithoutEnd_data();
    void repliesWithoutEnd();
    void requestStateEntryContract_data();
    void requestStateEntryContract();
};

void TestStatisticsUploader::initTestCase()
{
    QUELLMAR_REQUIRE_PEER(ObjectStorePeer::installed(),
                          "s3rver is not installed (scripts/setup-debian.sh installs it)");
}

void TestStatisticsUploader::uploadsDeletesAndPrunes()
{
    Bench bench;
    QVERIFY(bench.ok);
    const QString video = bench.root.writeFile("/home/dunlith/data/2026-12-17/cow-1.mp4", "video");
    const QString missing = bench.root.file("/home/dunlith/data/2026-12-17/gone.mp4");
    bench.addScans({{video, 200}, {QString(), 12}, {missing, 5}});
    const QString leftover = bench.root.writeFile("/home/dunlith/data/older/cow-1.mp4", "older");
    const QString hidden = bench.root.writeFile("/home/dunlith/data/.partial", "x");
    const auto rows = bench.rows();
    QCOMPARE(rows.size(), 3);

    LogCapture log;
    QVERIFY(bench.run());

    QCOMPARE(bench.rows().size(), 0);
    QVERIFY(!QFile::exists(video) && !QFile::exists(leftover));
    QVERIFY(QFile::exists(hidden));
    // Both recordings named cow-1.mp4 are kept apart by their folders.
    QCOMPARE(bench.store.keys(), QStringList({"A1234/2026-12-17/cow-1.mp4", "A1234/older/cow-1.mp4"}));
    QCOMPARE(bench.store.object("A1234/2026-12-17/cow-1.mp4"), QByteArray("video"));

    // One token for the whole run, sent with every data request.
    QCOMPARE(bench.cloud.server.requestsTo("/api/auth/token").size(), 1);
    for (const HttpRequest& request : bench.cloud.server.requests()) {
        if (request.path.startsWith("/api/data/")) {
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-9"));
            QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        }
    }
    QCOMPARE(bench.cloud.bodies("/api/data/recording"),
             QList<QJsonObject>({{{"device_serial", "A1234"}, {"filename", "cow-1.mp4"}, {"size", 5}},
                                 {{"device_serial", "A1234"}, {"filename", "gone.mp4"}, {"size", -1}}}));
    const QList<QJsonObject> events = bench.cloud.bodies("/api/data/scan-event");
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[0],
             QJsonObject({{"id", rows[0].id.toString()},
                          {"timestamp", rows[0].timestamp.toString(Qt::ISODate)},
                          {"device_serial", "A1234"},
                          {"bp_result", 200},
                          {"preg_features", 0},
                          {"uterus_features", 0},
                          {"ovary_features", 0},
                          {"fluid_features", 0},
                          {"eid", "DE 200"},
                          {"recording_id", "rec-1"},
                          {"recording_filename", "cow-1.mp4"}}));
    // No recording: neither member; the third row's own id, never another's.
    QVERIFY(!events[1].contains("recording_id") && !events[1].contains("recording_filename"));
    QCOMPARE(events[1].value("eid").toString(), QString("DE 12"));
    QCOMPARE(events[2].value("recording_id").toString(), QString("rec-2"));
    QVERIFY(log.contains("No associated recording, pass"));
    QVERIFY(log.contains("Video " + missing + " does not exist on the filesystem, continue."));
    QVERIFY(log.contains("Recording " + missing + " does not exist."));
    QVERIFY(log.contains("PruneState removed 1 AI recording files"));
    QVERIFY(!log.mentions("tok-9") && !log.mentions("secret"));
}

void TestStatisticsUploader::failureKeepsTheRowForTheNextRun()
{
    Bench bench;
    QVERIFY(bench.ok);
    const QString video = bench.root.writeFile("/home/dunlith/data/cow-2.mp4", "video");
    bench.addScans({{video, 40}});
    // 200 is not the 201 the service confirms with.
    bench.cloud.scanReply = HttpResponse{200, R"({"detail":"queued"})"};
    LogCapture log;
    QVERIFY(bench.run());
    QCOMPARE(bench.rows().size(), 1);
    QVERIFY(QFile::exists(video));
    QVERIFY(log.contains("Unsuccessful post: HTTP response 200"));
    QVERIFY(log.contains("Reply data: {\"detail\":\"queued\"}"));
    QVERIFY(!log.mentions("PruneState removed"));

    // The next run sends video and recording again, then the scan event.
    bench.cloud.scanReply = HttpResponse{201, "{}"};
    QVERIFY(bench.run());
    QCOMPARE(bench.rows().size(), 0);
    QCOMPARE(bench.cloud.server.requestsTo("/api/data/recording").size(), 2);
    QCOMPARE(bench.cloud.bodies("/api/data/scan-event").last().value("recording_id").toString(), QString("rec-2"));
    QVERIFY(!QFile::exists(video));
}

// An AI recording still being written is neither uploaded nor pruned: the
// store would keep the part written so far, and the prune delete the clip
// under the recorder. The other clips go; a scan that names it waits for
// the next run.
void TestStatisticsUploader::clipBeingRecordedWaitsForTheNextRun()
{
    Bench bench;
    QVERIFY(bench.ok);
    const QString video = bench.root.writeFile("/home/dunlith/data/cow-3.mp4", "growing");
    const QString sidecar = bench.root.writeFile("/home/dunlith/data/cow-3.mp4.bin", "s");
    const QString older = bench.root.writeFile("/home/dunlith/data/older/cow-1.mp4", "older");
    ClipsInProgress::Hold recording = ClipsInProgress::Instance()->hold(video);
    QVERIFY(bench.run());
    QVERIFY(QFile::exists(video) && QFile::exists(sidecar));
    QVERIFY(!QFile::exists(older));
    QCOMPARE(bench.store.keys(), QStringList({"A1234/older/cow-1.mp4"}));

    bench.addScans({{video, 40}});
    LogCapture log;
    QVERIFY(bench.run());
    QCOMPARE(bench.rows().size(), 1);
    QVERIFY(QFile::exists(video));
    QCOMPARE(bench.store.keys(), QStringList({"A1234/older/cow-1.mp4"}));
    QVERIFY(log.contains("Not uploaded: " + video + " is being recorded"));

    recording.reset();
    QVERIFY(bench.run());
    QCOMPARE(bench.rows().size(), 0);
    QVERIFY(!QFile::exists(video));
    QCOMPARE(bench.store.object("A1234/cow-3.mp4"), QByteArray("growing"));
}

void TestStatisticsUploader::recordingReplyWithoutIdFails()
{
    Bench bench;
    QVERIFY(bench.ok);
    bench.addScans({{bench.root.writeFile("/home/dunlith/data/cow-3.mp4", "video"), 1}});
    bench.cloud.recordingReply = HttpResponse{201, R"({"name":"cow-3.mp4"})"};
    LogCapture log;
    QVERIFY(bench.run());
    QVERIFY(log.contains("Invalid json response, missing id"));
    QCOMPARE(bench.cloud.server.requestsTo("/api/data/scan-event").size(), 0);
    QCOMPARE(bench.rows().size(), 1);
}

void TestStatisticsUploader::tokenErrorEndsTheRun()
{
    Bench bench;
    QVERIFY(bench.ok);
    bench.addScans({{QString(), 1}});
    bench.cloud.tokenReply = HttpResponse{401, "{}"};
    LogCapture log;
    QVERIFY(bench.run());
    QVERIFY(log.contains("Failed to transition to: UploadVideoRecordState"));
    QCOMPARE(bench.cloud.server.requestsTo("/api/auth/token").size(), 2); // one retry
    QCOMPARE(bench.cloud.server.requestsTo("/api/data/scan-event").size(), 0);
    QCOMPARE(bench.rows().size(), 1);
}

void TestStatisticsUploader::noDatabaseGoesToPruning()
{
    Bench bench;
    QVERIFY(bench.ok);
    const QString file = bench.root.writeFile("/home/dunlith/data/a/b/deep.mp4", "deep");
    LogCapture log;
    QVERIFY(bench.run());
    QVERIFY(log.contains("DB ai_stats.sqlite does not exist!"));
    QVERIFY(log.contains("Failed to get records from database"));
    QCOMPARE(bench.store.keys(), QStringList({"A1234/a/b/deep.mp4"}));
    QVERIFY(!QFile::exists(file));

    // A failed pruning upload removes nothing and still ends the run.
    const QString kept = bench.root.writeFile("/home/dunlith/data/kept.mp4", "kept");
    loadSecrets(bench.root,
                {{"r2Endpoint", bench.store.endpoint()},
                 {"r2AccessKey", c_StoreAccessKey},
                 {"r2SecretKey", c_StoreSecretKey},
                 {"r2BucketName", "no-such-bucket"}});
    log.clear();
    QVERIFY(bench.run());
    QVERIFY(log.contains("Failed to upload AI recording files: kept.mp4"));
    QVERIFY(QFile::exists(kept));
}

void TestStatisticsUploader::silentServiceTimesOut()
{
    // The service takes the "recording" request and never answers: the
    // request is aborted after 10 s without data, and the run ends.
    Bench bench;
    QVERIFY(bench.ok);
    bench.addScans({{bench.root.writeFile("/home/dunlith/data/cow-4.mp4", "video"), 1}});
    bench.cloud.recordingReply = HttpResponse{201, "{}", "application/json", true};
    LogCapture log;
    QVERIFY(bench.run());
    QVERIFY2(log.mentions("Network reply error ("), qPrintable(log.all()));
    QCOMPARE(bench.rows().size(), 1);
}

// The service streams the "recording" reply without end, or sends a byte
// now and then and never finishes it; or the object store does so with its
// answer to the video's PUT, once it has the file: the request fails with
// the bound it passed, the run ends, the row stays and the process holds no
// more than the reply's cap of it.
void TestStatisticsUploader::repliesWithoutEnd_data()
{
    QTest::addColumn<EndlessBody>("body");
    QTest::addColumn<bool>("fromStore");
    QTest::addColumn<QStringList>("lines");
    const QString put = QStringLiteral("Failed to put A1234/cow-5.mp4 into S3 bucket quellmar-test");
    QTest::newRow("streams without end")
        << EndlessBody::Stream << false
        << QStringList{"Network reply error (OperationCanceledError): the reply is larger than 65536 bytes"};
    QTest::newRow("never finishes")
        << EndlessBody::Trickle << false
        << QStringList{"Network reply error (OperationCanceledError): the reply did not finish within 60 s"};
    QTest::newRow("store streams without end")
        << EndlessBody::Stream << true << QStringList{put, "NetworkError - the reply is larger than 65536 bytes"};
    QTest::newRow("store never finishes")
        << EndlessBody::Trickle << true << QStringList{put, "NetworkError - the reply did not finish within 60 s"};
}

void TestStatisticsUploader::repliesWithoutEnd()
{
    QFETCH(EndlessBody, body);
    QFETCH(bool, fromStore);
    QFETCH(QStringList, lines);
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope(clock);
    Bench bench;
    QVERIFY(bench.ok);
    const QString video = bench.root.writeFile("/home/dunlith/data/cow-5.mp4", QByteArray(200000, 'v'));
    bench.addScans({{video, 1}});
    if (fromStore) {
        bench.cloud.storeReply.endless = body;
        bench.useStore(QStringLiteral("http://s3.localhost:%1").arg(bench.cloud.server.port()));
    } else {
        bench.cloud.recordingReply = HttpResponse{201, "{}"};
        bench.cloud.recordingReply.endless = body;
    }
    LogCapture log;
    const qint64 before = residentBytes();
    auto* uploader = new StatisticsUploader();
    QSignalSpy finished(uploader, &QState::finished);
    uploader->start();
    if (body == EndlessBody::Trickle) {
        // The reply has begun; its clock runs from before it (the store's
        // from the file's last byte), which each look moves a minute on.
        QTRY_VERIFY_WITH_TIMEOUT(bench.cloud.server.endlessSent() >= 5, 30000);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advanceUs(qint64(61000) * 1000), finished.count() == 1), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    uploader->deleteLater();
    for (const QString& line : lines)
        QVERIFY2(log.contains(line), qPrintable(log.all()));
    if (fromStore)
        QCOMPARE(bench.cloud.server.requestsTo("/A1234/cow-5.mp4").value(0).body.size(), 200000);
    QCOMPARE(bench.cloud.server.requestsTo("/api/data/scan-event").size(), 0);
    QCOMPARE(bench.rows().size(), 1);
    QVERIFY(QFile::exists(video));
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < qint64(32) << 20, qPrintable(QString("%1 bytes more").arg(grown)));
}

void TestStatisticsUploader::requestStateEntryContract_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a signal event") << 0 << "Unsupported entry event: ";
    QTest::newRow("a signal with one argument") << 1 << "Invalid argument count";
    QTest::newRow("a number as token type") << 2 << "Invalid type for tokenType argument int, expected String";
}

void TestStatisticsUploader::requestStateEntryContract()
{
    QFETCH(int, entry);
    QFETCH(QString, message);
    Emitter emitter;
    StatisticsUploader::StateContext context;
    QStateMachine machine;
    auto* start = new QState(&machine);
    auto* request = new UploadScanRecordState(&context, &machine);
    auto* failed = new QFinalState(&machine);
    request->addTransition(request, &StatisticsUploaderRequestState::failure, failed);
    if (entry == 0)
        start->addTransition(request);
    else if (entry == 1)
        start->addTransition(&emitter, &Emitter::one, request);
    else
        start->addTransition(&emitter, &Emitter::wrongTypes, request);
    machine.setInitialState(start);
    QSignalSpy finished(&machine, &QStateMachine::finished);
    QSignalSpy started(&machine, &QStateMachine::started);
    LogCapture log;
    machine.start();
    QTRY_COMPARE(started.count(), 1); // in its first state, where the emitter's signals lead on
    emit emitter.one("x");
    emit emitter.wrongTypes(3, "x");
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY2(log.mentions(message), qPrintable(log.all()));
}

QUELLMAR_PEER_TEST_MAIN(TestStatisticsUploader)
#include "tst_statisticsuploader.moc"
