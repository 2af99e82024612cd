// The update check and the ranged download against a local HTTP server: the
// request the check sends, every kind of reply, the resume of a partial
// file, the writer's verification and rename, and the recovery from cut
// connections, rejected links, a server ignoring the range, a lying
// Content-Length, a Wi-Fi loss and a pulled stick.
#include "FakeWifi.h"
#include "LogCapture.h"
#include "TestBus.h"
#include "UpdateFixture.h"

#include "settings/Settings.h"
#include "simboard/SimClock.h"
#include "update/UpdateDownloader.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The outcome signals of one requested download, in the order they came.
struct Outcome {
    // The spies record from construction on, so an Outcome has to exist before downloadLatest() is
    // called: some failures are reported inside that call and would otherwise be missed. A second
    // Outcome on the same downloader counts from zero, which lets one test judge two downloads
    // apart.
    explicit Outcome(UpdateDownloader& d)
        : complete(&d, &UpdateDownloader::notifyDownloadComplete)
        , failed(&d, &UpdateDownloader::notifyDownloadFailed)
        , canceled(&d, &UpdateDownloader::notifyDownloadCanceled)
        , state(&d, &UpdateDownloader::notifyDownloadStateChanged)
        , retrying(&d, &UpdateDownloader::notifyDownloadRetrying)
    {
    }
    // State changes and retries are left out, since a download can report several of them. Tests
    // compare this sum with 1 to show that a download ended once and in one way.
    int ends() const { return complete.count() + failed.count() + canceled.count(); }
    // The condition is looked at before any waiting, so an end that was already reported returns
    // at once. Meanwhile the event loop runs, which the local server and the downloader both need.
    // False means that the time ran out.
    bool waitForEnd(int ms = 30000)
    {
        return QTest::qWaitFor([this] { return ends() > 0; }, ms);
    }
    // Gives the text of the latest failure, or a null string when there was none, so a comparison
    // with an expected text also fails cleanly when the download did not fail.
    QString failure() const { return failed.isEmpty() ? QString() : failed.last().at(0).toString(); }
    QSignalSpy complete, failed, canceled, state, retrying;
};

// Brings the downloader to the point where downloadLatest() has metadata to work with. A refused
// check returns false at once; a reply that announces nothing returns false after the 10 s have
// passed. The spy is made before the request so that the signal cannot slip by.
bool checkAndWait(UpdateDownloader& d)
{
    QSignalSpy available(&d, &UpdateDownloader::notifyUpdateAvailable);
    return d.checkForUpdate() && available.wait(10000);
}

} // namespace

// Qt's meta-type system has to know the enum before it can be a column of a test table and be read
// back with QFETCH.
Q_DECLARE_METATYPE(EndlessBody)

class TestUpdateDownloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checkSendsUnitAndVersion_data();
    void checkSendsUnitAndVersion();
    void checkReplies_data();
    void checkReplies();
    void secondCheckWhileInFlightIsRefused();
    void checkRepliesWithoutEnd_data();
    void checkRepliesWithoutEnd();
    void downloadsVerifiesAndRenames();
    void resumesPartialFileWithRange();
    void completePartialFileIsOnlyVerified();
    void unusablePartialsAreDiscarded_data();
    void unusablePartialsAreDiscarded();
    void refusesNamesOutsideTheStick_data();
    void refusesNamesOutsideTheStick();
    void checksumIgnoresLetterCase();
    void wrongChecksumRemovesPartial();
    void startFailures_data();
    void startFailures();
    void retriesCutConnectionsWithResume();
    void retryBudgetRunsOutWithoutProgress();
    void serverIgnoringRangeRestartsFromZero();
    void shortEndsResume_data();
    void shortEndsResume();
    void bodyLargerThanAnnouncedStopsAtTheSize_data();
    void bodyLargerThanAnnouncedStopsAtTheSize();
    void rejectedLinkIsRefreshedOnce();
    void refreshNamingAnotherArchiveFails();
    void rejectedOffsetDiscardsPartial();
    void cancelKeepsPartialForResume();
    void cancelWhileWaitingForRetry();
    void wifiLossEndsDownloadAfterGrace();
    void wifiReconnectWithinGraceContinues();
    void pulledStickEndsDownload();
    void progressReportsRateAndEta();

private:
    // The private system bus of the fake Wi-Fi daemon.
    std::unique_ptr<TestBus> m_Bus;
};

void TestUpdateDownloader::initTestCase()
{
    // Registration under this name lets a WifiBss be carried as a signal argument through queued
    // connections, which look the type up by name at run time.
    qRegisterMetaType<WifiBss>("WifiBss");
    // Before any system-bus call: the fake Wi-Fi daemon lives on it.
    m_Bus = std::make_unique<TestBus>();
    // A failure here makes Qt Test skip all the test slots, so a bus that did not start shows up
    // once, with its daemon's own messages.
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

void TestUpdateDownloader::checkSendsUnitAndVersion_data()
{
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QVariant>("suffix");
    // The version is split at the first dash: 2.8.1-rc-2 becomes 2.8.1 and rc-2, and the later
    // dash stays in the suffix.
    QTest::newRow("suffix with dashes") << QByteArray("serial=QYR-7\nmodel_id=LITE\n") << "2.8.1-rc-2"
                                        << "QYR-7"
                                        << "2.8.1" << QVariant("rc-2");
    // The invalid QVariant stands for a key that must be absent from the request, which is not the
    // same as an empty suffix. The serial is compared as text, and a missing key reads as an empty
    // string too.
    QTest::newRow("no suffix, no serial") << QByteArray("model_id=LITE\n") << "2.8.1"
                                          << ""
                                          << "2.8.1" << QVariant();
}

void TestUpdateDownloader::checkSendsUnitAndVersion()
{
    QFETCH(QByteArray, env);
    QFETCH(QString, version);
    // The fixture comes before the downloader because it sets the application version, the boot
    // environment and the secrets that the request is made from.
    UpdateFixture f(env, version);
    // False when mkenvimage could not run or failed. Without this line the test would go on with
    // no usable environment and fail later on the serial or the model, far from the cause.
    QVERIFY(f.envOk);
    // Status 204 is the service's answer for no update, the shortest way to a finished check when
    // just the request matters.
    f.server.checkStatus = 204;
    UpdateDownloader d;
    // The network's set-up (the bearer plug-ins) waits for the first
    // request: the start makes the downloader, not the request.
    QVERIFY(d.findChildren<QNetworkAccessManager*>().isEmpty());
    QSignalSpy none(&d, &UpdateDownloader::notifyNoUpdateAvailable);
    QVERIFY(d.checkForUpdate());
    QVERIFY(none.wait(30000));
    QCOMPARE(d.findChildren<QNetworkAccessManager*>().size(), 1);
    QCOMPARE(f.server.checkRequests().size(), 1);
    const TestHttpServer::Request request = f.server.checkRequests().first();
    QCOMPARE(request.path, QByteArray("/api/updates/check")); // the shipped endpoint
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(!request.headers.contains("authorization"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QFETCH(QString, serial);
    QCOMPARE(body.value("serial").toString(), serial);
    // The fixture's Settings report PRO as the model, so LITE shows that the request takes the
    // model from the boot environment.
    QCOMPARE(body.value("model_id").toString(), QString("LITE"));
    QFETCH(QString, current);
    QCOMPARE(body.value("current_version").toString(), current);
    QFETCH(QVariant, suffix);
    // Presence is compared first, because reading a missing key as text would give the same empty
    // string as an empty suffix.
    QCOMPARE(body.contains("current_version_suffix"), suffix.isValid());
    if (suffix.isValid())
        QCOMPARE(body.value("current_version_suffix").toString(), suffix.toString());
}

void TestUpdateDownloader::checkReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("announced"); // null: a failure
    QTest::addColumn<QString>("failure");
    // The size 1.9 is cut to 1, not rounded to 2. checkReplies() recognises this row by the beta
    // ending and expects 1 there, and 5 in the other accepted rows.
    const QByteArray full = R"({"version":"2.9.0","version_suffix":"beta","filename":"u.tar","url":"http://x/u.tar",)"
                            R"("checksum":"ab","size":1.9})";
    QTest::newRow("suffix appended, size cut") << 200 << full << "2.9.0-beta"
                                               << "";
    QTest::newRow("empty suffix")
        << 200
        << QByteArray(R"({"version":"2.9.0","version_suffix":"","filename":"u.tar","url":"u","checksum":"a","size":5})")
        << "2.9.0"
        << "";
    // The version is shown to the operator: only a plain version label.
    QTest::newRow("suffix with dashes")
        << 200
        << QByteArray(
               R"({"version":"2.8.1","version_suffix":"rc-2","filename":"u.tar","url":"u","checksum":"a","size":5})")
        << "2.8.1-rc-2"
        << "";
    const QString invalid = "Update check response has an invalid version";
    // The shared tail begins with a comma and closes the object, so each row's first part must
    // open the object and end right after a complete version or suffix value. The remaining fields
    // are valid, which leaves the version as the sole reason for the refusal.
    const QByteArray rest = R"(,"filename":"u.tar","url":"u","checksum":"a","size":5})";
    QTest::newRow("markup version") << 200
                                    << QByteArray(R"({"version":"<b style='color:red;font-size:60px'>Service notice: )"
                                                  R"(unplug the probe</b>")") +
            rest << QString() << invalid;
    QTest::newRow("markup in suffix") << 200
                                      << QByteArray(R"({"version":"2.9.0","version_suffix":"<h1>call us</h1>")") + rest
                                      << QString() << invalid;
    QTest::newRow("line break") << 200 << QByteArray(R"({"version":"2.9.0\nCall 555")") + rest << QString() << invalid;
    QTest::newRow("65 characters") << 200 << QByteArray(R"({"version":")") + QByteArray(65, '9') + "\"" + rest
                                   << QString() << invalid;
    // Several keys are missing here, yet the message names the checksum: that test has to come
    // before the general one for required fields.
    QTest::newRow("no checksum, other keys missing too")
        << 200 << QByteArray(R"({"version":"2.9.0"})") << QString() << "Checksum not provided by server.";
    QTest::newRow("size zero") << 200
                               << QByteArray(R"({"version":"2","filename":"u.tar","url":"u","checksum":"a","size":0})")
                               << QString() << "Update check response is missing required fields";
    // 1e300 is a valid JSON number but fits no 64-bit integer, and converting it to one is
    // undefined in C++. The range has to be checked while the value is still a double.
    QTest::newRow("size beyond any integer")
        << 200 << QByteArray(R"({"version":"2","filename":"u.tar","url":"u","checksum":"a","size":1e300})") << QString()
        << "Update check response is missing required fields";
    // 0.5 is above zero as a double but is cut to 0 as an integer, so a test for a positive number
    // before the conversion would let an empty archive through.
    QTest::newRow("size below one") << 200
                                    << QByteArray(
                                           R"({"version":"2","filename":"u.tar","url":"u","checksum":"a","size":0.5})")
                                    << QString() << "Update check response is missing required fields";
    QTest::newRow("size missing") << 200 << QByteArray(R"({"version":"2","filename":"u.tar","url":"u","checksum":"a"})")
                                  << QString() << "Update check response is missing required fields";
    // The body is valid JSON and merely not an object. The parser therefore has no error to
    // report, which is why the message ends in Qt's text for success.
    QTest::newRow("array body") << 200 << QByteArray("[1,2]") << QString()
                                << "Failed to parse update check response: no error occurred";
    QTest::newRow("status 202") << 202 << QByteArray() << QString() << "Unexpected HTTP status from update check: 202";
}

void TestUpdateDownloader::checkReplies()
{
    QFETCH(int, status);
    QFETCH(QString, announced);
    QFETCH(QString, failure);
    UpdateFixture f;
    f.server.checkStatus = status;
    QFETCH(QByteArray, body);
    f.server.checkBody = body;
    UpdateDownloader d;
    QSignalSpy available(&d, &UpdateDownloader::notifyUpdateAvailable);
    QSignalSpy failed(&d, &UpdateDownloader::notifyCheckFailed);
    QVERIFY(d.checkForUpdate());
    // The sum must be exactly 1: a reply that raised both signals would step past the condition
    // and run into the time-out.
    QTRY_VERIFY_WITH_TIMEOUT(available.count() + failed.count() == 1, 30000);
    // Null and not empty is the mark of a failure row, so the data rows have to use QString()
    // there and not an empty literal.
    if (announced.isNull()) {
        QCOMPARE(failed.first().at(0).toString(), failure);
    } else {
        QCOMPARE(available.first().at(0).toString(), announced);
        QVERIFY(d.expectedSize() > 0);
        QCOMPARE(d.expectedSize(), d.fileName() == "u.tar" && announced.endsWith("beta") ? qint64(1) : qint64(5));
    }
}

// A refused check returns false and sends nothing, so three calls in which the second is refused
// leave two requests and two signals. The third call shows that the reply to the first cleared the
// in-flight mark.
void TestUpdateDownloader::secondCheckWhileInFlightIsRefused()
{
    UpdateFixture f;
    f.server.checkStatus = 204;
    UpdateDownloader d;
    QSignalSpy none(&d, &UpdateDownloader::notifyNoUpdateAvailable);
    QVERIFY(d.checkForUpdate());
    QVERIFY(!d.checkForUpdate());
    QVERIFY(none.wait(30000));
    QVERIFY(d.checkForUpdate());
    QVERIFY(none.wait(30000));
    QCOMPARE(f.server.checkRequests().size(), 2);
    QCOMPARE(none.count(), 2);
}

// The service streams the check's reply without end, or sends a byte now
// and then and never finishes it: the check fails with the bound it passed
// and the process holds no more than the reply's cap of it.
void TestUpdateDownloader::checkRepliesWithoutEnd_data()
{
    QTest::addColumn<EndlessBody>("body");
    QTest::addColumn<QString>("why");
    QTest::newRow("streams without end") << EndlessBody::Stream << "the reply is larger than 65536 bytes";
    QTest::newRow("never finishes") << EndlessBody::Trickle << "the reply did not finish within 60 s";
}

void TestUpdateDownloader::checkRepliesWithoutEnd()
{
    QFETCH(EndlessBody, body);
    QFETCH(QString, why);
    // The simulated clock is in place before the downloader is built and outlives it, as locals
    // are destroyed in reverse order. The reply's time limit runs on this clock, so the test need
    // not sit through 60 real seconds.
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope(clock);
    UpdateFixture f;
    f.server.checkEndless = body;
    UpdateDownloader d;
    QSignalSpy failed(&d, &UpdateDownloader::notifyCheckFailed);
    // Taken before the request, so that the later difference covers what the check itself made the
    // process keep.
    const qint64 before = residentBytes();
    QVERIFY(d.checkForUpdate());
    if (body == EndlessBody::Trickle) {
        // The clock moves on once the server has really begun to trickle. The limit is then shown
        // to cover a reply that keeps bringing bytes, and not just one that is silent.
        QTRY_VERIFY_WITH_TIMEOUT(*f.server.checkEndlessSent >= 5, 30000);
        // The constant is in milliseconds and the clock takes microseconds, hence the factor of
        // 1000.
        clock.advanceUs(qint64(UpdateDownloader::c_CheckReplyTimeoutMs) * 1000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.first().at(0).toString(), "Failed to check for update: " + why);
    const qint64 grown = residentBytes() - before;
    // 32 << 20 is 33554432 bytes, far above the 65536 byte cap. The margin absorbs what the
    // allocator and the network classes take, while a reply gathered without bound would still
    // exceed it.
    QVERIFY2(grown < qint64(32) << 20, qPrintable(QString("%1 bytes more").arg(grown)));
    // The next check runs.
    f.server.checkEndless = EndlessBody::None;
    f.server.checkStatus = 204;
    QSignalSpy none(&d, &UpdateDownloader::notifyNoUpdateAvailable);
    QVERIFY(d.checkForUpdate());
    QVERIFY(none.wait(30000));
}

// Follows a download with nothing to resume: the bytes go to update.partial, are verified there,
// and the file gets its final name last. A file called update.tar is thereby one that has passed
// its checksum.
void TestUpdateDownloader::downloadsVerifiesAndRenames()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(300000);
    f.announce(content);
    // A leftover of some other archive cannot be resumed for this one, and it takes up room on the
    // stick; starting a download is expected to clear it away.
    f.root.writeFile("/run/media/sda1/old.partial", "stale");
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    QSignalSpy verifying(&d, &UpdateDownloader::notifyVerifyingDownload);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QCOMPARE(out.complete.first().at(0).toString(), f.stickFile("update.tar"));
    QCOMPARE(f.readStick("update.tar"), content);
    QVERIFY(!QFile::exists(f.stickFile("update.partial")));
    QVERIFY(!QFile::exists(f.stickFile("old.partial")));
    QCOMPARE(verifying.count(), 1);
    // One report for the start and one for the end. This exact count holds because nothing is
    // retried here; each further attempt reports the running state again.
    QCOMPARE(out.state.count(), 2);
    QCOMPARE(out.state.at(0).at(0).toBool(), true);
    QCOMPARE(out.state.at(1).at(0).toBool(), false);
    QVERIFY(!f.server.archiveRequests().first().headers.contains("range"));
    QCOMPARE(d.getDownloadState(), UpdateDownloader::Finished);
}

// The stick already holds the first 50000 of 200000 bytes. The request must ask from offset 50000,
// which is the first byte missing since offsets count from zero, and the final comparison shows
// that the two parts meet without a gap or an overlap.
void TestUpdateDownloader::resumesPartialFileWithRange()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(200000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", content.left(50000));
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    QSignalSpy progress(&d, &UpdateDownloader::notifyDownloadProgress);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QCOMPARE(f.server.archiveRequests().first().headers.value("range"), QByteArray("bytes=50000-"));
    // Progress counts the saved bytes from its first report, so the operator's display starts at a
    // quarter and not at zero.
    QCOMPARE(progress.first().at(0).toLongLong(), qint64(50000));
    QCOMPARE(f.readStick("update.tar"), content);
}

// With all 4096 bytes present, a range from 4096 would begin past the end and a server could
// reject it. The download therefore goes straight to the checksum and the rename without any
// request for the archive.
void TestUpdateDownloader::completePartialFileIsOnlyVerified()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(4096);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", content);
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QVERIFY(f.server.archiveRequests().isEmpty());
    QCOMPARE(f.readStick("update.tar"), content);
}

void TestUpdateDownloader::unusablePartialsAreDiscarded_data()
{
    QTest::addColumn<int>("partialSize");
    QTest::newRow("empty") << 0;
    // The archive in the test has 8000 bytes, so a partial file of 9000 cannot be a beginning of
    // it.
    QTest::newRow("larger than the archive") << 9000;
}

void TestUpdateDownloader::unusablePartialsAreDiscarded()
{
    QFETCH(int, partialSize);
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(8000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", QByteArray(partialSize, 'x'));
    LogCapture log;
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QVERIFY(log.contains(QStringLiteral("Discarding unusable partial file '%1' (%2 bytes)")
                             .arg(f.stickFile("update.partial"))
                             .arg(partialSize)));
    // Once the partial file is discarded there is no offset left, and the request asks for the
    // whole archive.
    QVERIFY(!f.server.archiveRequests().first().headers.contains("range"));
    QCOMPARE(f.readStick("update.tar"), content);
}

// The name comes from the server's reply and becomes part of a path on the stick, so separators
// and parent steps have to be refused before any file is opened. The dots-only row has two dots
// before its ending, and the last row has nothing before it.
void TestUpdateDownloader::refusesNamesOutsideTheStick_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("upper-case ending") << "update.TAR";
    QTest::newRow("parent folder") << "../update.tar";
    QTest::newRow("sub folder") << "x/update.tar";
    QTest::newRow("absolute") << "/home/dunlith/update.tar";
    QTest::newRow("dots only") << "...tar";
    QTest::newRow("backslash") << "..\\update.tar";
    QTest::newRow("only the ending") << ".tar";
}

void TestUpdateDownloader::refusesNamesOutsideTheStick()
{
    QFETCH(QString, name);
    UpdateFixture f;
    f.announce(UpdateFixture::payload(1000), name);
    // announce() derives the served path from the name. A plain path here leaves the odd name to
    // matter in the downloader alone.
    f.server.archivePath = "/a.tar";
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    // Read without waiting: the name is refused inside downloadLatest(), before a request or a
    // file exists. That is also why the one state report says not running, with no start before
    // it.
    QCOMPARE(out.failure(), QStringLiteral("Unexpected update filename '%1'.").arg(name));
    QCOMPARE(out.state.count(), 1);
    QCOMPARE(out.state.first().at(0).toBool(), false);
    QVERIFY(f.server.archiveRequests().isEmpty());
    QCOMPARE(QDir(f.root.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(f.stick).entryList(QDir::Files), QStringList());
}

// The fixture's digest is lower-case hexadecimal. Announcing it in capitals shows that the same
// digest is accepted in either spelling.
void TestUpdateDownloader::checksumIgnoresLetterCase()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(5000);
    f.announce(content, "update.tar", "2.9.0", UpdateFixture::sha256(content).toUpper());
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
}

// The file has its full size, so keeping it would be of no use: the next download would find it
// complete, send no request and fail on the same bytes again. Removing it lets the next try start
// afresh.
void TestUpdateDownloader::wrongChecksumRemovesPartial()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(5000);
    const QString wrong = UpdateFixture::sha256("something else");
    f.announce(content, "update.tar", "2.9.0", wrong);
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.failure(),
             QStringLiteral("Checksum verification failed.\nExpected: %1\nGot: %2")
                 .arg(wrong, UpdateFixture::sha256(content)));
    QVERIFY(!QFile::exists(f.stickFile("update.partial")));
    QVERIFY(!QFile::exists(f.stickFile("update.tar")));
}

void TestUpdateDownloader::startFailures_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("stick");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no check yet") << false << true << "No update metadata available. Please check for updates first.";
    QTest::newRow("no stick") << true << false << "No USB drive found. Please insert a USB drive and try again.";
}

void TestUpdateDownloader::startFailures()
{
    QFETCH(bool, checked);
    UpdateFixture f;
    f.announce(UpdateFixture::payload(1000));
    UpdateDownloader d;
    // Without a check the downloader has no name, size or checksum to work with, which is the
    // first row's case.
    if (checked)
        QVERIFY(checkAndWait(d));
    QFETCH(bool, stick);
    // The mount tables change after the check and before the download, so the stick has to be
    // looked for when the download starts.
    f.attachStick(stick);
    Outcome out(d);
    d.downloadLatest();
    QFETCH(QString, failure);
    // Both failures are reported within downloadLatest(), hence no wait. The single state report
    // and the single end also show that the transfer was not begun.
    QCOMPARE(out.failure(), failure);
    QCOMPARE(out.ends(), 1);
    QCOMPARE(out.state.count(), 1);
    QCOMPARE(d.getDownloadState(), UpdateDownloader::Failed);
}

void TestUpdateDownloader::retriesCutConnectionsWithResume()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(400000);
    f.announce(content);
    // Three cuts in a row, each after new bytes: the budget comes back.
    using Fault = TestHttpServer::Fault;
    f.server.faults = {
        {Fault::CutAfter, 100000}, {Fault::CutAfter, 100000}, {Fault::CutAfter, 50000}, {Fault::CutAfter, 50000}};
    LogCapture log;
    UpdateDownloader d;
    // Shortens the pause before each retry so that four of them take little time; it has to be set
    // before the first cut.
    d.setRetryDelayMs(50);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    // The four cuts let through at most 300000 of the 400000 bytes, so the download cannot finish
    // before the fifth request, which has no fault left to meet.
    d.downloadLatest();
    QVERIFY(out.waitForEnd(60000));
    QCOMPARE(out.complete.count(), 1);
    QCOMPARE(f.readStick("update.tar"), content);
    QCOMPARE(out.retrying.count(), 4);
    // Four cuts with a budget of three retries: each attempt that got
    // further than the last gave the budget back. (How far each resumed
    // depends on how many queued blocks the stop dropped.)
    QCOMPARE(f.server.archiveRequests().size(), 5);
    QVERIFY(log.mentions("(attempt 1 of 3)"));
    // Each attempt reports the transfer running; the end comes once.
    int ends = 0;
    for (const QList<QVariant>& report : out.state)
        ends += report.at(0).toBool() ? 0 : 1;
    QCOMPARE(ends, 1);
    QCOMPARE(out.state.last().at(0).toBool(), false);
}

// The counterpart of the test above: each reply is cut before its first byte, so nothing gives the
// budget back. The first request and three retries make four, and the download then fails.
void TestUpdateDownloader::retryBudgetRunsOutWithoutProgress()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(100000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", content.left(25000));
    using Fault = TestHttpServer::Fault;
    f.server.faults = {{Fault::CutAfter, 0}, {Fault::CutAfter, 0}, {Fault::CutAfter, 0}, {Fault::CutAfter, 0}};
    LogCapture log;
    UpdateDownloader d;
    d.setRetryDelayMs(50);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd(60000));
    QCOMPARE(out.ends(), 1);
    QVERIFY2(out.failure().startsWith("Download failed: "), qPrintable(out.failure()));
    // 25000 of 100000 bytes are saved, hence the 25%. The message tells the operator that the next
    // download goes on from there.
    QVERIFY2(
        out.failure().endsWith("\n\nThe downloaded portion was saved; pressing Download again will resume from 25%."),
        qPrintable(out.failure()));
    for (int attempt = 1; attempt <= 3; ++attempt)
        QVERIFY(log.mentions(QStringLiteral("(attempt %1 of 3)").arg(attempt)));
    QCOMPARE(f.server.archiveRequests().size(), 4);
    // The partial file must come through the failed attempts unchanged, neither cut nor
    // lengthened, or the promised resume would produce a wrong archive.
    QCOMPARE(f.readStick("update.partial"), content.left(25000));
}

// The server answers the range request with the whole file. Appending that to the 60000 bytes on
// the stick would give 180000 for an archive of 120000, so the partial file has to be emptied and
// written from the start. Its wrong filling makes any kept byte show in the comparison.
void TestUpdateDownloader::serverIgnoringRangeRestartsFromZero()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(120000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", QByteArray(60000, 'z')); // not even the right bytes
    f.server.faults = {{TestHttpServer::Fault::IgnoreRange, 0}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QCOMPARE(f.readStick("update.tar"), content);
}

// A reply that ends cleanly short of the announced size is a cut transfer:
// the partial file keeps every byte it brought and the next request resumes
// it. A length one kilobyte short completes on the second request; a
// server whose file is shorter than it announced ends each resume with
// nothing new and fails after the three retries, the partial file kept.
void TestUpdateDownloader::shortEndsResume_data()
{
    QTest::addColumn<int>("served"); // bytes of the announced file the server has
    QTest::addColumn<int>("understated"); // bytes the first reply's length leaves out
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("failure"); // empty: the download completes

    // The first reply brings 50000 - 1000 = 49000 bytes, so the second request starts at 49000 and
    // fetches the last 1000.
    QTest::newRow("length short once") << 50000 << 1000 << 2 << QString();
    // 40000 of 50000 bytes is the 80% in the message. The four requests are the first one and the
    // three retries, which bring nothing new.
    QTest::newRow("file short on the server")
        << 40000 << 0 << 4
        << QStringLiteral("Download failed: the server ended the transfer after 40000 of 50000 bytes\n\nThe downloaded "
                          "portion was saved; pressing Download again will resume from 80%.");
}

void TestUpdateDownloader::shortEndsResume()
{
    QFETCH(int, served);
    QFETCH(int, understated);
    QFETCH(int, requests);
    QFETCH(QString, failure);
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(50000);
    f.announce(content);
    // Replaced after announce(), so the announced size and checksum still describe the full 50000
    // bytes while the server may hold fewer.
    f.server.archive = content.left(served);
    if (understated > 0)
        f.server.faults = {{TestHttpServer::Fault::ShortLength, understated}};
    LogCapture log;
    UpdateDownloader d;
    d.setRetryDelayMs(50);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd(60000));
    QCOMPARE(out.ends(), 1);
    const QList<TestHttpServer::Request> sent = f.server.archiveRequests();
    QCOMPARE(sent.size(), requests);
    // The first resume asks for the bytes after all that the short reply brought.
    QCOMPARE(sent.at(1).headers.value("range"), "bytes=" + QByteArray::number(served - understated) + "-");
    // A short file must be caught by its size before it is verified. A checksum failure would
    // delete the partial file, and with it the bytes that the resume builds on.
    QVERIFY(!log.mentions("Checksum verification failed."));
    if (failure.isEmpty()) {
        QCOMPARE(out.complete.count(), 1);
        QCOMPARE(f.readStick("update.tar"), content);
        return;
    }
    QCOMPARE(out.failure(), failure);
    for (int attempt = 1; attempt <= 3; ++attempt)
        QVERIFY(log.mentions(QStringLiteral("(attempt %1 of 3)").arg(attempt)));
    QCOMPARE(f.readStick("update.partial"), content.left(served));
    QVERIFY(!QFile::exists(f.stickFile("update.tar")));
}

// A server that sends more than it announced, with a length that says so
// or with none and no end: the stick gets the announced bytes at most, and
// the operator the reason rather than a checksum or a write error.
void TestUpdateDownloader::bodyLargerThanAnnouncedStopsAtTheSize_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("length of 20 MiB") << true;
    QTest::newRow("no length, 20 MiB more") << false;
}

void TestUpdateDownloader::bodyLargerThanAnnouncedStopsAtTheSize()
{
    QFETCH(bool, withLength);
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(100000);
    f.announce(content);
    // With a length, the reply declares 100000 + 20971520 = 21071520 bytes, so the excess can be
    // seen from the headers. Without one it shows only as the bytes come in, and the downloader
    // has to count them.
    if (withLength)
        f.server.archive = content + QByteArray(20 << 20, 'x');
    else
        f.server.faults = {{TestHttpServer::Fault::Endless, 20 << 20}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.failure(), QString("The download is larger than announced"));
    QVERIFY(!QFile::exists(f.stickFile("update.tar")));
    // The failure can be reported while the transfer is still being wound up. The file's size is
    // looked at after that, when it no longer changes.
    QTRY_VERIFY(!d.isDownloadInProgress());
    QVERIFY(QFileInfo(f.stickFile("update.partial")).size() <= content.size());
}

// A 403 is taken as a link that is no longer accepted: the downloader runs the check again for a
// new one and repeats the request. The two checks counted here are the test's own and this
// refresh.
void TestUpdateDownloader::rejectedLinkIsRefreshedOnce()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(60000);
    f.announce(content);
    using Fault = TestHttpServer::Fault;
    f.server.faults = {{Fault::Status, 403}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    QCOMPARE(f.server.checkRequests().size(), 2);
    QCOMPARE(out.retrying.count(), 1);

    // A second 403 right after a refresh, before any new byte, is not refreshed again.
    QFile::remove(f.stickFile("update.tar"));
    // The first 403 leads to a refresh, the third check in all. The second comes before any new
    // byte and ends the download; refreshing again could go round without end.
    f.server.faults = {{Fault::Status, 403}, {Fault::Status, 403}};
    Outcome again(d);
    d.downloadLatest();
    QVERIFY(again.waitForEnd());
    QVERIFY2(again.failure().startsWith("Download failed: "), qPrintable(again.failure()));
    QCOMPARE(f.server.checkRequests().size(), 3);
}

// The bytes on the stick belong to the archive of the first check. If the refreshed reply names
// another one, resuming would join two different files, so the download fails and asks for a new
// check.
void TestUpdateDownloader::refreshNamingAnotherArchiveFails()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(60000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", content.left(1000));
    f.server.faults = {{TestHttpServer::Fault::Status, 403}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    const QByteArray oldArchive = f.server.archive;
    // Only the check's reply is to change. announce() also swaps the served archive and its path,
    // so both are put back on the next two lines, and the refused link still has its own file
    // behind it.
    f.announce(UpdateFixture::payload(70000), "other.tar", "3.0.0");
    f.server.archivePath = "/update.tar";
    f.server.archive = oldArchive;
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.failure(), QString("A different update version is now available. Please check for updates again."));
    // The saved part is kept, as it is still a true beginning of the archive it was made for.
    QCOMPARE(f.readStick("update.partial"), content.left(1000));
}

// Status 416 means that the server cannot serve the offset asked for. Repeating the request with
// the same partial file would be rejected in the same way, so the file is dropped and the second
// request carries no range.
void TestUpdateDownloader::rejectedOffsetDiscardsPartial()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(60000);
    f.announce(content);
    f.root.writeFile("/run/media/sda1/update.partial", content.left(1000));
    f.server.faults = {{TestHttpServer::Fault::Status, 416}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.complete.count(), 1);
    const QList<TestHttpServer::Request> gets = f.server.archiveRequests();
    QCOMPARE(gets.size(), 2);
    QCOMPARE(gets[0].headers.value("range"), QByteArray("bytes=1000-"));
    QVERIFY(!gets[1].headers.contains("range"));
}

void TestUpdateDownloader::cancelKeepsPartialForResume()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(200000);
    f.announce(content);
    // The slowed reply keeps the transfer running long enough to be canceled in the middle; at
    // full speed it could be over first.
    f.server.faults = {{TestHttpServer::Fault::Slow, 10000, 100}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.stickFile("update.partial")).size() >= 20000, 30000);
    d.cancelDownload();
    // Canceling a running transfer takes two steps: the call sets this state, and the canceled
    // signal follows later through the event loop. The state must be read before waiting.
    QCOMPARE(d.getDownloadState(), UpdateDownloader::Canceling);
    QVERIFY(out.waitForEnd());
    QCOMPARE(out.canceled.count(), 1);
    QCOMPARE(out.canceled.first().at(0).toBool(), true);
    QCOMPARE(out.state.last().at(0).toBool(), false);
    // Measured after the end was reported, when the file is no longer being written, because the
    // resumed request is compared with this exact number.
    const qint64 kept = QFileInfo(f.stickFile("update.partial")).size();
    QVERIFY(kept > 0 && kept < content.size());
    // The kept bytes must be an unbroken beginning of the archive. A block dropped in the middle
    // by the cancel would leave a gap that a later resume could not repair.
    QCOMPARE(f.readStick("update.partial"), content.left(int(kept)));

    Outcome resumed(d);
    d.downloadLatest();
    QVERIFY(resumed.waitForEnd());
    QCOMPARE(resumed.complete.count(), 1);
    QCOMPARE(f.server.archiveRequests().last().headers.value("range"),
             QStringLiteral("bytes=%1-").arg(kept).toLatin1());
    QCOMPARE(f.readStick("update.tar"), content);
}

void TestUpdateDownloader::cancelWhileWaitingForRetry()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(100000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::CutAfter, 30000}};
    // The retry delay runs on the process clock: the test moves it on.
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    UpdateDownloader d;
    d.setRetryDelayMs(1000);
    const QList<ClockTimer*> timers = d.findChildren<ClockTimer*>();
    // The test takes the downloader's one ClockTimer child to be the retry timer, looked up before
    // the check. A further timer of this type made in the constructor would need another way to
    // tell them apart.
    QCOMPARE(timers.size(), 1);
    QSignalSpy retryDue(timers.first(), &ClockTimer::timeout);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QTRY_COMPARE_WITH_TIMEOUT(d.getDownloadState(), UpdateDownloader::WaitingRetry, 30000);
    QVERIFY(d.isRecovering());
    d.cancelDownload();
    // No transfer is running during the retry delay, so the cancel is complete when the call
    // returns and needs no wait.
    QCOMPARE(out.canceled.count(), 1);
    // 1000 * 1000 microseconds is the 1000 ms set as the retry delay, so the timer falls due
    // exactly now, after the cancel.
    clock.advanceUs(1000 * 1000);
    QTRY_COMPARE(retryDue.size(), 1); // the retry timer finds the state changed
    // The request that was cut is still the only one: the late timer must neither start the
    // transfer again nor report a second end.
    QCOMPARE(f.server.archiveRequests().size(), 1);
    QCOMPARE(out.ends(), 1);
    QCOMPARE(d.getDownloadState(), UpdateDownloader::Finished);
}

void TestUpdateDownloader::wifiLossEndsDownloadAfterGrace()
{
    UpdateFixture f;
    FakeWifi wifi(m_Bus->address());
    QVERIFY(wifi.isReady());
    // The fake reports a joined network before the downloader exists, so there is a connection to
    // lose when left() is called.
    wifi.reportMode(WifiCommon::Station);
    wifi.joined("Ranch");
    f.services.setWifiManager(wifi.get());
    const QByteArray content = UpdateFixture::payload(400000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::Slow, 10000, 100}};
    LogCapture log;
    UpdateDownloader d;
    // The grace is cut to 300 ms for the test. The slowed transfer has to outlast it, or the
    // download would complete before the loss could end it.
    d.setWifiGraceMs(300);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.stickFile("update.partial")).size() >= 10000, 30000);
    wifi.left();
    QVERIFY(out.waitForEnd());
    QVERIFY2(out.failure().startsWith("Wi-Fi was disconnected during download.\n\nThe downloaded portion was saved"),
             qPrintable(out.failure()));
    QVERIFY(log.mentions("Wi-Fi disconnected from 'Ranch' during download; aborting in 10 s unless it reconnects."));
    // Losing the network does not spoil what was already written, so the partial file stays for a
    // later resume.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.stickFile("update.partial")).size() > 0, 30000);
}

void TestUpdateDownloader::wifiReconnectWithinGraceContinues()
{
    UpdateFixture f;
    FakeWifi wifi(m_Bus->address());
    QVERIFY(wifi.isReady());
    wifi.reportMode(WifiCommon::Station);
    wifi.joined("Ranch");
    f.services.setWifiManager(wifi.get());
    const QByteArray content = UpdateFixture::payload(100000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::Slow, 20000, 100}};
    LogCapture log;
    UpdateDownloader d;
    d.setWifiGraceMs(400);
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.stickFile("update.partial")).size() > 0, 30000);
    wifi.left();
    // The same network is back at once, well inside the 400 ms. The pending abort has to be
    // dropped then, or it would still end the download later on.
    wifi.joined("Ranch");
    QVERIFY(out.waitForEnd());
    // The same download runs through to its end after the reconnect, without another call to
    // downloadLatest().
    QCOMPARE(out.complete.count(), 1);
    QVERIFY(log.contains("Wi-Fi reconnected within the grace period; download continues."));
}

void TestUpdateDownloader::pulledStickEndsDownload()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(300000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::Slow, 10000, 100}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    d.downloadLatest();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.stickFile("update.partial")).size() > 0, 30000);
    f.services.setUsbAttached(false);
    // The failure is reported from within setUsbAttached(), so it is there without a wait. It
    // names the stick, where the write errors that a pulled stick causes would say less.
    QCOMPARE(out.failure(), QString("USB drive was disconnected during download."));
    QCOMPARE(out.ends(), 1);
    // The writer thread's stop report, which the downloader keeps to itself,
    // has its time to come and change nothing.
    QTest::qWait(300);
    QCOMPARE(out.ends(), 1);
}

void TestUpdateDownloader::progressReportsRateAndEta()
{
    UpdateFixture f;
    const QByteArray content = UpdateFixture::payload(60000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::Slow, 4000, 200}};
    UpdateDownloader d;
    QVERIFY(checkAndWait(d));
    Outcome out(d);
    QSignalSpy progress(&d, &UpdateDownloader::notifyDownloadProgress);
    d.downloadLatest();
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 3, 30000);
    QCOMPARE(progress.first().at(2).toLongLong(), qint64(-1)); // no rate before two samples
    // The third report is the first one looked at for a rate. Its arguments are, in order, the
    // bytes so far, the total, the bytes per second and the seconds left.
    const QList<QVariant> later = progress.at(2);
    QVERIFY(later.at(2).toLongLong() > 0);
    QVERIFY(later.at(3).toLongLong() >= 0);
    QCOMPARE(later.at(1).toLongLong(), qint64(content.size()));
    const int before = progress.count();
    d.republishProgress();
    // Republishing sends one report within the call, so a view opened in mid-download need not
    // wait for the next block to have something to show.
    QCOMPARE(progress.count(), before + 1);
    // The index before - 1 is the last report ahead of the republished one. The byte count may
    // have grown since then but must not fall back.
    QVERIFY(progress.last().at(0).toLongLong() >= progress.at(before - 1).at(0).toLongLong());
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(content.size()));
    QVERIFY(out.waitForEnd());
    const int count = progress.count();
    d.republishProgress(); // outside a download: nothing
    QCOMPARE(progress.count(), count);
}

// Unlike the formatting tests, these need an application object, since the network, the timers and
// the waits all run on its event loop.
QTEST_MAIN(TestUpdateDownloader)
#include "tst_updatedownloader.moc"
