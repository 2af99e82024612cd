// The AI models and the workflows through the running window: switched on
// and off, their items on the image, the beef workflow chosen before a
// restart, and the AI disclaimer over the other dialogs.
#include "WindowBench.h"

using namespace quellmar::sim;
using namespace windowbench;

namespace {

// A unit set up before, on this version, whose user chose the beef
// workflow: it comes back at the next start.
void chooseTheBeefWorkflow(WindowBench& bench)
{
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json",
                         "{\"User1\": {\"systemSettings\": {\"Workflow\": \"Dudav Workflow\"}}, "
                         "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n");
}

// The same unit whose user had chosen the pregnancy model before the
// workflow: both choices are stored.
void chooseTheModelThenTheBeefWorkflow(WindowBench& bench)
{
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    bench.root.writeFile("/home/dunlith/users/users.json",
                         "{\"User1\": {\"systemSettings\": {\"KelbryModel\": \"BinaryPregnancy\", "
                         "\"Workflow\": \"Dudav Workflow\"}}, "
                         "\"currentUser\": \"User1\", \"userNames\": [\"User1\"]}\n");
}

// The Pro with the AI's models and a scanning probe, started and shown for
// the keys, its AI disclaimer still due; empty, or what failed.
QByteArray startWithTheDisclaimerDue(WindowBench& bench)
{
    bench.skipWelcome();
    if (!bench.addAiModels() || !bench.plugAScanningProbe())
        return "the models or the probe";
    if (!bench.start())
        return bench.failure();
    if (!showForTheKeys(bench.window()))
        return "the window was not shown";
    if (Settings::Instance()->get(QStringLiteral("ShowKelbryDisclaimer")).toInt() != 1)
        return "the disclaimer is not due";
    return QByteArray();
}

// The class of the widget with the focus, for a failure's message.
QByteArray focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return QByteArray(focus ? focus->metaObject()->className() : "none");
}

// Whether the focus is in the dialog.
bool holds(QWidget* dialog)
{
    QWidget* focus = QApplication::focusWidget();
    return dialog && focus && (focus == dialog || dialog->isAncestorOf(focus));
}

} // namespace

class TestWindowAi : public QObject {
    Q_OBJECT

private slots:
    void aiSwitchingThroughTheWindow();
    void aiResultItemOnTheImage_data();
    void aiResultItemOnTheImage();
    void workflowOverlayRestoredAtStartStaysInTheImage();
    void beefWorkflowsReplayAndDisclaimerAtStart();
    void beefWorkflowChosenAfterAModelComesBackAtStart();
    void patientExamDuringABeefSessionLeavesTheHerdAlone();
    void aiDisclaimerOverReviewHasTheKeys_data();
    void aiDisclaimerOverReviewHasTheKeys();
    void helpKeyOverTheDisclaimerLeavesHelpTheKeys();
};

void TestWindowAi::aiSwitchingThroughTheWindow()
{
    // A unit already set up on this version: no welcome holds the start.
    WindowBench bench(setUpOnThisVersion("LITE"));
    bench.skipWelcome();
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    Settings* settings = Settings::Instance();
    ShellServices* services = window->getServices();
    // Live scanning: no state change closes the disclaimer meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal, 30000);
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
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 30000);

    // None stops it and takes the logo down; None again changes nothing.
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::None));
    QVERIFY(!services->isAiEnabled());
    QVERIFY(!window->getKelbryManager()->getCurrentModel());
    QCOMPARE(window->getLogoItem()->getFilename(), plainLogo);
    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel::None));
}

void TestWindowAi::aiResultItemOnTheImage_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("item");
    QTest::newRow("pregnancy") << int(Quellmar::KelbryModel::BinaryPregnancy) << "AiBinaryPregnancyItem";
    QTest::newRow("ageing") << int(Quellmar::KelbryModel::Aging) << "AiAgingItem";
}

// Each model switched on through the window draws its result item on the
// live image: in the image area's scene, shown, inside the screen, and
// following the model's results.
void TestWindowAi::aiResultItemOnTheImage()
{
    QFETCH(int, model);
    QFETCH(QString, item);
    WindowBench bench(setUpOnThisVersion("LITE"), Lid::Open, true);
    bench.root.writeFile("/home/dunlith/users/systemSettings.json",
                         "{\"ShowWelcomeDialog\": 0, \"ShowKelbryDisclaimer\": 0}\n");
    QVERIFY(bench.addAiModels());
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    bench.chain->start(30);

    QVERIFY(window->setAIDetectorEnabled(Quellmar::KelbryModel(model)));
    CoralManagerBase* running = window->getKelbryManager()->getCurrentModel();
    QVERIFY(running);
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 30000);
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
}

// The beef workflow chosen before the restart comes back at start, before
// the image area is known: its overlay ends inside the image area, clear of
// the figures beside it, once the first format has come.
void TestWindowAi::workflowOverlayRestoredAtStartStaysInTheImage()
{
    WindowBench bench(setUpOnThisVersion("PRO"));
    chooseTheBeefWorkflow(bench);
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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
}

// With the beef workflow active and "DebugMode" on, what the review browser
// opens replays through the workflow's own replay state, which the machine
// built among its replays.
void TestWindowAi::beefWorkflowsReplayAndDisclaimerAtStart()
{
    WindowBench bench(setUpOnThisVersion("PRO"));
    chooseTheBeefWorkflow(bench);
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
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
}

// The pregnancy model chosen first, then the beef workflow, and a restart:
// the workflow runs again with its own overlay, the settings say what runs,
// and when the workflow is switched off the user's model comes back.
void TestWindowAi::beefWorkflowChosenAfterAModelComesBackAtStart()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    chooseTheModelThenTheBeefWorkflow(bench);
    QVERIFY(bench.addAiModels());
    BoxAnswerer boxes;
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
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
}

// A patient exam started while a beef session runs is no tag read: the
// herd's cows, results and the current cow stay as they were, no box asks
// about the cow, and the exam's RFID shows on the image and in the scan
// statistics. At its end the label drops it; the reader's reads still pick
// the cows.
void TestWindowAi::patientExamDuringABeefSessionLeavesTheHerdAlone()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    chooseTheBeefWorkflow(bench);
    // The frame buffers, the accelerator and the models, so that the
    // workflow's ageing model runs (on no frames: the test says its results).
    QVERIFY(bench.addAiModels());
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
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
}

void TestWindowAi::aiDisclaimerOverReviewHasTheKeys_data()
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
void TestWindowAi::aiDisclaimerOverReviewHasTheKeys()
{
    QFETCH(int, how);
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    const QByteArray failed = startWithTheDisclaimerDue(bench);
    QVERIFY2(failed.isEmpty(), failed.constData());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    Settings* settings = Settings::Instance();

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
        QTRY_VERIFY_WITH_TIMEOUT(answered || QTest::currentTestFailed(), 30000);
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
    QTRY_VERIFY_WITH_TIMEOUT(!window->getKelbryManager()->isModelInitializing(), 30000);
}

// The AI's disclaimer asked for by the oblong key, the menu mode entered
// over it (F4) and the help key pressed while it stands: leaving the menu
// mode closes the disclaimer, and the help menu that opens keeps the keys
// once the disclaimer's loop has ended, not the widget that had them
// before the disclaimer, which nobody sees any more. Its Freeze goes back
// to live scanning.
void TestWindowAi::helpKeyOverTheDisclaimerLeavesHelpTheKeys()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    const QByteArray failed = startWithTheDisclaimerDue(bench);
    QVERIFY2(failed.isEmpty(), failed.constData());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();

    // Played inside the disclaimer's loop, once it shows.
    bool played = false;
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, window, [&, watch] {
        if (!shown<KelbryDisclaimerDialog>())
            return;
        watch->stop();
        // Whatever fails, the loop ends.
        const auto end = qScopeGuard([] {
            if (KelbryDisclaimerDialog* left = shown<KelbryDisclaimerDialog>())
                left->reject();
        });
        press(Quellmar::Key_F4);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Menu);
        QVERIFY(shown<KelbryDisclaimerDialog>());
        press(Quellmar::Key_TriangleUp);
        QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::HelpMenu);
        played = true;
    });
    watch->start(10);
    press(Quellmar::Key_Oblong);
    QVERIFY(played);
    QVERIFY(!shown<KelbryDisclaimerDialog>());
    HelpDialog* help = nullptr;
    QTRY_VERIFY((help = shown<HelpDialog>()));
    // Past the deferred steps of the focus.
    QTest::qWait(200);
    QVERIFY2(holds(help), focusName().constData());
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_VERIFY(!shown<HelpDialog>());
}

QUELLMAR_WINDOW_TEST_MAIN(TestWindowAi)

#include "tst_windowai.moc"
