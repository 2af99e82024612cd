// The beef pregnancy-check workflow ("Dudav Workflow"): one session per
// ranch visit, opened from the review dialog (TriangleUp); one cow at a
// time is current, named by the new-cow dialog (Select), by a Bluetooth
// tag reading (the "BluetoothTag" setting) or, when the session identifies
// no cows, as the next anonymous slot. While the probe scans, the ageing
// model's settled estimate reveals the cow's result and saturated pregnancy
// runs choose the proof frame; at the end of the scan, when the probe
// leaves Run, on a cow switch, at the end of the session or on deactivation
// the result is committed to "beef.sqlite" (with the confirmation or
// mismatch dialog where the session's rules say so) with its proof image,
// and the overlay's counters move.
//
// Everything runs on the GUI thread. The confirmation and mismatch dialogs
// run modally inside a commit: m_commitInFlight refuses a second commit,
// estimates that arrive meanwhile are deferred, and a guarded pointer to the
// workflow keeps a commit whose workflow went away from touching it.
#pragma once

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowDialogs.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "beef/BeefWorkflowTypes.h"
#include "coral/AgingResult.h"
#include "probe/Probe.h"
#include "workflows/Workflow.h"

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

class BeefWorkflowUI;
class CoralDetectorResult;
class KelbryManager;
class QState;
class ReplayState;
class SystemStateMachine;
struct WorkflowDebugReplay;
struct WorkflowResetInfo;

class BeefWorkflow : public Workflow {
    Q_OBJECT

public:
    enum class SessionState {
        NoSession = 0,
        NoAnimal = 1,
        Unscanned = 2,
        Revealed = 3,
        Committed = 4,
        RescanRevealed = 5
    };
    Q_ENUM(SessionState)
    enum class CommitMode { Interactive = 0, Silent = 1 };
    Q_ENUM(CommitMode)

    class AgeConfidence {
    public:
        enum class Source { None = 0, User = 1, Model = 2 };
        AgeConfidence() = default;
        explicit AgeConfidence(AgingDiagnosticResult::Status status)
            : source(Source::Model)
            , status(status)
        {
        }
        static AgeConfidence createUser()
        {
            AgeConfidence confidence;
            confidence.source = Source::User;
            return confidence;
        }
        bool isUser() const { return source == Source::User; }
        // "User", the model status's key name, or empty.
        QString toDbString() const;

        Source source = Source::None;
        AgingDiagnosticResult::Status status = AgingDiagnosticResult::NoConfidence;
    };

    struct AgingEstimate {
        int days = 0;
        float delta = 0.f;
        AgeConfidence confidence;
    };

    struct ProofSlot {
        QByteArray frame;
        int depth = 0;
        float confidence = 0.f;
    };

    // The detector's frames: 1024 x 768 bytes of 8-bit grey.
    static constexpr int c_FrameWidth = 1024;
    static constexpr int c_FrameHeight = 768;
    static constexpr int c_FrameBytes = c_FrameWidth * c_FrameHeight;

    explicit BeefWorkflow(WorkflowManager* manager);
    ~BeefWorkflow() override;

    bool connectCoral(KelbryManager* manager) override;
    bool initialize(QString& error) override;
    bool filterKeyEvent(QKeyEvent* event) override;
    QGraphicsItem* createGUI() override;
    bool activated(QString& error) override;
    void deactivated() override;

    void setKeyIcons(const BeefKeyIcons& icons) { m_keyIcons = icons; }
    BeefKeyIcons keyIcons() const { return m_keyIcons; }

    // The reset dialog's entry; with the manager, a purge while this
    // workflow is active goes through it (its store is closed first).
    static WorkflowResetInfo getResetInfo(WorkflowManager* manager = nullptr);
    // The manager names the active workflow to the replay state.
    static WorkflowDebugReplay getDebugReplay(WorkflowManager* manager = nullptr);
    // Closes the store, purges the files and opens a fresh one; the session
    // ends in memory, so nothing pending is written afterwards.
    bool purgeAllData();

    BeefWorkflowTypes::SessionConfig::IdMode getIdMode() const { return m_idMode; }
    bool getAutoAdvance() const { return m_autoAdvance; }
    bool isNewCowDialogOpen() const;

    // For the tests, the overlay and the debug replay.
    SessionState getSessionState() const { return m_sessionState; }
    BeefWorkflowDb* getDb() { return &m_db; }
    BeefWorkflowUI* getUI() const { return m_ui; }
    BeefWorkflowTypes::Visit getVisit() const { return m_visit; }
    BeefWorkflowTypes::Cow getCurrentCow() const { return m_currentCow; }
    BeefWorkflowTypes::ScanResult getPendingResult() const { return m_pendingResult; }
    AgingEstimate getEstimate() const { return m_estimate; }
    QVector<int> getGroupCounts() const { return m_groupCounts; }
    int getTotalCount() const { return m_totalCount; }
    QString getNote() const { return m_note; }
    bool hasPendingCowSwitch() const { return m_pendingCowSwitch.has_value(); }
    BeefWorkflowReviewDialog* getReviewDialog() const { return m_reviewDialog; }
    BeefWorkflowNewCowDialog* getNewCowDialog() const { return m_newCowDialog; }
    BeefWorkflowCurrentCowDialog* getCurrentCowDialog() const { return m_currentCowDialog; }
    QByteArray getProofFrame() const { return m_proofFrame; }
    int getProofDepth() const { return m_proofDepth; }
    int getProofRunLength() const { return m_proofRunLength; }
    bool isProofFromRun() const { return m_proofFromRun; }

    void openNewCowDialog(const BeefWorkflowTypes::Cow& cow);
    void setCurrentCow(const BeefWorkflowTypes::Cow& cow, const QString& note);
    void applyIdOverride(const QString& vid, const QString& eid);
    void advanceAnonymousCow();
    bool resolvePendingResult();
    bool commitCurrentResult(CommitMode mode);
    void applyAgeOverride(int days);
    void applyNote(const QString& note);
    void applyAgingResult(int days, float delta, const AgeConfidence& confidence);
    QString saveProofOfPregnancy(const BeefWorkflowTypes::ScanResult& result);

signals:
    void notifyCowReady();
    void notifyAnonymousAdvance();

public slots:
    void openReviewDialog(const QUuid& preselectRanchId = QUuid(), const QUuid& preselectVisitId = QUuid());
    void handleNewSessionRequested(const QUuid& visitId);
    void handleContinueSessionRequested(const QUuid& visitId);
    void openCurrentCowDialog(bool resolveMismatch = false);

private slots:
    void handleBluetoothTagChanged(const QVariant& value);
    void handleAgingUpdate(const QVariant& result);
    void trackPregnancyFrame(const QVariant& result);
    void handleScanDone();
    void handleProbeScanStateChanged(Probe::ScanState state);
    void handleEndSessionRequested();

private:
    void destroyOwnedDialogs();
    void handleSessionRequested(const QUuid& visitId, bool newSession);
    bool openSession(const QUuid& visitId, bool newSession);
    bool loadSession(const QUuid& visitId);
    void resetToIdle();
    void setSessionState(SessionState state);
    void seedCountersFromDb();
    void updateCountersForCommit(const BeefWorkflowTypes::ReplacedScan& replaced, int daysPreg);
    void refreshUiCounters();

    bool persistCurrentCow();
    void completePendingCowSwitch();
    void handleNewCowAccepted();
    void handleCurrentCowAccepted(int shownAge, bool resolveMismatch);
    void openNoneSlot();
    bool isDialogActive() const;

    bool needsConfirmation() const;
    void resolveAsSkipped(SessionState next);
    void resolveAsRescan(SessionState next);
    void resumeParkedResult();
    void dropParkedResult();
    bool storeResult(int age, float delta, const AgeConfidence& confidence, int number);
    QString currentCowText() const;
    BeefWorkflowTypes::Cow dialogCow() const;

    void applyDeferredAgingResult();
    int retainPregnancyFrame(const CoralDetectorResult& result);
    void closePregnancyRun();
    void resetProofCache();
    void resetCoral();
    QString proofPath(const QString& fileName) const;

    BeefWorkflowUI* m_ui = nullptr;
    KelbryManager* m_kelbryManager = nullptr;
    QPointer<BeefWorkflowReviewDialog> m_reviewDialog;
    QPointer<BeefWorkflowNewCowDialog> m_newCowDialog;
    QPointer<BeefWorkflowCurrentCowDialog> m_currentCowDialog;
    SessionState m_sessionState = SessionState::NoSession;
    BeefWorkflowTypes::Visit m_visit;
    BeefWorkflowTypes::Cow m_currentCow;
    QVector<BeefWorkflowTypes::GroupConfig> m_groups;
    QVector<int> m_groupCounts;
    int m_totalCount = 0;
    BeefWorkflowTypes::SessionConfig::ConfirmationRequest m_confirmation =
        BeefWorkflowTypes::SessionConfig::ConfirmationRequest::None;
    BeefWorkflowTypes::SessionConfig::IdMode m_idMode = BeefWorkflowTypes::SessionConfig::IdMode::Both;
    BeefWorkflowTypes::SessionConfig::TagEntry m_tagEntry = BeefWorkflowTypes::SessionConfig::TagEntry::Osk;
    bool m_autoAdvance = false;
    BeefWorkflowDb m_db;
    AgingEstimate m_estimate;
    AgingEstimate m_deferredEstimate;
    bool m_hasDeferredEstimate = false;
    // Set by a stored commit, which restarts the ageing model: what it goes
    // on reporting until its progress starts over (without an age) is the
    // estimate just committed, not a re-scan. Cleared by that progress and
    // whenever a cow, a slot or no session becomes current.
    bool m_awaitingNewScan = false;
    QStringList m_matchedGroupNames;
    QByteArray m_proofFrame;
    float m_proofConfidence = -1.f;
    int m_runLength = 0;
    qint64 m_runStartMs = 0;
    ProofSlot m_proofSlots[2];
    int m_retainedCount = 0;
    bool m_proofFromRun = false;
    int m_proofRunLength = 0;
    int m_proofDepth = 0;
    BeefWorkflowTypes::ScanResult m_pendingResult;
    QString m_note;
    QDateTime m_scanStartedAt;
    bool m_commitInFlight = false;
    Probe::ScanState m_probeState = Probe::DeepPowerDown;
    std::optional<QPair<BeefWorkflowTypes::Cow, QString>> m_pendingCowSwitch;
    bool m_parkedResult = false;
    BeefKeyIcons m_keyIcons;
};
