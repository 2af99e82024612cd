// The object-store uploader, the upload job and presigned URLs against
// s3rver on loopback: the keys the objects get, refusals and missing files,
// a store that stops answering, the job behind its progress dialog, and a
// PUT through a presigned URL.
#include "CloudFixture.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "TestSetting.h"
#include "cloud/AwsUploader.h"
#include "cloud/ObjectStoreClient.h"
#include "cloud/UploadFiles.h"
#include "cloud/UploadJobUi.h"
#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

namespace {

QJsonObject storeSecrets(const QString& endpoint, const QString& bucket = c_StoreBucket)
{
    return {{"r2Endpoint", endpoint},
            {"r2AccessKey", c_StoreAccessKey},
            {"r2SecretKey", c_StoreSecretKey},
            {"r2BucketName", bucket}};
}

// The upload's dialog as the job drives it; the operator closes it (Freeze)
// once it shows the end.
class RecordingProgress : public UploadProgress {
public:
    explicit RecordingProgress(QStringList& events)
        : m_Events(events)
    {
    }
    void setProgressAndMessage(int value, const QString& message) override
    {
        m_Events << QStringLiteral("%1 %2").arg(value).arg(message);
    }
    void showFinished() override
    {
        m_Events << QStringLiteral("end shown");
        QTimer::singleShot(0, this, [this] {
            m_Events << QStringLiteral("operator closes");
            close();
        });
    }
    void close() override
    {
        if (!m_Closed)
            m_Events << QStringLiteral("closed");
        m_Closed = true;
        m_Loop.quit();
    }
    void exec() override
    {
        if (!m_Closed)
            m_Loop.exec();
    }

private:
    QStringList& m_Events;
    QEventLoop m_Loop;
    bool m_Closed = false;
};

struct RecordingUploadUi : UploadJobUi {
    RecordingUploadUi() { UploadJobServices::Instance()->setUi(this); }
    ~RecordingUploadUi() override { UploadJobServices::Instance()->setUi(nullptr); }
    std::unique_ptr<UploadProgress> progress(const QString& title, QWidget* parent) override
    {
        events << QStringLiteral("dialog %1%2").arg(title, parent ? " over a parent" : "");
        return std::make_unique<RecordingProgress>(events);
    }
    QStringList events;
};

Settings::Environment bareEnvironment()
{
    Settings::Environment env;
    env.bootVariable = [](const QString&) { return QStringLiteral("N/A"); };
    return env;
}

} // namespace

class TestObjectStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { SecretsProvider::resetForTest(); }
    void keysKeepSerialAndDataFolder();
    void missingFileStalledAndRefusedStore();
    void uploadJobStopsAtFirstFailure();
    void emptyUploadJob();
    void uploadJobBehindItsDialog_data();
    void uploadJobBehindItsDialog();
    void presignedPutWithContentMd5();
};

void TestObjectStore::initTestCase()
{
    QUELLMAR_REQUIRE_PEER(ObjectStorePeer::installed(),
                          "s3rver is not installed (scripts/setup-debian.sh installs it)");
}

void TestObjectStore::keysKeepSerialAndDataFolder()
{
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    loadSecrets(root, storeSecrets(store.endpoint()));
    const QString elsewhere = root.writeFile("/home/dunlith/users/Unassigned/clip.mp4", "elsewhere");
    const QString first = root.writeFile("/home/dunlith/data/2026-12-01/clip.mp4", "first day");
    const QString second = root.writeFile("/home/dunlith/data/2026-12-02/clip.mp4", "second day");

    AwsUploader uploader("NONE");
    QVERIFY(uploader.initialize());
    // No serial in the environment: "generic".
    QVERIFY(uploader.upload(elsewhere));
    QVERIFY(writeUbootEnv(root, "serial=A1234\n"));
    QVERIFY(uploader.upload(elsewhere));
    QVERIFY(uploader.upload(first));
    QVERIFY(uploader.upload(second));
    QCOMPARE(
        store.keys(),
        QStringList({"A1234/2026-12-01/clip.mp4", "A1234/2026-12-02/clip.mp4", "A1234/clip.mp4", "generic/clip.mp4"}));
    QCOMPARE(store.object("A1234/2026-12-01/clip.mp4"), QByteArray("first day"));
    QCOMPARE(store.object("A1234/2026-12-02/clip.mp4"), QByteArray("second day"));
    QCOMPARE(store.object("A1234/clip.mp4"), QByteArray("elsewhere"));
}

void TestObjectStore::missingFileStalledAndRefusedStore()
{
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    QVERIFY(writeUbootEnv(root, "serial=A1234\n"));
    loadSecrets(root, storeSecrets(store.endpoint()));
    LogCapture log;
    AwsUploader uploader("NONE");
    QVERIFY(uploader.initialize());

    const QString missing = root.file("/home/dunlith/data/gone.mp4");
    QVERIFY(!uploader.upload(missing));
    QVERIFY(log.contains("File " + missing + " does not exist!"));

    // A store that stops answering: the stalled PUT is given up; once the
    // store is back the same uploader stores the next file.
    ObjectStoreClient::setStallTimeoutSeconds(2);
    QVERIFY(store.pause());
    log.clear();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!uploader.upload(root.writeFile("/home/dunlith/data/stalled.mp4", QByteArray(4096, 's'))));
    store.resume();
    ObjectStoreClient::setStallTimeoutSeconds(ObjectStoreClient::c_DefaultStallSeconds);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    const QStringList errors = log.messagesAt(qlog::error);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0], QString("Failed to put A1234/stalled.mp4 into S3 bucket quellmar-test"));
    QVERIFY2(errors[1].startsWith("NetworkError - Timeout"), qPrintable(errors[1]));

    QVERIFY(uploader.upload(root.writeFile("/home/dunlith/data/clip.mp4", "fine")));
    QCOMPARE(store.object("A1234/clip.mp4"), QByteArray("fine"));

    // A bucket the store does not have.
    loadSecrets(root, storeSecrets(store.endpoint(), "no-such-bucket"));
    QVERIFY(uploader.initialize());
    log.clear();
    QVERIFY(!uploader.upload(root.file("/home/dunlith/data/clip.mp4")));
    QCOMPARE(log.messagesAt(qlog::error),
             QStringList({"Failed to put A1234/clip.mp4 into S3 bucket no-such-bucket",
                          "NoSuchBucket - The specified bucket does not exist"}));
}

void TestObjectStore::uploadJobStopsAtFirstFailure()
{
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    QVERIFY(writeUbootEnv(root, "serial=A1234\n"));
    loadSecrets(root, storeSecrets(store.endpoint()));
    const QList<QFileInfo> files{QFileInfo(root.writeFile("/home/dunlith/data/a.mp4", "a")),
                                 QFileInfo(root.writeFile("/home/dunlith/data/b.mp4", "b")),
                                 QFileInfo(root.writeFile("/home/dunlith/data/c.mp4", "c"))};
    QFile::remove(files[1].absoluteFilePath());

    auto* job = new UploadFiles(files, nullptr);
    QSignalSpy done(job, &UploadFiles::uploadFinished);
    QObject::connect(job, &UploadFiles::uploadFinished, job, &QObject::deleteLater);
    QPointer<UploadFiles> alive(job);
    QVERIFY(job->startNoDialog());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QCOMPARE(done.first().first().toString(), QString("b.mp4"));
    QCOMPARE(store.keys(), QStringList({"A1234/a.mp4"}));
    // Released by its receiver; its worker goes with it.
    QTRY_VERIFY(alive.isNull());
}

void TestObjectStore::emptyUploadJob()
{
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    loadSecrets(root, storeSecrets(store.endpoint()));
    UploadFiles job({}, nullptr);
    QSignalSpy done(&job, &UploadFiles::uploadFinished);
    QVERIFY(job.startNoDialog());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QCOMPARE(done.first().first().toString(), QString());
    QCOMPARE(store.keys(), QStringList());
}

void TestObjectStore::uploadJobBehindItsDialog_data()
{
    QTest::addColumn<int>("shutdownAfterUpload"); // -1: no such setting
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("ending");
    QTest::addColumn<QString>("error");
    const QStringList byItself{"closed"};
    const QStringList byTheOperator{"end shown", "operator closes", "closed"};
    QTest::newRow("shutdown after upload") << 1 << QStringList() << byItself << "";
    QTest::newRow("operator there") << 0 << QStringList() << byTheOperator << "";
    QTest::newRow("setting unreadable") << -1 << QStringList() << byTheOperator << "";
    QTest::newRow("second file fails") << 0 << QStringList{"b.mp4"} << byTheOperator << "Failed to export b.mp4";
}

// start(): the dialog follows the files and closes at the end by itself
// when the scanner is to power down afterwards, else it waits for the
// operator; the outcome comes back when it has closed.
void TestObjectStore::uploadJobBehindItsDialog()
{
    QFETCH(int, shutdownAfterUpload);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, ending);
    QFETCH(QString, error);
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    QVERIFY(writeUbootEnv(root, "serial=A1234\n"));
    loadSecrets(root, storeSecrets(store.endpoint()));
    Settings settings(bareEnvironment());
    Settings::setInstance(&settings);
    const auto release = qScopeGuard([] { Settings::setInstance(nullptr); });
    if (shutdownAfterUpload >= 0)
        settings.addSetting(new TestSetting("ShutdownAfterUpload", shutdownAfterUpload, 0, 1, 1));
    QList<QFileInfo> files;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        files << QFileInfo(root.writeFile(QStringLiteral("/home/dunlith/data/") + name, name));
    for (const QString& name : missing)
        QFile::remove(root.file("/home/dunlith/data/" + name));
    RecordingUploadUi ui;
    LogCapture log;

    UploadFiles job(files, nullptr);
    QString text = "untouched";
    QCOMPARE(job.start(text), error.isEmpty());
    QCOMPARE(text, error.isEmpty() ? QString("untouched") : error);
    const QStringList uploaded = missing.isEmpty() ? QStringList{"0 Initializing", "0 a.mp4", "33 b.mp4", "66 c.mp4"}
                                                   : QStringList{"0 Initializing", "0 a.mp4", "33 b.mp4"};
    QCOMPARE(ui.events, QStringList{"dialog Upload"} + uploaded + ending);
    QCOMPARE(store.keys().size(), missing.isEmpty() ? 3 : 1);
    QCOMPARE(log.messagesAt(qlog::error).contains("Failed to get ShutdownAfterUpload setting."),
             shutdownAfterUpload < 0);
}

void TestObjectStore::presignedPutWithContentMd5()
{
    TestRoot root;
    ObjectStorePeer store(root.file("/s3"));
    QVERIFY(store.waitReady());
    loadSecrets(root, storeSecrets(store.endpoint()));
    const QByteArray video = "phone video bytes";
    const QString file = root.writeFile("/tmp/clip.mp4", video);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(video, QCryptographicHash::Md5).toBase64());
    auto put = [&](const QString& url, const QString& header) {
        QStringList arguments{"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-T", file};
        if (!header.isEmpty())
            arguments << "-H" << header;
        QProcess curl;
        curl.start("curl", arguments << url);
        curl.waitForFinished(30000);
        return curl.readAllStandardOutput();
    };

    const QString plain = AwsUploader::generatePresignedPutUrl("A1234/plain.mp4", QString(), 604800);
    QVERIFY(
        plain.startsWith(QStringLiteral("http://quellmar-test.s3.localhost:%1/A1234/plain.mp4?").arg(store.port())));
    QVERIFY(plain.contains("X-Amz-Expires=604800"));
    QVERIFY(plain.contains("X-Amz-SignedHeaders=host&"));
    QCOMPARE(put(plain, QString()), QByteArray("200"));
    QCOMPARE(store.object("A1234/plain.mp4"), video);

    // The digest is signed as a header (the store here checks no
    // signatures; the signer's tests prove the header is covered).
    const QString signedMd5 = AwsUploader::generatePresignedPutUrl("A1234/md5.mp4", md5, 604800);
    QVERIFY(signedMd5.contains("X-Amz-SignedHeaders=content-md5%3Bhost&"));
    QCOMPARE(put(signedMd5, "Content-MD5: " + md5), QByteArray("200"));
    QCOMPARE(store.object("A1234/md5.mp4"), video);

    LogCapture log;
    QCOMPARE(AwsUploader::generatePresignedPutUrl(QString(), QString(), 60), QString());
    QVERIFY(log.contains("Failed to generate pre-signed URL for key: "));
}

QUELLMAR_PEER_TEST_MAIN(TestObjectStore)
#include "tst_objectstore.moc"
