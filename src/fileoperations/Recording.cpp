#include "fileoperations/Recording.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "fileoperations/IdleBinMatrixSidecarWriter.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/RecorderNotices.h"
#include "fileoperations/StillImageWriter.h"
#include "fileoperations/UsbUtil.h"
#include "patientdatabase/RecordingFolder.h"
#include "platform/DevicePaths.h"
#include "platform/MallocArenas.h"
#include "settings/Settings.h"
#include "utilities/FileSync.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QRunnable>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString Recording::c_AiDataDir = QString::fromLatin1(quellmar::c_AiDataDir);
const QString Recording::c_Authors = QStringLiteral("Trevanne");

namespace {

const char* const c_PipelineName = "mp4-rec-pipeline";
const char* const c_FileSinkName = "filesink";
// How long a recording cut short (shutdown, an element's error) may take to
// write its index once its end of stream is sent.
const int c_FinishTimeoutMs = 3000;
// How often a clip under its unfinished name is checked for its first index
// (the muxer writes one each c_IndexUpdatePeriod).
const int c_IndexWatchMs = 100;
// The index of a recording in progress is rewritten in its room at the head
// of the file once a second, so a recording cut off without its end (the
// process killed, the power lost) still plays up to the last rewrite.
const guint64 c_IndexUpdatePeriod = GST_SECOND;
// Bytes of index per second of video: a sample size per frame, a sync sample
// every fourth frame and a few chunks at 30 frames per second take about
// 140; twice that leaves room to spare.
const guint c_IndexBytesPerSecond = 300;
const int c_TimedIndexSlackSeconds = 10;
// An open-ended recording stops itself with this much of its room left.
// The muxer's estimate of the room left counts the fixed part of the index
// against the first seconds, so it is read only after those.
const guint64 c_IndexRoomMargin = 2 * GST_SECOND;
const int c_IndexRoomFirstCheckFrame = 5 * 30;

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
    QDir dir(path);
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp())
            break;
    }
    QStorageInfo storage(dir.absolutePath());
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

// Removes a file that could not be finished, but only a regular file: the
// path may name a device (a test's /dev/full) or anything else the caller
// gave, which is never touched.
bool removeRegularFile(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return QFile::remove(path);
}

// Sends end-of-stream into every sink pad of the muxer, so that it writes
// its index although an element before it has failed, and waits for the end
// of stream (or an error) to reach the bus. True when the end arrived.
bool finishMuxer(GstElement* pipeline, GstBus* bus, int timeoutMs)
{
    GstElement* mux = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!mux && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "mp4mux") == 0)
            mux = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    if (!mux)
        return false;
    GstIterator* pads = gst_element_iterate_sink_pads(mux);
    GValue padItem = G_VALUE_INIT;
    while (gst_iterator_next(pads, &padItem) == GST_ITERATOR_OK) {
        gst_pad_send_event(GST_PAD(g_value_get_object(&padItem)), gst_event_new_eos());
        g_value_reset(&padItem);
    }
    g_value_unset(&padItem);
    gst_iterator_free(pads);
    if (!bus) {
        gst_object_unref(mux);
        return false;
    }
    // The element that failed first is followed by the errors of those it
    // took down (the source's "Internal data stream error"): only an error
    // of the muxer or the file sink means the file cannot be finished.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    for (;;) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            return false;
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GstClockTime(left) * GST_USECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message)
            return false;
        const bool finished = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        const bool fatal = !finished &&
            (GST_MESSAGE_SRC(message) == GST_OBJECT(mux) ||
             g_strcmp0(GST_MESSAGE_SRC_NAME(message), c_FileSinkName) == 0);
        if (!finished && !fatal)
            LOGW << "Finishing the recording past an error of " << sourceName(message);
        gst_message_unref(message);
        if (finished || fatal) {
            gst_object_unref(mux);
            return finished;
        }
    }
}

// The log line of a bus warning or information: "<kind> from element
// <source>: <message>" and the debug text on the next line.
QString noticeText(GstMessage* msg, const char* kind, const QString& source,
                   void (*parse)(GstMessage*, GError**, gchar**))
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    parse(msg, &error, &debug);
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
    , m_tagWriter(std::make_unique<QThreadPool>())
{
    m_tagWriter->setMaxThreadCount(1);
    connect(this, &Recording::recordingDone, this, &Recording::handleRecordingDone);
}

Recording::Recording(MultiFrameBufferCtrl* ctrl, QObject* parent)
    : BaseGstPipeline(ctrl, parent)
    , m_tagWriter(std::make_unique<QThreadPool>())
{
    m_tagWriter->setMaxThreadCount(1);
    connect(this, &Recording::recordingDone, this, &Recording::handleRecordingDone);
    connect(Probe::Instance(), &Probe::scanStateChanged, this, &Recording::handleScanStateChanged);
    connect(Probe::Instance(), &Probe::formatChanged, this, &Recording::handleProbeFormatChanged);
}

Recording::~Recording()
{
    // A recording still under way is finished so that its file plays; one
    // that cannot be finished is removed.
    if (m_pipeline && state() != Idle) {
        LOGW << "Recording still running at shutdown, finishing " << m_currentFile;
        const bool finished = finishMuxer(m_pipeline, m_bus, c_FinishTimeoutMs);
        if (!finished) {
            LOGE << "Failed to finish the recording, removing " << m_currentFile;
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            removeRegularFile(m_writingFile);
            m_writingFile.clear();
            notifyError(QStringLiteral("Recording could not be finished and was removed"), 2000);
        }
    }
    releasePipeline();
    if (!m_writingFile.isEmpty() && m_writingFile != m_currentFile)
        placeClip();
    closeIdleBinSidecar();
    m_tagWriter->waitForDone();
}

// Starting and stopping.

void Recording::startRecording(QString name, int)
{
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
        if (!QDir().mkpath(directory)) {
            failStart(QStringLiteral("Failed to create data collection dir"),
                      QStringLiteral("Failed to create data collection dir ") + directory);
            return;
        }
        if (getAvailableAiSpace() <= 0) {
            LOGW << "Not enough storage for AI recording";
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
    m_currentFile = name.isNull() ? freeMediaPath(directory, QStringLiteral("mp4")) : name;
    // Until its first index is on the disc the clip is no clip: a power
    // cut then leaves a leftover that the next start removes, never a file
    // under a clip's name that Review lists and cannot play.
    // A name that is a device (a test's /dev/full) is written as it stands.
    struct stat named;
    const bool device = ::stat(QFile::encodeName(m_currentFile).constData(), &named) == 0 && !S_ISREG(named.st_mode);
    m_writingFile = device ? m_currentFile : m_currentFile + QLatin1String(InterruptedWrites::c_UnfinishedClipSuffix);

    setFramebuffer(starting == ManualStarting && !m_idleBinRecording ? Quellmar::NV12_FB : Quellmar::SCONV_FB);

    if (m_idleBinRecording) {
        m_sidecar = std::make_unique<IdleBinMatrixSidecarWriter>();
        if (!m_sidecar->open(m_currentFile + QStringLiteral(".bin"), 30))
            m_sidecar.reset();
    }

    if (!preparePipeline(c_PipelineName, 30)) {
        closeIdleBinSidecar();
        failStart(QStringLiteral("Failed to create GST pipeline!"), QStringLiteral("Failed to create GST pipeline!"));
        return;
    }
    GstElement* eosIdentity = gst_element_factory_make("identity", nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", c_FileSinkName);
    auto releaseTail = [&] {
        for (GstElement* element : {eosIdentity, queue, mux, sink}) {
            if (element && !GST_ELEMENT_PARENT(element))
                gst_object_unref(element);
        }
    };
    if (!eosIdentity || !queue || !mux || !sink) {
        destroyElements();
        releaseTail();
        closeIdleBinSidecar();
        failStart(QStringLiteral("Failed to create G-Streamer elements!"),
                  QStringLiteral("Failed to create G-Streamer elements!"));
        return;
    }
    const int frames = m_isAutoRecording ? 1 : m_recordingLength * 30 + 1;
    m_frameCounter = frames;
    const bool openEnded = m_isAutoRecording || m_recordingLength == 0;
    // The metadata goes into the index from its first rewrite on (the muxer
    // keeps it as the older description item), so a clip cut off by a kill
    // or a power cut still has its calibration and patient fields; the end
    // of a clean recording writes the final tags beside the index. The room
    // grows by the text twice over: the muxer rewrites its index into the two
    // halves of the room in turn (so a kill during a rewrite leaves the other
    // whole), and the final index goes into the half the last one left free.
    m_embeddedMetadata = getEmbeddedMetadata();
    const QString clinic = Settings::Instance()->getClinicName();
    const int tagBytes = m_embeddedMetadata.toUtf8().size() + clinic.toUtf8().size();
    const int indexSeconds = (openEnded ? m_openEndedIndexSeconds : m_recordingLength + c_TimedIndexSlackSeconds) +
        (2 * tagBytes + int(c_IndexBytesPerSecond) - 1) / int(c_IndexBytesPerSecond);
    if (!m_embeddedMetadata.isEmpty()) {
        gst_tag_setter_add_tags(GST_TAG_SETTER(mux), GST_TAG_MERGE_REPLACE, GST_TAG_DESCRIPTION,
                                m_embeddedMetadata.toUtf8().constData(), nullptr);
        if (!clinic.isEmpty())
            gst_tag_setter_add_tags(GST_TAG_SETTER(mux), GST_TAG_MERGE_REPLACE, GST_TAG_COPYRIGHT,
                                    clinic.toUtf8().constData(), nullptr);
    }
    g_object_set(mux, "reserved-max-duration", guint64(indexSeconds) * GST_SECOND, "reserved-moov-update-period",
                 c_IndexUpdatePeriod, "reserved-bytes-per-sec", c_IndexBytesPerSecond, nullptr);
    m_mux = mux;
    m_indexRoomExhausted = false;
    g_object_set(eosIdentity, "eos-after", frames, nullptr);
    g_object_set(m_encoder, "target-bitrate", guint(m_bitrate), "qp-mode", 2, "entropy-mode", 1, "min-qp", 10u,
                 "max-qp", 51u, "periodicity-idr", 4u, nullptr);
    g_object_set(sink, "location", QFile::encodeName(m_writingFile).constData(), nullptr);
    LOGD << "Recording to: " << m_writingFile;

    m_bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_add_signal_watch(m_bus);
    g_signal_connect(m_bus, "message", G_CALLBACK(onBusMessage), this);
    g_signal_connect(m_identity, "handoff", G_CALLBACK(onHandoff), this);
    g_signal_connect(m_appSrc, "need-data", G_CALLBACK(onNeedData), this);

    QList<GstElement*> chain;
    if (m_isAutoRecording || m_recordingLength == 0) {
        m_countUp = true;
        gst_object_unref(eosIdentity);
        eosIdentity = nullptr;
        chain = {m_appSrc, m_identity, m_encoder, m_h264CapsFilter, m_h264Parse, queue, mux, sink};
    } else {
        m_countUp = false;
        chain = {m_appSrc, eosIdentity, m_identity, m_encoder, m_h264CapsFilter, m_h264Parse, queue, mux, sink};
    }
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
    g_object_get(m_appSrc, "caps", &caps, nullptr);
    if (caps) {
        gchar* text = gst_caps_to_string(caps);
        LOGD << "AppSrc caps: " << text;
        g_free(text);
        gst_caps_unref(caps);
    } else {
        LOGE << "AppSrc caps NULL!!!!!!!!!";
    }
    m_streamStarted = false;
    // A start whose PLAYING request is refused (or whose stream never
    // begins) must not leave the recorder starting for ever.
    const quint64 generation = ++m_startGeneration;
    QTimer::singleShot(m_startTimeoutMs, this, [this, generation] {
        if (generation == m_startGeneration)
            checkStartTimeout();
    });
    watchForIndex(generation);
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        LOGE << "Failed to start the pipeline!";
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(m_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "playing");
}

void Recording::checkStartTimeout()
{
    if (m_streamStarted || !m_pipeline)
        return;
    const RecState current = state();
    if (current != ManualStarting && current != AutoStarting && current != AiStarting && current != Stopping)
        return;
    LOGE << "Recording did not start within " << m_startTimeoutMs << " ms";
    emit recordingDone(QStringLiteral("Failed to start the pipeline!"));
}

void Recording::failStart(const QString& message, const QString& log)
{
    LOGE << log;
    emit recordingDone(message);
}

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
    if (m_pipeline)
        gst_element_send_event(m_pipeline, gst_event_new_eos());
}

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
    m_mux = nullptr;
    destroyElements();
}

// Per frame, on the streaming thread.

void Recording::callbackGstNextBuf()
{
    const int32_t counter = m_countUp ? ++m_frameCounter : --m_frameCounter;
    emit updateRecProg(float(counter / 30.0), 30);
    if (isAiPath() && state() == AiRunning && counter % 30 == 0 && getAvailableAiSpace() <= 0) {
        LOGW << "AI recording reached storage limit";
        m_aiStorageLimitReached = true;
        QMetaObject::invokeMethod(
            this, [this] { stopRecording(); }, Qt::QueuedConnection);
    }
    if (m_countUp && m_mux && counter >= c_IndexRoomFirstCheckFrame && counter % 30 == 0 && !m_indexRoomExhausted) {
        guint64 remaining = 0;
        g_object_get(m_mux, "reserved-duration-remaining", &remaining, nullptr);
        if (remaining < c_IndexRoomMargin) {
            LOGW << "Recording reached the room for its index after " << counter / 30 << " s";
            m_indexRoomExhausted = true;
            QMetaObject::invokeMethod(
                this, [this] { stopRecording(); }, Qt::QueuedConnection);
        }
    }
}

void Recording::pushScanConvBuffer(int bufferId)
{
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
        if (source != QLatin1String(c_PipelineName))
            return;
        m_streamStarted = true;
        if (!m_isAutoRecording)
            m_state = ManualRunning;
        else
            m_state = isAiPath() ? AiRunning : AutoRunning;
        LOGI << "GST_MESSAGE_STREAM_START";
        if (state() == AiRunning) {
            m_aiRecordingActive = true;
            emit aiRecordingStarted(m_currentFile);
        } else {
            m_aiRecordingActive = false;
        }
        return;
    case GST_MESSAGE_EOS:
        if (source != QLatin1String(c_PipelineName))
            return;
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
        const bool noSpace =
            error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
        g_clear_error(&error);
        g_free(debug);
        if (source == QLatin1String(c_FileSinkName)) {
            // The file cannot be written: it is given up (see
            // handleRecordingDone), and the message says what failed.
            m_sinkFailed = true;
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

void Recording::handleRecordingDone(const QString& msg)
{
    ++m_startGeneration; // no start time-out for this recording any more
    bool removed = false;
    if (!msg.isNull() && m_pipeline && !m_currentFile.isEmpty()) {
        // An error cut the recording short: finish the file with an end of
        // stream into the muxer so that it has its final index. What was
        // recorded is kept, finished or not (the index rewritten every second
        // makes it play up to then), unless the file itself could not be
        // written or no frame reached it.
        const bool finished = !m_sinkFailed && m_streamStarted && finishMuxer(m_pipeline, m_bus, c_FinishTimeoutMs);
        if (finished) {
            LOGW << "Recording finished after an error: " << m_currentFile;
        } else {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            if (m_sinkFailed || !m_streamStarted) {
                removed = removeRegularFile(m_writingFile);
                if (removed)
                    LOGE << "Removed the unfinished recording " << m_currentFile;
            } else {
                LOGW << "Recording kept as of its last index update: " << m_currentFile;
            }
        }
    }
    m_sinkFailed = false;
    releasePipeline();
    closeIdleBinSidecar();
    // The clip's streaming threads are gone: what they freed goes back.
    quellmar::returnFreedMemory();
    // The muxer has written its last index: a clip that had none yet gets
    // its name now; one that has none at all cannot play and goes.
    if (!removed && !m_writingFile.isEmpty() && m_writingFile != m_currentFile && !placeClip()) {
        removed = removeRegularFile(m_writingFile);
        if (removed)
            LOGE << "Removed the recording without an index " << m_writingFile;
    }
    m_writingFile.clear();
    if (msg.isNull() && removed) {
        m_embeddedMetadata.clear();
        notifyError(QStringLiteral("Failed to finish the recording (the recording was removed)"), 2000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    } else if (msg.isNull()) {
        if (!m_embeddedMetadata.isEmpty()) {
            if (!m_metadataProvider && m_hasAgingProgress)
                m_embeddedMetadata += MediaMetadata::getAgingMetadata(m_lastAgingProgress);
            writeTagsLater(m_currentFile, m_embeddedMetadata, Settings::Instance()->getClinicName());
        }
        m_embeddedMetadata.clear();
        if (m_aiStorageLimitReached.exchange(false))
            notifyWarning(QStringLiteral("AI recording stopped: storage limit reached"), 5000);
        else
            notifySuccess(QStringLiteral("Recording saved"), 2000);
    } else {
        m_embeddedMetadata.clear();
        notifyError(removed ? msg + QStringLiteral(" (the recording was removed)") : msg, 2000);
        m_state = Idle;
        m_aiStorageLimitReached = false;
    }
    if (m_aiRecordingActive) {
        m_aiRecordingActive = false;
        emit aiRecordingDone(msg);
    }
    tryAiFormatChangeRestart(m_lastScanState, false);
}

// The final tags are written on a thread of the recorder's own: the write
// syncs the file three times (see Mp4TagWriter), which the screen must not
// wait for.
void Recording::writeTagsLater(const QString& path, const QString& description, const QString& copyright)
{
    QPointer<Recording> self(this);
    m_tagWriter->start(QRunnable::create([self, path, description, copyright] {
        Mp4MediaMetadataUpdater updater(path);
        const bool ok = updater.writeMetadata(description, c_Authors, copyright);
        if (!ok)
            LOGW << "Failed to write mp4v2 metadata for: " << path;
        // The recorder waits for this thread before it goes.
        QMetaObject::invokeMethod(
            self.data(), [self, path, ok] { emit self->tagsWritten(path, ok); }, Qt::QueuedConnection);
    }));
}

// Names, folders and storage.

QString Recording::createDefaultFileName() const
{
    const QDateTime now = QDateTime::currentDateTime();
    QString name = QStringLiteral("%1-%2-%3-%4")
                       .arg(Settings::Instance()->getProbeName())
                       .arg(Settings::Instance()->getExamTypeName())
                       .arg(now.toString(QStringLiteral("yyyyMMdd")))
                       .arg(now.toString(QStringLiteral("hh.mm.ss")));
    name.replace(QRegularExpression(QStringLiteral("[^a-zA-Z0-9]")), QStringLiteral("-"));
    return name;
}

void Recording::watchForIndex(quint64 generation)
{
    QTimer::singleShot(c_IndexWatchMs, this, [this, generation] {
        if (generation != m_startGeneration || m_writingFile.isEmpty() || m_writingFile == m_currentFile)
            return;
        if (!InterruptedWrites::hasIndex(m_writingFile) || !placeClip())
            watchForIndex(generation);
    });
}

bool Recording::placeClip()
{
    if (!InterruptedWrites::hasIndex(m_writingFile))
        return false;
    const QByteArray from = QFile::encodeName(m_writingFile);
    const QByteArray to = QFile::encodeName(m_currentFile);
    // The index names the frames before it: both reach the disc before the
    // name does. The sink goes on writing through its open descriptor.
    int error = quellmar::syncPath(m_writingFile, quellmar::SyncScope::Path);
    if (error == 0 && ::rename(from.constData(), to.constData()) != 0)
        error = errno;
    if (error != 0) {
        LOGE << "Could not give the recording " << m_writingFile << " its name: " << std::strerror(error);
        return false;
    }
    m_writingFile = m_currentFile;
    error = quellmar::syncPath(QFileInfo(m_currentFile).absolutePath(), quellmar::SyncScope::Path);
    if (error != 0)
        LOGE << "Could not sync the folder of " << m_currentFile << ": " << std::strerror(error);
    return true;
}

QString Recording::freeMediaPath(const QString& directory, const QString& suffix) const
{
    const QString base = QDir(directory).absoluteFilePath(createDefaultFileName());
    auto taken = [](const QString& path) {
        struct stat info;
        // A link or a folder at the name counts as taken too; so does the
        // name a clip is written under until its header is on the disc.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ||
            ::lstat(QFile::encodeName(path + QLatin1String(InterruptedWrites::c_UnfinishedClipSuffix)).constData(),
                    &info) == 0;
    };
    QString path = QStringLiteral("%1.%2").arg(base, suffix);
    for (int n = 2; taken(path); ++n)
        path = QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
    return path;
}

QString Recording::recordingDirectory() const
{
    return Quellmar::currentRecordingPath(m_patientDb);
}

qint64 Recording::getAvailableAiSpace() const
{
    return availableBytes(Quellmar::rootPath(c_AiDataDir)) - m_userSpaceReserve;
}

// Still images.

QString Recording::takeSnapshot(QString fileName)
{
    QString directory;
    if (m_saveToUsb) {
        QString error;
        directory = UsbUtil::getUsbUserDirPath(&error);
        if (directory.isNull()) {
            notifyError(error, 2000);
            return QString();
        }
    } else {
        directory = recordingDirectory();
        if (directory.isNull()) {
            notifyError(QStringLiteral("Could not find user home directory"), 2000);
            return QString();
        }
    }
    if (fileName.isNull())
        fileName = freeMediaPath(directory, m_snapshotFormat);

    QVector<uint32_t> scratch;
    QImage image;
    const uint8_t* frame = m_mfb ? nv12Frame(int(m_mfb->getNV12BufferID())) : nullptr;
    if (frame)
        image = m_nv12.convert(frame, c_Width, c_Height, scratch);
    else
        LOGE << "Framebuffer " << Quellmar::enumToString(Quellmar::NV12_FB) << " is not mapped!";
    if (image.isNull()) {
        LOGE << "Failed to grab the frame buffer content!";
        notifyError(QStringLiteral("Failed to grab the frame buffer content!"), 2000);
        return QString();
    }

    const auto texts = [this] {
        QString metadata = getEmbeddedMetadata();
        if (!m_metadataProvider && m_hasAgingProgress)
            metadata += MediaMetadata::getAgingMetadata(m_lastAgingProgress);
        return StillImageWriter::Texts{Settings::Instance()->getClinicName(), c_Authors, metadata};
    };
    const QString failure =
        StillImageWriter::write(image, fileName, m_snapshotFormat, texts,
                                m_saveToUsb ? QStringLiteral("USB") : QStringLiteral("Internal Storage"));
    if (!failure.isEmpty()) {
        notifyError(failure, 2000);
        return QString();
    }
    notifySuccess(QStringLiteral("Image saved"), 2000);
    return fileName;
}

bool Recording::setNV12Coefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets)
{
    return m_nv12.setCoefficients(yuv2rgb, offsets);
}

QVector<QVector<double>> Recording::nv12Matrix() const
{
    return m_nv12.matrix();
}

QVector<int> Recording::nv12Offsets() const
{
    return m_nv12.offsets();
}

// Setters bound to settings.

bool Recording::setUserSpaceReserve(int megabytes)
{
    const int reserve = qMax(megabytes, c_MinUserSpaceReserveMb);
    m_userSpaceReserve = int64_t(reserve) * 1048576;
    LOGD << "User space reserve set to " << reserve << " MB";
    m_lowStorageWarned = false;
    return true;
}

bool Recording::enableIdleBinRecording(bool on)
{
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
    if (!m_statusIcon && m_statusIconMaker)
        m_statusIcon = m_statusIconMaker(this);
    return m_statusIcon;
}

// Metadata.

void Recording::setMetadataProvider(const std::function<QString()>& provider)
{
    m_metadataProvider = provider;
}

void Recording::clearMetadataProvider()
{
    m_metadataProvider = nullptr;
}

QString Recording::getEmbeddedMetadata() const
{
    return m_metadataProvider ? m_metadataProvider() : MediaMetadata::getMediaMetadata(m_patientDb);
}

void Recording::handleProbeFormatChanged(const ProbeFormat&)
{
    if (state() == AiStarting || state() == AiRunning)
        m_embeddedMetadata = getEmbeddedMetadata();
}

// Automatic and AI recording.

void Recording::setAutoRecordingEnabled(bool enabled)
{
    LOGI << "Auto recording " << (enabled ? "enabled" : "disabled");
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
    m_hasAgingProgress = false;
}

void Recording::handleAiResult(const QVariant& result)
{
    const int type = qMetaTypeId<AgingProgress>();
    if (result.userType() == type) {
        m_lastAgingProgress = result.value<AgingProgress>();
        m_hasAgingProgress = true;
    } else if (result.canConvert(type)) {
        QVariant copy = result;
        m_lastAgingProgress = copy.convert(type) ? copy.value<AgingProgress>() : AgingProgress();
        m_hasAgingProgress = true;
    }
}

void Recording::systemStateChanged(const Quellmar::SystemStateId& state)
{
    if (state == Quellmar::Normal) {
        m_inNormalState = true;
        return;
    }
    m_inNormalState = false;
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
            tryAiFormatChangeRestart(state, true);
        } else if (prev == Probe::RunIdle) {
            if (state == Probe::Run && m_autoRecordingEnabled) {
                if (m_inNormalState) {
                    LOGD << "Scan state changed from " << Quellmar::enumToString(prev) << " to "
                         << Quellmar::enumToString(state) << " start auto recording!";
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
        if (state != Probe::Update && state != Probe::Run) {
            LOGD << "Scan state changed to " << Quellmar::enumToString(state) << " stop auto recording!";
            stopRecording();
        }
        break;
    case AiStarting:
    case AiRunning:
        if (state == Probe::Update) {
            LOGD << "Format change during AI auto recording, stopping for restart";
            m_aiRestartPending = true;
            stopRecording();
        } else if (state != Probe::Run) {
            LOGD << "Scan state changed to " << Quellmar::enumToString(state) << " stop auto recording!";
            discardAiFormatChangeRestart(QStringLiteral("scan state changed during AI recording"));
            stopRecording();
        }
        break;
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
