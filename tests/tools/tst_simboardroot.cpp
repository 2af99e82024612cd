// The simulated board never writes outside a root: quellmar, pexor and
// kestrin asked for it (QUELLMAR_BOARD=sim) without one refuse to start
// and say why.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestSimBoardRoot : public QObject {
    Q_OBJECT

private slots:
    void refusedWithoutRoot_data();
    void refusedWithoutRoot();
};

void TestSimBoardRoot::refusedWithoutRoot_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("root"); // "-" unset
    const QStringList quellmarArgs{"-l", "none"};
    const QStringList pexorArgs{"-z", "-r", "0"};
    const QStringList kestrinArgs{"-c"};
    for (const QString& root : {QString("-"), QString("/"), QString(""), QString("//")}) {
        const QByteArray tag = root == "-" ? "unset" : ("'" + root.toLatin1() + "'");
        QTest::newRow("quellmar, root " + tag) << QString(QUELLMAR_BINARY) << quellmarArgs << root;
        QTest::newRow("pexor, root " + tag) << QString(PEXOR_BINARY) << pexorArgs << root;
        QTest::newRow("kestrin, root " + tag) << QString(KESTRIN_BINARY) << kestrinArgs << root;
    }
}

void TestSimBoardRoot::refusedWithoutRoot()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, root);
    // The register memory the board would have shared at the real root.
    const bool stateDirBefore = QFileInfo::exists("/run/quellmar-sim");
    QTemporaryDir cwd; // a relative path would land here
    QVERIFY(cwd.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELLMAR_BOARD", "sim");
    if (root == "-")
        env.remove("QUELLMAR_ROOT");
    else
        env.insert("QUELLMAR_ROOT", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForFinished(20000)) { // watchdog: a program that starts anyway fails here
        p.kill();
        p.waitForFinished();
        QFAIL("the program started without a root");
    }
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("QUELLMAR_BOARD=sim needs QUELLMAR_ROOT set to a directory other than \"/\""), err);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (!stateDirBefore)
        QVERIFY(!QFileInfo::exists("/run/quellmar-sim"));
}

QTEST_GUILESS_MAIN(TestSimBoardRoot)
#include "tst_simboardroot.moc"
