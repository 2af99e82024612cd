// The beef workflow's debug replay on the state machine: clips made by
// ffmpeg and tagged as the recorder tags them (the metadata of the settings
// that go into media, "BluetoothTag" among them, written by the MP4 tag
// writer), the beef workflow activated through the workflow manager with the
// ageing model loaded in the AI facade, and the clips replayed from the
// review browser through the replay state the workflow registered. Each clip
// is played for its cow, its end counts as the end of a scan (a stored
// result), and leaving the replay hands the model back to live scanning.
#include "BeefTestSupport.h"
#include "MachineFixture.h"
#include "OutsideText.h"
#include "WaitMarks.h"

#include "BoxAnswerer.h"
#include "FakeAiHost.h"

#include "aivideo/AiVideoChain.h"
#include "beef/BeefRegistration.h"
#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDialogs.h"
#include "beef/BeefWorkflowUI.h"
#include "beef/ReplayStateBeefDebug.h"
#include "catalogues/AiSettingsFactory.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "coral/KelbryManager.h"
#include "core/Resources.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "input/BaseLineEdit.h"
#include "platform/DevicePaths.h"
#include "review/ReviewDialog.h"
#include "statemachine/ReviewState.h"
#include "widgets/BaseNotifier.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QLabel>
#include <QMediaPlaylist>
#include <QProcess>
#include <QPushButton>

#include <gst/gst.h>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;

namespace {

// A 25 frame/s H.264 clip of that many seconds.
bool makeClip(const QString& path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
                  QString::number(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The texts of the toasts now shown.
QStringList toastTexts()
{
    QStringList texts;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* toast = qobject_cast<BaseNotifier*>(w); toast && toast->isVisible())
            for (QLabel* label : toast->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
    return texts;
}

// Where the "KelbryModel" setting's binding and the workflows' model switch
// go in the shell: the AI facade loads or stops the model.
bool switchModel(KelbryManager* kelbry, Quellmar::KelbryModel model)
{
    if (!kelbry)
        return false;
    if (model == Quellmar::KelbryModel::None) {
        kelbry->stopModel();
        return true;
    }
    return kelbry->loadModel(model);
}

// The main window as the workflow framework sees it, over the bench's
// window, scene, variant and machine.
class ReplayWorkflowHost : public QObject, public WorkflowHost {
    Q_OBJECT

public:
    ReplayWorkflowHost(MachineBench& bench, FakeAiHost& ai)
        : m_Bench(bench)
        , m_Ai(ai)
    {
    }
    QWidget* getMainWindow() override { return &m_Bench.host.window; }
    bool hasStateMachine() override { return bool(m_Bench.fsm); }
    Quellmar::SystemStateId currentSystemState() override
    {
        return m_Bench.fsm ? m_Bench.fsm->getCurrentStateId() : Quellmar::SystemStateId::Welcome;
    }
    void transitionTo(Quellmar::SystemStateId target) override
    {
        if (m_Bench.fsm)
            m_Bench.fsm->transitionTo(target);
    }
    QMetaObject::Connection onSystemStateChanged(QObject* context,
                                                 std::function<void(Quellmar::SystemStateId)> slot) override
    {
        return connect(this, &ReplayWorkflowHost::stateEntered, context, slot);
    }
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel, QPointer<QDialog>*) override { return true; }
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override { return m_Ai.setAIDetectorEnabled(model); }
    QDialog* showBusyIndicator(const QString& title, const QString& text) override
    {
        busyTexts << title + ": " + text;
        auto* busy = new QDialog(&m_Bench.host.window);
        busy->show();
        return busy;
    }
    void showCritical(const QString& title, const QString& text) override { criticals << title + ": " + text; }
    void toastWarning(const QString& text, int) override { toasts << text; }
    void installEventFilter(QObject* filter) override { m_Bench.host.model->pushEventFilter(filter); }
    void removeEventFilter(QObject* filter) override { m_Bench.host.model->popEventFilter(filter); }
    QGraphicsScene* getScene() override { return &m_Bench.host.scene; }
    bool hasOpenDialogs() override { return m_Bench.host.model->hasOpenDialogs(); }
    bool isDisplayPresent() override { return m_Bench.host.model->isDisplayPresent(); }

    QStringList busyTexts;
    QStringList criticals;
    QStringList toasts;

signals:
    void stateEntered(Quellmar::SystemStateId state);

private:
    MachineBench& m_Bench;
    FakeAiHost& m_Ai;
};

// The machine with the AI facade over the bench's scene and the workflow
// manager whose registered debug replays the review state builds.
struct ReplayBench {
    ReplayBench()
        : bench(false, 0, false, nullptr, [this](MachineBench& b) { prepare(b); })
    {
        // A toast of the case before may still be up.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* toast = qobject_cast<BaseNotifier*>(w))
                toast->hide();
        QObject::connect(bench.fsm.get(), &SystemStateMachine::stateChanged, host.get(),
                         &ReplayWorkflowHost::stateEntered);
    }
    ~ReplayBench()
    {
        // The workflow and the model go while the settings still exist.
        workflows.reset();
        bench.host.kelbry = nullptr;
        bench.host.debugReplays = nullptr;
        kelbry.reset();
        chain.reset();
    }

    void prepare(MachineBench& b)
    {
        // The AI catalogue's factory binds to the facade as it loads.
        chain = std::make_unique<AiVideoChain>(nullptr, &b.host.scene);
        kelbry = std::make_unique<KelbryManager>(chain->rings(), chain->pane());
        ai.kelbry = kelbry.get();
        ai.onSwitch = [this](Quellmar::KelbryModel model) { return switchModel(kelbry.get(), model); };
        // The shipped catalogues of the tag the recorder writes into a clip
        // and of the AI model, by the factories that read them on the
        // device; with no window here, the Bluetooth icon's settings stay
        // unregistered.
        loaded = b.settings.loadSettings(Quellmar::cataloguePath(BluetoothSettingsFactory::SettingsFile),
                                         std::make_unique<BluetoothSettingsFactory>(nullptr)) &&
            b.settings.loadSettings(Quellmar::cataloguePath(AiSettingsFactory::SettingsFile),
                                    std::make_unique<AiSettingsFactory>(&ai, ai.targets()));
        host = std::make_unique<ReplayWorkflowHost>(b, ai);
        workflows = std::make_unique<WorkflowManager>(kelbry.get(), b.recorder.get(), host.get());
        ai.relayClaimsOf(workflows.get());
        registerBeefWorkflow(workflows.get(), BeefKeyIcons());
        b.host.kelbry = kelbry.get();
        b.host.debugReplays = [this](SystemStateMachine* fsm, QState* parent) {
            return workflows->createDebugReplayStates(fsm, parent);
        };
    }

    // Live scanning with the beef workflow active.
    bool start()
    {
        if (!loaded || !bench.startToNormal())
            return false;
        if (!workflows->setActiveWorkflow(Quellmar::WorkflowId::BeefWorkflow))
            return false;
        return QTest::qWaitFor([this] { return beef() != nullptr; }, 10000);
    }
    BeefWorkflow* beef() const { return qobject_cast<BeefWorkflow*>(workflows->getActiveWorkflow()); }

    // A herd, a configuration of the mode and a visit, continued as the
    // review dialog's Continue does.
    bool openSession(IdMode mode, bool autoAdvance = false)
    {
        BeefWorkflowDb& db = *beef()->getDb();
        Ranch ranch;
        ranch.name = QStringLiteral("Hill");
        SessionConfig config;
        config.idMode = mode;
        config.AutoAdvance = autoAdvance;
        if (!db.addRanch(ranch) || !db.addSessionConfig(config))
            return false;
        Visit visit;
        visit.RanchId = ranch.id;
        visit.SessionConfig = config.id;
        visit.Date = QDateTime::currentDateTimeUtc();
        if (!db.addVisit(visit) ||
            !QMetaObject::invokeMethod(beef(), "handleContinueSessionRequested", Q_ARG(QUuid, visit.id)))
            return false;
        return beef()->getVisit().id == visit.id;
    }

    // A clip recorded while the tag reader's last reading was `tag`, its
    // metadata written as the recorder writes it after the end of stream.
    // Clips that a step takes place in play a little longer.
    QString record(const QString& name, const QString& tag, int seconds = 1)
    {
        const QString path = bench.root.file(QStringLiteral("/home/dunlith/data/") + name);
        QDir().mkpath(QFileInfo(path).path());
        if (!makeClip(path, seconds) ||
            bench.settings.set(QStringLiteral("BluetoothTag"), tag, false) != Settings::SUCCESS)
            return QString();
        Mp4MediaMetadataUpdater updater(path);
        if (!updater.writeMetadata(MediaMetadata::getMediaMetadata(nullptr), QStringLiteral("Trevanne"), QString()))
            return QString();
        return path;
    }

    // Review, then the files opened in the beef debug playback mode.
    ReplayStateBeefDebug* replay(const QStringList& files)
    {
        bench.fsm->transitionTo(Quellmar::Review);
        if (!bench.waitFor(Quellmar::Review))
            return nullptr;
        auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
        ReplayStateBeefDebug* state = nullptr;
        for (ReplayState* candidate : review->replayStates())
            if (auto* beefReplay = qobject_cast<ReplayStateBeefDebug*>(candidate))
                state = beefReplay;
        review->reviewDialog()->openMedia(files, EnterReplayEvent::PlaybackMode::BeefDebug);
        return state;
    }
    QString rows() const
    {
        return sqlite(bench.root.file(quellmar::c_BeefDatabase),
                      "SELECT c.eid, c.dangleTag, r.PregState FROM ScanResults r JOIN Cows c ON r.Cow = c.id ORDER BY "
                      "r.rowid");
    }

    FakeAiHost ai;
    std::unique_ptr<AiVideoChain> chain;
    std::unique_ptr<KelbryManager> kelbry;
    std::unique_ptr<ReplayWorkflowHost> host;
    std::unique_ptr<WorkflowManager> workflows;
    bool loaded = false;
    MachineBench bench;
};

} // namespace

class TestBeefDebugReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void electronicTagsFromTheClips();
    void clipsTagIsShownAsText_data();
    void clipsTagIsShownAsText();
    void untaggedClipFirstOrLast_data();
    void untaggedClipFirstOrLast();
    void typedTagsAndKeysDuringAClip();
    void anonymousSessionWaitsForTheCommit();
};

void TestBeefDebugReplay::initTestCase()
{
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakevideosink:MAX");
    gst_init(nullptr, nullptr);
}

// Three clips in EID mode, the second recorded without a tag reading: the
// first plays for its tag's cow, the second is skipped after the warning,
// the third plays; each played clip leaves a result of its cow, and the run
// ends with the count of the whole selection. The still is dropped before.
void TestBeefDebugReplay::electronicTagsFromTheClips()
{
    ReplayBench r;
    const QString first = r.record(QStringLiteral("first.MP4"), QStringLiteral("982000000000011"));
    const QString untagged = r.record(QStringLiteral("untagged.mp4"), QString());
    const QString third = r.record(QStringLiteral("third.mp4"), QStringLiteral("982000000000033"));
    QVERIFY(!first.isEmpty() && !untagged.isEmpty() && !third.isEmpty());
    QCOMPARE(Mp4MediaMetadataUpdater(first).getMetadata(QStringLiteral("BluetoothTag")),
             QStringLiteral("982000000000011"));
    const QString still = r.bench.root.writeFile(QStringLiteral("/home/dunlith/data/still.jpg"), "not a clip");
    QVERIFY(r.start());
    QVERIFY(r.openSession(IdMode::EID));
    QVERIFY(r.bench.settings.set(QStringLiteral("DebugMode"), 1) == Settings::SUCCESS);
    QSignalSpy scansDone(r.kelbry.get(), &KelbryManager::notifyScanDone);
    BoxAnswerer boxes;

    ReplayStateBeefDebug* replay = r.replay({first, still, untagged, third});
    QVERIFY(replay);
    QVERIFY(r.bench.waitFor(Quellmar::Replay));
    QCOMPARE(replay->files(), (QStringList{first, untagged, third}));
    // The workflow's overlay is the AI item shown over the replay.
    QCOMPARE(replay->aiDisplayItem(), static_cast<QGraphicsItem*>(r.beef()->getUI()));
    QVERIFY(r.beef()->getUI()->isVisible());
    QCOMPARE(replay->playlist()->playbackMode(), QMediaPlaylist::CurrentItemOnce);

    QCOMPARE(r.beef()->getCurrentCow().eid, QStringLiteral("982000000000011"));
    QVERIFY(replay->isCowReady());
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), first);
    QTRY_VERIFY_WITH_TIMEOUT(r.bench.host.player.state() == QMediaPlayer::PlayingState, 30000);
    QCOMPARE(r.bench.host.player.error(), QMediaPlayer::NoError);

    QTRY_COMPARE_WITH_TIMEOUT(replay->fileIndex(), 2, 30000);
    QVERIFY(boxes.saw(QStringLiteral("EID mode: 'untagged.mp4' has no EID tag - skipping.")));
    QCOMPARE(r.beef()->getCurrentCow().eid, QStringLiteral("982000000000033"));
    QTRY_COMPARE_WITH_TIMEOUT(replay->getCurrentFileName().absoluteFilePath(), third, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(toastTexts().contains(QStringLiteral("Playback complete (3 items)")), 30000);
    QCOMPARE(r.bench.host.player.state(), QMediaPlayer::PausedState);
    QCOMPARE(scansDone.count(), 2);
    QCOMPARE(r.rows(), QStringLiteral("982000000000011||open\n982000000000033||open"));
    QCOMPARE(r.bench.fsm->getCurrentStateId(), Quellmar::Replay);

    // Leaving: the model reads the live image again, the playlist loops,
    // and the workflow's tags no longer drive the replay.
    r.bench.key(Quellmar::Key_Freeze);
    QVERIFY(r.bench.waitFor(Quellmar::Review));
    QCOMPARE(replay->playlist()->playbackMode(), QMediaPlaylist::Loop);
    QVERIFY(!replay->aiManager());
    QVERIFY(r.bench.settings.set(QStringLiteral("BluetoothTag"), QStringLiteral("982000000000044"), false) ==
            Settings::SUCCESS);
    QVERIFY(postedEventsHandled()); // the tag's change reaches its users directly or queued
    QCOMPARE(scansDone.count(), 2);
    QCOMPARE(r.bench.fsm->getCurrentStateId(), Quellmar::Review);
}

void TestBeefDebugReplay::clipsTagIsShownAsText_data()
{
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        QTest::newRow(qPrintable(markup)) << markup;
}

// The tag read back from a clip's own metadata holds markup: the overlay
// over the replay shows it as its characters, on a line or two.
void TestBeefDebugReplay::clipsTagIsShownAsText()
{
    QFETCH(QString, markup);
    ReplayBench r;
    const QString clip = r.record(QStringLiteral("clip.mp4"), markup);
    QVERIFY(!clip.isEmpty());
    QCOMPARE(Mp4MediaMetadataUpdater(clip).getMetadata(QStringLiteral("BluetoothTag")), markup);
    QVERIFY(r.start());
    QVERIFY(r.openSession(IdMode::EID));
    QGraphicsView view(&r.bench.host.scene);
    view.setGeometry(0, 0, 1024, 768);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BoxAnswerer boxes;
    QVERIFY(r.replay({clip}));
    QVERIFY(r.bench.waitFor(Quellmar::Replay));
    QCOMPARE(r.beef()->getCurrentCow().eid, markup);
    BeefWorkflowUI* ui = r.beef()->getUI();
    QTRY_VERIFY(ui->eidLabel()->isVisible());
    QCOMPARE(OutsideText::misread(ui->container(), markup), QString());
    QVERIFY(boxes.seen.isEmpty());
    r.bench.key(Quellmar::Key_Freeze);
    QVERIFY(r.bench.waitFor(Quellmar::Review));
}

void TestBeefDebugReplay::untaggedClipFirstOrLast_data()
{
    QTest::addColumn<bool>("untaggedFirst");
    // The warning comes while the replay is being entered.
    QTest::newRow("first") << true;
    // The completion follows the warning at once.
    QTest::newRow("last") << false;
}

// EID mode with one clip of two recorded without a tag reading: it is
// skipped after the warning wherever it stands, and the run still plays the
// other and ends with the count of both.
void TestBeefDebugReplay::untaggedClipFirstOrLast()
{
    QFETCH(bool, untaggedFirst);
    ReplayBench r;
    const QString tagged = r.record(QStringLiteral("tagged.mp4"), QStringLiteral("982000000000011"));
    const QString untagged = r.record(QStringLiteral("untagged.mp4"), QString());
    QVERIFY(!tagged.isEmpty() && !untagged.isEmpty());
    QVERIFY(r.start());
    QVERIFY(r.openSession(IdMode::EID));
    QVERIFY(r.bench.settings.set(QStringLiteral("DebugMode"), 1) == Settings::SUCCESS);
    QSignalSpy scansDone(r.kelbry.get(), &KelbryManager::notifyScanDone);
    BoxAnswerer boxes;

    ReplayStateBeefDebug* replay =
        r.replay(untaggedFirst ? QStringList{untagged, tagged} : QStringList{tagged, untagged});
    QVERIFY(replay);
    QTRY_VERIFY_WITH_TIMEOUT(toastTexts().contains(QStringLiteral("Playback complete (2 items)")), 30000);
    QVERIFY(boxes.saw(QStringLiteral("EID mode: 'untagged.mp4' has no EID tag - skipping.")));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(r.bench.fsm->getCurrentStateId(), Quellmar::Replay);
    QCOMPARE(scansDone.count(), 1);
    QCOMPARE(r.rows(), QStringLiteral("982000000000011||open"));
    r.bench.key(Quellmar::Key_Freeze);
    QVERIFY(r.bench.waitFor(Quellmar::Review));
}

// Both mode: a clip without a tag waits for the typed one in the new-cow
// dialog. Select during the clip belongs to the workflow first and leaves
// the loop playing.
void TestBeefDebugReplay::typedTagsAndKeysDuringAClip()
{
    ReplayBench r;
    const QString clip = r.record(QStringLiteral("clip.mp4"), QString(), 3);
    QVERIFY(!clip.isEmpty());
    QVERIFY(r.start());
    QVERIFY(r.openSession(IdMode::Both));
    QVERIFY(r.bench.settings.set(QStringLiteral("DebugMode"), 1) == Settings::SUCCESS);

    ReplayStateBeefDebug* replay = r.replay({clip});
    QVERIFY(replay);
    QVERIFY(r.bench.waitFor(Quellmar::Replay));
    QTRY_VERIFY(r.beef()->getNewCowDialog() && r.beef()->getNewCowDialog()->isVisible());
    QVERIFY(!replay->isCowReady());
    QCOMPARE(r.bench.host.player.state(), QMediaPlayer::StoppedState);
    BeefWorkflowNewCowDialog* dialog = r.beef()->getNewCowDialog();
    dialog->vidEdit()->setText(QStringLiteral("12"));
    QTest::keyClick(dialog->okButton(), Qt::Key_Return);
    QTRY_VERIFY(!r.beef()->getNewCowDialog());
    QVERIFY(replay->isCowReady());
    QTRY_VERIFY_WITH_TIMEOUT(r.bench.host.player.state() == QMediaPlayer::PlayingState, 30000);

    // Select goes to the workflow (a new cow) and the loop plays on.
    r.bench.key(Quellmar::Key_Select);
    QTRY_VERIFY(r.beef()->getNewCowDialog());
    QCOMPARE(r.bench.host.player.state(), QMediaPlayer::PlayingState);
    r.beef()->getNewCowDialog()->close();
    QTRY_VERIFY(!r.beef()->getNewCowDialog());

    QTRY_VERIFY_WITH_TIMEOUT(toastTexts().contains(QStringLiteral("Playback complete (1 items)")), 30000);
    QCOMPARE(r.rows(), QStringLiteral("|12|open"));
    r.bench.key(Quellmar::Key_Freeze);
    QVERIFY(r.bench.waitFor(Quellmar::Review));
}

// An anonymous session without automatic advance: the first clip plays at
// once, an advance while it plays is ignored, the next clip waits for the
// operator's commit after the end.
void TestBeefDebugReplay::anonymousSessionWaitsForTheCommit()
{
    ReplayBench r;
    const QString first = r.record(QStringLiteral("first.mp4"), QString(), 3);
    const QString second = r.record(QStringLiteral("second.mp4"), QString());
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(r.start());
    QVERIFY(r.openSession(IdMode::None));
    QVERIFY(r.bench.settings.set(QStringLiteral("DebugMode"), 1) == Settings::SUCCESS);

    ReplayStateBeefDebug* replay = r.replay({first, second});
    QVERIFY(replay);
    QVERIFY(r.bench.waitFor(Quellmar::Replay));
    QVERIFY(replay->isCowReady());
    QTRY_VERIFY_WITH_TIMEOUT(r.bench.host.player.state() == QMediaPlayer::PlayingState, 30000);
    emit r.beef()->notifyAnonymousAdvance();
    QCOMPARE(replay->fileIndex(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!replay->isCowReady(), 30000);
    QCOMPARE(replay->fileIndex(), 0);
    QCOMPARE(sqlite(r.bench.root.file(quellmar::c_BeefDatabase), "SELECT SeqNo, PregState FROM ScanResults"),
             QStringLiteral("1|open"));
    // The operator's Select commits the slot and moves to the next animal.
    r.bench.key(Quellmar::Key_Select);
    QTRY_COMPARE(replay->fileIndex(), 1);
    QVERIFY(replay->isCowReady());
    QTRY_COMPARE_WITH_TIMEOUT(replay->getCurrentFileName().absoluteFilePath(), second, 30000);
    r.bench.key(Quellmar::Key_Freeze);
    QVERIFY(r.bench.waitFor(Quellmar::Review));
}

QTEST_MAIN(TestBeefDebugReplay)
#include "tst_beefdebugreplay.moc"
