// The workflow framework: the base's hooks, one activation through each of
// its paths, the manager's choices, the AI model hand-over and the keys.

#include "WaitMarks.h"
#include "WorkflowTestSupport.h"

#include "coral/KelbryManager.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowActivator.h"
#include "workflows/WorkflowManager.h"

#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Qt's complaints about a text given too few or too many arguments.
QStringList g_ArgWarnings;
// The handler that was in place before catchArgWarnings(). The activation test fills it on
// installing and puts it back through a scope guard.
QtMessageHandler g_PreviousHandler = nullptr;
// Collects the messages that start with "QString::arg" and passes every message on, so the normal
// test output still appears while the test counts the complaints.
void catchArgWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QString::arg")))
        g_ArgWarnings << message;
    if (g_PreviousHandler)
        g_PreviousHandler(type, context, message);
}

// A workflow that records its hooks; each answer can be set.
class ProbeWorkflow : public Workflow {
    Q_OBJECT

public:
    // The model is set in the constructor, so the factory in registerProbe() hands the manager a
    // workflow that already knows which model it needs.
    ProbeWorkflow(Quellmar::WorkflowId id, WorkflowManager* manager, Quellmar::KelbryModel model)
        : Workflow(id, manager)
    {
        setKelbryModel(model);
    }
    bool connectCoral(KelbryManager*) override { return hook("connectCoral", connectOk); }
    // The text given on failure comes back as the tail of the manager's message: "no herd" ends up
    // in "Failed to initialize workflow Dudav Workflow, no herd".
    bool initialize(QString& error) override
    {
        error = initializeOk ? QString() : QStringLiteral("no herd");
        return hook("initialize", initializeOk);
    }
    // Answers true for any key, so the manager's event filter is expected to report a key as
    // consumed exactly when it passed it on to the workflow.
    bool filterKeyEvent(QKeyEvent* event) override
    {
        keys << event->key();
        return true;
    }
    // Counts the calls, so a test can tell a fresh request from an item that getGUI() already
    // holds.
    QGraphicsItem* createGUI() override
    {
        ++guiAsks;
        return makeGui ? new QGraphicsRectItem : nullptr;
    }
    // duringActivate runs before the hook is logged. Whatever it sets off inside the call
    // therefore stands ahead of "activated" in the log, and a deactivated() logged behind it must
    // have come after the callback returned.
    bool activated(QString& error) override
    {
        error = activateOk ? QString() : QStringLiteral("no phone");
        if (duringActivate)
            duringActivate();
        return hook("activated", activateOk);
    }
    void deactivated() override { hook("deactivated", true); }
    // Not a hook of the base: the initializer from registerProbe() calls it. A null dialog is
    // logged under another name, so a dialog that died too early shows up in the log comparison.
    bool initializeFrom(QDialog* dialog)
    {
        return hook(dialog ? "initializeFrom" : "initializeFrom null", fromDialogOk);
    }

    // Logs the name and hands the answer through, which lets a hook record and reply in one
    // statement. Without a log it just answers.
    bool hook(const char* name, bool answer)
    {
        if (log)
            *log << QString::fromLatin1(name);
        return answer;
    }

    // The knobs are static because the manager creates the workflow through a factory, so a test
    // has no instance to configure beforehand. They outlive a test, which is why init() sets them
    // all back.
    static inline QStringList* log = nullptr;
    static inline bool connectOk = true, initializeOk = true, activateOk = true, fromDialogOk = true, makeGui = false;
    static inline std::function<void()> duringActivate;
    QList<int> keys;
    int guiAsks = 0;
};

// An item that is also a QObject and can therefore be owned both as a scene item and as a QObject
// child. Its destructor counts, so a missing deletion shows as 0.
class GuiObject : public QGraphicsObject {
public:
    explicit GuiObject(int* deletions)
        : m_Deletions(deletions)
    {
    }
    ~GuiObject() override { ++*m_Deletions; }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override { }

private:
    // Belongs to the test and must outlive the item, since the destructor writes through it.
    int* m_Deletions;
};

} // namespace

// Qt Test runs each private slot as a test, apart from init() and cleanup(), which run around
// every test and every data row, and the _data slot, which fills the table for the test of the
// same name.
class TestWorkflows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void baseHooksKeepTheActiveFlagAndTheSceneItem();
    void activationPathsEndInDoneOrFailed_data();
    void activationPathsEndInDoneOrFailed();
    void setupDialogIsShownAndItsOutcomeDecides();
    void userModelChoiceSurvivesAWorkflowThatSwitchesIt();
    void managerRefusesAndAbortsAsTheUserExpects();
    void keysReachTheWorkflowOnlyInNormalOrDebugReplay();
    void resetAndDebugReplayEntries();

private:
    void registerProbe(Quellmar::WorkflowId id, Quellmar::KelbryModel model, bool withDialog = false);

    std::unique_ptr<TestRoot> m_Root;
    std::unique_ptr<FakeWorkflowHost> m_Host;
    std::unique_ptr<KelbryManager> m_Kelbry;
    std::unique_ptr<WorkflowManager> m_Manager;
    std::unique_ptr<WorkflowSettings> m_Settings;
    QStringList m_Log;
    // Guarded pointers, because a dialog may be deleted by its user before the test ends. The
    // entry then turns null, which the tests check and cleanup() relies on.
    QList<QPointer<QDialog>> m_Dialogs;
};

// Builds a fresh set of objects for every test and data row. The order matters: the manager takes
// the Kelbry manager and the host, and the settings take both managers. A failed QVERIFY here
// makes Qt Test skip the test itself.
void TestWorkflows::init()
{
    m_Root = std::make_unique<TestRoot>();
    m_Host = std::make_unique<FakeWorkflowHost>();
    m_Kelbry = std::make_unique<KelbryManager>(nullptr, nullptr);
    m_Manager = std::make_unique<WorkflowManager>(m_Kelbry.get(), nullptr, m_Host.get());
    m_Settings = std::make_unique<WorkflowSettings>(m_Manager.get(), m_Kelbry.get());
    QVERIFY(m_Settings->loaded);
    m_Log.clear();
    m_Dialogs.clear();
    ProbeWorkflow::log = &m_Log;
    ProbeWorkflow::connectOk = ProbeWorkflow::initializeOk = ProbeWorkflow::activateOk = true;
    ProbeWorkflow::fromDialogOk = true;
    ProbeWorkflow::makeGui = false;
    ProbeWorkflow::duringActivate = nullptr;
}

// The manager goes first, while the Kelbry manager and the host it was given still exist. The
// dialogs follow once no manager is left to use them.
void TestWorkflows::cleanup()
{
    m_Manager.reset();
    m_Settings.reset();
    m_Kelbry.reset();
    m_Host.reset();
    // Dialogs that are already gone are null by now, and deleting null does nothing.
    qDeleteAll(m_Dialogs);
    m_Root.reset();
}

// Registers a factory for ProbeWorkflow under the given id. Without withDialog both dialog
// functions stay empty, and the activation is expected to run through without a setup dialog.
void TestWorkflows::registerProbe(Quellmar::WorkflowId id, Quellmar::KelbryModel model, bool withDialog)
{
    WorkflowActivator::SetupDialogFactory dialogFactory;
    WorkflowActivator::SetupDialogInitializer initializer;
    if (withDialog) {
        // The dialog is noted on creation, so a test can wait for it, then accept or reject it in
        // the user's place.
        dialogFactory = [this](QWidget* parent) {
            auto* dialog = new QDialog(parent);
            m_Dialogs << dialog;
            return dialog;
        };
        // The cast holds because the factory registered together with this initializer makes
        // nothing but ProbeWorkflow objects.
        initializer = [](Workflow* workflow, QDialog* dialog) {
            return static_cast<ProbeWorkflow*>(workflow)->initializeFrom(dialog);
        };
    }
    m_Manager->registerWorkflow(
        id, [id, model](WorkflowManager* manager) { return new ProbeWorkflow(id, manager, model); }, dialogFactory,
        initializer);
}

// Drives a workflow directly, with no manager, to pin down what the base class does around the
// hooks.
void TestWorkflows::baseHooksKeepTheActiveFlagAndTheSceneItem()
{
    // Never active: deactivate touches neither the hook nor a tracked dialog.
    QStringList log;
    // The local list replaces the shared log. It is declared before the workflow, so it is
    // destroyed after it, and init() points the log back to m_Log for the next test.
    ProbeWorkflow::log = &log;
    ProbeWorkflow workflow(Quellmar::WorkflowId::Palvek, nullptr, Quellmar::KelbryModel::None);
    QDialog tracked;
    QSignalSpy rejected(&tracked, &QDialog::rejected);
    workflow.trackBlockingDialog(&tracked);
    workflow.deactivate();
    QVERIFY(log.isEmpty());
    QCOMPARE(rejected.count(), 0);

    // Active: the open dialog is rejected before deactivated() runs.
    QString error;
    QVERIFY(workflow.activate(error));
    QVERIFY(workflow.isActive());
    // Connected only now, so the list shows the rejection and the hooks in one sequence. The first
    // deactivate() was checked through the spy instead.
    connect(&tracked, &QDialog::rejected, [&log] { log << "rejected"; });
    workflow.deactivate();
    QCOMPARE(log, (QStringList{"activated", "rejected", "deactivated"}));
    QVERIFY(!workflow.isActive());
    {
        // A tracked dialog already gone is skipped.
        auto* gone = new QDialog;
        // The pointer is dead before activate() and deactivate() run. Rejecting it blindly would
        // touch freed memory.
        workflow.trackBlockingDialog(gone);
        delete gone;
        QVERIFY(workflow.activate(error));
        workflow.deactivate();
    }

    // createGUI() is asked until it gives an item, which then stays.
    QVERIFY(!workflow.getGUI());
    // Two calls without an item give two requests, so a null answer is not remembered. The third
    // request below yields the item and the fourth call is served from it, which leaves the count
    // at 3.
    QVERIFY(!workflow.getGUI());
    QCOMPARE(workflow.guiAsks, 2);
    ProbeWorkflow::makeGui = true;
    QGraphicsItem* item = workflow.getGUI();
    QVERIFY(item);
    QCOMPARE(workflow.getGUI(), item);
    QCOMPARE(workflow.guiAsks, 3);

    // A QGraphicsObject child of the workflow is deleted once.
    int deletions = 0;
    {
        // The item has two owners here: the workflow that got it from createGUI() and the QObject
        // parent. The inner block ends the workflow's life, so that the count can be read
        // afterwards.
        class ObjectWorkflow : public Workflow {
        public:
            explicit ObjectWorkflow(int* deletions)
                : Workflow(Quellmar::WorkflowId::BeefWorkflow, nullptr)
                , m_Deletions(deletions)
            {
            }
            QGraphicsItem* createGUI() override
            {
                auto* object = new GuiObject(m_Deletions);
                // This is the QObject parent, not the parent item: it makes the item a child that
                // QObject's destructor would delete as well.
                object->setParent(this);
                return object;
            }
            int* m_Deletions;
        } owner(&deletions);
        QVERIFY(owner.getGUI());
    }
    QCOMPARE(deletions, 1);

    // A default-constructed workflow has no id, manager or main window, and its getters must cope
    // with that.
    const Workflow invalid;
    QCOMPARE(invalid.getId(), Quellmar::WorkflowId::None);
    QVERIFY(!invalid.getManager());
    QVERIFY(!invalid.isValid());
    QVERIFY(!invalid.getMainWindow());
    // The name is the id's key, the display name the text for the user. The manager's messages use
    // both: an unknown id is reported by key, a failed activation by display name.
    QCOMPARE(workflow.getName(), QStringLiteral("Palvek"));
    QCOMPARE(workflow.getDisplayName(), QStringLiteral("Ferrowyn"));
}

// Each row breaks at most one step. The hooks column shows how far the activation came, the error
// column what the manager reports about it.
void TestWorkflows::activationPathsEndInDoneOrFailed_data()
{
    // Held as a number and cast to KelbryModel in the test. With 0 no model is needed, so
    // connectCoral() is not expected; 2 is the one the load error calls the Aging model.
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // empty: the activation completes
    // The exact list of logged hooks in order, so a hook called too often or too early fails the
    // row too.
    QTest::addColumn<QStringList>("hooks");

    const QStringList full{"initialize", "connectCoral", "activated"};
    QTest::newRow("no model") << 0 << ""
                              << "" << QStringList{"initialize", "activated"};
    QTest::newRow("model") << 2 << ""
                           << "" << full;
    QTest::newRow("initialize fails") << 0 << "initialize"
                                      << "Failed to initialize workflow Dudav Workflow, no herd"
                                      << QStringList{"initialize"};
    // The disclaimer and the loading of the model both come after initialize() and before
    // connectCoral(), so a failure in either leaves just "initialize" in the log.
    QTest::newRow("disclaimer declined") << 2 << "disclaimer"
                                         << "Failed to activate workflow Dudav Workflow, Kelbry disclaimer was declined"
                                         << QStringList{"initialize"};
    QTest::newRow("model does not load") << 2 << "load"
                                         << "Failed to activate workflow Dudav Workflow, failed loading Aging model!"
                                         << QStringList{"initialize"};
    QTest::newRow("connectCoral fails") << 2 << "connect"
                                        << "Failed to connect Kelbry manager to workflow Dudav Workflow"
                                        << QStringList{"initialize", "connectCoral"};
    // Active by then: it is deactivated again in Failed.
    QTest::newRow("activate fails") << 0 << "activate"
                                    << "Failed to activate workflow Dudav Workflow, no phone"
                                    << QStringList{"initialize", "activated"};
    // The user chooses None while the disclaimer shows: it is rejected.
    QTest::newRow("aborted at the disclaimer")
        << 2 << "abort at disclaimer"
        << "Failed to activate workflow Dudav Workflow, Kelbry disclaimer was declined" << QStringList{"initialize"};
    // The abort comes from inside activated(), which still answers true. The workflow did become
    // active, so deactivated() must follow.
    QTest::newRow("aborted while activating")
        << 0 << "abort"
        << "Workflow activation aborted" << QStringList{"initialize", "activated", "deactivated"};
}

// Starts the activation through the setting, as a user would, and compares hooks, signals, host
// and setting at the end. Success leaves at the return in the middle; what follows it holds for
// failures.
void TestWorkflows::activationPathsEndInDoneOrFailed()
{
    QFETCH(int, model);
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(QStringList, hooks);
    const auto id = Quellmar::WorkflowId::BeefWorkflow;
    registerProbe(id, Quellmar::KelbryModel(model));
    // Comparing the row's fault with each step's name switches off that one step. An empty fault
    // or one of the abort rows leaves them all working.
    ProbeWorkflow::initializeOk = fault != "initialize";
    ProbeWorkflow::connectOk = fault != "connect";
    ProbeWorkflow::activateOk = fault != "activate";
    m_Host->acceptDisclaimer = fault != "disclaimer";
    m_Host->loadModel = fault != "load";
    // Plays the user who picks None while the disclaimer is open. The dialog must reach the
    // tracker before setActiveWorkflow(), or the manager would have nothing to reject.
    if (fault == "abort at disclaimer")
        m_Host->disclaimerDuring = [this](QPointer<QDialog>* tracker) {
            auto* disclaimer = new QDialog;
            m_Dialogs << disclaimer;
            *tracker = disclaimer;
            // The spy has to exist before None is chosen, because the rejection is expected within
            // that very call.
            QSignalSpy rejected(disclaimer, &QDialog::rejected);
            m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None);
            // The host answers "accepted" unless the manager rejected the dialog. Without a
            // rejection the activation would go on, and the row would fail on its hooks and error.
            m_Host->acceptDisclaimer = rejected.isEmpty();
        };
    if (fault == "abort")
        ProbeWorkflow::duringActivate = [this] {
            // The callback runs inside activated(), so the manager must still count as activating,
            // and choosing None is an abort rather than an ordinary switch-off.
            QVERIFY(m_Manager->isActivating());
            m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None);
        };

    // Both spies are set up before the setting is changed, so no signal of the activation is
    // missed.
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);
    QSignalSpy owned(m_Manager.get(), &WorkflowManager::notifyKelbryModelOwned);
    g_ArgWarnings.clear();
    g_PreviousHandler = qInstallMessageHandler(catchArgWarnings);
    // QVERIFY and QCOMPARE leave the function on failure. The guard restores the handler on those
    // paths too, so a failed row does not leave catchArgWarnings() installed for the next.
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_PreviousHandler); });
    // The setting takes the display text here, while reading it back further down gives the enum
    // key.
    QVERIFY(m_Settings->settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Dudav Workflow"))) ==
            Settings::SUCCESS);
    // Success and failure both end in this signal, with the id or with None, so one wait serves
    // every row.
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 30000);
    // Every text had all its arguments.
    QCOMPARE(g_ArgWarnings, QStringList());
    QCOMPARE(m_Log, hooks);
    QVERIFY(!m_Manager->isActivating());
    QCOMPARE(m_Host->liveBusyIndicators(), 0);
    QCOMPARE(m_Host->busyTexts.first(), QStringLiteral("Switching workflow: Activating Dudav Workflow..."));
    if (error.isEmpty()) {
        QCOMPARE(changes.takeFirst().first().value<Quellmar::WorkflowId>(), id);
        QCOMPARE(m_Manager->getActiveWorkflowId(), id);
        // The key filter is installed for an active workflow; after a failure the list must be
        // empty.
        QCOMPARE(m_Host->filters.size(), 1);
        QVERIFY(m_Host->criticals.isEmpty());
        // Owned exactly when the workflow needs a model.
        QCOMPARE(owned.last().first().toBool(), model != 0);
        // The host is asked to switch the AI to the model exactly when the workflow needs one.
        QCOMPARE(m_Host->aiSwitches.contains(Quellmar::KelbryModel(model)), model != 0);
        return;
    }
    QCOMPARE(changes.takeFirst().first().value<Quellmar::WorkflowId>(), Quellmar::WorkflowId::None);
    QCOMPARE(m_Manager->getActiveWorkflowId(), Quellmar::WorkflowId::None);
    QVERIFY(m_Host->filters.isEmpty());
    // The last error is kept even when the user aborted and no box was shown.
    QCOMPARE(m_Manager->getLastError(), error);
    // Aborted by the user: no box; otherwise the text in the box.
    QCOMPARE(m_Host->criticals,
             fault.startsWith("abort") ? QStringList() : QStringList{"Workflow Activation: " + error});
    // A failed activation takes the user's choice back, so the setting does not name a workflow
    // that is not running.
    QCOMPARE(m_Settings->settings.get(QStringLiteral("Workflow")).value<EnumOption>().getKey(), QStringLiteral("None"));
    QCOMPARE(owned.last().first().toBool(), false);
}

// Follows three activations with a setup dialog through one manager: accepted, rejected, and
// aborted by choosing None. The signal count rises by one with each outcome.
void TestWorkflows::setupDialogIsShownAndItsOutcomeDecides()
{
    const auto id = Quellmar::WorkflowId::Palvek;
    registerProbe(id, Quellmar::KelbryModel::None, true);
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);

    // Started in the menu: nothing happens until the scanner is in Normal;
    // another state on the way does not move it on.
    m_Host->state = Quellmar::SystemStateId::Menu;
    // The host now just records the requested state and stays where it is, so the test decides
    // when the scanner arrives in Normal.
    m_Host->followTransitions = false;
    // True means that the activation was started, not that it is complete. The outcome arrives
    // later through the signal.
    QVERIFY(m_Manager->setActiveWorkflow(id));
    QTRY_COMPARE(m_Host->transitions, (QList<Quellmar::SystemStateId>{Quellmar::SystemStateId::Normal}));
    m_Host->enter(Quellmar::SystemStateId::Review);
    QVERIFY(postedEventsHandled()); // what the state's change sets off may be queued
    QVERIFY(m_Dialogs.isEmpty());
    m_Host->enter(Quellmar::SystemStateId::Normal);
    QTRY_COMPARE(m_Dialogs.size(), 1);
    // A plain pointer for the short time the dialog surely lives. Once it has been accepted, the
    // test goes back to the guarded one in m_Dialogs.
    QDialog* dialog = m_Dialogs.first();
    QTRY_VERIFY(dialog->isVisible());
    // The busy indicator is down while the dialog shows.
    QCOMPARE(m_Host->liveBusyIndicators(), 0);

    // Accepted: the initialiser still reads the dialog, whose later
    // deletion does not fail the activation.
    dialog->accept();
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().value<Quellmar::WorkflowId>(), id);
    // "initializeFrom" rather than "initializeFrom null" proves that the dialog was still alive
    // when it was read, and its place shows that it is read before initialize().
    QCOMPARE(m_Log, (QStringList{"initializeFrom", "initialize", "activated"}));
    QTRY_VERIFY(m_Dialogs.first().isNull());
    QCOMPARE(m_Manager->getActiveWorkflowId(), id);

    // A second activation with the dialog: rejected, it fails silently;
    // the old workflow went before the dialog came.
    registerProbe(Quellmar::WorkflowId::BeefWorkflow, Quellmar::KelbryModel::None, true);
    m_Log.clear();
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow));
    // Compared without waiting: the old workflow is deactivated within setActiveWorkflow() itself,
    // before the event loop can bring up the new dialog.
    QCOMPARE(m_Log, QStringList{"deactivated"});
    QCOMPARE(m_Manager->getActiveWorkflowId(), Quellmar::WorkflowId::None);
    QTRY_COMPARE(m_Dialogs.size(), 2);
    QTRY_VERIFY(m_Dialogs.last()->isVisible());
    // Choosing a third while it runs is refused and leaves it alone.
    QString refusal;
    // The caller gets a reason through the out parameter, the user a differently worded toast. The
    // dialog stays open, which the reject() below depends on.
    QVERIFY(!m_Manager->setActiveWorkflow(id, &refusal));
    QCOMPARE(refusal, QStringLiteral("Activation already in progress"));
    QCOMPARE(m_Host->toasts, QStringList{"Finish or cancel the current workflow setup first 2000"});
    // A rejection is the user's own decision, so the activation ends in None without an error box.
    m_Dialogs.last()->reject();
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.last().first().value<Quellmar::WorkflowId>(), Quellmar::WorkflowId::None);
    QVERIFY(m_Host->criticals.isEmpty());

    // Choosing None while the dialog shows aborts it the same way.
    QVERIFY(m_Manager->setActiveWorkflow(id));
    QTRY_COMPARE(m_Dialogs.size(), 3);
    QTRY_VERIFY(m_Dialogs.last()->isVisible());
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    QTRY_COMPARE(changes.size(), 3);
    QVERIFY(!m_Manager->isActivating());
    QVERIFY(m_Host->criticals.isEmpty());
}

// The workflow borrows the model setting: it reads None while the workflow runs and gets the
// user's value back afterwards.
void TestWorkflows::userModelChoiceSurvivesAWorkflowThatSwitchesIt()
{
    // The user runs the pregnancy model; the workflow needs the ageing one.
    QCOMPARE(m_Settings->settings.set(QStringLiteral("KelbryModel"), int(Quellmar::KelbryModel::BinaryPregnancy)),
             Settings::SUCCESS);
    registerProbe(Quellmar::WorkflowId::BeefWorkflow, Quellmar::KelbryModel::Aging);
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow));
    QTRY_COMPARE(changes.size(), 1);
    // The list is compared as a whole, so the user's own choice through the setting must not
    // appear among the host's switches.
    QCOMPARE(m_Host->aiSwitches, QList<Quellmar::KelbryModel>{Quellmar::KelbryModel::Aging});
    QCOMPARE(m_Settings->settings.get(QStringLiteral("KelbryModel")).value<EnumOption>().getKey(),
             QStringLiteral("None"));

    // Switching off takes effect within the call, so the second signal is checked without waiting.
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    QCOMPARE(changes.size(), 2);
    // The setting and the AI are the user's again.
    QCOMPARE(m_Settings->settings.get(QStringLiteral("KelbryModel")).value<EnumOption>().getKey(),
             QStringLiteral("BinaryPregnancy"));
    // The choice is restored on two ways, through the settings' AI and through the host, and both
    // must end with the user's model.
    QCOMPARE(m_Settings->ai.models.last(), Quellmar::KelbryModel::BinaryPregnancy);
    QCOMPARE(m_Host->aiSwitches.last(), Quellmar::KelbryModel::BinaryPregnancy);
}

void TestWorkflows::managerRefusesAndAbortsAsTheUserExpects()
{
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);
    QString error;
    // Nothing is registered yet, so even an id the program knows is refused, and the text names it
    // by its key.
    QVERIFY(!m_Manager->setActiveWorkflow(Quellmar::WorkflowId::Palvek, &error));
    QCOMPARE(error, QStringLiteral("Unknown workflow: Palvek"));
    // None with nothing active or activating: nothing at all.
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    QVERIFY(changes.isEmpty());

    registerProbe(Quellmar::WorkflowId::BeefWorkflow, Quellmar::KelbryModel::None);
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow));
    QTRY_COMPARE(changes.size(), 1);
    // Again the same: a warning, no teardown, no signal.
    m_Log.clear();
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow));
    QVERIFY(m_Log.isEmpty());
    QCOMPARE(changes.size(), 1);

    // During shutdown a failing activation shows nothing and resets nothing.
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    // From here on a failure must leave the screen and the setting alone. The activation test
    // shows the contrast: there the same failure opens a box and sets the setting to None.
    m_Manager->prepareForShutdown();
    ProbeWorkflow::activateOk = false;
    QCOMPARE(m_Settings->settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Dudav Workflow"))),
             Settings::SUCCESS);
    QTRY_VERIFY(!m_Manager->isActivating());
    QVERIFY(m_Host->criticals.isEmpty());
    // The failure itself did happen and is still recorded. Without this check the empty box list
    // could also mean that nothing ran.
    QCOMPARE(m_Manager->getLastError(), QStringLiteral("Failed to activate workflow Dudav Workflow, no phone"));
    QCOMPARE(m_Settings->settings.get(QStringLiteral("Workflow")).value<EnumOption>().getKey(),
             QStringLiteral("BeefWorkflow"));
}

// Calls the manager's event filter directly, so neither a window nor the keyboard focus plays a
// part.
void TestWorkflows::keysReachTheWorkflowOnlyInNormalOrDebugReplay()
{
    registerProbe(Quellmar::WorkflowId::BeefWorkflow, Quellmar::KelbryModel::None);
    QSignalSpy changes(m_Manager.get(), &WorkflowManager::activeWorkflowChange);
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow));
    QTRY_COMPARE(changes.size(), 1);
    // Valid because the one registered factory makes a ProbeWorkflow. The pointer is good until
    // None is chosen at the end.
    auto* workflow = static_cast<ProbeWorkflow*>(m_Manager->getActiveWorkflow());
    // The manager is the installed filter, not the workflow. That is how it can hold keys back
    // depending on the system state.
    QCOMPARE(m_Host->filters, QList<QObject*>{m_Manager.get()});

    // One state with a debug setting. reaches is both the filter's expected answer to a key press
    // and whether the workflow sees the key.
    struct Case {
        Quellmar::SystemStateId state;
        int debug;
        bool reaches;
    };
    // Debug mode opens Replay alone: Review and Cineloop stay closed with it, and Replay stays
    // closed without it.
    const QList<Case> cases{{Quellmar::SystemStateId::Normal, 0, true},  {Quellmar::SystemStateId::Menu, 0, false},
                            {Quellmar::SystemStateId::Review, 1, false}, {Quellmar::SystemStateId::Cineloop, 1, false},
                            {Quellmar::SystemStateId::Replay, 0, false}, {Quellmar::SystemStateId::Replay, 1, true}};
    QObject target;
    for (const Case& c : cases) {
        QCOMPARE(m_Settings->settings.set(QStringLiteral("DebugMode"), c.debug), Settings::SUCCESS);
        m_Host->enter(c.state);
        workflow->keys.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(m_Manager->eventFilter(&target, &press), c.reaches);
        // A release is passed on in every state, even in Normal. The key list below confirms that
        // the workflow saw one event, not two.
        QVERIFY(!m_Manager->eventFilter(&target, &release));
        QCOMPARE(workflow->keys, c.reaches ? QList<int>{Qt::Key_Return} : QList<int>());
    }
    QVERIFY(m_Manager->setActiveWorkflow(Quellmar::WorkflowId::None));
    QVERIFY(m_Host->filters.isEmpty());
}

// Covers the two optional records of a registration: how to reset a workflow's data, and how to
// replay it for debugging.
void TestWorkflows::resetAndDebugReplayEntries()
{
    bool stored = false;
    // The first callback tells whether there is something to reset. It reads the local flag by
    // reference, so the test can change the answer after the registration.
    WorkflowResetInfo reset{QStringLiteral("Beef"), QStringLiteral("Delete?"), QStringLiteral("Failed"),
                            [&stored] { return stored; }, [] { return true; }};
    // Playback mode 2 with a maker that returns null, which stands for a workflow without replay
    // states of its own.
    WorkflowDebugReplay replay{2, [](SystemStateMachine*, QState*) { return static_cast<ReplayState*>(nullptr); }};
    m_Manager->registerWorkflow(
        Quellmar::WorkflowId::BeefWorkflow,
        [](WorkflowManager* m) { return new Workflow(Quellmar::WorkflowId::BeefWorkflow, m); }, {}, {}, reset, replay);
    // Empty records are ignored.
    m_Manager->registerWorkflow(
        Quellmar::WorkflowId::Palvek, [](WorkflowManager* m) { return new Workflow(Quellmar::WorkflowId::Palvek, m); },
        {}, {}, WorkflowResetInfo(), WorkflowDebugReplay());

    // The same registration gives an empty list and then one entry once the flag flips, so the
    // callback is asked on each collection and not just at registration.
    QVERIFY(m_Manager->collectResettableWorkflows().isEmpty());
    stored = true;
    QCOMPARE(m_Manager->collectResettableWorkflows().size(), 1);
    QCOMPARE(m_Manager->collectResettableWorkflows().first().title, QStringLiteral("Beef"));

    int mode = -1;
    QVERIFY(m_Manager->getDebugPlaybackMode(Quellmar::WorkflowId::BeefWorkflow, mode));
    QCOMPARE(mode, 2);
    // Set back to -1 so that the final check proves something: a refused request must leave the
    // caller's variable untouched.
    mode = -1;
    QVERIFY(!m_Manager->getDebugPlaybackMode(Quellmar::WorkflowId::Palvek, mode));
    QVERIFY(!m_Manager->getDebugPlaybackMode(Quellmar::WorkflowId::None, mode));
    QCOMPARE(mode, -1);
    // A maker that gives no state adds none.
    QVERIFY(m_Manager->createDebugReplayStates(nullptr, nullptr).isEmpty());
}

// QTEST_MAIN supplies the main function with the application object that the dialogs need. The
// .moc include must follow because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestWorkflows)
#include "tst_workflows.moc"
