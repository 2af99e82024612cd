// The remote-control server as its peers see it: a loopback client drives
// the interpreter; a remote peer (an address of the test's own network
// namespace) must pair with the operator's consent or prove its token before
// any command runs. The peer's cryptography is OpenSSL's, checked here
// against the openssl program.
#include "IpcTestPeer.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "PrivateNetwork.h"
#include "TcpNoDelay.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "../settings/RegistryTestSupport.h"
#include "connectivity/IpcClient.h"
#include "connectivity/IpcCommandHost.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "connectivity/IpcServer.h"
#include "core/SystemEvents.h"
#include "settings/SmallSettings.h"
#include "settings/StringSettingsObject.h"
#include "simboard/SimClock.h"

#include <QAbstractTransition>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The probe's scan states as the shell hands them in.
class Probe {
    // The enum sits in a class because Q_ENUM needs one. FakeHost hands its QMetaEnum to the
    // server, so these names are what setScanState accepts and what the help text lists.
    Q_GADGET

public:
    // The numbers show up in the expectations: FakeHost starts at 3, so getScanState answers Run,
    // and a change to Freeze is recorded with a leading 1.
    enum ScanState { DeepPowerDown = 0, Freeze = 1, Update = 2, Run = 3, RunIdle = 4 };
    Q_ENUM(ScanState)
};

namespace {

// Set once in main, before the application object exists. Tests that need a non-loopback peer look
// at it first and give g_NoNetworkReason as the explanation when it is false.
bool g_PrivateNetwork = false;
QString g_NoNetworkReason;
// Must stay the address that main passes to privatenet::enter, since the tests both connect to it
// and expect it in the server's log lines.
const QHostAddress c_RemoteAddress(QStringLiteral("10.66.0.1"));

// Records the keys pressed on the window it watches.
class KeyCounter : public QObject {
public:
    QList<int> presses;

protected:
    // Installed on the focused window by commands(). It only looks: returning false lets the event
    // travel on to the window as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            presses << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
};

// Records the state requests that reach the machine.
class RecordingTransition : public QAbstractTransition {
public:
    // The list belongs to the caller and is held by pointer, so it has to stay in place for as
    // long as the machine delivers events.
    explicit RecordingTransition(QList<QPair<int, int>>* seen)
        : m_Seen(seen)
    {
    }

protected:
    // The machine asks this for events it processes while the source state is active. Saying false
    // after recording means the transition is not taken, so the state stays active and later
    // requests are seen as well.
    bool eventTest(QEvent* event) override
    {
        // The event type is compared before the cast, because other events reach this function too
        // and static_cast would not notice a wrong type.
        if (event->type() == QEvent::Type(Quellmar::ChangeSysState)) {
            auto* change = static_cast<ChangeSysStateEvent*>(event);
            *m_Seen << qMakePair(int(change->getTargetId()), int(change->getReturnId()));
        }
        return false;
    }
    // Pure virtual in the base class, so it needs a body. It does not run, as eventTest accepts
    // nothing.
    void onTransition(QEvent*) override { }

private:
    QList<QPair<int, int>>* m_Seen;
};

// Stands in for the application behind the interpreter. Tests set its public fields to choose an
// answer and read back the recorded calls; requests fills through the state machine and the other
// fields directly.
class FakeHost : public IpcCommandHost {
public:
    // One state with one recording transition is enough to observe requests. start() only
    // schedules the start: the state is entered once the event loop runs, which is why the tests
    // wait for entries in requests.
    FakeHost()
    {
        auto* state = new QState(&machine);
        state->addTransition(new RecordingTransition(&requests));
        machine.setInitialState(state);
        machine.start();
    }
    // With withMachine false the server gets a null pointer and must answer "SystemStateMachine is
    // NULL" instead of posting an event.
    QStateMachine* stateMachine() override { return withMachine ? &machine : nullptr; }
    int modelId() override { return model; }
    QMetaEnum scanStateEnum() override { return QMetaEnum::fromType<Probe::ScanState>(); }
    int scanState() override { return scan; }
    // The call is recorded before the probe check, so even a refused change leaves a trace. State
    // 1 with signals blocked becomes "1 block"; without blocking it is just "1".
    bool setScanState(int state, bool blockSignals) override
    {
        scanCalls << QString("%1%2").arg(state).arg(blockSignals ? " block" : "");
        if (!probeAttached)
            return false;
        scan = state;
        return true;
    }
    // std::exchange returns the old flag while setting it, so the first call gives true and a
    // repeat gives false. The server turns that false into "refused: run already active".
    bool startScreenshots() override { return !std::exchange(screenshotsRunning, true); }
    QString screenshotStatus() override { return screenshotsRunning ? "Running 1/3" : "Idle"; }
    void restartApplication() override { ++restarts; }

    QStateMachine machine;
    QList<QPair<int, int>> requests;
    bool withMachine = true;
    // 1 makes getModel answer Pro; framing() and the no-delay test put -1 here to get "Model is
    // NULL".
    int model = 1;
    int scan = 3;
    bool probeAttached = true;
    QStringList scanCalls;
    bool screenshotsRunning = false;
    int restarts = 0;
};

// Apply callback for the number and option settings: it accepts the value and touches nothing, so
// a set command can be tested without a device behind it.
bool noApply(SettingsObject*, int)
{
    return true;
}

// A complete server with its own store folder and host. Member order matters: storePath is built
// from dir and server from storePath, and on destruction the server goes first, while the host it
// points to and the folder still exist.
struct Bench {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // clients ask boundPort() for the number. The default address accepts loopback peers, and the
    // gate tests pass Any instead.
    explicit Bench(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
        : storePath(dir.filePath("ipc-known-clients.json"))
        , server(Settings::Instance(), address, 0, storePath, nullptr)
    {
        server.setCommandHost(&host);
    }
    QTemporaryDir dir;
    QString storePath;
    FakeHost host;
    IpcServer server;
};

// openssl's own answer for a command, as hexadecimal text.
QByteArray openssl(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    // Closing the write channel gives the program an end of input, without which one that reads
    // standard input would wait. The output comes back byte for byte, and is empty if the program
    // could not start, so the comparisons in the caller then fail.
    QProcess process;
    process.start("openssl", arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first. Settings is one
// shared instance, so a value set by one test or data row is still there for the next.
class TestRemoteControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void storeLoadsOnlyWellFormedFiles_data();
    void storeLoadsOnlyWellFormedFiles();
    void storeEvictsAndRollsBack();
    void protocolHelpers();
    void peerCryptographyMatchesOpenssl();
    void helpListsTheCommands();
    void commands_data();
    void commands();
    void framing();
    void secondReplyInASegmentIsNotHeldBack();
    void restartAfterTheClientCloses();
    void pairingThenAuthentication();
    void gateRefusals_data();
    void gateRefusals();
    void gateTimeoutAndSingleRemotePeer();
    void operatorDeclinesOrPeerLeaves();
    void questionOutlivesItsPeer();
    void repliesConnectionsAndIdleTimeAreBounded();

private:
    std::unique_ptr<TestRoot> m_Root;
    // A member rather than a local of commands(): a failed check returns early from there, and the
    // next row then replaces the window left behind.
    std::unique_ptr<QWidget> m_Window;
};

// Registers the three settings the command rows use: a number, a list of options and a free text.
// A failed check here makes Qt Test skip the remaining tests.
void TestRemoteControl::initTestCase()
{
    m_Root = std::make_unique<TestRoot>();
    Settings::setEnvironment(testEnvironment());
    Settings* settings = Settings::Instance();
    SettingsObjectJsonInitializer depth(
        "Depth", QJsonObject{{"enabled", true}, {"min", 2}, {"max", 20}, {"step", 1}, {"default", 8}},
        SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, nullptr);
    auto* depthSetting = new GenericSetting(&depth, &noApply, 0);
    // Lets a number beyond the range come in at the other end instead of being refused: with 2 to
    // 20, setting 21 yields 2.
    depthSetting->setWrapEnabled(true);
    QVERIFY(settings->addSetting(depthSetting));
    SettingsObjectJsonInitializer sound(
        "Sound", QJsonObject{{"enabled", true}, {"options", QJsonArray{"Off", "On"}}, {"default", 0}},
        SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, nullptr);
    QVERIFY(settings->addSetting(new GenericSetting(&sound, &noApply, 0)));
    QVERIFY(settings->addSetting(
        new StringSettingsObject("Clinic", "Ranch", 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER)));
}

// ---- The paired clients store ----

void TestRemoteControl::storeLoadsOnlyWellFormedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<QString>("logged");
    // A SHA-256 digest is 32 bytes, so its hexadecimal form has 64 characters. The store looks at
    // the form alone when loading, so a run of one letter will do.
    const QString hash(64, 'a');
    auto entry = [&](const QString& id, const QString& name, const QString& tokenHash) {
        return QJsonObject{{"id", id}, {"name", name}, {"token_sha256", tokenHash}, {"last_seen_unix", 5}};
    };
    auto file = [](const QJsonArray& array) { return QJsonDocument(array).toJson(); };
    QJsonArray many;
    // One more than the table holds. These ids are written with braces, while the id below has
    // none; the store takes both forms.
    for (int i = 0; i < 33; ++i)
        many.append(entry(QUuid::createUuid().toString(), QString("c%1").arg(i), hash));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTest::newRow("33 entries") << file(many) << 32 << true << "file has more than 32 entries; dropping the rest.";
    // Only the first of the six entries is valid. The others have, in turn, an id that is no UUID,
    // the null UUID, a hash one character short, a control character in the name, and a name of 65
    // characters. Bad entries cost themselves, not the file.
    QTest::newRow("malformed entries skipped")
        << file({entry(id, "ok", hash), entry("nope", "x", hash), entry(QUuid().toString(), "x", hash),
                 entry(QUuid::createUuid().toString(), "x", QString(63, 'a')),
                 entry(QUuid::createUuid().toString(), "tab\there", hash),
                 entry(QUuid::createUuid().toString(), QString(65, 'n'), hash)})
        << 1 << true << "with malformed token hash (size 63)";
    // 'A' is a hexadecimal digit but upper case, 'g' is none at all; both have the right length,
    // so this row reaches the check of the characters rather than that of the size.
    QTest::newRow("hash not lower-case hexadecimal")
        << file({entry(id, "ok", hash), entry(QUuid::createUuid().toString(), "x", QString(64, 'A')),
                 entry(QUuid::createUuid().toString(), "y", QString(64, 'g'))})
        << 1 << true << "with malformed token hash (not lower-case hexadecimal)";
    QJsonObject farFuture = entry(id, "ok", hash);
    // A JSON number is a double, and 1e300 lies far beyond what a 64-bit integer can hold. The
    // entry still loads, with its time read as 0.
    farFuture.insert("last_seen_unix", 1e300);
    QTest::newRow("time out of range") << file({farFuture}) << 1 << true << "loaded 1 entries";
    // With and without braces the text names the same UUID, so comparing ids as strings would let
    // the second entry through.
    QTest::newRow("same id twice") << file({entry(id, "first", hash), entry("{" + id + "}", "second", hash)}) << 1
                                   << true << "loaded 1 entries";
    // Valid JSON of the wrong shape is handled like broken JSON: no client is loaded and the file
    // no longer stands under its name afterwards.
    QTest::newRow("object, not array") << QByteArray("{}") << 0 << false << "parse error in";
    QTest::newRow("not JSON") << QByteArray("[{") << 0 << false << "parse error in";
    QByteArray padded = file({entry(id, "ok", hash)});
    // JSON allows white space after the value, so padding brings the file to exactly 65536 bytes
    // without changing its content. The next row adds one byte and crosses the cap.
    padded.append(QByteArray(65536 - padded.size(), ' '));
    QTest::newRow("exactly 64 KiB") << padded << 1 << true << "loaded 1 entries";
    QTest::newRow("64 KiB and one") << padded + " " << 0 << false << "bytes (cap 65536); refusing to load.";
}

void TestRemoteControl::storeLoadsOnlyWellFormedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(bool, fileKept);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QString path = dir.filePath("clients.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Capturing has to begin before the store is built, because the constructor reads the file and
    // logs what it finds.
    LogCapture log;
    IpcKnownClientsStore store(path);
    QCOMPARE(store.getCount(), count);
    QCOMPARE(QFile::exists(path), fileKept);
    QVERIFY2(log.mentions(logged), qPrintable(log.all()));
    // A time that is no whole number in range reads as never seen.
    for (const KnownClient& client : store.getSnapshot())
        QVERIFY(client.lastSeen == 5 ||
                (QTest::currentDataTag() == QString("time out of range") && client.lastSeen == 0));
}

// First a successful add to a full table, which evicts one client, then the same add with a write
// that cannot succeed, which has to undo the eviction.
void TestRemoteControl::storeEvictsAndRollsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clients.json");
    QJsonArray full;
    // Fills the table to its limit of 32. Entry 7 was last seen at 100 and the others at 1000 to
    // 1031, so entry 7 is the one that has to make room; being in the middle, it cannot be picked
    // by position.
    for (int i = 0; i < 32; ++i)
        full.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {"name", QString("c%1").arg(i)},
                                {"token_sha256", QString(64, 'b')},
                                {"last_seen_unix", i == 7 ? 100 : 1000 + i}});
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(full).toJson());
    file.close();
    const QUuid oldest = QUuid::fromString(full.at(7).toObject().value("id").toString());
    {
        IpcKnownClientsStore store(path);
        QUuid id;
        QByteArray token;
        // The id and the fresh token come back through the last two arguments. The count stays at
        // 32 because one client leaves for the one that comes.
        QVERIFY(store.addEntry("new", id, token));
        QCOMPARE(store.getCount(), 32);
        QCOMPARE(token.size(), 32);
        QVERIFY(store.verifyAuthMsg(id, token));
        // A token of the right length with wrong bytes, and then the true token cut by one byte:
        // neither a matching size nor a matching beginning is enough.
        QVERIFY(!store.verifyAuthMsg(id, QByteArray(32, 'a')));
        QVERIFY(!store.verifyAuthMsg(id, token.left(31)));
        bool found = false;
        for (const KnownClient& client : store.getSnapshot())
            found |= client.id == oldest;
        QVERIFY(!found);
        // The token is in no file.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY(!text.contains(token));
        // What the file holds is the digest: a token presented later can be checked against it,
        // but not read back from it.
        QVERIFY(text.contains(IpcKnownClientsStore::computeSha256Hex(token)));
        QVERIFY(text.contains(id.toString(QUuid::WithoutBraces).toLatin1()));
    }
    // A write that fails (the file's name now taken by a folder) leaves the
    // table as it was: the evicted client is back.
    QVERIFY(QFile::remove(path));
    // The first store rewrote the file with the new client in it, so the original table is written
    // again to start the second half from the same state.
    QFile again(path);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(QJsonDocument(full).toJson());
    again.close();
    // Loaded while the file is still readable. The table then lives in memory, and replacing the
    // file by a folder affects nothing but the next write.
    IpcKnownClientsStore store(path);
    QCOMPARE(store.getCount(), 32);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    LogCapture log;
    QUuid id;
    QByteArray token;
    QVERIFY(!store.addEntry("new", id, token));
    QVERIFY(log.mentions("IpcKnownClientsStore: Could not replace "));
    QCOMPARE(store.getCount(), 32);
    bool found = false;
    for (const KnownClient& client : store.getSnapshot())
        found |= client.id == oldest;
    QVERIFY(found);
    // Removing needs a write as well. As that fails too, the call reports false and the client
    // stays in the table.
    QVERIFY(!store.removeEntry(oldest));
    QCOMPARE(store.getCount(), 32);
}

void TestRemoteControl::protocolHelpers()
{
    // The code is the first four bytes as a big-endian number, modulo one million: 0x12345678 is
    // 305419896, which leaves 419896. The fifth byte, ff, plays no part.
    QCOMPARE(IpcKnownClientsStore::computeSasCode(QByteArray::fromHex("12345678ff")), QString("419896"));
    // 0x3e8 is 1000, padded with zeros to six digits. The next value, 0xf4240, is exactly 1000000
    // and so wraps to 000000; three bytes are too few and give an empty string.
    QCOMPARE(IpcKnownClientsStore::computeSasCode(QByteArray::fromHex("000003e8")), QString("001000"));
    QCOMPARE(IpcKnownClientsStore::computeSasCode(QByteArray::fromHex("000f4240")), QString("000000"));
    QCOMPARE(IpcKnownClientsStore::computeSasCode(QByteArray::fromHex("123456")), QString());
    // 64 characters is the longest name allowed. The cases below add that text outside ASCII is
    // fine, while an empty name, a line feed and the delete character 0x7f are not.
    QVERIFY(IpcKnownClientsStore::isPairInitFormatValid(QString(64, 'x')));
    QVERIFY(IpcKnownClientsStore::isPairInitFormatValid(QString::fromUtf8("Vet's phone \xF0\x9F\x90\x84")));
    QVERIFY(!IpcKnownClientsStore::isPairInitFormatValid(QString(65, 'x')));
    QVERIFY(!IpcKnownClientsStore::isPairInitFormatValid(QString()));
    QVERIFY(!IpcKnownClientsStore::isPairInitFormatValid("a\nb"));
    QVERIFY(!IpcKnownClientsStore::isPairInitFormatValid(QString("a") + QChar(0x7f)));
    // Two empty values are equal, and a value does not equal its own prefix, so the lengths count
    // as well as the bytes they share.
    QVERIFY(IpcKnownClientsStore::equalsConstantTime("", ""));
    QVERIFY(!IpcKnownClientsStore::equalsConstantTime("abc", "abd"));
    QVERIFY(!IpcKnownClientsStore::equalsConstantTime("abc", "ab"));
    // Both salts enter the key derivation, where one byte more or less gives a different key. The
    // sizes are checked first, then the bytes against the test peer's own copies, since the two
    // ends must agree.
    QCOMPARE(IpcClient::c_PairingSalt.size(), 16);
    QCOMPARE(IpcClient::c_AuthSalt.size(), 11);
    QCOMPARE(IpcClient::c_PairingSalt, IpcTestPeer::pairingSalt());
    QCOMPARE(IpcClient::c_AuthSalt, IpcTestPeer::authSalt());
}

// The peer's X25519 and HKDF give what the openssl program gives; its
// AES-256-GCM gives the published test vector (the program has no AEAD mode).
void TestRemoteControl::peerCryptographyMatchesOpenssl()
{
    QByteArray aPrivate, aPublic, bPrivate, bPublic;
    peercrypto::keyPair(aPrivate, aPublic);
    peercrypto::keyPair(bPrivate, bPublic);
    const QByteArray shared = peercrypto::x25519(aPrivate, bPublic);
    // Each side combines its own private key with the other's public key and must reach the same
    // secret; if that failed, comparing one side with openssl would say little.
    QCOMPARE(shared, peercrypto::x25519(bPrivate, aPublic));
    QTemporaryDir dir;
    // The openssl program reads keys in DER form, so a fixed header goes before the raw 32 key
    // bytes. The QFile closes at the end of the lambda, which flushes the key to disk before the
    // program opens it.
    auto der = [&](const QString& name, const QByteArray& prefix, const QByteArray& key) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromHex(prefix) + key);
        return file.fileName();
    };
    const QString privateFile = der("a.der", "302e020100300506032b656e04220420", aPrivate);
    const QString publicFile = der("b.der", "302a300506032b656e032100", bPublic);
    const QByteArray cliShared = openssl(
        {"pkeyutl", "-derive", "-keyform", "DER", "-inkey", privateFile, "-peerform", "DER", "-peerkey", publicFile});
    // pkeyutl writes the secret as raw bytes. Both sides are turned into hexadecimal so that a
    // mismatch can be read in the test output.
    QCOMPARE(cliShared.toHex(), shared.toHex());
    // Arbitrary bytes: what matters is that both implementations get the same info value.
    const QByteArray info = QByteArray::fromHex("00112233445566778899");
    const QByteArray cliKey =
        openssl({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "hexkey:" + shared.toHex(), "-kdfopt",
                 "hexsalt:" + IpcTestPeer::pairingSalt().toHex(), "-kdfopt", "hexinfo:" + info.toHex(), "HKDF"})
            .trimmed();
    // The kdf command prints its key as hexadecimal text with colons between the bytes, so case
    // and colons are evened out before comparing.
    QCOMPARE(cliKey.toLower().replace(":", ""), peercrypto::hkdf(shared, IpcTestPeer::pairingSalt(), info).toHex());
    // AES-256, zero key and IV, 16 zero bytes (McGrew and Viega, test case 14).
    const QByteArray sealed =
        peercrypto::gcm(true, QByteArray(32, '\0'), QByteArray(12, '\0'), QByteArray(), QByteArray(16, '\0'));
    // The sealed message is the ciphertext followed by the tag, 16 bytes each, which makes 64
    // hexadecimal digits here.
    QCOMPARE(sealed.toHex(), QByteArray("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"));
}

// ---- The interpreter over loopback ----

void TestRemoteControl::helpListsTheCommands()
{
    Bench bench;
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    const QString reply = peer.command("cli;help");
    const QStringList lines = reply.split('\n');
    QCOMPARE(lines.value(0), QString("OK: Usage: cli <commands> [arg1,[arg2],...]"));
    QCOMPARE(lines.value(1), QString("Controls Quellmar through the settings."));
    QCOMPARE(lines.value(2), QString());
    QCOMPARE(lines.value(3), QString("Commands:"));
    // Descriptions begin in column 37: two spaces, the four letters of help, 29 of padding and two
    // more make 37. The widths below follow from the same sum, for example 32 characters of
    // setScanState usage plus 5.
    QCOMPARE(lines.value(4), QString("  help") + QString(29, ' ') + "  get this help");
    QVERIFY(lines.contains("  changeSysState <target>, <return>  State names:"));
    QVERIFY(lines.contains(QString(37, ' ') + "ReplayCaliper"));
    QVERIFY(lines.contains("  setScanState <state>, [option]" + QString(5, ' ') + "Changes the scan state"));
    // Comes from the host's enum, so it shows that the state names are taken from scanStateEnum()
    // and not from a fixed list.
    QVERIFY(lines.contains(QString(37, ' ') + "  RunIdle"));
    QVERIFY(lines.contains("  list [option]" + QString(22, ' ') + "Display the settings:"));
    QStringList heads;
    // A command line is indented by exactly two spaces, and continuation lines by more. Picking by
    // indentation gives the first word of each command, in the order printed.
    for (const QString& line : lines)
        if (line.startsWith("  ") && !line.startsWith("   "))
            heads << line.mid(2).section(' ', 0, 0);
    QCOMPARE(heads,
             QStringList({"help", "set", "get", "list", "keyPress", "restart", "changeSysState", "setScanState",
                          "getScanState", "getModel", "generateScreenshots", "getScreenshotStatus"}));
}

// The second column is only the beginning of the expected answer: commands() compares with
// startsWith, so long replies such as usage texts and window names can be cut short here.
void TestRemoteControl::commands_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reply");
    // The first field is the caller's program name, not a command. With nothing after it the
    // message counts as empty, and the name reappears in the usage line.
    QTest::newRow("single field") << "help"
                                  << "ERROR: empty message received\n\nUsage: help <commands>";
    // Here even the program name is missing, so the reply goes straight to the description without
    // a usage line.
    QTest::newRow("only semicolons") << ";;;"
                                     << "ERROR: empty message received\n\nControls Quellmar";
    QTest::newRow("case-sensitive command") << "cli;GET;x"
                                            << "ERROR: Invalid command 'GET'\n\nUsage: cli";
    QTest::newRow("get without name") << "cli;get"
                                      << "ERROR: Invalid number of arguments 0 for get command, required 1: get <name>";
    QTest::newRow("get unknown") << "cli;get;Nope"
                                 << "ERROR: Setting 'Nope' not found";
    QTest::newRow("get") << "cli;get;Depth"
                         << "OK: 8";
    // The trailing semicolon would give an empty third field. It is dropped, so the command counts
    // one argument and a value cannot be set to empty text this way.
    QTest::newRow("set drops empty last field")
        << "cli;set;Depth;"
        << "ERROR: Invalid number of arguments 1 for set command, required 2: set <name> <value>";
    QTest::newRow("set number") << "cli;set;Depth;12"
                                << "OK: 12";
    QTest::newRow("set not a number") << "cli;set;Depth;12a"
                                      << "ERROR: Not an int value '12a'";
    // One above the maximum of 20. The reply gives both the number asked for and the one stored.
    QTest::newRow("set wraps") << "cli;set;Depth;21"
                               << "OK: 21 wrapped to 2";
    QTest::newRow("option case") << "cli;set;Sound;on"
                                 << "ERROR: Invalid option 'on' supported are: 'Off; On'";
    QTest::newRow("option") << "cli;set;Sound;On"
                            << "OK: On";
    QTest::newRow("text setting") << "cli;set;Clinic;North Ranch"
                                  << "OK: North Ranch";
    QTest::newRow("list one") << "cli;list;Depth"
                              << "OK: {\"current\":\"";
    QTest::newRow("list names") << "cli;list;--names-only"
                                << "OK: ";
    QTest::newRow("list two args")
        << "cli;list;a;b"
        << "ERROR: Invalid number of arguments 2 for list command, required 0 or 1: list [name]";
    QTest::newRow("key unknown prefix key") << "cli;keyPress;Quellmar::Key_Nope"
                                            << "ERROR: Invalid argument for keyPress 'Quellmar::Key_Nope'";
    QTest::newRow("key without prefix") << "cli;keyPress;Escape"
                                        << "ERROR: Invalid argument for keyPress 'Escape'";
    QTest::newRow("key") << "cli;keyPress;Quellmar::Key_Freeze"
                         << "OK: sent key event for Quellmar::Key_Freeze to window '";
    // The target is valid and the return state is not, as names are case-sensitive; the error
    // quotes the one that failed.
    QTest::newRow("state invalid") << "cli;changeSysState;Normal;normal"
                                   << "ERROR: Invalid state normal";
    QTest::newRow("state") << "cli;changeSysState;Cineloop;Normal"
                           << "OK: Changed into Cineloop state";
    QTest::newRow("scan option") << "cli;setScanState;Run;--Block"
                                 << "ERROR: Invalid option: --Block";
    QTest::newRow("scan invalid") << "cli;setScanState;Walk"
                                  << "ERROR: Invalid scan state Walk";
    QTest::newRow("scan") << "cli;setScanState;Freeze;--block"
                          << "OK: Scan state change to Freeze";
    QTest::newRow("get scan") << "cli;getScanState"
                              << "OK: Run";
    QTest::newRow("model") << "cli;getModel"
                           << "OK: Pro";
    QTest::newRow("model args") << "cli;getModel;x"
                                << "ERROR: Invalid number of arguments 1, required 0!";
    QTest::newRow("screenshots") << "cli;generateScreenshots"
                                 << "OK: Screenshot generation started";
    // Idle although the row before started a run, because commands() builds a new Bench, and with
    // it a new host, for each row.
    QTest::newRow("screenshot status") << "cli;getScreenshotStatus"
                                       << "OK: Idle";
}

void TestRemoteControl::commands()
{
    QFETCH(QString, message);
    QFETCH(QString, reply);
    Bench bench;
    m_Window = std::make_unique<QWidget>();
    m_Window->setObjectName("MainWindow");
    m_Window->windowHandle();
    m_Window->show();
    m_Window->activateWindow();
    // A key event needs a focused window as its target, and focus arrives through the event loop
    // some time after the window is shown.
    QTRY_VERIFY(QGuiApplication::focusWindow());
    QGuiApplication::focusWindow()->setObjectName("MainWindowWindow");
    KeyCounter keys;
    QGuiApplication::focusWindow()->installEventFilter(&keys);
    // Rows before this one may have left Depth at 12 or 2. Without the reset the rows that expect
    // 8 would depend on the order of the table.
    Settings::Instance()->set("Depth", 8);
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    const QString answer = peer.command(message);
    QVERIFY2(answer.startsWith(reply), qPrintable(answer));
    // A key is posted when, and only when, the answer says it was sent.
    if (reply.startsWith("OK: sent key event"))
        QTRY_COMPARE(keys.presses, QList<int>{Quellmar::Key_Freeze});
    // Gives a key that was posted by mistake the chance to be delivered; otherwise the check for
    // no presses could pass simply because nothing had arrived yet.
    QCoreApplication::processEvents();
    if (!reply.startsWith("OK: sent key event"))
        QCOMPARE(keys.presses, QList<int>{});
    // The pair is the target state and then the return state. The request travels as an event
    // through the machine, so it may arrive after the reply.
    if (message.contains("changeSysState;Cineloop"))
        QTRY_COMPARE(bench.host.requests, (QList<QPair<int, int>>{{Quellmar::Cineloop, Quellmar::Normal}}));
    // Freeze has the value 1, and --block reaches the host as blockSignals. This is compared at
    // once, since the host is called directly and not through an event.
    if (message.contains("setScanState;Freeze"))
        QCOMPARE(bench.host.scanCalls, QStringList{"1 block"});
    // The whole text is compared: current and default are strings while the limits are numbers,
    // and the keys are in alphabetical order, as QJsonObject keeps them.
    if (message.endsWith("list;Depth"))
        QCOMPARE(answer, QString("OK: {\"current\":\"8\",\"default\":\"8\",\"max\":20,\"min\":2,\"step\":1}"));
    if (message.endsWith("generateScreenshots"))
        QCOMPARE(peer.command("cli;generateScreenshots"), QString("ERROR: refused: run already active"));
    // Nothing above ends the connection.
    QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
    m_Window.reset();
}

void TestRemoteControl::framing()
{
    Bench bench;
    // No machine and no model give two different fixed errors, which makes it easy to tell which
    // of the commands a reply belongs to.
    bench.host.withMachine = false;
    bench.host.model = -1;
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    // Two messages in one segment, one split over two, a null string.
    peer.sendRaw(IpcTestPeer::frame("cli;getModel") + IpcTestPeer::frame("cli;changeSysState;Menu;Normal"));
    // The replies come in the order in which the commands stood in the segment.
    QCOMPARE(peer.receive(), QString("ERROR: Model is NULL"));
    QCOMPARE(peer.receive(), QString("ERROR: SystemStateMachine is NULL"));
    const QByteArray split = IpcTestPeer::frame("cli;get;Depth");
    // Seven bytes are the four of the length and three of the text, so the cut falls inside the
    // second two-byte character. The server must keep the part and wait for the rest.
    peer.sendRaw(split.left(7));
    {
        // Once a second connection's later command is answered, the server
        // has read the first part; anything it said to it comes before the
        // answer to the whole frame.
        IpcTestPeer marker;
        QVERIFY(marker.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
        QCOMPARE(marker.command("cli;getModel"), QString("ERROR: Model is NULL"));
    }
    peer.sendRaw(split.mid(7));
    // The value itself is left open, because Depth is shared with the tests that ran before.
    QVERIFY(peer.receive().startsWith("OK: "));
    // In a QDataStream this length marks a null QString and no bytes follow it. It counts as an
    // empty message, which earns an error but keeps the connection.
    peer.sendRaw(QByteArray::fromHex("ffffffff"));
    QVERIFY(peer.receive().startsWith("ERROR: empty message received"));
    // A frame that can never be read closes the connection: an odd byte
    // count, or one beyond the read buffer.
    for (const QByteArray& bad : {QByteArray::fromHex("00000003414243"), QByteArray::fromHex("00100000")}) {
        // The first frame announces 3 bytes, but the text has two bytes per character. The second
        // announces 0x100000, or 1048576 bytes, and sends none of them: the length alone is enough
        // to refuse it. Each gets a connection of its own, as that is closed.
        IpcTestPeer other;
        QVERIFY(other.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
        // Made anew in each round, so the log line of the first bad frame cannot pass for that of
        // the second.
        LogCapture log;
        other.sendRaw(bad);
        QCOMPARE(other.receive(), QString("ERROR: malformed message"));
        QVERIFY(other.waitClosed());
        QVERIFY(log.mentions("Malformed message"));
    }
    // A malformed frame ends the connection it came on and leaves the others alone.
    QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
}

// Two commands in one segment during a running exchange: the second reply,
// written right after the first, goes out at once rather than after the
// peer's delayed acknowledgement of the first (about 40 ms each time): the
// accepted socket has the no-delay option.
void TestRemoteControl::secondReplyInASegmentIsNotHeldBack()
{
    Bench bench;
    bench.host.withMachine = false;
    bench.host.model = -1;
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    // These exchanges come first because Linux tends to acknowledge at once on a young connection;
    // the delay described above shows itself only after some traffic.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(peer.command("cli;getModel"), QString("ERROR: Model is NULL"));
    // The times are reported, not judged: a loaded machine takes longer.
    const QByteArray both = IpcTestPeer::frame("cli;getModel") + IpcTestPeer::frame("cli;changeSysState;Menu;Normal");
    QElapsedTimer round;
    qint64 longest = 0;
    int over30 = 0;
    for (int i = 0; i < 20; ++i) {
        round.start();
        peer.sendRaw(both);
        QCOMPARE(peer.receive(), QString("ERROR: Model is NULL"));
        QCOMPARE(peer.receive(), QString("ERROR: SystemStateMachine is NULL"));
        const qint64 us = round.nsecsElapsed() / 1000;
        longest = qMax(longest, us);
        // 30000 microseconds lie below the usual 40 ms of a delayed acknowledgement, so a round in
        // which the second reply was held back is counted.
        over30 += us > 30000 ? 1 : 0;
    }
    qInfo("two replies of one segment: %d of 20 rounds over 30 ms, the longest %lld us", over30, longest);
    // This is the check that decides. It looks at the server's end of the connection, and the list
    // of one value also says that there is a single such socket.
    QCOMPARE(tcpnodelay::values(bench.server.boundPort(), tcpnodelay::Side::Local), QList<int>{1});
}

void TestRemoteControl::restartAfterTheClientCloses()
{
    // The restart's delay runs on the process clock: the test moves it on.
    quellmar::sim::SimClock clock;
    // In force before the Bench is built and until after it is destroyed, so the server's timers
    // run on this clock for their whole life.
    const quellmar::sim::SimClock::Scope clockScope(clock);
    Bench bench;
    // Moving the clock alone fires nothing: the timers have to look at it from the event loop.
    // Waiting for that makes a later "no restart yet" mean something.
    const auto passes = [&clock](int ms) {
        clock.advanceUs(int64_t(ms) * 1000);
        return clockTimersHaveLooked();
    };
    {
        IpcTestPeer peer;
        QVERIFY(peer.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
        QCOMPARE(peer.command("cli;restart"), QString("OK: restarting quellmar"));
        QVERIFY(passes(IpcClient::c_RestartDelayMs + 200));
        QCOMPARE(bench.host.restarts, 0); // not while the peer is connected
        peer.socket.disconnectFromHost();
    }
    // The delay counts from the connection's end.
    QTRY_COMPARE(bench.server.getClients().size(), 0);
    // Stops 100 ms short of the delay. Had the time spent connected been counted, which was
    // already longer than the delay, the restart would have come by now.
    QVERIFY(passes(IpcClient::c_RestartDelayMs - 100));
    QCOMPARE(bench.host.restarts, 0);
    // The remaining 100 ms make the delay complete, so the restart has to fall within this last
    // step.
    clock.advanceUs(100 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(bench.host.restarts, 1, 30000);
}

// ---- The gate, from an address of the test's own network ----

void TestRemoteControl::pairingThenAuthentication()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    // The gate's time runs on the process clock: the test moves it on.
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    // Listening on every address lets the server be reached at the namespace's address, and such a
    // peer has to pass the gate that loopback peers skip.
    Bench bench(QHostAddress::Any);
    QSignalSpy requests(&bench.server, &IpcServer::notifyPairingRequest);
    QSignalSpy changed(&bench.server, &IpcServer::notifyKnownClientsChanged);
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    LogCapture log;
    const QString code = peer.startPairing("Vet tablet");
    QCOMPARE(code.size(), 6);
    // The signal carries the request's id, the peer's name and the code, in that order; the id is
    // what resolvePairingRequest needs later.
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests[0][1].toString(), QString("Vet tablet"));
    QCOMPARE(requests[0][2].toString(), code); // both ends show the same code
    // The operator takes longer than the gate's 3 s. A timer started after
    // the gate's and due with it has fired once the gate's time has passed.
    ClockTimer past;
    // Waiting for this timer proves that the clock's step has been acted upon. Without it the
    // check that the peer is still connected might run before the gate's timer had its turn.
    past.setSingleShot(true);
    QSignalSpy passed(&past, &ClockTimer::timeout);
    past.start(IpcClient::c_GateTimeoutMs);
    clock.advanceUs(int64_t(IpcClient::c_GateTimeoutMs + 300) * 1000);
    QTRY_COMPARE(passed.size(), 1);
    // Once the request waits for the operator, the gate's limit no longer applies to the peer.
    QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
    bench.server.resolvePairingRequest(requests[0][0].toUuid(), true);
    QVERIFY(peer.finishPairing());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(bench.server.getKnownClientCount(), 1);
    QCOMPARE(peer.command("cli;getScanState"), QString("OK: Run"));
    // Pairing also opens the gate for this connection: the command above ran without a further
    // login, and the client now bears the id it was issued.
    QCOMPARE(bench.server.getClients().value(0)->getClientUuid().toString(QUuid::WithoutBraces), peer.id);
    // The token is in no log line.
    QVERIFY(!log.mentions(QString::fromLatin1(peer.token)));
    peer.socket.disconnectFromHost();
    QTRY_COMPARE(bench.server.getClients().size(), 0);

    // A later connection proves the token, with the id in braces too.
    IpcTestPeer again;
    QVERIFY(again.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    const QString braced = "{" + peer.id + "}";
    // The id goes out with braces, but the encrypted proof is bound to the plain form, the last
    // argument. The server therefore has to normalise the id before it checks the proof.
    QCOMPARE(again.authenticate(braced, peer.token, peer.id).value("status").toString(), QString("OK"));
    QCOMPARE(again.command("cli;getModel"), QString("OK: Pro"));
    // Revoking the client ends its connection.
    QVERIFY(bench.server.revokeClient(QUuid::fromString(peer.id)));
    QVERIFY(again.waitClosed());
    // The first call removed the client, so a second one finds nothing and says so by returning
    // false.
    QVERIFY(!bench.server.revokeClient(QUuid::fromString(peer.id)));
    IpcTestPeer revoked;
    QVERIFY(revoked.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    // The token that was good a moment ago now gets the same reason as any other failed login.
    QCOMPARE(revoked.authenticate(peer.id, peer.token).value("reason").toString(), QString("auth required"));
}

// reason is what the peer is told and detail what the log says. Several failures share the reason
// "auth required", so the peer does not learn from it which check it failed.
void TestRemoteControl::gateRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");
    QTest::newRow("command text") << "command"
                                  << "auth required"
                                  << "malformed JSON: ";
    // Well-formed JSON, but the gate expects an object, and the log treats the two cases alike.
    QTest::newRow("array") << "array"
                           << "auth required"
                           << "malformed JSON: ";
    QTest::newRow("no verb") << "noverb"
                             << "auth required"
                             << "unknown gate verb: ";
    // 62 hexadecimal digits are 31 bytes, one fewer than an X25519 public key has.
    QTest::newRow("short eph_pub") << "shortkey"
                                   << "invalid pair-init"
                                   << "missing or malformed eph_pub";
    QTest::newRow("name of 65") << "longname"
                                << "invalid pair-init"
                                << "malformed name or another pair-init";
    QTest::newRow("name with line feed") << "lfname"
                                         << "invalid pair-init"
                                         << "malformed name or another pair-init";
    QTest::newRow("second message while parked") << "parked"
                                                 << "invalid pair-init"
                                                 << "duplicate gate message";
    QTest::newRow("zero key auth") << "zeroauth"
                                   << "auth required"
                                   << "X25519 derive failed";
    QTest::newRow("unknown id") << "unknownid"
                                << "auth required"
                                << "uuid or token mismatch";
    QTest::newRow("wrong token") << "wrongtoken"
                                 << "auth required"
                                 << "uuid or token mismatch";
    QTest::newRow("changed tag") << "flippedtag"
                                 << "auth required"
                                 << "uuid or token mismatch";
    // Id and token are both right, but the ciphertext is bound to the id in upper case. The
    // additional data differs from what the server uses, so decryption fails.
    QTest::newRow("upper-case id as AAD") << "upperaad"
                                          << "auth required"
                                          << "uuid or token mismatch";
    QTest::newRow("no ct") << "noct"
                           << "auth required"
                           << "missing ct";
    // Four bytes cannot even hold the 16-byte tag of AES-GCM, so the length must be dealt with
    // before decrypting.
    QTest::newRow("short ct") << "shortct"
                              << "auth required"
                              << "uuid or token mismatch";
}

// Pairs one client properly, then sends one bad message or sequence over a new connection and
// checks the answer, the close and the log. The real pairing is what makes the rows with a wrong
// token or tag get past the lookup of the id.
void TestRemoteControl::gateRefusals()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    Bench bench(QHostAddress::Any);
    // One paired client whose token the cases below get wrong.
    QUuid pairedId;
    QByteArray token;
    {
        IpcTestPeer pairer;
        QSignalSpy requests(&bench.server, &IpcServer::notifyPairingRequest);
        QVERIFY(pairer.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
        pairer.startPairing("first");
        QTRY_COMPARE(requests.size(), 1);
        bench.server.resolvePairingRequest(requests[0][0].toUuid(), true);
        QVERIFY(pairer.finishPairing());
        pairedId = QUuid::fromString(pairer.id);
        token = pairer.token;
    }
    // The pairing peer closed its socket on leaving the scope, but the server learns of it from
    // the event loop. After this wait the peer made below is its only client.
    QTRY_COMPARE(bench.server.getClients().size(), 0);
    const QString id = pairedId.toString(QUuid::WithoutBraces);
    IpcTestPeer peer;
    QVERIFY(peer.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    LogCapture log;
    // Stays empty in the rows that only send; authenticate() reads the reply itself and returns
    // it. The check after the branches uses that to read exactly one answer.
    QJsonObject answer;
    // The right length for a public key, so the rows that use it fail for their name or their
    // ciphertext and not for the key.
    const QString key(64, 'a');
    if (kind == "command") {
        peer.send("cli;getModel");
    } else if (kind == "array") {
        peer.send("[1,2]");
    } else if (kind == "noverb") {
        peer.sendJson({{"name", "x"}});
    } else if (kind == "shortkey") {
        peer.sendJson({{"verb", "pair-init"}, {"name", "x"}, {"eph_pub", QString(62, 'a')}});
    } else if (kind == "longname") {
        peer.sendJson({{"verb", "pair-init"}, {"name", QString(65, 'n')}, {"eph_pub", key}});
    } else if (kind == "lfname") {
        peer.sendJson({{"verb", "pair-init"}, {"name", "two\nlines"}, {"eph_pub", key}});
    } else if (kind == "parked") {
        // A proper request that now waits for the operator. The message after it is refused
        // because it comes second, whatever it says.
        peer.startPairing("second");
        peer.sendJson({{"verb", "auth"}});
    } else if (kind == "zeroauth") {
        peer.sendJson({{"verb", "auth"}, {"uuid", id}, {"eph_pub", QString(64, '0')}});
    } else if (kind == "unknownid") {
        answer = peer.authenticate(QUuid::createUuid().toString(QUuid::WithoutBraces), token);
    } else if (kind == "wrongtoken") {
        answer = peer.authenticate(id, QByteArray(32, 'f'));
    } else if (kind == "flippedtag") {
        answer = peer.authenticate(id, token, QString(), 40);
    } else if (kind == "upperaad") {
        answer = peer.authenticate(id, token, id.toUpper());
    } else if (kind == "noct" || kind == "shortct") {
        peer.sendJson({{"verb", "auth"}, {"uuid", id}, {"eph_pub", key}});
        // The nonce shows that the first half of the login went through, so the refusal belongs to
        // the second message.
        QVERIFY(peer.receiveJson().contains("nonce"));
        peer.sendJson(kind == "noct" ? QJsonObject{{"verb", "auth"}} : QJsonObject{{"ct", "00112233"}});
    }
    if (answer.isEmpty())
        answer = peer.receiveJson();
    // Compares the whole object, so an added field that told the peer more would fail here.
    QCOMPARE(answer, (QJsonObject{{"reason", reason}, {"status", "ERR"}}));
    QVERIFY(peer.waitClosed());
    QVERIFY2(log.mentions(reason + ": " + detail), qPrintable(log.all()));
    QVERIFY(log.mentions("Rejected peer 10.66.0.1"));
    // No command ran, and the server forgets a parked request of a peer
    // that has gone.
    QCOMPARE(bench.host.scanCalls, QStringList());
    QTRY_COMPARE(bench.server.getClients().size(), 0);
    // Matters most for the parked row: if the request of the closed peer stayed pending, the next
    // device could not pair.
    QVERIFY(bench.server.canAcceptPairInit("next"));
}

void TestRemoteControl::gateTimeoutAndSingleRemotePeer()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    Bench bench(QHostAddress::Any);
    IpcTestPeer silent;
    QVERIFY(silent.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    // The later counts rely on this peer being registered, and its time at the gate must have
    // begun before the clock is moved.
    QTRY_COMPARE(bench.server.getClients().size(), 1);
    // While it is at the gate a second remote peer is turned away, a
    // loopback one is not.
    LogCapture log;
    IpcTestPeer second;
    QVERIFY(second.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    // The connection itself succeeds, as the kernel completes it before the server has a say;
    // being turned away shows as a close right after.
    QVERIFY(second.waitClosed());
    QVERIFY(log.mentions("dropping non-loopback connect from 10.66.0.1"));
    IpcTestPeer local;
    QVERIFY(local.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    QCOMPARE(local.command("cli;getModel"), QString("OK: Pro"));
    // The silent peer's 3 s at the gate pass.
    clock.advanceUs(int64_t(IpcClient::c_GateTimeoutMs) * 1000);
    QCOMPARE(silent.receiveJson(4000), (QJsonObject{{"reason", "auth required"}, {"status", "ERR"}}));
    QVERIFY(silent.waitClosed());
    QVERIFY(log.mentions("auth required: auth gate timeout"));
    // With the first gone, a remote peer is let in again; disabling
    // external access drops it and keeps the loopback peer.
    QTRY_COMPARE(bench.server.getClients().size(), 1);
    IpcTestPeer third;
    QVERIFY(third.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    QTRY_COMPARE(bench.server.getClients().size(), 2);
    // Access is switched on first so that switching it off is a real change. The peer dropped by
    // it has not logged in yet.
    QVERIFY(bench.server.enableExternalAccess());
    bench.server.disableExternalAccess();
    QVERIFY(third.waitClosed());
    QCOMPARE(local.command("cli;getScanState"), QString("OK: Run"));
}

void TestRemoteControl::operatorDeclinesOrPeerLeaves()
{
    QUELLMAR_REQUIRE_PEER(g_PrivateNetwork, "no network namespace: " + g_NoNetworkReason);
    Bench bench(QHostAddress::Any);
    QSignalSpy requests(&bench.server, &IpcServer::notifyPairingRequest);
    IpcTestPeer declined;
    QVERIFY(declined.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
    declined.startPairing("tablet");
    QTRY_COMPARE(requests.size(), 1);
    bench.server.resolvePairingRequest(requests[0][0].toUuid(), false);
    QCOMPARE(declined.receiveJson(), (QJsonObject{{"reason", "rejected"}, {"status", "ERR"}}));
    QCOMPARE(bench.server.getKnownClientCount(), 0);
    // Answering twice, or an id never issued, does nothing.
    bench.server.resolvePairingRequest(requests[0][0].toUuid(), true);
    // An unknown id must be ignored like one already answered; the count of paired clients below
    // covers both calls.
    bench.server.resolvePairingRequest(QUuid::createUuid(), true);
    QCOMPARE(bench.server.getKnownClientCount(), 0);
    QTRY_COMPARE(bench.server.getClients().size(), 0);

    // The peer goes while the operator thinks: a late yes stores nothing.
    {
        IpcTestPeer gone;
        QVERIFY(gone.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
        gone.startPairing("tablet");
        QTRY_COMPARE(requests.size(), 2);
    }
    // The server has to have noticed the departure before the answer is given, or the yes would
    // not be late.
    QTRY_COMPARE(bench.server.getClients().size(), 0);
    // Begins listening after the peer has gone, so a signal recorded here could come only from the
    // late answer.
    QSignalSpy changed(&bench.server, &IpcServer::notifyKnownClientsChanged);
    bench.server.resolvePairingRequest(requests[1][0].toUuid(), true);
    QCOMPARE(bench.server.getKnownClientCount(), 0);
    QCOMPARE(changed.size(), 0);
}

// The operator's question is asked from the event loop: a question that
// waits in an event loop of its own while the peer leaves (as a blocking
// message box does) ends with the client gone and nothing else. A peer that
// leaves withdraws its question, so questions never pile up.
void TestRemoteControl::questionOutlivesItsPeer()
{
    if (!g_PrivateNetwork)
        QSKIP(qPrintable("no network namespace: " + g_NoNetworkReason));
    Bench bench(QHostAddress::Any);
    QList<QUuid> open; // the questions on screen
    bool blocking = true;
    // The slot below needs the peer in order to cut its connection, so this is set before the
    // pairing starts.
    IpcTestPeer* current = nullptr;
    // Plays the operator. In blocking mode it drops the peer, runs a nested event loop until the
    // server has no client left, and then says yes to the request of a client that is gone.
    // Otherwise it just notes the question.
    connect(&bench.server, &IpcServer::notifyPairingRequest, &bench.server, [&](const QUuid& id) {
        open << id;
        if (!blocking)
            return;
        // abort() drops the connection without a graceful close, while the server is still in the
        // middle of asking.
        current->socket.abort();
        QEventLoop wait;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &wait, [&] {
            if (bench.server.getClients().isEmpty())
                wait.quit();
        });
        poll.start(5);
        // Keeps the test from hanging: if the server held on to the client, the loop would end
        // after five seconds and the checks below could report it.
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
        bench.server.resolvePairingRequest(id, true);
    });
    connect(&bench.server, &IpcServer::notifyPairingWithdrawn, &bench.server,
            [&](const QUuid& id) { open.removeAll(id); });
    {
        IpcTestPeer peer;
        current = &peer;
        QVERIFY(peer.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
        peer.startPairing("tablet");
        QTRY_COMPARE(bench.server.getClients().size(), 0);
    }
    QCOMPARE(bench.server.getKnownClientCount(), 0);
    // The question noted in the blocking round has to be withdrawn too, although it was answered
    // after the peer left.
    QTRY_VERIFY(open.isEmpty());

    // Pair-init and leave, five times over: one question at most is open.
    blocking = false;
    for (int round = 0; round < 5; ++round) {
        IpcTestPeer peer;
        QVERIFY(peer.connectTo(c_RemoteAddress, bench.server.boundPort(), c_RemoteAddress));
        // A code comes back only when the server took up the request, so the one from the round
        // before no longer stands in the way.
        QVERIFY(!peer.startPairing("tablet").isEmpty());
        // If a question were not withdrawn, this number would grow from round to round.
        QTRY_COMPARE(open.size(), 1);
        peer.socket.abort();
        QTRY_VERIFY(open.isEmpty());
        QTRY_COMPARE(bench.server.getClients().size(), 0);
    }
    QVERIFY(bench.server.canAcceptPairInit("next"));
}

// What one peer may cost the server: a local peer that sends commands and
// never reads the replies is closed once they pass the bound, while the
// event loop runs on; more connections from one address than the cap are
// refused; a connection that stays silent is closed after the idle time.
void TestRemoteControl::repliesConnectionsAndIdleTimeAreBounded()
{
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope clockScope(clock);
    Bench bench;
    LogCapture log;
    {
        // A peer of plain sockets, so that nothing reads for it.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // A small receive buffer lets the kernel absorb few of the replies, so they pile up in the
        // server's own queue soon.
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(bench.server.boundPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // A non-blocking connect returns before the connection stands; the client appearing at the
        // server shows that it does.
        QTRY_COMPARE(bench.server.getClients().size(), 1);
        // 64 short commands in one piece, each answered with the list of settings, so the replies
        // outweigh the requests by far.
        const QByteArray burst = IpcTestPeer::frame("x;list").repeated(64);
        // The event loop keeps turning: the longest time between two ticks.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestGap = 0;
        QTimer live;
        // restart() returns the time since the previous tick and begins a new measurement, so the
        // longest pause of the event loop remains at the end.
        connect(&live, &QTimer::timeout, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        live.start(20);
        QElapsedTimer took;
        took.start();
        qint64 most = 0; // the most the server held for the peer
        bool refused = false;
        // Apart from the expected refusal, the loop ends after 30 seconds or once the queue
        // reaches twice the bound, so a server without a limit fails the checks instead of filling
        // the memory.
        while (!refused && took.elapsed() < 30000 && most <= 2 * IpcClient::c_MaxQueuedBytes) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error code; the SIGPIPE
            // sent otherwise would end the test program.
            const ssize_t sent = ::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL);
            // A full send buffer is normal here and means trying again. Any other error says that
            // the server has closed the connection.
            refused = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            // bytesToWrite() counts what Qt holds in the server's process, which is the part the
            // bound is about, not what the kernel has already taken.
            for (IpcClient* client : bench.server.getClients())
                most = qMax(most, client->getSocket()->bytesToWrite());
            // The server reads on this thread's event loop: it runs until the
            // peer's socket takes more again or has failed.
            (void)QTest::qWaitFor(
                [fd] {
                    // A timeout of 0 only looks and does not wait, leaving the waiting to the
                    // event loop. poll reports errors and hang-ups without being asked, so a
                    // failed socket ends the wait too.
                    pollfd ready{fd, POLLOUT, 0};
                    return ::poll(&ready, 1, 0) > 0;
                },
                1000);
        }
        QVERIFY2(most <= IpcClient::c_MaxQueuedBytes, qPrintable(QString::number(most)));
        QVERIFY(refused);
        QVERIFY(log.mentions("are not taken"));
        QVERIFY2(longestGap < 1000, qPrintable(QString("%1 ms without a tick").arg(longestGap)));
        QTRY_COMPARE(bench.server.getClients().size(), 0);
    }

    // The cap of one address; a place that comes free is taken again.
    std::vector<std::unique_ptr<IpcTestPeer>> peers;
    // Each peer gets a command answered before the next one connects, which proves that the server
    // admitted it and not merely that the kernel accepted it.
    for (int i = 0; i < IpcServer::c_MaxConnectionsPerPeer; ++i) {
        peers.push_back(std::make_unique<IpcTestPeer>());
        QVERIFY(peers.back()->connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
        QCOMPARE(peers.back()->command("cli;getModel"), QString("OK: Pro"));
    }
    // One connection over the cap from the same address. It is loopback as well, so the limit
    // holds for peers that pass no gate.
    IpcTestPeer refused;
    QVERIFY(refused.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    QVERIFY(refused.waitClosed());
    QVERIFY(log.mentions("dropping connect from 127.0.0.1"));
    peers.front()->socket.disconnectFromHost();
    QTRY_COMPARE(bench.server.getClients().size(), IpcServer::c_MaxConnectionsPerPeer - 1);
    IpcTestPeer later;
    QVERIFY(later.connectTo(QHostAddress::LocalHost, bench.server.boundPort()));
    QCOMPARE(later.command("cli;getModel"), QString("OK: Pro"));

    // Silence: a message restarts the time; a whole idle time closes.
    const qint64 idleUs = qint64(IpcClient::c_IdleTimeoutMs) * 1000;
    // Two thirds of the idle time pass for all the peers, and then one of them speaks.
    clock.advanceUs(idleUs * 2 / 3);
    QCOMPARE(later.command("cli;getScanState"), QString("OK: Run"));
    // The silent peers now stand at 4/3 of the idle time and are closed. The one that spoke began
    // again from zero and is at 2/3.
    clock.advanceUs(idleUs * 2 / 3);
    QTRY_COMPARE(bench.server.getClients().size(), 1); // all but the one that spoke
    QCOMPARE(later.socket.state(), QAbstractSocket::ConnectedState);
    // Half an idle time more brings the last peer to 2/3 + 1/2 = 7/6, so it is closed as well.
    clock.advanceUs(idleUs / 2);
    QVERIFY(later.waitClosed());
    QTRY_COMPARE(bench.server.getClients().size(), 0);
}

// Written out instead of using one of Qt Test's main macros, because the network namespace has to
// be entered before the application object is created.
int main(int argc, char** argv)
{
    // Before any thread exists, so that all of them share the namespace.
    g_PrivateNetwork = privatenet::enter("rc0", "10.66.0.1/24", &g_NoNetworkReason);
    // A QApplication and not a QCoreApplication, since commands() shows a QWidget and needs window
    // focus.
    QApplication app(argc, argv);
    TestRemoteControl test;
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_remotecontrol.moc"
