// The debug replay of the beef workflow (playback mode BeefDebug): recorded
// MP4 clips play one at a time through the running ageing model and the
// active beef workflow, the state playing the operator's part for each
// clip: it opens the new-cow dialog for a typed visual tag, feeds the clip's
// stored electronic tag through "BluetoothTag", or, in an anonymous
// session, simply plays it. The end of a clip counts as the end of a scan.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "statemachine/ReplayStateAi.h"

#include <QPointer>

class BeefWorkflow;
class WorkflowManager;

class ReplayStateBeefDebug : public ReplayStateAi {
    Q_OBJECT

public:
    // The manager names the active workflow when the replay starts.
    ReplayStateBeefDebug(SystemStateMachine* fsm, QState* parent, WorkflowManager* manager = nullptr);

    // For the tests.
    int fileIndex() const { return m_fileIndex; }
    bool isCowReady() const { return m_cowReady; }

protected:
    bool activate() override;
    void deactivate() override;
    bool shouldAutoPlay() const override { return false; }
    bool acceptsFile(const QFileInfo& file) const override;
    void reportNoPlayableMedia() override;
    void handleMediaEnded() override;
    void handleStillTimeout() override;
    void handleKeyDuringLoop(QKeyEvent* event) override;

private slots:
    void handleCowReady();
    void handleAnonymousAdvance();

private:
    void driveFile(int index);
    void advanceFile();
    QString parseTagFromFile(const QFileInfo& file) const;
    void emitToastAndPause(int count);
    void playCurrent();

    WorkflowManager* m_manager = nullptr;
    bool m_cowReady = false;
    int m_fileIndex = 0;
    QPointer<BeefWorkflow> m_workflow;
    BeefWorkflowTypes::SessionConfig::IdMode m_idMode = BeefWorkflowTypes::SessionConfig::IdMode::Both;
    bool m_autoAdvance = false;
    QMetaObject::Connection m_scanDone;
};
