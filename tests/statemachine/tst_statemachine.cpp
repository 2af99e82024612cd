// The scanner's modes driven by keys and requests: welcome to live scanning,
// the cine loop, the menu and its time-out, review with a replay, the help
// state, deep power-down on an idle probe, and the Save and Record keys.
#include "MachineFixture.h"
#include "WaitMarks.h"

#include "graphicsItems/BatteryIconItem.h"
#include "review/ReviewDialog.h"
#include "settingsdialogs/HelpDialog.h"
#include "statemachine/CineloopState.h"
#include "statemachine/DeepPowerDownState.h"
#include "statemachine/HelpMenuState.h"
#include "statemachine/MenuModeState.h"
#include "statemachine/NormalState.h"
#include "statemachine/RecordingTransition.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReviewState.h"

#include "cloud/StatisticsUploader.h"
#include "input/Notices.h"
#include "widgets/BaseNotifier.h"

#include "platform/DevicePaths.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QAbstractItemView>
#include <QGraphicsRectItem>
#include <QGraphicsSvgItem>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using Quellmar::SystemStateId;

// QSignalSpy keeps signal arguments as QVariants, and announced() reads them back with
// value<SystemStateId>(), which needs this declaration. It has to stand at global scope, ahead of
// that first use.
Q_DECLARE_METATYPE(Quellmar::SystemStateId)

namespace {

// A plain scene item of the logo's type, as the screen saver finds it.
class LogoLike : public QGraphicsRectItem {
public:
    // Size of the unscaled item. The position, scale and bounding rectangle checks in the deep
    // power-down tests all start from this 120 by 40 rectangle.
    LogoLike()
        : QGraphicsRectItem(0, 0, 120, 40)
    {
    }
    // Replaces the built-in type number of QGraphicsRectItem, so code that looks through the scene
    // by type() takes this plain rectangle for the logo.
    int type() const override { return Quellmar::GraphicsType_Logo; }
};

// Turns the recorded stateChanged emissions into a list of ids, oldest first. Comparing the list
// checks order and repeats as well as the final mode: entering Review, Replay and Review again
// gives three entries, not two.
QList<SystemStateId> announced(const QSignalSpy& spy)
{
    // Only the first argument of the signal is read, so a spy on a signal without a SystemStateId
    // in that place would yield meaningless ids.
    QList<SystemStateId> ids;
    for (const QList<QVariant>& call : spy)
        ids.append(call.at(0).value<SystemStateId>());
    return ids;
}

// Exposes the key test of the recording transition: which keys it takes.
class ProbedRecordingTransition : public RecordingTransition {
public:
    using RecordingTransition::RecordingTransition;
    // Asks eventTest() directly, with the event wrapped as QStateMachine hands it to an event
    // transition. The machine need not run and nothing is triggered, so the answer shows the key
    // test alone. eventTest() is protected, hence the subclass.
    bool takes(QObject* watched, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // WrappedEvent deletes the event it carries, so it gets a heap copy. Handing it the
        // address of the local press would delete a stack object.
        QStateMachine::WrappedEvent wrapped(watched, new QKeyEvent(press));
        return eventTest(&wrapped);
    }
};

} // namespace

// Each test builds its own MachineBench, so no mode, setting or log line carries over from one
// test to the next. The usual course is to set up the scene or host, start the machine, attach the
// spies, then send keys or requests and wait for the mode. A method ending in _data fills the
// table for the test of the same name.
class TestStateMachine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startAnnouncesWelcomeThenNormal();
    void requestsReachEveryMode();
    void freezeToCineloopAndBack_data();
    void freezeToCineloopAndBack();
    void cineLoopStepsAndPlays();
    void menuReturns_data();
    void menuReturns();
    void menuHelpHintUnderTheTopLine();
    void menuHelpHintClearOfTheWorkflowsOverlay();
    void menuHelpHintGoesWithTheMachine();
    void reviewReplaysAndReturnsToItsSource();
    void reviewIsLeftByFreezeAndGivesTheBarBack_data();
    void reviewIsLeftByFreezeAndGivesTheBarBack();
    void emptyReplayRestoresWhatItChanged();
    void replayMeasurementReturnsToThePause();
    void aiReplayWithoutModelEnds();
    void helpClosesItselfOrByRequest();
    void deepPowerDownAfterIdleTimeout();
    void deepPowerDownUploadsOnMains();
    void deepPowerDownKeepsTheBatteryUnderTheLogo();
    void gainKeysToast_data();
    void gainKeysToast();
    void recordingKeysReachTheirTransition();
    void recordingKeyRoles_data();
    void recordingKeyRoles();
    void welcomeConversation_data();
    void welcomeConversation();
};

void TestStateMachine::initTestCase()
{
    // Runs once before the tests. QSignalSpy can record the argument of stateChanged only when its
    // type is registered at run time.
    qRegisterMetaType<SystemStateId>();
    // Replays draw nowhere: every "autovideosink" becomes a fake sink.
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakevideosink:MAX");
}

void TestStateMachine::startAnnouncesWelcomeThenNormal()
{
    // The spy is connected before start(), otherwise the announcement of the first mode could be
    // missed.
    MachineBench bench;
    QSignalSpy spy(bench.fsm.get(), &SystemStateMachine::stateChanged);
    bench.fsm->start();
    // Nothing is entered before the event loop runs.
    QCOMPARE(spy.count(), 0);
    // Waiting runs the event loop, in which the machine takes its first steps. The zero count
    // above holds only as long as nothing has spun the loop.
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QCOMPARE(announced(spy), (QList<SystemStateId>{Quellmar::Welcome, Quellmar::Normal}));
    // Scanning is to be started once on the way to Normal, so a second call from another entry
    // action would fail here.
    QCOMPARE(bench.host.startScanningCalls, 1);

    // The comparison is of an ordered list: adding a top-level mode or changing the order in which
    // the modes are created means changing this expectation too.
    QList<SystemStateId> ids;
    for (SystemState* state : bench.fsm->getStates())
        ids.append(state->getId());
    QCOMPARE(ids,
             (QList<SystemStateId>{Quellmar::Normal, Quellmar::Review, Quellmar::Cineloop, Quellmar::Caliper,
                                   Quellmar::DeepPwrDn, Quellmar::Welcome, Quellmar::HelpMenu}));
    // Replay and Menu are sub-states of Review and Normal. getState() finds top-level modes only,
    // so other tests reach these two through replayStates() and getMenuModeState().
    QVERIFY(!bench.fsm->getState(Quellmar::Replay));
    QVERIFY(!bench.fsm->getState(Quellmar::Menu));
}

void TestStateMachine::requestsReachEveryMode()
{
    // Modes are requested here with transitionTo() rather than by keys, up to the last part, which
    // goes on with Select and Freeze.
    MachineBench bench;
    QVERIFY(bench.startToNormal());
    QSignalSpy spy(bench.fsm.get(), &SystemStateMachine::stateChanged);
    // A request for the current mode changes nothing.
    bench.fsm->transitionTo(Quellmar::Normal);
    // A request is handled through the event queue. Without emptying the queue first, the count of
    // zero would hold merely because nothing had been looked at yet.
    QVERIFY(postedEventsHandled());
    QCOMPARE(spy.count(), 0);
    // The menu sub-state and back to its parent through the parent's
    // initial sub-state, then a top-level mode from inside the menu.
    bench.fsm->transitionTo(Quellmar::Menu);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    bench.fsm->transitionTo(Quellmar::Normal);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    bench.fsm->transitionTo(Quellmar::Menu);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    bench.fsm->transitionTo(Quellmar::Cineloop);
    QVERIFY(bench.waitFor(Quellmar::Cineloop));
    // The whole route in one list: going back from the menu announces Normal again although its
    // parent state was never left, and leaving for the cine loop from inside the menu announces no
    // Normal in between.
    QCOMPARE(announced(spy),
             (QList<SystemStateId>{Quellmar::Menu, Quellmar::Normal, Quellmar::Menu, Quellmar::Cineloop}));
    // The measurement keys from the cine loop and back with Freeze.
    bench.key(Quellmar::Key_Select);
    // The same key has another meaning per mode: Select opens the menu from Normal but the
    // measurement from the cine loop.
    QVERIFY(bench.waitFor(Quellmar::Caliper));
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
}

void TestStateMachine::freezeToCineloopAndBack_data()
{
    // Both rows press the same keys; they differ in whether the cine loop puts its own list of
    // actions on the soft-key bar.
    QTest::addColumn<bool>("lite");
    QTest::newRow("pro: the soft keys step") << false;
    QTest::newRow("lite: no soft keys") << true;
}

void TestStateMachine::freezeToCineloopAndBack()
{
    QFETCH(bool, lite);
    MachineBench bench(lite);
    QVERIFY(bench.startToNormal());
    // The depth is taken before the freeze and compared relatively, so the test does not depend on
    // how many lists the bar starts with.
    const int depth = bench.host.bar->stackDepth();
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Cineloop));
    auto* cineloop = qobject_cast<CineloopState*>(bench.fsm->getState(Quellmar::Cineloop));
    // The lite variant must leave the stack untouched, so the check is for an equal depth and not
    // just for a hidden bar.
    if (lite) {
        QCOMPARE(bench.host.bar->stackDepth(), depth);
    } else {
        // Exactly one list more, and it is the state's own. Two pushes on entry with one pop on
        // leaving would show up here and again after the return to Normal.
        QCOMPARE(bench.host.bar->stackDepth(), depth + 1);
        QCOMPARE(bench.host.bar->currentActions(), cineloop->softKeyActions());
        QVERIFY(bench.host.bar->isVisible());
    }
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    // The bar is given back as it was found: hidden, the state's list off.
    QCOMPARE(bench.host.bar->stackDepth(), depth);
    QVERIFY(!bench.host.bar->isVisible());
}

// On the simulated compositor: the arrow keys step the frozen loop, the
// "Play" soft key plays it and pauses it again, and leaving stops it.
void TestStateMachine::cineLoopStepsAndPlays()
{
    // The order of set-up matters here: the board is installed before the frame buffer control is
    // created, and the teardown at the end runs the other way round.
    TestRoot boardRoot;
    quellmar::sim::SimBoard board;
    board.addDevice(std::make_shared<quellmar::sim::CompositorDevice>());
    board.install();
    board.prepareRoot();
    auto* compositor = board.deviceAs<quellmar::sim::CompositorDevice>(quellmar::c_YseltNode);
    // Five frames with time stamps 0, 33000, 66000, 99000 and 132000 fill the loop, which gives
    // the steps below a ring of known length.
    for (uint32_t t = 0; t < 5; ++t)
        compositor->frameWritten(t * 33000);
    std::unique_ptr<MultiFrameBufferCtrl> multiFB(MultiFrameBufferCtrl::create(nullptr));
    QVERIFY(multiFB);
    {
        // The bench gets a bare pointer to multiFB, which the test goes on owning. The inner block
        // destroys the bench, and the machine with it, before multiFB is reset.
        MachineBench bench(false, 0, false, multiFB.get());
        QVERIFY(bench.startToNormal());
        bench.key(Quellmar::Key_Freeze);
        QVERIFY(bench.waitFor(Quellmar::Cineloop));
        // The simulated compositor is told of the freeze by the test itself, before any frame is
        // stepped.
        compositor->setFrozen(true);
        QCOMPARE(multiFB->getPlaybackState(), MultiFrameBufferCtrl::Paused);
        const int shown = compositor->displayedBuffer();
        bench.key(Quellmar::Key_Left);
        // One step back in a ring of five, written as plus four so that the result never goes
        // negative: from buffer 3 it gives 7 % 5 = 2, and from buffer 0 it wraps to 4.
        QTRY_COMPARE(compositor->displayedBuffer(), (shown + 4) % 5);
        bench.key(Quellmar::Key_Right);
        // Stepping right undoes the step left, also across the wrap.
        QTRY_COMPARE(compositor->displayedBuffer(), shown);

        // Collects the labels from the buttons now on the bar, anew at each call, because the
        // label of the play key changes between the checks.
        auto buttonTexts = [&] {
            QStringList texts;
            for (QPushButton* button : bench.host.bar->findChildren<QPushButton*>())
                texts << button->text();
            return texts;
        };
        // The play action is found by its place, third in the cine loop's list. Inserting a soft
        // key before it would make this test trigger another action.
        QAction* play = qobject_cast<CineloopState*>(bench.fsm->getState(Quellmar::Cineloop))->softKeyActions().at(2);
        play->trigger();
        QCOMPARE(multiFB->getPlaybackState(), MultiFrameBufferCtrl::Playback);
        QVERIFY(buttonTexts().contains(QStringLiteral("Pause")));
        play->trigger();
        QCOMPARE(multiFB->getPlaybackState(), MultiFrameBufferCtrl::Paused);
        QVERIFY(buttonTexts().contains(QStringLiteral("Play")));
        // Played a third time so that the loop is running when Freeze leaves the mode; the Paused
        // state afterwards then comes from leaving and not from the second trigger.
        play->trigger();
        QCOMPARE(multiFB->getPlaybackState(), MultiFrameBufferCtrl::Playback);
        bench.key(Quellmar::Key_Freeze);
        QVERIFY(bench.waitFor(Quellmar::Normal));
        QCOMPARE(multiFB->getPlaybackState(), MultiFrameBufferCtrl::Paused);
    }
    // The control goes before the board is uninstalled, in reverse order of their creation.
    multiFB.reset();
    board.uninstall();
}

void TestStateMachine::menuReturns_data()
{
    // The time-out is in whole seconds, where 0 switches it off. byEscape chooses which of the two
    // ways out of the menu the row follows.
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("time-out of 15 s") << 15 << false;
    QTest::newRow("no time-out, Escape on the bar") << 0 << true;
}

void TestStateMachine::menuReturns()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, byEscape);
    // The time-out runs on virtual time.
    quellmar::sim::SimClock clock;
    // Clock and scope are declared before the bench. Locals are destroyed in reverse order, so the
    // machine and its timers are gone before the clock they run on.
    quellmar::sim::SimClock::Scope useClock(clock);
    MachineBench bench(false, timeoutSeconds);
    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    auto* menu = qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->getMenuModeState();
    // The setting is in seconds and the state keeps milliseconds: 15 becomes 15000, and 0 stays 0.
    QCOMPARE(menu->timeout(), timeoutSeconds * 1000);
    QVERIFY(bench.host.bar->isVisible());
    // The focus may sit on the bar or on a button inside it. Without it the menu would not receive
    // keys meant for the focused widget.
    QVERIFY(bench.host.bar->hasFocus() || bench.host.bar->isAncestorOf(QApplication::focusWidget()));
    // Moves the virtual clock and then gives a due time-out every chance to act before looking at
    // the mode. The 64-bit cast is needed for long spans: an hour is 3600000 ms, or 3600000000 us,
    // more than a 32-bit int holds.
    const auto stillInMenuAfterMs = [&](int ms) {
        clock.advanceUs(int64_t(ms) * 1000);
        // The timer looks at the clock; a time-out's request is posted.
        return clockTimersHaveLooked() && postedEventsHandled() && bench.fsm->getCurrentStateId() == Quellmar::Menu;
    };
    // Both branches only bring the menu to the point of closing; the return to Normal is awaited
    // once, after them.
    if (byEscape) {
        // Without a time-out the menu stays until closed.
        QVERIFY(stillInMenuAfterMs(3600 * 1000));
        QTest::keyClick(bench.host.bar, Qt::Key_Escape);
    } else {
        // A key in the menu starts its time again; it ends a whole
        // time-out after the last key, not before.
        const int ms = timeoutSeconds * 1000;
        // With 15 s the steps are 14900 ms, a key, 14999 ms, and 1 ms more. Had the key not
        // started the time again, the menu would have closed 100 ms into the second span, and the
        // check after it would fail.
        QVERIFY(stillInMenuAfterMs(ms - 100));
        QTest::keyClick(bench.host.bar, Qt::Key_Right);
        QVERIFY(stillInMenuAfterMs(ms - 1));
        clock.advanceUs(1000);
    }
    // Normal is reached and the bar hidden by either way out, so the time-out and Escape have to
    // clean up alike.
    QVERIFY(bench.waitFor(Quellmar::Normal, 3000));
    QVERIFY(!bench.host.bar->isVisible());
}

void TestStateMachine::menuHelpHintUnderTheTopLine()
{
    // The pane under the whole window, the top line (clinic name, exam,
    // clock) across its top: the hint of the menu mode stands below it.
    MachineBench bench(false, 0, false, nullptr, [](MachineBench& b) {
        b.host.pane->setGeometry(0, 0, 1024, 768);
        // The window is the parent and deletes the widget, so the host's pointer needs no
        // clean-up.
        b.host.topInfo = new QWidget(&b.host.window);
        b.host.topInfo->setGeometry(0, 0, 1024, 25);
    });
    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    auto* menu = qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->getMenuModeState();
    QWidget* hint = menu->helpBanner();
    QVERIFY(hint && hint->isVisible());
    // Translated to window coordinates because the top line's geometry is relative to the window;
    // the hint's own geometry is relative to its parent and may not be compared with it directly.
    const QRect at(hint->mapTo(&bench.host.window, QPoint()), hint->size());
    QVERIFY2(!at.intersects(bench.host.topInfo->geometry()),
             qPrintable(QString("hint at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    // The top line ends at y 25. The upper limit keeps the hint close below it, since a hint
    // pushed far down the pane would also not intersect.
    QVERIFY(at.top() < 60);
    QTest::keyClick(bench.host.bar, Qt::Key_Escape);
    QVERIFY(bench.waitFor(Quellmar::Normal, 3000));
}

// The active workflow's overlay (the phone's rows) at the top left, where
// the hint would stand: the hint stands below it, and moves down with it
// when it grows while the menu is open.
void TestStateMachine::menuHelpHintClearOfTheWorkflowsOverlay()
{
    // The layout puts a 240 by 110 overlay in the top left corner, as the host reports it, so the
    // hint cannot take its usual place.
    MachineBench bench(false, 0, false, nullptr, [](MachineBench& b) {
        b.host.pane->setGeometry(0, 0, 1024, 768);
        // The pane shows the scene, as the image area does.
        (new QGraphicsView(&b.host.scene, b.host.pane))->setGeometry(0, 0, 1024, 768);
        b.host.workflowOverlay = QRect(0, 0, 240, 110);
    });
    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    auto* menu = qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->getMenuModeState();
    QWidget* hint = menu->helpBanner();
    QVERIFY(hint && hint->isVisible());
    const auto where = [hint](const QRect& overlay) {
        return qPrintable(QString("hint at %1,%2 %3x%4, overlay to %5")
                              .arg(hint->x())
                              .arg(hint->y())
                              .arg(hint->width())
                              .arg(hint->height())
                              .arg(overlay.bottom()));
    };
    QVERIFY2(!hint->geometry().intersects(bench.host.workflowOverlay), where(bench.host.workflowOverlay));
    // The overlay covers y 0 to 109. The hint has to start below that but within about 20 pixels,
    // so it is moved just as far as needed.
    QVERIFY(hint->y() < 130);
    // The phone sends two rows more.
    bench.host.workflowOverlay = QRect(0, 0, 240, 180);
    // Assigning the host's rectangle emits nothing. Adding an item makes the scene report a
    // change, and this gives the hint the occasion to place itself again; the scene reports from
    // the event loop, hence the retrying check.
    bench.host.scene.addRect(0, 0, 10, 10);
    QTRY_VERIFY2(!hint->geometry().intersects(bench.host.workflowOverlay), where(bench.host.workflowOverlay));
    // An overlay beside the hint's column leaves it at the top.
    QTest::keyClick(bench.host.bar, Qt::Key_Escape);
    QVERIFY(bench.waitFor(Quellmar::Normal, 3000));
    // This overlay starts at x 600, so it shares rows with the hint but no columns. A placement
    // that looked at the height alone would still push the hint down to 180.
    bench.host.workflowOverlay = QRect(600, 0, 240, 180);
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    // The same hint widget is shown again on the second entry, back at its place of 10 pixels from
    // the top. The position is worked out per entry and not kept from the last menu.
    QCOMPARE(hint->y(), 10);
    QTest::keyClick(bench.host.bar, Qt::Key_Escape);
    QVERIFY(bench.waitFor(Quellmar::Normal, 3000));
}

// The shutdown destroys the machine in menu mode, with no exit: the hint
// goes with it, and the scene's next change (emitted from the event loop
// after) reaches nothing of the state.
void TestStateMachine::menuHelpHintGoesWithTheMachine()
{
    // A view shows the scene here too, in the same layout as for the overlay test but without an
    // overlay or a top line.
    MachineBench bench(false, 0, false, nullptr, [](MachineBench& b) {
        b.host.pane->setGeometry(0, 0, 1024, 768);
        (new QGraphicsView(&b.host.scene, b.host.pane))->setGeometry(0, 0, 1024, 768);
    });
    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    // QPointer turns null when the widget is deleted, which lets the checks below ask about the
    // hint after the machine is gone.
    const QPointer<QWidget> hint =
        qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->getMenuModeState()->helpBanner();
    QVERIFY(hint && hint->isVisible());
    // The model host keeps its own pointer to the machine, so it is cleared before the machine is
    // destroyed.
    bench.host.modelHost.fsm = nullptr;
    bench.fsm.reset();
    // Directly after the destruction the hint may still exist, waiting for a deferred delete, but
    // it must no longer be seen.
    QVERIFY(!hint || !hint->isVisible());
    // The change is provoked and awaited after the machine is gone. A connection left behind to
    // the destroyed state would be called while this waits.
    QSignalSpy changed(&bench.host.scene, &QGraphicsScene::changed);
    bench.host.scene.addRect(0, 0, 10, 10);
    QVERIFY(changed.wait(30000));
    // Hidden is not enough: the widget has to be deleted in the end, which may take another turn
    // of the event loop.
    QTRY_VERIFY(hint.isNull());
}

void TestStateMachine::reviewReplaysAndReturnsToItsSource()
{
    // Review is entered from the cine loop rather than from Normal, so that the return at the end
    // can tell a remembered source from a fixed one.
    MachineBench bench;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    const QString still = bench.root.file(QStringLiteral("/home/still.png"));
    // QImage::save() creates no directories, so the folder inside the bench's root has to exist
    // first.
    QDir().mkpath(QFileInfo(still).path());
    QVERIFY(image.save(still));

    QVERIFY(bench.startToNormal());
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Cineloop));
    // Attached after the freeze, so the list starts with Review and leaves out the way there.
    QSignalSpy spy(bench.fsm.get(), &SystemStateMachine::stateChanged);
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    // The source is noted on entry. The detour through Replay below must not overwrite it, or the
    // browser would close to the wrong mode.
    QCOMPARE(review->returnStateId(), Quellmar::Cineloop);
    QPointer<ReviewDialog> dialog = review->reviewDialog();
    QVERIFY(dialog && dialog->isVisible());

    dialog->openMedia({still});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    // The browser is only hidden during the replay. The same dialog is shown again afterwards, and
    // it is deleted when Review is left.
    QVERIFY(!dialog->isVisible());
    // replayStates() is a list; the first one is the state that plays what the browser opens here.
    ReplayState* replay = review->replayStates().first();
    // The mode is announced before the file has been loaded and recognised as a still, so this is
    // retried and the file name compared only after it.
    QTRY_VERIFY(replay->isCurrentMediaStill());
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), QFileInfo(still).absoluteFilePath());

    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Review));
    QVERIFY(dialog->isVisible());
    // Back inside Review without leaving it: announced again.
    QCOMPARE(announced(spy), (QList<SystemStateId>{Quellmar::Review, Quellmar::Replay, Quellmar::Review}));

    // Closing the browser leaves Review for the noted cine loop, not for Normal.
    dialog->reject();
    QVERIFY(bench.waitFor(Quellmar::Cineloop));
    QVERIFY(dialog.isNull());
}

void TestStateMachine::reviewIsLeftByFreezeAndGivesTheBarBack_data()
{
    QTest::addColumn<bool>("lite");
    QTest::newRow("pro") << false;
    QTest::newRow("lite: no Review key") << true;
}

// Freeze pressed where the keypad's keys go (the focused widget) leaves
// Review in one press, from the browser's list as from its Back button, and
// the soft-key bar is given back with the list it had: the browser's "Open
// All" list does not outlive it on either variant.
void TestStateMachine::reviewIsLeftByFreezeAndGivesTheBarBack()
{
    QFETCH(bool, lite);
    MachineBench bench(lite);
    // Qt reports a focus widget only for the active window. Without this the focus checks below
    // would have nothing to look at.
    QApplication::setActiveWindow(&bench.host.window);
    QVERIFY(bench.startToNormal());
    const int depth = bench.host.bar->stackDepth();
    // The list is kept besides the depth: the right depth with another list on top would otherwise
    // go unnoticed.
    const QList<QAction*> actions = bench.host.bar->currentActions();
    // Two rounds on one machine, first from the list and then from Back. The second also shows
    // that the first left nothing behind, as depth and actions are compared with the values from
    // before both.
    for (const bool onBack : {false, true}) {
        bench.fsm->transitionTo(Quellmar::Review);
        QVERIFY(bench.waitFor(Quellmar::Review));
        QTRY_VERIFY(QApplication::focusWidget());
        // On entry the focus belongs to an item view. If the browser opened with the focus
        // elsewhere, the first round would not test the list.
        auto* list = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        QVERIFY(list);
        QWidget* target = list;
        if (onBack) {
            auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
            target = review->reviewDialog()->getBackButton();
            target->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), target);
        }
        // The key goes to the focused widget itself and not through bench.key(), so the browser's
        // own key handling gets it first and has to let Freeze through.
        QTest::keyClick(target, Qt::Key(Quellmar::Key_Freeze));
        QVERIFY2(bench.waitFor(Quellmar::Normal), onBack ? "from Back" : "from the list");
        QCOMPARE(bench.host.bar->stackDepth(), depth);
        QCOMPARE(bench.host.bar->currentActions(), actions);
    }
}

void TestStateMachine::emptyReplayRestoresWhatItChanged()
{
    MachineBench bench;
    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    // Noted inside Review, before the replay, because Review may have set cursor modes of its own.
    // The replay has to restore these and not those of Normal.
    const QList<BaseModel::CursorMode> cursorModes = bench.host.model->cursorModes();
    QVERIFY(bench.host.bar->isVisible());

    // The spies are on the replay state itself: it is entered and left in quick succession, so
    // waiting for the mode could miss it altogether.
    QSignalSpy entered(replay, &QState::entered);
    QSignalSpy exited(replay, &QState::exited);
    review->reviewDialog()->openMedia({});
    // One exit and one entry show that the empty list ended the replay at once and that it was not
    // tried again.
    QTRY_COMPARE(exited.count(), 1);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Review);
    // The mode alone would not tell whether the sub-state is still in the configuration, so the
    // state is asked as well.
    QVERIFY(!replay->isActive());
    QVERIFY(bench.host.bar->isVisible());
    QCOMPARE(bench.host.model->cursorModes(), cursorModes);
    QVERIFY(bench.log.contains(QStringLiteral("Invalid")));
}

// A still in a list of two: the caliper key measures it, Freeze goes back to
// the still's pause and the replay is announced again.
void TestStateMachine::replayMeasurementReturnsToThePause()
{
    MachineBench bench(false, 0, true);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString first = bench.root.file(QStringLiteral("/home/one.jpg"));
    QDir().mkpath(QFileInfo(first).path());
    QVERIFY(image.save(first));
    const QString second = bench.root.file(QStringLiteral("/home/two.png"));
    QVERIFY(image.save(second));

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    review->reviewDialog()->openMedia({first, second});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    QTRY_VERIFY(replay->isCurrentMediaStill());
    // Attached once the still is shown, so only the measurement and the return are recorded.
    QSignalSpy spy(bench.fsm.get(), &SystemStateMachine::stateChanged);
    bench.key(Quellmar::Key_Caliper);
    QVERIFY(bench.waitFor(Quellmar::ReplayCaliper));
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Replay));
    QCOMPARE(announced(spy), (QList<SystemStateId>{Quellmar::ReplayCaliper, Quellmar::Replay}));
    // The mode id says Replay for any of its inner states. The names in the active configuration
    // tell which one was restored; on a failure they are printed.
    QStringList active;
    for (QAbstractState* state : bench.fsm->configuration())
        active << state->objectName();
    QVERIFY2(active.contains(QStringLiteral("Still pause")), qPrintable(active.join(QLatin1Char(','))));
    // The pause is the replay's own: Select plays on.
    bench.key(Quellmar::Key_Select);
    // A running still timer is the sign that the replay goes on: the still's display time counts
    // down again.
    QTRY_VERIFY(replay->stillTimer()->isActive());
}

void TestStateMachine::aiReplayWithoutModelEnds()
{
    MachineBench bench;
    // One ordinary item and one of the type GraphicsType_Coral, both visible at first. The scene
    // owns them once they are added.
    auto* overlay = new QGraphicsRectItem(0, 0, 20, 20);
    struct CoralLike : QGraphicsRectItem {
        // Only the type number differs from a plain rectangle, which is enough for code that picks
        // items by type().
        int type() const override { return Quellmar::GraphicsType_Coral; }
    };
    auto* ai = new CoralLike;
    bench.host.scene.addItem(overlay);
    bench.host.scene.addItem(ai);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString still = bench.root.file(QStringLiteral("/home/one.png"));
    QDir().mkpath(QFileInfo(still).path());
    QVERIFY(image.save(still));

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    QSignalSpy spy(bench.fsm.get(), &SystemStateMachine::stateChanged);
    review->reviewDialog()->openMedia({still}, EnterReplayEvent::PlaybackMode::AiDebug);
    // Waiting for the mode Review could return at once, since the machine is in it already. Two
    // announcements prove that the replay was entered and left.
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(announced(spy), (QList<SystemStateId>{Quellmar::Replay, Quellmar::Review}));
    QVERIFY(bench.log.contains(QStringLiteral("No Zerad manager available")));
    QVERIFY(bench.log.contains(QStringLiteral("Activate aborted!")));
    // What loading hid is shown again.
    QVERIFY(overlay->isVisible());
    QVERIFY(ai->isVisible());
    // An aborted start must leave no file in the player: the media is empty again, not the still
    // that was requested.
    QCOMPARE(bench.host.player.media().request().url(), QUrl());
}

void TestStateMachine::helpClosesItselfOrByRequest()
{
    MachineBench bench;
    QVERIFY(bench.startToNormal());
    // Covers two ways out: closing the dialog, which leads back to Normal, and a request for
    // another mode while the dialog is open.
    auto* help = qobject_cast<HelpMenuState*>(bench.fsm->getState(Quellmar::HelpMenu));
    const QList<BaseModel::CursorMode> cursorModes = bench.host.model->cursorModes();

    bench.fsm->transitionTo(Quellmar::HelpMenu);
    QVERIFY(bench.waitFor(Quellmar::HelpMenu));
    QVERIFY(help->helpDialog() && help->helpDialog()->isVisible());
    // Help adds one cursor mode on entry, and after the dialog closes the list has to equal the
    // earlier one, not merely have its length.
    QCOMPARE(bench.host.model->cursorModes().size(), cursorModes.size() + 1);
    help->helpDialog()->reject();
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QCOMPARE(bench.host.model->cursorModes(), cursorModes);

    bench.fsm->transitionTo(Quellmar::HelpMenu);
    QVERIFY(bench.waitFor(Quellmar::HelpMenu));
    // Fetched anew because this is the second entry, and held in a QPointer because leaving the
    // state deletes the dialog.
    QPointer<HelpDialog> dialog = help->helpDialog();
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    QVERIFY(bench.log.contains(QStringLiteral("Help closed by key")));
    QTRY_VERIFY(dialog.isNull());
    // No second request followed the close.
    QVERIFY(postedEventsHandled());
    // Closing the dialog by hand asks for the return to Normal. When the state closes it on the
    // way to Review, that request must not follow, or the machine would leave Review again.
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Review);
}

void TestStateMachine::deepPowerDownAfterIdleTimeout()
{
    // Two minutes of idle time, on virtual time.
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope useClock(clock);
    MachineBench bench;
    // The logo and another item are both in the scene, so the test can tell what the screen saver
    // enlarges from what it hides.
    auto* logo = new LogoLike;
    auto* overlay = new QGraphicsRectItem(0, 0, 10, 10);
    bench.host.scene.addItem(logo);
    bench.host.scene.addItem(overlay);
    logo->setPos(900, 20);
    QVERIFY(bench.startToNormal());
    auto* normal = qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal));
    // The time-out is given in minutes: 2.0 is 120000 ms, the span the steps below add up to.
    normal->setDeepPowerDownTimeout(2.0f);
    normal->setDeepPowerDownEnabled(true);
    // As in the menu test, the clock moves first and the queue is emptied before the mode is read,
    // so a time-out that did fire cannot be overlooked.
    const auto stillNormalAfterMs = [&](int ms) {
        clock.advanceUs(int64_t(ms) * 1000);
        // The timer looks at the clock; a time-out's request is posted.
        return clockTimersHaveLooked() && postedEventsHandled() && bench.fsm->getCurrentStateId() == Quellmar::Normal;
    };
    // Scanning: no count-down. Idle: it runs, and a visible dialog defers it
    // by a whole time-out.
    emit bench.probe.scanStateChanged(Probe::Run);
    QVERIFY(!normal->deepPowerDownTimer().isActive());
    QDialog box(&bench.host.window);
    box.show();
    emit bench.probe.scanStateChanged(Probe::RunIdle);
    QVERIFY(normal->deepPowerDownTimer().isActive());
    // A whole time-out passes with the dialog open. The timer does run out, but the mode stays and
    // the count starts again.
    QVERIFY(stillNormalAfterMs(120000));
    QTRY_VERIFY(bench.log.contains(QStringLiteral("Deep Power Down deferred, dialog open: ")));
    box.hide();
    // The new count runs to 119999 ms without effect, and the last 1000 us complete 120000. Hiding
    // the dialog does not itself bring the power-down forward.
    QVERIFY(stillNormalAfterMs(119999));
    clock.advanceUs(1000);
    QVERIFY(bench.waitFor(Quellmar::DeepPwrDn, 5000));

    QVERIFY(bench.probe.states.contains(Probe::DeepPowerDown));
    auto* deep = qobject_cast<DeepPowerDownState*>(bench.fsm->getState(Quellmar::DeepPwrDn));
    QVERIFY(deep->logoGroup());
    // What is not the logo is hidden, while the logo grows and moves into a group that is placed
    // as a whole.
    QVERIFY(!overlay->isVisible());
    QVERIFY(logo->scale() > 1.0);
    const QPointF placed = deep->logoGroup()->pos();
    // Just a margin of 5 is checked on the left and top, so the group may be placed anywhere
    // beyond it.
    QVERIFY(placed.x() >= 5 && placed.y() >= 5);
    QCOMPARE(bench.host.beepsEnter, 1);

    // Any key ends it; everything is put back.
    bench.key(Qt::Key_A);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QVERIFY(overlay->isVisible());
    // The logo has to leave the group with its own scale and position. Removing it without
    // resetting these would keep what the screen saver had set.
    QCOMPARE(logo->scale(), 1.0);
    QCOMPARE(logo->pos(), QPointF(900, 20));
    QCOMPARE(bench.host.beepsExit, 1);
}

void TestStateMachine::deepPowerDownUploadsOnMains()
{
    MachineBench bench;
    auto* logo = new LogoLike;
    bench.host.scene.addItem(logo);
    QVERIFY(bench.startToNormal());
    // The callback for mains power has to be installed by now; it is checked before the test calls
    // it in the next line.
    QVERIFY(bench.host.acChanged);
    bench.host.acChanged(true);
    // Emitting the signal skips the idle count-down, which has a test of its own, and takes the
    // same transition from Normal.
    emit qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->activateDeepPowerDown();
    QVERIFY(bench.waitFor(Quellmar::DeepPwrDn));
    auto* deep = qobject_cast<DeepPowerDownState*>(bench.fsm->getState(Quellmar::DeepPwrDn));
    // Pending: the Wi-Fi in station mode, the cloud under the logo, the
    // upload waiting for the clock.
    QPointer<StatisticsUploader> uploader = deep->uploader();
    QVERIFY(uploader);
    QVERIFY(!uploader->isRunning());
    QCOMPARE(bench.host.wifi.requests, (QList<WifiModeControl::WifiState>{WifiModeControl::Station}));
    QVERIFY(deep->uploadIcon() && deep->uploadIcon()->group() == deep->logoGroup());
    // The deep state waits for the clock through this callback. The test never calls it, so the
    // upload stays pending until the key.
    QVERIFY(bench.host.wifi.timeSynchronized);

    // Left before the clock synchronised: deleted, the Wi-Fi back to AP.
    bench.key(Qt::Key_Space);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QTRY_VERIFY(uploader.isNull());
    // The request for AP follows the one for Station, so the Wi-Fi is given back even though the
    // upload never began.
    QCOMPARE(bench.host.wifi.requests,
             (QList<WifiModeControl::WifiState>{WifiModeControl::Station, WifiModeControl::AP}));
    QVERIFY(!deep->uploadIcon());
    QVERIFY(bench.log.contains(QStringLiteral("Uploader never started, delete and reset WiFi")));
}

// The screen saver's logo with the battery icon 3 px below it, at its left
// edge, as the icon places itself against the logo; both go back.
void TestStateMachine::deepPowerDownKeepsTheBatteryUnderTheLogo()
{
    MachineBench bench;
    auto* logo = new LogoLike;
    auto* battery = new BatteryIconItem(nullptr);
    bench.host.scene.addItem(logo);
    bench.host.scene.addItem(battery);
    logo->setPos(900, 20);
    battery->setPos(950, 700);
    // The icon's own scale is noted before the screen saver takes it, and not assumed to be 1.
    const qreal scale = battery->scale();
    QVERIFY(bench.startToNormal());
    emit qobject_cast<NormalState*>(bench.fsm->getState(Quellmar::Normal))->activateDeepPowerDown();
    QVERIFY(bench.waitFor(Quellmar::DeepPwrDn));
    auto* deep = qobject_cast<DeepPowerDownState*>(bench.fsm->getState(Quellmar::DeepPwrDn));
    // Being in the same group is what keeps the icon beside the logo when the group is moved.
    QVERIFY(deep->logoGroup() && battery->group() == deep->logoGroup());
    const QRectF shownLogo = logo->sceneBoundingRect();
    // Measured in scene coordinates, since pos() of an item in a group is relative to the group.
    // The distance stays 3 although the logo is enlarged.
    QCOMPARE(battery->scenePos().y() - shownLogo.bottom(), 3.0);
    QCOMPARE(battery->scenePos().x(), shownLogo.left());

    bench.key(Qt::Key_Space);
    QVERIFY(bench.waitFor(Quellmar::Normal));
    QCOMPARE(battery->pos(), QPointF(950, 700));
    QCOMPARE(battery->scale(), scale);
}

void TestStateMachine::gainKeysToast_data()
{
    QTest::addColumn<int>("gain");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("toast");
    // One press is one step of 1 dB. At a limit the value stays and the toast adds Max or Min;
    // with wrap set, 90 goes round to 0 and the toast shows the plain value.
    QTest::newRow("up") << 45 << false << int(Quellmar::Key_GainPlus) << "46dB";
    QTest::newRow("down") << 45 << false << int(Quellmar::Key_GainMinus) << "44dB";
    QTest::newRow("at the maximum") << 90 << false << int(Quellmar::Key_GainPlus) << "90dB, Max";
    QTest::newRow("at the minimum") << 0 << false << int(Quellmar::Key_GainMinus) << "0dB, Min";
    QTest::newRow("wraps to the minimum") << 90 << true << int(Quellmar::Key_GainPlus) << "0dB";
}

void TestStateMachine::gainKeysToast()
{
    QFETCH(int, gain);
    QFETCH(bool, wrap);
    QFETCH(int, key);
    QFETCH(QString, toast);
    MachineBench bench;
    // The setting is added before the machine starts, with the row's value, so that the gain keys
    // find it.
    QVERIFY(bench.addGain(gain, wrap));
    QVERIFY(bench.startToNormal());
    QVERIFY(bench.settings.contains(QStringLiteral("Gain")));
    bench.key(key);
    // The notifier is created as a child of the window once the key is handled, so it is looked
    // for until it appears.
    QTRY_VERIFY(bench.host.window.findChild<BaseNotifier*>());
    QStringList texts;
    for (QLabel* label : bench.host.window.findChild<BaseNotifier*>()->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(toast), qPrintable(texts.join(QLatin1Char('|'))));
    // Releases do nothing, and neither do the keys while the menu is open.
    QTest::keyRelease(&bench.host.window, Qt::Key(key));
    bench.key(Quellmar::Key_Select);
    QVERIFY(bench.waitFor(Quellmar::Menu));
    // The value is read after the menu has opened and compared after the key, so only a change
    // made inside the menu counts.
    const QVariant before = bench.settings.get(QStringLiteral("Gain"));
    bench.key(key);
    QVERIFY(postedEventsHandled());
    QCOMPARE(bench.settings.get(QStringLiteral("Gain")), before);
}

// Save and Record pressed on the main window reach the recording transition
// of the mode that is active, with that mode's flags, and leave no mode.
void TestStateMachine::recordingKeysReachTheirTransition()
{
    MachineBench bench;
    QVERIFY(bench.startToNormal());
    // The flags are the sums explained by the rows of recordingKeyRoles_data(): 3 is 1 + 2 for
    // live scanning, 5 is 4 + 1 for the cine loop.
    struct Row {
        SystemStateId mode;
        int flags;
    } rows[] = {{Quellmar::Normal, 3}, {Quellmar::Cineloop, 5}};
    for (const Row& row : rows) {
        if (row.mode == Quellmar::Cineloop) {
            bench.key(Quellmar::Key_Freeze);
            QVERIFY(bench.waitFor(Quellmar::Cineloop));
        }
        RecordingTransition* transition = bench.fsm->getState(row.mode)->getRecordingTransition();
        QVERIFY(transition);
        QCOMPARE(transition->getFlags(), row.flags);
        // The transition's own signal shows that the key arrived, whereas the spy on the machine
        // has to stay empty: the transition is taken without a change of mode.
        QSignalSpy taken(transition, &QAbstractTransition::triggered);
        QSignalSpy changes(bench.fsm.get(), &SystemStateMachine::stateChanged);
        bench.key(Quellmar::Key_Save);
        QTRY_COMPARE(taken.count(), 1);
        bench.key(Quellmar::Key_Record);
        QTRY_COMPARE(taken.count(), 2);
        // A release must not count as another press, so the total stays at two.
        QTest::keyRelease(&bench.host.window, Qt::Key(Quellmar::Key_Save));
        QVERIFY(postedEventsHandled());
        QCOMPARE(taken.count(), 2);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(bench.fsm->getCurrentStateId(), row.mode);
    }
}

void TestStateMachine::recordingKeyRoles_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("saveTaken");
    QTest::addColumn<bool>("recordTaken");
    // The flags are bits. 1 gives Save a role and 2 gives Record one; 4 takes no key by itself,
    // but together with 1 or 2 it makes both keys count, as 5 and 6 show.
    QTest::newRow("0: none") << 0 << false << false;
    QTest::newRow("1: Save still") << 1 << true << false;
    QTest::newRow("2: Record video") << 2 << false << true;
    QTest::newRow("3: live scanning") << 3 << true << true;
    QTest::newRow("4: swap alone") << 4 << false << false;
    QTest::newRow("5: cine loop, both stills") << 5 << true << true;
    QTest::newRow("6: both video") << 6 << true << true;
    QTest::newRow("7: swapped") << 7 << true << true;
}

void TestStateMachine::recordingKeyRoles()
{
    QFETCH(int, flags);
    QFETCH(bool, saveTaken);
    QFETCH(bool, recordTaken);
    MachineBench bench;
    QState source;
    // Built by hand with the row's flags and a state that is in no machine, so a row can use flags
    // that no mode has. Declared after its source, it is destroyed before it.
    ProbedRecordingTransition transition(bench.fsm.get(), &source, &bench.host.window, flags);
    QVERIFY(transition.getRecording());
    QCOMPARE(transition.takes(&bench.host.window, Quellmar::Key_Save), saveTaken);
    QCOMPARE(transition.takes(&bench.host.window, Quellmar::Key_Record), recordTaken);
    QVERIFY(!transition.takes(&bench.host.window, Quellmar::Key_Freeze));
    // The keys of another object are not this state's.
    QWidget other;
    // The same key that the window's test may accept is refused when another widget was watched:
    // the source object is compared as well as the key.
    QVERIFY(!transition.takes(&other, Quellmar::Key_Save));

    // A key posted straight to the machine has no source: refused, warned.
    QKeyEvent direct(QEvent::KeyPress, Quellmar::Key_Save, Qt::NoModifier);
    // Makes the protected eventTest() callable, this time to pass it an event that is not wrapped;
    // takes() always wraps.
    struct Direct : RecordingTransition {
        using RecordingTransition::eventTest;
        using RecordingTransition::RecordingTransition;
    };
    Direct plain(bench.fsm.get(), nullptr, &bench.host.window, flags);
    // The event is a plain QKeyEvent, so it must be recognised by its type before anything is read
    // as a WrappedEvent. The result is false for each row, whatever the flags.
    QVERIFY(!plain.eventTest(&direct));
    QVERIFY(bench.log.contains(QStringLiteral("Ignoring source-less recording key posted directly to the FSM")));
}

void TestStateMachine::welcomeConversation_data()
{
    QTest::addColumn<bool>("switch5G");
    QTest::addColumn<bool>("setupAi");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("acceptTutorial");
    QTest::addColumn<bool>("wizardShown");
    QTest::addColumn<int>("bandRequests");
    QTest::addColumn<int>("wifiRequests");
    // bandRequests is 1 just where 5 GHz was chosen. wifiRequests is 2 where AI set-up switches to
    // Station and back, 1 where Station is refused and there is nothing to restore, and 0 without
    // AI set-up.
    QTest::newRow("declined, no 5 GHz") << false << false << false << false << false << 0 << 0;
    QTest::newRow("declined, 5 GHz") << true << false << false << false << false << 1 << 0;
    QTest::newRow("AI, Wi-Fi switched and restored") << false << true << false << true << true << 0 << 2;
    QTest::newRow("AI, 5 GHz") << true << true << false << false << true << 1 << 2;
    QTest::newRow("AI, station refused: no wizard") << true << true << true << false << false << 1 << 1;
}

void TestStateMachine::welcomeConversation()
{
    QFETCH(bool, switch5G);
    QFETCH(bool, setupAi);
    QFETCH(bool, refuse);
    QFETCH(bool, acceptTutorial);
    QFETCH(bool, wizardShown);
    QFETCH(int, bandRequests);
    QFETCH(int, wifiRequests);
    MachineBench bench;
    // The host's answers are set before start(), because the welcome state asks for them as it
    // runs.
    bench.host.welcomeDue = true;
    bench.host.tutorialOffered = true;
    bench.host.wifi.refuse = refuse;
    // Started directly, since the conversation holds the machine in Welcome until the test has
    // answered.
    bench.fsm->start();
    QTRY_VERIFY(bench.host.welcomeDialog);
    // Stands for the user closing the welcome dialog with these two choices.
    bench.host.welcomeDone(switch5G, setupAi);
    // The wizard appears only once Station is reached, and closing it lets the conversation go on.
    // In the other rows the tutorial offer follows without it.
    if (wizardShown) {
        QTRY_VERIFY(bench.host.wizard);
        QCOMPARE(bench.host.wifi.state, WifiModeControl::Station);
        bench.host.wizard->close();
    }
    QTRY_VERIFY(bench.host.tutorial);
    // The mode is still Welcome while the tutorial is offered, so the whole conversation takes
    // place inside this one state.
    QCOMPARE(bench.fsm->getCurrentStateId(), Quellmar::Welcome);
    QCOMPARE(bench.host.wifi.bandRequests, bandRequests);
    QCOMPARE(bench.host.wifi.requests.size(), wifiRequests);
    // The Wi-Fi is back in the mode it was found in.
    QCOMPARE(bench.host.wifi.state, WifiModeControl::AP);
    if (acceptTutorial)
        bench.host.tutorial->accept();
    else
        bench.host.tutorial->reject();
    QVERIFY(bench.waitFor(acceptTutorial ? Quellmar::HelpMenu : Quellmar::Normal));
    // Scanning is started once whichever way Welcome is left, also when the tutorial leads to the
    // help first.
    QCOMPARE(bench.host.startScanningCalls, 1);
}

// QTEST_MAIN creates the QApplication that the widgets and the focus handling need. The moc output
// is included below it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestStateMachine)
#include "tst_statemachine.moc"
