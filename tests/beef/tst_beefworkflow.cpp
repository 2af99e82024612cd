// The beef workflow on a real "beef.sqlite" below the test's root, read
// back with sqlite3, its proof images read back with djpeg and exiftool:
// sessions from the review dialog, cows from the new-cow dialog and from
// Bluetooth tags, ageing results and their commits under the session's
// confirmation rules (the modal dialogs answered as the operator would),
// re-scans, parking and deferral, the proof frame of saturated runs, the
// purge of an open store, and the overlay's lamps, bar and counters.
#include "BeefTestSupport.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "beef/BeefRegistration.h"
#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDialog.h"
#include "beef/BeefWorkflowDialogs.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "beef/BeefWorkflowUI.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "catalogues/MiscSettingsFactory.h"
#include "coral/AgingResult.h"
#include "coral/CoralDetectorResult.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "input/BaseComboBox.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace BeefWorkflowTypes;
using State = BeefWorkflow::SessionState;
using IdMode = SessionConfig::IdMode;
using Rule = SessionConfig::ConfirmationRequest;

namespace {

// The soft key of that text as the review dialog put it on the bar.
QAction* softKey(QWidget* dialog, const QString& text)
{
    for (QAction* action : dialog->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A window without a state machine, recorder or variant: only the image
// area's scene, where the overlay goes.
class BeefHost : public WorkflowHost {
public:
    QWidget* getMainWindow() override { return nullptr; }
    bool hasStateMachine() override { return false; }
    Quellmar::SystemStateId currentSystemState() override { return Quellmar::SystemStateId::Normal; }
    void transitionTo(Quellmar::SystemStateId target) override { transitions << target; }
    QMetaObject::Connection onSystemStateChanged(QObject*, std::function<void(Quellmar::SystemStateId)>) override
    {
        return {};
    }
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel, QPointer<QDialog>*) override { return true; }
    bool setAIDetectorEnabled(Quellmar::KelbryModel) override { return false; }
    QDialog* showBusyIndicator(const QString&, const QString&) override { return nullptr; }
    void showCritical(const QString& title, const QString& text) override { criticals << title + ": " + text; }
    void toastWarning(const QString& text, int) override { toasts << text; }
    void installEventFilter(QObject*) override { }
    void removeEventFilter(QObject*) override { }
    QGraphicsScene* getScene() override { return &scene; }
    bool hasOpenDialogs() override { return false; }
    bool isDisplayPresent() override { return true; }

    QGraphicsScene scene;
    QList<Quellmar::SystemStateId> transitions;
    QStringList criticals;
    QStringList toasts;
};

AgingProgress settled(float age, AgingDiagnosticResult::Status status = AgingDiagnosticResult::HighConfidence,
                      float delta = 4.f)
{
    AgingProgress progress;
    progress.progress = 1.f;
    progress.state = 2;
    progress.showAge = true;
    progress.age = age;
    progress.delta = delta;
    progress.status = status;
    return progress;
}

// A detector result; a saturated one has the raw PREGNANT byte 255.
CoralDetectorResult detector(float pregnant, bool saturated, const QByteArray* frame, float horn = 0.f,
                             float ovary = 0.f)
{
    const QList<float> scores{0.f, pregnant, horn, ovary, 0.f};
    const QList<unsigned char> raw{0, static_cast<unsigned char>(saturated ? 255 : int(pregnant * 254)), 0, 0, 0};
    return CoralDetectorResult(scores, frame ? reinterpret_cast<const uint8_t*>(frame->constData()) : nullptr,
                               frame ? frame->size() : 0, raw);
}

// A frame whose every byte is its number: the chosen one can be told apart.
QByteArray frameOf(int number, int size = BeefWorkflow::c_FrameBytes)
{
    return QByteArray(size, char(number));
}

// Answers the next modal dialog of type D as the operator would, within
// 10 s; one that never comes is reported by the test's own check.
// Pending answers belong to the case that set them up: cleanup() ends them.
QObject* answerers()
{
    static QObject owner;
    return &owner;
}

template <class D>
void answerModal(std::function<void(D*)> answer, bool* answered = nullptr)
{
    auto* timer = new QTimer(answerers());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, answer, answered, started] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            if (answered)
                *answered = true;
            answer(dialog);
        } else if (started->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer->start(10);
}

void press(QPushButton* button)
{
    QTest::keyClick(button, Qt::Key_Return);
}

// The file's comments as exiftool reads them, in the file's order: the
// first has no copy number, the n-th repeat is "Copy<n>".
QStringList exiftoolComments(const QString& path)
{
    QProcess exiftool;
    exiftool.start("exiftool", {"-a", "-j", "-G4", "-Comment", path});
    exiftool.waitForFinished(60000);
    const QJsonArray files = QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array();
    const QJsonObject tags = files.isEmpty() ? QJsonObject() : files.at(0).toObject();
    QMap<int, QString> comments;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (!it.key().endsWith(":Comment"))
            continue;
        const QString group = it.key().section(':', 0, 0);
        comments.insert(group.startsWith("Copy") ? group.mid(4).toInt() : 0, it.value().toString());
    }
    return comments.values();
}

} // namespace

class TestBeefWorkflow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionFromReviewDialog();
    void sessionsThatCannotOpen();
    void keysWithoutSession();
    void cowsFromDialogAndTags();
    void commitUnderRules_data();
    void commitUnderRules();
    void rescanOfStoredCow();
    void oneCommitPerScan_data();
    void oneCommitPerScan();
    void mismatchDialogAnswers_data();
    void mismatchDialogAnswers();
    void mismatchEditOpensCurrentCowAfterTheCommit();
    void softKeysWaitWhileTheOperatorIsAsked();
    void parkedWhileNewCowDialogOpen();
    void estimateDuringDialogIsDeferred();
    void cowSwitchWaitsForUnresolvedResult();
    void newCowShowsTheNumberItGets_data();
    void newCowShowsTheNumberItGets();
    void deactivationCommitsSilently();
    void probeLeavingRunCommits();
    void anonymousSessionAdvances();
    void ageOverridesAndRegroup_data();
    void ageOverridesAndRegroup();
    void proofImageReadBack();
    void proofFrameFromSaturatedRuns();
    void proofFrameOfWrongSizeIsRefused();
    void purgeOfActiveWorkflowLeavesNothingBehind();
    void overlayLampsAndBar_data();
    void overlayLampsAndBar();
    void overlayCountersAndRows();
    void tagsAreShownAsText_data();
    void tagsAreShownAsText();

private:
    // A session of a new visit through the review dialog's own buttons.
    void openSession(IdMode mode, Rule rule, const QString& herd = "Hill",
                     const QVector<SessionConfig::GroupConfig>& groups = {});
    // A cow through the new-cow dialog (Select, typed tags, OK).
    void newCow(const QString& vid, const QString& eid = QString());
    void reveal(float age, AgingDiagnosticResult::Status status = AgingDiagnosticResult::HighConfidence);
    // The ageing model after a commit resets it: it starts over, reporting
    // progress without an age, before a re-scan settles.
    void modelStartsOver();
    void scanDone();
    // The cow's result stored at 90 days, then a re-scan settling on 130:
    // the mismatch dialog comes.
    void rescanDisagrees();
    QString file() const { return m_Root->file(quellmar::c_BeefDatabase); }
    QString rows(const QString& columns = "SeqNo, DaysPreg, PregState") const
    {
        return sqlite(file(), "SELECT " + columns + " FROM ScanResults ORDER BY rowid");
    }
    bool key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        return m_Workflow->filterKeyEvent(&event);
    }

    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<Settings> m_Settings;
    std::unique_ptr<BeefHost> m_Host;
    std::unique_ptr<WorkflowManager> m_Manager;
    BeefWorkflow* m_Workflow = nullptr;
    // Closes a modal dialog nobody answers, so a wrong turn fails the case
    // instead of blocking the run.
    QTimer m_Watchdog;
    QPointer<QWidget> m_WatchedModal;
    QElapsedTimer m_WatchedSince;
    bool m_Stuck = false;
};

void TestBeefWorkflow::init()
{
    m_Stuck = false;
    m_WatchedModal = nullptr;
    m_Watchdog.setInterval(100);
    connect(
        &m_Watchdog, &QTimer::timeout, this,
        [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != m_WatchedModal) {
                m_WatchedModal = modal;
                m_WatchedSince.start();
            } else if (modal && m_WatchedSince.elapsed() > 15000) {
                qWarning() << "unanswered modal dialog closed:" << modal->metaObject()->className();
                m_Stuck = true;
                modal->close();
            }
        },
        Qt::UniqueConnection);
    m_Watchdog.start();
    m_Root = std::make_unique<TestRoot>();
    m_Settings = std::make_unique<Settings>(Settings::Environment());
    Settings::setInstance(m_Settings.get());
    // The shipped catalogues of the two settings the workflow reads,
    // "BluetoothTag" and "DebugMode", by the factories that read them on the
    // device; with no window here, what they bind to the window's objects
    // stays unregistered.
    QVERIFY(m_Settings->loadSettings(Quellmar::cataloguePath(BluetoothSettingsFactory::SettingsFile),
                                     std::make_unique<BluetoothSettingsFactory>(nullptr)));
    QVERIFY(m_Settings->loadSettings(Quellmar::cataloguePath(MiscSettingsFactory::SettingsFile),
                                     std::make_unique<MiscSettingsFactory>(MiscSettingsFactory::Targets())));
    m_Host = std::make_unique<BeefHost>();
    m_Manager = std::make_unique<WorkflowManager>(nullptr, nullptr, m_Host.get());
    m_Workflow = new BeefWorkflow(m_Manager.get());
    QString error;
    QVERIFY(m_Workflow->initialize(error));
    QVERIFY(m_Workflow->getGUI());
    QVERIFY(m_Workflow->activate(error));
}

void TestBeefWorkflow::cleanup()
{
    m_Watchdog.stop();
    qDeleteAll(answerers()->children());
    QVERIFY2(!m_Stuck, "a modal dialog was left unanswered");
    if (m_Workflow) {
        m_Workflow->deactivate();
        delete m_Workflow;
        m_Workflow = nullptr;
    }
    m_Manager.reset();
    m_Host.reset();
    Settings::setInstance(nullptr);
    m_Settings.reset();
    m_Root.reset();
}

void TestBeefWorkflow::openSession(IdMode mode, Rule rule, const QString& herd,
                                   const QVector<SessionConfig::GroupConfig>& groups)
{
    // The herd, a configuration with the session's rules and a visit, as a
    // set-up leaves them (the set-up dialog itself always writes the rule
    // None); the review dialog continues that visit.
    BeefWorkflowDb& db = *m_Workflow->getDb();
    Ranch ranch;
    ranch.id = db.fetchRanchIdByName(herd);
    ranch.name = herd;
    if (ranch.id.isNull())
        QVERIFY(db.addRanch(ranch));
    SessionConfig config;
    config.idMode = mode;
    config.Confirmation = rule;
    config.groups = groups;
    QVERIFY(db.addSessionConfig(config));
    Visit visit;
    visit.RanchId = ranch.id;
    visit.SessionConfig = config.id;
    visit.Date = QDateTime::currentDateTimeUtc();
    QVERIFY(db.addVisit(visit));
    QVERIFY(key(Quellmar::Key_TriangleUp));
    BeefWorkflowReviewDialog* review = m_Workflow->getReviewDialog();
    QVERIFY(review && review->isVisible());
    review->preselect(ranch.id, visit.id);
    QCOMPARE(review->getCurrentVisitId(), visit.id);
    QVERIFY(softKey(review, "Continue"));
    softKey(review, "Continue")->trigger();
    QTRY_VERIFY(!m_Workflow->getReviewDialog());
    QCOMPARE(m_Workflow->getVisit().id, visit.id);
    QCOMPARE(m_Workflow->getSessionState(), mode == IdMode::None ? State::Unscanned : State::NoAnimal);
}

void TestBeefWorkflow::newCow(const QString& vid, const QString& eid)
{
    QVERIFY(key(Quellmar::Key_Select));
    BeefWorkflowNewCowDialog* dialog = m_Workflow->getNewCowDialog();
    QVERIFY(dialog && dialog->isVisible());
    if (!dialog->eidEdit()->isVisibleTo(dialog)) {
        // VID only, typed on the on-screen keyboard: it opens by itself and
        // committing it commits the dialog.
        QTRY_VERIFY(dialog->vidEdit()->peekKeyboard() && dialog->vidEdit()->peekKeyboard()->isVisible());
        BaseKeyboard* keyboard = dialog->vidEdit()->peekKeyboard();
        keyboard->setText(vid);
        keyboard->buttonClicked(Qt::Key_Enter);
        QTRY_VERIFY(!m_Workflow->getNewCowDialog());
        return;
    }
    QWidget* first = dialog->vidEdit()->isVisible() ? dialog->vidEdit() : dialog->eidEdit();
    QTRY_VERIFY(QApplication::focusWidget() == first);
    dialog->vidEdit()->setText(vid);
    dialog->eidEdit()->setText(eid);
    press(dialog->okButton());
    QTRY_VERIFY(!m_Workflow->getNewCowDialog());
}

void TestBeefWorkflow::reveal(float age, AgingDiagnosticResult::Status status)
{
    emit m_Workflow->notifyAiResult(QVariant::fromValue(settled(age, status)));
}

void TestBeefWorkflow::modelStartsOver()
{
    emit m_Workflow->notifyAiResult(QVariant::fromValue(AgingProgress()));
}

void TestBeefWorkflow::scanDone()
{
    QVERIFY(QMetaObject::invokeMethod(m_Workflow, "handleScanDone"));
}

void TestBeefWorkflow::rescanDisagrees()
{
    reveal(90);
    scanDone();
    modelStartsOver();
    reveal(130);
}

void TestBeefWorkflow::sessionFromReviewDialog()
{
    // Opening it while it is visible does nothing.
    QVERIFY(key(Quellmar::Key_TriangleUp));
    QPointer<BeefWorkflowReviewDialog> first = m_Workflow->getReviewDialog();
    QVERIFY(first && first->isVisible());
    m_Workflow->openReviewDialog();
    QCOMPARE(m_Workflow->getReviewDialog(), first.data());

    // Start: the set-up dialog writes the herd, its configuration and the
    // visit, and the workflow opens the new session.
    softKey(first, "Start")->trigger();
    auto* setup = first->findChild<BeefWorkflowDialog*>();
    QVERIFY(setup && setup->isVisible());
    setup->findChildren<BaseLineEdit*>().value(0)->setText("Hill");
    for (BasePushButton* button : setup->findChildren<BasePushButton*>())
        if (button->text() == "Start Session")
            press(button);
    QTRY_VERIFY(!m_Workflow->getReviewDialog());
    const Visit visit = m_Workflow->getVisit();
    QVERIFY(visit.isValid());
    QCOMPARE(sqlite(file(),
                    "SELECT r.name, c.IdMode, c.Confirmation FROM Visits v JOIN Ranches r ON v.RanchId = r.id "
                    "JOIN SessionConfig c ON v.SessionConfig = c.id"),
             QString("Hill|Both|None"));
    QCOMPARE(m_Workflow->getGroupCounts(), QVector<int>(6, 0));
    QVERIFY(m_Workflow->getUI()->counterPanel()->isVisibleTo(m_Workflow->getUI()->container()));
    newCow("12");
    reveal(90);
    scanDone();
    QCOMPARE(rows(), QString("1|90|pregnant"));

    // Ending the session opens the review dialog on the visit just ended;
    // continuing it counts what is stored.
    QVERIFY(QMetaObject::invokeMethod(m_Workflow, "handleEndSessionRequested"));
    QCOMPARE(m_Workflow->getSessionState(), State::NoSession);
    BeefWorkflowReviewDialog* review = m_Workflow->getReviewDialog();
    QVERIFY(review);
    QCOMPARE(review->getCurrentVisitId(), visit.id);
    softKey(review, "Continue")->trigger();
    QCOMPARE(m_Workflow->getVisit().id, visit.id);
    QCOMPARE(m_Workflow->getTotalCount(), 1);
    QCOMPARE(m_Workflow->getGroupCounts().last(), 1);
}

void TestBeefWorkflow::sessionsThatCannotOpen()
{
    BeefWorkflowDb& db = *m_Workflow->getDb();
    Herd herd;
    QVERIFY(herd.make(db, "Hill"));
    Visit noConfig;
    noConfig.RanchId = herd.ranch.id;
    QVERIFY(db.addVisit(noConfig));
    // A visit naming a configuration twice (a file written by hand).
    QCOMPARE(sqlite(file(),
                    "PRAGMA foreign_keys = OFF; CREATE TABLE t AS SELECT * FROM SessionConfig; DROP TABLE "
                    "SessionConfig; ALTER TABLE t RENAME TO SessionConfig; INSERT INTO SessionConfig SELECT * "
                    "FROM SessionConfig;"),
             QString());
    LogCapture log;
    for (const QUuid& id : {noConfig.id, herd.visit.id, QUuid::createUuid()}) {
        QVERIFY(QMetaObject::invokeMethod(m_Workflow, "handleContinueSessionRequested", Q_ARG(QUuid, id)));
        QCOMPARE(m_Workflow->getSessionState(), State::NoSession);
    }
    QVERIFY(log.contains("Visit " + dbId(noConfig.id) + " carries no session configuration!"));
    QVERIFY(
        log.contains("More than one session configuration for uid " + dbId(herd.config.id) + " found in database!"));
    QVERIFY(log.mentions("from data base!"));
}

void TestBeefWorkflow::keysWithoutSession()
{
    QVERIFY(!key(Quellmar::Key_Select));
    QVERIFY(!key(Quellmar::Key_Up));
    openSession(IdMode::VID, Rule::None);
    // A session without a cow: TriangleUp warns, Select opens the dialog.
    LogCapture log;
    QVERIFY(key(Quellmar::Key_TriangleUp));
    QVERIFY(log.contains("No current animal - press Select to add a cow first"));
    // The operator reads it, not only the log.
    QStringList shown;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* toast = qobject_cast<BaseNotifier*>(w); toast && toast->isVisible())
            for (QLabel* label : toast->findChildren<QLabel*>())
                shown << label->text();
    QVERIFY2(shown.join('|').contains("No current animal - press Select to add a cow first"),
             qPrintable(shown.join('|')));
    QVERIFY(!key(Quellmar::Key_Left));
    QVERIFY(key(Quellmar::Key_Select));
    QPointer<BeefWorkflowNewCowDialog> dialog = m_Workflow->getNewCowDialog();
    QVERIFY(dialog);
    QVERIFY(key(Quellmar::Key_Select)); // visible: no second dialog
    QCOMPARE(m_Workflow->getNewCowDialog(), dialog.data());
    // OK without a tag is an anonymous cow: nothing is stored for it.
    press(dialog->okButton());
    QTRY_VERIFY(!dialog);
    QVERIFY(!m_Workflow->getCurrentCow().isValid());
    QCOMPARE(m_Workflow->getSessionState(), State::Unscanned);
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM Cows"), QString("0"));
}

void TestBeefWorkflow::cowsFromDialogAndTags()
{
    openSession(IdMode::Both, Rule::None);
    QSignalSpy ready(m_Workflow, &BeefWorkflow::notifyCowReady);
    newCow("12", "982000000000012");
    QCOMPARE(m_Workflow->getSessionState(), State::Unscanned);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(sqlite(file(), "SELECT dangleTag, eid FROM Cows"), QString("12|982000000000012"));
    QCOMPARE(m_Workflow->getUI()->vidLabel()->text(), QString("12"));

    // A tag reading of an unknown cow makes a new current cow, stored at
    // once; the same tag again only says the cow is ready.
    QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant(" 982000000000077 ")) == Settings::SUCCESS);
    QCOMPARE(m_Workflow->getCurrentCow().eid, QString("982000000000077"));
    QVERIFY(!m_Workflow->getCurrentCow().id.isNull());
    const QDateTime started = QDateTime::currentDateTimeUtc();
    reveal(60);
    QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant("")) == Settings::SUCCESS);
    QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant("982000000000077")) == Settings::SUCCESS);
    QCOMPARE(m_Workflow->getSessionState(), State::Revealed);
    QCOMPARE(ready.count(), 3);
    // The stored cow by its tag: choosing it again in the dialog finds it.
    scanDone();
    QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant("982000000000012")) == Settings::SUCCESS);
    QCOMPARE(m_Workflow->getCurrentCow().dangleTag, QString("12"));
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM Cows"), QString("2"));
    newCow("", "982000000000077");
    QCOMPARE(m_Workflow->getSessionState(), State::Committed); // scanned already in this visit
    QCOMPARE(m_Workflow->getPendingResult().DaysPreg, 60);
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM Cows"), QString("2"));
    Q_UNUSED(started);

    // Tags are ignored while the new-cow dialog is open and in VID mode.
    QVERIFY(key(Quellmar::Key_Select));
    QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant("982000000000099")) == Settings::SUCCESS);
    QCOMPARE(m_Workflow->getCurrentCow().eid, QString("982000000000077"));
    QCOMPARE(m_Workflow->getNewCowDialog()->eidEdit()->text(), QString("982000000000099"));
    m_Workflow->getNewCowDialog()->close();
}

void TestBeefWorkflow::commitUnderRules_data()
{
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<float>("age"); // 0: the scan ends without an estimate
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("stored");
    QTest::newRow("none, pregnant") << Rule::None << 90.f << false << "1|90|pregnant|HighConfidence|1|1";
    QTest::newRow("none, no estimate: open") << Rule::None << 0.f << false << "1|0|open||0|1";
    QTest::newRow("open rule, pregnant not asked") << Rule::Open << 90.f << false << "1|90|pregnant|HighConfidence|1|1";
    QTest::newRow("open rule, open asked") << Rule::Open << 0.f << true << "1|0|open||0|1";
    QTest::newRow("all, pregnant asked") << Rule::All << 90.f << true << "1|90|pregnant|HighConfidence|1|1";
}

void TestBeefWorkflow::commitUnderRules()
{
    QFETCH(Rule, rule);
    QFETCH(float, age);
    QFETCH(bool, asked);
    QFETCH(QString, stored);
    openSession(IdMode::VID, rule);
    newCow("12");
    const QByteArray frame = frameOf(7);
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.8f, false, &frame)));
    if (age > 0)
        reveal(age);
    bool answered = false;
    answerModal<BeefWorkflowConfirmDialog>([](BeefWorkflowConfirmDialog* d) { press(d->buttons().at(0)); }, &answered);
    scanDone();
    QCOMPARE(answered, asked);
    if (!asked)
        QApplication::processEvents();
    QCOMPARE(m_Workflow->getSessionState(), State::Committed);
    QCOMPARE(
        rows("SeqNo, DaysPreg, PregState, AgeConfidence, ifnull(MediaFiles LIKE 'beef-%.jpg', 0), Cow IS NOT NULL"),
        stored);
    const QStringList images = QDir(m_Root->file(quellmar::c_ProofImageDir)).entryList({"*.jpg"}, QDir::Files);
    QCOMPARE(images.size(), age > 0 ? 1 : 0);
    QCOMPARE(m_Workflow->getTotalCount(), 1);
}

void TestBeefWorkflow::rescanOfStoredCow()
{
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    const QByteArray frame = frameOf(1);
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
    reveal(90);
    scanDone();
    const QString firstImage = sqlite(file(), "SELECT MediaFiles FROM ScanResults");
    QCOMPARE(m_Workflow->getGroupCounts(), (QVector<int>{0, 1, 0, 0, 0, 1}));
    // The same days again: stored without asking, the row replaced in
    // place, the old image gone, the total kept. Image names go by the
    // millisecond.
    QVERIFY(nextWallClockMillisecond());
    modelStartsOver();
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
    reveal(90);
    QCOMPARE(m_Workflow->getSessionState(), State::RescanRevealed);
    scanDone();
    QCOMPARE(rows(), QString("1|90|pregnant"));
    const QString secondImage = sqlite(file(), "SELECT MediaFiles FROM ScanResults");
    QVERIFY(secondImage != firstImage);
    QVERIFY(!QFile::exists(m_Root->file(QString(quellmar::c_ProofImageDir) + firstImage)));
    QVERIFY(QFile::exists(m_Root->file(QString(quellmar::c_ProofImageDir) + secondImage)));
    QCOMPARE(m_Workflow->getTotalCount(), 1);
    // An operator's different age moves the groups, not the total.
    m_Workflow->applyAgeOverride(130);
    QCOMPARE(rows("DaysPreg, AgeConfidence, AgeDelta"), QString("130|User|0.0"));
    QCOMPARE(m_Workflow->getGroupCounts(), (QVector<int>{1, 0, 0, 0, 0, 1}));
    QCOMPARE(m_Workflow->getTotalCount(), 1);
}

// After a commit the model goes on reporting the estimate it settled on
// until it has started over: Select for the next cow or End Session then
// finds nothing new, and the cow keeps its one row and its proof image.
void TestBeefWorkflow::oneCommitPerScan_data()
{
    QTest::addColumn<bool>("endSession");
    QTest::newRow("Select, the next cow") << false;
    QTest::newRow("End Session") << true;
}

void TestBeefWorkflow::oneCommitPerScan()
{
    QFETCH(bool, endSession);
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    const QByteArray frame = frameOf(1);
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
    reveal(90);
    LogCapture log;
    scanDone();
    const QString image = sqlite(file(), "SELECT MediaFiles FROM ScanResults");
    QVERIFY(!image.isEmpty());
    // The model, not yet started over, reports its estimate again, the
    // probe still on the cow. A second image would have a name of its own.
    QVERIFY(nextWallClockMillisecond());
    for (float progress : {0.97f, 0.98f}) {
        AgingProgress again = settled(90);
        again.progress = progress;
        emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
        emit m_Workflow->notifyAiResult(QVariant::fromValue(again));
    }
    QCOMPARE(m_Workflow->getSessionState(), State::Committed);
    if (endSession) {
        QVERIFY(QMetaObject::invokeMethod(m_Workflow, "handleEndSessionRequested"));
        QCOMPARE(m_Workflow->getSessionState(), State::NoSession);
        if (BeefWorkflowReviewDialog* review = m_Workflow->getReviewDialog())
            review->close();
    } else {
        newCow("13");
        QCOMPARE(m_Workflow->getCurrentCow().dangleTag, QString("13"));
    }
    QCOMPARE(rows(), QString("1|90|pregnant"));
    QCOMPARE(sqlite(file(), "SELECT MediaFiles FROM ScanResults"), image);
    QVERIFY(QFile::exists(m_Root->file(QString(quellmar::c_ProofImageDir) + image)));
    QCOMPARE(log.messages().filter(QRegularExpression("^committed ")).size(), 1);
}

void TestBeefWorkflow::mismatchDialogAnswers_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<State>("state");
    QTest::newRow("Accept") << 0 << "130" << State::Committed;
    QTest::newRow("Re-Scan") << 1 << "90" << State::Committed;
    QTest::newRow("Skip") << 2 << "90" << State::Committed;
    QTest::newRow("closed") << -1 << "90" << State::Committed;
}

void TestBeefWorkflow::mismatchDialogAnswers()
{
    QFETCH(int, button);
    QFETCH(QString, stored);
    QFETCH(State, state);
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    rescanDisagrees();
    bool answered = false;
    answerModal<BeefWorkflowRescanMismatchDialog>(
        [button](BeefWorkflowRescanMismatchDialog* d) {
            if (button < 0)
                d->close();
            else
                press(d->buttons().at(button));
        },
        &answered);
    scanDone();
    QVERIFY(answered);
    QCOMPARE(rows("DaysPreg"), stored);
    QCOMPARE(m_Workflow->getSessionState(), state);
    QCOMPARE(m_Workflow->getTotalCount(), 1);
}

void TestBeefWorkflow::mismatchEditOpensCurrentCowAfterTheCommit()
{
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    rescanDisagrees();
    answerModal<BeefWorkflowRescanMismatchDialog>(
        [](BeefWorkflowRescanMismatchDialog* d) { press(d->buttons().at(3)); });
    // The commit runs inside Freeze, whose frozen state takes the keypad
    // for the main window when the freeze returns: the Current Cow dialog
    // opens only after that, so that it keeps the keys.
    scanDone();
    QVERIFY(!m_Workflow->getCurrentCowDialog());
    QCOMPARE(m_Workflow->getSessionState(), State::RescanRevealed);
    QTRY_VERIFY(m_Workflow->getCurrentCowDialog() && m_Workflow->getCurrentCowDialog()->isVisible());
    BeefWorkflowCurrentCowDialog* dialog = m_Workflow->getCurrentCowDialog();
    QCOMPARE(dialog->ageEdit()->getValue(), 130);
    // OK settles the mismatch with the age shown.
    press(dialog->okButton());
    QCOMPARE(rows("DaysPreg, AgeConfidence"), QString("130|User"));
}

// The soft keys reach the bar behind a question about the scan as the Pro
// keypad sends them; the bar takes none of them until the question is
// answered, so no menu can end it unanswered.
void TestBeefWorkflow::softKeysWaitWhileTheOperatorIsAsked()
{
    QWidget window;
    window.resize(1024, 768);
    auto* bar = new BaseButtonBar("BottomButtonBar", &window, &window);
    QAction relay("Bluetooth Relay");
    QSignalSpy opened(&relay, &QAction::triggered);
    bar->setBaseActions({nullptr, &relay, nullptr, nullptr, nullptr});
    KitServices::Instance()->setBottomButtonBar(bar);
    window.show();
    const auto softKey = [bar](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
    };
    openSession(IdMode::VID, Rule::All);
    newCow("12");
    reveal(90);
    bool keysHeld = false;
    answerModal<BeefWorkflowConfirmDialog>([&](BeefWorkflowConfirmDialog* d) {
        softKey(Qt::Key_F2);
        QCoreApplication::processEvents();
        keysHeld = opened.isEmpty() && d->isVisible();
        press(d->buttons().at(0));
    });
    scanDone();
    modelStartsOver();
    reveal(130);
    answerModal<BeefWorkflowRescanMismatchDialog>([&](BeefWorkflowRescanMismatchDialog* d) {
        softKey(Qt::Key_F2);
        QCoreApplication::processEvents();
        keysHeld = keysHeld && opened.isEmpty() && d->isVisible();
        press(d->buttons().at(0));
    });
    scanDone();
    KitServices::Instance()->setBottomButtonBar(nullptr);
    QVERIFY(keysHeld);
    QCOMPARE(rows("DaysPreg"), QString("130"));
    QVERIFY(bar->isEnabled());
    softKey(Qt::Key_F2);
    QTRY_COMPARE(opened.count(), 1);
}

void TestBeefWorkflow::parkedWhileNewCowDialogOpen()
{
    openSession(IdMode::VID, Rule::Open);
    newCow("12");
    // The scan ends open while the operator types the next cow: parked.
    QVERIFY(key(Quellmar::Key_Select));
    LogCapture log;
    scanDone();
    QVERIFY(log.contains("confirmation requested while the new-cow dialog is open - parked"));
    QCOMPARE(rows(), QString());
    // Cancelled: the confirmation comes back.
    bool answered = false;
    answerModal<BeefWorkflowConfirmDialog>([](BeefWorkflowConfirmDialog* d) { press(d->buttons().at(0)); }, &answered);
    m_Workflow->getNewCowDialog()->reject();
    QTRY_VERIFY(answered);
    QTRY_COMPARE(rows(), QString("1|0|open"));

    // Parked again, then the new cow accepted: nothing stored for the old one.
    newCow("13");
    QVERIFY(key(Quellmar::Key_Select));
    scanDone();
    BeefWorkflowNewCowDialog* dialog = m_Workflow->getNewCowDialog();
    dialog->vidEdit()->setText("14");
    press(dialog->okButton());
    QCOMPARE(m_Workflow->getCurrentCow().dangleTag, QString("14"));
    QCOMPARE(m_Workflow->getSessionState(), State::Unscanned);
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM ScanResults"), QString("1"));
}

void TestBeefWorkflow::estimateDuringDialogIsDeferred()
{
    openSession(IdMode::VID, Rule::All);
    newCow("12");
    reveal(90);
    // While the confirmation is open a fresh estimate arrives: applied
    // after the dialog, it reopens the result.
    answerModal<BeefWorkflowConfirmDialog>([this](BeefWorkflowConfirmDialog* d) {
        reveal(40);
        QCOMPARE(m_Workflow->getEstimate().days, 90);
        press(d->buttons().at(0));
    });
    QVERIFY(!m_Workflow->resolvePendingResult());
    QCOMPARE(rows(), QString("1|90|pregnant"));
    QCOMPARE(m_Workflow->getSessionState(), State::RescanRevealed);
    QCOMPARE(m_Workflow->getEstimate().days, 40);
    // A second commit while one runs is refused.
    answerModal<BeefWorkflowRescanMismatchDialog>([this](BeefWorkflowRescanMismatchDialog* d) {
        LogCapture log;
        QVERIFY(!m_Workflow->commitCurrentResult(BeefWorkflow::CommitMode::Interactive));
        QVERIFY(log.contains("commit trigger received while a commit is already in flight - ignored"));
        press(d->buttons().at(2));
    });
    QVERIFY(m_Workflow->resolvePendingResult());
    QCOMPARE(rows(), QString("1|90|pregnant"));
}

void TestBeefWorkflow::cowSwitchWaitsForUnresolvedResult()
{
    openSession(IdMode::VID, Rule::All);
    newCow("12");
    reveal(90);
    // The operator sends it to re-scan: the switch to the next cow waits.
    answerModal<BeefWorkflowConfirmDialog>([](BeefWorkflowConfirmDialog* d) { press(d->buttons().at(1)); });
    Cow next;
    next.dangleTag = "13";
    next.RanchId = m_Workflow->getVisit().RanchId;
    m_Workflow->setCurrentCow(next, "first note");
    QCOMPARE(m_Workflow->getCurrentCow().dangleTag, QString("12"));
    QVERIFY(m_Workflow->hasPendingCowSwitch());
    // Confirmed on the next trigger: the switch follows by itself.
    reveal(95);
    answerModal<BeefWorkflowConfirmDialog>([](BeefWorkflowConfirmDialog* d) { press(d->buttons().at(0)); });
    scanDone();
    QTRY_COMPARE(m_Workflow->getCurrentCow().dangleTag, QString("13"));
    QCOMPARE(m_Workflow->getNote(), QString("first note"));
    QCOMPARE(rows(), QString("1|95|pregnant"));
}

void TestBeefWorkflow::newCowShowsTheNumberItGets_data()
{
    QTest::addColumn<int>("outgoing"); // 0 not scanned, 1 scan shown, 2 scan committed
    QTest::addColumn<int>("shown");
    QTest::newRow("after a cow not scanned") << 0 << 1;
    QTest::newRow("after a scan shown, committed by the switch") << 1 << 2;
    QTest::newRow("after a committed scan") << 2 << 2;
}

void TestBeefWorkflow::newCowShowsTheNumberItGets()
{
    QFETCH(int, outgoing);
    QFETCH(int, shown);
    openSession(IdMode::VID, Rule::None);
    newCow("101");
    if (outgoing >= 1)
        reveal(60);
    if (outgoing == 2)
        scanDone();
    QVERIFY(key(Quellmar::Key_Select));
    BeefWorkflowNewCowDialog* dialog = m_Workflow->getNewCowDialog();
    QVERIFY(dialog && dialog->isVisible());
    // The number as the dialog shows it, beside its "Cow #" label.
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog))
            texts << label->text();
    QVERIFY2(texts.contains(QString::number(shown)), qPrintable(texts.join(" / ")));
    QVERIFY2(!texts.contains(QString::number(3 - shown)), qPrintable(texts.join(" / ")));
    QTRY_VERIFY(dialog->vidEdit()->peekKeyboard() && dialog->vidEdit()->peekKeyboard()->isVisible());
    dialog->vidEdit()->peekKeyboard()->setText("102");
    dialog->vidEdit()->peekKeyboard()->buttonClicked(Qt::Key_Enter);
    QTRY_VERIFY(!m_Workflow->getNewCowDialog());
    QCOMPARE(m_Workflow->getCurrentCow().dangleTag, QString("102"));
    // The new cow's scan is stored under the number it was shown with.
    reveal(90);
    scanDone();
    QCOMPARE(sqlite(file(), "SELECT SeqNo FROM ScanResults WHERE DaysPreg = 90"), QString::number(shown));
}

void TestBeefWorkflow::deactivationCommitsSilently()
{
    openSession(IdMode::VID, Rule::All);
    newCow("12");
    reveal(90);
    m_Workflow->deactivate();
    QCOMPARE(rows(), QString("1|90|pregnant"));
    // Re-scanned with other days at deactivation: the stored result stands.
    QString error;
    QVERIFY(m_Workflow->activate(error));
    QVERIFY(QMetaObject::invokeMethod(m_Workflow, "handleContinueSessionRequested",
                                      Q_ARG(QUuid, m_Workflow->getVisit().id)));
    newCow("12");
    QCOMPARE(m_Workflow->getSessionState(), State::Committed);
    reveal(40);
    m_Workflow->deactivate();
    QCOMPARE(rows(), QString("1|90|pregnant"));
}

void TestBeefWorkflow::probeLeavingRunCommits()
{
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    Probe* probe = Probe::Instance();
    emit probe->scanStateChanged(Probe::Run);
    reveal(90);
    emit probe->scanStateChanged(Probe::Update);
    QCOMPARE(rows(), QString());
    emit probe->scanStateChanged(Probe::Run);
    emit probe->scanStateChanged(Probe::Freeze);
    QCOMPARE(rows(), QString("1|90|pregnant"));
}

void TestBeefWorkflow::anonymousSessionAdvances()
{
    openSession(IdMode::None, Rule::None);
    QSignalSpy advanced(m_Workflow, &BeefWorkflow::notifyAnonymousAdvance);
    QCOMPARE(m_Workflow->getUI()->vidRowLabel(), QString("Cow #:"));
    QCOMPARE(m_Workflow->getUI()->vidLabel()->text(), QString("1"));
    reveal(90);
    scanDone();
    // Without automatic advance a new estimate replaces the slot's row,
    // once the operator accepts the changed age.
    modelStartsOver();
    reveal(95);
    bool answered = false;
    answerModal<BeefWorkflowRescanMismatchDialog>(
        [](BeefWorkflowRescanMismatchDialog* d) { press(d->buttons().at(0)); }, &answered);
    scanDone();
    QVERIFY(answered);
    QCOMPARE(rows("SeqNo, DaysPreg, quote(Cow)"), QString("1|95|NULL"));
    QVERIFY(key(Quellmar::Key_Select));
    QCOMPARE(advanced.count(), 1);
    QCOMPARE(m_Workflow->getUI()->vidLabel()->text(), QString("2"));
    reveal(30);
    QVERIFY(key(Quellmar::Key_Select)); // resolves the revealed result first
    QCOMPARE(rows("SeqNo, DaysPreg"), QString("1|95\n2|30"));
    QCOMPARE(m_Workflow->getTotalCount(), 2);
}

void TestBeefWorkflow::ageOverridesAndRegroup_data()
{
    QTest::addColumn<int>("regroup"); // 0 OK, 1 Open, 2 a group button
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("OK unchanged keeps it") << 0 << -1 << 90 << "90|HighConfidence";
    QTest::newRow("OK with a typed age") << 0 << -1 << 70 << "70|User";
    QTest::newRow("Open") << 1 << -1 << 90 << "0|User";
    QTest::newRow("into a range") << 2 << 0 << 90 << "121|User";
    QTest::newRow("already inside") << 2 << 1 << 90 << "90|User";
}

void TestBeefWorkflow::ageOverridesAndRegroup()
{
    QFETCH(int, regroup);
    QFETCH(int, group);
    QFETCH(int, typed);
    QFETCH(QString, stored);
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    reveal(90);
    scanDone();
    QVERIFY(key(Quellmar::Key_TriangleUp));
    BeefWorkflowCurrentCowDialog* dialog = m_Workflow->getCurrentCowDialog();
    QVERIFY(dialog);
    dialog->ageEdit()->setText(QString::number(typed));
    if (regroup == 0)
        press(dialog->okButton());
    else if (regroup == 1)
        press(dialog->openButton());
    else
        press(dialog->groupButtons().at(group));
    QCOMPARE(rows("DaysPreg, AgeConfidence"), stored);
}

void TestBeefWorkflow::proofImageReadBack()
{
    openSession(IdMode::Both, Rule::None);
    newCow("12", "982000000000012");
    QVERIFY(key(Quellmar::Key_TriangleUp));
    BeefWorkflowCurrentCowDialog* current = m_Workflow->getCurrentCowDialog();
    current->findChildren<BaseLineEdit*>().last()->setText("calm\nleft horn");
    m_Workflow->applyNote("calm\nleft horn");
    current->close();
    QByteArray frame = frameOf(0);
    for (int y = 0; y < BeefWorkflow::c_FrameHeight; ++y)
        std::fill_n(frame.data() + y * BeefWorkflow::c_FrameWidth, BeefWorkflow::c_FrameWidth, char(y / 3));
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
    reveal(85.4f, AgingDiagnosticResult::LowConfidence);
    scanDone();
    const QString name = sqlite(file(), "SELECT MediaFiles FROM ScanResults");
    QVERIFY2(QRegularExpression("^beef-\\d{8}-\\d{9}\\.jpg$").match(name).hasMatch(), qPrintable(name));
    const QString path = m_Root->file(QString(quellmar::c_ProofImageDir) + name);

    // An independent decoder: 1024 x 768 grey, the rows' values kept.
    QProcess djpeg;
    djpeg.start("djpeg", {"-pnm", path});
    QVERIFY(djpeg.waitForFinished(60000));
    QCOMPARE(djpeg.exitCode(), 0);
    const QByteArray pgm = djpeg.readAllStandardOutput();
    QVERIFY2(pgm.startsWith("P5\n1024 768\n255\n"), pgm.left(20).constData());
    const QByteArray pixels = pgm.mid(pgm.size() - BeefWorkflow::c_FrameBytes);
    QVERIFY(qAbs(int(uchar(pixels.at(300 * 1024 + 500))) - 100) <= 3);

    // The ten entries in their order, the note's line break kept.
    const QString visit = dbId(m_Workflow->getVisit().id);
    const QString cow = dbId(m_Workflow->getCurrentCow().id);
    QCOMPARE(exiftoolComments(path),
             (QStringList{"VisitUID: " + visit, "CowUID: " + cow, "VID: 12", "EID: 982000000000012",
                          "PregState: pregnant", "DaysPreg: 85", "AgeDelta: 4.0", "AgeConfidence: LowConfidence",
                          "Group: G2, P", "Note: calm\nleft horn"}));
}

void TestBeefWorkflow::proofFrameFromSaturatedRuns()
{
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    // Three saturated results make no qualifying run: the best score wins.
    QVector<QByteArray> frames;
    for (int i = 0; i < 20; ++i)
        frames << frameOf(i);
    auto feed = [this](float score, bool saturated, const QByteArray* frame) {
        emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(score, saturated, frame)));
    };
    feed(0.6f, false, &frames[1]);
    for (int i = 2; i <= 4; ++i)
        feed(0.7f, true, &frames[i]);
    feed(0.2f, false, &frames[5]);
    QVERIFY(!m_Workflow->isProofFromRun());
    QCOMPARE(m_Workflow->getProofFrame().at(0), char(2));
    // A run of 10 keeps the frames at depths 6 and 9 and takes 6 (nearer 5);
    // a saturated result without a frame lengthens the run all the same.
    for (int depth = 1; depth <= 10; ++depth)
        feed(0.99f, true, depth == 8 ? nullptr : &frames[depth + 9 > 19 ? 19 : depth + 9]);
    feed(0.1f, false, nullptr);
    QVERIFY(m_Workflow->isProofFromRun());
    QCOMPARE(m_Workflow->getProofDepth(), 6);
    QCOMPARE(m_Workflow->getProofRunLength(), 10);
    QCOMPARE(m_Workflow->getProofFrame().at(0), char(15));
    // A shorter run later does not replace it; an equal one does.
    for (int depth = 1; depth <= 5; ++depth)
        feed(0.99f, true, &frames[1]);
    feed(0.1f, false, nullptr);
    QCOMPARE(m_Workflow->getProofRunLength(), 10);
    for (int depth = 1; depth <= 10; ++depth)
        feed(0.99f, true, &frames[depth]);
    feed(0.1f, false, nullptr);
    QCOMPARE(m_Workflow->getProofFrame().at(0), char(6));
    // An open result gets no image even with a proof frame.
    scanDone();
    QCOMPARE(rows("DaysPreg, quote(MediaFiles)"), QString("0|NULL"));
}

// The detector's frames are 1024 x 768; a frame of another size must not
// be read as one.
void TestBeefWorkflow::proofFrameOfWrongSizeIsRefused()
{
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    const QByteArray small = frameOf(9, 1000);
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &small)));
    reveal(90);
    LogCapture log;
    scanDone();
    QVERIFY(log.mentions("proof frame of 1000 bytes"));
    QCOMPARE(rows("DaysPreg, quote(MediaFiles)"), QString("90|NULL"));
    QVERIFY(QDir(m_Root->file(quellmar::c_ProofImageDir)).entryList({"*.jpg"}, QDir::Files).isEmpty());
}

// The reset's purge while the workflow is active: the open store is closed
// and reopened empty, and the pending result is not written afterwards
// (neither into the deleted file nor into the new one).
void TestBeefWorkflow::purgeOfActiveWorkflowLeavesNothingBehind()
{
    // A running visit: a stored result with its proof image and an open one.
    openSession(IdMode::VID, Rule::None);
    newCow("12");
    const QByteArray frame = frameOf(3);
    emit m_Workflow->notifyAiResult(QVariant::fromValue(detector(0.9f, false, &frame)));
    reveal(90);
    scanDone();
    reveal(91);
    const WorkflowResetInfo info = BeefWorkflow::getResetInfo(m_Manager.get());
    QVERIFY(info.hasStoredData());

    // The reset entry, for the active workflow, closes its store before the
    // files go: the session is over, and nothing it does later writes into
    // a deleted file or brings the old data back.
    QVERIFY(m_Workflow->purgeAllData());
    QCOMPARE(m_Workflow->getSessionState(), State::NoSession);
    QVERIFY(m_Workflow->getDb()->isOpen());
    scanDone();
    m_Workflow->deactivate();
    QCOMPARE(sqlite(file(), "SELECT count(*) FROM ScanResults; SELECT count(*) FROM Ranches;"), QString("0\n0"));
    QVERIFY(QDir(m_Root->file(quellmar::c_ProofImageDir)).entryList({"*.jpg"}, QDir::Files).isEmpty());
    // With no workflow active the entry removes the files alone.
    QVERIFY(info.purgeAllData());
    QVERIFY(!QFile::exists(file()));
}

void TestBeefWorkflow::overlayLampsAndBar_data()
{
    QTest::addColumn<float>("horn");
    QTest::addColumn<float>("ovary");
    QTest::addColumn<QColor>("uterusColor");
    QTest::addColumn<QColor>("ovaryColor");
    QTest::newRow("97: green") << 0.97f << 0.61f << QColor(0, 255, 0) << QColor(0, 255, 0);
    QTest::newRow("50: orange") << 0.5f << 0.6f << QColor(255, 165, 0) << QColor(255, 165, 0);
    QTest::newRow("95 is not above 95") << 0.95f << 0.31f << QColor(255, 165, 0) << QColor(255, 165, 0);
    QTest::newRow("low: red") << 0.3f << 0.3f << QColor(255, 0, 0) << QColor(255, 0, 0);
}

void TestBeefWorkflow::overlayLampsAndBar()
{
    QFETCH(float, horn);
    QFETCH(float, ovary);
    BeefWorkflowUI* ui = m_Workflow->getUI();
    QCOMPARE(ui->type(), int(Quellmar::GraphicsType_Coral));
    ui->handleAiResult(QVariant::fromValue(detector(0.f, false, nullptr, horn, ovary)));
    QTEST(ui->light("Uterus")->m_color, "uterusColor");
    QTEST(ui->light("Ovary")->m_color, "ovaryColor");
    // Invalid results score -1: red.
    ui->handleAiResult(QVariant::fromValue(CoralDetectorResult()));
    QCOMPARE(ui->light("Uterus")->m_value, -100);
    QCOMPARE(ui->light("Uterus")->m_color, QColor(255, 0, 0));

    ui->handleAiResult(QVariant::fromValue(CoralDiagnosticResult{232}));
    QCOMPARE(ui->progressColor(), QColor(255, 165, 0));
    ui->handleAiResult(QVariant::fromValue(CoralDiagnosticResult{233}));
    QCOMPARE(ui->progressColor(), QColor(0, 255, 0));
    ui->setRequiredFeatureThreshold(25);
    QCOMPARE(ui->progressBar()->maximum(), 30);
    ui->setRequiredFeatureThreshold(-1);
    QCOMPARE(ui->progressBar()->maximum(), 30);
    ui->handleAiResult(QVariant::fromValue(settled(300.f, AgingDiagnosticResult::Over210Days)));
    QCOMPARE(ui->daysLabel()->text(), QString("215+"));
    ui->handleAiResult(QVariant::fromValue(settled(85.f, AgingDiagnosticResult::HighConfidence, 5.f)));
    QCOMPARE(ui->daysLabel()->text(), QString::fromUtf8("85 \u00b1 5"));
    QCOMPARE(ui->daysLabel()->color(), QColor(0, 255, 0));
    ui->daysLabel()->setDays(1, QColor());
    QCOMPARE(ui->daysLabel()->text(), QString("1 day"));
    ui->daysLabel()->setDays(0, QColor());
    QCOMPARE(ui->daysLabel()->text(), QString("Open"));
    ui->daysLabel()->setDays(-1, QColor(0, 255, 0));
    QCOMPARE(ui->daysLabel()->text(), QString("Unknown"));
    QCOMPARE(ui->daysLabel()->color(), QColor(255, 165, 0));
}

void TestBeefWorkflow::overlayCountersAndRows()
{
    BeefWorkflowUI* ui = m_Workflow->getUI();
    QCOMPARE(ui->counters().size(), 6);
    QVERIFY(ui->noSessionHint()->isVisibleTo(ui->container()));
    ui->highlightMatchedGroups({"G9"});
    ui->updateCounters({"G1", "Total"}, {3, 7});
    QPointer<BeefWorkflowUI::CounterLabel> g1 = ui->counter("G1");
    QCOMPARE(g1->text(), QString("3"));
    ui->updateCounters({"G1", "Total"}, {4, 8});
    QCOMPARE(ui->counter("G1"), g1.data()); // refreshed, not rebuilt
    QCOMPARE(g1->text(), QString("4"));
    LogCapture log;
    ui->updateCounters({"G1"}, {1});
    QVERIFY(log.contains("updateCounters called without Total: G1"));
    QCOMPARE(g1->text(), QString("4"));
    ui->updateCounters({"G9", "Total"});
    QVERIFY(ui->counter("G9")->isHighlighted()); // named before it existed

    // Each key hint keeps clear of its key's icon: the hint without a
    // session in its own row, the two of a session in theirs.
    auto hintGaps = [ui](QWidget* hints) {
        ui->container()->adjustSize();
        const QList<QLabel*> labels = hints->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QStringList gaps;
        for (int i = 0; i + 1 < labels.size(); i += 2)
            gaps << labels.at(i)->text() + ' ' +
                    QString::number(labels.at(i + 1)->geometry().left() - labels.at(i)->geometry().right() - 1);
        return gaps;
    };
    QCOMPARE(hintGaps(ui->noSessionHint()), QStringList{"No session \u2014 press 6"});

    // The rows by identification mode, during a session.
    ui->setSessionActive(true);
    QCOMPARE(hintGaps(ui->sessionHints()), (QStringList{"Next cow \u2014 press 6", "Edit cow \u2014 press 6"}));
    const struct {
        IdMode mode;
        bool vid;
        bool eid;
        const char* label;
    } modes[] = {{IdMode::None, true, false, "Cow #:"},
                 {IdMode::VID, true, false, "VID:"},
                 {IdMode::EID, false, true, "VID:"},
                 {IdMode::Both, true, true, "VID:"}};
    for (const auto& m : modes) {
        ui->setIdMode(m.mode);
        QCOMPARE(ui->vidLabel()->isVisibleTo(ui->container()), m.vid);
        QCOMPARE(ui->eidLabel()->isVisibleTo(ui->container()), m.eid);
        QCOMPARE(ui->vidRowLabel(), QString(m.label));
    }
    ui->setCowTags("7", "982");
    ui->setCowNumber(12); // a number only shows in an anonymous session
    QCOMPARE(ui->vidLabel()->text(), QString("7"));
    ui->setIdMode(IdMode::None);
    ui->setCowNumber(12);
    QCOMPARE(ui->vidLabel()->text(), QString("12"));
    ui->setCowTags(" ", "982");
    QCOMPARE(ui->vidLabel()->text(), QString("unknown"));
    QVERIFY(!ui->noSessionHint()->isVisibleTo(ui->container()));
}

// A tag with markup in it, read or typed, on the overlay over the live
// image and in the commit's dialogs, and a group named so (the session's
// configuration, which the phone app or a herd's file may have set) on the
// overlay's counters, each on a shown window: drawn as its characters, a
// few lines tall, the overlay's age readout and counters still on the
// screen.
void TestBeefWorkflow::tagsAreShownAsText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        for (const char* path :
             {"tag read, overlay's EID", "typed VID, overlay's VID", "tag read, confirm dialog",
              "tag read, mismatch dialog", "tag read, confirm dialog's note", "group's name, overlay's counter"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(path, markup))) << QString(path) << markup;
}

void TestBeefWorkflow::tagsAreShownAsText()
{
    QFETCH(QString, path);
    QFETCH(QString, markup);
    QGraphicsView view(&m_Host->scene);
    view.setGeometry(0, 0, 1024, 768);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BeefWorkflowUI* ui = m_Workflow->getUI();
    const auto tag = [&markup] {
        QVERIFY(Settings::Instance()->set("BluetoothTag", QVariant(markup)) == Settings::SUCCESS);
    };
    QString misread = "not shown";
    const auto look = [&misread, &markup](QWidget* window) {
        QTRY_VERIFY(window->isVisible());
        misread = OutsideText::misread(window, markup);
    };
    if (path.startsWith("tag read, overlay")) {
        openSession(IdMode::Both, Rule::None);
        tag();
        QCOMPARE(ui->eidLabel()->text(), markup);
        look(ui->container());
    } else if (path.startsWith("group's name")) {
        QVector<SessionConfig::GroupConfig> groups(m_Workflow->getDb()->getSessionConfigGroupColumns().size());
        QVERIFY(!groups.isEmpty());
        groups.first().enabled = true;
        groups.first().custom = true;
        groups.first().name = markup;
        groups.first().maxDays = 100;
        openSession(IdMode::None, Rule::None, "Hill", groups);
        QVERIFY(ui->counter(markup));
        look(ui->container());
    } else if (path.startsWith("typed VID")) {
        openSession(IdMode::VID, Rule::None);
        newCow(markup);
        look(ui->container());
    } else if (path == "tag read, mismatch dialog") {
        openSession(IdMode::Both, Rule::None);
        tag();
        rescanDisagrees();
        bool answered = false;
        answerModal<BeefWorkflowRescanMismatchDialog>(
            [&look](BeefWorkflowRescanMismatchDialog* d) {
                look(d);
                press(d->buttons().at(0));
            },
            &answered);
        scanDone();
        QVERIFY(answered);
    } else {
        const bool note = path.endsWith("note");
        openSession(IdMode::Both, Rule::All);
        tag();
        reveal(90);
        bool answered = false;
        answerModal<BeefWorkflowConfirmDialog>(
            [&look, note](BeefWorkflowConfirmDialog* d) {
                if (!note) {
                    look(d);
                    press(d->buttons().at(0));
                    return;
                }
                // The note's editor, drawn inside the dialog, shows the tags
                // as rows; it is closed before the confirmation is answered.
                auto* poll = new QTimer(answerers());
                QObject::connect(poll, &QTimer::timeout, [poll, d, &look] {
                    auto* editor = d->findChild<BeefWorkflowCurrentCowDialog*>();
                    if (!editor || !editor->isVisible())
                        return;
                    poll->stop();
                    look(editor);
                    editor->reject();
                    QTimer::singleShot(0, d, [d] { press(d->buttons().at(0)); });
                });
                poll->start(10);
                press(d->buttons().last());
            },
            &answered);
        scanDone();
        QVERIFY(answered);
        QCOMPARE(m_Workflow->getSessionState(), State::Committed);
    }
    QCOMPARE(misread, QString());
    // The overlay keeps its height whatever the tag: the age readout and the
    // counters below the tags stay on the 768-pixel screen.
    QVERIFY2(ui->container()->sizeHint().height() < 768 - 100,
             qPrintable(QString::number(ui->container()->sizeHint().height())));
}

QTEST_MAIN(TestBeefWorkflow)
#include "tst_beefworkflow.moc"
