// The main window on the simulated board, from its start to its end: what
// it builds for each variant the boot environment names, the catalogues it
// loads and re-applies, the layout it leaves for the state machine, what
// the start sets right and says, and the teardown that stops what a missed
// preparation left running.
#include "WindowBench.h"

using namespace quellmar::sim;
using namespace windowbench;

namespace {

// Set for the child run that an exam test kills.
const char* const c_ExamChild = "QUELLMAR_EXAM_CHILD";

// The messages of `wanted` in the order they were logged; each must be there.
QStringList inLoggedOrder(const QStringList& messages, const QStringList& wanted)
{
    QStringList found;
    for (const QString& message : messages)
        if (wanted.contains(message))
            found << message;
    return found;
}

// The texts of the toasts shown since it was made, however short their time
// on the screen and whether or not the window is shown (a child of a hidden
// window gets no Show event, only its ShowToParent).
class ShownToasts : public QObject {
public:
    ShownToasts() { qApp->installEventFilter(this); }
    ~ShownToasts() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            if (auto* toast = dynamic_cast<BaseNotifier*>(watched))
                texts << toast->label()->text();
        return false;
    }
    QStringList texts;
};

} // namespace

class TestWindowStart : public QObject {
    Q_OBJECT

private slots:
    void buildsTheVariantTheBootEnvironmentNames_data();
    void buildsTheVariantTheBootEnvironmentNames();
    void destructorStopsWhatPreparationMissed();
    void forwardersReachTheVariant();
    void holdersKeepTheShellsObjectsUntilTheWindowGoes();
    void tagFromTheReaderToastedOverTheWindow();
    void settingsSaveFailureToastedOverTheWindow();
    void keyIconsCentredOnTransparent();
    void imageAreaRoundedToWholePixels_data();
    void imageAreaRoundedToWholePixels();
    void overlayItemsOfTheProbeAndTheBattery();
    void settingsAfterPreparationReachLiveObjects();
    void secondInstanceSaysTheRemoteControlPortIsTaken();
    void caliperSettingsAppliedAtStart();
    void cataloguesDriveTheRunningWindowsObjects();
    void startupShowsNewServiceTestResults();
    void startTellsWhatItSetRightOnce();
    void unreadableUsersFileToldAndTheRunSaved();
    void probeThatCannotBeAttachedIsTold_data();
    void probeThatCannotBeAttachedIsTold();
    void probeScriptsThatRunOnDoNotHoldTheStart_data();
    void probeScriptsThatRunOnDoNotHoldTheStart();
    void examTagLeftByAKilledRunIsCleared();
};

void TestWindowStart::buildsTheVariantTheBootEnvironmentNames_data()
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

void TestWindowStart::buildsTheVariantTheBootEnvironmentNames()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(int, lid);
    QFETCH(bool, pro);
    QFETCH(QString, choice);
    WindowBench bench(modelLine, Lid(lid));
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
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

void TestWindowStart::destructorStopsWhatPreparationMissed()
{
    {
        WindowBench bench("echo model_id=LITE");
        QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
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
        WindowBench bench("echo model_id=LITE");
        QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
        MainWindow* window = bench.window();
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
        QVERIFY(fired.wait(30000));
        // The ended monitor deletes itself while the loop still runs.
        QTRY_VERIFY(!button);
        MainWindow::setInstance(nullptr);
        QVERIFY2(!log.contains(QStringLiteral("Missed prepare for shutdown!")), qPrintable(log.all()));
        QVERIFY(log.contains(QStringLiteral("System monitor thread stopped")));
    }
}

void TestWindowStart::forwardersReachTheVariant()
{
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    BaseModel* model = bench.window()->getModel();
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
void TestWindowStart::holdersKeepTheShellsObjectsUntilTheWindowGoes()
{
    for (const char* line : {"echo model_id=LITE", "echo model_id=PRO"}) {
        WindowBench bench(line);
        QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
        MainWindow* window = bench.window();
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

// Each tag the reader sends is the window's toast "Tag: <tag>".
void TestWindowStart::tagFromTheReaderToastedOverTheWindow()
{
    WindowBench bench("echo model_id=PRO");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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

// A change the settings files cannot keep (a folder stands where each file
// goes) is the window's error toast: it would be lost at the next start.
void TestWindowStart::settingsSaveFailureToastedOverTheWindow()
{
    WindowBench bench("echo model_id=PRO");
    bench.skipWelcome();
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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
}

void TestWindowStart::keyIconsCentredOnTransparent()
{
    WindowBench bench("echo model_id=LITE");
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

void TestWindowStart::imageAreaRoundedToWholePixels_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QRect>("rounded");
    QTest::newRow("half pixels") << QRectF(0.5, 0.5, 1023.0, 767.0) << QRect(QPoint(1, 1), QPoint(1023, 767));
    QTest::newRow("whole screen") << QRectF(0, 0, 1024, 768) << QRect(0, 0, 1024, 768);
    // The far edges come from left plus width, not from a rounded width.
    QTest::newRow("fractions") << QRectF(10.4, 20.6, 100.2, 50.3) << QRect(QPoint(10, 21), QPoint(110, 70));
}

void TestWindowStart::imageAreaRoundedToWholePixels()
{
    QFETCH(QRectF, area);
    QFETCH(QRect, rounded);
    QCOMPARE(MainWindow::roundedImageArea(area), rounded);
}

void TestWindowStart::overlayItemsOfTheProbeAndTheBattery()
{
    WindowBench bench("echo model_id=LITE");
    // A battery on its own at 30 %.
    const QString charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");
    const QString gauge = QStringLiteral("/sys/class/power_supply/sbs-1-000b/");
    bench.root.writeFile(charger + "present", "1\n");
    bench.root.writeFile(charger + "online", "0\n");
    bench.root.writeFile(charger + "status", "Discharging\n");
    bench.root.writeFile(gauge + "capacity", "30\n");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();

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

void TestWindowStart::settingsAfterPreparationReachLiveObjects()
{
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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
    // Ended here, while freed memory is still overwritten.
    window->shutdown();
    MainWindow::setInstance(nullptr);
    mallopt(M_PERTURB, 0);
}

void TestWindowStart::secondInstanceSaysTheRemoteControlPortIsTaken()
{
    // The first instance's server (or any program's) on the loopback port.
    QTcpServer first;
    if (!first.listen(QHostAddress::LocalHost, 49152))
        QCOMPARE(first.serverError(), QAbstractSocket::AddressInUseError);
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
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
}

void TestWindowStart::caliperSettingsAppliedAtStart()
{
    // The caliper catalogue is loaded late in the start; its values reach
    // the measurement's drawing configuration with the re-apply, as every
    // other catalogue's. Values the configuration would not have by itself:
    WindowBench bench("echo model_id=LITE");
    const QString path = QStringLiteral("/usr/share/quellmar/resources/json/caliperSettings.jsonc");
    QByteArray text = bench.root.readFile(path);
    const QByteArray font = R"("CaliperFontSize": { "enabled": true, "default": 20,)";
    const QByteArray normal =
        R"("CaliperNormalColor": { "enabled": true, "options": ["#ff732d"], "default": "#ff732d" })";
    QVERIFY(text.contains(font) && text.contains(normal));
    text.replace(font, R"("CaliperFontSize": { "enabled": true, "default": 34,)");
    text.replace(normal, R"("CaliperNormalColor": { "enabled": true, "options": ["#123456"], "default": "#123456" })");
    bench.root.writeFile(path, text);
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    CaliperDrawingConfig* config = window->getServices()->getCaliperConfig();
    QCOMPARE(config->getFont().pixelSize(), 34);
    QCOMPARE(config->getModeColor(CaliperDrawingConfig::Normal), QColor(QStringLiteral("#123456")));
}

// A service-test run left a new bundle: the window's start promotes it and
// the Welcome state waits for its result dialog before live scanning.
void TestWindowStart::cataloguesDriveTheRunningWindowsObjects()
{
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    Settings* settings = Settings::Instance();
    auto* normal = qobject_cast<NormalState*>(bench.fsm()->getState(Quellmar::Normal));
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
}

void TestWindowStart::startupShowsNewServiceTestResults()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    bench.root.writeFile(
        "/home/dunlith/service-test/pending/result.json",
        R"({"startedAt": "2024-05-01T10:20:30", "tests": [{"id": "zbt", "label": "Z", "exitCode": 0}]})");
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    QVERIFY(log.contains(QStringLiteral("New service-test results promoted to /home/dunlith/service-test/last")));
    QPointer<QDialog> results;
    QTRY_VERIFY_WITH_TIMEOUT(results = window->findChild<QDialog*>(QStringLiteral("Service Test Results")), 30000);
    drainQueuedEvents();
    QCOMPARE(window->getStateMachine()->getCurrentStateId(), Quellmar::Welcome);
    results->reject();
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 30000);
    QVERIFY(QFileInfo::exists(bench.root.file(QStringLiteral("/home/dunlith/service-test/last/result.json"))));
}

// A restore cut short before its mark and a damaged users file: the start
// rolls the one back and keeps the other aside, and says both in one box,
// once; the damaged file stays where the box says.
void TestWindowStart::startTellsWhatItSetRightOnce()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    bench.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\": [\"Vet\"");
    bench.root.writeFile(Restore::c_StagingDir + "/new/users/users.json", "{}");
    QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
    MainWindow* window = bench.window();
    auto boxes = [window] {
        QList<BaseMessageBox*> found;
        for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>())
            if (box->isVisible() && box->findChild<QLabel*>("MessageBoxTitle")->text() == "Files Checked at Start")
                found << box;
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 30000);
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
}

// A users file that is there but cannot be read (a folder in its place) is
// kept aside as a damaged one, the box of the start says so, and the run's
// changes are saved again.
void TestWindowStart::unreadableUsersFileToldAndTheRunSaved()
{
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    const QString users = bench.root.file("/home/dunlith/users/users.json");
    QVERIFY(QDir().mkpath(users));
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>())
                if (box->isVisible() && box->findChild<QLabel*>("MessageBoxTitle")->text() == "Files Checked at Start")
                    text = box->textLabel()->text();
            return !text.isEmpty();
        }(),
        20000);
    const QStringList kept =
        QDir(bench.root.file("/home/dunlith/users")).entryList({"users.json.unreadable-*"}, QDir::Dirs);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(text,
             "users.json was damaged and could not be read: its settings were reset to their defaults. The "
             "damaged file is kept as /home/dunlith/users/" +
                 kept.first() + ".");
    QCOMPARE(Settings::Instance()->set(QStringLiteral("ClinicName"), QVariant(QStringLiteral("North Ranch"))),
             Settings::SUCCESS);
    QVERIFY(Settings::Instance()->flushSaves());
    QVERIFY(QFileInfo(users).isFile());
    QVERIFY(bench.root.readFile("/home/dunlith/users/users.json").contains("North Ranch"));
}

void TestWindowStart::probeThatCannotBeAttachedIsTold_data()
{
    QTest::addColumn<QByteArray>("name"); // empty: no EEPROM on the bus
    QTest::addColumn<QByteArray>("description"); // written as the probe's description file
    QTest::addColumn<QString>("told");
    QTest::newRow("unknown name") << QByteArray("Q3-Sheep") << QByteArray()
                                  << "The probe 'Q3-Sheep' was not attached: this scanner does not know it";
    QTest::newRow("no EEPROM") << QByteArray() << QByteArray()
                               << "The probe was not attached: no name could be read from it";
    QTest::newRow("damaged description") << QByteArray("X8") << QByteArray("{\"Version\": 1.0, \"ScanSettings\": {")
                                         << "The probe 'X8' was not attached: its description file is damaged";
}

// A probe plugged in that cannot be attached leaves a black image under
// "None" in live scanning: the start says why over the window.
void TestWindowStart::probeThatCannotBeAttachedIsTold()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, description);
    QFETCH(QString, told);
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    if (name.isEmpty())
        QVERIFY(clearProbeEeprom());
    else
        QVERIFY(writeProbeEeprom(name.toStdString()));
    if (!description.isEmpty())
        bench.root.writeFile("/usr/share/quellmar/resources/json/" + name + ".jsonc", description);
    ShownToasts toasts;
    // The attach runs as the welcome is left, before live scanning is
    // entered: the toast is up by then.
    QVERIFY2(bench.start(), bench.failure());
    QVERIFY2(toasts.texts.contains(told), qPrintable(toasts.texts.join(", ")));
    QVERIFY(!Probe::Instance()->isProbeAttached());
}

// A script package whose init.lua begins with what once ran past every
// bound in one call or in its message handler, held the GUI thread and
// kept the start from live scanning: the start goes on, the scripts
// stopped by their bound (50 million instructions) with its reason in the
// log, or, where there was nothing to do, at once and scanning. A held
// start cannot be ended from the test's thread: the watchdog ends it.
void TestWindowStart::probeScriptsThatRunOnDoNotHoldTheStart_data()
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
    // Once one instruction each: the start was held past the 30 s of the clock.
    QTest::newRow("utf8.len and tonumber over 28 MB")
        << QByteArray("local s = ('1'):rep(28e6) while true do for i = 1, 10 do utf8.len(s) end tonumber(s) end")
        << instructions;
}

void TestWindowStart::probeScriptsThatRunOnDoNotHoldTheStart()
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
        WindowBench bench(setUpOnThisVersion("LITE"));
        bench.skipWelcome();
        QVERIFY(writeScriptPackage(bench.root.file("/usr/share/quellmar/resources/lua.tare"), firstLine));
        QVERIFY(plugProbe(bench.board, "L7.5", false));
        QVERIFY2(bench.start(WindowBench::Until::Made), bench.failure());
        LogCapture& log = bench.log;
        MainWindow* window = bench.window();
        SystemStateMachine* fsm = window->getStateMachine();
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 60000);
        if (stopped.isEmpty()) {
            QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
            QVERIFY2(!log.mentions("the script was stopped"), qPrintable(log.all()));
        } else {
            QVERIFY2(log.mentions(stopped), qPrintable(log.all()));
        }
    }
    done.set_value();
    watchdog.join();
}

// A run that ends in the middle of an exam (a kill, a power cut) leaves the
// reader's last read in the user's settings; the next start runs no exam
// and clears the read, so that no form, search or recording carries it.
// The run is a child process of this test, killed while its exam runs.
void TestWindowStart::examTagLeftByAKilledRunIsCleared()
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
    QVERIFY(child.waitForFinished(60000));
    const QString childRoot = QString::fromLocal8Bit(out.left(out.indexOf('\n')));
    // The killed run's root outlives it: it goes with this test.
    QVERIFY2(childRoot.startsWith(QDir::tempPath() + "/" + QCoreApplication::applicationName() + "-"),
             qPrintable(childRoot));
    const auto removeChildRoot = qScopeGuard([childRoot] { QDir(childRoot).removeRecursively(); });
    QVERIFY(QFileInfo(childRoot + "/home/dunlith/users/users.json").isFile());

    // The next start finds the home folder the killed run left.
    WindowBench bench("echo model_id=LITE");
    QVERIFY(QDir().mkpath(bench.root.file("/home/dunlith")));
    QCOMPARE(QProcess::execute("cp", {"-a", childRoot + "/home/dunlith/.", bench.root.file("/home/dunlith")}), 0);
    const QString users = bench.root.file("/home/dunlith/users/users.json");
    QFile file(users);
    QVERIFY(file.open(QIODevice::ReadOnly) && file.readAll().contains("982000555"));
    file.close();
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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
    WindowBench bench("echo model_id=LITE");
    QTextStream out(stdout);
    out << bench.root.path() << "\n" << Qt::flush;
    if (!bench.start(WindowBench::Until::Applied))
        return 1;
    MainWindow* window = bench.window();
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
    QTEST_DISABLE_KEYPAD_NAVIGATION
    windowbench::prepareTheProcess(app);
    if (qEnvironmentVariableIsSet(c_ExamChild))
        return runAnExamUntilKilled();
    TestWindowStart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));
}

#include "tst_windowstart.moc"
