// The main window on the simulated board: what it builds for each variant
// the boot environment names, the catalogues it loads and re-applies, the
// layout it leaves for the state machine, and the teardown that stops what
// a missed preparation left running.
#include "BoxAnswerer.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "PatientRecords.h"
#include "ScriptPackage.h"
#include "TestRoot.h"
#include "WaitMarks.h"
#include "WindowKeys.h"

#include "../fileoperations/MediaPeers.h"
#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "QuellmarShell.h"
#include "ShellServices.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDb.h"
#include "cloud/StatisticsCollector.h"
#include "cloud/UploadFiles.h"
#include "cloud/UploadJobUi.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/DunlithStreamControl.h"
#include "coral/AgingResult.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/SystemEvents.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/EngineeringHost.h"
#include "fileoperations/Backup.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/Recording.h"
#include "fileoperations/Restore.h"
#include "fileoperations/UsbWatcher.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "input/SettingsEditors.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperState.h"
#include "menus/DevelopmentMenu.h"
#include "menus/SettingsMenu.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "monitoring/Battery.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "monitoring/SystemMonitor.h"
#include "monitoring/SystemSound.h"
#include "pages/ScanDialog.h"
#include "pages/VideoOptionsDialog.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdatabase/RecordingFolder.h"
#include "patientdatabase/SqlDatabase.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "patientdialogs/PatientDialogServices.h"
#include "patientdialogs/PatientEntryDialogs.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/Gpio.h"
#include "platform/RegisterAccess.h"
#include "platform/pl/ScanBlock.h"
#include "probe/Probe.h"
#include "review/ReviewDialog.h"
#include "review/ReviewServices.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "settingsdialogs/AudioOptionsDialog.h"
#include "settingsdialogs/ClockSettingsDialog.h"
#include "settingsdialogs/GainSettingsDialog.h"
#include "settingsdialogs/HelpDialog.h"
#include "settingsdialogs/MiscOptionsDialog.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "settingsdialogs/VariantSettingsDialogs.h"
#include "sighandler/SigHandler.h"
#include "simboard/ImageChain.h"
#include "simboard/ProbeEeprom.h"
#include "simboard/SennicDevices.h"
#include "simboard/SimBoard.h"
#include "simboard/SimFileSystem.h"
#include "simboard/SimGpio.h"
#include "simboard/SimZerad.h"
#include "simboard/TxBlockModel.h"
#include "simboard/UsbStick.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/VideoIpDevices.h"
#include "simdisplay/SimDisplay.h"
#include "statemachine/NormalState.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReviewState.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"
#include "wireless/BluetoothRelayDialog.h"
#include "wireless/WifiSettingsDialog.h"
#include "workflows/WorkflowManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStorageInfo>
#include <QStyleOptionGraphicsItem>
#include <QSvgWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace quellmar::sim;

namespace {

// The simulated board with the boot environment's reader answering
// model_id, and the window built on it.
// The lid line: absent (no GPIO chip), open (0) or closed (1).
enum class Lid { None, Open, Closed };

// Set for the child run that an exam test kills.
const char* const c_ExamChild = "QUELLMAR_EXAM_CHILD";

struct Bench {
    // imageChain: the scan converter and its frame buffers too, for the
    // recordings of a case.
    explicit Bench(const QByteArray& modelLine, Lid lid = Lid::Open, bool imageChain = false)
    {
        if (lid != Lid::None)
            board.gpio()
                .addChip(quellmar::c_GpioChip1Node)
                .setLevel(quellmar::c_LidSensorLine, lid == Lid::Open ? 0 : 1);
        board.addDevice(std::make_shared<RegisterWindowDevice>(quellmar::c_QyrVideoNode, c_VideoIpWindowSize));
        board.addDevice(std::make_shared<CompositorDevice>());
        addVarniskDevices(board);
        if (imageChain)
            chain = addImageChain(board);
        board.install();
        board.prepareRoot();
        root.addFakeScript("fw_printenv", "case \"$*\" in\n*model_id*) " + modelLine + " ;;\n*) exit 1 ;;\nesac\n");
        root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray());
    }
    ~Bench()
    {
        MainWindow::setInstance(nullptr);
        Settings::setInstance(nullptr);
        CtrlVarnisk::setInstance(nullptr);
        SigHandler::setInstance(nullptr);
        if (chain)
            chain->stop();
        chain.reset();
        board.uninstall();
    }

    TestRoot root;
    SimBoard board;
    std::unique_ptr<ImageChain> chain;
};

// A unit set up before, on this version, whose user chose the beef
// workflow: it comes back at the next start.
void chooseTheBeefWorkflow(Bench& bench)
{
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json",
                         "{\"User1\": {\"systemSettings\": {\"Workflow\": \"Dudav Workflow\"}}, "
                         "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n");
}

// The same unit whose user had chosen the pregnancy model before the
// workflow: both choices are stored.
void chooseTheModelThenTheBeefWorkflow(Bench& bench)
{
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json",
                         "{\"User1\": {\"systemSettings\": {\"KelbryModel\": \"BinaryPregnancy\", "
                         "\"Workflow\": \"Dudav Workflow\"}}, "
                         "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n");
}

// The tag reader's serial link, open, fed by the test.
class ReaderLine : public RelayLink {
public:
    QBluetoothSocket::SocketState state() const override { return QBluetoothSocket::ConnectedState; }
    qint64 write(const QByteArray& bytes) override { return bytes.size(); }
    void connectToService(const QBluetoothAddress&, const QBluetoothUuid&) override { }
    void disconnectFromService() override { }
    void abort() override { }
    QString peerName() const override { return QStringLiteral("Wand"); }
    QBluetoothAddress peerAddress() const override { return QBluetoothAddress(QStringLiteral("00:1A:7D:DA:3F:A2")); }
};

} // namespace

namespace {
// Each kind of box over the dialog that opens it, with every global key
// and event in its loop (below).
// Which of the keys and events a case sends: Export All's progress box
// takes twice as long as the others for each, so its keys and its events
// are cases of their own.
enum class Intrusions { Every, Keys, Events };
void boxesOutliveEveryKeyAndEvent(const QString& opener, Intrusions which = Intrusions::Every);
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void buildsTheVariantTheBootEnvironmentNames_data();
    void buildsTheVariantTheBootEnvironmentNames();
    void destructorStopsWhatPreparationMissed();
    void forwardersReachTheVariant();
    void holdersKeepTheShellsObjectsUntilTheWindowGoes();
    void tagFromTheReaderToastedOverTheWindow();
    void settingsSaveFailureToastedOverTheWindow();
    void everyShippedPageFindsItsSettings_data();
    void everyShippedPageFindsItsSettings();
    void patientExamDuringABeefSessionLeavesTheHerdAlone();
    void uploadDialogWaitsForFreeze();
    void keyIconsCentredOnTransparent();
    void imageAreaRoundedToWholePixels_data();
    void imageAreaRoundedToWholePixels();
    void overlayItemsOfTheProbeAndTheBattery();
    void settingsAfterPreparationReachLiveObjects();
    void secondInstanceSaysTheRemoteControlPortIsTaken();
    void caliperSettingsAppliedAtStart();
    void aiSwitchingThroughTheWindow();
    void aiResultItemOnTheImage_data();
    void aiResultItemOnTheImage();
    void clockPageTimeFormatAgreesWithTheTopBar();
    void startupShowsNewServiceTestResults();
    void startTellsWhatItSetRightOnce();
    void twoSavesWithinASecondKeepTwoStills();
    void workflowOverlayRestoredAtStartStaysInTheImage();
    void beefWorkflowsReplayAndDisclaimerAtStart();
    void beefWorkflowChosenAfterAModelComesBackAtStart();
    void statesHearTheMains();
    void deepPowerDownSoundsItsPatterns();
    void cataloguesDriveTheRunningWindowsObjects();
    void wakeFromIdleRunsTheOperatorsParameters_data();
    void wakeFromIdleRunsTheOperatorsParameters();
    void pulserFaultIsToldOnTheWayBackToLive();
    void probeScriptsThatRunOnDoNotHoldTheStart_data();
    void probeScriptsThatRunOnDoNotHoldTheStart();
    void failedRestartAfterAnExamTypeChangeScansOn();
    void failureToastOutlastsTheExamTypeAfterIt();
    void failedIdleSwitchScansOnAndSaysSo();
    void powerButtonAndLidEndTheRun_data();
    void powerButtonAndLidEndTheRun();
    void settingsMenuOpensEachDialogThereIs_data();
    void settingsMenuOpensEachDialogThereIs();
    void usbStickBackupAndLogsThroughTheMenu();
    void stickPulledDuringABackupFromTheMenu();
    void engineeringToolsFromTheDevelopmentMenu_data();
    void engineeringToolsFromTheDevelopmentMenu();
    void patientExamAndReviewThroughTheKeypad();
    void clipBeingRecordedIsLeftAloneByReview();
    void reviewsFirstOpenFindsThePreviewLoaded();
    void reviewOverTheHelpMenuTakesTheKeys();
    void aiDisclaimerOverReviewHasTheKeys_data();
    void aiDisclaimerOverReviewHasTheKeys();
    void exportAllWithTheStickPulledFromTheKeys_data();
    void exportAllWithTheStickPulledFromTheKeys();
    void measuringKeysReleasedAfterTheModeIsLeft_data();
    void measuringKeysReleasedAfterTheModeIsLeft();
    void stillsAndClipsHoldTheScreensGraphics();
    void stillHoldsTheDistanceAndClipTheDepthScale();
    // One table, one test for each dialog's box: each takes a minute.
    void successBoxOverThePatientDatabaseOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("create"); }
    void questionOverThePatientDatabaseOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("delete patient"); }
    void questionOverReviewOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("delete files"); }
    void progressBoxOverReviewOutlivesEveryKey() { boxesOutliveEveryKeyAndEvent("export", Intrusions::Keys); }
    void progressBoxOverReviewOutlivesEveryEvent() { boxesOutliveEveryKeyAndEvent("export", Intrusions::Events); }

    void oneSaveFromThePatientDialogIsOneStill_data();
    void oneSaveFromThePatientDialogIsOneStill();
    void examTagLeftByAKilledRunIsCleared();
    void freezeOverTheColourMenuClosesIt_data();
    void freezeOverTheColourMenuClosesIt();
    void powerOffOverTheColourMenu();
    void softKeyMenuClosesWithItsBar_data();
    void softKeyMenuClosesWithItsBar();
    void softKeyDialogsGoWithTheirState_data();
    void softKeyDialogsGoWithTheirState();
    void startNoticeTakesTheKeypad();
    void patientKeyWaitsForAMachineThatCannotMoveYet();
};

void TestMainWindow::buildsTheVariantTheBootEnvironmentNames_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::addColumn<int>("lid");
    QTest::addColumn<bool>("pro");
    QTest::addColumn<QString>("choice");
    QTest::newRow("PRO, lid open") << QByteArray("echo model_id=PRO") << int(Lid::Open) << true
                                   << "Lid open, use PRO model";
    QTest::newRow("PRO, lid closed") << QByteArray("echo model_id=PRO") << int(Lid::Closed) << false
                                     << "Lid closed, use LITE model";
    QTest::newRow("PRO, no lid line") << QByteArray("echo model_id=PRO") << int(Lid::None) << false
                                      << "Failed to create lid sensor!";
    QTest::newRow("LITE") << QByteArray("echo model_id=LITE") << int(Lid::Open) << false << "Use LITE model";
    QTest::newRow("unknown key") << QByteArray("echo model_id=MAXI") << int(Lid::Open) << false << "Use LITE model";
    QTest::newRow("absent") << QByteArray("exit 1") << int(Lid::Open) << false << "Use LITE model";
}

void TestMainWindow::buildsTheVariantTheBootEnvironmentNames()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(int, lid);
    QFETCH(bool, pro);
    QFETCH(QString, choice);
    Bench bench(modelLine, Lid(lid));
    LogCapture log;

    MainWindow* window = MainWindow::Instance();
    QCOMPARE(MainWindow::Instance(), window);
    QCOMPARE(qobject_cast<QyrProModel*>(window->getModel()) != nullptr, pro);
    QCOMPARE(qobject_cast<QyrLiteModel*>(window->getModel()) != nullptr, !pro);
    QVERIFY(log.contains(choice));

    // The variant's own catalogue, and only that one, beside the others.
    Settings* settings = Settings::Instance();
    QCOMPARE(settings->contains(QStringLiteral("CursorTimeout")), pro);
    QCOMPARE(settings->contains(QStringLiteral("TriangleKeyMap")), !pro);
    for (const char* name : {"GoggleBrightness", "BluetoothTag", "RecordLength", "SystemMonitorUrl",
                             "ShutdownCriterion", "DunlithStream", "Workflow", "DeepPowerDownEnable"})
        QVERIFY2(settings->contains(QLatin1String(name)), name);

    // The window's layout: the image area beneath everything, 1024 by 768.
    QCOMPARE(window->size(), QSize(1024, 768));
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window->getVideoPane()->geometry(), QRect(0, 0, 1024, 768));
    QCOMPARE(window->getVideoPane()->focusPolicy(), Qt::NoFocus);
    QVERIFY(window->getMultiFB());
    QCOMPARE(KitServices::Instance()->mainWindow(), window);

    // After the event loop ran: the users' values, the AI catalogue and the
    // re-apply; the shipped values reached their objects.
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QVERIFY(settings->contains(QStringLiteral("KelbryModel")));
    QCOMPARE(window->getServices()->getBattery()->shutdownCriterion(), Battery::BatLowOrLevel);
    QCOMPARE(window->getServices()->getSystemMonitor()->config().updateIntervalMs, 10000);
    QCOMPARE(window->getServices()->getRecording()->recordingLength(), 5);
    QCOMPARE(bench.root.readFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click")), QByteArray("1"));
    QVERIFY(window->appliedSettings().isEmpty());
    if (pro)
        QCOMPARE(qobject_cast<QyrProModel*>(window->getModel())->cursorTimer().interval(), 5000);
    else
        QCOMPARE(qobject_cast<QyrLiteModel*>(window->getModel())->triKeyAction(), Quellmar::ProgKeyFunc::Snapshot);

    // The shipped catalogues reach what they set: the 24-hour clock, a key-lock
    // icon of its designed size (0.035), an advanced switch that can be turned
    // on, without a word about it at start, and both icon scales taken.
    auto* top = qobject_cast<TopScanningInfo*>(window->getTopInfo());
    QVERIFY(top);
    QCOMPARE(top->dateTimeFormat(), QStringLiteral("MMM dd, yyyy hh:mm"));
    if (!pro)
        QVERIFY(qAbs(window->getKeyLockIcon()->scale() - 0.035) < 0.001);
    // A key-lock icon has no place without the battery's icon beside it:
    // refused with its reason, and the one there stays.
    QGraphicsItem* keyLock = window->getKeyLockIcon();
    QVERIFY(keyLock);
    QVERIFY(!window->createKeyLockIcon(nullptr));
    QVERIFY(log.messagesAt(qlog::error).contains(QStringLiteral("Cannot create KeyLockIcon without Battery")));
    QCOMPARE(window->getKeyLockIcon(), keyLock);
    QVERIFY2(!log.mentions(QStringLiteral("AdvancedScanSettings")), qPrintable(log.all()));
    QCOMPARE(settings->getSetting(QStringLiteral("AdvancedScanSettings"))->set(1), SettingsObject::SET_SUCC);
    for (const char* name : {"IdleIconScale", "StateIconScale"})
        QVERIFY2(settings->getSetting(QLatin1String(name))->set(10) == SettingsObject::SET_SUCC, name);

    // The settings menu's and the development menu's entries of the shell.
    QStringList entries;
    for (QMenu* menu : window->getBottomButtonBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            entries << action->text();
    for (const QString& entry :
         {QStringLiteral("Keyboard"), QStringLiteral("AI Test"), QStringLiteral("AI Stats"),
          QStringLiteral("Remote Access"), QStringLiteral("Wifi Testing"), QStringLiteral("Probe Test"),
          QStringLiteral("Service Tests"), QStringLiteral("Wavelet Test"),
          pro ? QStringLiteral("QYR Pro") : QStringLiteral("QYR Lite")})
        QVERIFY2(entries.contains(entry), qPrintable(entry + " in " + entries.join(',')));

    // The development menu's order; the Pro's keypad test on the Pro only.
    const QList<DevelopmentMenu*> development = window->findChildren<DevelopmentMenu*>();
    QCOMPARE(development.size(), 1);
    QStringList order;
    for (QAction* action : development.first()->actions())
        if (action->text() != QLatin1String("Debug Mode"))
            order << action->text();
    QStringList expected{"Power", "Wifi Testing", "Lua Test Modes", "Lite Keypad Test"};
    if (pro)
        expected << "Pro Keypad Test";
    expected << QStringList{"AI Test",     "AI Stats",     "Probe Test",  "Service Tests", "Settings Info",
                            "U-Boot Env",  "Idle Capture", "Config Dump", "Wavelet Test",  "Generate Screenshots",
                            "Maintenance", "Shutdown"}
             << (pro ? "QYR Pro" : "QYR Lite") << "Remote Access";
    QCOMPARE(order, expected);
}

namespace {

// The window shown and active for its keys. The bench's probe has no
// scripts, so the "Lua Error" box stands over the window, and a unit's
// keypad would stay with it (it blocks the window; the operator cannot close
// it): closed here, the window's own keys are tested without it.
bool showForTheKeys(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>()) {
        bool scriptless = false;
        for (QLabel* label : box->findChildren<QLabel*>())
            scriptless = scriptless || label->text().contains(QLatin1String("Lua decryption has failed"));
        if (scriptless && box->isVisible())
            box->close();
    }
    QApplication::setActiveWindow(window);
    return true;
}

// The messages of `wanted` in the order they were logged; each must be there.
QStringList inLoggedOrder(const QStringList& messages, const QStringList& wanted)
{
    QStringList found;
    for (const QString& message : messages)
        if (wanted.contains(message))
            found << message;
    return found;
}

} // namespace

void TestMainWindow::destructorStopsWhatPreparationMissed()
{
    {
        Bench bench("echo model_id=LITE");
        MainWindow::Instance();
        LogCapture log;
        MainWindow::setInstance(nullptr);
        // Without a preparation each running item is stopped, and said so
        // once: the relay, the power button, the state machine, the
        // recorder and Wi-Fi (no AI model runs, the Lite variant has no lid
        // monitor).
        QCOMPARE(log.messagesAt(qlog::error).count(QStringLiteral("Missed prepare for shutdown!")), 5);
        const QStringList order = {"Shutdown BluetoothRelayService",
                                   "Quit power button monitor",
                                   "Power button monitor stopped",
                                   "Quit system monitor thread",
                                   "System monitor thread stopped",
                                   "Destroy system state machine",
                                   "Destroy recorder",
                                   "Destroy WiFi manager",
                                   "Destroy Probe"};
        // The probe's destructor says it too.
        QCOMPARE(inLoggedOrder(log.messages(), order), order + QStringList{"Destroy Probe"});
    }
    {
        Bench bench("echo model_id=LITE");
        MainWindow* window = MainWindow::Instance();
        const QPointer<PowerButtonMonitor> button = window->getServices()->getPowerButtonMonitor();
        QVERIFY(button);
        LogCapture log;
        window->prepareForShutdown();
        const QStringList order = {"Prepare for shutdown",
                                   "Shutdown WiFi manager",
                                   "Deactivate active workflow",
                                   "Stop Zerad manager",
                                   "Destroy system state machine",
                                   "Destroy WiFi manager",
                                   "Shutdown Bluetooth relay service"};
        QCOMPARE(inLoggedOrder(log.messages(), order), order);
        QVERIFY(!window->getStateMachine());
        QVERIFY(!window->getServices()->getWifiManager());
        QVERIFY(!window->getServices()->getBluetoothRelayService());
        QVERIFY(!window->getServices()->getRecording());
        // A second preparation finds nothing more to do.
        LogCapture again;
        window->prepareForShutdown();
        QCOMPARE(inLoggedOrder(again.messages(), order),
                 (QStringList{"Prepare for shutdown", "Deactivate active workflow", "Stop Zerad manager"}));
        QSignalSpy done(window, &MainWindow::shutdownDone);
        window->shutdown();
        QVERIFY(!window->getServices()->getPatientDB());
        // A second shutdown only says it again.
        window->shutdown();
        QCOMPARE(done.count(), 2);
        // The window asks no loop to end (the process's main ends the
        // application's on shutdownDone): a loop run after it still waits
        // for what it waits for.
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy fired(&later, &QTimer::timeout);
        later.start(20);
        QVERIFY(fired.wait(5000));
        // The ended monitor deletes itself while the loop still runs.
        QTRY_VERIFY(!button);
        MainWindow::setInstance(nullptr);
        QVERIFY2(!log.contains(QStringLiteral("Missed prepare for shutdown!")), qPrintable(log.all()));
        QVERIFY(log.contains(QStringLiteral("System monitor thread stopped")));
    }
}

// Each tag the reader sends is the window's toast "Tag: <tag>".
void TestMainWindow::tagFromTheReaderToastedOverTheWindow()
{
    Bench bench("echo model_id=PRO");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    BluetoothRelayService* relay = window->getServices()->getBluetoothRelayService();
    QVERIFY(relay);
    ReaderLine reader;
    relay->setUpstreamLink(&reader);
    emit reader.dataReceived("A123\r\n");
    QCOMPARE(Settings::Instance()->get(QStringLiteral("BluetoothTag")).toString(), QStringLiteral("A123"));
    QStringList toasts;
    for (BaseNotifier* toast : window->findChildren<BaseNotifier*>()) {
        if (!toast->isHidden())
            toasts << toast->label()->text();
    }
    QCOMPARE(toasts, QStringList{"Tag: A123"});
    relay->setUpstreamLink(nullptr);
}

// A patient exam started while a beef session runs is no tag read: the
// herd's cows, results and the current cow stay as they were, no box asks
// about the cow, and the exam's RFID shows on the image and in the scan
// statistics. At its end the label drops it; the reader's reads still pick
// the cows.
void TestMainWindow::patientExamDuringABeefSessionLeavesTheHerdAlone()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    chooseTheBeefWorkflow(bench);
    // The frame buffers, the accelerator and the models, so that the
    // workflow's ageing model runs (on no frames: the test says its results).
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& name : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(QFile::copy(QUELLMAR_CORAL_MODEL_DIR "/" + name, bench.root.file(quellmar::c_AiModelDir) + name));
    bench.board.prepareRoot();
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    // Scanning started: the bench's probe has no scripts, whose box goes.
    QVERIFY(showForTheKeys(window));
    WorkflowManager* workflows = window->getWorkflowManager();
    QTRY_COMPARE_WITH_TIMEOUT(workflows->getActiveWorkflowId(), Quellmar::WorkflowId::BeefWorkflow, 30000);
    auto* beef = qobject_cast<BeefWorkflow*>(workflows->getActiveWorkflow());
    QVERIFY(beef);
    QCOMPARE(Settings::Instance()->set(QStringLiteral("ShowTagId"), 1), Settings::SUCCESS);

    // A visit of the herd Hill that identifies cows by their EID, continued.
    BeefWorkflowDb& db = *beef->getDb();
    BeefWorkflowTypes::Ranch ranch;
    ranch.name = QStringLiteral("Hill");
    QVERIFY(db.addRanch(ranch));
    BeefWorkflowTypes::SessionConfig config;
    config.idMode = BeefWorkflowTypes::SessionConfig::IdMode::EID;
    QVERIFY(db.addSessionConfig(config));
    BeefWorkflowTypes::Visit visit;
    visit.RanchId = ranch.id;
    visit.SessionConfig = config.id;
    visit.Date = QDateTime::currentDateTimeUtc();
    QVERIFY(db.addVisit(visit));
    beef->handleContinueSessionRequested(visit.id);
    QCOMPARE(beef->getSessionState(), BeefWorkflow::SessionState::NoAnimal);

    // The wand reads cow 11; the ageing settles at 40 days.
    BluetoothRelayService* relay = window->getServices()->getBluetoothRelayService();
    QVERIFY(relay);
    ReaderLine reader;
    relay->setUpstreamLink(&reader);
    // Let go of the reader before it goes, while the relay is there.
    const auto letGo = qScopeGuard([relay = QPointer<BluetoothRelayService>(relay)] {
        if (relay)
            relay->setUpstreamLink(nullptr);
    });
    emit reader.dataReceived("982000000000011\r\n");
    QCOMPARE(beef->getCurrentCow().eid, QString("982000000000011"));
    AgingProgress settled;
    settled.progress = 1.f;
    settled.state = 2;
    settled.showAge = true;
    settled.age = 40.f;
    settled.delta = 4.f;
    settled.status = AgingDiagnosticResult::HighConfidence;
    emit beef->notifyAiResult(QVariant::fromValue(settled));
    QCOMPARE(beef->getSessionState(), BeefWorkflow::SessionState::Revealed);
    const auto herd = [&db, &ranch, &visit] {
        QStringList rows;
        for (const BeefWorkflowTypes::Cow& cow : db.fetchCows(ranch.id))
            rows << "cow " + cow.eid;
        for (const BeefWorkflowTypes::ScanResult& result : db.fetchScanResults(visit.id))
            rows << QStringLiteral("result %1").arg(result.DaysPreg);
        return rows;
    };
    QCOMPARE(herd(), QStringList{"cow 982000000000011"});

    // A box about the cow would block the exam's start in its own loop:
    // each one is noted and closed.
    QStringList boxes;
    QTimer boxWatch;
    connect(&boxWatch, &QTimer::timeout, [&boxes] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QStringList texts{QString::fromLatin1(box->metaObject()->className())};
            for (QLabel* label : box->findChildren<QLabel*>())
                texts << label->text();
            boxes << texts.join(" | ");
            box->close();
        }
    });
    boxWatch.start(50);
    PatientDatabaseManager* patients = window->getServices()->getPatientDB();
    QVERIFY(!startExamOf(*patients, {{"Name", "Bella"}, {"Owner", "Smith"}, {"Rfid", "900111"}}).isNull());
    // A box opens within the start; a deferred cow switch runs from the
    // queue.
    QCoreApplication::processEvents();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(", ")));
    QCOMPARE(beef->getCurrentCow().eid, QString("982000000000011"));
    QCOMPARE(beef->getSessionState(), BeefWorkflow::SessionState::Revealed);
    QCOMPARE(herd(), QStringList{"cow 982000000000011"});
    RfidTagItem* tag = window->getRfidTagItem();
    QCOMPARE(tag->tagText(), QString("Patient RFID: 900111"));
    // The statistics of a scan during the exam name the patient.
    StatisticsCollector* statistics = window->getServices()->getStatisticsCollector();
    QVERIFY(statistics);
    statistics->createDBEntry();
    const auto records = StatisticsCollector::queryRecords(QSqlDatabase::database(statistics->getDatabaseConnection()));
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.last().eid, QString("900111"));

    // End Exam: nothing of the patient stays on the image.
    QVERIFY(patients->endExam());
    QCOMPARE(tag->tagText(), QString("Patient RFID: "));
    QVERIFY(!tag->isVisible());
    QCOMPARE(herd(), QStringList{"cow 982000000000011"});
    // The cow's read is not the exam's to clear.
    QCOMPARE(Settings::Instance()->get(QStringLiteral("BluetoothTag")).toString(), QString("982000000000011"));

    // The next read is a cow again: the 40 days go to cow 11 on the way.
    emit reader.dataReceived("982000000000022\r\n");
    QCOMPARE(beef->getCurrentCow().eid, QString("982000000000022"));
    QCOMPARE(herd(), QStringList({"cow 982000000000011", "cow 982000000000022", "result 40"}));
    QCOMPARE(tag->tagText(), QString("Patient RFID: 982000000000022"));
    relay->setUpstreamLink(nullptr);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The upload behind its dialog on the window: "Upload" with its progress,
// and at the end (the scanner stays on) the word to press Freeze, which
// closes it; the outcome comes back then.
void TestMainWindow::uploadDialogWaitsForFreeze()
{
    Bench bench("echo model_id=PRO");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QCOMPARE(Settings::Instance()->getSetting(QStringLiteral("ShutdownAfterUpload"))->get(), 0);
    UploadFiles job({}, window);
    QString title;
    QString end;
    int endValue = -1;
    int looks = 0;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        auto* dialog = window->findChild<ProgressScreensaverDialog*>(QStringLiteral("UploadProgress"));
        if (!dialog || !dialog->isVisible())
            return;
        title = dialog->titleLabel()->text();
        // The watchdog: a dialog that never shows the end is closed.
        if (dialog->messageLabel()->text() == QLatin1String("Complete. Press Freeze to Exit.") || ++looks > 500) {
            end = dialog->messageLabel()->text();
            endValue = dialog->progressBar()->value();
            look.stop();
            QTest::keyClick(dialog, Qt::Key(Quellmar::Key_Freeze));
        }
    });
    look.start(20);
    // Nothing to upload: nothing failed.
    QString error;
    QVERIFY(job.start(error));
    QCOMPARE(title, QStringLiteral("Upload"));
    QCOMPARE(end, QStringLiteral("Complete. Press Freeze to Exit."));
    QCOMPARE(endValue, 100);
    QCOMPARE(error, QString());
    QTRY_VERIFY(!window->findChild<ProgressScreensaverDialog*>(QStringLiteral("UploadProgress")));
}

void TestMainWindow::forwardersReachTheVariant()
{
    Bench bench("echo model_id=LITE");
    BaseModel* model = MainWindow::Instance()->getModel();
    QObject filter;
    Quellmar::installEventFilter(&filter);
    QCOMPARE(model->eventFilters(), QList<QObject*>{&filter});
    Quellmar::removeEventFilter(&filter);
    QVERIFY(model->eventFilters().isEmpty());
    const int before = model->overrideCount();
    Quellmar::setOverrideCursor(Qt::WaitCursor);
    QCOMPARE(model->overrideCount(), before + 1);
    Quellmar::restoreOverrideCursor();
    QCOMPARE(model->overrideCount(), before);
}

// Each library's holder holds what the shell built while the window lives,
// the one patient database among them, and none of it once the window has
// gone: a holder left filled would hand a later caller a freed object.
void TestMainWindow::holdersKeepTheShellsObjectsUntilTheWindowGoes()
{
    for (const char* line : {"echo model_id=LITE", "echo model_id=PRO"}) {
        Bench bench(line);
        MainWindow* window = MainWindow::Instance();
        ShellServices* services = window->getServices();
        KitServices* kit = KitServices::Instance();
        QCOMPARE(kit->mainWindow(), window);
        QCOMPARE(kit->stateSource(), static_cast<KitStateSource*>(window));
        QVERIFY(kit->power());
        QVERIFY(kit->cursor());
        QVERIFY(kit->administration());
        QCOMPARE(kit->bottomButtonBar(), window->getBottomButtonBar());
        QCOMPARE(kit->topInfo(), window->getTopInfo());
        QCOMPARE(kit->sideInfo(), window->getSideInfo());
        QVERIFY(FileJobServices::Instance()->ui());
        QCOMPARE(UploadJobServices::Instance()->ui(), dynamic_cast<UploadJobUi*>(FileJobServices::Instance()->ui()));
        QVERIFY(EngineeringServices::Instance()->host());
        QVERIFY(AiDialogServices::Instance()->setupHost());
        QCOMPARE(SettingsDialogServices::Instance()->model(), window->getModel());
        QCOMPARE(UpdateServices::Instance()->model(), window->getModel());
        QCOMPARE(PatientDialogServices::Instance()->model(), window->getModel());
        QVERIFY(services->getPatientDB());
        QCOMPARE(PatientDialogServices::Instance()->patientDatabase(), services->getPatientDB());
        QCOMPARE(ReviewServices::Instance()->usbWatcher(), window->findChild<UsbWatcher*>());
        QCOMPARE(ReviewServices::Instance()->kelbryManager(), window->getKelbryManager());
        QVERIFY(ReviewServices::Instance()->debugPlayback());

        MainWindow::setInstance(nullptr);
        QVERIFY(!kit->mainWindow());
        QVERIFY(!kit->stateSource());
        QVERIFY(!kit->power());
        QVERIFY(!kit->cursor());
        QVERIFY(!kit->administration());
        QVERIFY(!kit->bottomButtonBar());
        QVERIFY(!kit->topInfo());
        QVERIFY(!kit->sideInfo());
        QVERIFY(!FileJobServices::Instance()->ui());
        QVERIFY(!UploadJobServices::Instance()->ui());
        QVERIFY(!EngineeringServices::Instance()->host());
        QVERIFY(!AiDialogServices::Instance()->setupHost());
        QVERIFY(!SettingsDialogServices::Instance()->model());
        QVERIFY(!UpdateServices::Instance()->model());
        QVERIFY(!PatientDialogServices::Instance()->model());
        QVERIFY(!PatientDialogServices::Instance()->patientDatabase());
        QVERIFY(!ReviewServices::Instance()->usbWatcher());
        QVERIFY(!ReviewServices::Instance()->kelbryManager());
        QVERIFY(!ReviewServices::Instance()->debugPlayback());
    }
}

void TestMainWindow::keyIconsCentredOnTransparent()
{
    Bench bench("echo model_id=LITE");
    // Square artwork in a wide icon: transparent borders left and right.
    const QImage wide = Quellmar::getTriangleKeyIcon(QSize(96, 48)).pixmap(QSize(96, 48)).toImage();
    QCOMPARE(wide.size(), QSize(96, 48));
    QCOMPARE(qAlpha(wide.pixel(5, 24)), 0);
    QCOMPARE(qAlpha(wide.pixel(90, 24)), 0);
    QVERIFY(qAlpha(wide.pixel(48, 24)) > 0);
    for (const QIcon& icon : {Quellmar::getSelectKeyIcon(QSize(24, 24)), Quellmar::getUpKeyIcon(QSize(24, 24)),
                              Quellmar::getDownKeyIcon(QSize(24, 24)), Quellmar::getLeftKeyIcon(QSize(24, 24)),
                              Quellmar::getRightKeyIcon(QSize(24, 24))})
        QVERIFY(qAlpha(icon.pixmap(QSize(24, 24)).toImage().pixel(12, 12)) > 0);
}

void TestMainWindow::imageAreaRoundedToWholePixels_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QRect>("rounded");
    QTest::newRow("half pixels") << QRectF(0.5, 0.5, 1023.0, 767.0) << QRect(QPoint(1, 1), QPoint(1023, 767));
    QTest::newRow("whole screen") << QRectF(0, 0, 1024, 768) << QRect(0, 0, 1024, 768);
    // The far edges come from left plus width, not from a rounded width.
    QTest::newRow("fractions") << QRectF(10.4, 20.6, 100.2, 50.3) << QRect(QPoint(10, 21), QPoint(110, 70));
}

void TestMainWindow::imageAreaRoundedToWholePixels()
{
    QFETCH(QRectF, area);
    QFETCH(QRect, rounded);
    QCOMPARE(MainWindow::roundedImageArea(area), rounded);
}

void TestMainWindow::overlayItemsOfTheProbeAndTheBattery()
{
    Bench bench("echo model_id=LITE");
    // A battery on its own at 30 %.
    const QString charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");
    const QString gauge = QStringLiteral("/sys/class/power_supply/sbs-1-000b/");
    bench.root.writeFile(charger + "present", "1\n");
    bench.root.writeFile(charger + "online", "0\n");
    bench.root.writeFile(charger + "status", "Discharging\n");
    bench.root.writeFile(gauge + "capacity", "30\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));

    // The probe's arrow and the battery's icon stand in the image area, the
    // arrow just above the logo and the battery icon above both.
    FocusArrowItem* arrow = Probe::Instance()->getFocusIndicator();
    BatteryIconItem* icon = window->getServices()->getBattery()->getIcon();
    QVERIFY(arrow && icon);
    const QList<QGraphicsItem*> stack = window->getVideoPane()->getScene()->items(Qt::AscendingOrder);
    const int logo = stack.indexOf(window->getLogo());
    QVERIFY(logo >= 0);
    // The logo's artwork is found when the window makes it: something is
    // drawn.
    const QImage drawn = window->getLogoItem()->pixmap().toImage();
    int opaque = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            opaque += qAlpha(drawn.pixel(x, y)) > 128;
    QVERIFY2(opaque > 50, qPrintable(QString::number(opaque)));
    QCOMPARE(stack.indexOf(arrow), logo + 1);
    QVERIFY(stack.indexOf(icon) > logo + 1);
    // The variant's "BatteryIconScale" (0 %) reached it in the re-apply.
    QCOMPARE(icon->scale(), 1.0);
    // The monitor's first status shows it, tinted by its charge.
    QTRY_VERIFY(icon->isVisible());
    QCOMPARE(icon->tint(), QColor(Qt::yellow));

    QPointer<FocusArrowItem> held(arrow);
    MainWindow::setInstance(nullptr);
    QVERIFY(!held); // went with the probe
}

void TestMainWindow::secondInstanceSaysTheRemoteControlPortIsTaken()
{
    // The first instance's server (or any program's) on the loopback port.
    QTcpServer first;
    if (!first.listen(QHostAddress::LocalHost, 49152))
        QCOMPARE(first.serverError(), QAbstractSocket::AddressInUseError);
    Bench bench("echo model_id=LITE");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    const QString text = QStringLiteral("Remote control is off: port 49152 is taken (is quellmar running already?)");
    QTRY_VERIFY(log.contains(text));
    QVERIFY(!Settings::Instance()->getIpcServer());
    // On the screen too: a toast over the window.
    QStringList shown;
    for (BaseNotifier* toast : window->findChildren<BaseNotifier*>())
        if (!toast->isHidden())
            for (QLabel* label : toast->findChildren<QLabel*>())
                shown << label->text();
    QVERIFY2(shown.contains(text), qPrintable(shown.join('|')));
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::settingsAfterPreparationReachLiveObjects()
{
    Bench bench("echo model_id=LITE");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    Settings* settings = Settings::Instance();
    QVERIFY(settings->startIpcServer(QHostAddress::LocalHost, 0));

    // Freed memory is overwritten at once here, so that a setting bound to
    // an object the preparation freed reads garbage instead of the old
    // object.
    mallopt(M_PERTURB, 0xa5);
    window->prepareForShutdown();
    // The remote-control server is closed with the preparation.
    QVERIFY(!settings->getIpcServer());
    // The display and measurement settings still reach what they drive: the
    // compositor's chroma and the measurement's colours outlive the state
    // machine.
    QCOMPARE(settings->set(QStringLiteral("ChromaRed"), 5), Settings::SUCCESS);
    QCOMPARE(settings->set(QStringLiteral("ChromaBlue"), -3), Settings::SUCCESS);
    QCOMPARE(settings->set(QStringLiteral("CaliperNormalColor"), QVariant(QStringLiteral("#ff732d"))),
             Settings::SUCCESS);
    QCOMPARE(window->getServices()->getCaliperConfig()->getModeColor(CaliperDrawingConfig::Normal),
             QColor(QStringLiteral("#ff732d")));
    window->shutdown();
    MainWindow::setInstance(nullptr);
    mallopt(M_PERTURB, 0);
}

void TestMainWindow::caliperSettingsAppliedAtStart()
{
    // The caliper catalogue is loaded late in the start; its values reach
    // the measurement's drawing configuration with the re-apply, as every
    // other catalogue's. Values the configuration would not have by itself:
    Bench bench("echo model_id=LITE");
    const QString path = QStringLiteral("/usr/share/quellmar/resources/json/caliperSettings.jsonc");
    QByteArray text = bench.root.readFile(path);
    const QByteArray font = R"("CaliperFontSize": { "enabled": true, "default": 20,)";
    const QByteArray normal =
        R"("CaliperNormalColor": { "enabled": true, "options": ["#ff732d"], "default": "#ff732d" })";
    QVERIFY(text.contains(font) && text.contains(normal));
    text.replace(font, R"("CaliperFontSize": { "enabled": true, "default": 34,)");
    text.replace(normal, R"("CaliperNormalColor": { "enabled": true, "options": ["#123456"], "default": "#123456" })");
    bench.root.writeFile(path, text);
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    CaliperDrawingConfig* config = window->getServices()->getCaliperConfig();
    QCOMPARE(config->getFont().pixelSize(), 34);
    QCOMPARE(config->getModeColor(CaliperDrawingConfig::Normal), QColor(QStringLiteral("#123456")));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::aiSwitchingThroughTheWindow()
{
    // A unit already set up on this version: no welcome holds the start.
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    Settings* settings = Settings::Instance();
    ShellServices* services = window->getServices();
    // Live scanning: no state change closes the disclaimer meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    const QString plainLogo = window->getLogoItem()->getFilename();
    // On the unit the program shows its window, and the disclaimer over it.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Declines the disclaimer the switch shows first, once it is up.
    auto* decline = new QTimer(window);
    QObject::connect(decline, &QTimer::timeout, decline, [decline, window] {
        for (auto* dialog : window->findChildren<KelbryDisclaimerDialog*>()) {
            if (dialog->isVisible()) {
                dialog->reject();
                decline->stop();
            }
        }
    });
    // A fresh unit: the disclaimer is due.
    QCOMPARE(settings->get(QStringLiteral("ShowKelbryDisclaimer")).toInt(), 1);
    QCOMPARE(settings->set(QStringLiteral("IdleDetectEnable"), 0, false), Settings::SUCCESS);

    // Declined: nothing starts and the disclaimer stays due.
    decline->start(20);
    QVERIFY(!window->setAIDetectorEnabled(Quellmar::KelbryModel::BinaryPregnancy));
    QVERIFY(!decline->isActive()); // answered from the dialog, not left unshown
    QVERIFY(!services->isAiEnabled());
    QVERIFY(!window->getKelbryManager()->getCurrentModel());
    QCOMPARE(window->getLogoItem()->getFilename(), plainLogo);
    QCOMPARE(settings->get(QStringLiteral("ShowKelbryDisclaimer")).toInt(), 1);

    // Once accepted, the model starts, the AI logo shows and idle detection
    // comes on with it.
    QCOMPARE(settings->set(QStringLiteral("ShowKelbryDisclaimer"), 0, false), Settings::SUCCESS);
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::BinaryPregnancy));
    QVERIFY(services->isAiEnabled());
    QVERIFY(window->getKelbryManager()->getCurrentModel());
    QCOMPARE(window->getLogoItem()->getFilename(), QStringLiteral(":/logos/kelbryLogo.svg"));
    QCOMPARE(settings->get(QStringLiteral("IdleDetectEnable")).toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 20000);

    // None stops it and takes the logo down; None again changes nothing.
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::None));
    QVERIFY(!services->isAiEnabled());
    QVERIFY(!window->getKelbryManager()->getCurrentModel());
    QCOMPARE(window->getLogoItem()->getFilename(), plainLogo);
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::None));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::aiResultItemOnTheImage_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("item");
    QTest::newRow("pregnancy") << int(Quellmar::KelbryModel::BinaryPregnancy) << "AiBinaryPregnancyItem";
    QTest::newRow("ageing") << int(Quellmar::KelbryModel::Aging) << "AiAgingItem";
}

// Each model switched on through the window draws its result item on the
// live image: in the image area's scene, shown, inside the screen, and
// following the model's results.
void TestMainWindow::aiResultItemOnTheImage()
{
    QFETCH(int, model);
    QFETCH(QString, item);
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& name : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(QFile::copy(QUELLMAR_CORAL_MODEL_DIR "/" + name, bench.root.file(quellmar::c_AiModelDir) + name));
    bench.board.prepareRoot();
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    bench.chain->start(30);

    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel(model)));
    CoralManagerBase* running = window->getKelbryManager()->getCurrentModel();
    QVERIFY(running);
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 20000);
    QVERIFY2(!log.contains(QStringLiteral("createDisplayItem() returned nullptr")), qPrintable(log.all()));
    AiDisplayItemBase* shown = running->getDisplayItem();
    QVERIFY(shown);
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), item);
    QCOMPARE(shown->scene(), window->getVideoPane()->getScene());
    QTRY_VERIFY(shown->isVisible());
    const QRectF extent = shown->mapRectToScene(shown->childrenBoundingRect() | shown->boundingRect());
    QVERIFY2(
        extent.width() > 50 && QRectF(0, 0, 1024, 768).contains(extent),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(extent.x()).arg(extent.y()).arg(extent.width()).arg(extent.height())));
    // Drawn: the image area's scene paints its coloured lights there.
    QImage drawn(extent.size().toSize(), QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    {
        QPainter painter(&drawn);
        window->getVideoPane()->getScene()->render(&painter, QRectF(QPointF(0, 0), extent.size()), extent);
    }
    int coloured = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            coloured += QColor(drawn.pixel(x, y)).hsvSaturation() > 150 && QColor(drawn.pixel(x, y)).value() > 150;
    QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::None));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The clock page on the shipped catalogue: its Time Format row's ends name
// the two clocks, and the page's time and the top bar's clock agree after
// every toggle made from the keys.
void TestMainWindow::clockPageTimeFormatAgreesWithTheTopBar()
{
    Bench bench("echo model_id=LITE");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    auto* top = qobject_cast<TopScanningInfo*>(window->getTopInfo());
    QVERIFY(top);
    auto* page = new ClockSettingsDialog(window);
    page->show();
    SettingsSlider* row = nullptr;
    for (SettingsSlider* slider : page->findChildren<SettingsSlider*>())
        if (slider->getSetting()->getName() == QLatin1String("TimeFormat"))
            row = slider;
    QVERIFY(row && row->toggle());
    QStringList ends;
    for (QLabel* label : row->toggle()->sideLabels())
        ends << label->text();
    QCOMPARE(ends, (QStringList{"12h", "24h"}));
    auto agree = [&] {
        const bool page24h = page->timeEdit()->displayFormat() == QLatin1String("HH:mm");
        const bool top24h = !top->dateTimeFormat().contains(QLatin1String("AP"));
        return page24h == top24h && page24h == (row->toggle()->getPosValue() == 1);
    };
    QVERIFY(agree());
    QCOMPARE(row->toggle()->getPosValue(), 1); // shipped: 24 hours
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Left}) {
        const int before = row->toggle()->getPosValue();
        QTest::keyClick(row->getSlider(), key);
        QCOMPARE(row->toggle()->getPosValue(), 1 - before);
        QVERIFY2(agree(), qPrintable(page->timeEdit()->displayFormat() + " / " + top->dateTimeFormat()));
    }
    QCOMPARE(Settings::Instance()->get(QStringLiteral("TimeFormat")).toString(), QStringLiteral("12h"));
    delete page;
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A service-test run left a new bundle: the window's start promotes it and
// the Welcome state waits for its result dialog before live scanning.
void TestMainWindow::startupShowsNewServiceTestResults()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    bench.root.writeFile(
        "/home/dunlith/service-test/pending/result.json",
        R"({"startedAt": "2024-05-01T10:20:30", "tests": [{"id": "zbt", "label": "Z", "exitCode": 0}]})");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QVERIFY(log.contains(QStringLiteral("New service-test results promoted to /home/dunlith/service-test/last")));
    QPointer<QDialog> results;
    QTRY_VERIFY_WITH_TIMEOUT(results = window->findChild<QDialog*>(QStringLiteral("Service Test Results")), 20000);
    drainQueuedEvents();
    QCOMPARE(window->getStateMachine()->getCurrentStateId(), Quellmar::Welcome);
    results->reject();
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(QFileInfo::exists(bench.root.file(QStringLiteral("/home/dunlith/service-test/last/result.json"))));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A restore cut short before its mark and a damaged users file: the start
// rolls the one back and keeps the other aside, and says both in one box,
// once; the damaged file stays where the box says.
void TestMainWindow::startTellsWhatItSetRightOnce()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\": [\"Vet\"");
    bench.root.writeFile(Restore::c_StagingDir + "/new/users/users.json", "{}");
    MainWindow* window = MainWindow::Instance();
    auto boxes = [window] {
        QList<BaseMessageBox*> found;
        for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>())
            if (box->isVisible() && box->findChild<QLabel*>("MessageBoxTitle")->text() == "Files Checked at Start")
                found << box;
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 20000);
    const QString text = boxes().first()->textLabel()->text();
    QVERIFY2(text.contains("A restore was cut short before its files were all written: it was rolled back"),
             qPrintable(text));
    const QStringList kept =
        QDir(bench.root.file("/home/dunlith/users")).entryList({"users.json.unreadable-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(text.contains("users.json was damaged and could not be read: its settings were reset to their defaults. "
                           "The damaged file is kept as /home/dunlith/users/" +
                           kept.first() + "."),
             qPrintable(text));
    QCOMPARE(bench.root.readFile("/home/dunlith/users/" + kept.first()), QByteArray("{\"userNames\": [\"Vet\""));
    QVERIFY(!QFileInfo::exists(bench.root.file(Restore::c_StagingDir)));
    boxes().first()->close();
    drainQueuedEvents();
    QVERIFY(boxes().isEmpty());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// Save pressed twice within a second on the live image: two stills, the
// second under the first's name with "-2" when both fall in one second;
// neither replaces the other.
void TestMainWindow::twoSavesWithinASecondKeepTwoStills()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    drainQueuedEvents();
    const QString folder = Quellmar::currentRecordingPath(window->getServices()->getPatientDB());
    QDateTime first;
    QTRY_VERIFY((first = QDateTime::currentDateTime()).time().msec() < 500);
    auto save = [window] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window, Qt::Key(Quellmar::Key_Save));
    };
    save();
    save();
    const bool sameSecond = QDateTime::currentDateTime().toSecsSinceEpoch() == first.toSecsSinceEpoch();
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files).size(), 2, 10000);
    const QStringList stills = QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    if (sameSecond) {
        const QFileInfo still(stills.last());
        QCOMPARE(stills.first(), still.completeBaseName() + "-2." + still.suffix());
    }
    for (const QString& still : stills)
        QVERIFY2(!QImage(folder + "/" + still).isNull(), qPrintable(still));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The beef workflow chosen before the restart comes back at start, before
// the image area is known: its overlay ends inside the image area, clear of
// the figures beside it, once the first format has come.
void TestMainWindow::workflowOverlayRestoredAtStartStaysInTheImage()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    chooseTheBeefWorkflow(bench);
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getWorkflowManager()->getActiveWorkflowId(), Quellmar::WorkflowId::BeefWorkflow,
                              30000);
    KelbryManager* kelbry = window->getKelbryManager();
    QVERIFY(kelbry->getCurrentModel());
    QGraphicsItem* overlay = kelbry->getCurrentModel()->getCustomDisplayItem();
    QVERIFY(overlay && overlay->scene());
    // The probe's first format gives the image its area.
    ProbeFormat format = Probe::Instance()->getFormat();
    format.activeArea = QRectF(242, 25, 476, 727);
    emit Probe::Instance()->formatChanged(format);
    const QRect area = MainWindow::roundedImageArea(format.activeArea);
    // Its extent as the facade measures it.
    auto extent = [overlay] {
        QRectF rect = overlay->childrenBoundingRect();
        if (rect.width() <= 0 || rect.height() <= 0)
            rect = overlay->boundingRect();
        return overlay->mapRectToScene(rect);
    };
    QVERIFY(extent().width() > 100);
    QTRY_VERIFY2(
        extent().right() <= area.right() - 15,
        qPrintable(QStringLiteral("overlay ends at %1, image area at %2").arg(extent().right()).arg(area.right())));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// With the beef workflow active and "DebugMode" on, what the review browser
// opens replays through the workflow's own replay state, which the machine
// built among its replays.
void TestMainWindow::beefWorkflowsReplayAndDisclaimerAtStart()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    chooseTheBeefWorkflow(bench);
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getWorkflowManager()->getActiveWorkflowId(), Quellmar::WorkflowId::BeefWorkflow,
                              30000);
    auto* review = qobject_cast<ReviewState*>(window->getStateMachine()->getState(Quellmar::Review));
    QVERIFY(review);
    bool built = false;
    for (ReplayState* replay : review->replayStates())
        built = built || replay->getPlaybackMode() == EnterReplayEvent::PlaybackMode::BeefDebug;
    QVERIFY(built);
    auto* browser = new ReviewDialog(window);
    const EnterReplayEvent::PlaybackMode normal = browser->choosePlaybackMode();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("DebugMode"), 1), Settings::SUCCESS);
    const EnterReplayEvent::PlaybackMode debug = browser->choosePlaybackMode();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("DebugMode"), 0), Settings::SUCCESS);
    delete browser;
    QCOMPARE(normal, EnterReplayEvent::PlaybackMode::Normal);
    QCOMPARE(debug, EnterReplayEvent::PlaybackMode::BeefDebug);

    // The disclaimer the workflow asked for shows its notice.
    auto* disclaimer = new KelbryDisclaimerDialog(window);
    QTextEdit* notice = disclaimer->findChild<QTextEdit*>();
    const QString text = notice ? notice->toPlainText() : QString();
    delete disclaimer;
    QVERIFY2(text.contains(QStringLiteral("Kelbry")), qPrintable(text));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The pregnancy model chosen first, then the beef workflow, and a restart:
// the workflow runs again with its own overlay, the settings say what runs,
// and when the workflow is switched off the user's model comes back.
void TestMainWindow::beefWorkflowChosenAfterAModelComesBackAtStart()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    chooseTheModelThenTheBeefWorkflow(bench);
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& name : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(QFile::copy(QUELLMAR_CORAL_MODEL_DIR "/" + name, bench.root.file(quellmar::c_AiModelDir) + name));
    bench.board.prepareRoot();
    BoxAnswerer boxes;
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    WorkflowManager* workflows = window->getWorkflowManager();
    QTRY_VERIFY2_WITH_TIMEOUT(workflows->getActiveWorkflowId() == Quellmar::WorkflowId::BeefWorkflow,
                              qPrintable(boxes.seen.join(", ") + "\n" + log.all()), 30000);
    Settings* settings = Settings::Instance();
    KelbryManager* kelbry = window->getKelbryManager();
    // Started: the settings are no longer "Loading...".
    SettingsObject* workflowSetting = settings->getSetting(QStringLiteral("Workflow"));
    QTRY_VERIFY_WITH_TIMEOUT(
        kelbry->getCurrentModel() && !kelbry->isModelInitializing() && !workflowSetting->isLocked(), 30000);
    QVERIFY2(boxes.seen.filter("Workflow").isEmpty() && boxes.seen.filter("Kelbry").isEmpty(),
             qPrintable(boxes.seen.join(", ")));
    QVERIFY2(!log.mentions(QStringLiteral("Failed to put back")), qPrintable(log.all()));
    Quellmar::WorkflowId shown = Quellmar::WorkflowId::None;
    QVERIFY(settings->get(QStringLiteral("Workflow"), shown));
    QCOMPARE(shown, Quellmar::WorkflowId::BeefWorkflow);
    QGraphicsItem* overlay = kelbry->getCurrentModel()->getCustomDisplayItem();
    QVERIFY(overlay && overlay->scene());

    // Switched off: the model the user had chosen runs again.
    QCOMPARE(settings->set(QStringLiteral("Workflow"), int(Quellmar::WorkflowId::None)), Settings::SUCCESS);
    QTRY_COMPARE(workflows->getActiveWorkflowId(), Quellmar::WorkflowId::None);
    Quellmar::KelbryModel model = Quellmar::KelbryModel::None;
    QVERIFY(settings->get(QStringLiteral("KelbryModel"), model));
    QCOMPARE(model, Quellmar::KelbryModel::BinaryPregnancy);
    QTRY_COMPARE_WITH_TIMEOUT(kelbry->getCurrentModelType(), Quellmar::KelbryModel::BinaryPregnancy, 30000);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::statesHearTheMains()
{
    // Deep power-down asks the host for the battery's mains reports.
    Bench bench("echo model_id=LITE");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    Battery* battery = window->getServices()->getBattery();
    // The board's battery runs on its own: that first status is told at once.
    QTRY_VERIFY(battery->hasStatus());
    QObject context;
    QList<bool> heard;
    QVERIFY(window->getStateMachine()->getHost()->onAcStatusChanged(&context, [&heard](bool ac) { heard << ac; }));
    QCOMPARE(heard, QList<bool>{false});
    emit battery->acStatusChanged(true);
    QCOMPARE(heard, (QList<bool>{false, true}));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The window's deep power-down plays the sounder's entry pattern and, at the
// key that ends it, the exit pattern, through the beep program below the
// root; with "SystemSounds" off it stays silent.
void TestMainWindow::deepPowerDownSoundsItsPatterns()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString calls = bench.root.file(QStringLiteral("/tmp/beep.calls"));
    const QString beep =
        bench.root.writeFile(QStringLiteral("/usr/bin/beep"), "#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(beep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    auto* normal = qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal));
    QVERIFY(normal);
    qRegisterMetaType<SystemSound::Pattern>();
    QSignalSpy played(SystemSound::Instance(), &SystemSound::played);
    auto patterns = [&played] {
        QList<SystemSound::Pattern> list;
        for (const QList<QVariant>& arguments : played)
            list << arguments.at(0).value<SystemSound::Pattern>();
        return list;
    };
    const QString enter = SystemSound::arguments(SystemSound::EnterDeepPowerDown).join(' ');
    const QString exit = SystemSound::arguments(SystemSound::ExitDeepPowerDown).join(' ');
    // What the start played is not this case's, and may still be on its
    // way to the file: the two patterns of the state are picked out.
    auto heard = [&calls, &enter, &exit] {
        QFile file(calls);
        QStringList ours;
        if (file.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
                if (line == enter || line == exit)
                    ours << line;
        return ours;
    };

    const int earlier = heard().size();
    QCOMPARE(earlier, 0);
    emit normal->activateDeepPowerDown();
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
    QCOMPARE(patterns(), QList<SystemSound::Pattern>{SystemSound::EnterDeepPowerDown});
    QTRY_COMPARE(heard().mid(earlier), QStringList{enter});
    QTest::keyClick(window, Qt::Key_A);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(patterns(),
             (QList<SystemSound::Pattern>{SystemSound::EnterDeepPowerDown, SystemSound::ExitDeepPowerDown}));
    QTRY_COMPARE(heard().mid(earlier), (QStringList{enter, exit}));

    // Sounds off: the state comes and goes without a tone.
    QCOMPARE(Settings::Instance()->set(QStringLiteral("SystemSounds"), 0), Settings::SUCCESS);
    played.clear();
    emit normal->activateDeepPowerDown();
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
    QTest::keyClick(window, Qt::Key_A);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QVERIFY(patterns().isEmpty());
    QCOMPARE(heard().size(), earlier + 2);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::cataloguesDriveTheRunningWindowsObjects()
{
    Bench bench("echo model_id=LITE");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    Settings* settings = Settings::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    auto* normal = qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal));
    QVERIFY(normal);
    BluetoothIconItem* icon = nullptr;
    for (QGraphicsItem* item : window->getVideoPane()->getScene()->items())
        if ((icon = dynamic_cast<BluetoothIconItem*>(item)))
            break;
    QVERIFY(icon);
    // Each value lands on the object of this window: the live-scanning and
    // deep power-down states of its machine, its image area's grid and
    // Bluetooth icon, its variant. The states say what they were told.
    struct {
        const char* name;
        QVariant value;
        std::function<bool(const LogCapture&)> check;
    } rows[] = {
        {"DeepPowerDownTimeout", 2.5, [&](const LogCapture&) { return normal->powerDownTimeoutMs() == 150000; }},
        {"DeepPowerDownEnable", 0,
         [](const LogCapture& said) { return said.contains(QStringLiteral("Disable deep power down")); }},
        {"DeepPowerDownEnable", 1,
         [](const LogCapture& said) { return said.contains(QStringLiteral("Enable deep power down")); }},
        {"AiStatisticsUpload", 0,
         [](const LogCapture& said) { return said.contains(QStringLiteral("Statistics upload disabled!")); }},
        {"Grid", QStringLiteral("FULL"),
         [&](const LogCapture&) { return window->getVideoPane()->getGrid()->gridType() == GridItem::FULL; }},
        {"BluetoothIconScale", 1500, [&](const LogCapture&) { return qFuzzyCompare(icon->scale(), 1.5); }},
        {"SaveButtonAction", QStringLiteral("Video"),
         [&](const LogCapture&) { return window->getModel()->getSaveKeyAction() == BaseModel::SaveBtnAction::Video; }},
    };
    for (const auto& row : rows) {
        LogCapture said;
        QCOMPARE(settings->set(QLatin1String(row.name), row.value, false), Settings::SUCCESS);
        QVERIFY2(row.check(said), row.name);
    }
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

namespace {

// The shipped probe scripts below the root and an L7.5 plugged in: the
// probe attaches and scans.
bool plugAScanningProbe(Bench& bench)
{
    const QString package = bench.root.file("/usr/share/quellmar/resources/lua.tare");
    QFile::remove(package);
    if (!QFile::copy(QStringLiteral(QUELLMAR_LUA_PACKAGE), package))
        return false;
    return plugProbe(bench.board, "L7.5", false);
}

// What the programmable logic scans with, read from its registers: the
// beam-axis step of scan profile 0 in half elements (2 at the low line
// density, 1 at the high one) and the THI switch of beam-former profile 0.
struct ScanParameters {
    uint32_t beamAxisStep;
    uint32_t thi;
    bool operator==(const ScanParameters& o) const { return beamAxisStep == o.beamAxisStep && thi == o.thi; }
};

uint32_t plRegister(uint32_t offset)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
    if (fd < 0)
        return ~0u;
    void* base = io.mmap(nullptr, 16u << 20, PROT_READ, MAP_SHARED, fd, 0);
    const uint32_t value =
        base == MAP_FAILED ? ~0u : quellmar::regRead32(static_cast<volatile uint8_t*>(base) + offset);
    if (base != MAP_FAILED)
        io.munmap(base, 16u << 20);
    io.close(fd);
    return value;
}

ScanParameters scanParameters()
{
    namespace scan = quellmar::pl::scan;
    const uint32_t axis = plRegister(scan::c_Offset + scan::profile(0) + scan::c_ProfileBeamAxis);
    return {(axis >> scan::c_IncrementShift) & scan::c_IncrementMask, plRegister(0x104000 + 12 * 4)};
}

} // namespace

namespace QTest {
template <>
char* toString(const ScanParameters& p)
{
    return qstrdup(qPrintable(QString("beam-axis step %1, THI %2").arg(p.beamAxisStep).arg(p.thi)));
}
} // namespace QTest

namespace {

// Below, with the keypad tests.
void press(int key);
template <class T>
T* shown();

// The side bar's frame-rate label ("30Hz", "IDLE").
QString sideBarRate(MainWindow* window)
{
    for (const QLabel* label : window->getSideInfo()->findChildren<QLabel*>())
        if (label->text().endsWith(QLatin1String("Hz")) || label->text() == QLatin1String("IDLE"))
            return label->text();
    return QString();
}

// The toasts showing over the window.
QStringList shownToasts(MainWindow* window)
{
    QStringList toasts;
    for (BaseNotifier* toast : window->findChildren<BaseNotifier*>())
        if (!toast->isHidden())
            toasts << toast->label()->text();
    return toasts;
}

} // namespace

// A change the settings files cannot keep (a folder stands where each file
// goes) is the window's error toast: it would be lost at the next start.
void TestMainWindow::settingsSaveFailureToastedOverTheWindow()
{
    Bench bench("echo model_id=PRO");
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QVERIFY(Settings::Instance()->flushSaves());
    const QStringList files{bench.root.file("/home/dunlith/users/systemSettings.json"),
                            bench.root.file("/home/dunlith/users/users.json")};
    for (const QString& file : files) {
        QFile::remove(file);
        QVERIFY(QDir().mkdir(file));
    }
    QCOMPARE(Settings::Instance()->set(QStringLiteral("ClinicName"), QVariant(QStringLiteral("North Ranch"))),
             Settings::SUCCESS);
    const QString text = QStringLiteral("Settings not saved (Is a directory): the change is lost at the next start");
    QTRY_VERIFY2(shownToasts(window).contains(text), qPrintable(shownToasts(window).join(", ")));
    for (const QString& file : files)
        QVERIFY(QDir().rmdir(file));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::everyShippedPageFindsItsSettings_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<int>("debugMode");
    QTest::newRow("Pro") << QByteArray("PRO") << 0;
    QTest::newRow("Pro, debug mode") << QByteArray("PRO") << 1;
    QTest::newRow("Lite") << QByteArray("LITE") << 0;
    QTest::newRow("Lite, debug mode") << QByteArray("LITE") << 1;
}

// Every settings page the variant offers, opened over the window whose
// registry the shell filled from the shipped catalogues: a row names its
// setting by a text of its own, and a name nothing registers leaves the row
// out with only a log line, so a misspelt row shows here.
void TestMainWindow::everyShippedPageFindsItsSettings()
{
    QFETCH(QByteArray, model);
    QFETCH(int, debugMode);
    Bench bench("echo model_id=" + model);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QCOMPARE(Settings::Instance()->set(QStringLiteral("DebugMode"), QVariant(debugMode)), Settings::SUCCESS);
    using Page = std::function<QWidget*()>;
    QList<QPair<QString, Page>> pages{
        {"Audio", [window] { return new AudioOptionsDialog(window); }},
        {"Misc", [window] { return new MiscOptionsDialog(window); }},
        {"Gain", [window] { return new GainSettingsDialog(window); }},
        {"Clock", [window] { return new ClockSettingsDialog(window); }},
        {"Scan", [window] { return new ScanDialog(ScanDialog::c_Title, ScanDialog::c_Type, window); }},
        {"Video",
         [window] { return new VideoOptionsDialog(VideoOptionsDialog::c_Title, VideoOptionsDialog::c_Type, window); }},
        {"Tag", [window] { return new RfidTagSettingDialog(window); }},
        {"WiFi", [window] { return new WifiSettingsDialog(QStringLiteral("WiFi"), BaseDialog::BottomLeft, window); }},
        {"Bluetooth",
         [window] { return new BluetoothRelayDialog(window->getServices()->getBluetoothRelayService(), window); }},
    };
    if (model == "PRO") {
        pages.append({"Pro keyboard", [window] { return new QyrProKeyboardSettingsDialog(window); }});
        pages.append({"Pro advanced", [window] { return new QyrProAdvancedSettingsDialog(window); }});
    } else {
        pages.append({"Lite keyboard", [window] { return new QyrLiteKeyboardSettingsDialog(window); }});
        pages.append({"Lite advanced", [window] { return new QyrLiteAdvancedSettingsDialog(window); }});
    }
    for (const auto& [name, make] : pages) {
        const int before = log.messages().size();
        QPointer<QWidget> page = make();
        page->show();
        QCoreApplication::processEvents();
        const QStringList said = log.messages().mid(before);
        for (const QString& line : said)
            QVERIFY2(!line.startsWith(QLatin1String("No setting with name")), qPrintable(name + ": " + line));
        delete page;
    }
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::wakeFromIdleRunsTheOperatorsParameters_data()
{
    // Review freezes the probe as Freeze does.
    QTest::addColumn<QString>("stop");
    QTest::newRow("deep power-down") << "deep power-down";
    QTest::newRow("freeze") << "freeze";
    QTest::newRow("review") << "review";
}

// Idle mode, a stop of the live-scanning state, live again and the R5's
// anatomy report: the probe runs at the operator's parameters, and the side
// bar shows their rate.
void TestMainWindow::wakeFromIdleRunsTheOperatorsParameters()
{
    QFETCH(QString, stop);
    // Review is the Pro's key.
    const QByteArray model = stop == "review" ? "PRO" : "LITE";
    Bench bench("echo model_id=" + model + " ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION,
                Lid::Open, true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    // The operator's parameters: THI on, the high line density, 20 Hz at most.
    QVERIFY(probe->setTHI(1));
    QVERIFY(probe->setLineDensity(Probe::High));
    QVERIFY(probe->setMaxFrate(20));
    QTRY_COMPARE(sideBarRate(window), QString("20Hz"));
    const QString liveRate = sideBarRate(window);
    const ScanParameters operators = scanParameters();
    QCOMPARE(operators, ScanParameters({1, 1}));

    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(true);
    QCOMPARE(probe->getState(), Probe::RunIdle);
    QTRY_COMPARE(sideBarRate(window), QString("IDLE"));
    QCOMPARE(scanParameters(), ScanParameters({2, 0}));
    if (stop == "review") {
        QVERIFY(showForTheKeys(window));
        press(Quellmar::Key_Review);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
        QTRY_VERIFY(shown<ReviewDialog>());
        QCOMPARE(probe->getState(), Probe::Freeze);
        press(Quellmar::Key_Freeze);
    } else if (stop == "deep power-down") {
        emit qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal))->activateDeepPowerDown();
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::DeepPwrDn);
        QTest::keyClick(window, Qt::Key_A);
    } else {
        QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
        QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    }
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(probe->getState(), Probe::Run);
    QTRY_COMPARE(sideBarRate(window), liveRate);
    QVERIFY(!probe->getIdleParamsApplied());
    QCOMPARE(scanParameters(), operators);
    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(false);
    QCOMPARE(probe->getState(), Probe::Run);
    QTRY_COMPARE(sideBarRate(window), liveRate);
    QCOMPARE(scanParameters(), operators);
    QCOMPARE(probe->getFormat().frameRate, 20.0);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A pulser in thermal shutdown when live scanning comes back: no Run, and
// the operator reads why over the still image.
void TestMainWindow::pulserFaultIsToldOnTheWayBackToLive()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
    auto* pl = bench.board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode);
    QVERIFY(pl);
    pl->modelAs<TxBlockModel>()->injectThermalShutdown(true);
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(Probe::Instance()->getState(), Probe::Freeze);
    QTRY_VERIFY2(shownToasts(window).contains("Scanning could not start: the pulsers are in thermal shutdown"),
                 qPrintable(shownToasts(window).join(", ")));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A script package whose init.lua begins with what once ran past every
// bound in one call or in its message handler, held the GUI thread and
// kept the start from live scanning: the start goes on, the scripts
// stopped by their bound (50 million instructions) with its reason in the
// log, or, where there was nothing to do, at once and scanning. A held
// start cannot be ended from the test's thread: the watchdog ends it.
void TestMainWindow::probeScriptsThatRunOnDoNotHoldTheStart_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("stopped");
    const QString instructions = "the script was stopped: it ran more than 50000000 instructions";
    QTest::newRow("xpcall with a looping handler")
        << QByteArray("xpcall(function() while true do end end, function(m) while true do end end)") << instructions;
    QTest::newRow("string.rep of nothing") << QByteArray("string.rep('', 1e15)") << QString();
    QTest::newRow("table.move over 1e15 indices") << QByteArray("table.move({}, 1, 1e15, 2)") << instructions;
    QTest::newRow("a loop of sorts")
        << QByteArray("local t = {} for i = 1, 2e6 do t[i] = (i * 7919) % 2e6 end while true do table.sort(t) end")
        << instructions;
}

void TestMainWindow::probeScriptsThatRunOnDoNotHoldTheStart()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, stopped);
    std::promise<void> done;
    std::thread watchdog([ended = done.get_future()] {
        if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "the start is still held by its probe scripts after 120 s\n");
            std::abort();
        }
    });
    {
        Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
        bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
        QVERIFY(writeScriptPackage(bench.root.file("/usr/share/quellmar/resources/lua.tare"), firstLine));
        LogCapture log;
        QVERIFY(plugProbe(bench.board, "L7.5", false));
        MainWindow* window = MainWindow::Instance();
        SystemStateMachine* fsm = window->getStateMachine();
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 60000);
        if (stopped.isEmpty()) {
            QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
            QVERIFY2(!log.mentions("the script was stopped"), qPrintable(log.all()));
        } else {
            QVERIFY2(log.mentions(stopped), qPrintable(log.all()));
        }
        window->prepareForShutdown();
        window->shutdown();
        MainWindow::setInstance(nullptr);
    }
    done.set_value();
    watchdog.join();
}

// The R5 not answering while the exam type changes: its detector reset
// fails after the format was applied, and the probe scans on (not held in
// Update) with the new exam type, which the operator is told.
void TestMainWindow::failedRestartAfterAnExamTypeChangeScansOn()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    bench.board.deviceAs<SennicTelemetryDevice>(quellmar::c_SennicTelemetryNode)->model().setSilent(true);
    QSignalSpy states(probe, &Probe::scanStateChanged);
    // The exam-type step of live scanning (the Exam key).
    qobject_cast<NormalState*>(fsm->getState(Quellmar::Normal))->changeExamType(false);
    QVERIFY2(log.contains(QStringLiteral("resetIdleDetection failed on exam-type change; restarting acquisition")),
             qPrintable(log.messages().mid(log.messages().size() - 8).join(" | ")));
    QCOMPARE(probe->getState(), Probe::Run);
    QCOMPARE(states.last().first().value<Probe::ScanState>(), Probe::Run);
    QTRY_VERIFY2(shownToasts(window).contains("The exam type is in use, but idle detection could not be reset"),
                 qPrintable(shownToasts(window).join(", ")));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The pulsers gone into thermal shutdown during live scanning, and Up (the
// exam type's step) on the shown window, the key through the X server as
// the keypad's: the restart after the change fails and says why, and the
// exam type's name shown at once does not wipe it: both are read, apart,
// and the failure stays its 5 s after the name's 2 s are over. On an X
// server without a window manager, as the unit has none (the xvfb test of
// CMakeLists.txt); a window never shown replaces nothing and proves nothing.
void TestMainWindow::failureToastOutlastsTheExamTypeAfterIt()
{
    if (!windowkeys::onXcb())
        QFAIL("runs on the X server only: tst_mainwindow_xvfb.failureToastOutlastsTheExamTypeAfterIt");
    QUELLMAR_REQUIRE_PEER(windowkeys::available(), "xdotool is not installed");
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    QVERIFY(showForTheKeys(window));
    // The X server's input focus on the window, as after the operator's
    // first key: without a window manager nobody else gives it.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window->winId())}),
             0);
    QVERIFY(QTest::qWaitForWindowActive(window));
    drainQueuedEvents();
    QVERIFY2(shownToasts(window).isEmpty(), qPrintable(shownToasts(window).join(", ")));
    const QString before = Settings::Instance()->getExamTypeName();
    auto* pl = bench.board.deviceAs<VarniskPlDevice>(quellmar::c_VarniskPlNode);
    QVERIFY(pl);
    pl->modelAs<TxBlockModel>()->injectThermalShutdown(true);
    windowkeys::press(Qt::Key_Up);
    QTRY_VERIFY(log.contains(QStringLiteral("Failed to restart acquisition on exam-type change")));
    const QString examType = Settings::Instance()->getExamTypeName();
    QVERIFY2(examType != before, qPrintable(examType));
    const QString failure = "Scanning could not start: the pulsers are in thermal shutdown";
    const auto toastOf = [window](const QString& text) -> BaseNotifier* {
        for (BaseNotifier* toast : window->findChildren<BaseNotifier*>())
            if (toast->isVisible() && toast->label()->text() == text)
                return toast;
        return nullptr;
    };
    QTRY_VERIFY2(toastOf(failure) && toastOf(examType), qPrintable(shownToasts(window).join(", ")));
    const QPointer<BaseNotifier> red = toastOf(failure);
    const QPointer<BaseNotifier> name = toastOf(examType);
    QCOMPARE(red->backgroundColor(), QColor(Qt::red));
    QVERIFY2(!red->geometry().intersects(name->geometry()),
             qPrintable(QString("the name at y %1, the failure at y %2").arg(name->y()).arg(red->y())));
    QVERIFY(window->rect().contains(red->geometry()) && window->rect().contains(name->geometry()));
    // The name's time is over; the failure's is not.
    QTRY_VERIFY_WITH_TIMEOUT(!name, 10000);
    QVERIFY2(red && red->isVisible(), qPrintable(shownToasts(window).join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(!red, 10000);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The R5's idle report in live scanning while the scripts refuse the
// format (a minimum frame rate the probe cannot reach, set with the format
// held back): the image does not stand still in Update; it scans on at the
// operator's rate, and the operator reads why idle mode did not come.
void TestMainWindow::failedIdleSwitchScansOnAndSaysSo()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    Probe* probe = Probe::Instance();
    QTRY_COMPARE(probe->getState(), Probe::Run);
    QTRY_VERIFY(sideBarRate(window).endsWith("Hz"));
    const QString liveRate = sideBarRate(window);
    probe->setAutoApplyFormat(false);
    QVERIFY(probe->setMinFrate(200));
    probe->setAutoApplyFormat(true);
    emit CtrlVarnisk::Instance()->notifyIdleStatusChanged(true);
    QVERIFY(log.contains(QStringLiteral("Failed to apply format")));
    QCOMPARE(probe->getState(), Probe::Run);
    // The state the probe asked the sequencer for: Run, not Update.
    namespace scan = quellmar::pl::scan;
    QCOMPARE(plRegister(scan::c_Offset + scan::c_ScanCtrl) & scan::c_RequestMask, scan::c_StateRun);
    QTRY_VERIFY2(shownToasts(window).contains("Idle mode could not be entered: scanning goes on with the previous "
                                              "settings"),
                 qPrintable(shownToasts(window).join(", ")));
    QCOMPARE(sideBarRate(window), liveRate);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::powerButtonAndLidEndTheRun_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::addColumn<int>("lid");
    QTest::addColumn<QString>("slot"); // "power", "lid opened", "lid closed"
    QTest::addColumn<QString>("program"); // the power command, empty: none runs
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("exitCode"); // the power command's
    QTest::addColumn<QString>("failure"); // the report, empty: none
    QTest::newRow("power button") << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
                                  << "sudo"
                                  << "/sbin/poweroff"
                                  << "Power button monitor stopped" << 0 << QString();
    QTest::newRow("lid closed on a Pro") << QByteArray("echo model_id=PRO") << int(Lid::Open) << "lid closed"
                                         << "systemctl"
                                         << "restart quellmar"
                                         << "Restart quellmar" << 0 << QString();
    QTest::newRow("lid opened on a Pro") << QByteArray("echo model_id=PRO") << int(Lid::Closed) << "lid opened"
                                         << "systemctl"
                                         << "restart quellmar"
                                         << "Restart quellmar" << 0 << QString();
    // No lid line, no monitor: the restart is refused.
    QTest::newRow("lid without a monitor") << QByteArray("echo model_id=PRO") << int(Lid::None) << "lid closed"
                                           << QString() << QString() << "LidSensorMonitor nullptr" << 0 << QString();
    // sudo refusing once the services stopped: the unit says so and ends.
    QTest::newRow("power button, sudo refuses") << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
                                                << "sudo"
                                                << "/sbin/poweroff"
                                                << "Failed to power off the unit! ('sudo' exited with code 1)" << 1
                                                << "Failed to power off the unit!\n'sudo' exited with code 1";
    // sudo that never ends (-1 here): ended after the limit, a fifth of a
    // second here, as a command that failed.
    QTest::newRow("power button, sudo never ends")
        << QByteArray("echo model_id=LITE") << int(Lid::Open) << "power"
        << "sudo"
        << "/sbin/poweroff"
        << "Failed to power off the unit! ('sudo' did not end within 200 ms)" << -1
        << "Failed to power off the unit!\n'sudo' did not end within 200 ms";
}

void TestMainWindow::powerButtonAndLidEndTheRun()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(int, lid);
    QFETCH(QString, slot);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, logged);
    QFETCH(int, exitCode);
    QFETCH(QString, failure);
    Bench bench(modelLine, Lid(lid));
    for (const char* name : {"sudo", "systemctl"}) {
        if (exitCode < 0)
            bench.root.addFakeScript(QLatin1String(name),
                                     "echo \"$*\" >> '" + bench.root.file("/fake-calls/").toLocal8Bit() + name +
                                         ".args'\nexec sleep 600\n");
        else
            bench.root.addFakeProgram(QLatin1String(name), exitCode);
    }
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    // The report stays up for a tenth of a second here, not five, and a
    // command that never ends is given a fifth of a second, not thirty.
    SigHandler::Instance()->setFailureQuitDelay(100);
    if (exitCode < 0)
        SigHandler::Instance()->setPowerCommandLimit(200);
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QPointer<PowerButtonMonitor> button = window->getServices()->getPowerButtonMonitor();
    QPointer<LidSensorMonitor> lidMonitor = window->getServices()->getLidSensorMonitor();
    QVERIFY(slot == QLatin1String("power") ? bool(button) : bool(lidMonitor) == !program.isEmpty());

    if (slot == QLatin1String("power"))
        window->handlePowerButton();
    else
        window->handleLidRestart(slot == QLatin1String("lid opened"));
    QTRY_VERIFY2(log.contains(logged), qPrintable(log.all()));
    if (program.isEmpty()) {
        // Nothing was stopped and nothing runs.
        QVERIFY(window->getStateMachine());
        // A detached program would leave no event to wait for: its call
        // file is looked at after the time the fake takes to write one.
        QTest::qWait(200);
        QVERIFY(bench.root.fakeCalls(QStringLiteral("sudo")).isEmpty());
        QVERIFY(bench.root.fakeCalls(QStringLiteral("systemctl")).isEmpty());
    } else {
        // The monitor that reported stopped, the system prepared for the
        // end, then the command.
        QVERIFY(!window->getStateMachine());
        QTRY_COMPARE(bench.root.fakeCalls(program), QStringList{arguments});
        QTRY_VERIFY(!button && !lidMonitor);
    }
    if (!failure.isEmpty()) {
        // "Power Error" with the reason in place of the shutdown message
        // over the stopped unit, then the orderly end.
        auto* box = window->findChild<BaseMessageBox*>(QStringLiteral("PowerFailure"));
        QVERIFY(box && box->isVisible());
        QStringList texts;
        for (const QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains("Power Error"), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(failure), qPrintable(texts.join('|')));
        // The unit no longer says it is going down.
        for (const BaseMessageBox* shown : window->findChildren<BaseMessageBox*>()) {
            for (const QLabel* label : shown->findChildren<QLabel*>())
                QVERIFY2(!shown->isVisible() || label->text() != QLatin1String("The system is shutting down"),
                         qPrintable(shown->objectName()));
        }
        QTRY_VERIFY(log.contains(QStringLiteral("Quit Application")));
    }
}

namespace {

// The actions of a menu and its sub-menus, by text.
QHash<QString, QAction*> actionsByText(QMenu* menu)
{
    QHash<QString, QAction*> found;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            found.insert(actionsByText(action->menu()));
        else
            found.insert(action->text(), action);
    }
    return found;
}

// The dialogs shown over the window (which itself is not shown here).
QList<QDialog*> shownDialogs(QWidget* window)
{
    QList<QDialog*> shown;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (!dialog->isHidden())
            shown << dialog;
    return shown;
}

} // namespace

void TestMainWindow::settingsMenuOpensEachDialogThereIs_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::newRow("Lite") << QByteArray("echo model_id=LITE");
    QTest::newRow("Pro") << QByteArray("echo model_id=PRO");
}

void TestMainWindow::settingsMenuOpensEachDialogThereIs()
{
    QFETCH(QByteArray, modelLine);
    Bench bench(modelLine);
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    const QList<SettingsMenu*> menus = window->findChildren<SettingsMenu*>();
    QCOMPARE(menus.size(), 1);
    const QHash<QString, QAction*> entries = actionsByText(menus.first());

    // The shell provides these dialogs: each entry is in the menu and opens
    // its dialog.
    // The Lite, which has no Patient key, reaches the patient database here.
    const bool lite = modelLine.contains("LITE");
    QCOMPARE(entries.contains(QStringLiteral("Patient Database")), lite);
    QStringList texts({"Clock", "Audio", "Video", "Miscellaneous", "Gain/TGC"});
    if (lite)
        texts << QStringLiteral("Patient Database");
    for (const QString& entry : qAsConst(texts)) {
        const QByteArray name = entry.toUtf8();
        const char* text = name.constData();
        QVERIFY2(!log.contains(QStringLiteral("No dialog for the settings entry ") + entry), text);
        QAction* action = entries.value(entry);
        QVERIFY2(action, text);
        const QList<QDialog*> before = shownDialogs(window);
        action->trigger();

        QList<QDialog*> opened;
        QTRY_VERIFY2((opened = shownDialogs(window)).size() > before.size(), text);
        QCoreApplication::processEvents();
        for (QDialog* dialog : opened) {
            if (before.contains(dialog))
                continue;
            // Its title whole, on the variant's screen.
            if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("DialogTitle")); title && title->isVisible())
                QVERIFY2(
                    title->width() >= title->sizeHint().width() && dialog->geometry().right() < 1024,
                    qPrintable(
                        QString("%1: %2 of %3").arg(title->text()).arg(title->width()).arg(title->sizeHint().width())));
            dialog->close();
        }
        QTRY_COMPARE(shownDialogs(window).size(), before.size());
    }
}

// The stick the simulated board mounts, as the running window has it: the
// watcher's indicators and the update flow's USB state at start, Backup
// (the platform script's stand-in on the real 7z), Restore offering what
// Backup wrote, and Export Logs (the real journalctl) from the Settings
// menu, each answered by its box, then the eject from the soft key.
void TestMainWindow::usbStickBackupAndLogsThroughTheMenu()
{
    Bench bench("echo model_id=PRO");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    const QString scripts = qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root";
    QDir().mkpath(bench.root.file("/usr/bin"));
    QDir().mkpath(bench.root.file("/bin"));
    QVERIFY(QFile::link(scripts + "/usr/bin/backup.sh", bench.root.file("/usr/bin/backup.sh")));
    QVERIFY(QFile::link(scripts + "/bin/umount", bench.root.file("/bin/umount")));
    bench.root.writeFile("/home/dunlith/users/Vet/Unassigned/20260101/still.jpg", "jpeg");
    bench.root.writeFile("/home/dunlith/logs/quellmar.log", "started\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    UsbWatcher* watcher = window->findChild<UsbWatcher*>();
    QVERIFY(watcher);
    QVERIFY(window->getUpdateFlowController()->isUsbAttached());
    auto* side = qobject_cast<SideInfoBar*>(window->getSideInfo());
    QVERIFY(side && !side->getUsbIcon()->isHidden());
    QAction* eject = window->getBottomButtonBar()->getAction("Eject");
    QVERIFY(eject && eject->isVisible() && eject->isEnabled());

    const QHash<QString, QAction*> entries = actionsByText(window->findChildren<SettingsMenu*>().first());
    BoxAnswerer boxes;
    entries.value("Backup")->trigger();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(", ") + "\n" + log.all()));
    const QStringList archives = QDir(stick).entryList({"backup_*.zip"}, QDir::Files);
    QVERIFY2(archives.size() == 1,
             qPrintable(QProcess::execute("sh",
                                          {"-c",
                                           "find " + bench.root.path() + " -name '*.zip'; cat " + bench.root.path() +
                                               "/proc/self/mounts"}) +
                        log.messages().filter(QRegularExpression("ackup|USB|space|size|script")).join("\n")));
    QCOMPARE(Restore::detectExtractDir(stick + "/" + archives.first()), Restore::c_HomeDir);
    // Restore, from the same menu, offers the archive Backup has just
    // written on the same stick.
    const QList<QDialog*> beforeRestore = shownDialogs(window);
    entries.value("Restore")->trigger();
    QDialog* restore = nullptr;
    QTRY_VERIFY((restore = [&]() -> QDialog* {
        for (QDialog* dialog : shownDialogs(window))
            if (!beforeRestore.contains(dialog) && dialog->objectName() == "RestoreDialog")
                return dialog;
        return nullptr;
    }()));
    auto* offered = restore->findChild<QListWidget*>();
    // Without one the dialog holds its warning ("No backup files found").
    QVERIFY(offered);
    QCOMPARE(offered->count(), 1);
    QCOMPARE(offered->item(0)->text(), archives.first());
    restore->close();

    if (QStorageInfo(stick).bytesFree() >= 600 * 1024 * 1024) {
        entries.value("Export Logs")->trigger();
        QCOMPARE(boxes.seen, QStringList({"Success | Successfully exported logs to USB"}));
        QVERIFY(QFileInfo(stick + "/logs/quellmar.log").isFile());
        QVERIFY(QFileInfo(stick + "/logs/journal/kernel.log").isFile());
    }

    QSignalSpy state(watcher, &UsbWatcher::stateChanged);
    eject->trigger();
    QCOMPARE(state.size(), 1);
    QCOMPARE(state[0][0].toBool(), false);
    QVERIFY(!window->getUpdateFlowController()->isUsbAttached());
    QVERIFY(side->getUsbIcon()->isHidden());
    QVERIFY(!eject->isVisible());
}

void TestMainWindow::engineeringToolsFromTheDevelopmentMenu_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::addColumn<QString>("variant");
    QTest::newRow("Lite") << QByteArray("echo model_id=LITE") << "lite";
    QTest::newRow("Pro") << QByteArray("echo model_id=PRO") << "pro";
}

// Each engineering tool the development menu holds opens its dialog on the
// running window, and "Generate Screenshots" saves every picture its
// variant's manifest names, with no error box on the way and the AI off
// after.
void TestMainWindow::engineeringToolsFromTheDevelopmentMenu()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(QString, variant);
    Bench bench(modelLine + " ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    bench.root.writeFile("/usr/share/quellmar/resources/lua/test/gain.lua", "TestMode.Gain = function() end\n");
    // The frame rings and the accelerator the AI uses for its screenshot.
    std::unique_ptr<ImageChain> chain = addImageChain(bench.board);
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& model : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(QFile::copy(QUELLMAR_CORAL_MODEL_DIR "/" + model, bench.root.file(quellmar::c_AiModelDir) + model));
    bench.board.prepareRoot();
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    const QList<DevelopmentMenu*> menus = window->findChildren<DevelopmentMenu*>();
    QCOMPARE(menus.size(), 1);
    const QHash<QString, QAction*> entries = actionsByText(menus.first());
    const QList<QPair<const char*, const char*>> tools{{"Idle Capture", "IdleCaptureDialog"},
                                                       {"Lua Test Modes", "LuaScriptsDialog"},
                                                       {"Config Dump", "CfgDumpDialog"},
                                                       {"Power", "PowerTestDialog"},
                                                       {"Lite Keypad Test", "KeyPadTestDialogQyrLite"},
                                                       {"Pro Keypad Test", "KeyPadTestDialogQyrPro"}};
    // The Pro's keypads are the Pro's only.
    QCOMPARE(entries.contains(QStringLiteral("Pro Keypad Test")), variant == "pro");
    for (const auto& tool : tools) {
        if (variant != "pro" && QLatin1String(tool.first) == QLatin1String("Pro Keypad Test"))
            continue;
        QAction* action = entries.value(QLatin1String(tool.first));
        QVERIFY2(action, tool.first);
        action->trigger();
        QDialog* opened = nullptr;
        QTRY_VERIFY2((opened = [&]() -> QDialog* {
                         for (QDialog* dialog : shownDialogs(window))
                             if (QLatin1String(dialog->metaObject()->className()) == QLatin1String(tool.second))
                                 return dialog;
                         return nullptr;
                     }()),
                     tool.first);
        QVERIFY2(!log.mentions(QStringLiteral("No GMM weights")), tool.first);
        QPointer<QDialog> watched(opened);
        opened->close();
        QTRY_VERIFY2(watched.isNull() || watched->isHidden(), tool.first);
    }

    QAction* generate = entries.value(QStringLiteral("Generate Screenshots"));
    QVERIFY(generate);
    // A fresh unit: the disclaimer is due, and the run never writes it.
    SettingsObject* disclaimer = Settings::Instance()->getSetting(QStringLiteral("ShowKelbryDisclaimer"));
    QVERIFY(disclaimer);
    QCOMPARE(disclaimer->get(), 1);
    QList<int> disclaimerWrites;
    connect(disclaimer, &SettingsObject::valueChanged,
            [&disclaimerWrites, disclaimer] { disclaimerWrites << disclaimer->get(); });
    BoxAnswerer boxes;
    QRectF overlay; // where the AI's result item stood while it was shown
    QTimer overlayWatch;
    connect(&overlayWatch, &QTimer::timeout, [&overlay, window] {
        CoralManagerBase* model = window->getKelbryManager()->getCurrentModel();
        if (AiDisplayItemBase* item = model ? model->getDisplayItem() : nullptr; item && item->isVisible())
            overlay = item->mapRectToScene(item->childrenBoundingRect() | item->boundingRect());
    });
    overlayWatch.start(50);
    generate->trigger();
    QVERIFY(BaseScreenshotGenerator::getRunStatus().startsWith("Running 1/"));
    QTRY_VERIFY_WITH_TIMEOUT(BaseScreenshotGenerator::getRunStatus().startsWith("Done"), 120000);
    QCOMPARE(BaseScreenshotGenerator::getRunStatus(), QString("Done OK"));
    QVERIFY2(boxes.seen.isEmpty(),
             qPrintable(boxes.seen.join(", ") + "\n" + log.messages().filter("Zerad").join("\n")));
    QCOMPARE(disclaimer->get(), 1);
    QVERIFY(disclaimerWrites.isEmpty());
    QFile manifestFile(bench.root.file(QStringLiteral("/usr/share/quellmar/resources/json/") +
                                       (variant == "pro" ? "ProScreenshot.jsonc" : "LiteScreenshot.jsonc")));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    QByteArray text = manifestFile.readAll();
    text.remove(0, text.indexOf('{')); // the comment above the object
    const QJsonArray shots = QJsonDocument::fromJson(text).object().value("screenshots").toArray();
    QVERIFY(shots.size() >= 5);
    const QString images = bench.root.file("/usr/share/quellmar/resources/help/images/" + variant + "/");
    for (const QJsonValue& shot : shots) {
        for (const char* field : {"screen", "buttonBar"}) {
            const QString name = shot.toObject().value(QLatin1String(field)).toString();
            if (name.isEmpty())
                continue;
            QImageReader reader(images + name);
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), QString(field) == "screen" ? QSize(1024, 768) : QSize(1024, 30));
        }
        // The Lite shows no soft-key bar while frozen or measuring: its
        // pictures have nothing there, and no strip of it is asked for.
        const QString type = shot.toObject().value("type").toString();
        if (variant == "lite" && (type == "Freeze" || type == "Caliper")) {
            QVERIFY2(shot.toObject().value("buttonBar").toString().isEmpty(), qPrintable(type));
            const QImage screen(images + shot.toObject().value("screen").toString());
            int drawn = 0;
            for (int y = 738; y < 768; ++y)
                for (int x = 0; x < 1024; ++x)
                    drawn += qGray(screen.pixel(x, y)) > 40;
            QCOMPARE(drawn, 0);
        }
    }
    // The AI's picture shows its result item where it stood: the coloured
    // lights.
    QVERIFY(overlay.width() > 50);
    const QImage ai(images + "ai-pregnancy.png");
    QCOMPARE(ai.size(), QSize(1024, 768));
    int coloured = 0;
    for (int y = int(overlay.top()); y < int(overlay.bottom()); ++y)
        for (int x = int(overlay.left()); x < int(overlay.right()); ++x)
            coloured += QColor(ai.pixel(x, y)).hsvSaturation() > 150 && QColor(ai.pixel(x, y)).value() > 150;
    QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
    QVERIFY(!window->getServices()->isAiEnabled());
    QTRY_COMPARE(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal);
}

namespace {

// A key of the keypad, delivered where the keypad's keys go: the focused
// widget, or the window when nothing has the focus.
void press(int key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = MainWindow::Instance();
    QTest::keyClick(target, Qt::Key(key));
}

// Select on the focused line edit opens its keyboard; the letters on it,
// then its Enter.
bool typeHere(const QString& text)
{
    auto* edit = qobject_cast<BaseLineEdit*>(QApplication::focusWidget());
    if (!edit)
        return false;
    QTest::keyClick(edit, Qt::Key_Return);
    if (!QTest::qWaitFor([edit] { return edit->peekKeyboard() && edit->peekKeyboard()->isVisible(); }))
        return false;
    BaseKeyboard* keyboard = edit->peekKeyboard();
    for (QChar c : text)
        keyboard->buttonClicked(Qt::Key_A + (c.toUpper().unicode() - 'A'));
    keyboard->buttonClicked(Qt::Key_Enter);
    if (!QTest::qWaitFor([keyboard] { return !keyboard->isVisible(); }))
        return false;
    // The offscreen platform activates no window when the keyboard's goes
    // (the device's does): the window is made active again, as there.
    QApplication::setActiveWindow(edit->window());
    return QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; });
}

template <class T>
T* shown()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The bench's window in live scanning, shown and active, on a unit set up
// before on this version (no welcome dialogs): the settings are written
// before the window is made, and log is there to see them applied.
bool normalOnTheShownWindow(Bench& bench, LogCapture& log)
{
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    MainWindow* window = MainWindow::Instance();
    if (!QTest::qWaitFor([&log] { return log.contains(QStringLiteral("Reapply settings done")); }, 5000) ||
        !QTest::qWaitFor([window] { return window->getStateMachine()->getCurrentStateId() == Quellmar::Normal; },
                         20000))
        return false;
    return showForTheKeys(window);
}

// The bench's window in live scanning on a probe that scans, shown and active.
void scanOnTheShownWindow(Bench& bench, LogCapture& log)
{
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 20000);
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    QVERIFY(showForTheKeys(window));
}

// The Pro's bench scanning live on its shown window, the keys that enter a
// mode typed; start() is false when that failed the test.
struct ProScanning {
    Bench bench{"echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true};
    LogCapture log;
    MainWindow* window = nullptr;
    SystemStateMachine* fsm = nullptr;

    bool start(const QList<int>& keys)
    {
        scanOnTheShownWindow(bench, log);
        if (QTest::currentTestFailed())
            return false;
        window = MainWindow::Instance();
        fsm = window->getStateMachine();
        for (int code : keys) {
            QTest::keyClick(window->windowHandle(), Qt::Key(code));
            QTest::qWait(50);
        }
        return true;
    }
};

// A quick tap as the X server hands it over: press and release in one batch.
void tap(QWindow* handle, int code)
{
    qt_handleKeyEvent(handle, QEvent::KeyPress, code, Qt::NoModifier);
    qt_handleKeyEvent(handle, QEvent::KeyRelease, code, Qt::NoModifier);
}

} // namespace

// A key that ends the measuring mode, tapped as the X server hands a quick
// tap over (press and release in one batch), straight on the drawing or over
// its colour menu, whose loop runs inside the release of the key that opened
// it: the mode is left once that loop ends, and leaving it must not take the
// drawing's view and scene away under that release's delivery.
void TestMainWindow::measuringKeysReleasedAfterTheModeIsLeft_data()
{
    QTest::addColumn<QList<int>>("into");
    QTest::addColumn<bool>("overMenu");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("state");
    const QList<int> caliper = {Quellmar::Key_Caliper};
    const QList<int> distance = {Quellmar::Key_Caliper, Quellmar::Key_Select};
    const QList<int> annotate = {Quellmar::Key_Annotate};
    QTest::newRow("caliper, Review") << caliper << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper, Patient") << caliper << false << int(Quellmar::Key_Patient) << int(Quellmar::Normal);
    QTest::newRow("caliper, Freeze") << caliper << false << int(Quellmar::Key_Freeze) << int(Quellmar::Normal);
    QTest::newRow("caliper, Annotate") << caliper << false << int(Quellmar::Key_Annotate) << int(Quellmar::Caliper);
    QTest::newRow("distance, Review") << distance << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("annotate, Review") << annotate << false << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper menu, Review") << caliper << true << int(Quellmar::Key_Review) << int(Quellmar::Review);
    QTest::newRow("caliper menu, Patient") << caliper << true << int(Quellmar::Key_Patient) << int(Quellmar::Normal);
    QTest::newRow("caliper menu, Annotate") << caliper << true << int(Quellmar::Key_Annotate) << int(Quellmar::Caliper);
    QTest::newRow("annotate menu, Review") << annotate << true << int(Quellmar::Key_Review) << int(Quellmar::Review);
}

void TestMainWindow::measuringKeysReleasedAfterTheModeIsLeft()
{
    QFETCH(QList<int>, into);
    QFETCH(bool, overMenu);
    QFETCH(int, key);
    QFETCH(int, state);
    ProScanning pro;
    if (!pro.start(into))
        return;
    LogCapture& log = pro.log;
    MainWindow* window = pro.window;
    SystemStateMachine* fsm = pro.fsm;
    QTRY_VERIFY2(fsm->getCurrentStateId() == Quellmar::Caliper,
                 qPrintable(log.messages().filter(QRegularExpression("efus|Current state")).join("\n")));
    QPointer<QWidget> view = QWidget::keyboardGrabber();
    QVERIFY(qobject_cast<QGraphicsView*>(view));

    if (overMenu) {
        // In the menu's loop: the key, then Freeze closes the menu.
        bool menuSeen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* menu = QApplication::activePopupWidget();
            if (!menu || menuSeen)
                return;
            menuSeen = true;
            tap(menu->windowHandle(), key);
            QTimer::singleShot(50, menu, [menu] { QTest::keyClick(menu, Qt::Key(Quellmar::Key_Freeze)); });
        });
        poll.start(20);
        tap(window->windowHandle(), Quellmar::Key_TriangleUp);
        QTRY_VERIFY(menuSeen);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    } else {
        tap(window->windowHandle(), key);
    }
    QTRY_COMPARE(int(fsm->getCurrentStateId()), state);
    if (state != Quellmar::Caliper)
        QTRY_VERIFY(!view);
}

// The power button held while the measuring mode's colour menu is open: the
// preparation for the shutdown runs inside the menu's loop, which runs inside
// the release of the key that opened it, in the machine's own transition.
// The machine is stopped and no longer the services', but it is there until
// that loop has returned and the transition has ended; then it goes.
void TestMainWindow::powerOffOverTheColourMenu()
{
    ProScanning pro;
    if (!pro.start({Quellmar::Key_Caliper}))
        return;
    MainWindow* window = pro.window;
    QTRY_COMPARE(pro.fsm->getCurrentStateId(), Quellmar::Caliper);
    const QPointer<SystemStateMachine> machine = pro.fsm;
    bool prepared = false;
    bool aliveInTheLoop = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu || prepared)
            return;
        prepared = true;
        window->prepareForShutdown();
        aliveInTheLoop = machine && !window->getStateMachine();
        menu->close();
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY(prepared);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(aliveInTheLoop);
    QTRY_VERIFY(machine.isNull());
}

// The measuring mode's colour menu is closed by Freeze wherever its keys are:
// on the menu or on one of its colour submenus, opened by key or by the
// pointer resting on its entry. The menu closed, Freeze leaves the mode.
void TestMainWindow::freezeOverTheColourMenuClosesIt_data()
{
    QTest::addColumn<QList<int>>("into");
    QTest::addColumn<QString>("submenu");
    QTest::addColumn<bool>("byPointer");
    const QList<int> caliper = {Quellmar::Key_Caliper};
    const QList<int> annotate = {Quellmar::Key_Annotate};
    QTest::newRow("caliper, the menu") << caliper << QString() << false;
    QTest::newRow("caliper, Background Color by key") << caliper << QStringLiteral("Background Color") << false;
    QTest::newRow("caliper, Background Color by pointer") << caliper << QStringLiteral("Background Color") << true;
    QTest::newRow("caliper, Text Color by pointer") << caliper << QStringLiteral("Text Color") << true;
    QTest::newRow("annotate, Text Color by key") << annotate << QStringLiteral("Text Color") << false;
    // The gestation soft key opens its menu over the colour menu; that menu
    // closed, the colour menu has the keys again.
    QTest::newRow("caliper, the gestation menu over it") << caliper << QStringLiteral("Gestation Table") << false;
}

void TestMainWindow::freezeOverTheColourMenuClosesIt()
{
    QFETCH(QList<int>, into);
    QFETCH(QString, submenu);
    QFETCH(bool, byPointer);
    ProScanning pro;
    if (!pro.start(into))
        return;
    MainWindow* window = pro.window;
    SystemStateMachine* fsm = pro.fsm;
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);

    // Inside the menu's loop: open the submenu, then Freeze where the keys
    // are (the topmost popup). The loop must end; a second Freeze, if it
    // comes while the menu still stands, is what a dead key looks like.
    const auto closeAll = [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };
    const auto name = [](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        return !menu ? QString() : menu->title().isEmpty() ? QStringLiteral("the menu") : menu->title();
    };
    QString reached;
    QString afterFreeze;
    bool freezeSent = false;
    bool pointed = false;
    bool gestationAsked = false;
    bool gestationClosed = false;
    const bool gestation = submenu == QLatin1String("Gestation Table");
    QElapsedTimer inTheLoop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || freezeSent)
            return;
        if (!inTheLoop.isValid())
            inTheLoop.start();
        if (inTheLoop.elapsed() > 8000) {
            closeAll(); // the submenu never opened: fail below, not hang here
            return;
        }
        if (gestation && !gestationClosed) {
            if (menu->title() == submenu) {
                tap(menu->windowHandle(), Quellmar::Key_Freeze);
                gestationClosed = true;
            } else if (!gestationAsked) {
                // The soft key under "Gestation", pressed over the menu.
                gestationAsked = true;
                tap(menu->windowHandle(), Qt::Key_F1);
            }
            return;
        }
        if (gestation && menu->title() == submenu)
            return; // still closing
        if (!gestation && !submenu.isEmpty() && menu->title() != submenu) {
            QAction* entry = nullptr;
            for (QAction* action : menu->actions())
                if (action->menu() && action->text() == submenu)
                    entry = action;
            if (!entry)
                return;
            if (!byPointer) {
                menu->setActiveAction(entry);
                QTest::keyClick(menu, Qt::Key_Right);
            } else if (!pointed) {
                pointed = true;
                // The menu heeds a pointer that has moved over it, as a
                // trackpad's does: two steps onto the entry.
                const QRect geometry = menu->actionGeometry(entry);
                QTest::mouseMove(menu->windowHandle(), geometry.topLeft() + QPoint(4, 2));
                QTest::mouseMove(menu->windowHandle(), geometry.center());
            }
            return;
        }
        reached = name(menu);
        freezeSent = true;
        tap(menu->windowHandle(), Quellmar::Key_Freeze);
        QTimer::singleShot(1500, window, [&] {
            afterFreeze = name(QApplication::activePopupWidget());
            closeAll();
        });
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY_WITH_TIMEOUT(freezeSent, 10000);
    QCOMPARE(reached, submenu.isEmpty() || gestation ? QStringLiteral("the menu") : submenu);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY2(afterFreeze.isEmpty(), qPrintable(afterFreeze + " still stood 1.5 s after Freeze"));
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    QTest::qWait(100);
    QTest::keyClick(window->windowHandle(), Qt::Key(Quellmar::Key_Freeze));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
}

// The Patient key outside live scanning asks the machine for live scanning
// and is handled again there. The measuring mode's colour menu runs its loop
// inside one of the machine's steps (the triangle key's release), which holds
// the machine where it is until the menu closes: the key waits meanwhile, one
// request, not one more on each turn of the loop, which flooded the machine
// and left the keypad and the remote control without an answer for minutes.
void TestMainWindow::patientKeyWaitsForAMachineThatCannotMoveYet()
{
    ProScanning pro;
    if (!pro.start({}))
        return;
    MainWindow* window = pro.window;
    SystemStateMachine* fsm = pro.fsm;
    QTest::keyClick(window->windowHandle(), Qt::Key(Quellmar::Key_Caliper));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);

    // The Patient keys the application is handed (the one pressed, and any
    // handed back).
    struct PatientKeys : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Quellmar::Key_Patient)
                ++seen;
            return false;
        }
    } keys;
    qApp->installEventFilter(&keys);
    // In the menu's loop: Patient, and Freeze closes the menu 0.6 s later.
    int inTheMenu = -1;
    bool menuSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu || menuSeen)
            return;
        menuSeen = true;
        tap(menu->windowHandle(), Quellmar::Key_Patient);
        QTimer::singleShot(600, menu, [&inTheMenu, &keys, menu] {
            inTheMenu = keys.seen;
            QTest::keyClick(menu, Qt::Key(Quellmar::Key_Freeze));
        });
    });
    poll.start(20);
    tap(window->windowHandle(), Quellmar::Key_TriangleUp);
    QTRY_VERIFY(inTheMenu >= 0);
    QCOMPARE(inTheMenu, 1);
    // Once the machine moves: live scanning, where the key opens the database.
    QTRY_VERIFY(shown<PatientDatabaseDialog>());
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QCOMPARE(keys.seen, 2);
    qApp->removeEventFilter(&keys);
}

// What the screen shows over the picture (the figures beside it, the logo,
// the clock, a box) is the application's graphics: a still saved from the
// keypad and every frame of a clip recorded from it hold them as the screen
// showed them, since the compositor composes them into its NV12 output; the
// frame index the recording tests read stays in the bottom lines.
void TestMainWindow::stillsAndClipsHoldTheScreensGraphics()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    // As the program does on the desktop board, with the bench's chain.
    QVERIFY(quellmar::sim::showSimulatedDisplay(window, bench.board, bench.chain.get()));
    bench.chain->start(30);
    // The graphics as the window draws them: the compositor's overlay layer
    // (the simulated board's graphics frame buffer), whose bright opaque
    // pixels a still or a clip's frame shows bright where the picture under
    // them is black (no probe here, so all of it).
    auto* fb0 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_GraphicsFrameBufferNode);
    QVERIFY(fb0);
    const auto shows = [fb0](const uchar* luma, int stride) {
        int bright = 0, shown = 0, clear = 0, dark = 0;
        const auto* graphics = reinterpret_cast<const uint32_t*>(fb0->memory());
        for (int y = 0; y < 768 - ImageChain::c_StampLines; ++y)
            for (int x = 0; x < 1024; ++x) {
                const uint32_t pixel = graphics[y * 1024 + x];
                if ((pixel >> 24) == 0) {
                    ++clear;
                    dark += luma[y * stride + x] < 40;
                } else if ((pixel >> 24) == 0xFF && qGray(pixel) >= 120) {
                    ++bright;
                    shown += luma[y * stride + x] > 60;
                }
            }
        // Bright where the graphics are, black where they leave the
        // picture (black) to be seen.
        return std::make_pair(bright, bright && clear ? std::min(double(shown) / bright, double(dark) / clear) : 0.0);
    };
    // The scan converter's first polygon puts the compositor in dual mode.
    ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(converter);
    emit converter->boundingPolyChanged(QPolygonF(QRectF(242, 25, 476, 727)));
    QCOMPARE(window->getMultiFB()->getMode(), MultiFrameBufferCtrl::Dual);
    QTest::qWait(500);

    const QString day = Settings::Instance()->getCurrentUserDirPath();
    press(Quellmar::Key_Save);
    QString still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
            still = it.hasNext() ? it.next() : QString();
            return !still.isEmpty();
        }(),
        10000);
    QImage image;
    QTRY_VERIFY(image.load(still));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(grey.size(), QSize(1024, 768));
    const auto [inStill, stillShare] = shows(grey.constBits(), grey.bytesPerLine());
    QVERIFY2(inStill > 200 && stillShare > 0.9,
             qPrintable(QString("%1 bright, %2 shown").arg(inStill).arg(stillShare)));

    press(Quellmar::Key_Record);
    QTest::qWait(1500);
    press(Quellmar::Key_Record);
    QString clip;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
            clip = it.hasNext() ? it.next() : QString();
            return !clip.isEmpty();
        }(),
        15000);
    QList<QByteArray> frames;
    QTRY_VERIFY_WITH_TIMEOUT(!(frames = decodeLuma(clip)).isEmpty(), 15000);
    for (const QByteArray& frame : frames) {
        // The encoder blurs the thin strokes of the text a little.
        const auto [inFrame, frameShare] = shows(reinterpret_cast<const uchar*>(frame.constData()), 1024);
        QVERIFY2(inFrame > 200 && frameShare > 0.7,
                 qPrintable(QString("%1 bright, %2 shown").arg(inFrame).arg(frameShare)));
    }
    // The frame index stays readable under the graphics.
    QVERIFY(ImageChain::readFrameIndex(reinterpret_cast<const uint8_t*>(frames.first().constData())) >= 0);
    bench.chain->stop();
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

namespace {

// An item's own pixels alone, drawn as its view shows it, in the window's
// coordinates (the screen's, for the 1024 x 768 window at the origin).
QImage itemAlone(QGraphicsItem* item, QWidget* window)
{
    QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!item->scene() || item->scene()->views().isEmpty())
        return image;
    QGraphicsView* view = item->scene()->views().first();
    QPainter painter(&image);
    painter.setRenderHints(view->renderHints());
    painter.translate(window->mapFromGlobal(view->viewport()->mapToGlobal(QPoint(0, 0))));
    painter.setTransform(item->deviceTransform(view->viewportTransform()), true);
    QStyleOptionGraphicsItem option;
    option.exposedRect = item->boundingRect();
    item->paint(&painter, &option, nullptr);
    return image;
}

// Of the item's opaque pixels, how many there are and the share a picture's
// luminance shows in the item's colour (BT.709 full range, within 40).
std::pair<int, double> shownIn(const QImage& item, const uchar* luma, int stride)
{
    int opaque = 0, shown = 0;
    for (int y = 0; y < item.height() - ImageChain::c_StampLines; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(item.constScanLine(y));
        for (int x = 0; x < item.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                continue;
            ++opaque;
            const double expected = 0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
            shown += std::abs(luma[y * stride + x] - expected) <= 40;
        }
    }
    return {opaque, opaque ? double(shown) / opaque : 0.0};
}

// Of the item's opaque pixels in a colour far from grey (red well over
// blue, as the depth scale's orange), how many there are and the share an
// RGB frame shows with at least a third of that tint: the picture under
// them is grey.
std::pair<int, double> tintShownIn(const QImage& item, const uchar* rgb)
{
    int tinted = 0, shown = 0;
    for (int y = 0; y < item.height() - ImageChain::c_StampLines; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(item.constScanLine(y));
        for (int x = 0; x < item.width(); ++x) {
            const int tint = qRed(row[x]) - qBlue(row[x]);
            if (qAlpha(row[x]) != 255 || tint < 90)
                continue;
            ++tinted;
            const uchar* pixel = rgb + (y * item.width() + x) * 3;
            shown += (pixel[0] - pixel[2]) * 3 >= tint;
        }
    }
    return {tinted, tinted ? double(shown) / tinted : 0.0};
}

} // namespace

// A Pro scanning with its probe: a distance measured from the keypad, then
// Save, holds the distance's label in the still where the screen showed it,
// over the picture; a clip recorded after it holds the depth scale (its
// orange over the grey picture) in each of its frames.
void TestMainWindow::stillHoldsTheDistanceAndClipTheDepthScale()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    QVERIFY(showForTheKeys(window));
    QVERIFY(quellmar::sim::showSimulatedDisplay(window, bench.board, bench.chain.get()));
    bench.chain->start(30);
    QTRY_COMPARE(window->getMultiFB()->getMode(), MultiFrameBufferCtrl::Dual);
    const auto key = [window](int code) {
        QTest::keyClick(window->windowHandle(), Qt::Key(code));
        QTest::qWait(30);
    };

    // Caliper, Select, the trackpad 120 pixels to the right, Select: a
    // distance; Select places its label.
    key(Quellmar::Key_Caliper);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    auto* caliper = qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper));
    QVERIFY(caliper);
    QTRY_VERIFY(caliper->getScene() && caliper->getScene()->getView() && caliper->getScene()->getView()->isVisible());
    auto* drawing = qobject_cast<QGraphicsView*>(caliper->getScene()->getView());
    QVERIFY(drawing);
    QCursor::setPos(caliper->getScene()->mapToGlobal(caliper->getScene()->getActiveArea().center()));
    key(Quellmar::Key_Select);
    QCursor::setPos(QCursor::pos() + QPoint(120, 0));
    QTest::mouseMove(drawing->viewport(), drawing->viewport()->mapFromGlobal(QCursor::pos()));
    key(Quellmar::Key_Select);
    key(Quellmar::Key_Select); // the label where it stands
    CaliperDrawingDistanceMeasureItem* distance = nullptr;
    QTRY_VERIFY([&] {
        for (QGraphicsItem* item : caliper->getScene()->items())
            if ((distance = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(item)))
                return true;
        return false;
    }());
    QTRY_VERIFY2(distance->getLabelText().endsWith(" cm"), qPrintable(distance->getLabelText()));
    QTest::qWait(300);
    const QImage label = itemAlone(distance->getLabel(), window);

    const QString day = Settings::Instance()->getCurrentUserDirPath();
    key(Quellmar::Key_Save);
    QString still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
            still = it.hasNext() ? it.next() : QString();
            return !still.isEmpty();
        }(),
        10000);
    QImage image;
    QTRY_VERIFY(image.load(still));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(grey.size(), QSize(1024, 768));
    const auto [labelPixels, labelShare] = shownIn(label, grey.constBits(), grey.bytesPerLine());
    QVERIFY2(
        labelPixels > 30 && labelShare > 0.9,
        qPrintable(QString("%1: %2 pixels, %3 shown").arg(distance->getLabelText()).arg(labelPixels).arg(labelShare)));

    // Out of the measurement, a clip: the depth scale in every frame.
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    GridItem* grid = window->getVideoPane()->getGrid();
    QVERIFY(grid && grid->isVisible());
    const QImage scale = itemAlone(grid, window);
    key(Quellmar::Key_Record);
    QTest::qWait(1500);
    key(Quellmar::Key_Record);
    QString clip;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
            clip = it.hasNext() ? it.next() : QString();
            return !clip.isEmpty();
        }(),
        15000);
    QList<QByteArray> frames;
    QTRY_VERIFY_WITH_TIMEOUT(!(frames = decodeFrames(clip, "rgb24", 3)).isEmpty(), 15000);
    for (const QByteArray& frame : frames) {
        const auto [scalePixels, scaleShare] = tintShownIn(scale, reinterpret_cast<const uchar*>(frame.constData()));
        QVERIFY2(scalePixels > 100 && scaleShare > 0.7,
                 qPrintable(QString("%1 pixels, %2 shown").arg(scalePixels).arg(scaleShare)));
    }
    bench.chain->stop();
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A Pro at the chute, from the keypad through the running window: the
// Patient key opens the database on the soft keys' Start..End, Create (F2)
// stores the patient typed in, Start (F1) begins the exam, Save stores a
// still into the patient's day folder, Review opens the browser with the
// focus on its list, Open All (F1) replays the still and Freeze comes back,
// Export All (F2) copies it into the user's folder on the stick, one
// Freeze returns to live scanning, and End (F5) ends the exam.
void TestMainWindow::patientExamAndReviewThroughTheKeypad()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    // On the unit the program shows its window.
    QVERIFY(showForTheKeys(window));
    BaseButtonBar* bar = window->getBottomButtonBar();
    const auto barTexts = [bar] {
        QStringList texts;
        for (QAction* action : bar->currentActions())
            texts << (action ? action->text() : QString());
        return texts;
    };
    const QStringList liveBar = barTexts();
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});

    // Patient: the database, on the Patient field, with Start..End.
    press(Quellmar::Key_Patient);
    PatientDatabaseDialog* database = nullptr;
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    QCOMPARE(barTexts(), QStringList({"Start", "Create", "Edit", "Delete", "End"}));
    QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));
    QVERIFY(typeHere("bella"));

    // Create: the form opens with the name; the owner below it; Save.
    press(Quellmar::Key_F2);
    CreatePatientDialog* create = nullptr;
    QTRY_VERIFY((create = database->createDialog()) && create->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
    QCOMPARE(create->findChild<QLineEdit*>("m_Patient")->text(), QString("bella"));
    press(Quellmar::Key_Right);
    QCOMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Owner"));
    QVERIFY(typeHere("smith"));
    for (int step = 0; step < 4 && QApplication::focusWidget() != create->button(); ++step)
        press(Quellmar::Key_Down);
    QCOMPARE(QApplication::focusWidget(), create->button());
    press(Quellmar::Key_Select);
    QTRY_COMPARE(boxes.last(), QString("Success | New patient added to database!"));
    QTRY_VERIFY(!database->createDialog());

    // Start: the exam runs for bella; the dialog and its list go.
    press(Quellmar::Key_F1);
    QTRY_COMPARE(boxes.last(), QString("Success | New exam has started!"));
    PatientDatabaseManager* patients = window->getServices()->getPatientDB();
    QVERIFY(patients->isExamActive());
    QCOMPARE(patients->getPatientName(), QString("bella"));
    QTRY_VERIFY(!shown<PatientDatabaseDialog>());
    QTRY_COMPARE(barTexts(), liveBar);

    // Save: a still in the patient's day folder.
    const QString day =
        Settings::Instance()->getCurrentUserDirPath() + "/Patients/bella/" + QDate::currentDate().toString("yyyyMMdd");
    press(Quellmar::Key_Save);
    QTRY_VERIFY2_WITH_TIMEOUT(!QDir(day).entryList({"*.jpg", "*.png"}, QDir::Files).isEmpty(), qPrintable([&] {
        QStringList found;
        for (QDirIterator it(bench.root.path() + "/home", QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        return found.join("\n") +
            log.messages().filter(QRegularExpression("ecord|nap|ave|till|jpg|ignor|Ignor|ailed")).join("\n");
    }()),
                              10000);
    const QString still = QDir(day).entryList({"*.jpg", "*.png"}, QDir::Files).first();

    // Review: the browser's list has the focus, Open All replays the
    // still, Freeze comes back to the browser.
    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    QCOMPARE(barTexts().mid(0, 3), QStringList({"Open All", "Export All", "Delete All"}));
    press(Quellmar::Key_F1);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Replay);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(review->isVisible());

    // Export All: into the user's folder on the stick, made as needed.
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    const QString exported = stick + "/dunlithQYR/" + Settings::Instance()->getCurrentUserName() + "/Patients/bella/" +
        QDate::currentDate().toString("yyyyMMdd") + "/" + still;
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(exported).isFile(), qPrintable(boxes.seen.join("\n")), 10000);
    QVERIFY2(!boxes.last().startsWith("Export failed"), qPrintable(boxes.last()));

    // Freeze: out to live scanning in one press, the bar's list given back.
    // (The offscreen platform activates no window when the export's
    // progress dialog goes; the device's does.)
    QApplication::setActiveWindow(window);
    QTRY_VERIFY2(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_COMPARE(barTexts(), liveBar);

    // Patient, End: the exam ends.
    press(Quellmar::Key_Patient);
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    press(Quellmar::Key_F5);
    QTRY_VERIFY(!patients->isExamActive());
    database->close();
    QTRY_COMPARE(barTexts(), liveBar);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// The Settings menu's Backup onto the simulated stick, pulled while the
// script's 7z writes the archive: the box says 7z failed, and no archive
// stands on the stick under a backup's name.
void TestMainWindow::stickPulledDuringABackupFromTheMenu()
{
    Bench bench("echo model_id=PRO");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    const QString scripts = qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root";
    QDir().mkpath(bench.root.file("/usr/bin"));
    QVERIFY(QFile::link(scripts + "/usr/bin/backup.sh", bench.root.file("/usr/bin/backup.sh")));
    // 48 MB that do not compress: 7z writes them for a second or more after
    // the archive's first 256 KB, when the stick is pulled.
    QByteArray noise(48 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).generate(reinterpret_cast<quint32*>(noise.data()),
                                  reinterpret_cast<quint32*>(noise.data() + noise.size()));
    bench.root.writeFile("/home/dunlith/users/Vet/noise.bin", noise);
    noise.clear();
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    std::atomic<bool> pulled{false};
    std::atomic<bool> done{false};
    const QString partial = stick + "/" + Backup::c_PartialFolder;
    std::thread hand([&] {
        while (!done && !pulled) {
            for (const QFileInfo& file : QDir(partial).entryInfoList(QDir::Files | QDir::Hidden))
                if (file.size() >= 256 * 1024) {
                    unplugUsbStick(bench.board, false);
                    pulled = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    BoxAnswerer boxes;
    actionsByText(window->findChildren<SettingsMenu*>().first()).value("Backup")->trigger();
    done = true;
    hand.join();
    QVERIFY2(pulled,
             qPrintable(boxes.seen.join("\n") + QDir(stick).entryList().join(",") +
                        log.messages().filter(QRegularExpression("ackup|USB|space")).join("\n")));
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].startsWith("Backup Failed! | ") && boxes.seen[0].contains("Input/output error") &&
                 boxes.seen[0].contains("Backup failed with exit code 2"),
             qPrintable(boxes.seen[0]));
    QCOMPARE(QDir(stick).entryList({"backup_*"}, QDir::Files), QStringList());
}

void TestMainWindow::exportAllWithTheStickPulledFromTheKeys_data()
{
    // The writer's step at which the stick goes, how it goes, and the box.
    // A count of 0: no stick at all.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("said");
    QTest::newRow("pulled as the second file is copied")
        << int(SimFileSystem::Step::MakeTemporary) << 2 << false
        << "Failed to export:\nThe destination %1 is gone\nNo file was completed on it";
    QTest::newRow("pulled once the first file took its name")
        << int(SimFileSystem::Step::Rename) << 1 << false
        << "Failed to export:\nThe destination %1 is gone\nComplete on it: %2";
    QTest::newRow("failing in its socket as the second file is copied")
        << int(SimFileSystem::Step::MakeTemporary) << 2 << true
        << "Failed to export:\nThe destination %1 could not be written; the drive may be faulty\nNo file was completed "
           "on it";
    QTest::newRow("no stick") << int(SimFileSystem::Step::MakeTemporary) << 0 << false << "USB is not mounted";
}

// Review's Export All from the keypad onto the simulated stick, which is
// pulled (or whose medium fails) part of the way: the box says so, with
// the files that are whole on it, in the device's paths; no file is on the
// stick under its name but those. With no stick the box says that, not a
// path.
void TestMainWindow::exportAllWithTheStickPulledFromTheKeys()
{
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(bool, failing);
    QFETCH(QString, said);
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString day = "/home/dunlith/users/User1/Unassigned/20260101/";
    QDir().mkpath(bench.root.file(day));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        QImage still(64, 48, QImage::Format_RGB32);
        still.fill(Qt::darkGray);
        QVERIFY(still.save(bench.root.file(day + name)));
    }
    const QString stick = bench.root.path() + "/run/media/sda1";
    if (count > 0) {
        QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
        bench.board.fileSystem().after(SimFileSystem::Step(step), count, [&bench, failing] {
            if (failing)
                bench.board.fileSystem().pull();
            else
                unplugUsbStick(bench.board, false);
        });
    }
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Ok});

    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(shown<ReviewDialog>());
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    const QString user = "/run/media/sda1/dunlithQYR/" + Settings::Instance()->getCurrentUserName();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 20000);
    // Under their names (the hidden copies stay on a medium that took no
    // more removals).
    QStringList onTheStick;
    for (QDirIterator it(stick, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        onTheStick << QFileInfo(it.next()).fileName();
    QCOMPARE(onTheStick.size(), said.contains("%2") ? 1 : 0);
    QCOMPARE(boxes.last(), "Export failed | " + (said.contains("%1") ? said.arg(user, onTheStick.value(0)) : said));
    QApplication::setActiveWindow(window);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// Review asked for over the help menu: the help goes as the browser opens,
// and the keys that follow reach the browser, whose Freeze leaves it, and a
// second Freeze leaves the help it came from. The keys go where the window
// system sends them, to the active window's focus.
// Record, then Review while the clip is written: Export All and Delete All
// take the still beside it and leave the clip to the recorder, which saves
// it whole when Record stops it.
void TestMainWindow::clipBeingRecordedIsLeftAloneByReview()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    const auto filesUnder = [](const QString& folder, const QStringList& filters) {
        QStringList found;
        for (QDirIterator it(folder, filters, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        return found;
    };
    const QString user = Settings::Instance()->getCurrentUserDirPath();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("RecordLength"), 0), Settings::SUCCESS); // Start/Stop
    press(Quellmar::Key_Save);
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(user, {"*.jpg", "*.png"}).size(), 1, 10000);
    const QString still = filesUnder(user, {"*.jpg", "*.png"}).first();
    press(Quellmar::Key_Record);
    // Under its name once its first index is on the disc.
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(user, {"*.mp4"}).size(), 1, 15000);
    const QString clip = filesUnder(user, {"*.mp4"}).first();
    Recording* recording = window->getServices()->getRecording();
    QVERIFY(recording->isRecording());

    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    QTRY_VERIFY2_WITH_TIMEOUT(filesUnder(stick, {"*.jpg", "*.png"}).size() == 1, qPrintable(boxes.seen.join("\n")),
                              10000);
    QCOMPARE(filesUnder(stick, {"*.mp4*", ".export.*"}), QStringList());
    QApplication::setActiveWindow(window);
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    boxes.clear();
    press(Quellmar::Key_F3);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(still), 10000);
    QCOMPARE(boxes.seen.value(0),
             "Delete Files | Are you sure you want to delete the following file?\n" + QFileInfo(still).fileName());
    QVERIFY(QFileInfo(clip).isFile());
    QVERIFY(recording->isRecording());
    QApplication::setActiveWindow(window);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);

    QSignalSpy tags(recording, &Recording::tagsWritten);
    press(Quellmar::Key_Record);
    QVERIFY(tags.wait(20000));
    QCOMPARE(tags[0][0].toString(), clip);
    QVERIFY(tags[0][1].toBool());
    QVERIFY(!decodeLuma(clip).isEmpty());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A while after the start the preview's GStreamer elements are loaded off
// the GUI thread, while the operator scans: Review's first open makes its
// player at once, not beside a load whose loader its threads wait for.
void TestMainWindow::reviewsFirstOpenFindsThePreviewLoaded()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    LogCapture log;
    QVERIFY(normalOnTheShownWindow(bench, log));
    MainWindow* window = MainWindow::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_VERIFY_WITH_TIMEOUT(MediaPipelineFactory::elementsLoaded(), 30000);
    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QVERIFY(review->player());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::reviewOverTheHelpMenuTakesTheKeys()
{
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    LogCapture log;
    QVERIFY(normalOnTheShownWindow(bench, log));
    MainWindow* window = MainWindow::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    const auto key = [](int code) {
        press(code);
        QTest::qWait(50);
    };
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return QByteArray(focus ? focus->metaObject()->className() : "none");
    };

    // Select on live scanning's window opens the menu.
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Select));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    key(Quellmar::Key_TriangleUp);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
    QTRY_VERIFY(shown<HelpDialog>());
    key(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(!shown<HelpDialog>());
    // Past the deferred steps of the help's going.
    QTest::qWait(200);
    QVERIFY2(review->isAncestorOf(QApplication::focusWidget()), focusName().constData());
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
    QTRY_VERIFY(shown<HelpDialog>());
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<HelpDialog>());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::softKeyMenuClosesWithItsBar_data()
{
    QTest::addColumn<bool>("dialogFirst");
    // The Bluetooth dialog from its soft key while the Settings menu
    // stands, and the menu asked for while the dialog stands: either way
    // the dialog disables the bar, and a menu disabled with it would hold
    // the keyboard and take no key.
    QTest::newRow("dialog over the menu") << false;
    QTest::newRow("menu over the dialog") << true;
}

void TestMainWindow::softKeyMenuClosesWithItsBar()
{
    QFETCH(bool, dialogFirst);
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    LogCapture log;
    QVERIFY(normalOnTheShownWindow(bench, log));
    MainWindow* window = MainWindow::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    QTest::keyClick(window, Qt::Key(Quellmar::Key_Select));
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    QVERIFY(bar);
    QAction* bluetooth = bar->getAction(QStringLiteral("Bluetooth"));
    QVERIFY(bluetooth);
    SettingsMenu* menu = window->findChildren<SettingsMenu*>().value(0);
    QVERIFY(menu);

    if (dialogFirst) {
        press(Quellmar::Key_F2);
        QTRY_VERIFY(shown<BluetoothRelayDialog>());
        menu->showMenu();
    } else {
        press(Quellmar::Key_F4);
        QTRY_VERIFY(menu->isVisible());
        bluetooth->trigger();
    }
    QTRY_VERIFY(shown<BluetoothRelayDialog>());
    QCoreApplication::processEvents();
    QVERIFY2(!menu->isVisible(), menu->isEnabled() ? "the menu stands" : "the menu stands disabled");
    // No key is dead: Freeze closes the dialog, then leaves the menu mode.
    for (int presses = 0; presses < 4 && fsm->getCurrentStateId() != Quellmar::Normal; ++presses) {
        press(Quellmar::Key_Freeze);
        QTest::qWait(300);
    }
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QVERIFY(!shown<BluetoothRelayDialog>());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

// A key as the keypad sends it: on an X server through its input (XTest),
// to whichever window holds the input focus; offscreen to the focus widget.
void xPress(int code)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        press(code);
        return;
    }
    QString name = QKeySequence(code).toString(QKeySequence::PortableText);
    if (name == QLatin1String("Esc"))
        name = QStringLiteral("Escape");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
    QVERIFY(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(xdotool.exitCode(), 0);
}

// The soft-key bar's dialogs showing now.
QList<QDialog*> barDialogs()
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() &&
            (qobject_cast<BluetoothRelayDialog*>(dialog) || dialog->objectName() == QLatin1String("Scan Settings")))
            found << dialog;
    return found;
}

// What the start set right, told in a box that shows before the window and
// waits for no answer: it has the keypad, also after a click on the image
// beside it, so Select closes it and does not open the menu behind it; then
// the window has the keys.
void TestMainWindow::startNoticeTakesTheKeypad()
{
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\": [\"Vet\"");
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    const auto notice = [window]() -> BaseMessageBox* {
        for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>())
            if (box->isVisible() && box->findChild<QLabel*>("MessageBoxTitle")->text() == "Files Checked at Start")
                return box;
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(notice(), 20000);
    QPointer<BaseMessageBox> box = notice();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(box->isActiveWindow());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The trackpad's click on the image beside the box.
        const QPoint beside(40, 400);
        QVERIFY(!box->geometry().contains(beside));
        const QSignalSpy focusMoved(qApp, &QGuiApplication::focusWindowChanged);
        QCOMPARE(QProcess::execute(
                     "xdotool", {"mousemove", QString::number(beside.x()), QString::number(beside.y()), "click", "1"}),
                 0);
        QTRY_VERIFY(!focusMoved.isEmpty());
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    }
    xPress(Quellmar::Key_Select);
    QTRY_VERIFY(!box || !box->isVisible());
    QTest::qWait(300);
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    xPress(Quellmar::Key_Select);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::softKeyDialogsGoWithTheirState_data()
{
    QTest::addColumn<int>("softKey");
    QTest::addColumn<bool>("fromTheMenu");
    // Freeze, Select, Review asked for remotely and left remotely, then
    // Select and the soft key: the dialog opens in the menu.
    QTest::newRow("Scan Settings from the menu after a remote Review") << int(Quellmar::Key_F1) << true;
    QTest::newRow("Bluetooth Relay from the menu after a remote Review") << int(Quellmar::Key_F2) << true;
    // The bar's key taken on live scanning itself, outside the menu, and the
    // keys left on the window (as the Lite's unit was left after Review came
    // and went remotely): Freeze reaches the state, not the dialog.
    QTest::newRow("Scan Settings from the bar on live scanning") << int(Quellmar::Key_F1) << false;
    QTest::newRow("Bluetooth Relay from the bar on live scanning") << int(Quellmar::Key_F2) << false;
}

// A dialog of the soft-key bar goes with the state it was opened in: once
// that is left, no dialog of the bar stands over the image.
void TestMainWindow::softKeyDialogsGoWithTheirState()
{
    QFETCH(int, softKey);
    QFETCH(bool, fromTheMenu);
    Bench bench("echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    LogCapture log;
    scanOnTheShownWindow(bench, log);
    if (QTest::currentTestFailed())
        return;
    MainWindow* window = MainWindow::Instance();
    SystemStateMachine* fsm = window->getStateMachine();
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    QVERIFY(bar);
    const auto remote = [fsm](Quellmar::SystemStateId target) {
        fsm->postEvent(new ChangeSysStateEvent(target, Quellmar::Normal));
        QTRY_COMPARE(fsm->getCurrentStateId(), target);
    };

    if (fromTheMenu) {
        xPress(Quellmar::Key_Freeze);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Cineloop);
        xPress(Quellmar::Key_Select);
        QTRY_VERIFY(fsm->getCurrentStateId() != Quellmar::Cineloop);
        remote(Quellmar::Review);
        remote(Quellmar::Normal);
        QTRY_VERIFY(!shown<ReviewDialog>());
        xPress(Quellmar::Key_Select);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
        xPress(softKey);
    } else {
        QAction* action = bar->currentActions().value(softKey - Quellmar::Key_F1);
        QVERIFY(action);
        action->trigger();
        QTRY_COMPARE(barDialogs().size(), 1);
        window->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window));
    }
    QTRY_COMPARE(barDialogs().size(), 1);
    const Quellmar::SystemStateId opened = fsm->getCurrentStateId();

    // Freeze until the state the dialog was opened in is left.
    for (int presses = 0; presses < 3 && fsm->getCurrentStateId() == opened; ++presses) {
        xPress(Quellmar::Key_Freeze);
        QTest::qWait(300);
    }
    QVERIFY(fsm->getCurrentStateId() != opened);
    QTRY_VERIFY(barDialogs().isEmpty());
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::aiDisclaimerOverReviewHasTheKeys_data()
{
    QTest::addColumn<int>("how");
    // The X server hands keys typed quickly over in one batch: Review is
    // asked for, and the AI key (Oblong) is handled before the machine has
    // left live scanning, so the disclaimer comes up as Review opens.
    QTest::newRow("Review and the AI key in one batch") << 0;
    // Review asked for while the disclaimer shows, by the key or remotely.
    QTest::newRow("the Review key over the disclaimer") << 1;
    QTest::newRow("a remote change to Review") << 2;
}

// The AI disclaimer and Review come up together: the disclaimer stands over
// Review and has the keys until it is answered, and then the keys reach
// Review, whose Freeze goes back to live scanning.
void TestMainWindow::aiDisclaimerOverReviewHasTheKeys()
{
    QFETCH(int, how);
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& name : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(QFile::copy(QUELLMAR_CORAL_MODEL_DIR "/" + name, bench.root.file(quellmar::c_AiModelDir) + name));
    bench.board.prepareRoot();
    QVERIFY(plugAScanningProbe(bench));
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    Settings* settings = Settings::Instance();
    QCOMPARE(settings->get(QStringLiteral("ShowKelbryDisclaimer")).toInt(), 1);
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return QByteArray(focus ? focus->metaObject()->className() : "none");
    };
    const auto holds = [](QWidget* dialog) {
        QWidget* focus = QApplication::focusWidget();
        return dialog && focus && (focus == dialog || dialog->isAncestorOf(focus));
    };

    // Played inside the disclaimer's loop, once it shows.
    bool answered = false;
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, window, [&, watch] {
        KelbryDisclaimerDialog* disclaimer = shown<KelbryDisclaimerDialog>();
        if (!disclaimer)
            return;
        watch->stop();
        // Whatever fails, the loop ends.
        const auto end = qScopeGuard([&] {
            if (KelbryDisclaimerDialog* left = shown<KelbryDisclaimerDialog>())
                left->reject();
        });
        if (how == 1)
            press(Quellmar::Key_Review);
        else if (how == 2)
            fsm->postEvent(new ChangeSysStateEvent(Quellmar::Review, Quellmar::Normal));
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
        ReviewDialog* review = nullptr;
        QTRY_VERIFY((review = shown<ReviewDialog>()));
        // Past the deferred steps of the focus.
        QTest::qWait(200);
        QVERIFY2(holds(disclaimer), focusName().constData());
        QWidget* atCentre = window->childAt(window->rect().center());
        QVERIFY(atCentre && disclaimer->isAncestorOf(atCentre));
        // Freeze does not leave it; the notice is read, and accepted.
        press(Quellmar::Key_Freeze);
        QTest::qWait(100);
        QVERIFY(disclaimer->isVisible());
        for (int i = 0; i < 10; ++i)
            press(Quellmar::Key_Down);
        QVERIFY2(QApplication::focusWidget() == disclaimer->acceptButton(), focusName().constData());
        press(Quellmar::Key_Select);
        QTRY_VERIFY(!disclaimer->isVisible());
        answered = true;
    });
    watch->start(10);
    if (how == 0) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        for (int code : {int(Quellmar::Key_Review), int(Quellmar::Key_Oblong)}) {
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier));
        }
        QTRY_VERIFY_WITH_TIMEOUT(answered || QTest::currentTestFailed(), 20000);
    } else {
        press(Quellmar::Key_Oblong);
    }
    QVERIFY(answered);
    QCOMPARE(settings->get(QStringLiteral("ShowKelbryDisclaimer")).toInt(), 0);

    // Answered: Review has the keys, and its Freeze goes back to live.
    QCOMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY2(holds(review), focusName().constData());
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<ReviewDialog>());
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 20000);
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

void TestMainWindow::oneSaveFromThePatientDialogIsOneStill_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("Pro") << true;
    QTest::newRow("Lite") << false;
}

// The patient dialog stands inside the window, its name field focused,
// during an exam: one press of Save stores one still, though the field and
// the dialog leave the key to the window (the Pro's dialog closes with the
// key; the Lite's stays). No key is left going to a widget of a dialog that
// has gone.
void TestMainWindow::oneSaveFromThePatientDialogIsOneStill()
{
    QFETCH(bool, pro);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    Bench bench(pro ? "echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION
                    : "echo model_id=LITE ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION,
                Lid::Open, true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));
    PatientDatabaseManager* patients = window->getServices()->getPatientDB();
    QVERIFY(!startExamOf(*patients, {{"Name", "bella"}, {"Owner", "smith"}}).isNull());
    const QString folder = Quellmar::currentRecordingPath(patients);
    const auto stills = [folder] { return QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files); };
    QVERIFY(stills().isEmpty());

    // Patient on the Pro; on the Lite the settings' "Patient Database".
    if (pro) {
        press(Quellmar::Key_Patient);
    } else {
        const QList<SettingsMenu*> menus = window->findChildren<SettingsMenu*>();
        QCOMPARE(menus.size(), 1);
        QAction* entry = actionsByText(menus.first()).value(QStringLiteral("Patient Database"));
        QVERIFY(entry);
        entry->trigger();
    }
    PatientDatabaseDialog* database = nullptr;
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    QVERIFY(!database->isWindow());
    QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));

    press(Quellmar::Key_Save);
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QString focusName = focus ? focus->objectName() : QString();
    const bool focusShown = !focus || focus->isVisible();
    QCOMPARE(database->isVisible(), !pro);
    // The still is taken once the state machine has had the key.
    QTRY_VERIFY_WITH_TIMEOUT(!stills().isEmpty(), 10000);
    drainQueuedEvents();
    QCOMPARE(stills().size(), 1);
    QVERIFY2(focusShown, qPrintable(focusName));
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

namespace {

// A key or an event of the unit, sent while a box runs its loop.
struct Intrusion {
    QString name;
    std::function<void(Bench&, MainWindow*)> send;
    // A soft key: the box has none, so it opens no box over the box.
    bool softKey = false;
    // A key of the keypad, not an event of the unit.
    bool key = false;
};

QList<Intrusion> keysAndEvents()
{
    QList<Intrusion> all;
    // Every key of the Pro's keypad that acts whatever has the focus.
    const QList<QPair<const char*, int>> keys = {{"Patient", Quellmar::Key_Patient},
                                                 {"Review", Quellmar::Key_Review},
                                                 {"Freeze", Quellmar::Key_Freeze},
                                                 {"Save", Quellmar::Key_Save},
                                                 {"Record", Quellmar::Key_Record},
                                                 {"Caliper", Quellmar::Key_Caliper},
                                                 {"Annotate", Quellmar::Key_Annotate},
                                                 {"F1", Quellmar::Key_F1},
                                                 {"F3", Quellmar::Key_F3},
                                                 {"F4", Quellmar::Key_F4},
                                                 {"F5", Quellmar::Key_F5},
                                                 {"Triangle up", Quellmar::Key_TriangleUp},
                                                 {"Triangle down", Quellmar::Key_TriangleDn},
                                                 {"Oblong", Quellmar::Key_Oblong}};
    for (const auto& key : keys)
        all.append({QStringLiteral("the %1 key").arg(QLatin1String(key.first)),
                    [code = key.second](Bench&, MainWindow*) { press(code); },
                    key.second >= Quellmar::Key_F1 && key.second <= Quellmar::Key_F5, true});
    // The Patient key closes the database; the remote control's freeze
    // then leaves live scanning while the closed dialog waits for the box
    // to be deleted.
    all.append({QStringLiteral("the Patient key, then a change to Cineloop"), [](Bench&, MainWindow* window) {
                    press(Quellmar::Key_Patient);
                    QTest::qWait(100);
                    window->getStateMachine()->transitionTo(Quellmar::Cineloop);
                }});
    // What the remote control, the inactivity timer and the battery ask of
    // the machine: another mode, from wherever it is.
    const QList<QPair<const char*, Quellmar::SystemStateId>> modes = {{"Normal", Quellmar::Normal},
                                                                      {"Review", Quellmar::Review},
                                                                      {"Menu", Quellmar::Menu},
                                                                      {"DeepPwrDn", Quellmar::DeepPwrDn}};
    for (const auto& mode : modes)
        all.append({QStringLiteral("a change to %1").arg(QLatin1String(mode.first)),
                    [id = mode.second](Bench&, MainWindow* window) { window->getStateMachine()->transitionTo(id); }});
    all.append(
        {QStringLiteral("the stick pulled out"), [](Bench& bench, MainWindow*) { unplugUsbStick(bench.board); }});
    all.append({QStringLiteral("a battery step's warning"), [](Bench&, MainWindow* window) {
                    emit window->getServices()->getBattery()->warningRequested(QStringLiteral("Battery low"),
                                                                               Qt::yellow, Qt::black, 2000);
                }});
    return all;
}

// No, else the box's first button.
void answerNo(QDialog* box)
{
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    const auto no = std::find_if(buttons.begin(), buttons.end(),
                                 [](const QPushButton* button) { return button->text() == QLatin1String("No"); });
    if (no != buttons.end())
        (*no)->click();
    else if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->close(); // a notice without buttons (the bench's probe has no scripts)
}

// Sends the intrusion from inside the loop of the next box that shows;
// then, as a hand would a moment later, closes a menu it popped up and
// answers that box and every one after it (No, else its first button). A
// progress box ends with its job.
class Intruder : public QObject {
public:
    Intruder(Bench& bench, MainWindow* window, Intrusion intrusion)
        : m_Bench(bench)
        , m_Window(window)
        , m_Intrusion(std::move(intrusion))
    {
        qApp->installEventFilter(this);
        m_Hand.setInterval(300);
        connect(&m_Hand, &QTimer::timeout, this, [] {
            // A menu the intrusion popped up over the box goes first.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(widget); box && box->isVisible() &&
                    (qobject_cast<StaticMessageBox*>(box) || qobject_cast<BaseMessageBox*>(box)))
                    answerNo(box);
        });
    }
    ~Intruder() override { qApp->removeEventFilter(this); }
    bool sent = false;
    QString box;
    // The boxes shown while the first was still showing.
    int overTheBox = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog ||
            !(qobject_cast<StaticMessageBox*>(dialog) || qobject_cast<BaseMessageBox*>(dialog) ||
              qobject_cast<BaseProgressDialog*>(dialog)))
            return false;
        if (sent) {
            if (m_First && m_First->isVisible() && dialog != m_First)
                ++overTheBox;
            return false;
        }
        sent = true;
        m_First = dialog;
        box = QString::fromLatin1(dialog->metaObject()->className()) + " " + dialog->objectName();
        // The hand is ready first: the intrusion may itself wait for a box.
        QTimer::singleShot(0, this, [this] {
            m_Hand.start();
            m_Intrusion.send(m_Bench, m_Window);
        });
        return false;
    }

private:
    Bench& m_Bench;
    MainWindow* m_Window;
    Intrusion m_Intrusion;
    QTimer m_Hand;
    QPointer<QDialog> m_First;
};

QString labelsOf(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return widget->objectName() + ": " + texts.join(" | ");
}

// Back to live scanning from wherever the intrusion left the unit, as an
// operator would: Freeze (and the Patient key for the database) until
// Normal with no dialog shown.
bool backToLive(MainWindow* window)
{
    SystemStateMachine* fsm = window->getStateMachine();
    for (int step = 0; step < 8; ++step) {
        QTest::qWait(200);
        QApplication::setActiveWindow(window);
        if (fsm->getCurrentStateId() == Quellmar::Normal && !NormalState::blockingDialog(window))
            return true;
        auto* box = qobject_cast<QDialog*>(NormalState::blockingDialog(window));
        if (box && (qobject_cast<StaticMessageBox*>(box) || qobject_cast<BaseMessageBox*>(box)))
            answerNo(box);
        else if (fsm->getCurrentStateId() == Quellmar::DeepPwrDn || QApplication::activeModalWidget())
            press(Quellmar::Key_Select);
        else if (fsm->getCurrentStateId() == Quellmar::Normal && shown<PatientDatabaseDialog>())
            press(Quellmar::Key_Patient);
        else
            press(Quellmar::Key_Freeze);
    }
    return fsm->getCurrentStateId() == Quellmar::Normal && !NormalState::blockingDialog(window);
}

} // namespace

// Every kind of box the Pro shows over a dialog (a blocking success box
// over the patient database's Create, the questions of its Delete and of
// Review's Delete All, the progress box of Review's Export All), each with
// every global key and every event of the unit sent inside the box's loop:
// the dialog the box was opened from and the code that waits for the box
// are still there when it returns, and the keypad brings the unit back to
// live scanning and opens the database again.
namespace {

void boxesOutliveEveryKeyAndEvent(const QString& opener, Intrusions which)
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    Bench bench("echo model_id=PRO ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION, Lid::Open,
                true);
    bench.chain->start(30);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    const QString stick = bench.root.path() + "/run/media/sda1";
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    SystemStateMachine* fsm = window->getStateMachine();
    QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 20000);
    QVERIFY(showForTheKeys(window));

    int round = 0;
    for (const Intrusion& intrusion : keysAndEvents()) {
        const QString what = intrusion.name + " in the loop of " + opener;
        ++round;
        if ((which == Intrusions::Keys && !intrusion.key) || (which == Intrusions::Events && intrusion.key))
            continue;
        fprintf(stderr, "round %d: %s\n", round, qPrintable(what));
        QVERIFY2(plugUsbStick(bench.board, stick.toStdString(), false) || QFileInfo(stick).isDir(), qPrintable(what));
        // The dialog and what the box needs, then the key that opens it.
        int boxKey = Quellmar::Key_None;
        if (opener == "create" || opener == "delete patient") {
            press(Quellmar::Key_Patient);
            PatientDatabaseDialog* database = nullptr;
            QTRY_VERIFY2((database = shown<PatientDatabaseDialog>()), qPrintable(what));
            QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));
            QVERIFY(
                typeHere(QStringLiteral("cow") + QString(QChar('a' + round % 26)) + QString(QChar('a' + round / 26))));
            if (opener == "create") {
                press(Quellmar::Key_F2);
                CreatePatientDialog* create = nullptr;
                QTRY_VERIFY2((create = database->createDialog()) && create->isVisible(), qPrintable(what));
                QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
                press(Quellmar::Key_Right);
                QVERIFY(typeHere(QStringLiteral("smith")));
                for (int step = 0; step < 6 && QApplication::focusWidget() != create->button(); ++step)
                    press(Quellmar::Key_Down);
                QCOMPARE(QApplication::focusWidget(), create->button());
                boxKey = Quellmar::Key_Select;
            } else {
                // A patient chosen first: created, then Delete asks.
                press(Quellmar::Key_F2);
                CreatePatientDialog* create = nullptr;
                QTRY_VERIFY2((create = database->createDialog()) && create->isVisible(), qPrintable(what));
                QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
                press(Quellmar::Key_Right);
                QVERIFY(typeHere(QStringLiteral("smith")));
                for (int step = 0; step < 6 && QApplication::focusWidget() != create->button(); ++step)
                    press(Quellmar::Key_Down);
                const BoxAnswerer success;
                press(Quellmar::Key_Select);
                QTRY_VERIFY2(!database->createDialog(), qPrintable(what));
                boxKey = Quellmar::Key_F4;
            }
        } else {
            press(Quellmar::Key_Save);
            QTest::qWait(300);
            press(Quellmar::Key_Review);
            ReviewDialog* review = nullptr;
            QTRY_VERIFY2((review = shown<ReviewDialog>()), qPrintable(what));
            QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
            boxKey = opener == "export" ? Quellmar::Key_F2 : Quellmar::Key_F3;
        }
        Intruder intruder(bench, window, intrusion);
        press(boxKey);
        QTRY_VERIFY2(intruder.sent, qPrintable(what + ": no box came up"));
        QWidget* blocking = nullptr;
        // Export All's job asks its own questions over its progress box.
        const bool quietBox = intrusion.softKey && opener != "export";
        if (quietBox)
            QTRY_VERIFY2(!QApplication::activeModalWidget(), qPrintable(what));
        QVERIFY2(!quietBox || intruder.overTheBox == 0,
                 qPrintable(what + " (" + intruder.box + "): the soft key acted on the bar behind the box"));
        QVERIFY2(backToLive(window),
                 qPrintable(what + " (" + intruder.box + "): the keypad does not come back to live scanning; in " +
                            Quellmar::enumToString(fsm->getCurrentStateId()) + " under " +
                            ((blocking = NormalState::blockingDialog(window)) ? labelsOf(blocking) : "no dialog")));
        // Live scanning's soft keys: the bar hidden with its base list
        // alone, so F2 opens the menu (not one of the menu's dialogs over
        // live scanning), and Freeze leaves it and whatever F2 opened.
        BaseButtonBar* bar = window->getBottomButtonBar();
        QVERIFY2(!bar->isVisible() && bar->stackDepth() == 1,
                 qPrintable(QStringLiteral("%1: the bar is %2 with %3 lists in live scanning")
                                .arg(what, bar->isVisible() ? "shown" : "hidden")
                                .arg(bar->stackDepth())));
        press(Quellmar::Key_F2);
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Menu, 2000);
        press(Quellmar::Key_Freeze);
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 2000);
        QTRY_VERIFY2(!NormalState::blockingDialog(window), qPrintable(what + ": Freeze left a dialog open"));
        // The keypad still reaches the database: the Patient key opens it
        // and closes it again.
        press(Quellmar::Key_Patient);
        QTRY_VERIFY2(shown<PatientDatabaseDialog>(), qPrintable(what + ": the Patient key opens nothing after it"));
        press(Quellmar::Key_Patient);
        QTRY_VERIFY2(window->findChildren<PatientDatabaseDialog*>().isEmpty(), qPrintable(what));
    }
    window->prepareForShutdown();
    window->shutdown();
    MainWindow::setInstance(nullptr);
}

} // namespace

// A run that ends in the middle of an exam (a kill, a power cut) leaves the
// reader's last read in the user's settings; the next start runs no exam
// and clears the read, so that no form, search or recording carries it.
// The run is a child process of this test, killed while its exam runs.
void TestMainWindow::examTagLeftByAKilledRunIsCleared()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(c_ExamChild, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(10000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("exam running\n") ||
                                 child.state() == QProcess::NotRunning,
                             60000);
    QVERIFY2(out.contains("exam running\n"), (out + child.readAllStandardError()).constData());
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    const QString childRoot = QString::fromLocal8Bit(out.left(out.indexOf('\n')));
    // The killed run's root outlives it: it goes with this test.
    QVERIFY2(childRoot.startsWith(QDir::tempPath() + "/tst_mainwindow-"), qPrintable(childRoot));
    const auto removeChildRoot = qScopeGuard([childRoot] { QDir(childRoot).removeRecursively(); });
    QVERIFY(QFileInfo(childRoot + "/home/dunlith/users/users.json").isFile());

    // The next start finds the home folder the killed run left.
    Bench bench("echo model_id=LITE");
    QVERIFY(QDir().mkpath(bench.root.file("/home/dunlith")));
    QCOMPARE(QProcess::execute("cp", {"-a", childRoot + "/home/dunlith/.", bench.root.file("/home/dunlith")}), 0);
    const QString users = bench.root.file("/home/dunlith/users/users.json");
    QFile file(users);
    QVERIFY(file.open(QIODevice::ReadOnly) && file.readAll().contains("982000555"));
    file.close();
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    QTRY_VERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QVERIFY(!window->getServices()->getPatientDB()->isExamActive());
    QCOMPARE(Settings::Instance()->get("BluetoothTag").toString(), QString());
    QTRY_VERIFY((file.open(QIODevice::ReadOnly) && !file.readAll().contains("982000555")) || (file.close(), false));
    // The patient is still there to start the exam again.
    QCOMPARE(window->getServices()->getPatientDB()->search({{"Rfid", "900111"}}, SqlDatabase::Exact).size(), 1);
}

namespace {

// The killed run: the unit started, an exam begun, then a tag read and
// stored; then it waits for the kill. Its root's path is its first line.
int runAnExamUntilKilled()
{
    Bench bench("echo model_id=LITE");
    QTextStream out(stdout);
    out << bench.root.path() << "\n" << Qt::flush;
    LogCapture log;
    MainWindow* window = MainWindow::Instance();
    if (!QTest::qWaitFor([&] { return log.contains(QStringLiteral("Reapply settings done")); }, 30000))
        return 1;
    if (startExamOf(*window->getServices()->getPatientDB(), {{"Name", "Bella"}, {"Owner", "Smith"}, {"Rfid", "900111"}})
            .isNull())
        return 2;
    BluetoothRelayService* relay = window->getServices()->getBluetoothRelayService();
    if (!relay)
        return 3;
    ReaderLine reader;
    relay->setUpstreamLink(&reader);
    emit reader.dataReceived("982000555\r\n");
    QFile file(bench.root.file("/home/dunlith/users/users.json"));
    const bool read = QTest::qWaitFor(
        [&] {
            const bool has = file.open(QIODevice::ReadOnly) && file.readAll().contains("982000555");
            file.close();
            return has;
        },
        30000);
    if (!read)
        return 4;
    out << "exam running\n" << Qt::flush;
    // The kill ends it; the time-out only keeps an orphan from staying.
    QEventLoop untilKilled;
    QTimer::singleShot(120000, &untilKilled, &QEventLoop::quit);
    untilKilled.exec();
    return 5;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    // Each case's unit gets a network of its own (loopback only), as on the
    // desktop run: the cases run side by side, and every unit's
    // remote-control server takes the same loopback port, so a unit would
    // find it taken by another case's and say so over the window.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0 && QProcess::execute("ip", {"link", "set", "lo", "up"}) != 0)
        qFatal("loopback of the test's own network did not come up");
    if (qEnvironmentVariableIsSet(c_ExamChild))
        return runAnExamUntilKilled();
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_mainwindow.moc"
