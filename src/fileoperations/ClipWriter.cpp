#include "fileoperations/ClipWriter.h"

#include "core/Log.h"
#include "fileoperations/InterruptedWrites.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/Mp4TagWriter.h"
#include "utilities/FileSync.h"

#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const ClipWriter::c_SinkName = "filesink";

namespace {

// The index of a recording in progress is rewritten in its room at the head
// of the file once a second, so a recording cut off without its end (the
// process killed, the power lost) still plays up to the last rewrite.
const guint64 c_IndexUpdatePeriod = GST_SECOND;
// Bytes of index per second of video: a sample size per frame, a sync sample
// every fourth frame and a few chunks at 30 frames per second take about
// 140; twice that leaves room to spare.
const guint c_IndexBytesPerSecond = 300;
const guint64 c_IndexRoomMargin = 2 * GST_SECOND;

QString messageSource(GstMessage* message)
{
    return QString::fromUtf8(GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "(null)");
}

// Whether element was made by the factory of that name.
bool madeBy(GstElement* element, const char* factoryName)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

GstElement* findMuxer(GstElement* pipeline)
{
    GstElement* mux = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!mux && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (madeBy(element, "mp4mux"))
            mux = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return mux;
}

// The sink pad of the queue that feeds a muxer's pad (a new reference), or
// null when no queue does. The end of stream goes in there, behind what the
// queue still holds: frames the encoder gave before the error, held while
// the muxer and the file sink were slower, still reach the file.
GstPad* queueFeeding(GstPad* muxPad)
{
    GstPad* peer = gst_pad_get_peer(muxPad);
    if (!peer)
        return nullptr;
    GstElement* feeder = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    if (!feeder)
        return nullptr;
    GstPad* sink = madeBy(feeder, "queue") ? gst_element_get_static_pad(feeder, "sink") : nullptr;
    gst_object_unref(feeder);
    return sink;
}

} // namespace

ClipWriter::ClipWriter()
    : m_tagWriter(std::make_unique<QThreadPool>())
{
    m_tagWriter->setMaxThreadCount(1);
}

ClipWriter::~ClipWriter()
{
    waitForTags();
}

void ClipWriter::open(const QString& path)
{
    m_path = path;
    m_inProgress = ClipsInProgress::Instance()->hold(path);
    // Until its first index is on the disc the clip is no clip: a power
    // cut then leaves a leftover that the next start removes, never a file
    // under a clip's name that Review lists and cannot play.
    struct stat named;
    const bool device = ::stat(QFile::encodeName(path).constData(), &named) == 0 && !S_ISREG(named.st_mode);
    m_writing = device ? path : path + QLatin1String(InterruptedWrites::c_UnfinishedClipSuffix);
}

ClipWriter::Tail ClipWriter::makeTail() const
{
    Tail tail;
    tail.queue = gst_element_factory_make("queue", nullptr);
    tail.mux = gst_element_factory_make("mp4mux", nullptr);
    tail.sink = gst_element_factory_make("filesink", c_SinkName);
    return tail;
}

void ClipWriter::configure(const Tail& tail, int videoSeconds, const QString& description, const QString& copyright)
{
    // The metadata goes into the index from its first rewrite on (the muxer
    // keeps it as the older description item), so a clip cut off by a kill
    // or a power cut still has its calibration and patient fields; the end
    // of a clean recording writes the final tags beside the index. The room
    // grows by the text twice over: the muxer rewrites its index into the two
    // halves of the room in turn (so a kill during a rewrite leaves the other
    // whole), and the final index goes into the half the last one left free.
    const int tagBytes = description.toUtf8().size() + copyright.toUtf8().size();
    const int indexSeconds =
        videoSeconds + (2 * tagBytes + int(c_IndexBytesPerSecond) - 1) / int(c_IndexBytesPerSecond);
    if (!description.isEmpty()) {
        gst_tag_setter_add_tags(GST_TAG_SETTER(tail.mux), GST_TAG_MERGE_REPLACE, GST_TAG_DESCRIPTION,
                                description.toUtf8().constData(), nullptr);
        if (!copyright.isEmpty())
            gst_tag_setter_add_tags(GST_TAG_SETTER(tail.mux), GST_TAG_MERGE_REPLACE, GST_TAG_COPYRIGHT,
                                    copyright.toUtf8().constData(), nullptr);
    }
    g_object_set(tail.mux, "reserved-max-duration", guint64(indexSeconds) * GST_SECOND, "reserved-moov-update-period",
                 c_IndexUpdatePeriod, "reserved-bytes-per-sec", c_IndexBytesPerSecond, nullptr);
    m_mux = tail.mux;
    g_object_set(tail.sink, "location", QFile::encodeName(m_writing).constData(), nullptr);
    LOGD << "Recording to: " << m_writing;
}

bool ClipWriter::isIndexRoomRunningOut() const
{
    guint64 remaining = 0;
    g_object_get(m_mux, "reserved-duration-remaining", &remaining, nullptr);
    return remaining < c_IndexRoomMargin;
}

bool ClipWriter::finish(GstElement* pipeline, GstBus* bus, int timeoutMs)
{
    GstElement* mux = findMuxer(pipeline);
    if (!mux)
        return false;
    GstIterator* pads = gst_element_iterate_sink_pads(mux);
    GValue padItem = G_VALUE_INIT;
    while (gst_iterator_next(pads, &padItem) == GST_ITERATOR_OK) {
        GstPad* muxPad = GST_PAD(g_value_get_object(&padItem));
        GstPad* into = queueFeeding(muxPad);
        gst_pad_send_event(into ? into : muxPad, gst_event_new_eos());
        if (into)
            gst_object_unref(into);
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
            (GST_MESSAGE_SRC(message) == GST_OBJECT(mux) || g_strcmp0(GST_MESSAGE_SRC_NAME(message), c_SinkName) == 0);
        if (!finished && !fatal)
            LOGW << "Finishing the recording past an error of " << messageSource(message);
        gst_message_unref(message);
        if (finished || fatal) {
            gst_object_unref(mux);
            return finished;
        }
    }
}

bool ClipWriter::removeWritten() const
{
    struct stat info;
    if (::lstat(QFile::encodeName(m_writing).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return QFile::remove(m_writing);
}

bool ClipWriter::place()
{
    if (!InterruptedWrites::hasIndex(m_writing))
        return false;
    const QByteArray from = QFile::encodeName(m_writing);
    const QByteArray to = QFile::encodeName(m_path);
    // The index names the frames before it: both reach the disc before the
    // name does. The sink goes on writing through its open descriptor.
    int error = quellmar::syncPath(m_writing, quellmar::SyncScope::Path);
    if (error == 0 && ::rename(from.constData(), to.constData()) != 0)
        error = errno;
    if (error != 0) {
        LOGE << "Could not give the recording " << m_writing << " its name: " << std::strerror(error);
        return false;
    }
    m_writing = m_path;
    error = quellmar::syncPath(QFileInfo(m_path).absolutePath(), quellmar::SyncScope::Path);
    if (error != 0)
        LOGE << "Could not sync the folder of " << m_path << ": " << std::strerror(error);
    return true;
}

double ClipWriter::closeCutShort()
{
    if (isUnplaced() && !place())
        return -1;
    struct stat info;
    if (::lstat(QFile::encodeName(m_writing).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    // The muxer rewrites its index in room it holds at the head of the
    // file, so the last rewrite may name frames whose bytes the full disc
    // refused: the index is cut to the frames that are there.
    double seconds = 0;
    qint64 mediaEnd = 0;
    Mp4TagWriter index(m_writing);
    if (!index.keepWholeSamples(&seconds, &mediaEnd)) {
        LOGE << "Could not keep the recording cut short: " << index.errorText();
        return -1;
    }
    const int fd = ::open(QFile::encodeName(m_writing).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // The bytes past the last whole frame give the full disc back the
        // room that the final tags may need.
        if (mediaEnd > 0 && mediaEnd < qint64(info.st_size) && ::ftruncate(fd, off_t(mediaEnd)) != 0)
            error = errno;
        if (::fsync(fd) != 0 && error == 0)
            error = errno;
        ::close(fd);
    }
    if (error == 0)
        error = quellmar::syncPath(QFileInfo(m_writing).absolutePath(), quellmar::SyncScope::Path);
    if (error != 0)
        LOGE << "Could not close the recording " << m_writing << " cut short: " << std::strerror(error);
    LOGW << "Recording cut short by a full disc, kept " << seconds << " s of it: " << m_writing;
    return seconds;
}

// The final tags are written on a thread of their own: the write syncs the
// file three times (see Mp4TagWriter), which the screen must not wait for.
void ClipWriter::writeTagsLater(const QString& path, const QString& description, const QString& authors,
                                const QString& copyright, std::function<void(const QString& path, bool ok)> written)
{
    // The clip stays in progress until its tags are in: the tag writer
    // rewrites it under a temporary name and renames that over it.
    ClipsInProgress::Hold inProgress = m_inProgress;
    m_tagWriter->start(QRunnable::create([path, description, authors, copyright, written, inProgress]() mutable {
        Mp4MediaMetadataUpdater updater(path);
        const bool ok = updater.writeMetadata(description, authors, copyright);
        if (!ok)
            LOGW << "Failed to write mp4v2 metadata for: " << path;
        inProgress.reset();
        written(path, ok);
    }));
}

void ClipWriter::waitForTags()
{
    m_tagWriter->waitForDone();
}
