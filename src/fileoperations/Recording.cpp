/*
 * Builds and runs the GStreamer pipeline that writes a clip, and decides when clips begin and end.
 * startRecording picks the folder, builds and links the elements and asks for PLAYING; from there
 * bus messages move m_state on, and frame handoffs on the streaming thread count progress and
 * watch the limits. A stop only sends an end of stream; the end itself, clean or failed, arrives
 * as recordingDone, whose handler settles the file, tells the user and frees the pipeline. Scan
 * state, system state and the AI switch feed the same start and stop. m_startGeneration voids
 * timers left over from an earlier clip.
 */
#include "fileoperations/Recording.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/IdleBinMatrixSidecarWriter.h"
#include "fileoperations/MediaNames.h"
#include "fileoperations/RecorderNotices.h"
#include "patientdatabase/RecordingFolder.h"
#include "platform/DevicePaths.h"
#include "platform/MallocArenas.h"
#include "settings/Settings.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>

#include <gst/gst.h>

const QString Recording::c_AiDataDir = QString::fromLatin1(quellmar::c_AiDataDir);
const QString Recording::c_Authors = QStringLiteral("Trevanne");

namespace {

// callbackGstMsg compares message sources with this name to tell the pipeline's own stream start
// and end of stream from those of single elements.
const char* const c_PipelineName = "mp4-rec-pipeline";
// How often a clip under its unfinished name is checked for its first index
// (the muxer rewrites it once a second).
const int c_IndexWatchMs = 100;
// Added to the length of a timed recording when its index room is reserved: 4 s of video gets room
// for 14 s.
const int c_TimedIndexSlackSeconds = 10;
// The first frame after which an open-ended recording asks how much room
// its index has left (ClipWriter::isIndexRoomRunningOut).
const int c_IndexRoomFirstCheckFrame = 5 * 30;

// Dispatched by the signal watch that startRecording puts on the bus, so it runs from the main
// context and not on a streaming thread.
gboolean onBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    static_cast<Recording*>(self)->callbackGstMsg(message);
    return TRUE;
}

void onHandoff(GstElement*, GstBuffer*, gpointer self)
{
    static_cast<Recording*>(self)->callbackGstNextBuf();
}

QString sourceName(GstMessage* message)
{
    return QString::fromUtf8(GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "(null)");
}

// Free bytes for the user on the volume that holds path (or would hold it).
qint64 availableBytes(const QString& path)
{
    // The AI folder may not have been made yet, and QStorageInfo needs a path that exists, so a
    // missing last directory is replaced by its parent.
    QDir dir(path);
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp())
            break;
    }
    QStorageInfo storage(dir.absolutePath());
    storage.refresh();
    // An unreadable volume counts as full: 0 bytes less the reserve is negative in
    // getAvailableAiSpace, and no AI recording starts.
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

// The log line of a bus warning or information: "<kind> from element
// <source>: <message>" and the debug text on the next line.
QString noticeText(GstMessage* msg, const char* kind, const QString& source,
                   void (*parse)(GstMessage*, GError**, gchar**))
{
    // The parse functions hand over a GError and a string that the caller must free; both are
    // copied into QStrings first.
    GError* error = nullptr;
    gchar* debug = nullptr;
    parse(msg, &error, &debug);
    // One arg call with all four texts fills the markers in a single pass, so a "%1" inside an
    // element's message is not taken for a marker.
    const QString text = QStringLiteral("%1 from element %2: %3\n%4")
                             .arg(QLatin1String(kind), source, QString::fromUtf8(error ? error->message : ""),
                                  QString::fromUtf8(debug ? debug : ""));
    g_clear_error(&error);
    g_free(debug);
    return text;
}

} // namespace

Recording::Recording()
    : BaseGstPipeline(nullptr, nullptr)
    , m_stills(stillSources(), c_Authors)
{
    // The probe's signals are not connected here, so scan changes never start a recording on this
    // recorder.
    connect(this, &Recording::recordingDone, this, &Recording::handleRecordingDone);
}

Recording::Recording(MultiFrameBufferCtrl* ctrl, QObject* parent)
    : BaseGstPipeline(ctrl, parent)
    , m_stills(stillSources(), c_Authors)
{
    // The recorder listens to its own signal: failStart and the bus only emit, and the clean-up
    // runs as a slot. Emitted on the recorder's thread the call is direct, so the clean-up is
    // complete when the emit returns. Being connected in the constructor, it also runs before the
    // slots of listeners that connect later.
    connect(this, &Recording::recordingDone, this, &Recording::handleRecordingDone);
    connect(Probe::Instance(), &Probe::scanStateChanged, this, &Recording::handleScanStateChanged);
    connect(Probe::Instance(), &Probe::formatChanged, this, &Recording::handleProbeFormatChanged);
}

// What a still asks when it is taken: the compositor's last NV12 frame,
// the recording folder and the metadata text.
StillCapture::Sources Recording::stillSources()
{
    // The lambdas keep only this and look up the frame, folder and text at each call, so they can
    // be made in the initialiser list, before a patient database is set. Without frame buffers the
    // frame is null.
    return StillCapture::Sources{[this] { return m_mfb ? nv12Frame(int(m_mfb->getNV12BufferID())) : nullptr; },
                                 [this] { return recordingDirectory(); }, [this] { return m_metadata.still(); }};
}

Recording::~Recording()
{
    // After an earlier explicit call the state is Idle, so this second pass finishes no clip again
    // and writes no tags.
    finishForShutdown();
}

// A recording still under way is finished so that its file plays, given
// its name and its final tags, as its own end would; one that cannot be
// finished is removed. The recorder is going: it emits nothing.
void Recording::finishForShutdown()
{
    // Kept in a variable because the state and the pipeline are both gone by the time the tags are
    // decided on below.
    const bool underWay = m_pipeline && state() != Idle;
    if (underWay) {
        LOGW << "Recording still running at shutdown, finishing " << m_clip.path();
        // Needs the pipeline and its bus alive, hence before releasePipeline.
        const bool finished = ClipWriter::finish(m_pipeline, m_bus);
        if (!finished) {
            LOGE << "Failed to finish the recording, removing " << m_clip.path();
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            m_clip.removeWritten();
            m_clip.close();
            m_metadata.dropClip();
            notifyError(QStringLiteral("Recording could not be finished and was removed"), 2000);
        }
    }
    ++m_startGeneration; // no start time-out nor index watch for it any more
    releasePipeline();
    if (m_clip.isUnplaced())
        m_clip.place();
    closeIdleBinSidecar();
    // Only a clip that stands under its name takes its tags: one without an
    // index stays the leftover the next start removes.
    const QString tags = underWay ? m_metadata.finishClip() : QString();
    if (!tags.isEmpty() && !m_clip.isUnplaced() && QFileInfo(m_clip.path()).isFile())
        m_clip.writeTagsLater(m_clip.path(), tags, c_Authors, Settings::Instance()->getClinicName(),
                              [](const QString&, bool) {});
    // The tag writer works on the file in the background; waiting here is what lets the caller
    // rely on the tags being on the disc when the call returns.
    m_clip.waitForTags();
    m_clip.close();
    m_state = Idle;
}

// Starting and stopping.

void Recording::startRecording(QString name, int)
{
    // A start request doubles as a toggle: during a running clip it stops it. Automatic callers
    // set AutoStarting or AiStarting before they call, which is how this switch tells them from a
    // manual start, the only one that arrives in Idle.
    switch (state()) {
    case ManualRunning:
    case AutoRunning:
    case AiRunning:
        stopRecording();
        return;
    case Stopping:
        LOGE << "Recording is stopping";
        return;
    case ManualStarting:
        LOGE << "Recording is starting";
        return;
    case AutoStarting:
    case AiStarting:
        if (m_notices)
            m_notices->beepAutoRecordStart();
        m_isAutoRecording = true;
        break;
    case Idle:
        m_isAutoRecording = false;
        m_state = ManualStarting;
        break;
    }
    const RecState starting = state();

    QString directory;
    if (starting == AiStarting) {
        directory = Quellmar::rootPath(c_AiDataDir);
        // mkpath also succeeds when the folder is already there, so only a real failure ends the
        // start.
        if (!QDir().mkpath(directory)) {
            failStart(QStringLiteral("Failed to create data collection dir"),
                      QStringLiteral("Failed to create data collection dir ") + directory);
            return;
        }
        if (getAvailableAiSpace() <= 0) {
            LOGW << "Not enough storage for AI recording";
            // This refusal goes back to Idle without recordingDone, so no error toast follows. The
            // box is shown once; a later AI start with enough room, or a new reserve, arms it
            // again. Otherwise every scan start on a full disc would bring it up.
            m_state = Idle;
            if (!m_lowStorageWarned) {
                m_lowStorageWarned = true;
                if (m_notices)
                    m_notices->warningOk(QStringLiteral("Auto Recording"),
                                         QStringLiteral("Not enough space for AI recording"));
            }
            return;
        }
        m_lowStorageWarned = false;
    } else {
        directory = recordingDirectory();
        if (directory.isNull()) {
            failStart(QStringLiteral("Could not find user home directory"),
                      QStringLiteral("Could not find user home directory"));
            return;
        }
    }
    // Only a null name asks for a free one in the folder; a given name is used as it is. From here
    // on the clip is open, and the failures below rely on failStart reaching handleRecordingDone,
    // which closes it.
    m_clip.open(name.isNull() ? quellmar::freeMediaPath(directory, QStringLiteral("mp4")) : name);

    // NV12_FB serves plain manual clips alone; automatic and AI clips, and manual ones with the
    // bin sidecar on, read SCONV_FB.
    setFramebuffer(starting == ManualStarting && !m_idleBinRecording ? Quellmar::NV12_FB : Quellmar::SCONV_FB);

    if (m_idleBinRecording) {
        m_sidecar = std::make_unique<IdleBinMatrixSidecarWriter>();
        // The sidecar lies beside the clip, "x.mp4" giving "x.mp4.bin". If it cannot be opened it
        // is dropped and the clip is recorded without it.
        if (!m_sidecar->open(m_clip.path() + QStringLiteral(".bin"), 30))
            m_sidecar.reset();
    }

    if (!preparePipeline(c_PipelineName, 30)) {
        closeIdleBinSidecar();
        failStart(QStringLiteral("Failed to create GST pipeline!"), QStringLiteral("Failed to create GST pipeline!"));
        return;
    }
    GstElement* eosIdentity = gst_element_factory_make("identity", nullptr);
    const ClipWriter::Tail tail = m_clip.makeTail();
    // An element fresh from the factory belongs to this function until a bin takes it, so those
    // without a parent are released by hand. eosIdentity is captured by reference, so its later
    // reset to null is seen here; null entries are skipped.
    auto releaseTail = [&] {
        for (GstElement* element : {eosIdentity, tail.queue, tail.mux, tail.sink}) {
            if (element && !GST_ELEMENT_PARENT(element))
                gst_object_unref(element);
        }
    };
    if (!eosIdentity || !tail.complete()) {
        destroyElements();
        releaseTail();
        closeIdleBinSidecar();
        failStart(QStringLiteral("Failed to create G-Streamer elements!"),
                  QStringLiteral("Failed to create G-Streamer elements!"));
        return;
    }
    // A length of 4 s gives 121. The counter is moved before it is shown, so the first frame reads
    // 120, which is 4.0 s left. An open-ended clip starts from 1 and counts up.
    const int frames = m_isAutoRecording ? 1 : m_recordingLength * 30 + 1;
    m_frameCounter = frames;
    // Automatic clips ignore the set length; a manual clip is open-ended when that length is 0.
    const bool openEnded = m_isAutoRecording || m_recordingLength == 0;
    const int videoSeconds = openEnded ? m_openEndedIndexSeconds : m_recordingLength + c_TimedIndexSlackSeconds;
    m_clip.configure(tail, videoSeconds, m_metadata.startClip(), Settings::Instance()->getClinicName());
    m_indexRoomExhausted = false;
    g_object_set(eosIdentity, "eos-after", frames, nullptr);
    // g_object_set reads its arguments by each property's type, so the cast and the u suffixes
    // must match the encoder's unsigned properties, and the null ends the list.
    g_object_set(m_encoder, "target-bitrate", guint(m_bitrate), "qp-mode", 2, "entropy-mode", 1, "min-qp", 10u,
                 "max-qp", 51u, "periodicity-idr", 4u, nullptr);

    // gst_pipeline_get_bus returns a reference of its own, and the signal watch is counted too;
    // releasePipeline gives back both. They are set up before PLAYING so that early messages reach
    // the handler.
    m_bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_add_signal_watch(m_bus);
    g_signal_connect(m_bus, "message", G_CALLBACK(onBusMessage), this);
    g_signal_connect(m_identity, "handoff", G_CALLBACK(onHandoff), this);
    g_signal_connect(m_appSrc, "need-data", G_CALLBACK(onNeedData), this);

    // A timed recording ends itself: its identity sends the end of stream
    // after the last frame.
    QList<GstElement*> chain{m_appSrc};
    // Set before PLAYING, because the streaming thread reads it at each frame to choose the
    // direction of the count.
    m_countUp = openEnded;
    if (openEnded) {
        // The element never enters the pipeline in this case, so it is released here and nulled to
        // keep releaseTail from touching it.
        gst_object_unref(eosIdentity);
        eosIdentity = nullptr;
    } else {
        // Placed ahead of m_identity, so the handoffs count just the frames that this element lets
        // through.
        chain << eosIdentity;
    }
    chain << m_identity << m_encoder << m_h264CapsFilter << m_h264Parse << tail.queue << tail.mux << tail.sink;
    if (!addAndLinkElements(chain)) {
        releasePipeline();
        releaseTail();
        closeIdleBinSidecar();
        failStart(QStringLiteral("Failed to link GST pipeline"), QStringLiteral("Failed to link GST pipeline"));
        return;
    }
    emit updateRecProg(m_countUp ? 0.f : float(m_recordingLength), 30);
    BaseGstPipeline::startPipeline();

    GstCaps* caps = nullptr;
    // g_object_get returns the caps with a new reference, given back below once they are logged.
    g_object_get(m_appSrc, "caps", &caps, nullptr);
    if (caps) {
        gchar* text = gst_caps_to_string(caps);
        LOGD << "AppSrc caps: " << text;
        g_free(text);
        gst_caps_unref(caps);
    } else {
        LOGE << "AppSrc caps NULL!!!!!!!!!";
    }
    // Cleared before PLAYING is asked for; the pipeline's STREAM_START sets it, and the time-out
    // and the error clean-up read it.
    m_streamStarted = false;
    // A start whose PLAYING request is refused (or whose stream never
    // begins) must not leave the recorder starting for ever.
    const quint64 generation = ++m_startGeneration;
    // A single shot cannot be called back, so it carries its generation instead. If this start
    // takes number 7 and the clip ends after 2 s, the number moves to 8, and the timer firing at 5
    // s finds 7 outdated and does nothing to a clip started since.
    QTimer::singleShot(m_startTimeoutMs, this, [this, generation] {
        if (generation == m_startGeneration)
            checkStartTimeout();
    });
    watchForIndex(generation);
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        LOGE << "Failed to start the pipeline!";
    // Writes a graph of the linked pipeline, but only when GST_DEBUG_DUMP_DOT_DIR is set in the
    // environment.
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(m_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "playing");
}

void Recording::checkStartTimeout()
{
    if (m_streamStarted || !m_pipeline)
        return;
    const RecState current = state();
    // Stopping counts as well: an automatic start may be stopped before its stream begins, and
    // then its end of stream might never come back. The generation check before the call ensures
    // it is still the same clip.
    if (current != ManualStarting && current != AutoStarting && current != AiStarting && current != Stopping)
        return;
    LOGE << "Recording did not start within " << m_startTimeoutMs << " ms";
    emit recordingDone(QStringLiteral("Failed to start the pipeline!"));
}

// The message must not be a null string, since handleRecordingDone takes null for a clean end. Its
// error branch also puts the state back to Idle, so callers simply return.
void Recording::failStart(const QString& message, const QString& log)
{
    LOGE << log;
    emit recordingDone(message);
}

// A manual start cannot be stopped until its stream runs, while AutoStarting and AiStarting fall
// through to the default and can be.
void Recording::stopRecording()
{
    switch (state()) {
    case ManualStarting:
        LOGE << "Recording is starting";
        return;
    case Stopping:
        LOGE << "Recording is stopping";
        return;
    case Idle:
        LOGE << "Recording is already stopped!";
        return;
    default:
        break;
    }
    m_state = Stopping;
    // The event travels through encoder and muxer so that the file gets its last frames and index.
    // The clip is over only when the pipeline posts EOS on the bus, not when this call returns.
    if (m_pipeline)
        gst_element_send_event(m_pipeline, gst_event_new_eos());
}

// The order matters: the watch comes off while the bus is still held, the NULL state ends the
// streaming threads, and only then are the muxer forgotten and the elements destroyed. With the
// bus already gone the first part is skipped, so a second call does no harm.
void Recording::releasePipeline()
{
    if (m_bus) {
        gst_bus_remove_signal_watch(m_bus);
        gst_object_unref(m_bus);
        m_bus = nullptr;
    }
    if (m_pipeline) {
        if (gst_element_set_state(m_pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE)
            LOGE << "Failed to set the pipeline to NULL!";
    }
    m_clip.forgetMuxer();
    destroyElements();
}

// Per frame, on the streaming thread.

void Recording::callbackGstNextBuf()
{
    // Atomic because startRecording sets it on the recorder's thread and this runs on the
    // streaming thread.
    const int32_t counter = m_countUp ? ++m_frameCounter : --m_frameCounter;
    emit updateRecProg(float(counter / 30.0), 30);
    // The volume is asked once per 30 frames, as doing so at every frame would burden the
    // streaming thread. The stop is queued because the state change and its clean-up belong to the
    // recorder's thread.
    if (isAiPath() && state() == AiRunning && counter % 30 == 0 && getAvailableAiSpace() <= 0) {
        LOGW << "AI recording reached storage limit";
        // The stop that follows ends cleanly, so this flag is what lets handleRecordingDone report
        // the storage limit instead of a plain success.
        m_aiStorageLimitReached = true;
        QMetaObject::invokeMethod(
            this, [this] { stopRecording(); }, Qt::QueuedConnection);
    }
    if (m_countUp && m_clip.hasMuxer() && counter >= c_IndexRoomFirstCheckFrame && counter % 30 == 0 &&
        !m_indexRoomExhausted) {
        if (m_clip.isIndexRoomRunningOut()) {
            LOGW << "Recording reached the room for its index after " << counter / 30 << " s";
            // Set at once, since the queued stop may run later than the next check; without it a
            // second stop could be queued. The first check falls at count 150, the next at 180.
            m_indexRoomExhausted = true;
            QMetaObject::invokeMethod(
                this, [this] { stopRecording(); }, Qt::QueuedConnection);
        }
    }
}

void Recording::pushScanConvBuffer(int bufferId)
{
    // Frames are passed on only while a sidecar is open; without one, or without frame buffers,
    // the call does nothing.
    if (m_sidecar && m_mfb)
        m_sidecar->appendFrame(bufferId, int(m_mfb->getCineLoopBufferCount()));
}

void Recording::closeIdleBinSidecar()
{
    m_sidecar.reset();
}

// The bus.

void Recording::callbackGstMsg(GstMessage* msg)
{
    const QString source = sourceName(msg);
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_STREAM_START:
        // Single elements can be the source of such messages too; only the pipeline's own tells
        // that the stream as a whole has started.
        if (source != QLatin1String(c_PipelineName))
            return;
        m_streamStarted = true;
        if (!m_isAutoRecording)
            m_state = ManualRunning;
        else
            m_state = isAiPath() ? AiRunning : AutoRunning;
        LOGI << "GST_MESSAGE_STREAM_START";
        if (state() == AiRunning) {
            // Remembered so that aiRecordingDone is emitted only for a clip that was announced
            // with aiRecordingStarted.
            m_aiRecordingActive = true;
            emit aiRecordingStarted(m_clip.path());
        } else {
            m_aiRecordingActive = false;
        }
        return;
    case GST_MESSAGE_EOS:
        if (source != QLatin1String(c_PipelineName))
            return;
        // The clean branch of handleRecordingDone leaves the state alone, so it has to be Idle
        // before the signal goes out. The null string marks the end as clean.
        m_state = Idle;
        LOGD << source << " received EOS";
        emit recordingDone(QString());
        return;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(msg, &error, &debug);
        const QString text = QString::fromUtf8(error ? error->message : "");
        const QString details = QString::fromUtf8(debug ? debug : "");
        // Error codes are unique only within their domain, so both are compared, and before the
        // error is freed.
        const bool noSpace =
            error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
        g_clear_error(&error);
        g_free(debug);
        if (source == QLatin1String(ClipWriter::c_SinkName)) {
            // The file cannot be written: it is given up (see
            // handleRecordingDone), and the message says what failed.
            m_sinkFailed = true;
            m_sinkOutOfSpace = noSpace;
            QString message;
            if (noSpace)
                message = noSpaceMessage();
            else
                message = QStringLiteral("Failed to write the recording to the Internal Storage: %1").arg(text);
            LOGE << message << " (" << details << ")";
            emit recordingDone(message);
        } else {
            LOGE << QStringLiteral("ERROR from element %1: %2\n%3").arg(source, text, details);
            LOGE << text;
            emit recordingDone(text);
        }
        return;
    }
    case GST_MESSAGE_WARNING: {
        LOGW << noticeText(msg, "WARNING", source, gst_message_parse_warning);
        return;
    }
    case GST_MESSAGE_INFO: {
        LOGI << noticeText(msg, "INFO", source, gst_message_parse_info);
        return;
    }
    default:
        return;
    }
}

QString Recording::noSpaceMessage() const
{
    // Recordings always go to internal storage (the recording folder or the
    // AI data folder); only stills may go to the stick.
    return QStringLiteral("No space left on the Internal Storage");
}

// A null msg means a clean end, anything else an error text. The steps run in a fixed order:
// settle the file while the pipeline lives, release the pipeline, give the clip its name, then
// choose tags and notice by what is left of it.
void Recording::handleRecordingDone(const QString& msg)
{
    ++m_startGeneration; // no start time-out for this recording any more
    bool removed = false;
    double keptSeconds = -1; // what a full disc left of the clip
    if (!msg.isNull() && m_pipeline && !m_clip.path().isEmpty()) {
        // An error cut the recording short: finish the file with an end of
        // stream into the muxer so that it has its final index. What was
        // recorded is kept, finished or not (the index rewritten every second
        // makes it play up to then), unless the file itself could not be
        // written or no frame reached it. A full disc keeps what the last
        // index names.
        const bool finished = !m_sinkFailed && m_streamStarted && ClipWriter::finish(m_pipeline, m_bus);
        if (finished) {
            LOGW << "Recording finished after an error: " << m_clip.path();
        } else {
            // The elements must let go of the file before it is cut short or removed.
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            if (m_sinkOutOfSpace && m_streamStarted)
                keptSeconds = m_clip.closeCutShort();
            if (keptSeconds >= 0) {
                // Kept; its tags follow below.
            } else if (m_sinkFailed || !m_streamStarted) {
                removed = m_clip.removeWritten();
                if (removed)
                    LOGE << "Removed the unfinished recording " << m_clip.path();
            } else {
                LOGW << "Recording kept as of its last index update: " << m_clip.path();
            }
        }
    }
    // Cleared for the next clip; what they decided for this one now lives in removed and
    // keptSeconds.
    m_sinkFailed = false;
    m_sinkOutOfSpace = false;
    // finish was the last to need the pipeline and the bus. The muxer must be done with the file
    // before the clip is placed below.
    releasePipeline();
    closeIdleBinSidecar();
    // The clip's streaming threads are gone: what they freed goes back.
    quellmar::returnFreedMemory();
    // The muxer has written its last index: a clip that had none yet gets
    // its name now; one that has none at all cannot play and goes.
    if (!removed && m_clip.isUnplaced() && !m_clip.place()) {
        removed = m_clip.removeWritten();
        if (removed)
            LOGE << "Removed the recording without an index " << m_clip.writingPath();
    }
    // Deleted or renamed while it was written (by something that did not
    // ask whether it was in progress), the clip is not saved whatever the
    // muxer wrote into the file it still had open.
    const bool lost = msg.isNull() && !removed && !QFileInfo(m_clip.path()).isFile();
    if (lost) {
        m_metadata.dropClip();
        LOGE << "The recording " << m_clip.path() << " is gone from its folder";
        notifyError(QStringLiteral("Recording not saved: %1 no longer exists").arg(QFileInfo(m_clip.path()).fileName()),
                    2000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    } else if (msg.isNull() && removed) {
        m_metadata.dropClip();
        notifyError(QStringLiteral("Failed to finish the recording (the recording was removed)"), 2000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    } else if (msg.isNull()) {
        const QString tags = m_metadata.finishClip();
        if (!tags.isEmpty())
            writeTagsLater(tags);
        // exchange reads and clears the flag in one step, so the warning is given once and does
        // not carry over to the next clip.
        if (m_aiStorageLimitReached.exchange(false))
            notifyWarning(QStringLiteral("AI recording stopped: storage limit reached"), 5000);
        else
            notifySuccess(QStringLiteral("Recording saved"), 2000);
    } else if (keptSeconds >= 0) {
        const QString tags = m_metadata.finishClip();
        if (!tags.isEmpty())
            writeTagsLater(tags);
        // Longer than the other error toasts: the operator must learn that
        // the clip is shorter than recorded.
        const int seconds = qMax(1, qRound(keptSeconds));
        const QString kept = seconds == 1
            ? QStringLiteral(": the first second of the recording was kept")
            : QStringLiteral(": the first %1 seconds of the recording were kept").arg(seconds);
        notifyError(msg + kept, 5000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    } else {
        m_metadata.dropClip();
        notifyError(removed ? msg + QStringLiteral(" (the recording was removed)") : msg, 2000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    }
    // In progress until here, or until its tags are in (writeTagsLater).
    m_clip.close();
    if (m_aiRecordingActive) {
        // Cleared before the emit, so each announced AI clip is reported as done once.
        m_aiRecordingActive = false;
        emit aiRecordingDone(msg);
    }
    // Comes last because a restart opens a new clip and so needs this one closed. With
    // discardOnFail false, a scan still in Update keeps the restart pending, and the next scan
    // change decides on it.
    tryAiFormatChangeRestart(m_lastScanState, false);
}

// The clip's final tags, told as tagsWritten on the recorder's thread.
void Recording::writeTagsLater(const QString& description)
{
    QPointer<Recording> self(this);
    m_clip.writeTagsLater(m_clip.path(), description, c_Authors, Settings::Instance()->getClinicName(),
                          [self](const QString& path, bool ok) {
                              // The recorder waits for the writer before it goes.
                              QMetaObject::invokeMethod(
                                  self.data(), [self, path, ok] { emit self->tagsWritten(path, ok); },
                                  Qt::QueuedConnection);
                          });
}

// Names, folders and storage.

void Recording::watchForIndex(quint64 generation)
{
    // Each shot arms the next, so the watch dies out by itself once the clip has its name or its
    // generation is over. At 100 ms against an index written once a second, about ten checks pass
    // per index.
    QTimer::singleShot(c_IndexWatchMs, this, [this, generation] {
        if (generation != m_startGeneration || !m_clip.isUnplaced())
            return;
        if (!m_clip.place())
            watchForIndex(generation);
    });
}

QString Recording::recordingDirectory() const
{
    return Quellmar::currentRecordingPath(m_patientDb);
}

qint64 Recording::getAvailableAiSpace() const
{
    // Negative when less than the reserve is free, which is why callers test for <= 0. With the
    // smallest reserve of 50 MiB, 60 MiB free leaves 10 MiB for AI clips.
    return availableBytes(Quellmar::rootPath(c_AiDataDir)) - m_userSpaceReserve;
}

// Still images.

QString Recording::takeSnapshot(QString fileName)
{
    const StillCapture::Result still = m_stills.take(fileName);
    if (!still.saved) {
        notifyError(still.failure, 2000);
        // A null string tells the caller that no image was saved.
        return QString();
    }
    notifySuccess(QStringLiteral("Image saved"), 2000);
    return still.path;
}

bool Recording::setNV12Coefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets)
{
    return m_stills.setCoefficients(yuv2rgb, offsets);
}

QVector<QVector<double>> Recording::nv12Matrix() const
{
    return m_stills.conversion().matrix();
}

QVector<int> Recording::nv12Offsets() const
{
    return m_stills.conversion().offsets();
}

// Setters bound to settings.

bool Recording::setUserSpaceReserve(int megabytes)
{
    const int reserve = qMax(megabytes, c_MinUserSpaceReserveMb);
    // Widened before the multiplication: 4096 MB is 2^32 bytes and would overflow an int. Values
    // below the minimum are raised to it, so 20 becomes 50.
    m_userSpaceReserve = int64_t(reserve) * 1048576;
    LOGD << "User space reserve set to " << reserve << " MB";
    // A new reserve can change the outcome of the space check, so the next refusal may show its
    // box again.
    m_lowStorageWarned = false;
    return true;
}

bool Recording::enableIdleBinRecording(bool on)
{
    // Read when a recording starts, so a clip under way keeps or goes without its sidecar until it
    // ends.
    m_idleBinRecording = on;
    LOGI << "Recording bin sidecar " << (on ? "enabled" : "disabled");
    return true;
}

void Recording::setForceAiRecordingPath(bool force)
{
    m_forceAiRecordingPath = force;
}

RecordingStatusItem* Recording::getStatusIcon()
{
    // Made on first request and then reused. Without a maker the result stays null, and a later
    // call tries again.
    if (!m_statusIcon && m_statusIconMaker)
        m_statusIcon = m_statusIconMaker(this);
    return m_statusIcon;
}

// Metadata.

void Recording::setMetadataProvider(const std::function<QString()>& provider)
{
    m_metadata.setProvider(provider);
}

void Recording::clearMetadataProvider()
{
    m_metadata.clearProvider();
}

QString Recording::getEmbeddedMetadata() const
{
    return m_metadata.current();
}

void Recording::handleProbeFormatChanged(const ProbeFormat&)
{
    if (state() == AiStarting || state() == AiRunning)
        m_metadata.retakeClip();
}

// Automatic and AI recording.

void Recording::setAutoRecordingEnabled(bool enabled)
{
    LOGI << "Auto recording " << (enabled ? "enabled" : "disabled");
    // Looked at only when the scan goes from RunIdle to Run, so enabling it during a run records
    // nothing until the next such change. Disabling leaves manual clips alone.
    m_autoRecordingEnabled = enabled;
    if (!enabled && (state() == AutoRunning || state() == AiRunning)) {
        LOGI << "Auto recording disabled, stop current recording";
        stopRecording();
    }
}

void Recording::setAIRecording(bool enabled)
{
    LOGD << "AI recording " << (enabled ? "enabled" : "disabled");
    m_aiRecording = enabled;
    m_metadata.forgetAiResult();
}

void Recording::handleAiResult(const QVariant& result)
{
    m_metadata.takeAiResult(result);
}

void Recording::systemStateChanged(const Quellmar::SystemStateId& state)
{
    if (state == Quellmar::Normal) {
        // Returning to Normal starts nothing by itself; it only allows the next automatic start.
        // The flag begins as false, so no automatic clip starts before Normal has been reported
        // once.
        m_inNormalState = true;
        return;
    }
    m_inNormalState = false;
    // Dropped before the stop, or the end of the stopped clip could still bring the restart about.
    discardAiFormatChangeRestart(QStringLiteral("system state changed"));
    if (this->state() == AutoRunning || this->state() == AiRunning) {
        LOGI << "Stop auto recording, system state changed to " << Quellmar::enumToString(state);
        stopRecording();
    }
}

void Recording::handleScanStateChanged(const Probe::ScanState& state)
{
    const Probe::ScanState prev = m_lastScanState;
    switch (this->state()) {
    case Idle:
        if (prev == Probe::Update) {
            // The clip stopped for a format change has already ended and the scan has now left
            // Update, or repeats it: Run restarts the recording, anything else gives the restart
            // up.
            tryAiFormatChangeRestart(state, true);
        } else if (prev == Probe::RunIdle) {
            if (state == Probe::Run && m_autoRecordingEnabled) {
                if (m_inNormalState) {
                    LOGD << "Scan state changed from " << Quellmar::enumToString(prev) << " to "
                         << Quellmar::enumToString(state) << " start auto recording!";
                    // Set before the call, since startRecording would take Idle for a manual
                    // start. The scan state is stored early as well, because a start that fails
                    // runs handleRecordingDone inside the call, which reads it, and the return
                    // skips the assignment at the end.
                    m_state = isAiPath() ? AiStarting : AutoStarting;
                    m_lastScanState = state;
                    startRecording();
                    return;
                }
                LOGW << "Idle Detect Recording not allowed in this state";
            }
        } else {
            discardAiFormatChangeRestart(QStringLiteral("unexpected previous scan state"));
        }
        break;
    case AutoStarting:
    case AutoRunning:
        // A plain automatic clip goes on through Update, unlike an AI clip, which is stopped there
        // and started anew.
        if (state != Probe::Update && state != Probe::Run) {
            LOGD << "Scan state changed to " << Quellmar::enumToString(state) << " stop auto recording!";
            stopRecording();
        }
        break;
    case AiStarting:
    case AiRunning:
        if (state == Probe::Update) {
            LOGD << "Format change during AI auto recording, stopping for restart";
            // Marked before the stop so that the flag is in place whenever the clip's end is
            // handled.
            m_aiRestartPending = true;
            stopRecording();
        } else if (state != Probe::Run) {
            LOGD << "Scan state changed to " << Quellmar::enumToString(state) << " stop auto recording!";
            discardAiFormatChangeRestart(QStringLiteral("scan state changed during AI recording"));
            stopRecording();
        }
        break;
    // Nothing is decided in these states, but the new scan state is still stored below. For a clip
    // that is stopping, it is what handleRecordingDone uses to judge a pending restart.
    case ManualStarting:
    case ManualRunning:
    case Stopping:
        break;
    }
    m_lastScanState = state;
}

void Recording::tryAiFormatChangeRestart(const Probe::ScanState& state, bool discardOnFail)
{
    if (!m_aiRestartPending)
        return;
    if (state == Probe::Run) {
        // Cleared before the start: a start that fails comes back here through
        // handleRecordingDone, and with the flag still set and the scan in Run it would try again
        // without end.
        m_aiRestartPending = false;
        if (m_inNormalState) {
            LOGD << "Format change complete, restarting AI auto recording";
            m_state = AiStarting;
            startRecording();
        } else {
            LOGW << "Format change restart skipped, idle detect not allowed";
        }
        return;
    }
    if (discardOnFail)
        discardAiFormatChangeRestart(QStringLiteral("scan state changed to %1").arg(Quellmar::enumToString(state)));
}

void Recording::discardAiFormatChangeRestart(const QString& reason)
{
    if (!m_aiRestartPending)
        return;
    LOGW << "Discarding pending AI format change restart: " << reason;
    m_aiRestartPending = false;
}

// Notices.

void Recording::notifySuccess(const QString& text, int msecs)
{
    // Without a receiver the text is dropped here; what belongs in the log is written by the
    // callers.
    if (m_notices)
        m_notices->toastSuccess(text, msecs);
}

void Recording::notifyWarning(const QString& text, int msecs)
{
    if (m_notices)
        m_notices->toastWarning(text, msecs);
}

void Recording::notifyError(const QString& text, int msecs)
{
    if (m_notices)
        m_notices->toastError(text, msecs);
}
