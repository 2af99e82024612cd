// The configuration dump dialog: the proposed name and folder (below the
// root's /tmp, or on a mounted stick), the dump with the video output's and
// the compositor's sections through the shell's host, and the toast that
// says whether the file was written.
#include "EngineeringFixture.h"
#include "FrontEndBench.h"
#include "RegistryFixture.h"

#include "core/RootPath.h"
#include "engineering/CfgDumpDialog.h"
#include "input/BaseLineEdit.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

// Qt Test runs each private slot as a test, apart from fileNames_data(), which it pairs with
// fileNames() by name to supply rows. The naming rule is checked through a static call, with no
// fixture. The other tests build their own registry and window on the stack, so no host or root
// carries over. Two of them only read what a new dialog proposes; the last two type a path, call
// createDump() and wait for the dialog to delete itself before looking at the results.
class TestCfgDumpDialog : public QObject {
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void proposesTmpWithoutStick();
    void proposesTheSticksFolder();
    void writesTheDumpAndSaysSo();
    void failedDumpIsShown();
};

void TestCfgDumpDialog::fileNames_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("exam");
    QTest::addColumn<QString>("name");
    // Must be the same moment as the one fileNames() passes in. Its single-digit parts show the
    // zero padding: 5 March, 14:02:09 becomes 20240305-14-02-09.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 2, 9));
    QTest::newRow("plain") << "X1-2"
                           << "My Exam"
                           << "X1-2-My-Exam-20240305-14-02-09.cfgDmp";
    // An empty probe still leaves its separator, so the name begins with a dash.
    QTest::newRow("no probe") << ""
                              << "Cow"
                              << "-Cow-20240305-14-02-09.cfgDmp";
    // Each character outside letters and digits becomes its own dash, and runs are not merged:
    // "L7.5 é" gives "L7-5--", the separator adds a third dash, and "a..b" gives "a--b".
    QTest::newRow("runs kept") << QString::fromUtf8("L7.5 \u00e9") << "a..b"
                               << "L7-5---a--b-20240305-14-02-09.cfgDmp";
}

void TestCfgDumpDialog::fileNames()
{
    QFETCH(QString, probe);
    QFETCH(QString, exam);
    QFETCH(QString, name);
    QCOMPARE(CfgDumpDialog::dumpFileName(probe, exam, QDateTime(QDate(2024, 3, 5), QTime(14, 2, 9))), name);
}

void TestCfgDumpDialog::proposesTmpWithoutStick()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    auto* dialog = new CfgDumpDialog(&kit.window);
    const QFileInfo proposed(dialog->nameEdit()->text());
    // The device's path, which the operator reads, not the root's.
    QCOMPARE(proposed.path(), QString("/tmp"));
    QVERIFY(proposed.fileName().endsWith(".cfgDmp"));
    QVERIFY(proposed.fileName().contains(QDate::currentDate().toString("yyyyMMdd")));
    delete dialog;
}

void TestCfgDumpDialog::proposesTheSticksFolder()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    // The mount tables below carry this full path with the root in front, while the dialog must
    // show it with the root removed, as /run/media/sda1.
    const QString stick = registry.root().path() + "/run/media/sda1";
    QDir().mkpath(stick);
    registry.root().writeFile("/proc/self/mounts", "/dev/sda1 " + stick.toUtf8() + " vfat rw 0 0\n");
    registry.root().writeFile("/proc/self/mountinfo", "97 29 8:1 / " + stick.toUtf8() + " rw - vfat /dev/sda1 rw\n");
    auto* dialog = new CfgDumpDialog(&kit.window);
    QCOMPARE(QFileInfo(dialog->nameEdit()->text()).path(), QString("/run/media/sda1/dunlithQYR/cfgDmp"));
    // No dump was asked for, so constructing the dialog is enough to create the folder on the
    // stick.
    QVERIFY(QFileInfo(stick + "/dunlithQYR/cfgDmp").isDir());
    delete dialog;
}

void TestCfgDumpDialog::writesTheDumpAndSaysSo()
{
    FrontEndBench bench;
    RegistryFixture registry;
    EngineeringFixture kit;
    kit.show();
    // The blocks as the shell makes them, on their simulated nodes.
    bench.board.addDevice(std::make_shared<quellmar::sim::RegisterWindowDevice>(quellmar::c_QyrVideoNode,
                                                                                quellmar::sim::c_VideoIpWindowSize));
    bench.board.addDevice(std::make_shared<quellmar::sim::CompositorDevice>());
    bench.board.prepareRoot();
    VideoIP video(nullptr);
    std::unique_ptr<MultiFrameBufferCtrl> compositor(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(compositor);
    // The host only borrows these pointers; both objects must live until the dump is done.
    kit.host.video = &video;
    kit.host.multiFB_ = compositor.get();
    // The dialog goes away by itself after createDump(), so a guarded pointer is needed to see
    // that without touching a deleted object.
    QPointer<CfgDumpDialog> dialog = new CfgDumpDialog(&kit.window);
    // Typed as the device names it: written below the root.
    const QString path = Quellmar::rootPath("/tmp/edited.cfgDmp");
    dialog->nameEdit()->setText("/tmp/edited.cfgDmp");
    dialog->createDump();
    QTRY_VERIFY(dialog.isNull());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("Varnisk Configuration Dump\n"));
    // The host's blocks after the IP's own, the video output first.
    QVERIFY(!bench.logged(qlog::error).contains("VideoIP is NULL"));
    QVERIFY(!bench.logged(qlog::error).contains("MultiFrameBufferCtrl is NULL"));
    // The toast outlives the dialog and names the file without its folder.
    QVERIFY(toastTexts().contains("Dump written: edited.cfgDmp"));
}

void TestCfgDumpDialog::failedDumpIsShown()
{
    FrontEndBench bench;
    RegistryFixture registry;
    EngineeringFixture kit;
    kit.show();
    QPointer<CfgDumpDialog> dialog = new CfgDumpDialog(&kit.window);
    // Nothing creates this folder, so the file cannot be opened.
    dialog->nameEdit()->setText("/no/such/folder/x.cfgDmp");
    dialog->createDump();
    QTRY_VERIFY(dialog.isNull());
    // This test leaves the host's video pointer null, and that is logged even though no file can
    // be written.
    QVERIFY(bench.logged(qlog::error).contains("VideoIP is NULL"));
    QVERIFY(toastTexts().contains("Dump NOT written: x.cfgDmp"));
}

// Supplies main() with the QApplication that widgets need.
QTEST_MAIN(TestCfgDumpDialog)
#include "tst_cfgdumpdialog.moc"
