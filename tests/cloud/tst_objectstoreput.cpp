// The object-store client's PUT over libcurl against a loopback server of
// the test's own (no s3rver): the request that leaves (method, the bucket's
// host, the key, the signed headers, the file's bytes) and how each answer
// reads: stored, the store's XML error, a bare status, nobody listening.
#include "TestRoot.h"
#include "cloud/ObjectStoreClient.h"

#include "LocalHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <future>

namespace {

ObjectStoreConfig configFor(quint16 port)
{
    ObjectStoreConfig config;
    // Any name below "localhost" is the loopback to curl: the bucket's
    // virtual host reaches the test's server.
    config.endpoint = ObjectStoreConfig::parseEndpoint(QStringLiteral("http://localhost:%1").arg(port));
    config.credentials.accessKey = "AKIDEXAMPLE";
    config.credentials.secretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    return config;
}

// putFile blocks its caller: it runs on a thread of its own while this
// thread serves the request; a watchdog ends the wait.
ObjectStoreClient::PutResult putAside(const ObjectStoreClient& client, const QString& bucket, const QString& key,
                                      const QString& path)
{
    std::future<ObjectStoreClient::PutResult> put =
        std::async(std::launch::async, [&] { return client.putFile(bucket, key, path); });
    QElapsedTimer watchdog;
    watchdog.start();
    while (put.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && watchdog.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (put.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ObjectStoreClient::PutResult late;
        late.errorName = QStringLiteral("the PUT did not return");
        return late;
    }
    return put.get();
}

} // namespace

class TestObjectStorePut : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void nobodyListening();
};

void TestObjectStorePut::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("errorMessage");

    QTest::newRow("stored") << 200 << QByteArray() << true << QString() << QString();
    QTest::newRow("store's error document")
        << 404
        << QByteArray("<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code>"
                      "<Message>The specified bucket does not exist</Message></Error>")
        << false << "NoSuchBucket"
        << "The specified bucket does not exist";
    QTest::newRow("bare status") << 503 << QByteArray() << false << "HttpError"
                                 << "HTTP status 503";
}

void TestObjectStorePut::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, errorName);
    QFETCH(QString, errorMessage);

    TestRoot root;
    const QByteArray content = "frame data\n" + QByteArray(3000, 'x');
    const QString path = root.writeFile("/home/dunlith/data/clip.mp4", content);
    LocalHttpServer server([&](const HttpRequest&) { return HttpResponse{status, body, "application/xml"}; });
    const ObjectStoreClient client(configFor(server.port()));

    const ObjectStoreClient::PutResult result = putAside(client, "herd", "A1234/2026-12-01/clip.mp4", path);
    QCOMPARE(result.errorName, errorName);
    QCOMPARE(result.errorMessage, errorMessage);
    QCOMPARE(result.ok, ok);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.path, QByteArray("/A1234/2026-12-01/clip.mp4"));
    QCOMPARE(request.headers.value("host"), QByteArray("herd.localhost:") + QByteArray::number(server.port()));
    QCOMPARE(request.headers.value("x-amz-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
    QVERIFY2(request.headers.value("authorization").startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/"),
             request.headers.value("authorization").constData());
    QVERIFY(!request.headers.contains("expect"));
    QCOMPARE(request.body, content);
}

void TestObjectStorePut::nobodyListening()
{
    TestRoot root;
    const QString path = root.writeFile("/home/dunlith/data/clip.mp4", "frame data");
    quint16 port = 0;
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        port = taken.serverPort();
    }
    const ObjectStoreClient client(configFor(port));
    const ObjectStoreClient::PutResult result = putAside(client, "herd", "clip.mp4", path);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorName, QString("NetworkError"));
    QVERIFY2(result.errorMessage.contains("connect", Qt::CaseInsensitive), qPrintable(result.errorMessage));
}

QTEST_MAIN(TestObjectStorePut)
#include "tst_objectstoreput.moc"
