/*
 * Runs a beef scanning session as a state machine: the session state decides what a key press, a
 * tag read, an age estimate or a commit may do. An estimate enters through handleAgingUpdate and
 * makes an Unscanned animal Revealed or a Committed one RescanRevealed; resolvePendingResult then
 * takes it through commitCurrentResult and storeResult into the database. Pregnancy frames are
 * gathered beside this by trackPregnancyFrame and become an image file only when a result above 0
 * days is stored. The confirmation and mismatch dialogs run nested event loops inside a commit, so
 * new events can arrive halfway through one. The in-flight flag, the deferred estimate, the parked
 * result and the pending cow switch hold such events back until the commit is over.
 */
#include "beef/BeefWorkflow.h"

#include "beef/BeefWorkflowDialogs.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "beef/BeefWorkflowUI.h"
#include "beef/ReplayStateBeefDebug.h"
#include "coral/CoralDetectorResult.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "utilities/AtomicFile.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitServices.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;
using State = BeefWorkflow::SessionState;

namespace {

// While the operator answers a question about a scan, the soft-key bar
// behind the question takes no key: a menu opened from it would close the
// question unanswered, and the result would count as skipped.
class SoftKeysHeld {
public:
    // Takes hold only of a bar that is enabled at this moment. A bar already disabled by someone
    // else is forgotten, so the destructor does not enable it on their behalf.
    SoftKeysHeld()
        : m_bar(KitServices::Instance()->bottomButtonBar())
    {
        if (m_bar && m_bar->isEnabled())
            m_bar->setEnabled(false);
        else
            m_bar = nullptr;
    }
    ~SoftKeysHeld()
    {
        if (m_bar)
            m_bar->setEnabled(true);
    }
    // A copy would enable the bar when the first of the two objects dies, while the question may
    // still be open.
    SoftKeysHeld(const SoftKeysHeld&) = delete;
    SoftKeysHeld& operator=(const SoftKeysHeld&) = delete;

private:
    // Guarded because the bar can be destroyed during the nested event loop this object spans; the
    // destructor then finds null and does nothing.
    QPointer<BaseButtonBar> m_bar;
};

constexpr int c_ToastMs = 2000;
// The run positions at which a saturated frame is kept; the gaps grow by
// about half each time.
constexpr int c_RetentionDepths[] = {1, 2, 3, 4, 6, 9, 14, 22, 34, 52, 81, 125, 193, 299, 463};
// A JPEG comment segment holds at most 65533 bytes after its length.
constexpr int c_MaxCommentBytes = 65533;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Depths beyond the last entry are not kept: in a run of 1000 results the last retained frame is
// the one at 463.
bool isRetentionDepth(int length)
{
    for (int depth : c_RetentionDepths)
        if (depth == length)
            return true;
    return false;
}

// The QByteArray constructor used here makes a deep copy, so the frame stays valid after the
// detector result and its buffer are gone.
void copyDetectorFrame(const CoralDetectorResult& result, QByteArray& frame)
{
    frame = QByteArray(reinterpret_cast<const char*>(result.getFrameBuffer()), result.getFrameSize());
}

// In these two states m_estimate holds an age that is not stored yet. In the other states
// m_estimate may be left over from earlier and must not be read as a pending result.
bool isRevealed(State state)
{
    return state == State::Revealed || state == State::RescanRevealed;
}

} // namespace

// Gives the text stored with a scan row. A model status is stored under the name of its enum key,
// so renaming a key changes what new rows contain while old rows keep the former name. A status
// value without a key, and a confidence with no source, give a null string.
QString BeefWorkflow::AgeConfidence::toDbString() const
{
    if (source == Source::User)
        return QStringLiteral("User");
    if (source == Source::Model) {
        const char* key = QMetaEnum::fromType<AgingDiagnosticResult::Status>().valueToKey(int(status));
        return key ? QString::fromLatin1(key) : QString();
    }
    return QString();
}

BeefWorkflow::BeefWorkflow(WorkflowManager* manager)
    : Workflow(Quellmar::WorkflowId::BeefWorkflow, manager)
    , m_db(Quellmar::rootPath(quellmar::c_BeefDatabase))
{
    setKelbryModel(Quellmar::KelbryModel::Aging);
    // Both handlers listen to the same signal and pick out their own payload by type:
    // AgingProgress goes to the estimate, CoralDetectorResult to the proof frames. Each returns
    // early on the other's payload.
    connect(this, &Workflow::notifyAiResult, this, &BeefWorkflow::handleAgingUpdate);
    connect(this, &Workflow::notifyAiResult, this, &BeefWorkflow::trackPregnancyFrame);
    // Every change of "BluetoothTag" is a tag read (the reader, a typed EID,
    // the debug replay): a patient exam keeps its RFID out of it, so that
    // starting one never switches the current cow.
    if (!Settings::Instance()->connectToSetting(SettingName::BluetoothTag, this,
                                                &BeefWorkflow::handleBluetoothTagChanged, true))
        LOGE << "Failed to connect BluetoothTag settings monitor";
    // The current state is read before connecting, because handleProbeScanStateChanged acts on the
    // step from the previous state to the new one and needs a true starting point.
    Probe* probe = Probe::Instance();
    m_probeState = probe->getState();
    connect(probe, &Probe::scanStateChanged, this, &BeefWorkflow::handleProbeScanStateChanged);
}

BeefWorkflow::~BeefWorkflow()
{
    // The dialogs were handed a pointer to m_db and may belong to the main window, so they could
    // outlive this object. They are deleted here, in the destructor body, while m_db still exists.
    destroyOwnedDialogs();
}

// Opens nothing itself: the store is set up by the constructor, and this only reports whether that
// worked.
bool BeefWorkflow::initialize(QString& error)
{
    if (m_db.isOpen())
        return true;
    error = tr("The Dudav workflow database could not be opened. Check the storage and the log for details.");
    return false;
}

bool BeefWorkflow::activated(QString& /*error*/)
{
    setSessionState(State::NoSession);
    return true;
}

void BeefWorkflow::deactivated()
{
    // The commit is silent because no question can be put to the operator while the workflow is
    // being left. A re-scan that disagrees with the stored age is therefore given up and the
    // earlier row stands; another pending result is stored without confirmation.
    if (isRevealed(m_sessionState) && !commitCurrentResult(CommitMode::Silent))
        LOGW << "pending result not committed on deactivation";
    destroyOwnedDialogs();
}

QGraphicsItem* BeefWorkflow::createGUI()
{
    m_ui = new BeefWorkflowUI(this, nullptr);
    return m_ui;
}

void BeefWorkflow::destroyOwnedDialogs()
{
    delete m_reviewDialog.data();
    delete m_newCowDialog.data();
    delete m_currentCowDialog.data();
}

WorkflowResetInfo BeefWorkflow::getResetInfo(WorkflowManager* manager)
{
    WorkflowResetInfo info;
    info.title = tr("Reset %1").arg(Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::BeefWorkflow));
    info.confirmText = tr("This permanently deletes ALL Dudav workflow data:\nthe database (herds, cows, visits, scan "
                          "results)\nand every proof-of-pregnancy image.\nThe system will restart afterwards.\nAre you "
                          "sure?");
    info.failureText =
        tr("Failed to delete some Dudav workflow data. See the log for details.\nThe system will restart now.");
    info.hasStoredData = [] { return BeefWorkflowDb::hasStoredData(); };
    info.purgeAllData = [manager] {
        // The active workflow's store is open: it is closed before the files
        // go and opened again afterwards, so nothing is written into the
        // deleted file.
        if (manager)
            if (auto* beef = qobject_cast<BeefWorkflow*>(manager->getActiveWorkflow()))
                return beef->purgeAllData();
        // Reached when there is no manager or when another workflow is the active one; then there
        // is no beef session or dialog to close first.
        return BeefWorkflowDb::purgeAllData();
    };
    return info;
}

WorkflowDebugReplay BeefWorkflow::getDebugReplay(WorkflowManager* manager)
{
    WorkflowDebugReplay replay;
    replay.playbackMode = int(EnterReplayEvent::PlaybackMode::BeefDebug);
    replay.createReplayState = [manager](SystemStateMachine* fsm, QState* parent) -> ReplayState* {
        return new ReplayStateBeefDebug(fsm, parent, manager);
    };
    return replay;
}

// The order matters: the dialogs go first because they work on the store, then the session state,
// whose visit, cow and row ids would otherwise point at deleted rows. The session is ended even
// when the purge reports failures.
bool BeefWorkflow::purgeAllData()
{
    destroyOwnedDialogs();
    resetToIdle();
    const bool ok = m_db.purgeAndReopen();
    LOGI << "beef workflow store purged and reopened (" << (ok ? "ok" : "with failures") << ")";
    return ok;
}

bool BeefWorkflow::isNewCowDialogOpen() const
{
    return m_newCowDialog && m_newCowDialog->isVisible();
}

void BeefWorkflow::setSessionState(SessionState state)
{
    if (state == m_sessionState)
        return;
    LOGD << "SessionState " << int(m_sessionState) << " -> " << int(state);
    m_sessionState = state;
}

// --- Review dialog and sessions ---------------------------------------------

void BeefWorkflow::openReviewDialog(const QUuid& preselectRanchId, const QUuid& preselectVisitId)
{
    // At most one visible review dialog. A second request is dropped together with its
    // preselection, and the open dialog keeps what it shows.
    if (m_reviewDialog && m_reviewDialog->isVisible())
        return;
    WorkflowHost* host = getMainWindow();
    m_reviewDialog = new BeefWorkflowReviewDialog(&m_db, this, host ? host->getMainWindow() : nullptr);
    m_reviewDialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!preselectRanchId.isNull())
        m_reviewDialog->preselect(preselectRanchId, preselectVisitId);
    m_reviewDialog->show();
    m_reviewDialog->raise();
    m_reviewDialog->activateWindow();
}

void BeefWorkflow::handleNewSessionRequested(const QUuid& visitId)
{
    handleSessionRequested(visitId, true);
}

void BeefWorkflow::handleContinueSessionRequested(const QUuid& visitId)
{
    handleSessionRequested(visitId, false);
}

void BeefWorkflow::handleSessionRequested(const QUuid& visitId, bool newSession)
{
    if (visitId.isNull())
        return;
    if (!openSession(visitId, newSession))
        LOGE << "Failed to " << (newSession ? "start new" : "continue") << " session for visit " << idText(visitId);
}

// Replaces the session's visit, configuration and animal. The state goes to NoSession first and
// stays there on every failure, so tag reads and estimates are ignored until a visit is loaded
// completely. A visit without exactly one matching configuration is refused, and m_visit is
// cleared so that later validity checks fail.
bool BeefWorkflow::loadSession(const QUuid& visitId)
{
    setSessionState(State::NoSession);
    if (!m_db.isOpen()) {
        LOGE << "Beef workflow database is not open!";
        return false;
    }
    m_visit = m_db.fetchVisit(visitId);
    if (!m_visit.isValid()) {
        LOGE << "Failed to load visit with " << idText(visitId) << " from data base!";
        return false;
    }
    if (m_visit.SessionConfig.isNull()) {
        LOGE << "Visit " << idText(visitId) << " carries no session configuration!";
        m_visit = Visit();
        return false;
    }
    const QVector<SessionConfig> configs = m_db.fetchSessionConfigs(m_visit.SessionConfig);
    if (configs.size() != 1) {
        if (configs.isEmpty())
            LOGE << "No session config with " << idText(m_visit.SessionConfig) << " found in the database!";
        else
            LOGE << "More than one session configuration for uid " << idText(m_visit.SessionConfig)
                 << " found in database!";
        m_visit = Visit();
        return false;
    }
    const SessionConfig& config = configs.first();
    m_confirmation = config.Confirmation;
    m_idMode = config.idMode;
    m_tagEntry = config.tagEntry;
    m_autoAdvance = config.AutoAdvance;
    m_groups = config.groups;
    m_currentCow = Cow();
    m_pendingResult = ScanResult();
    m_matchedGroupNames.clear();
    m_note.clear();
    m_scanStartedAt = QDateTime::currentDateTimeUtc();
    // With tags in use there is no animal until one is entered or read. Without tags there is
    // nothing to wait for, so the first anonymous animal is on the chute at once.
    setSessionState(m_idMode != IdMode::None ? State::NoAnimal : State::Unscanned);
    return true;
}

bool BeefWorkflow::openSession(const QUuid& visitId, bool newSession)
{
    if (!loadSession(visitId)) {
        LOGE << "Failed to load session for visit ID " << idText(visitId);
        return false;
    }
    // loadSession has already put the session into a working state, so a missing UI has to take it
    // back to NoSession before failing.
    if (!m_ui) {
        LOGE << "UI is null!";
        setSessionState(State::NoSession);
        return false;
    }
    m_ui->clearCurrentHighlight();
    // The one difference between a new and a continued session: a new one counts from zero, a
    // continued one counts the rows already stored for the visit. Either way m_groupCounts gets an
    // entry for each group, disabled ones included, which updateCountersForCommit relies on.
    if (newSession) {
        m_groupCounts = QVector<int>(m_groups.size(), 0);
        m_totalCount = 0;
    } else {
        seedCountersFromDb();
    }
    refreshUiCounters();
    m_ui->setIdMode(m_idMode);
    m_ui->setCowTags(QString(), QString());
    if (m_idMode == IdMode::None)
        m_ui->setCowNumber(m_db.fetchNextSeqNo(m_visit.id));
    m_ui->setSessionActive(true);
    return true;
}

// Ends the session and returns to the review dialog with the same visit selected. If the current
// animal's result cannot be resolved, for example because the operator asks for a re-scan, the
// session stays open and the review dialog does not appear.
void BeefWorkflow::handleEndSessionRequested()
{
    // Copied now because resetToIdle clears m_visit, and openReviewDialog needs both ids
    // afterwards.
    const QUuid visitId = m_visit.id;
    const QUuid ranchId = m_visit.RanchId;
    if (m_currentCowDialog && m_currentCowDialog->isVisible())
        m_currentCowDialog->dismiss();
    // Rejecting this dialog runs resumeParkedResult, which may queue another resolve. If the
    // session has ended by the time that call runs, it finds NoSession and has nothing to do.
    if (m_newCowDialog && m_newCowDialog->isVisible())
        m_newCowDialog->reject();
    if (isRevealed(m_sessionState) && !resolvePendingResult()) {
        LOGI << "end session aborted - current animal's result is not resolved";
        return;
    }
    resetToIdle();
    openReviewDialog(ranchId, visitId);
}

// Clears everything tied to one session or one animal. A deferred estimate, a parked result or a
// pending cow switch left behind would be applied to the first animal of the next session.
void BeefWorkflow::resetToIdle()
{
    m_visit = Visit();
    m_currentCow = Cow();
    m_groups.clear();
    m_groupCounts.clear();
    m_totalCount = 0;
    m_pendingResult = ScanResult();
    m_matchedGroupNames.clear();
    m_note.clear();
    m_estimate = AgingEstimate();
    m_hasDeferredEstimate = false;
    m_awaitingNewScan = false;
    resetProofCache();
    m_scanStartedAt = QDateTime();
    m_pendingCowSwitch.reset();
    m_parkedResult = false;
    if (m_ui) {
        m_ui->setSessionActive(false);
        m_ui->setIdMode(IdMode::Both);
        m_ui->setCowTags(QString(), QString());
    }
    setSessionState(State::NoSession);
}

void BeefWorkflow::seedCountersFromDb()
{
    m_totalCount = 0;
    m_groupCounts = BeefWorkflowDb::computeGroupCounts(m_db.fetchScanResults(m_visit.id), m_groups, m_totalCount);
}

// Keeps the counters in step with a row that has just been written. A replaced row first leaves
// the groups its old age matched, and the total grows only for a row that is new. Example: a cow
// stored with 0 days is re-scanned at 45; the groups matching 0 lose one, those matching 45 gain
// one and the total is unchanged.
void BeefWorkflow::updateCountersForCommit(const ReplacedScan& replaced, int daysPreg)
{
    // The lists differ in length when the counts were not set up for these groups. The new row is
    // already in the database at this point, so a fresh count includes it and nothing may be added
    // on top.
    if (m_groups.size() != m_groupCounts.size()) {
        LOGE << "counter state not seeded - reseeding from the database";
        seedCountersFromDb();
        return;
    }
    if (replaced.replaced) {
        for (int index : findMatchedGroupIndexes(m_groups, replaced.DaysPreg))
            --m_groupCounts[index];
    } else {
        ++m_totalCount;
    }
    for (int index : findMatchedGroupIndexes(m_groups, daysPreg))
        ++m_groupCounts[index];
}

void BeefWorkflow::refreshUiCounters()
{
    if (!m_visit.isValid() || !m_ui)
        return;
    QStringList names;
    QList<int> counts;
    // The index passed for the display name is the place in the full list, not among the enabled
    // groups. Names therefore stay the same when an earlier group is disabled, and they match
    // those highlighted by applyAgingResult.
    for (int i = 0; i < m_groups.size() && i < m_groupCounts.size(); ++i) {
        if (!m_groups.at(i).enabled)
            continue;
        names << getGroupDisplayName(m_groups.at(i), i);
        counts << m_groupCounts.at(i);
    }
    names << QStringLiteral("Total");
    counts << m_totalCount;
    m_ui->updateCounters(names, counts);
}

// --- Cows and keys -------------------------------------------------------------

bool BeefWorkflow::isDialogActive() const
{
    WorkflowHost* host = getMainWindow();
    if (!host) {
        LOGE << "MainWindow is null!";
        return false;
    }
    return host->hasOpenDialogs();
}

// Without a session only TriangleUp does something: it opens the review dialog. In a session
// Select moves on to the next animal and TriangleUp opens the current one. With a dialog open
// during a session, TriangleUp is swallowed and other keys are left to the dialog.
bool BeefWorkflow::filterKeyEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool dialog = isDialogActive();
    if (m_sessionState == State::NoSession) {
        if (key == Quellmar::Key_TriangleUp && !dialog) {
            openReviewDialog();
            return true;
        }
        return false;
    }
    if (dialog)
        return key == Quellmar::Key_TriangleUp;
    if (key == Quellmar::Key_Select) {
        if (m_idMode == IdMode::None)
            advanceAnonymousCow();
        else
            openNewCowDialog(Cow());
        return true;
    }
    if (key == Quellmar::Key_TriangleUp) {
        openCurrentCowDialog(false);
        return true;
    }
    return false;
}

void BeefWorkflow::openNewCowDialog(const Cow& cow)
{
    LOGD << "Start new cow";
    if (!m_visit.isValid()) {
        LOGE << "Cannot start new cow dialog without an active visit";
        return;
    }
    if (m_idMode == IdMode::None) {
        LOGW << "New-cow dialog requested in IdMode::None - ignored";
        return;
    }
    if (isNewCowDialogOpen()) {
        LOGD << "New cow dialog already open, ignoring request";
        return;
    }
    QString note;
    int number = 0;
    // A cow already scanned in this visit shows the note and number of its latest row, since
    // setCurrentCow will take up that row again. A number of 0 counts as none and falls through to
    // the next free one.
    if (!cow.id.isNull()) {
        const QVector<ScanResult> results = m_db.fetchScanResults(m_visit.id, cow.id);
        if (!results.isEmpty()) {
            note = results.last().CustomData;
            number = results.last().SeqNo;
        }
    }
    if (number == 0) {
        // The cow on the chute keeps its result once the new cow is taken:
        // a scan of it not stored yet takes the next number first, so the
        // new cow's is the one after.
        const bool outgoingTakesNumber =
            isRevealed(m_sessionState) && (m_pendingResult.id.isNull() || m_pendingResult.SeqNo == 0);
        // Example: the next free number is 7. If the cow on the chute still has an unstored
        // result, that result will take 7 and the dialog shows 8; otherwise it shows 7.
        number = m_db.fetchNextSeqNo(m_visit.id) + (outgoingTakesNumber ? 1 : 0);
    }
    WorkflowHost* host = getMainWindow();
    m_newCowDialog = new BeefWorkflowNewCowDialog(m_visit.RanchId, cow, m_idMode, m_tagEntry, &m_db, note, number,
                                                  host ? host->getMainWindow() : nullptr);
    connect(m_newCowDialog, &QDialog::accepted, this, &BeefWorkflow::handleNewCowAccepted);
    connect(m_newCowDialog, &QDialog::rejected, this, &BeefWorkflow::resumeParkedResult);
    connect(m_newCowDialog, &BeefWorkflowNewCowDialog::notifyEndSessionRequested, this,
            &BeefWorkflow::handleEndSessionRequested);
    m_newCowDialog->show();
    m_newCowDialog->raise();
    m_newCowDialog->activateWindow();
}

void BeefWorkflow::handleNewCowAccepted()
{
    auto* dialog = qobject_cast<BeefWorkflowNewCowDialog*>(sender());
    if (!dialog)
        return;
    const Cow cow = dialog->getCow();
    const QString note = dialog->getNote();
    // Has to come before setCurrentCow. The parked result would otherwise still count as revealed,
    // and setCurrentCow would ask about it again instead of switching to the accepted cow.
    dropParkedResult();
    setCurrentCow(cow, note);
}

// Makes cow the current animal, after the outgoing one's result is resolved. When it cannot be
// resolved yet, the switch is remembered in m_pendingCowSwitch and carried out after a later
// successful resolve. A cow that already has a row in this visit starts as Committed, so its next
// estimate is treated as a re-scan.
void BeefWorkflow::setCurrentCow(const Cow& cow, const QString& note)
{
    LOGD << "New Cow " << cow.toString();
    switch (m_sessionState) {
    case State::NoSession:
        return;
    case State::NoAnimal:
        break;
    case State::Unscanned:
        LOGI << "cow switch away from an unscanned animal - nothing to commit";
        break;
    case State::Revealed:
    case State::Committed:
    case State::RescanRevealed: {
        // Resolving may open a dialog with its own event loop, in which the workflow can be
        // destroyed. The members below may be touched only while this pointer is still set.
        QPointer<BeefWorkflow> self(this);
        if (resolvePendingResult())
            break;
        if (!self)
            return;
        m_pendingCowSwitch = qMakePair(cow, note);
        BaseNotifier::toastWarning(QStringLiteral("Cow switch pending - resolve the current animal first"), c_ToastMs);
        LOGI << "cow switch deferred - outgoing cow's result is not resolved";
        return;
    }
    default:
        LOGE << "unhandled SessionState in setCurrentCow switch";
        return;
    }
    // A successful resolve queues completePendingCowSwitch when an older switch is waiting.
    // Clearing it here makes that queued call do nothing, so the older cow cannot replace this
    // one.
    m_pendingCowSwitch.reset();
    m_currentCow = cow;
    m_note = note;
    m_pendingResult = ScanResult();
    m_matchedGroupNames.clear();
    m_hasDeferredEstimate = false;
    m_awaitingNewScan = false;
    // Frames and model state gathered from the outgoing animal must not serve as proof or as an
    // age for the new one.
    resetProofCache();
    resetCoral();
    m_scanStartedAt = QDateTime::currentDateTimeUtc();
    // Saved before the lookup below, which needs the cow's id; a cow new to the herd has none
    // until it has been added.
    persistCurrentCow();
    if (m_db.isOpen() && m_currentCow.isValid() && !m_currentCow.id.isNull() && m_visit.isValid()) {
        const QVector<ScanResult> results = m_db.fetchScanResults(m_visit.id, m_currentCow.id);
        if (!results.isEmpty()) {
            m_pendingResult = results.last();
            if (m_note.isEmpty())
                m_note = m_pendingResult.CustomData;
        }
    }
    if (m_ui)
        m_ui->setCowTags(m_currentCow.dangleTag, m_currentCow.eid);
    else
        LOGE << "UI is null!";
    setSessionState(m_pendingResult.id.isNull() ? State::Unscanned : State::Committed);
    emit notifyCowReady();
}

// Adds the current cow, or updates it when it already has an id. A cow that is not valid has
// nothing to store and counts as success.
bool BeefWorkflow::persistCurrentCow()
{
    if (!m_currentCow.isValid())
        return true;
    if (!m_db.isOpen()) {
        LOGE << "Beef workflow database is not open!";
        return false;
    }
    Cow stored = m_currentCow;
    bool ok = true;
    if (stored.id.isNull()) {
        ok = m_db.addCow(stored);
        if (!ok) {
            LOGE << "Failed to add cow";
            // The null id marks the cow as not stored. commitCurrentResult sees it and tries to
            // add the cow again before it writes a result.
            stored.id = QUuid();
        }
    } else {
        ok = m_db.updateCow(stored);
        if (!ok)
            LOGE << "Failed to update cow";
    }
    m_currentCow = stored;
    return ok;
}

void BeefWorkflow::completePendingCowSwitch()
{
    if (!m_pendingCowSwitch)
        return;
    // Copied out and cleared before the call, because setCurrentCow may defer the switch again and
    // set a new pending one.
    const auto pending = *m_pendingCowSwitch;
    m_pendingCowSwitch.reset();
    // This runs from a timer, so the session may have ended since it was queued.
    if (m_sessionState == State::NoSession)
        return;
    LOGI << "completing deferred cow switch to " << pending.first.toString();
    setCurrentCow(pending.first, pending.second);
}

void BeefWorkflow::handleBluetoothTagChanged(const QVariant& value)
{
    const QString tag = value.toString().trimmed();
    // Tag reads count only in a session that uses EIDs. They are also ignored while a cow dialog
    // is open, so that a read cannot change the animal underneath it.
    if (tag.isEmpty() || m_sessionState == State::NoSession || (m_idMode != IdMode::EID && m_idMode != IdMode::Both) ||
        isNewCowDialogOpen() || (m_currentCowDialog && m_currentCowDialog->isVisible()) ||
        qobject_cast<BeefWorkflowCurrentCowDialog*>(QApplication::activeModalWidget()))
        return;
    Cow cow = m_db.fetchCowByEid(tag, m_visit.RanchId);
    if (!cow.isValid()) {
        // An unknown tag becomes a new cow of the visit's ranch. It has no id yet; setCurrentCow
        // adds it to the database.
        cow = Cow();
        cow.eid = tag;
        cow.RanchId = m_visit.RanchId;
    }
    // The tag of the animal already on the chute is no switch: it must not commit the result or
    // restart the scan. A cow is recognised by its id, or by its EID while it could not be stored
    // and has no id.
    if ((!m_currentCow.id.isNull() && m_currentCow.id == cow.id) ||
        (m_currentCow.id.isNull() && !m_currentCow.eid.isEmpty() && m_currentCow.eid == tag)) {
        emit notifyCowReady();
        return;
    }
    setCurrentCow(cow, QString());
}

void BeefWorkflow::advanceAnonymousCow()
{
    if (!m_visit.isValid())
        return;
    // Only a revealed result is resolved here. An animal that was never scanned is passed over
    // without a row, and the next one is offered the same number.
    if (isRevealed(m_sessionState) && !resolvePendingResult()) {
        LOGI << "anonymous advance aborted - current animal's result is not resolved";
        return;
    }
    openNoneSlot();
    emit notifyAnonymousAdvance();
}

// Begins the next anonymous animal. The cleared m_pendingResult matters most: its id is what
// storeResult uses to find the row of an anonymous animal, so keeping it would tie the next result
// to the previous animal's row. After a commit the number fetched here already follows the row
// just written.
void BeefWorkflow::openNoneSlot()
{
    m_pendingResult = ScanResult();
    m_estimate = AgingEstimate();
    m_hasDeferredEstimate = false;
    m_awaitingNewScan = false;
    m_matchedGroupNames.clear();
    m_note.clear();
    resetProofCache();
    resetCoral();
    m_scanStartedAt = QDateTime::currentDateTimeUtc();
    if (m_ui) {
        m_ui->setCowNumber(m_db.fetchNextSeqNo(m_visit.id));
        m_ui->clearCurrentHighlight();
    }
    setSessionState(State::Unscanned);
}

Cow BeefWorkflow::dialogCow() const
{
    return m_idMode == IdMode::None ? Cow() : m_currentCow;
}

void BeefWorkflow::openCurrentCowDialog(bool resolveMismatch)
{
    if (m_sessionState == State::NoSession) {
        LOGD << "current-cow dialog requested with no active session - ignored";
        return;
    }
    if (m_sessionState == State::NoAnimal) {
        const QString text = QStringLiteral("No current animal - press Select to add a cow first");
        BaseNotifier::toastWarning(text, c_ToastMs);
        LOGW << text;
        return;
    }
    if (m_currentCowDialog && m_currentCowDialog->isVisible()) {
        LOGW << "Current-cow dialog already open, ignoring request";
        return;
    }
    // A stored row keeps its number; an animal without one shows the number a commit would give
    // it.
    const int number = m_pendingResult.SeqNo != 0 ? m_pendingResult.SeqNo : m_db.fetchNextSeqNo(m_visit.id);
    // The age shown is the stored one after a commit, the pending estimate while a result is
    // revealed, and 0 for an unscanned animal.
    const int shownAge = m_sessionState == State::Committed ? m_pendingResult.DaysPreg
        : isRevealed(m_sessionState)                        ? m_estimate.days
                                                            : 0;
    WorkflowHost* host = getMainWindow();
    m_currentCowDialog =
        new BeefWorkflowCurrentCowDialog(dialogCow(), number, m_note, m_idMode, true, &m_db, m_visit.id, shownAge,
                                         m_groups, host ? host->getMainWindow() : nullptr);
    // shownAge is captured when the dialog opens. Estimates can still arrive while it is open, and
    // the operator's answer has to be compared with the age they were shown, not with a later one.
    connect(m_currentCowDialog, &QDialog::accepted, this,
            [this, shownAge, resolveMismatch] { handleCurrentCowAccepted(shownAge, resolveMismatch); });
    connect(m_currentCowDialog, &BeefWorkflowCurrentCowDialog::notifyEndSessionRequested, this,
            &BeefWorkflow::handleEndSessionRequested);
    m_currentCowDialog->show();
    m_currentCowDialog->raise();
    m_currentCowDialog->activateWindow();
}

// Applies the edits in a fixed order: tags, note, then age. The age override commits, and the row
// and its proof image take up the tags and the note, so these have to be current by then.
void BeefWorkflow::handleCurrentCowAccepted(int shownAge, bool resolveMismatch)
{
    BeefWorkflowCurrentCowDialog* dialog = m_currentCowDialog;
    if (!dialog)
        return;
    // All answers are read before any is applied, because the commit at the end can run event
    // loops in which the dialog may disappear.
    const QString vid = dialog->getVid();
    const QString eid = dialog->getEid();
    const QString note = dialog->getNote();
    int days = dialog->getAgeDays();
    const int regroup = dialog->getRegroup();
    const int index = dialog->getRegroupIndex();
    applyIdOverride(vid, eid);
    applyNote(note);
    if (days < 0)
        days = shownAge;
    // Choice 1 sets 0 days, which storeResult records as open. Choice 2 moves the animal into the
    // group at the given index, and choice 0 leaves only the age field to decide.
    switch (regroup) {
    case 1:
        applyAgeOverride(0);
        break;
    case 2: {
        if (index < 0 || index >= m_groups.size())
            break;
        const GroupConfig& group = m_groups.at(index);
        // An age that already fits the chosen group is kept. Otherwise it is moved just far enough
        // to fit, as the three cases below work out.
        if (!group.checkAge(days)) {
            switch (group.type) {
            case SessionConfig::ThresholdType::LessThan:
                // With maxDays 60, an age of 80 becomes 59. In a custom group the result does not
                // go below 21, so 0 becomes 21.
                days = qMax(qMin(days, group.maxDays - 1), group.custom ? 21 : 0);
                break;
            case SessionConfig::ThresholdType::GreaterThan:
                // With minDays 90 the age becomes 91, the first day above the limit.
                days = group.minDays + 1;
                break;
            case SessionConfig::ThresholdType::Range:
                // For a range of 60 to 90, 100 becomes 90 and 40 becomes 60.
                days = qMax(qMin(days, group.maxDays), group.minDays);
                break;
            default:
                break;
            }
        }
        applyAgeOverride(days);
        break;
    }
    case 0:
        // An unchanged age is no override and leaves the model's value alone. When the dialog was
        // opened to settle a re-scan mismatch, confirming the shown age is itself the answer and
        // has to be committed as the operator's.
        if (days != shownAge || resolveMismatch)
            applyAgeOverride(days);
        break;
    default:
        break;
    }
}

void BeefWorkflow::applyIdOverride(const QString& vid, const QString& eid)
{
    if (m_idMode == IdMode::None)
        return;
    const QString v = vid.trimmed();
    const QString e = eid.trimmed();
    if (v == m_currentCow.dangleTag && e == m_currentCow.eid)
        return;
    // An animal in a tagged session needs at least one tag to be identified by, so clearing both
    // leaves the old ones in place.
    if (v.isEmpty() && e.isEmpty()) {
        LOGW << "ID override with both tags blank ignored for " << m_currentCow.toString();
        return;
    }
    m_currentCow.dangleTag = v;
    m_currentCow.eid = e;
    if (m_currentCow.RanchId.isNull())
        m_currentCow.RanchId = m_visit.RanchId;
    LOGI << "ID override: " << m_currentCow.toString();
    persistCurrentCow();
    // A result stored while the cow had no id carries no cow. Now that the cow has one, that row
    // is linked to it. The change is made on a copy, so m_pendingResult keeps matching the
    // database when the update fails.
    if (!m_pendingResult.id.isNull() && m_pendingResult.Cow.isNull() && !m_currentCow.id.isNull()) {
        ScanResult adopted = m_pendingResult;
        adopted.Cow = m_currentCow.id;
        if (m_db.updateScanResult(adopted))
            m_pendingResult = adopted;
        else
            LOGE << "failed to adopt the anonymous scan row into " << m_currentCow.toString();
    }
    if (m_ui)
        m_ui->setCowTags(m_currentCow.dangleTag, m_currentCow.eid);
}

// --- Commits ---------------------------------------------------------------------

void BeefWorkflow::handleScanDone()
{
    resolvePendingResult();
}

void BeefWorkflow::handleProbeScanStateChanged(Probe::ScanState state)
{
    const Probe::ScanState previous = m_probeState;
    // Stored before the commit below, which may run a dialog: a probe change arriving meanwhile
    // must be compared with this state, not with the old one.
    m_probeState = state;
    if (isActive() && previous == Probe::Run && (state == Probe::Freeze || state == Probe::RunIdle) &&
        isRevealed(m_sessionState)) {
        LOGI << "probe left Run (" << int(state) << ") with a revealed result pending - committing";
        resolvePendingResult();
    }
}

// The way to a commit for scan end, freeze, cow switch, age override and end of session. Returns
// true only when no revealed result is left waiting, so a caller may then move on to another
// animal. A re-scan request, a parked question or a failed write gives false.
bool BeefWorkflow::resolvePendingResult()
{
    QPointer<BeefWorkflow> self(this);
    const bool ok = commitCurrentResult(CommitMode::Interactive);
    if (!self)
        return false;
    // Estimates that came in during the commit are applied only now that it is over. One of them
    // can make a just committed animal RescanRevealed, which is why the state is checked again
    // below.
    applyDeferredAgingResult();
    if (!ok || isRevealed(m_sessionState))
        return false;
    // Queued rather than called, because setCurrentCow itself calls this method and must finish
    // its own switch first.
    if (m_pendingCowSwitch)
        QTimer::singleShot(0, this, &BeefWorkflow::completePendingCowSwitch);
    return true;
}

// Tells whether the operator has to confirm before the result is stored. An unscanned animal
// counts as age 0, so with the Open setting both it and an estimate of 0 days are asked about,
// while 45 days is stored directly. In an unexpected state it asks rather than storing quietly.
bool BeefWorkflow::needsConfirmation() const
{
    int age = 0;
    if (m_sessionState == State::Unscanned) {
        age = 0;
    } else if (isRevealed(m_sessionState)) {
        age = m_estimate.days;
    } else {
        LOGE << "needsConfirmation called in unexpected state " << int(m_sessionState);
        return true;
    }
    switch (m_confirmation) {
    case SessionConfig::ConfirmationRequest::All:
        return true;
    case SessionConfig::ConfirmationRequest::Open:
        return age == 0;
    default:
        return false;
    }
}

QString BeefWorkflow::currentCowText() const
{
    return m_currentCow.toString();
}

// Stores the current animal's result, asking the operator first where needed. True means there is
// nothing more to resolve, which includes a skipped result and a state with nothing to commit.
// False means the question is still open, a re-scan was requested, the write failed or another
// commit is running.
bool BeefWorkflow::commitCurrentResult(CommitMode mode)
{
    if (m_commitInFlight) {
        LOGW << "commit trigger received while a commit is already in flight - ignored";
        return false;
    }
    m_commitInFlight = true;
    QPointer<BeefWorkflow> self(this);
    // Clears the flag on every way out of this method. It goes through the guarded pointer because
    // the workflow may have been destroyed during a dialog; self is declared first and so outlives
    // this object.
    struct InFlight {
        QPointer<BeefWorkflow>& workflow;
        ~InFlight()
        {
            if (workflow)
                workflow->m_commitInFlight = false;
        }
    } inFlight{self};

    switch (m_sessionState) {
    case State::NoSession:
        return true;
    case State::NoAnimal:
        LOGE << "commit trigger received with no current cow";
        return true;
    case State::Committed:
        LOGD << "no new AI result since last commit - nothing to do";
        return true;
    // An unscanned animal goes on as well: when the scan ends without an age, it is stored with 0
    // days once any confirmation is given.
    case State::Unscanned:
    case State::Revealed:
    case State::RescanRevealed:
        break;
    default:
        LOGE << "unhandled SessionState in resolvePendingResult switch";
        return true;
    }

    if (m_idMode != IdMode::None && m_currentCow.isValid() && m_currentCow.id.isNull() && !persistCurrentCow()) {
        LOGE << "failed to add cow before commit";
        return false;
    }
    const bool revealed = isRevealed(m_sessionState);
    // -1 stands for no earlier result, since 0 is a real stored age.
    const int prior = m_sessionState == State::RescanRevealed ? m_pendingResult.DaysPreg : -1;
    int age = revealed ? m_estimate.days : 0;
    float delta = revealed ? m_estimate.delta : 0.f;
    AgeConfidence confidence = revealed ? m_estimate.confidence : AgeConfidence();
    // A re-scan keeps the number of the row it replaces, so the animal does not change its place
    // in the visit.
    const int number = !m_pendingResult.id.isNull() && m_pendingResult.SeqNo != 0 ? m_pendingResult.SeqNo
                                                                                  : m_db.fetchNextSeqNo(m_visit.id);
    WorkflowHost* host = getMainWindow();
    QWidget* parent = host ? host->getMainWindow() : nullptr;

    // Asked only when the model's new age differs from the stored one. Equal ages go on to the
    // ordinary confirmation check, and an age entered by the operator needs no question at all.
    if (m_sessionState == State::RescanRevealed && age != m_pendingResult.DaysPreg && !confidence.isUser()) {
        if (mode == CommitMode::Silent) {
            LOGI << "silent commit with a re-scan mismatch - the previous commit stands";
            resolveAsSkipped(State::Committed);
            return true;
        }
        if (m_currentCowDialog && m_currentCowDialog->isVisible()) {
            LOGI << "re-scan mismatch while the current-cow dialog is open - deferred";
            return false;
        }
        if (isNewCowDialogOpen()) {
            // The two dialogs must not compete for the operator. The parked result is taken up
            // again when the new-cow dialog is cancelled and dropped when a new cow is accepted.
            m_parkedResult = true;
            LOGI << "re-scan mismatch while the new-cow dialog is open - parked";
            return false;
        }
        LOGI << "re-scan mismatch: committed " << prior << " days vs new " << age << " days - asking the operator";
        QPointer<BeefWorkflowRescanMismatchDialog> dialog =
            new BeefWorkflowRescanMismatchDialog(dialogCow(), number, prior, age, parent);
        // The dialog has to survive its own closing, because the answer is read from it after exec
        // returns. The guarded pointer covers the case that it is destroyed meanwhile; that counts
        // as a skip.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        trackBlockingDialog(dialog);
        {
            // In a block of its own so that the soft keys work again before the answer is acted
            // on.
            const SoftKeysHeld held;
            dialog->exec();
        }
        const int action = dialog ? dialog->getAction() : 2;
        if (dialog)
            dialog->deleteLater();
        if (!self)
            return false;
        switch (action) {
        case 0:
            break;
        case 1:
            LOGI << "user requested a re-scan of cow " << currentCowText();
            resolveAsRescan(State::Committed);
            return false;
        case 2:
            LOGI << "user skipped the re-scan of cow " << currentCowText();
            resolveAsSkipped(State::Committed);
            return true;
        case 3:
            LOGI << "user resolves the re-scan mismatch via the current-cow dialog";
            // Opened once the caller is back in the event loop: a commit run
            // by Freeze ends inside the freeze, and the frozen state then
            // gives the keypad to the main window, which would leave the
            // dialog open with no key reaching it.
            QTimer::singleShot(0, this, [this] { openCurrentCowDialog(true); });
            return false;
        default:
            LOGE << "unhandled mismatch dialog action " << action;
            return false;
        }
    } else if (mode != CommitMode::Silent && needsConfirmation() && !confidence.isUser()) {
        if (m_currentCowDialog && m_currentCowDialog->isVisible()) {
            LOGI << "confirmation requested while the current-cow dialog is open - deferred";
            return false;
        }
        if (isNewCowDialogOpen()) {
            // Same rule as for the mismatch question: cancelling the new-cow dialog brings this
            // one back, accepting it drops the result.
            m_parkedResult = true;
            LOGI << "confirmation requested while the new-cow dialog is open - parked";
            return false;
        }
        LOGI << "opening confirmation dialog (aiHasResult=" << (revealed ? 1 : 0) << ", priorAge=" << prior
             << ", currentAge=" << age << ")";
        QPointer<BeefWorkflowConfirmDialog> dialog =
            new BeefWorkflowConfirmDialog(dialogCow(), number, age, prior, m_note, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        trackBlockingDialog(dialog);
        {
            const SoftKeysHeld held;
            dialog->exec();
        }
        const int action = dialog ? dialog->getAction() : 2;
        const int dialogAge = dialog ? dialog->getAgeDays() : age;
        const QString note = dialog ? dialog->getNote() : m_note;
        // The parent owns the answered dialog until the event loop lets it go.
        if (dialog)
            dialog->deleteLater();
        if (!self)
            return false;
        // Before the switch on purpose: a note typed into the dialog is kept even when the
        // operator then skips or re-scans the animal.
        if (note != m_note)
            applyNote(note);
        // Where to go when this result is not stored: back to Committed if an earlier row stands,
        // otherwise to Unscanned.
        const State back = m_sessionState == State::RescanRevealed ? State::Committed : State::Unscanned;
        switch (action) {
        case 0:
            LOGI << "user accepted age " << dialogAge << " (AI value was " << age << ")";
            // A changed age becomes the operator's, with no delta. Going through applyAgingResult
            // also renews the matched groups, which end up in the proof image's text. Example: for
            // an estimate of 45, accepting 45 keeps the model's confidence, while entering 50
            // stores 50 as a user value.
            if (dialogAge != age) {
                applyAgingResult(dialogAge, 0.f, AgeConfidence::createUser());
                confidence = AgeConfidence::createUser();
                delta = 0.f;
            }
            age = dialogAge;
            break;
        case 1:
            LOGI << "user requested re-scan for cow " << currentCowText();
            resolveAsRescan(back);
            return false;
        case 2:
            LOGI << "user skipped cow " << currentCowText();
            resolveAsSkipped(back);
            return true;
        default:
            LOGE << "unhandled dialog action " << action;
            return false;
        }
    }
    return storeResult(age, delta, confidence, number);
}

// Writes the row and its proof image and then updates the counters. Nothing in the session changes
// until the database has accepted the row, so after a failure the result is still pending and can
// be committed again.
bool BeefWorkflow::storeResult(int age, float delta, const AgeConfidence& confidence, int number)
{
    // Decides how the row is identified: an anonymous result carries the id of the pending row, if
    // there is one, and a tagged animal's result carries the cow's id.
    const bool anonymous = m_idMode == IdMode::None || !m_currentCow.isValid() || m_currentCow.id.isNull();
    ScanResult r;
    r.Vistid = m_visit.id;
    if (anonymous)
        r.id = m_pendingResult.id;
    else
        r.Cow = m_currentCow.id;
    r.SeqNo = number;
    r.PregState = age == 0 ? QStringLiteral("open") : QStringLiteral("pregnant");
    r.DaysPreg = age;
    r.AgeDelta = delta;
    r.AgeConfidence = confidence.toDbString();
    r.CustomData = m_note;
    r.StartedAt = m_scanStartedAt.isValid() ? m_scanStartedAt : QDateTime::currentDateTimeUtc();
    r.CommittedAt = QDateTime::currentDateTimeUtc();
    // The image is written first because the row has to name it. If no image can be made the name
    // stays empty and the result is stored without one.
    if (age > 0)
        r.MediaFiles = saveProofOfPregnancy(r);
    ReplacedScan replaced;
    if (!m_db.upsertScanResult(r, &replaced)) {
        LOGE << "failed to add scan result for cow " << m_currentCow.toString();
        // No row refers to the new image after a failed write, so the file is removed again.
        if (!r.MediaFiles.isEmpty() && !QFile::remove(proofPath(r.MediaFiles)))
            LOGW << "failed to remove orphaned proof image " << proofPath(r.MediaFiles);
        return false;
    }
    // The old image goes only after the new row is in place; removing it earlier would leave the
    // stored row naming a missing file if the write failed.
    if (replaced.replaced && !replaced.MediaFiles.isEmpty() && replaced.MediaFiles != r.MediaFiles &&
        !QFile::remove(proofPath(replaced.MediaFiles)))
        LOGW << "failed to remove superseded proof image " << proofPath(replaced.MediaFiles);
    updateCountersForCommit(replaced, age);
    refreshUiCounters();
    LOGI << "committed " << (anonymous ? QStringLiteral("Cow #%1").arg(number) : m_currentCow.toString())
         << " ageDays=" << age << " pregState=" << r.PregState;
    // Anonymous sessions with auto-advance skip the Committed state and open the next animal right
    // away, so a further estimate there belongs to a new animal and not to a re-scan.
    if (m_idMode == IdMode::None && m_autoAdvance) {
        openNoneSlot();
    } else {
        m_pendingResult = r;
        resetProofCache();
        // One commit per scan: the model starts over, and until it does,
        // its estimate is this one again (a later Select or End Session
        // would store the cow a second time, with a new proof image).
        m_awaitingNewScan = true;
        resetCoral();
        setSessionState(State::Committed);
    }
    return true;
}

QString BeefWorkflow::proofPath(const QString& fileName) const
{
    // The stored name is a file name alone; anything else names no proof.
    if (fileName.contains(QLatin1Char('/')) || fileName == QLatin1String("..") || fileName == QLatin1String("."))
        return QString();
    return QDir(Quellmar::rootPath(quellmar::c_ProofImageDir)).absoluteFilePath(fileName);
}

void BeefWorkflow::resolveAsSkipped(SessionState next)
{
    if (m_ui)
        m_ui->clearCurrentHighlight();
    // An estimate deferred during the question belongs to the scan being skipped. If it were kept,
    // resolvePendingResult would apply it at once and reveal the result again.
    m_hasDeferredEstimate = false;
    setSessionState(next);
}

// Differs from a skip only in leaving the group highlight as it is. Here too the deferred estimate
// has to go, so that only estimates arriving from now on are used.
void BeefWorkflow::resolveAsRescan(SessionState next)
{
    m_hasDeferredEstimate = false;
    setSessionState(next);
}

void BeefWorkflow::dropParkedResult()
{
    if (!m_parkedResult)
        return;
    m_parkedResult = false;
    LOGI << "new cow registered - dropping the result parked for " << m_currentCow.toString();
    resolveAsSkipped(m_sessionState == State::RescanRevealed ? State::Committed : State::Unscanned);
}

void BeefWorkflow::resumeParkedResult()
{
    if (!m_parkedResult)
        return;
    m_parkedResult = false;
    LOGI << "new-cow dialog cancelled - resuming the parked result for " << m_currentCow.toString();
    // Queued so that the new-cow dialog finishes closing before another dialog may open.
    QTimer::singleShot(0, this, [this] { resolvePendingResult(); });
}

// Stores an age chosen by the operator. It passes through the same states as a model estimate, so
// a committed animal becomes RescanRevealed and its row is replaced, but the user confidence keeps
// both questions from being asked.
void BeefWorkflow::applyAgeOverride(int days)
{
    if (m_sessionState == State::NoSession || m_sessionState == State::NoAnimal)
        return;
    LOGI << "manual age override: " << days << " days for " << m_currentCow.toString();
    applyAgingResult(days, 0.f, AgeConfidence::createUser());
    if (m_ui)
        m_ui->setDaysPregnant(days);
    if (!resolvePendingResult())
        LOGW << "age override not resolved (commit in flight, write failed, or a fresh estimate reopened the "
                "diagnosis)";
}

// Before the first commit the note is only remembered and storeResult writes it with the row. Once
// a row exists, the note is written to it at once.
void BeefWorkflow::applyNote(const QString& note)
{
    m_note = note;
    if (m_pendingResult.id.isNull())
        return;
    m_pendingResult.CustomData = note;
    if (!m_db.updateScanResult(m_pendingResult))
        LOGE << "failed to store note for scan result " << idText(m_pendingResult.id);
}

// --- Ageing results and proof images ---------------------------------------------

bool BeefWorkflow::connectCoral(KelbryManager* manager)
{
    if (!manager) {
        LOGE << "Kelbry manager is null!";
        return false;
    }
    CoralManagerBase* model = manager->getCurrentModel();
    if (!model) {
        LOGE << "Kelbry model is null!";
        return false;
    }
    const int required = model->getRequiredFeaturesCount();
    if (required > 0) {
        // Called for its effect, not its result: m_ui is needed next, and createGUI is what sets
        // it.
        getGUI();
        if (!m_ui) {
            LOGE << "UI is null!";
            return false;
        }
        m_ui->setRequiredFeatureThreshold(required);
    }
    // A unique connection, because this method may run more than once for the same manager, and a
    // second connection would trigger two commits for each finished scan.
    connect(manager, &KelbryManager::notifyScanDone, this, &BeefWorkflow::handleScanDone, Qt::UniqueConnection);
    m_kelbryManager = manager;
    return true;
}

void BeefWorkflow::handleAgingUpdate(const QVariant& result)
{
    if (m_sessionState == State::NoSession || m_sessionState == State::NoAnimal)
        return;
    if (!result.canConvert<AgingProgress>())
        return;
    const AgingProgress progress = result.value<AgingProgress>();
    // After a commit the model may still report the age just stored. Updates are dropped until one
    // comes without an age, and that one is only the sign of a fresh start. Example: 45, 45, no
    // age, 47 gives a single re-scan estimate of 47.
    if (m_awaitingNewScan) {
        if (!progress.showAge) {
            LOGD << "ageing model started over after the commit";
            m_awaitingNewScan = false;
        }
        return;
    }
    if (!progress.showAge)
        return;
    // Days are whole numbers from here on: 44.6 becomes 45, and this rounded value is what a
    // re-scan is compared by.
    const AgingEstimate estimate{qRound(progress.age), progress.delta, AgeConfidence(progress.status)};
    // The operator may be answering a question about the present estimate, so it must not change
    // underneath. Only the latest of several deferred estimates is kept.
    if (m_commitInFlight) {
        m_deferredEstimate = estimate;
        m_hasDeferredEstimate = true;
        return;
    }
    applyAgingResult(estimate.days, estimate.delta, estimate.confidence);
}

// Takes over an age from the model or the operator and moves the state on. Further estimates for a
// revealed result replace the value and leave the state alone. The names of the matching enabled
// groups are kept for the display and for the proof image.
void BeefWorkflow::applyAgingResult(int days, float delta, const AgeConfidence& confidence)
{
    m_estimate = {days, delta, confidence};
    m_matchedGroupNames.clear();
    for (int index : findMatchedGroupIndexes(m_groups, days))
        if (m_groups.at(index).enabled)
            m_matchedGroupNames << getGroupDisplayName(m_groups.at(index), index);
    LOGD << "Aging result " << days << " matched groups: " << m_matchedGroupNames.join(QStringLiteral(", "));
    if (m_ui)
        m_ui->highlightMatchedGroups(m_matchedGroupNames);
    switch (m_sessionState) {
    case State::Unscanned:
        setSessionState(State::Revealed);
        break;
    case State::Committed:
        setSessionState(State::RescanRevealed);
        break;
    case State::Revealed:
    case State::RescanRevealed:
    case State::NoSession:
    case State::NoAnimal:
        break;
    default:
        LOGE << "unhandled SessionState";
    }
}

void BeefWorkflow::applyDeferredAgingResult()
{
    if (m_commitInFlight || !m_hasDeferredEstimate)
        return;
    m_hasDeferredEstimate = false;
    if (m_sessionState != State::NoSession)
        applyAgingResult(m_deferredEstimate.days, m_deferredEstimate.delta, m_deferredEstimate.confidence);
}

// Collects candidates for the proof image. Consecutive results with a pregnancy byte of 255 form a
// run, and another value ends it. A frame out of a long enough run is preferred; until there is
// one, the frame with the highest confidence serves as a fallback.
void BeefWorkflow::trackPregnancyFrame(const QVariant& result)
{
    if (m_sessionState == State::NoSession || !result.canConvert<CoralDetectorResult>())
        return;
    const CoralDetectorResult detector = result.value<CoralDetectorResult>();
    const bool hasFrame = detector.getFrameBuffer() && detector.getFrameSize() > 0;
    if (detector.getPregnantByte() == 255) {
        if (m_runLength == 0)
            m_runStartMs = QDateTime::currentMSecsSinceEpoch();
        ++m_runLength;
        if (isRetentionDepth(m_runLength)) {
            if (!hasFrame)
                return;
            retainPregnancyFrame(detector);
        }
    } else {
        closePregnancyRun();
    }
    // The comparison is strict, so the earliest of equally confident frames stays. Once a run has
    // supplied the proof, single frames no longer replace it.
    if (hasFrame && !m_proofFromRun && detector.getPregnant() > m_proofConfidence) {
        m_proofConfidence = detector.getPregnant();
        copyDetectorFrame(detector, m_proofFrame);
    }
}

// Keeps the last two frames taken at retention depths, moving the older one out. Since the depths
// grow by about half, one of the two lies near the middle of the run whenever it ends, without
// storing every frame. Example: after 10 results the slots hold depths 6 and 9.
int BeefWorkflow::retainPregnancyFrame(const CoralDetectorResult& result)
{
    if (m_retainedCount >= 2) {
        m_proofSlots[0] = m_proofSlots[1];
        m_proofSlots[1] = ProofSlot();
        m_retainedCount = 1;
    }
    ProofSlot& slot = m_proofSlots[m_retainedCount];
    copyDetectorFrame(result, slot.frame);
    slot.depth = m_runLength;
    slot.confidence = result.getPregnant();
    return ++m_retainedCount;
}

// Ends the run and takes the retained frame nearest its middle as proof. Example: a run of 10 has
// its middle at 5, so of depths 6 and 9 the first is chosen; a run of 40 holds 22 and 34 and gives
// 22.
void BeefWorkflow::closePregnancyRun()
{
    if (m_runLength > 1)
        LOGD << "saturated Preg run: " << m_runLength << " results in "
             << (QDateTime::currentMSecsSinceEpoch() - m_runStartMs) << " ms, " << m_retainedCount << " retained";
    // Runs shorter than 4 do not count, and a run has to be at least as long as the one that
    // supplied the current proof. Of two equally long runs the later one wins.
    if (m_runLength >= 4 && m_retainedCount > 0 && m_runLength >= m_proofRunLength) {
        const int half = m_runLength / 2;
        int chosen = 0;
        if (m_retainedCount == 2 && std::abs(m_proofSlots[1].depth - half) < std::abs(m_proofSlots[0].depth - half))
            chosen = 1;
        ProofSlot& slot = m_proofSlots[chosen];
        // Swapped to avoid copying a whole frame. What ends up in the slot does not matter, since
        // the retained count is set to 0 below.
        m_proofFrame.swap(slot.frame);
        m_proofConfidence = slot.confidence;
        m_proofDepth = slot.depth;
        m_proofRunLength = m_runLength;
        m_proofFromRun = true;
    }
    m_runLength = 0;
    m_retainedCount = 0;
}

void BeefWorkflow::resetProofCache()
{
    m_proofFrame.clear();
    // Below a confidence of 0, so that the first frame with such a value or higher is accepted.
    m_proofConfidence = -1.f;
    m_runLength = 0;
    m_runStartMs = 0;
    m_proofSlots[0] = ProofSlot();
    m_proofSlots[1] = ProofSlot();
    m_retainedCount = 0;
    m_proofFromRun = false;
    m_proofRunLength = 0;
    m_proofDepth = 0;
}

void BeefWorkflow::resetCoral()
{
    if (m_kelbryManager)
        m_kelbryManager->resetCurrent();
}

QString BeefWorkflow::saveProofOfPregnancy(const ScanResult& result)
{
    // A commit can come in the middle of a run. Closing it here lets its frames compete for the
    // proof; otherwise only runs that had already ended would count.
    closePregnancyRun();
    if (m_proofFrame.isEmpty())
        return QString();
    // The image is read as 1024 x 768 grey bytes: a frame of another size
    // would be read past its end (or cut), so it gives no proof.
    if (m_proofFrame.size() != c_FrameBytes) {
        LOGE << "proof frame of " << m_proofFrame.size() << " bytes, not the " << c_FrameBytes
             << " of a 1024 x 768 frame - no proof-of-pregnancy image";
        return QString();
    }
    const QString directory = Quellmar::rootPath(quellmar::c_ProofImageDir);
    if (!QDir().mkpath(directory)) {
        LOGE << "failed to create proof image directory " << quellmar::c_ProofImageDir;
        return QString();
    }
    const QString fileName =
        QStringLiteral("%1%2.jpg")
            .arg(QStringLiteral("beef-"), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")));
    const QString path = QDir(directory).absoluteFilePath(fileName);
    // QImage does not copy these bytes, so m_proofFrame must stay unchanged until the image is
    // encoded. The row length is passed because the rows follow each other without padding.
    const QImage image(reinterpret_cast<const uchar*>(m_proofFrame.constData()), c_FrameWidth, c_FrameHeight,
                       c_FrameWidth, QImage::Format_Grayscale8);

    // Encoded in memory first, so the comment segments can be added and the finished file written
    // in one go.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, QFileInfo(path).suffix().toLatin1());
    if (!writer.write(image)) {
        LOGE << "failed to write proof-of-pregnancy image " << path << ": " << writer.errorString();
        return QString();
    }
    // The text entries go into comment segments of their own, "key: value",
    // in their order and with the value's line breaks as they are (the
    // writer's own text would run them together into one segment and fold
    // every line break into a space).
    const QList<QPair<QString, QString>> entries{
        {"VisitUID", idText(result.Vistid)},
        {"CowUID", idText(result.Cow)},
        {"VID", m_currentCow.dangleTag},
        {"EID", m_currentCow.eid},
        {"PregState", result.PregState},
        {"DaysPreg", QString::number(result.DaysPreg)},
        {"AgeDelta", QString::number(double(result.AgeDelta), 'f', 1)},
        {"AgeConfidence", result.AgeConfidence},
        {"Group", m_matchedGroupNames.join(QStringLiteral(", "))},
        {"Note", result.CustomData},
    };
    QList<QByteArray> comments;
    // If the writer does not support text, the list stays empty and the image is saved without
    // entries.
    if (writer.supportsOption(QImageIOHandler::Description)) {
        for (const auto& entry : entries) {
            QByteArray payload = entry.first.toUtf8() + ": " + entry.second.toUtf8();
            if (payload.size() > c_MaxCommentBytes) {
                LOGW << "proof image entry " << entry.first << " cut to " << c_MaxCommentBytes << " bytes";
                payload.truncate(c_MaxCommentBytes);
                // Not in the middle of a UTF-8 sequence.
                while (!payload.isEmpty() && (uchar(payload.back()) & 0xC0) == 0x80)
                    payload.chop(1);
                // Example: a three-byte character cut after its second byte. The loop above
                // removes that continuation byte, and this removes the lead byte left at the end.
                if (!payload.isEmpty() && uchar(payload.back()) >= 0xC0)
                    payload.chop(1);
            }
            comments << payload;
        }
    }
    QString error;
    const QByteArray bytes = insertJpegComments(encoded.data(), comments, &error);
    if (bytes.isEmpty()) {
        LOGE << "failed to write proof-of-pregnancy image " << path << ": " << error;
        return QString();
    }
    AtomicFile file(path);
    if (file.write(bytes, false) == AtomicFile::Result::Failed) {
        LOGE << "failed to write proof-of-pregnancy image " << path << ": " << file.errorText();
        return QString();
    }
    LOGI << "saved proof-of-pregnancy image " << fileName << " (confidence " << m_proofConfidence << ", "
         << (m_proofFromRun ? QStringLiteral("depth %1 of a %2 result run").arg(m_proofDepth).arg(m_proofRunLength)
                            : QStringLiteral("highest confidence, no qualifying run"))
         << ")";
    // Only the name is returned and stored; proofPath joins it to the image directory when the
    // file is needed.
    return fileName;
}
