// The update flow from the user's side: when the messages of a check and of
// a download appear, the download dialog from the keypad, the deferred
// installation across a restart and the hand-off to the maintenance image
// through the boot variables (Debian's fw_setenv on a file-backed
// environment). The whole way runs once against the local HTTP server.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "UpdateFixture.h"
#include "WaitMarks.h"

#include "settings/Settings.h"
#include "update/UpdateDownloadDialog.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateFlowController.h"
#include "update/UpgradeDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// A tar archive with a components manifest, as the service would serve it.
QByteArray makeArchive(TestRoot& root, const QByteArray& manifest)
{
    root.writeFile("/pack/components", manifest);
    root.writeFile("/pack/rootfs.img", UpdateFixture::payload(150000));
    const QString out = root.path() + "/pack.tar";
    QProcess::execute("tar", {"-cf", out, "-C", root.path() + "/pack", "components", "rootfs.img"});
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

UpdateDownloadDialog* visibleDownloadDialog()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<UpdateDownloadDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Enough of the administration for the Upgrade dialog: a stick with room.
struct RoomyAdministration : KitAdministration {
    QAction* createDialogAction(const QString&, QWidget*, QObject*) override { return nullptr; }
    QAction* createBluetoothRelayAction(QObject*, QWidget*) override { return nullptr; }
    QString usbMountPoint() override { return QString(); }
    bool checkBackupSpace() override { return true; }
    bool backup(const QString&, QString&) override { return false; }
    bool exportLogs() override { return false; }
};

void press(QWidget* target, int key)
{
    QTest::keyClick(target, Qt::Key(key));
}

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

private slots:
    void wholeWayFromCheckToMaintenance();
    void autoCheckWaitsForLiveScanning();
    void manualAnswersMayShowOverMenu_data();
    void manualAnswersMayShowOverMenu();
    void onlyOneAutoCheckPerRun();
    void visibleDownloadDialogHoldsPopupsBack();
    void deferredInstallSurvivesRestart();
    void deferredArchiveGoneClearsState();
    void upToDateArchiveDoesNotReboot();
    void downloadDialogFollowsStick();
    void downloadDialogKeysDuringDownload();
    void downloadDialogCannotHangAfterCancel();
    void progressTexts_data();
    void progressTexts();
    void upgradeSaysWhyItIsRefused_data();
    void upgradeSaysWhyItIsRefused();
};

void TestUpdateFlow::wholeWayFromCheckToMaintenance()
{
    Watchdog watchdog(90000);
    UpdateFixture f;
    QVERIFY(f.envOk);
    KitFixture kit;
    kit.show();
    f.root.writeFile("/home/installed.components", "kernel=5.10\nrootfs=2.8.1\n");
    const QByteArray archive = makeArchive(f.root, "kernel=5.10\nrootfs=2.9.0\n");
    f.announce(archive, "dunlithQYR-2.9.0.tar", "2.9.0");
    // An earlier run left part of the archive on the stick, and the first
    // transfer is cut part-way: the download resumes and retries.
    f.root.writeFile("/run/media/sda1/dunlithQYR-2.9.0.partial", archive.left(40000));
    f.server.faults = {{TestHttpServer::Fault::CutAfter, 60000}};
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::Yes, StaticMessageBox::Yes}; // download it; install now
    UpdateDownloader downloader;
    downloader.setRetryDelayMs(100);
    UpdateFlowController flow(&downloader, &kit.window);
    flow.handleSystemStateChanged(Quellmar::Normal);
    flow.requestManualCheck();

    QTRY_VERIFY_WITH_TIMEOUT(visibleDownloadDialog(), 30000);
    UpdateDownloadDialog* dialog = visibleDownloadDialog();
    QVERIFY(boxes.saw("Version 2.9.0 is available.\n\nDo you want to download it now?"));
    // The service's version is shown as plain text, in the question and the dialog.
    QCOMPARE(boxes.formats.value(0), Qt::PlainText);
    int versionLabels = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().contains("2.9.0")) {
            ++versionLabels;
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
    QCOMPARE(versionLabels, 1);
    QVERIFY(dialog->downloadButton()->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), dialog->downloadButton());
    press(dialog->downloadButton(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleDownloadDialog(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.root.fakeCalls("sudo").isEmpty(), 30000);

    QVERIFY(boxes.saw("Download finished.\n\nInstall now?"));
    QCOMPARE(f.server.archiveRequests().size(), 2);
    QCOMPARE(f.server.archiveRequests().first().headers.value("range"), QByteArray("bytes=40000-"));
    const QString path = f.stickFile("dunlithQYR-2.9.0.tar");
    QCOMPARE(f.readStick("dunlithQYR-2.9.0.tar"), archive);
    const QStringList env = f.envDump();
    QVERIFY2(env.contains("boot_maint=1"), qPrintable(env.join(' ')));
    QVERIFY(env.contains("update_path=" + path));
    QVERIFY(env.contains("update_components=rootfs"));
    QCOMPARE(f.root.fakeCalls("sudo"), QStringList{"/sbin/reboot"});
    QVERIFY(!flow.isDeferredInstallPending());
}

void TestUpdateFlow::autoCheckWaitsForLiveScanning()
{
    UpdateFixture f;
    KitFixture kit;
    f.announce(UpdateFixture::payload(1000));
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::No};
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    flow.handleSystemStateChanged(Quellmar::Menu);
    flow.requestAutoCheck();
    QTRY_COMPARE_WITH_TIMEOUT(flow.pendingPopupCount(), 1, 30000);
    drainQueuedEvents();
    QVERIFY(boxes.seen.isEmpty());
    flow.handleSystemStateChanged(Quellmar::Normal);
    QTRY_VERIFY(boxes.saw("Version 2.9.0 is available."));
    QCOMPARE(flow.pendingPopupCount(), 0);
    QVERIFY(!flow.downloadDialog()); // answered No
}

void TestUpdateFlow::manualAnswersMayShowOverMenu_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("up to date") << 204 << "Your software is up to date.";
    QTest::newRow("failure") << 202 << "Unexpected HTTP status from update check: 202";
}

void TestUpdateFlow::manualAnswersMayShowOverMenu()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    UpdateFixture f;
    KitFixture kit;
    f.server.checkStatus = status;
    BoxAnswerer boxes;
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    flow.handleSystemStateChanged(Quellmar::Menu);
    flow.requestManualCheck();
    QTRY_VERIFY_WITH_TIMEOUT(boxes.saw(text), 30000);

    // The same answer to an automatic check stays silent.
    boxes.seen.clear();
    flow.handleSystemStateChanged(Quellmar::Normal);
    QSignalSpy none(&downloader, &UpdateDownloader::notifyNoUpdateAvailable);
    QSignalSpy failed(&downloader, &UpdateDownloader::notifyCheckFailed);
    flow.requestAutoCheck();
    QTRY_COMPARE_WITH_TIMEOUT(none.count() + failed.count(), 1, 30000);
    drainQueuedEvents();
    QVERIFY(boxes.seen.isEmpty());
}

void TestUpdateFlow::onlyOneAutoCheckPerRun()
{
    UpdateFixture f;
    KitFixture kit;
    f.server.checkStatus = 204;
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    LogCapture log;
    QSignalSpy none(&downloader, &UpdateDownloader::notifyNoUpdateAvailable);
    flow.requestAutoCheck();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.checkRequests().size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(none.count(), 1, 30000); // the first check has ended
    flow.requestAutoCheck();
    drainQueuedEvents();
    QCOMPARE(f.server.checkRequests().size(), 1);
    QVERIFY(log.contains("Auto update check already performed this session; ignoring."));
}

void TestUpdateFlow::visibleDownloadDialogHoldsPopupsBack()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    f.announce(UpdateFixture::payload(1000));
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::Yes};
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    flow.handleSystemStateChanged(Quellmar::Normal);
    flow.requestManualCheck();
    QTRY_VERIFY_WITH_TIMEOUT(visibleDownloadDialog(), 30000);
    f.server.checkStatus = 204;
    boxes.seen.clear();
    flow.requestManualCheck();
    QTRY_COMPARE_WITH_TIMEOUT(flow.pendingPopupCount(), 1, 30000);
    QVERIFY(boxes.seen.isEmpty());
    visibleDownloadDialog()->close(); // not downloading: it closes
    flow.handleSystemStateChanged(Quellmar::Normal);
    QTRY_VERIFY(boxes.saw("Your software is up to date."));
}

void TestUpdateFlow::deferredInstallSurvivesRestart()
{
    UpdateFixture f;
    QVERIFY(f.envOk);
    KitFixture kit;
    const QString archive = f.root.writeFile("/run/media/sda1/dunlithQYR-x.tar", QByteArray());
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::No};
    {
        UpdateDownloader downloader;
        UpdateFlowController flow(&downloader, &kit.window);
        flow.handleSystemStateChanged(Quellmar::Normal);
        flow.handleDownloadComplete(archive);
        QTRY_VERIFY(boxes.saw("Download finished.\n\nInstall now?"));
        QVERIFY(flow.isDeferredInstallPending());
    }
    QCOMPARE(Settings::Instance()->get("UpdateDeferredInstallPending").toInt(), 1);
    QCOMPARE(Settings::Instance()->get("UpdateDeferredInstallPath").toString(), archive);

    // The next run: nothing until the stick is there and the scanner is live.
    boxes.seen.clear();
    boxes.answers = {StaticMessageBox::Yes};
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    flow.synchronizeDeferredInstallState();
    flow.handleSystemStateChanged(Quellmar::Normal);
    drainQueuedEvents();
    QVERIFY(boxes.seen.isEmpty());
    flow.handleUsbStateChanged(true);
    QTRY_VERIFY(boxes.saw("A downloaded update is ready to install.\n\nInstall now?"));
    // An archive without a manifest cannot be compared: a full upgrade.
    QTRY_VERIFY_WITH_TIMEOUT(!f.root.fakeCalls("sudo").isEmpty(), 30000);
    const QStringList env = f.envDump();
    QVERIFY(env.contains("update_path=" + archive));
    QVERIFY(!env.join('\n').contains("update_components"));
    QCOMPARE(Settings::Instance()->get("UpdateDeferredInstallPending").toInt(), 0);
}

void TestUpdateFlow::deferredArchiveGoneClearsState()
{
    UpdateFixture f;
    KitFixture kit;
    Settings::Instance()->set("UpdateDeferredInstallPending", 1, false);
    Settings::Instance()->set("UpdateDeferredInstallPath", QVariant(f.stickFile("gone.tar")), false);
    BoxAnswerer boxes;
    LogCapture log;
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    QVERIFY(flow.isDeferredInstallPending());
    flow.handleUsbStateChanged(true);
    flow.handleSystemStateChanged(Quellmar::Normal);
    drainQueuedEvents();
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(!flow.isDeferredInstallPending());
    QCOMPARE(Settings::Instance()->get("UpdateDeferredInstallPending").toInt(), 0);
    QVERIFY(log.mentions("Deferred install file no longer exists: "));
}

void TestUpdateFlow::upToDateArchiveDoesNotReboot()
{
    UpdateFixture f;
    KitFixture kit;
    f.root.writeFile("/home/installed.components", "kernel=5.10\nrootfs=2.8.1\n");
    const QByteArray archive = makeArchive(f.root, "rootfs=2.8.1\nkernel=5.10\n");
    const QString path = f.root.writeFile("/run/media/sda1/same.tar", archive);
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::Yes};
    UpdateDownloader downloader;
    UpdateFlowController flow(&downloader, &kit.window);
    flow.handleSystemStateChanged(Quellmar::Normal);
    flow.handleDownloadComplete(path);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.saw("This system is already up to date; there is nothing to install."), 30000);
    QVERIFY(f.root.fakeCalls("sudo").isEmpty());
    QVERIFY(!f.envDump().join('\n').contains("boot_maint"));
}

void TestUpdateFlow::downloadDialogFollowsStick()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    f.attachStick(false);
    UpdateDownloader downloader;
    auto* dialog = new UpdateDownloadDialog("2.9.0", &downloader, &kit.window);
    dialog->show();
    QVERIFY(!dialog->downloadButton()->isEnabled());
    QCOMPARE(dialog->usbLabel()->text(), QString("No USB drive detected. Please insert a USB drive."));
    QTRY_COMPARE(QApplication::focusWidget(), dialog->cancelButton());
    f.services.setUsbAttached(true);
    QVERIFY(dialog->downloadButton()->isEnabled());
    QCOMPARE(dialog->usbLabel()->text(), QString("USB drive detected."));
    QPointer<UpdateDownloadDialog> guard(dialog);
    press(dialog, Qt::Key_Escape); // offered: Freeze closes it
    QTRY_VERIFY(!guard);
}

void TestUpdateFlow::downloadDialogKeysDuringDownload()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    const QByteArray content = UpdateFixture::payload(300000);
    f.announce(content);
    f.server.faults = {{TestHttpServer::Fault::Slow, 5000, 100}};
    UpdateDownloader downloader;
    QSignalSpy available(&downloader, &UpdateDownloader::notifyUpdateAvailable);
    downloader.checkForUpdate();
    QVERIFY(available.wait(30000));
    QPointer<UpdateDownloadDialog> dialog = new UpdateDownloadDialog("2.9.0", &downloader, &kit.window);
    dialog->show();
    press(dialog->downloadButton(), Qt::Key_Return);
    QVERIFY(dialog->isDownloading());
    QTRY_COMPARE(QApplication::focusWidget(), dialog->cancelButton());
    press(dialog, Qt::Key_Escape);
    drainQueuedEvents();
    QVERIFY(dialog && dialog->isVisible());
    // Pulling the stick mid-download changes the label, not the buttons.
    f.services.setUsbAttached(true);
    QVERIFY(!dialog->downloadButton()->isEnabled());
    QVERIFY(dialog->hideButton()->isEnabled());
    dialog->hideButton()->click();
    QTRY_VERIFY(!dialog);
    QVERIFY(downloader.isDownloadInProgress());

    // The flow brings a new dialog back in the downloading view; Cancel
    // waits for the downloader's report, then it closes.
    UpdateFlowController flow(&downloader, &kit.window);
    flow.showUpdateDownloadDialog();
    QPointer<UpdateDownloadDialog> again = flow.downloadDialog();
    QVERIFY(again && again->isDownloading());
    QVERIFY(again->statusLabel()->text().startsWith("Downloading"));
    QSignalSpy canceled(&downloader, &UpdateDownloader::notifyDownloadCanceled);
    press(again->cancelButton(), Qt::Key_Return);
    QCOMPARE(again->statusLabel()->text(), QString("Canceling..."));
    QVERIFY(!again->hideButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!again, 30000);
    QCOMPARE(canceled.count(), 1);
}

void TestUpdateFlow::downloadDialogCannotHangAfterCancel()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    // A downloader that is not downloading never answers a cancel: the
    // dialog must still let the user go.
    UpdateDownloader downloader;
    QPointer<UpdateDownloadDialog> dialog = new UpdateDownloadDialog("2.9.0", &downloader, &kit.window);
    dialog->setCancelWaitMs(300);
    dialog->show();
    dialog->enterDownloadingState();
    press(dialog->cancelButton(), Qt::Key_Return);
    QVERIFY(dialog);
    press(dialog, Qt::Key_Escape);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
}

void TestUpdateFlow::progressTexts_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("eta");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("no total") << qint64(5) << qint64(0) << qint64(-1) << qint64(-1) << 0 << -1
                              << "Downloading...\nEstimating download speed...";
    QTest::newRow("rate only") << qint64(524288) << qint64(1048576) << qint64(20480) << qint64(-1) << 1000 << 500
                               << "Downloading... 0.5 / 1.0 MB\n20 kB/s";
    QTest::newRow("rate and time") << qint64(0) << qint64(1048576) << qint64(5120) << qint64(3900) << 1000 << 0
                                   << "Downloading... 0.0 / 1.0 MB\n5.0 kB/s, about 1 h 10 min remaining";
    QTest::newRow("above the total") << qint64(2000) << qint64(1000) << qint64(1048576) << qint64(0) << 1000 << 1000
                                     << "Downloading... 0.0 / 0.0 MB\n1.0 MB/s, less than a minute remaining";
}

void TestUpdateFlow::progressTexts()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, rate);
    QFETCH(qint64, eta);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, text);
    UpdateFixture f;
    KitFixture kit;
    UpdateDownloader downloader;
    UpdateDownloadDialog dialog("2.9.0", &downloader, &kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.handleProgress(received, total, rate, eta);
    QCOMPARE(dialog.progressBar()->maximum(), maximum);
    if (value >= 0)
        QCOMPARE(dialog.progressBar()->value(), value);
    QCOMPARE(dialog.statusLabel()->text(), text);
}

void TestUpdateFlow::upgradeSaysWhyItIsRefused_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("hint");
    const QString none = "No upgrade archive (dunlithQYR*.tar) was found on the USB drive.";
    QTest::newRow("empty stick") << QStringList() << none;
    QTest::newRow("other files only") << QStringList{"photo.png", "backup.tar"} << none;
    QTest::newRow("an archive") << QStringList{"dunlithQYR-2.9.0.tar"}
                                << "Choose an archive in the list to enable Upgrade.";
}

void TestUpdateFlow::upgradeSaysWhyItIsRefused()
{
    QFETCH(QStringList, files);
    QFETCH(QString, hint);
    UpdateFixture f;
    KitFixture kit;
    RoomyAdministration administration;
    kit.services.setAdministration(&administration);
    for (const QString& name : files)
        f.root.writeFile("/run/media/sda1/" + name, "x");
    kit.show();
    UpgradeDialog dialog(&kit.window);
    dialog.show();
    QVERIFY(!dialog.upgradeButton()->isEnabled());
    QCOMPARE(dialog.hintLabel()->text(), hint);
    QVERIFY(dialog.hintLabel()->isVisible());
    QCOMPARE(dialog.archiveList()->count(), files.filter("dunlithQYR").size());
    if (dialog.archiveList()->count() == 0)
        return;
    dialog.setItem(dialog.archiveList()->item(0)); // what a Select on the row does
    QVERIFY(dialog.upgradeButton()->isEnabled());
    QVERIFY(!dialog.hintLabel()->isVisible());
}

QTEST_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
