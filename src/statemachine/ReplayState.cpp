/*
 * Plays a list of stills and videos through the host's media player, with a sub-state for each way
 * of playing, pausing or failing. onEntry takes the file list from the entry event, and
 * initReview, run by the first sub-state, builds the playlist and hands it to the player. From
 * then on each change of the current media reaches handleMediaChanged, whose playStill or playLoop
 * signal moves the sub-states. m_Ready tells whether there is something to play, m_Entered whether
 * the screen was already altered; onExit reads both to decide how much to put back. The player
 * must be bound before any sub-state uses it.
 */
#include "statemachine/ReplayState.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/ScalableGraphicsItem.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "widgets/BaseButtonBar.h"

#include <QApplication>
#include <QFont>
#include <QGraphicsScene>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeyEventTransition>
#include <QMediaMetaData>
#include <QMediaPlaylist>
#include <QMetaEnum>
#include <QSignalTransition>
#include <QTimer>

namespace {

constexpr int c_StatusTimeoutMs = 2000;
constexpr int c_ErrorTimeoutMs = 3000;
// The last resort of frameDurationSeconds, when neither the player nor the file gives a rate:
// about 33 ms a step.
constexpr double c_DefaultFrameSeconds = 1.0 / 30;
const QColor c_TextColour(255, 115, 45);

// Used for the log; a key that is not in Qt's enum gives a null string.
QString keyName(int key)
{
    const char* name = QMetaEnum::fromType<Qt::Key>().valueToKey(key);
    return name ? QString::fromLatin1(name) : QString();
}

} // namespace

// Without a window or video pane the constructor stops early with m_Valid false and no sub-states.
// onEntry and onExit then keep to the plain QState behaviour.
ReplayState::ReplayState(SystemStateMachine* fsm, EnterReplayEvent::PlaybackMode mode, QState* parent)
    : SystemState(Quellmar::Replay, parent, fsm, nullptr, 3.0)
    , m_PlaybackMode(mode)
{
    setObjectName(QStringLiteral("ReplayState"));
    // The map does two jobs: its keys decide which suffixes count as stills, and its values name
    // the decoder for buildStillPipeline. Suffixes are looked up in lower case, so keys must be
    // lower case too.
    m_StillDecoders.insert(QStringLiteral("jpg"), QStringLiteral("jpegdec"));
    m_StillDecoders.insert(QStringLiteral("png"), QStringLiteral("pngdec"));

    SystemStateHost* host = fsm ? fsm->getHost() : nullptr;
    QWidget* window = fsm ? fsm->getMainWindow() : nullptr;
    if (!window) {
        LOGE << "MainWindow is null!";
        m_Valid = false;
        return;
    }
    m_MultiFb = fsm->getMultiFB();
    if (!host->getVideoPane()) {
        LOGE << "BaseVideoPane is null!";
        m_Valid = false;
        return;
    }
    m_Scene = host->getScene();

    m_StillTimer = new QTimer(this);
    m_StillTimer->setSingleShot(true);
    connect(m_StillTimer, &QTimer::timeout, this, [this] {
        // A time-out that arrives after the state was left must not move the playlist.
        if (!isActive())
            return;
        emit notifyMediaFinished();
        handleStillTimeout();
    });

    QState* init = addSubState("InitState", nullptr);
    QState* loopPlay = addSubState("Loop Play", &ReplayState::handleKeyDuringLoop);
    QState* stillPlay = addSubState("Still Play", &ReplayState::handleKeyDuringStill);
    QState* stillPause = addSubState("Still pause", &ReplayState::handleKeyDuringStillPause);
    QState* loopPause = addSubState("Loop pause", &ReplayState::handleKeyDuringLoopPause);
    init->addTransition(this, &ReplayState::playStill, stillPlay);
    init->addTransition(this, &ReplayState::playLoop, loopPlay);
    stillPlay->addTransition(this, &ReplayState::playLoop, loopPlay);
    loopPlay->addTransition(this, &ReplayState::playStill, stillPlay);
    // The work hangs on this one transition's triggered signal and not on entering the sub-state,
    // because "Still pause" can also be reached from the caliper, where other steps apply.
    connect(stillPlay->addTransition(this, &ReplayState::pauseStill, stillPause), &QAbstractTransition::triggered, this,
            [this] {
                m_StillTimer->stop();
                showPauseStatus();
            });
    connect(stillPause->addTransition(this, &ReplayState::playStill, stillPlay), &QAbstractTransition::triggered, this,
            [this] {
                // start() without a value reuses the interval handleMediaChanged set last, so a
                // resumed still gets its full time again: with 5 seconds, another 5000 ms, however
                // long it had shown before the pause.
                m_StillTimer->start();
                showPlayStatus();
            });
    connect(loopPlay->addTransition(this, &ReplayState::pauseLoop, loopPause), &QAbstractTransition::triggered, this,
            [this] {
                m_MediaPlayer->pause();
                showPauseStatus();
            });
    connect(loopPause->addTransition(this, &ReplayState::playLoop, loopPlay), &QAbstractTransition::triggered, this,
            [this] {
                m_MediaPlayer->play();
                showPlayStatus();
            });

    m_ErrorTimer = new QTimer(this);
    m_ErrorTimer->setSingleShot(true);
    m_ErrorTimer->setInterval(c_ErrorTimeoutMs);
    connect(m_ErrorTimer, &QTimer::timeout, this, &ReplayState::hideError);
    QState* errorCaught = addSubState("Play Error Caught", &ReplayState::handleKeyDuringError);
    QState* afterErrorStill = addSubState("After Error Still", &ReplayState::handleKeyDuringError);
    QState* afterErrorLoop = addSubState("After Error Loop", &ReplayState::handleKeyDuringError);
    // The player's errors lead here once the player is bound (bindPlayer).
    m_LoopPlay = loopPlay;
    m_StillPlay = stillPlay;
    m_ErrorCaught = errorCaught;
    // The signal that leads out of "Play Error Caught" comes from handleMediaChanged when the
    // playlist turns to another item. The "After Error" states remember its kind while the message
    // stands; the error timer then leads to the matching play state.
    errorCaught->addTransition(this, &ReplayState::playStill, afterErrorStill);
    errorCaught->addTransition(this, &ReplayState::playLoop, afterErrorLoop);
    afterErrorStill->addTransition(m_ErrorTimer, &QTimer::timeout, stillPlay);
    afterErrorLoop->addTransition(m_ErrorTimer, &QTimer::timeout, loopPlay);
    connect(errorCaught, &QState::entered, this, &ReplayState::showError);
    connect(afterErrorStill, &QState::entered, m_ErrorTimer, QOverload<>::of(&QTimer::start));
    connect(afterErrorLoop, &QState::entered, m_ErrorTimer, QOverload<>::of(&QTimer::start));

    addKeyEventHandler(window, this);
    setInitialState(init);
    connect(init, &QState::entered, this, &ReplayState::initReview);
    // Runs before the caliper is hosted, so it covers just the sub-states made above.
    for (QObject* child : children()) {
        auto* sub = qobject_cast<QState*>(child);
        if (!sub)
            continue;
        connect(sub, &QState::entered, this, [sub] { LOGV << "Entered " << sub->objectName(); });
        connect(sub, &QState::exited, this, [sub] { LOGV << "Exited " << sub->objectName(); });
    }
    if (!Settings::Instance()->connectToSetting(SettingName::DebugMode, this, &ReplayState::handleDebugModeChanged,
                                                true)) {
        LOGE << "Failed to connect debug mode settings monitor";
        // The same value handleDebugModeChanged uses for any mode other than 1.
        enableRecording(5);
    }
    hostReplayCaliper({stillPlay, stillPause, loopPlay, loopPause}, stillPause, loopPause);
}

ReplayState::~ReplayState()
{
    // An exit after playing has already removed the items and cleared the pointers; this covers a
    // state destroyed while it still has them.
    removeOverlayItems();
}

// Makes the sub-state a direct child, which handleKeyEvent relies on to find it. A null handler is
// not entered in the map, so a key in that sub-state is just logged.
QState* ReplayState::addSubState(const char* name, KeyHandler handler)
{
    auto* state = new QState(this);
    state->setObjectName(QString::fromLatin1(name));
    if (handler)
        m_KeyHandlers.insert(state, handler);
    return state;
}

// Made on the first call and the same one returned afterwards. It belongs to this state and not to
// a sub-state, so exitState leaves from whichever sub-state is active.
QSignalTransition* ReplayState::getExitTransition()
{
    if (!m_ExitTransition)
        // Without a target until the host aims it.
        m_ExitTransition = new QSignalTransition(this, &ReplayState::exitState, this);
    return m_ExitTransition;
}

bool ReplayState::setImageDuration(int seconds)
{
    // Read when the next still comes up; a count-down already running keeps its length.
    m_ImageDuration = seconds;
    return true;
}

bool ReplayState::setStatusEnabled(int enabled)
{
    m_StatusEnabled = enabled != 0;
    return true;
}

void ReplayState::handleDebugModeChanged(const QVariant& value)
{
    bool ok = false;
    // A value that does not convert to a number leaves the recording mode as it was. Otherwise 1
    // passes 3 to enableRecording and any other number passes 5.
    const int mode = value.toInt(&ok);
    if (!ok) {
        LOGE << "Invalid value received (" << value.typeName() << ") '" << value.toString() << "'";
        return;
    }
    if (mode == 1) {
        LOGD << "Debug mode enabled";
        enableRecording(3);
    } else {
        enableRecording(5);
    }
}

// Without a caliper state there is no measuring and nothing is wired. Otherwise three keys lead
// back, each showing the pause status and announcing the return.
void ReplayState::hostReplayCaliper(const QList<QState*>& sources, QState* stillReturn, QState* loopReturn)
{
    SystemStateHost* host = getFsm()->getHost();
    SystemState* caliper = host->createReplayCaliperState(this, sources);
    if (!caliper)
        return;
    QWidget* window = getFsm()->getMainWindow();
    QList<QKeyEventTransition*> back;
    for (const Quellmar::KeyCodes key : {Quellmar::Key_Freeze, Quellmar::Key_Caliper, Quellmar::Key_Review}) {
        auto* transition = new QKeyEventTransition(window, QEvent::KeyPress, key);
        caliper->addTransition(transition);
        connect(transition, &QAbstractTransition::triggered, this, [this] {
            showPauseStatus();
            emit notifyEntered();
        });
        back.append(transition);
    }
    // Back to the pause of the kind of media that was measured.
    connect(caliper, &QState::entered, this, [this, back, stillReturn, loopReturn] {
        // Which pause to return to depends on the media, unknown when the transitions are built.
        // They have no target until the caliper is entered, and get a fresh one at each entry.
        QState* target = isCurrentMediaStill() ? stillReturn : loopReturn;
        for (QKeyEventTransition* transition : back)
            transition->setTargetState(target);
    });
    // A handler that does nothing, but it must be in the map: without it each key pressed while
    // measuring would be logged as unhandled.
    m_KeyHandlers.insert(caliper, &ReplayState::handleKeyDuringCaliper);
}

void ReplayState::showCaliperUnavailable()
{
    StaticMessageBox::showWarning(QStringLiteral("Caliper Unavailable"),
                                  QStringLiteral("This media has no calibration data and cannot be measured."), nullptr,
                                  StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

// Binds once: later calls return at once, so connections and error transitions are not doubled. A
// missing player leaves the pointer null, and the next entry tries again.
bool ReplayState::bindPlayer()
{
    if (m_MediaPlayer)
        return true;
    m_MediaPlayer = getFsm()->getHost()->getMediaPlayer();
    if (!m_MediaPlayer) {
        LOGE << "Media player is null!";
        return false;
    }
    connect(m_MediaPlayer, QOverload<>::of(&QMediaPlayer::metaDataChanged), this, [this] {
        // The connections outlast each replay, so the handlers check for themselves that the state
        // is active.
        if (isActive())
            handleMetaDataChanged();
    });
    connect(m_MediaPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!isActive())
            return;
        // The player moves its playlist past a media it cannot load before
        // it reports the error: this is the one moment that names it.
        if (status == QMediaPlayer::InvalidMedia)
            m_FailedIndex = playlist()->currentIndex();
        if (status != QMediaPlayer::EndOfMedia)
            return;
        emit notifyMediaFinished();
        handleMediaEnded();
    });
    const auto error = QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error);
    // Called from onEntry, before the sub-states are entered, so the transitions are in place when
    // playing begins. They start from the two play states alone; an error during a pause changes
    // no sub-state.
    m_LoopPlay->addTransition(m_MediaPlayer, error, m_ErrorCaught);
    m_StillPlay->addTransition(m_MediaPlayer, error, m_ErrorCaught);
    return true;
}

void ReplayState::onEntry(QEvent* event)
{
    // m_Ready starts from m_Valid and drops to false when player, entry event or files are
    // missing. m_Entered turns true near the end, once bar, focus and cursor have been touched.
    m_Ready = m_Valid;
    m_Entered = false;
    if (m_Valid && !bindPlayer()) {
        // Without a player nothing plays: the entry is an invalid one.
        m_Ready = false;
        // The first sub-state is still entered after this, and initReview leaves again because
        // m_Ready is false.
        QState::onEntry(event);
        return;
    }
    if (!m_Valid) {
        QState::onEntry(event);
        return;
    }
    BaseButtonBar* bar = getFsm()->getHost()->getBottomButtonBar();
    // Remembered so that onExit shows the bar again just when it was visible before.
    m_ButtonBarWasVisible = bar && bar->isVisible();
    if (m_ButtonBarWasVisible)
        bar->hide();
    m_SavedFocus = QApplication::focusWidget();
    if (QWidget* window = getFsm()->getMainWindow())
        window->setFocus(Qt::OtherFocusReason);
    m_HiddenItems.clear();
    m_Files.clear();
    m_UrlFiles.clear();
    m_SavedMedia = QMediaContent();
    // The type must be checked before the cast, since another kind of event can bring the machine
    // here. Such an entry, or an empty list, goes on to the end of this method and is then left by
    // initReview.
    if (event && event->type() == QEvent::Type(Quellmar::EnterReplay)) {
        m_Files = static_cast<EnterReplayEvent*>(event)->getFiles();
        if (m_Files.isEmpty())
            m_Ready = false;
        else
            LOGD << m_Files.size() << " files to play";
    } else {
        m_Ready = false;
    }
    if (!Probe::Instance()->freeze(true))
        LOGE << "Failed to freeze scanning!";
    Recording* recording = getFsm()->getRecording();
    // The provider captures this state, so onExit takes it back before anything else.
    if (m_Ready && recording)
        recording->setMetadataProvider([this] { return getSnapshotMetadata(); });
    setCursorMode(1);
    m_Entered = true;
    SystemState::onEntry(event);
}

// Made on first use and kept for later entries, so the change signal is connected once. In Loop
// mode next() on the last item wraps to the first and previous() on the first to the last.
QMediaPlaylist* ReplayState::playlist()
{
    if (!m_Playlist) {
        m_Playlist = new QMediaPlaylist(this);
        m_Playlist->setPlaybackMode(QMediaPlaylist::Loop);
        connect(m_Playlist, &QMediaPlaylist::currentMediaChanged, this, &ReplayState::handleMediaChanged);
    }
    return m_Playlist;
}

// Fills the playlist and keeps in m_Files the paths that made it. Of "a.mp4", "b.txt" and "c.png"
// the second gets an empty URL from buildMediaUrl and is dropped, leaving two entries. A path
// listed twice gives two entries.
void ReplayState::initReview()
{
    if (!m_Ready) {
        emit exitState();
        return;
    }
    playlist()->clear();
    m_FailedIndex = -1;
    QStringList kept;
    for (const QString& path : qAsConst(m_Files)) {
        const QFileInfo file(path);
        if (!acceptsFile(file))
            continue;
        const QUrl url = buildMediaUrl(file);
        if (!url.isValid() || url.isEmpty())
            continue;
        playlist()->addMedia(QMediaContent(url));
        // The player sees a pipeline URL, not a path; this map lets getCurrentFileName find the
        // file again.
        m_UrlFiles.insert(url, file.absoluteFilePath());
        kept.append(path);
    }
    m_Files = kept;
    if (playlist()->isEmpty()) {
        reportNoPlayableMedia();
        emit exitState();
        return;
    }
    if (m_Scene) {
        for (QGraphicsItem* item : m_Scene->items()) {
            // Just the top-level items are hidden, since children follow their parent. Items
            // already invisible are not recorded, so that onExit does not show what was hidden
            // before.
            if (!item->parentItem() && item->isVisible()) {
                item->setVisible(false);
                m_HiddenItems.append(item);
            }
        }
        m_StatusItem = createTextItem();
        m_StatusTimer = new QTimer(this);
        m_StatusTimer->setSingleShot(true);
        m_StatusTimer->setInterval(c_StatusTimeoutMs);
        connect(m_StatusTimer, &QTimer::timeout, this, [this] {
            if (m_StatusItem)
                m_StatusItem->hide();
        });
        m_ErrorItem = createTextItem();
    }
    // Must be read before setPlaylist, which replaces the player's media.
    m_SavedMedia = m_MediaPlayer->media();
    m_MediaPlayer->setPlaylist(playlist());
    if (m_MultiFb)
        m_MultiFb->setMode(MultiFrameBufferCtrl::OverlayOnly);
    if (!activate()) {
        LOGE << "Activate aborted!";
        emit exitState();
        return;
    }
    if (shouldAutoPlay())
        m_MediaPlayer->play();
}

// Needs a scene. The item starts hidden and belongs to the scene once added, until
// removeOverlayItems deletes it.
GraphicsTextItem* ReplayState::createTextItem()
{
    auto* item = new GraphicsTextItem();
    item->setBrush(c_TextColour);
    item->setBackgroundColor(Qt::black);
    QFont font = item->font();
    font.setPixelSize(24);
    font.setWeight(QFont::Bold);
    item->setFont(font);
    item->hide();
    m_Scene->addItem(item);
    return item;
}

void ReplayState::reportNoPlayableMedia()
{
    LOGE << "No files to play!";
}

void ReplayState::handleStillTimeout()
{
    // The step triggers handleMediaChanged, which starts the timer for the next still. With three
    // stills the indexes run 0, 1, 2, 0.
    playlist()->next();
}

// The suffix decides the kind, and the signal moves the sub-state; in a play state of the same
// kind it has no transition and changes nothing. Any other suffix moves no sub-state, but
// notifyMediaChanged is still sent.
void ReplayState::handleMediaChanged(const QMediaContent& content)
{
    const QFileInfo file = getCurrentFileName(content);
    const QString suffix = file.suffix().toLower();
    if (suffix == QLatin1String("mp4")) {
        showStatus(QStringLiteral("Play %1").arg(file.fileName()));
        emit playLoop();
    } else if (m_StillDecoders.contains(suffix)) {
        showStatus(QStringLiteral("Play %1").arg(file.fileName()));
        emit playStill();
        // A lone still has nothing to give way to and stays up without a count-down. With more, a
        // duration of 5 seconds starts the timer at 5000 ms.
        if (playlist()->mediaCount() > 1)
            m_StillTimer->start(m_ImageDuration * 1000);
    }
    handleMediaAboutToPlay(file);
    emit notifyMediaChanged();
}

// F12 and F13 are left out because they are the recording keys, handled by their own transition;
// every other press goes to handleKeyEvent.
bool ReplayState::testKeyEvent(QKeyEvent* event)
{
    return event->type() == QEvent::KeyPress && event->key() != Qt::Key_F12 && event->key() != Qt::Key_F13;
}

// Looks in the machine's configuration for the active direct child of this state and hands it the
// key. States nested deeper are skipped, so the caliper's own sub-states do not hide the caliper.
void ReplayState::handleKeyEvent(QKeyEvent* event)
{
    QStringList names;
    const QSet<QAbstractState*> active = getFsm() ? getFsm()->configuration() : QSet<QAbstractState*>();
    for (QAbstractState* state : active) {
        auto* sub = qobject_cast<QState*>(state);
        if (!sub || sub->parentState() != this)
            continue;
        names << sub->objectName();
        const auto handler = m_KeyHandlers.constFind(sub);
        if (handler != m_KeyHandlers.constEnd()) {
            (this->*handler.value())(event);
            // Leaves the loop right after the handler ran, so a key is handled once.
            return;
        }
    }
    LOGE << "No key handler registered for active substate '" << names.join(QStringLiteral(", "))
         << "', key=" << keyName(event->key());
}

void ReplayState::handleKeyDuringLoop(QKeyEvent* event)
{
    const int key = event->key();
    if (isExitKey(key))
        emit exitState();
    else if (key == Quellmar::Key_Select)
        emit pauseLoop();
    else if (key == Quellmar::Key_Left)
        playlist()->previous();
    else if (key == Quellmar::Key_Right)
        playlist()->next();
}

void ReplayState::handleKeyDuringStill(QKeyEvent* event)
{
    const int key = event->key();
    if (isExitKey(key)) {
        emit exitState();
    } else if (key == Quellmar::Key_Select) {
        // A single still runs without a timer, so there is nothing to pause and Select does
        // nothing.
        if (playlist()->mediaCount() > 1)
            emit pauseStill();
    } else if (key == Quellmar::Key_Left) {
        playlist()->previous();
    } else if (key == Quellmar::Key_Right) {
        playlist()->next();
    }
}

void ReplayState::handleKeyDuringStillPause(QKeyEvent* event)
{
    if (isExitKey(event->key()))
        emit exitState();
    else if (event->key() == Quellmar::Key_Select)
        emit playStill();
}

// In a paused video Left and Right move by a frame instead of changing the media, as they do while
// it plays.
void ReplayState::handleKeyDuringLoopPause(QKeyEvent* event)
{
    const int key = event->key();
    if (isExitKey(key))
        emit exitState();
    else if (key == Quellmar::Key_Select)
        emit playLoop();
    else if (key == Quellmar::Key_Left)
        stepFrame(-1);
    else if (key == Quellmar::Key_Right)
        stepFrame(1);
}

void ReplayState::handleKeyDuringError(QKeyEvent* event)
{
    if (isExitKey(event->key()))
        emit exitState();
}

void ReplayState::handleKeyDuringCaliper(QKeyEvent*) { }

// Asks the player's metadata first, then the mp4 file itself, then falls back to the default.
// Rates of zero or below are refused before the division; 25 frames a second gives 0.04.
double ReplayState::frameDurationSeconds() const
{
    if (m_MediaPlayer && m_MediaPlayer->isMetaDataAvailable()) {
        bool ok = false;
        const double rate = m_MediaPlayer->metaData(QMediaMetaData::VideoFrameRate).toDouble(&ok);
        if (ok && rate > 0)
            return 1.0 / rate;
    }
    const QFileInfo file = getCurrentFileName();
    if (file.suffix().toLower() == QLatin1String("mp4")) {
        const double rate = MediaPipelineFactory::readFrameRate(file.absoluteFilePath());
        if (rate > 0)
            return 1.0 / rate;
    }
    return c_DefaultFrameSeconds;
}

void ReplayState::stepFrame(int frames)
{
    if (isCurrentMediaStill())
        return;
    const qint64 duration = m_MediaPlayer->duration();
    if (duration <= 0)
        return;
    // At 25 frames a second a step forward from 1000 ms goes to 1040, and a step back from 20 ms
    // would give -20 and is held at 0. The product is cut to whole milliseconds, so at 30 a step
    // is 33.
    qint64 position = m_MediaPlayer->position() + qint64(frames * frameDurationSeconds() * 1000);
    if (position < 0)
        position = 0;
    if (position >= duration)
        position = duration - 1;
    m_MediaPlayer->setPosition(position);
}

// Stops the count-down for both kinds; the player is paused just for a video, as a still has no
// running picture.
void ReplayState::freezeMedia()
{
    m_StillTimer->stop();
    if (!isCurrentMediaStill())
        m_MediaPlayer->pause();
}

void ReplayState::showStatus(const QString& text)
{
    // A null text is ignored, while an empty one that is not null would be shown.
    if (!m_StatusEnabled || !m_StatusItem || text.isNull())
        return;
    // The text is set before measuring, as its size decides the place: 200 wide in a scene of 800
    // it stands at x 300, and 30 high in 600 at y 570.
    m_StatusItem->setText(text);
    const QRectF scene = m_Scene->sceneRect();
    const QRectF own = m_StatusItem->boundingRect();
    m_StatusItem->setPos((scene.width() - own.width()) / 2, scene.height() - own.height());
    m_StatusItem->show();
    // Starts the full display time again, so a new message is not hidden by the time-out of the
    // one before.
    m_StatusTimer->start();
}

void ReplayState::showPlayStatus()
{
    showStatus(QStringLiteral("Play %1").arg(getCurrentFileName().fileName()));
}

void ReplayState::showPauseStatus()
{
    showStatus(QStringLiteral("Pause"));
}

// Runs on entering "Play Error Caught": stops playing, shows the message and takes the failed item
// out of the playlist, so that looping does not come back to it.
void ReplayState::showError()
{
    m_StillTimer->stop();
    m_MediaPlayer->pause();
    // The item that failed: the one the player could not load, wherever the
    // playlist has moved since; else (an error while playing) the current.
    int index =
        m_FailedIndex >= 0 && m_FailedIndex < playlist()->mediaCount() ? m_FailedIndex : playlist()->currentIndex();
    // Used up, so that a later error during playback falls back to the current index instead of
    // this old one.
    m_FailedIndex = -1;
    const QString name = getCurrentFileName(playlist()->media(index)).fileName();
    const QString reason = m_MediaPlayer->errorString();
    LOGE << "Failed to play " << name << ": " << reason;
    if (m_ErrorItem) {
        m_ErrorItem->setText(QStringLiteral("Cannot play\n%1\n%2").arg(name, reason));
        const QRectF scene = m_Scene->sceneRect();
        const QRectF own = m_ErrorItem->boundingRect();
        m_ErrorItem->setPos((scene.width() - own.width()) / 2, (scene.height() - own.height()) / 2);
        m_ErrorItem->show();
    } else {
        LOGE << "Error item is null!";
    }
    LOGW << "Remove corrupt file " << name << " from play list at index " << index << "!";
    // Counted before the removal: with 3, two remain and the timer will resume playing. With 1 the
    // list is now empty; the timer is not started, the message stays, and an exit key leaves.
    const int before = playlist()->mediaCount();
    playlist()->removeMedia(index);
    if (before > 1)
        m_ErrorTimer->start();
}

// The same time-out moves the "After Error" states on to playing, so message and sub-state change
// together.
void ReplayState::hideError()
{
    if (m_ErrorItem)
        m_ErrorItem->hide();
    else
        LOGE << "Error item is null!";
    m_MediaPlayer->play();
}

void ReplayState::removeOverlayItems()
{
    // Deleting a graphics item also takes it out of its scene. The pointers are cleared because
    // showStatus and hideError test them, and so that a second call does nothing.
    delete m_StatusItem;
    m_StatusItem = nullptr;
    delete m_ErrorItem;
    m_ErrorItem = nullptr;
}

// Undoes the entry. Without m_Ready just the steps that were really taken are reversed; otherwise
// the player, scene, bar, frame buffer and cursor all go back, and the base class comes last.
void ReplayState::onExit(QEvent* event)
{
    if (Recording* recording = getFsm() ? getFsm()->getRecording() : nullptr)
        recording->clearMetadataProvider();
    if (m_SavedFocus)
        m_SavedFocus->setFocus(Qt::OtherFocusReason);
    m_SavedFocus = nullptr;
    if (!m_Ready) {
        LOGE << "Invalid";
        // A valid entry without media still pushed the cursor mode and hid
        // the bar: put both back and leave as any system state does.
        if (m_Entered) {
            if (m_ButtonBarWasVisible)
                getFsm()->getHost()->getBottomButtonBar()->show();
            restoreCursorMode();
            SystemState::onExit(event);
        } else {
            QState::onExit(event);
        }
        m_Entered = false;
        return;
    }
    deactivate();
    // The player is stopped and given its earlier media, or none if it had none, so it lets go of
    // the playlist before that is cleared.
    if (!m_SavedMedia.isNull()) {
        m_MediaPlayer->stop();
        m_MediaPlayer->setMedia(m_SavedMedia);
        m_SavedMedia = QMediaContent();
    } else {
        m_MediaPlayer->stop();
        m_MediaPlayer->setMedia(QMediaContent());
    }
    if (m_Playlist)
        m_Playlist->clear();
    m_UrlFiles.clear();
    // The status timer is made along with the item on each entry, so the item's presence tells
    // that there is a timer to delete.
    if (m_StatusItem) {
        delete m_StatusTimer;
        m_StatusTimer = nullptr;
    }
    m_StillTimer->stop();
    // hideError does not check that the state is active; a time-out left running would start the
    // player after the exit.
    m_ErrorTimer->stop();
    removeOverlayItems();
    // Shows again exactly the items initReview hid. The list holds plain pointers, so these items
    // must not be deleted while replay runs.
    for (QGraphicsItem* item : qAsConst(m_HiddenItems))
        item->setVisible(true);
    m_HiddenItems.clear();
    if (m_ButtonBarWasVisible)
        getFsm()->getHost()->getBottomButtonBar()->show();
    // Changed back just if the mode is still the one set here; a mode chosen in the meantime is
    // left alone.
    if (m_MultiFb && m_MultiFb->getMode() == MultiFrameBufferCtrl::OverlayOnly)
        m_MultiFb->setMode(MultiFrameBufferCtrl::Dual);
    restoreCursorMode();
    m_Entered = false;
    SystemState::onExit(event);
}

// The suffix is compared in lower case, so "SCAN.PNG" counts as png and gets its decoder. An
// unknown suffix gives an empty URL, which initReview takes as a sign to skip the file.
QUrl ReplayState::buildMediaUrl(const QFileInfo& file) const
{
    const QString suffix = file.suffix().toLower();
    QString description;
    if (suffix == QLatin1String("mp4"))
        description = MediaPipelineFactory::buildMp4Pipeline(file.absoluteFilePath());
    else if (m_StillDecoders.contains(suffix))
        description = MediaPipelineFactory::buildStillPipeline(file.absoluteFilePath(), m_StillDecoders.value(suffix));
    else
        return QUrl();
    return MediaPipelineFactory::toUrl(description);
}

// A null content stands for the current media. The map filled by initReview is asked first; a URL
// it does not know is turned back into a pipeline text and searched for a location. If none is
// found the result is an empty QFileInfo, whose suffix matches no kind.
QFileInfo ReplayState::getCurrentFileName(const QMediaContent& content) const
{
    const QMediaContent media = content.isNull() && m_Playlist ? m_Playlist->currentMedia() : content;
    const QUrl url = media.request().url();
    const auto known = m_UrlFiles.constFind(url);
    if (known != m_UrlFiles.constEnd())
        return QFileInfo(known.value());
    const QString path = MediaPipelineFactory::locationOf(MediaPipelineFactory::fromUrl(url));
    return path.isEmpty() ? QFileInfo() : QFileInfo(path);
}

bool ReplayState::isCurrentMediaStill() const
{
    // Reads m_Playlist directly because playlist() would create one, which a const method must not
    // do. Without media the answer is false.
    if (!m_Playlist || m_Playlist->isEmpty())
        return false;
    return m_StillDecoders.contains(getCurrentFileName().suffix().toLower());
}

// Finds the text that calibration and snapshots are read from. A still's comes from the image
// file, a video's from the player, with Comment tried when Description is empty. A null string
// means no media, a still that failed the chunk check, or a video whose metadata has not arrived.
QString ReplayState::getCurrentMetadataTag() const
{
    if (!m_Playlist || m_Playlist->isEmpty())
        return QString();
    if (isCurrentMediaStill()) {
        const QString path = getCurrentFileName().absoluteFilePath();
        // Checked before the image reader opens the file; a still that fails is treated as
        // untagged.
        if (!pngChunksFitFile(path))
            return QString();
        QImageReader reader(path);
        return reader.text(QStringLiteral("Description"));
    }
    if (m_MediaPlayer && m_MediaPlayer->isMetaDataAvailable()) {
        const QString description = m_MediaPlayer->metaData(QMediaMetaData::Description).toString();
        if (!description.isEmpty())
            return description;
        return m_MediaPlayer->metaData(QMediaMetaData::Comment).toString();
    }
    return QString();
}

void ReplayState::handleMetaDataChanged()
{
    const MediaCalibration calibration = MediaMetadata::parseCalibration(getCurrentMetadataTag());
    // Just a positive scaling is passed on; media without one sends no signal.
    if (calibration.scaling > 0)
        emit notifyDepthScalingParsed(calibration.scaling);
}

MediaCalibration ReplayState::getCurrentCalibration() const
{
    return MediaMetadata::parseCalibration(getCurrentMetadataTag());
}

// Called through the provider set in onEntry, so a snapshot of replayed media carries that media's
// own text with its time refreshed. An empty text is logged and still passed on, so the snapshot
// is not held up.
QString ReplayState::getSnapshotMetadata() const
{
    const QString text = getCurrentMetadataTag();
    if (text.isEmpty())
        LOGW << "Replayed media has no metadata; saving the snapshot untagged: " << getCurrentFileName().fileName();
    return MediaMetadata::refreshTimestamp(text);
}
