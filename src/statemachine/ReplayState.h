// Replay (id Replay) of stored recordings in the image area: MP4 clips as
// loops and JPEG or PNG images as stills, one after another from the list
// of an EnterReplayEvent. Live scanning is frozen, the overlays are hidden
// and the compositor shows only the graphics layer, in which the image
// area's media player draws. Sub-states: play and pause of loops and stills,
// an error display, and measurement on the replayed image.
//
// The review state hosts one per playback mode; subclasses bring their own
// processing up and down through the virtual hooks.
#pragma once

#include "core/SystemEvents.h"
#include "fileoperations/MediaMetadata.h"
#include "statemachine/SystemState.h"

#include <QFileInfo>
#include <QMap>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

class MultiFrameBufferCtrl;
class QGraphicsItem;
class QGraphicsScene;
class GraphicsTextItem;
class QMediaPlaylist;
class QSignalTransition;
class QTimer;

class ReplayState : public SystemState {
    Q_OBJECT

public:
    ReplayState(SystemStateMachine* fsm, EnterReplayEvent::PlaybackMode mode, QState* parent);
    ~ReplayState() override;

    QSignalTransition* getExitTransition();
    EnterReplayEvent::PlaybackMode getPlaybackMode() const { return m_PlaybackMode; }
    bool setImageDuration(int seconds);
    bool setStatusEnabled(int enabled);
    void stepFrame(int frames);
    void freezeMedia();
    void showStatus(const QString& text);
    void initReview();
    void hostReplayCaliper(const QList<QState*>& sources, QState* stillReturn, QState* loopReturn);

    QUrl buildMediaUrl(const QFileInfo& file) const;
    QFileInfo getCurrentFileName(const QMediaContent& content = QMediaContent()) const;
    bool isCurrentMediaStill() const;
    QString getCurrentMetadataTag() const;
    MediaCalibration getCurrentCalibration() const;
    QString getSnapshotMetadata() const;

    bool isValid() const { return m_Valid; }
    bool isReady() const { return m_Ready; }
    int imageDuration() const { return m_ImageDuration; }
    // Made when first asked for: a playlist's network provider makes a
    // network access manager (the bearer plug-ins), which the start, where
    // the states are built, need not wait for.
    QMediaPlaylist* playlist();
    QMediaPlayer* mediaPlayer() const { return m_MediaPlayer; }
    QStringList files() const { return m_Files; }
    GraphicsTextItem* statusItem() const { return m_StatusItem; }
    GraphicsTextItem* errorItem() const { return m_ErrorItem; }
    QTimer* stillTimer() const { return m_StillTimer; }
    // The frame step of the current clip: its own rate when its metadata
    // gives one, else 1/30 s.
    double frameDurationSeconds() const;

signals:
    void notifyMediaChanged();
    void notifyDepthScalingParsed(int scaling);
    void notifyMediaFinished();
    void exitState();
    void playStill();
    void playLoop();
    void pauseStill();
    void pauseLoop();

public slots:
    void handleMediaChanged(const QMediaContent& content);
    void handleMetaDataChanged();
    void handleKeyDuringStill(QKeyEvent* event);
    void handleKeyDuringStillPause(QKeyEvent* event);
    void handleKeyDuringLoopPause(QKeyEvent* event);
    void handleKeyDuringError(QKeyEvent* event);
    void handleKeyDuringCaliper(QKeyEvent* event);
    void handleDebugModeChanged(const QVariant& value);
    void showError();
    void showPauseStatus();
    void showPlayStatus();
    void hideError();
    // The warning of the caliper keys on media without calibration.
    void showCaliperUnavailable();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    bool testKeyEvent(QKeyEvent* event) override;
    void handleKeyEvent(QKeyEvent* event) override;

    virtual bool activate() { return true; }
    virtual void deactivate() { }
    virtual bool shouldAutoPlay() const { return true; }
    virtual bool acceptsFile(const QFileInfo&) const { return true; }
    virtual void reportNoPlayableMedia();
    virtual void handleMediaAboutToPlay(const QFileInfo&) { }
    virtual void handleMediaEnded() { }
    virtual void handleStillTimeout();
    virtual void handleKeyDuringLoop(QKeyEvent* event);

    QGraphicsScene* scene() const { return m_Scene; }

private:
    using KeyHandler = void (ReplayState::*)(QKeyEvent*);
    QState* addSubState(const char* name, KeyHandler handler);
    GraphicsTextItem* createTextItem();
    bool isExitKey(int key) const { return key == Quellmar::Key_Freeze || key == Quellmar::Key_Review; }
    void removeOverlayItems();

    // The host's player, bound at the first entry: the player loads its
    // media service and builds its pipeline when made, which the start,
    // where the states are built, need not wait for.
    bool bindPlayer();
    QMediaPlayer* m_MediaPlayer = nullptr;
    QState* m_LoopPlay = nullptr;
    QState* m_StillPlay = nullptr;
    QState* m_ErrorCaught = nullptr;
    QMediaPlaylist* m_Playlist = nullptr;
    QTimer* m_StillTimer = nullptr;
    QGraphicsScene* m_Scene = nullptr;
    QStringList m_Files;
    // The file behind each URL in the playlist: a name is looked up, never
    // parsed back out of a description.
    QMap<QUrl, QString> m_UrlFiles;
    QMap<QString, QString> m_StillDecoders;
    EnterReplayEvent::PlaybackMode m_PlaybackMode;
    MultiFrameBufferCtrl* m_MultiFb = nullptr;
    QSignalTransition* m_ExitTransition = nullptr;
    QMediaContent m_SavedMedia;
    QList<QGraphicsItem*> m_HiddenItems;
    QPointer<QWidget> m_SavedFocus;
    GraphicsTextItem* m_StatusItem = nullptr;
    GraphicsTextItem* m_ErrorItem = nullptr;
    QTimer* m_StatusTimer = nullptr;
    QTimer* m_ErrorTimer = nullptr;
    QMap<QState*, KeyHandler> m_KeyHandlers;
    bool m_Valid = true;
    bool m_Ready = false;
    bool m_StatusEnabled = false;
    int m_ImageDuration = 5;
    bool m_ButtonBarWasVisible = false;
    // The playlist index of the media the player reported invalid; -1.
    int m_FailedIndex = -1;
    // Entry pushed a cursor mode and ran the base entry; exit undoes both.
    bool m_Entered = false;
};
