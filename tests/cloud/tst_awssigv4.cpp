// The request signer against AWS's published Signature Version 4 values,
// against botocore (the reference implementation, Debian's python3-botocore)
// for the uploader's own request forms, and against curl --aws-sigv4 on a
// request curl sends to a local server.
#include "LocalHttpServer.h"
#include "cloud/AwsSigV4.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

namespace {

const QByteArray c_EmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The test suite's credentials and the S3 documentation's.
const AwsSigV4::Credentials c_SuiteKeys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
const AwsSigV4::Credentials c_S3DocKeys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};

QDateTime utc(const char* stamp)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(stamp), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    time.setTimeSpec(Qt::UTC);
    return time;
}

QString signatureOf(const QByteArray& authorization)
{
    return QString::fromLatin1(authorization.mid(authorization.indexOf("Signature=") + 10));
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Path and query items of a URL, the query sorted: the same URL whatever
// order its parameters come in.
QStringList urlParts(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    QStringList parts{parsed.scheme() + QStringLiteral("://") + parsed.authority() + parsed.path(QUrl::FullyEncoded)};
    QStringList items;
    for (const auto& item : QUrlQuery(parsed).queryItems(QUrl::FullyEncoded))
        items << item.first + QLatin1Char('=') + item.second;
    items.sort();
    return parts + items;
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace

class TestAwsSigV4 : public QObject {
    Q_OBJECT

private slots:
    void publishedHeaderVectors_data();
    void publishedHeaderVectors();
    void canonicalRequestOfTheSuite();
    void publishedPresignVector();
    void matchesBotocore();
    void matchesCurl();
};

void TestAwsSigV4::publishedHeaderVectors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("payloadHash");
    QTest::addColumn<bool>("s3");
    QTest::addColumn<QString>("signature");

    const Headers suiteDate{{"X-Amz-Date", "20150830T123600Z"}};
    QTest::newRow("suite get-vanilla") << QByteArray("GET") << "https://example.amazonaws.com/" << suiteDate
                                       << c_EmptyHash << false
                                       << "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
    QTest::newRow("suite get-vanilla-query-order-key-case")
        << QByteArray("GET") << "https://example.amazonaws.com/?Param2=value2&Param1=value1" << suiteDate << c_EmptyHash
        << false << "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500";

    const QByteArray s3Date = "20130524T000000Z";
    QTest::newRow("S3 GET Object with a range")
        << QByteArray("GET") << "https://examplebucket.s3.amazonaws.com/test.txt"
        << Headers{{"Range", "bytes=0-9"}, {"x-amz-content-sha256", c_EmptyHash}, {"x-amz-date", s3Date}} << c_EmptyHash
        << true << "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41";
    const QByteArray welcome = AwsSigV4::sha256Hex("Welcome to Amazon S3.");
    QTest::newRow("S3 PUT Object, a path with $")
        << QByteArray("PUT") << "https://examplebucket.s3.amazonaws.com/test$file.text"
        << Headers{{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                   {"x-amz-date", s3Date},
                   {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
                   {"x-amz-content-sha256", welcome}}
        << welcome << true << "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd";
    QTest::newRow("S3 GET Bucket with a query")
        << QByteArray("GET") << "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J"
        << Headers{{"x-amz-content-sha256", c_EmptyHash}, {"x-amz-date", s3Date}} << c_EmptyHash << true
        << "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7";
}

void TestAwsSigV4::publishedHeaderVectors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, payloadHash);
    QFETCH(bool, s3);
    QFETCH(QString, signature);
    AwsSigV4::Request request{method, QUrl(url), headers, payloadHash};
    const QDateTime time = s3 ? utc("20130524T000000Z") : utc("20150830T123600Z");
    const AwsSigV4::Scope scope = s3 ? AwsSigV4::Scope{"us-east-1", "s3"} : AwsSigV4::Scope{"us-east-1", "service"};
    const QByteArray authorization = AwsSigV4::authorization(request, s3 ? c_S3DocKeys : c_SuiteKeys, scope, time);
    QCOMPARE(signatureOf(authorization), signature);
    QVERIFY(authorization.startsWith("AWS4-HMAC-SHA256 Credential=" + (s3 ? c_S3DocKeys : c_SuiteKeys).accessKey + '/' +
                                     time.toString("yyyyMMdd").toLatin1() + "/us-east-1/"));
}

void TestAwsSigV4::canonicalRequestOfTheSuite()
{
    // The intermediate steps as the suite publishes them for get-vanilla.
    const AwsSigV4::Request request{
        "GET", QUrl("https://example.amazonaws.com/"), {{"X-Amz-Date", "20150830T123600Z"}}, c_EmptyHash};
    const QByteArray canonical = AwsSigV4::canonicalRequest(request);
    QCOMPARE(canonical,
             QByteArray("GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n") +
                 c_EmptyHash);
    QCOMPARE(AwsSigV4::stringToSign(canonical, utc("20150830T123600Z"), {"us-east-1", "service"}),
             QByteArray("AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
                        "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63"));
}

void TestAwsSigV4::publishedPresignVector()
{
    // The S3 documentation's query-string example: GET test.txt for a day.
    const AwsSigV4::Request request{"GET", QUrl("https://examplebucket.s3.amazonaws.com/test.txt"), {}, {}};
    const QString url = QString::fromLatin1(
        AwsSigV4::presign(request, c_S3DocKeys, {"us-east-1", "s3"}, utc("20130524T000000Z"), 86400));
    QCOMPARE(urlParts(url),
             QStringList({"https://examplebucket.s3.amazonaws.com/test.txt", "X-Amz-Algorithm=AWS4-HMAC-SHA256",
                          "X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request",
                          "X-Amz-Date=20130524T000000Z", "X-Amz-Expires=86400",
                          "X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404",
                          "X-Amz-SignedHeaders=host"}));
}

void TestAwsSigV4::matchesBotocore()
{
    struct Presign {
        const char* key;
        const char* md5;
        qint64 expires;
    };
    // The uploader's forms: keys with folders, blanks, non-ASCII letters and
    // reserved characters; with and without a signed Content-MD5.
    const QList<Presign> presigns = {
        {"A1234/clip.mp4", "", 604800},
        {"A1234/2026/12/clip 01.mp4", "1B2M2Y8AsgTpgAmY7PhCfg==", 604800},
        {"generic/Kuh_Müller+(1)&x=y.mp4", "XrY7u+Ae7tCTyyK7j1rNww==", 3600},
    };
    const QString endpoint = QStringLiteral("https://acct.r2.example.com");
    const QByteArray bucket = "quellmar-media";
    const AwsSigV4::Credentials keys{"R2ACCESSKEY", "r2/secret+key"};
    const char* stamp = "20261217T101500Z";

    QJsonArray cases;
    for (const Presign& p : presigns)
        cases.append(QJsonObject{{"kind", "presign"},
                                 {"endpoint", endpoint},
                                 {"bucket", QString::fromLatin1(bucket)},
                                 {"key", QString::fromUtf8(p.key)},
                                 {"contentMd5", p.md5},
                                 {"expires", p.expires},
                                 {"time", stamp},
                                 {"accessKey", "R2ACCESSKEY"},
                                 {"secretKey", "r2/secret+key"},
                                 {"region", "auto"}});
    // The uploader's PUT: unsigned payload, the date and hash headers signed.
    const QString putUrl = QStringLiteral("https://quellmar-media.acct.r2.example.com:8443/A1234/2026/clip 01.mp4");
    cases.append(
        QJsonObject{{"kind", "header"},
                    {"method", "PUT"},
                    {"url", QString::fromLatin1(QUrl(putUrl).toEncoded())},
                    {"headers", QJsonObject{{"X-Amz-Date", stamp}, {"X-Amz-Content-SHA256", "UNSIGNED-PAYLOAD"}}},
                    {"time", stamp},
                    {"accessKey", "R2ACCESSKEY"},
                    {"secretKey", "r2/secret+key"},
                    {"region", "auto"},
                    {"service", "s3"}});

    QProcess golden;
    golden.start(python(), {QString::fromLocal8Bit(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/cloud/sigv4_golden.py"});
    QVERIFY2(golden.waitForStarted(10000), "/usr/bin/python3 with python3-botocore is needed");
    golden.write(QJsonDocument(cases).toJson());
    golden.closeWriteChannel();
    QVERIFY(golden.waitForFinished(60000));
    QVERIFY2(golden.exitCode() == 0, golden.readAllStandardError().constData());
    const QJsonArray results = QJsonDocument::fromJson(golden.readAllStandardOutput()).array();
    QCOMPARE(results.size(), cases.size());

    for (int i = 0; i < presigns.size(); ++i) {
        AwsSigV4::Request request;
        request.method = "PUT";
        request.url = QUrl(QStringLiteral("https://%1.acct.r2.example.com/").arg(QString::fromLatin1(bucket)) +
                           QString::fromUtf8(presigns[i].key));
        if (*presigns[i].md5)
            request.headers = {{"Content-MD5", presigns[i].md5}};
        const QString ours =
            QString::fromLatin1(AwsSigV4::presign(request, keys, {"auto", "s3"}, utc(stamp), presigns[i].expires));
        QCOMPARE(urlParts(ours), urlParts(results[i].toObject().value("url").toString()));
    }
    AwsSigV4::Request put{"PUT",
                          QUrl(putUrl),
                          {{"x-amz-date", stamp}, {"x-amz-content-sha256", AwsSigV4::c_UnsignedPayload}},
                          AwsSigV4::c_UnsignedPayload};
    QCOMPARE(QString::fromLatin1(AwsSigV4::authorization(put, keys, {"auto", "s3"}, utc(stamp))),
             results.last().toObject().value("authorization").toString());
}

void TestAwsSigV4::matchesCurl()
{
    // curl signs with the current time; the server keeps what it sent and
    // the same request is signed again here from those headers.
    LocalHttpServer server([](const HttpRequest&) { return HttpResponse{200, "{}"}; });
    QProcess curl;
    const QString url =
        server.url() + QStringLiteral("/quellmar-media/A1234/sub/clip%2001.mp4?partNumber=2&uploadId=x");
    curl.start(QStringLiteral("curl"),
               {"-sS", "--aws-sigv4", "aws:amz:auto:s3", "--user", "R2ACCESSKEY:r2/secret+key", "-X", "PUT", "-H",
                "Content-MD5: XrY7u+Ae7tCTyyK7j1rNww==", "--data-binary", "frame bytes", url});
    QVERIFY(curl.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 30000);
    QCOMPARE(curl.exitCode(), 0);

    const HttpRequest sent = server.requests().first();
    const QByteArray authorization = sent.headers.value("authorization");
    const int from = authorization.indexOf("SignedHeaders=") + 14;
    const QList<QByteArray> signedNames = authorization.mid(from, authorization.indexOf(',', from) - from).split(';');
    QVERIFY2(signedNames.contains("content-md5") || signedNames.contains("x-amz-date"), authorization.constData());
    AwsSigV4::Request request;
    request.method = sent.method;
    request.url = QUrl(server.url() + QString::fromLatin1(sent.path));
    for (const QByteArray& name : signedNames)
        request.headers.append({name, sent.headers.value(name)});
    request.payloadHash = sent.headers.value("x-amz-content-sha256", AwsSigV4::sha256Hex(sent.body));
    QCOMPARE(AwsSigV4::authorization(request, {"R2ACCESSKEY", "r2/secret+key"}, {"auto", "s3"},
                                     utc(sent.headers.value("x-amz-date").constData())),
             authorization);
}

QTEST_MAIN(TestAwsSigV4)
#include "tst_awssigv4.moc"
