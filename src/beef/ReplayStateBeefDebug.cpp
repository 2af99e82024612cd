/*
 * Steps through the replay files one by one, in lockstep with the active beef workflow. activate()
 * binds the workflow and drives file 0; driveFile() then either plays at once or asks for an
 * identification and waits for the workflow's ready signal. The end of a clip leads through
 * handleMediaEnded() to the next file, or to a wait for the anonymous advance. m_cowReady marks
 * the current clip as released for playback and must be cleared before the next one is driven.
 */
#include "beef/ReplayStateBeefDebug.h"

#include "beef/BeefWorkflow.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseNotifier.h"
#include "workflows/WorkflowManager.h"

#include <QKeyEvent>
#include <QMediaPlaylist>

using IdMode = BeefWorkflowTypes::SessionConfig::IdMode;

namespace {
constexpr int c_ToastMs = 2000;
}

ReplayStateBeefDebug::ReplayStateBeefDebug(SystemStateMachine* fsm, QState* parent, WorkflowManager* manager)
    : ReplayStateAi(fsm, EnterReplayEvent::PlaybackMode::BeefDebug, parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("ReplayStateBeefDebug"));
}

// The suffix is what follows the last dot: "a.MP4" is accepted, "a.mp4.bak" is not.
bool ReplayStateBeefDebug::acceptsFile(const QFileInfo& file) const
{
    return file.suffix().toLower() == QLatin1String("mp4");
}

void ReplayStateBeefDebug::reportNoPlayableMedia()
{
    BaseNotifier::toastWarning(QStringLiteral("BeefDebug replay requires MP4 files; selection had none"), c_ToastMs);
}

bool ReplayStateBeefDebug::activate()
{
    // Stops the player after one clip, so that m_fileIndex alone decides what comes next.
    // deactivate() sets the playlist back to Loop.
    if (playlist())
        playlist()->setPlaybackMode(QMediaPlaylist::CurrentItemOnce);
    if (!ReplayStateAi::activate()) {
        LOGE << "Activation of the base class failed!";
        return false;
    }
    setOverlayOn(true);
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    if (!host || !host->getMainWindow()) {
        LOGE << "MainWindow is null";
        return false;
    }
    if (!m_manager) {
        LOGE << "WorkflowManager is null";
        return false;
    }
    // The cast gives null both when no workflow is active and when the active one is of another
    // type.
    auto* workflow = qobject_cast<BeefWorkflow*>(m_manager->getActiveWorkflow());
    if (!workflow) {
        LOGE << "BeefDebug replay entered but no active BeefWorkflow";
        BaseNotifier::toastError(QStringLiteral("BeefDebug replay requires an active BeefWorkflow"), c_ToastMs);
        return false;
    }
    m_workflow = workflow;
    connect(workflow, &BeefWorkflow::notifyCowReady, this, &ReplayStateBeefDebug::handleCowReady);
    connect(workflow, &BeefWorkflow::notifyAnonymousAdvance, this, &ReplayStateBeefDebug::handleAnonymousAdvance);
    // Both modes are read once here; a later change in the workflow does not reach a running
    // replay.
    m_idMode = workflow->getIdMode();
    m_autoAdvance = workflow->getAutoAdvance();
    KelbryManager* kelbry = getFsm()->getKelbryManager();
    if (!kelbry) {
        LOGE << "KelbryManager is null";
        return false;
    }
    // The handle is kept because this link leads from the state to the manager, so disconnecting
    // the workflow does not cover it. Left in place, it would report each scan twice after the
    // next activation.
    m_scanDone = connect(this, &ReplayState::notifyMediaFinished, kelbry, &KelbryManager::notifyScanDone);
    // Both resets must precede driveFile(), which in anonymous mode sets m_cowReady and plays
    // m_fileIndex straight away.
    m_cowReady = false;
    m_fileIndex = 0;
    driveFile(0);
    return true;
}

void ReplayStateBeefDebug::deactivate()
{
    if (playlist())
        playlist()->setPlaybackMode(QMediaPlaylist::Loop);
    if (m_workflow) {
        // Drops both workflow connections at once. The QPointer is null if the workflow has
        // already been destroyed.
        m_workflow->disconnect(this);
        m_workflow = nullptr;
    }
    disconnect(m_scanDone);
    ReplayStateAi::deactivate();
}

// Plays m_fileIndex, not an argument, so the index has to be up to date before driveFile() is
// called.
void ReplayStateBeefDebug::playCurrent()
{
    if (playlist())
        playlist()->setCurrentIndex(m_fileIndex);
    if (mediaPlayer())
        mediaPlayer()->play();
}

void ReplayStateBeefDebug::driveFile(int index)
{
    // Covers an empty file list too, where activate() still asks for file 0.
    if (index >= files().size() || !m_workflow)
        return;
    const QString path = files().at(index);
    const QFileInfo file(path);
    auto feedTag = [this, &path](const QString& tag) {
        if (Settings::Instance()->set(SettingName::BluetoothTag, QVariant(tag), false) != Settings::SUCCESS)
            LOGE << "Failed to set BluetoothTag for replay file " << path;
    };
    switch (m_idMode) {
    case IdMode::None:
        // There is no cow to wait for. The flag also makes handleAnonymousAdvance() ignore
        // requests while the clip plays.
        m_cowReady = true;
        playCurrent();
        break;
    case IdMode::VID:
        // Playback waits for handleCowReady().
        m_workflow->openNewCowDialog(BeefWorkflowTypes::Cow());
        break;
    case IdMode::EID: {
        const QString tag = parseTagFromFile(file);
        if (tag.isEmpty()) {
            LOGW << "EID mode: no BluetoothTag/GUID metadata in " << path << "; skipping";
            SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
            StaticMessageBox::showWarning(
                QStringLiteral("BeefDebug"),
                QStringLiteral("EID mode: '%1' has no EID tag - skipping.").arg(file.fileName()),
                host ? host->getMainWindow() : nullptr, StaticMessageBox::Ok);
            // Leads back into driveFile() for the next file, so a run of untagged clips is worked
            // off here, with a warning for each, until a tagged one or the end.
            advanceFile();
            return;
        }
        feedTag(tag);
        break;
    }
    case IdMode::Both: {
        const QString tag = parseTagFromFile(file);
        if (!tag.isEmpty()) {
            feedTag(tag);
        } else {
            LOGW << "No BluetoothTag/GUID metadata in " << path << "; opening blank new-cow dialog for manual entry";
            m_workflow->openNewCowDialog(BeefWorkflowTypes::Cow());
        }
        break;
    }
    default:
        break;
    }
}

// GUID is read only when BluetoothTag is empty; the result is empty when neither holds a value.
QString ReplayStateBeefDebug::parseTagFromFile(const QFileInfo& file) const
{
    const Mp4MediaMetadataUpdater metadata(file.absoluteFilePath());
    const QString tag = metadata.getMetadata(QStringLiteral("BluetoothTag"));
    return tag.isEmpty() ? metadata.getMetadata(QStringLiteral("GUID")) : tag;
}

void ReplayStateBeefDebug::handleCowReady()
{
    // A repeated signal for the same clip must not select and start it again.
    if (m_cowReady)
        return;
    m_cowReady = true;
    playCurrent();
}

void ReplayStateBeefDebug::handleMediaEnded()
{
    if (m_idMode != IdMode::None || m_autoAdvance) {
        advanceFile();
        return;
    }
    // Anonymous without auto-advance: the clip is over, and clearing the flag lets
    // handleAnonymousAdvance() move on.
    m_cowReady = false;
}

void ReplayStateBeefDebug::handleAnonymousAdvance()
{
    if (m_idMode == IdMode::None && !m_autoAdvance && !m_cowReady)
        advanceFile();
}

// With three files, the step from index 2 to 3 ends the run with a toast for 3 items and a paused
// player.
void ReplayStateBeefDebug::advanceFile()
{
    ++m_fileIndex;
    if (m_fileIndex >= files().size()) {
        emitToastAndPause(files().size());
        return;
    }
    // Cleared before driveFile(), which may set it again at once; the other order would wipe that
    // out.
    m_cowReady = false;
    driveFile(m_fileIndex);
}

void ReplayStateBeefDebug::emitToastAndPause(int count)
{
    BaseNotifier::toastSuccess(QStringLiteral("Playback complete (%1 items)").arg(count), c_ToastMs);
    if (mediaPlayer())
        mediaPlayer()->pause();
}

void ReplayStateBeefDebug::handleStillTimeout()
{
    LOGW << "Still timer fired in BeefDebug mode - unexpected, ignoring";
}

// Select and TriangleUp are offered to the workflow first and go no further if it takes them.
// Other keys, and those it turns down, reach the ReplayState handler.
void ReplayStateBeefDebug::handleKeyDuringLoop(QKeyEvent* event)
{
    if ((event->key() == Quellmar::Key_Select || event->key() == Quellmar::Key_TriangleUp) && m_workflow &&
        m_workflow->filterKeyEvent(event))
        return;
    ReplayState::handleKeyDuringLoop(event);
}
