// The secrets file: which file is read, the padding check of a deciphered
// buffer, getters that wait for a decryption still running, and what a
// missing or wrongly typed key gives.
#include "LogCapture.h"
#include "TestRoot.h"

#include "secrets/SecretsDecrypter.h"
#include "secrets/SecretsProvider.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Runs the job on a thread of its own and answers what it is told, after
// the test let it go.
class FakeDecrypter : public SecretsDecrypter {
public:
    bool isAvailable() const override { return available; }
    // The cipher is stored in the calling thread before the worker exists, so a test can read it
    // without a lock. Nothing is deciphered here: done gets the preset success and plain, so a
    // test must set those and delayMs before the start.
    void start(const QByteArray& cipher, Done done) override
    {
        received = cipher;
        thread.reset(QThread::create([this, done] {
            QThread::msleep(delayMs);
            done(success, plain);
        }));
        thread->start();
    }
    // The worker's lambda uses this object's members, and a QThread must not be destroyed while it
    // runs, so destruction waits for it. The pointer stays null when start was never called.
    ~FakeDecrypter() override
    {
        if (thread)
            thread->wait();
    }

    bool available = true;
    bool success = true;
    int delayMs = 0;
    QByteArray plain;
    QByteArray received;
    // Null until start is called, which lets a test prove that the decrypter was left alone.
    std::unique_ptr<QThread> thread;
};

const QString c_PlainFile = QStringLiteral("/usr/share/quellmar/resources/json/secrets.json");
const QString c_CipherFile = QStringLiteral("/usr/share/quellmar/resources/json/secrets.jsone");

// A root without the shipped development secrets file.
struct BareRoot : TestRoot {
    BareRoot() { QFile::remove(file(c_PlainFile)); }
};

// Pads the PKCS7 way: each added byte holds the number of bytes added, from 1 to 16. A text of 22
// bytes gets ten bytes of value 10; one of 32 bytes gets a whole block of sixteen, never zero
// bytes.
QByteArray padded(const QByteArray& text)
{
    const int pad = 16 - text.size() % 16;
    return text + QByteArray(pad, char(pad));
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    // The provider's state is static and outlives a test. Without the reset, a test would start
    // with the secrets of the one before, since a second start loads nothing. QtTest runs this
    // pair around each data row as well.
    void init() { SecretsProvider::resetForTest(); }
    void cleanup() { SecretsProvider::resetForTest(); }

    void plainFileWinsAndLoadsOnce();
    void deviceInstallReadsOnlyTheCipher();
    void gettersBeforeStart();
    void missingOrNumberKey();
    void urlsJoinWithOneSlash();
    void decryptedBuffer_data();
    void decryptedBuffer();
    void getterWaitsForDecryption();
    void startFailures_data();
    void startFailures();
};

void TestSecrets::plainFileWinsAndLoadsOnce()
{
    TestRoot root;
    root.writeFile(c_PlainFile, R"({"luaPassphrase": "open sesame"})");
    // Present only to show that the plain file takes precedence: the decrypter's thread must still
    // be null after the start.
    root.writeFile(c_CipherFile, QByteArray(32, 'x'));
    FakeDecrypter decrypter;
    LogCapture log;
    SecretsProvider::startAsync(&decrypter);
    QVERIFY(log.contains("Loading secrets from plaintext file (dev mode)"));
    QCOMPARE(SecretsProvider::state(), SecretsProvider::Ready);
    QVERIFY(!decrypter.thread);
    QCOMPARE(SecretsProvider::getLuaPassphrase(), QString("open sesame"));

    // A second start reads nothing again, whatever is on disk now.
    root.writeFile(c_PlainFile, R"({"luaPassphrase": "changed"})");
    SecretsProvider::startAsync(&decrypter);
    QCOMPARE(SecretsProvider::getLuaPassphrase(), QString("open sesame"));
}

void TestSecrets::deviceInstallReadsOnlyTheCipher()
{
    TestRoot root;
    root.writeFile(c_PlainFile, R"({"luaPassphrase": "plain"})");
    root.writeFile(c_CipherFile, QByteArray(32, 'x'));
    QVERIFY(SecretsProvider::plainFileAllowed()); // a test root is a development root
    FakeDecrypter decrypter;
    // This text is 31 bytes long, so it gets a single pad byte of value 1.
    decrypter.plain = padded(R"({"luaPassphrase": "enciphered"})");
    SecretsProvider::setDeviceInstallForTest(true);
    LogCapture log;
    SecretsProvider::startAsync(&decrypter);
    // Reset before the checks, because a failing QVERIFY or QCOMPARE returns from the function at
    // once and would leave the flag set for later tests.
    SecretsProvider::setDeviceInstallForTest(false);
    QVERIFY(log.contains("Ignoring secrets.json: a device install reads the enciphered file only"));
    QCOMPARE(decrypter.received, QByteArray(32, 'x'));
    QCOMPARE(SecretsProvider::getLuaPassphrase(), QString("enciphered"));
}

void TestSecrets::gettersBeforeStart()
{
    LogCapture log;
    // With no start there is nothing to wait for: the getter returns an empty string and logs two
    // messages, in this order.
    QCOMPARE(SecretsProvider::getR2BucketName(), QString());
    QCOMPARE(log.messages(),
             QStringList({"startAsync() was not called!", "Secret 'r2BucketName' not found in secrets.json"}));
}

void TestSecrets::missingOrNumberKey()
{
    TestRoot root;
    root.writeFile(c_PlainFile, R"({"r2AccessKey": 42, "r2SecretKey": "s3cr3t"})");
    SecretsProvider::startAsync();
    // Created after the start so that the messages of loading stay out of the exact list compared
    // below.
    LogCapture log;
    // The number 42 is not converted to text; it gives the same empty result and message as the
    // absent r2Endpoint.
    QCOMPARE(SecretsProvider::getR2AccessKey(), QString());
    QCOMPARE(SecretsProvider::getR2Endpoint(), QString());
    QCOMPARE(SecretsProvider::getR2SecretKey(), QString("s3cr3t"));
    QCOMPARE(log.messages(),
             QStringList(
                 {"Secret 'r2AccessKey' not found in secrets.json", "Secret 'r2Endpoint' not found in secrets.json"}));
    // The line is placed at the getter that asked, never names a value.
    QVERIFY(!log.mentions("s3cr3t"));
    QCOMPARE(QString::fromStdString(log.records().at(0).func), QString("getR2AccessKey"));
}

void TestSecrets::urlsJoinWithOneSlash()
{
    TestRoot root;
    root.writeFile(c_PlainFile, R"({"licServerUrl": "https://lic.example/", "licServerAuthEndpoint": "auth",
                                   "licServerDataUploadEndpoint": "data"})");
    SecretsProvider::startAsync();
    // The join adds a slash of its own and doesn't trim the base, so a base that already ends in
    // one gives two.
    QCOMPARE(SecretsProvider::getLicServerAuthUrl(), QString("https://lic.example//auth"));
    QCOMPARE(SecretsProvider::getDataUploadUrl(), QString("https://lic.example//data"));
    LogCapture log;
    // A missing endpoint doesn't empty the URL: the base and the joining slash remain, and only
    // the log tells of the gap.
    QCOMPARE(SecretsProvider::getLicServerUpdateCheckUrl(), QString("https://lic.example//"));
    QVERIFY(log.contains("Secret 'licServerUpdateCheckEndpoint' not found in secrets.json"));
}

void TestSecrets::decryptedBuffer_data()
{
    QTest::addColumn<bool>("engineOk");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("logged");
    // Also decides the expected state: an empty value means the row must end in Failed.
    QTest::addColumn<QString>("passphrase");

    const QByteArray json = R"({"luaPassphrase":"pw"})";
    QTest::newRow("padded") << true << padded(json) << "Secrets loaded from encrypted file"
                            << "pw";
    // The JSON is exactly 32 bytes, so padding adds sixteen bytes of value 16, the largest pad
    // accepted.
    QTest::newRow("a whole block of 16") << true << padded(QByteArray(R"({"luaPassphrase":"0123456789ab"})"))
                                         << "Secrets loaded from encrypted file"
                                         << "0123456789ab";
    QTest::newRow("pad 0") << true << QByteArray(json + char(0)) << "Invalid PKCS7 pad length: 0"
                           << "";
    QTest::newRow("pad 17") << true << QByteArray(json + char(17)) << "Invalid PKCS7 pad length: 17"
                            << "";
    // The last byte asks for 8 bytes of padding, but the buffer holds only 4.
    QTest::newRow("pad beyond length") << true << QByteArray("abc\x08") << "Invalid PKCS7 pad length: 8"
                                       << "";
    // The last byte gives a valid length of 5, but the middle one of those five bytes is 4.
    QTest::newRow("pad bytes differ") << true << QByteArray(json + "\x05\x05\x04\x05\x05") << "Invalid PKCS7 padding!"
                                      << "";
    // An empty buffer gets past the padding check and fails only in the JSON parser.
    QTest::newRow("empty") << true << QByteArray() << "Failed to parse decrypted secrets: "
                           << "";
    QTest::newRow("engine failed") << false << QByteArray() << "AES decryption failed!"
                                   << "";
}

void TestSecrets::decryptedBuffer()
{
    QFETCH(bool, engineOk);
    QFETCH(QByteArray, plain);
    QFETCH(QString, logged);
    QFETCH(QString, passphrase);

    BareRoot root;
    root.writeFile(c_CipherFile, QByteArray(48, 'c'));
    FakeDecrypter decrypter;
    decrypter.success = engineOk;
    decrypter.plain = plain;
    LogCapture log;
    SecretsProvider::startAsync(&decrypter);
    // Must come before the checks below: the getter blocks until the worker has reported, so the
    // log and the state are final afterwards.
    QCOMPARE(SecretsProvider::getLuaPassphrase(), passphrase);
    QCOMPARE(decrypter.received, QByteArray(48, 'c'));
    QVERIFY2(log.mentions(logged), qPrintable(log.all()));
    QCOMPARE(SecretsProvider::state(), passphrase.isEmpty() ? SecretsProvider::Failed : SecretsProvider::Ready);
}

void TestSecrets::getterWaitsForDecryption()
{
    BareRoot root;
    root.writeFile(c_CipherFile, QByteArray(32, 'c'));
    FakeDecrypter decrypter;
    // Long enough for the test to see Decrypting and reach the getter while the worker still
    // sleeps.
    decrypter.delayMs = 200;
    decrypter.plain = padded(R"({"r2Endpoint":"https://r2.example"})");
    SecretsProvider::startAsync(&decrypter);
    QCOMPARE(SecretsProvider::state(), SecretsProvider::Decrypting);
    LogCapture log;
    QCOMPARE(SecretsProvider::getR2Endpoint(), QString("https://r2.example"));
    QCOMPARE(log.count("Waiting for async secrets decryption..."), 1);
}

void TestSecrets::startFailures_data()
{
    QTest::addColumn<int>("files"); // 0 none, 1 unreadable plain, 2 cipher without engine
    QTest::addColumn<QString>("logged");
    QTest::newRow("no file") << 0 << "No secrets file found!";
    QTest::newRow("plain not JSON") << 1 << "Failed to read secrets.json!";
    QTest::newRow("no engine") << 2 << "Host module not available for AES decryption!";
}

void TestSecrets::startFailures()
{
    QFETCH(int, files);
    QFETCH(QString, logged);
    BareRoot root;
    if (files == 1)
        root.writeFile(c_PlainFile, "{ not json");
    if (files == 2)
        root.writeFile(c_CipherFile, QByteArray(32, 'c'));
    FakeDecrypter decrypter;
    // Matters only to the "no engine" row; the other two write no cipher file.
    decrypter.available = false;
    LogCapture log;
    SecretsProvider::startAsync(&decrypter);
    QVERIFY2(log.contains(logged), qPrintable(log.all()));
    // These failures are found within startAsync itself, so the state can be checked without
    // waiting.
    QCOMPARE(SecretsProvider::state(), SecretsProvider::Failed);
    // Drops the start's own message so that the getter's two can be compared exactly.
    log.clear();
    QCOMPARE(SecretsProvider::getLuaPassphrase(), QString());
    QCOMPARE(log.messages(),
             QStringList({"Secrets decryption failed!", "Secret 'luaPassphrase' not found in secrets.json"}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
