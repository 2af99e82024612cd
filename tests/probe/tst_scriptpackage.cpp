// The probe scripts' package with the real openssl and tar: a good package
// lands in a private directory that /tmp/lua links to and nothing clear is
// left beside it; a wrong passphrase is named as one; a missing or hanging
// tool fails in bounded time; the passphrase reaches openssl on its
// standard input only; the shipped package opens with the shipped secrets.
#include "LogCapture.h"
#include "TestRoot.h"

#include "probe/Encrypt.h"
#include "secrets/SecretsProvider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const c_Secrets = "/usr/share/quellmar/resources/json/secrets.json";
const QByteArray c_Passphrase = "correct horse battery staple";

// The scripts' tree, tarred and enciphered as the build does it.
bool makePackage(TestRoot& root, const QByteArray& passphrase)
{
    QDir(root.path()).mkpath("src/probes");
    root.writeFile("/src/init.lua", "VERSION_HALVIC_LUA = { 'test', '00000000' }\n");
    root.writeFile("/src/probes/keep.txt", "kept\n");
    QDir(root.path()).mkpath("usr/share/quellmar/resources");
    auto run = [](const QString& program, const QStringList& args, const QByteArray& input) {
        QProcess p;
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString tar = root.path() + "/src.tar";
    return run("tar", {"cf", tar, "-C", root.path() + "/src", "init.lua", "probes"}, QByteArray()) &&
        run("openssl",
            {"enc", "-e", "-aes-256-ctr", "-pbkdf2", "-salt", "-pass", "stdin", "-in", tar, "-out",
             root.file(Encrypt::c_Package)},
            passphrase + '\n');
}

void writeSecrets(TestRoot& root, const QByteArray& passphrase)
{
    root.writeFile(c_Secrets, "{\"luaPassphrase\": \"" + passphrase + "\"}");
    SecretsProvider::resetForTest();
    SecretsProvider::startAsync();
}

QStringList leftovers(const TestRoot& root)
{
    return QDir(root.path() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

} // namespace

class TestScriptPackage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SecretsProvider::resetForTest(); }

    void goodPackage();
    void shippedPackageOpens();
    void wrongPassphrase();
    void missingPackage();
    void missingTool();
    void hangingTool_data();
    void hangingTool();
    void passphraseOnStandardInputOnly();
    void leftoverLinkReplaced();
    void toolsLeaveTheProcessPagesAlone();
};

void TestScriptPackage::goodPackage()
{
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    {
        Encrypt package;
        QVERIFY(package.getLuaReady());
        const QFileInfo link(root.file("/tmp/lua"));
        QVERIFY(link.isSymLink());
        const QString dir = link.symLinkTarget();
        QVERIFY(dir.startsWith(root.path() + "/tmp/decLua."));
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(root.readFile("/tmp/lua/probes/keep.txt"), QByteArray("kept\n"));
        // Nothing clear beside the scripts: the archive went after unpacking.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"init.lua", "probes"}));
        QCOMPARE(leftovers(root).size(), 2);
    }
    QCOMPARE(leftovers(root), QStringList());
}

void TestScriptPackage::shippedPackageOpens()
{
    // The build's package with the shipped development secrets, which the
    // root holds as the device does.
    TestRoot root;
    QVERIFY(QFileInfo(root.file(c_Secrets)).isFile());
    QFile shipped(QStringLiteral(QUELLMAR_LUA_PACKAGE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    root.writeFile(Encrypt::c_Package, shipped.readAll());
    SecretsProvider::startAsync();
    QDir(root.path()).mkpath("tmp");
    Encrypt package;
    QVERIFY(package.getLuaReady());
    for (const char* name : {"init.lua", "probe.lua"}) {
        QFile source(QStringLiteral(QUELLMAR_RESOURCES_DIR) + "/lua/" + name);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(root.readFile(QStringLiteral("/tmp/lua/") + name), source.readAll());
    }
}

void TestScriptPackage::wrongPassphrase()
{
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, "not the passphrase");
    QDir(root.path()).mkpath("tmp");
    LogCapture log;
    Encrypt package;
    QVERIFY(!package.getLuaReady());
    QVERIFY2(log.mentions("the passphrase of lua.tare is wrong"), qPrintable(log.all()));
    QCOMPARE(log.count("Failed to decrypt lua!"), 1);
    QCOMPARE(leftovers(root), QStringList());
}

void TestScriptPackage::missingPackage()
{
    TestRoot root;
    QFile::remove(root.file("/usr/share/quellmar/resources/lua.tare")); // the shipped package
    root.addFakeProgram("openssl");
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    LogCapture log;
    Encrypt package;
    QVERIFY(!package.getLuaReady());
    QCOMPARE(log.messagesAt(qlog::error).mid(0, 2),
             QStringList({"lua.tare not on filesystem!", "Failed to decrypt lua!"}));
    QCOMPARE(root.fakeCalls("openssl"), QStringList());
}

void TestScriptPackage::missingTool()
{
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    // Only the empty fake directory on the path: no openssl, no tar.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root.fakeBinDir().toLocal8Bit());
    LogCapture log;
    {
        Encrypt package;
        QVERIFY(!package.getLuaReady());
    }
    qputenv("PATH", path);
    QVERIFY2(log.mentions("Cannot start openssl"), qPrintable(log.all()));
    QCOMPARE(log.count("Failed to decrypt lua!"), 2);
    QCOMPARE(leftovers(root), QStringList());
}

void TestScriptPackage::hangingTool_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("killed");
    QTest::newRow("ends when asked") << QByteArray("exec sleep 60\n") << false;
    // An ignored signal stays ignored across exec: sleep ignores the request.
    QTest::newRow("ignores the request") << QByteArray("trap '' TERM\nexec sleep 60\n") << true;
}

void TestScriptPackage::hangingTool()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, killed);
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    root.addFakeScript("openssl", script);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    Encrypt package(300);
    QVERIFY(!package.getLuaReady());
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY2(log.mentions("openssl did not end within 300 ms"), qPrintable(log.all()));
    QCOMPARE(log.mentions("failed and will be killed now"), killed);
    QCOMPARE(leftovers(root), QStringList());
}

void TestScriptPackage::passphraseOnStandardInputOnly()
{
    TestRoot root;
    root.writeFile(Encrypt::c_Package, "Salted__0123456789abcdef");
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    const QString calls = root.path() + "/fake-calls";
    root.addFakeScript("openssl",
                       ("printf '%s\\n' \"$@\" > " + calls +
                        "/args\n"
                        "env > " +
                        calls +
                        "/env\n"
                        "cat > " +
                        calls +
                        "/stdin\n"
                        "exit 0\n")
                           .toUtf8());
    Encrypt package;
    QVERIFY(!package.getLuaReady());
    QCOMPARE(root.readFile("/fake-calls/stdin"), c_Passphrase + '\n');
    const QByteArray args = root.readFile("/fake-calls/args");
    QVERIFY(args.startsWith("enc\n-d\n-pass\nstdin\n-aes-256-ctr\n-pbkdf2\n-in\n"));
    QVERIFY(!args.contains("horse"));
    QVERIFY(!root.readFile("/fake-calls/env").isEmpty());
    QVERIFY(!root.readFile("/fake-calls/env").contains("horse"));
}

void TestScriptPackage::leftoverLinkReplaced()
{
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp/decLua.old000");
    QVERIFY(QFile::link(root.path() + "/tmp/decLua.old000", root.path() + "/tmp/lua"));
    LogCapture log;
    Encrypt package;
    QVERIFY(package.getLuaReady());
    QVERIFY(log.contains("Lua is already linked!"));
    QVERIFY(!QFileInfo::exists(root.path() + "/tmp/decLua.old000"));
    QCOMPARE(leftovers(root).size(), 2);
}

// openssl and tar run without a copy of this process: after a fork the
// process's pages are shared with the child until its exec and stay
// write-protected after it, so that every page the GUI thread wrote next
// took a fault (the start's window was built beside the two runs).
void TestScriptPackage::toolsLeaveTheProcessPagesAlone()
{
    TestRoot root;
    QVERIFY(makePackage(root, c_Passphrase));
    writeSecrets(root, c_Passphrase);
    QDir(root.path()).mkpath("tmp");
    // Pages of this thread's own, in and writable; small pages, so that a
    // write-protected one faults alone.
    constexpr size_t c_Pages = 4096;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t size = c_Pages * page;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(mapped != MAP_FAILED);
    auto* memory = static_cast<volatile char*>(mapped);
    ::madvise(mapped, size, MADV_NOHUGEPAGE);
    for (size_t at = 0; at < size; at += page)
        memory[at] = 1;
    {
        Encrypt package;
        QVERIFY(package.getLuaReady());
    }
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    for (size_t at = 0; at < size; at += page)
        memory[at] = 2;
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    ::munmap(mapped, size);
    const long faults = after.ru_minflt - before.ru_minflt;
    QVERIFY2(faults < long(c_Pages / 8), qPrintable(QString("%1 faults writing %2 pages").arg(faults).arg(c_Pages)));
}

QTEST_GUILESS_MAIN(TestScriptPackage)
#include "tst_scriptpackage.moc"
