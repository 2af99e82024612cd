/*
 * Turns frames that another component writes into mapped memory into timestamped buffers for an
 * H.264 encoder. The constructor maps both rings; a subclass then calls setFramebuffer if needed,
 * preparePipeline, addAndLinkElements and startPipeline, in that order, and sets the playing state
 * itself. From then on each "need-data" signal waits for the writer to get ahead, wraps one frame,
 * stamps it from m_frameCount and moves m_nv12ReadIndex on. Pushed buffers point straight into the
 * rings, so the pipeline has to be gone before the mappings are.
 */
#include "gstreamer/BaseGstPipeline.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "gstreamer/H264EncoderStandIn.h"
#include "gstreamer/H264Sps.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "varnisk/MultiFrameBufferCtrl.h"

#include <QFile>
#include <QRegularExpression>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <thread>

namespace {

// The running average of the time between two frames, ns: shared by every
// pipeline of the process and read by the performance log alone.
float s_averageFrameNs = 0.f;

// Walks the start-code-separated units of an encoded buffer and has each sequence parameter set
// ahead of the picture data rewritten in place. Every path returns OK, so a buffer that cannot be
// edited still flows on unchanged.
GstPadProbeReturn tagEncodedColorimetry(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Delta units depend on earlier frames and are passed on unsearched; the parameter sets are
    // looked for in key frames.
    if (!buffer || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        return GST_PAD_PROBE_OK;
    // This call takes over the old reference and may return a copy, so the probe has to be given
    // the result below; otherwise downstream would receive a buffer that is no longer its own.
    buffer = gst_buffer_make_writable(buffer);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GstMapFlags(GST_MAP_READ | GST_MAP_WRITE))) {
        LOGE << "Failed to map the encoded buffer";
        return GST_PAD_PROBE_OK;
    }
    uint8_t* data = map.data;
    const size_t size = map.size;
    auto findStart = [&](size_t from) -> size_t {
        // The bound keeps all three bytes inside the buffer, and size means "none found". A
        // four-byte start code matches at its second zero, so its first zero is counted with the
        // unit before it.
        for (size_t i = from; i + 2 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                return i;
        }
        return size;
    };
    // With 00 00 00 01 67 the match is at 1 and the unit starts at 4, where 0x67 & 0x1F gives type
    // 7, a sequence parameter set.
    size_t start = findStart(0);
    while (start < size) {
        const size_t nal = start + 3;
        if (nal >= size)
            break;
        const int type = data[nal] & 0x1F;
        // Types 1 to 5 are coded slices. Parameter sets come before them, so stopping here spares
        // a scan of the picture data.
        if (type >= 1 && type <= 5)
            break;
        const size_t end = findStart(nal);
        if (type == 7)
            H264Sps::setBt709FullRange(data + nal, int(end - nal));
        start = end;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

} // namespace

// Failures here are only logged. Without a controller, or after a failed mapping, the map pointers
// stay null and callbackAppSrcNeedData refuses to push, so callers can ask isNv12Mapped and
// isSconvMapped.
BaseGstPipeline::BaseGstPipeline(MultiFrameBufferCtrl* mfb, QObject* parent)
    : QObject(parent)
    , m_mfb(mfb)
{
    quellmar::ensureH264Encoder();
    if (!m_mfb) {
        LOGE << "MFB nullptr";
        return;
    }
    m_nv12MapSize = int32_t(m_mfb->getNV12BufferSize());
    // An NV12 frame takes 1024 * 768 * 3 / 2 = 1179648 bytes and a SCONV frame 786432, so the
    // division gives the number of frames in the ring.
    LOGD << "NV12 buffer count: " << m_nv12MapSize / c_Nv12FrameBytes;
    LOGD << "Framebuffer map size: " << m_nv12MapSize;
    mapRing(quellmar::c_Nv12FrameBufferNode, m_nv12MapSize, m_nv12Fd, m_nv12Map);
    m_sconvMapSize = int32_t(m_mfb->getCineLoopBufferSize());
    LOGD << "SCONV buffer count: " << m_sconvMapSize / c_SconvFrameBytes;
    LOGD << "SCONV map size: " << m_sconvMapSize;
    mapRing(quellmar::c_CineFrameBufferNode, m_sconvMapSize, m_sconvFd, m_sconvMap);
}

BaseGstPipeline::~BaseGstPipeline()
{
    // Goes first because buffers still in the pipeline point into the rings unmapped below.
    if (m_pipeline)
        destroyElements();
    if (m_nv12Map)
        quellmar::deviceIo().munmap(m_nv12Map, size_t(m_nv12MapSize));
    if (m_nv12Fd >= 0)
        quellmar::deviceIo().close(m_nv12Fd);
    if (m_sconvMap)
        quellmar::deviceIo().munmap(m_sconvMap, size_t(m_sconvMapSize));
    if (m_sconvFd >= 0)
        quellmar::deviceIo().close(m_sconvFd);
}

// On failure map is left as it was. A descriptor that was opened stays in fd even if the mapping
// fails, and the destructor closes it.
void BaseGstPipeline::mapRing(const char* path, int32_t size, int32_t& fd, void*& map)
{
    fd = quellmar::deviceIo().open(path, O_RDONLY);
    if (fd < 0) {
        LOGE << "Failed to open framebuffer " << path;
        return;
    }
    // A size of 0 or less never reaches mmap and takes the same error path. The shared mapping
    // lets the writer's later frames show through.
    void* address =
        size > 0 ? quellmar::deviceIo().mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (address == MAP_FAILED) {
        std::perror("mmap");
        LOGE << "Failed to map framebuffer " << path << " memory";
        return;
    }
    map = address;
}

// preparePipeline fixes the raw format from this choice, so it has to be made before that call. A
// refused value leaves the former choice in place.
bool BaseGstPipeline::setFramebuffer(const Quellmar::Framebuffer& framebuffer)
{
    if (framebuffer != Quellmar::NV12_FB && framebuffer != Quellmar::SCONV_FB) {
        LOGE << "Invalid framebuffer selection: " << Quellmar::enumToString(framebuffer);
        return false;
    }
    m_framebuffer = framebuffer;
    return true;
}

// Creates and configures the elements but puts none into the pipeline; addAndLinkElements does
// that. On false, all the element members are null again and nothing is left for the caller to
// release.
bool BaseGstPipeline::preparePipeline(const char* name, int frameRate)
{
    m_frameRate = frameRate;
    m_pipeline = gst_pipeline_new(name);
    m_appSrc = gst_element_factory_make("appsrc", "appsrc");
    const char* format = nullptr;
    if (m_framebuffer == Quellmar::NV12_FB)
        format = "NV12";
    else if (m_framebuffer == Quellmar::SCONV_FB)
        format = "GRAY8";
    if (!format) {
        LOGE << "Invalid framebuffer selected";
        if (m_pipeline)
            gst_object_unref(m_pipeline);
        if (m_appSrc)
            gst_object_unref(m_appSrc);
        m_pipeline = m_appSrc = nullptr;
        return false;
    }
    GstCaps* rawCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT, c_Width,
                                           "height", G_TYPE_INT, c_Height, "framerate", GST_TYPE_FRACTION, frameRate, 1,
                                           "colorimetry", G_TYPE_STRING, "1:3:5:1", nullptr);
    m_identity = gst_element_factory_make("identity", "identity");
    m_encoder = gst_element_factory_make("omxh264enc", "omxh264enc");
    GstCaps* h264Caps = gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "high", nullptr);
    m_h264CapsFilter = gst_element_factory_make("capsfilter", "h264capsfilter");
    m_h264Parse = gst_element_factory_make("h264parse", nullptr);
    if (!m_pipeline || !m_appSrc || !rawCaps || !m_identity || !m_encoder || !h264Caps || !m_h264CapsFilter ||
        !m_h264Parse) {
        LOGE << "Failed to create pipeline elements for pipeline " << name;
        // No element has a parent yet, so each one that was created must be released separately.
        for (GstElement* element : {m_pipeline, m_appSrc, m_identity, m_encoder, m_h264CapsFilter, m_h264Parse}) {
            if (element)
                gst_object_unref(element);
        }
        if (rawCaps)
            gst_caps_unref(rawCaps);
        if (h264Caps)
            gst_caps_unref(h264Caps);
        m_pipeline = m_appSrc = m_identity = m_encoder = m_h264CapsFilter = m_h264Parse = nullptr;
        return false;
    }
    // Timestamps are set by callbackAppSrcNeedData, so the source must not add its own; the time
    // format makes them nanoseconds.
    g_object_set(m_appSrc, "is-live", TRUE, "do-timestamp", FALSE, "format", GST_FORMAT_TIME, "caps", rawCaps, nullptr);
    // Holds each buffer until the pipeline clock reaches its timestamp, so frames arrive at the
    // encoder at the frame rate.
    g_object_set(m_identity, "sync", TRUE, nullptr);
    gst_caps_unref(rawCaps);
    GstPad* pad = gst_element_get_static_pad(m_encoder, "src");
    if (pad) {
        // Sits on the encoder's output, so the caps filter and the parser already see the
        // rewritten parameter sets.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, tagEncodedColorimetry, nullptr, nullptr);
        gst_object_unref(pad);
    } else {
        LOGE << "Failed to get the encoder source pad";
    }
    g_object_set(m_h264CapsFilter, "caps", h264Caps, nullptr);
    gst_caps_unref(h264Caps);
    return true;
}

// The pipeline takes ownership of each element it accepts. On false some may be inside and some
// not; destroyElements tells its own apart by their parent.
bool BaseGstPipeline::addAndLinkElements(QList<GstElement*> elements)
{
    for (GstElement* element : elements) {
        if (!gst_bin_add(GST_BIN(m_pipeline), element)) {
            LOGE << "Error adding element " << GST_ELEMENT_NAME(element);
            return false;
        }
    }
    // Linking waits until all are added, since elements must share a parent to be linked. Lists of
    // none or one skip the loop.
    for (int k = 0; k + 1 < elements.size(); ++k) {
        if (!gst_element_link(elements[k], elements[k + 1])) {
            const gchar* first = GST_ELEMENT_NAME(elements[k]);
            const gchar* second = GST_ELEMENT_NAME(elements[k + 1]);
            LOGE << "Failed to link elements: " << (first ? first : "(null)") << " -> " << (second ? second : "(null)");
            return false;
        }
    }
    return true;
}

void BaseGstPipeline::destroyElements()
{
    GstElement* pipeline = m_pipeline;
    for (GstElement* element : {m_appSrc, m_identity, m_encoder, m_h264CapsFilter, m_h264Parse}) {
        // Elements inside the pipeline are released with it, so only those outside are released
        // here. The parent has to be checked while the pipeline still exists.
        if (element && (!pipeline || GST_ELEMENT_PARENT(element) != pipeline))
            gst_object_unref(element);
    }
    if (pipeline) {
        // GStreamer requires an element to be in the NULL state before its last reference goes;
        // this also ends the streaming threads.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    m_pipeline = m_appSrc = m_identity = m_encoder = m_h264CapsFilter = m_h264Parse = nullptr;
}

// Reading starts at the writer's present position, so the first request normally waits for new
// frames. Subclasses must call this before playing, as requests may arrive at once.
void BaseGstPipeline::startPipeline()
{
    if (m_mfb)
        m_nv12ReadIndex = int32_t(m_mfb->getNV12BufferID());
    if (m_performanceLog) {
        m_perfStart = std::chrono::system_clock::now();
        m_perfPrevElapsed = 0;
        m_perfElapsed = 0;
        LOGD << "Avg Frame Time, "
             << "Buffers Behind, "
             << "HWM, "
             << "PS+, "
             << "Dirty Pages, "
             << "Runtime (s)";
    }
    m_frameCount = 0;
    m_perfHighWaterMark = 0;
}

const uint8_t* BaseGstPipeline::nv12Frame(int index) const
{
    // The product is taken in 64 bits because index 1820 already exceeds 32. In a ring of 4 frames
    // (4718592 bytes) index 3 just fits and index 4 gives null.
    if (!m_nv12Map || index < 0 || int64_t(index + 1) * c_Nv12FrameBytes > m_nv12MapSize)
        return nullptr;
    return static_cast<const uint8_t*>(m_nv12Map) + size_t(index) * c_Nv12FrameBytes;
}

const uint8_t* BaseGstPipeline::sconvFrame(int index) const
{
    if (!m_sconvMap || index < 0 || int64_t(index + 1) * c_SconvFrameBytes > m_sconvMapSize)
        return nullptr;
    return static_cast<const uint8_t*>(m_sconvMap) + size_t(index) * c_SconvFrameBytes;
}

void BaseGstPipeline::onNeedData(GstElement*, unsigned int, void* self)
{
    static_cast<BaseGstPipeline*>(self)->callbackAppSrcNeedData();
}

// Handles one request and pushes at most one buffer. The SCONV source is paced by the NV12 writer
// as well, which is why both rings must be mapped for either choice.
void BaseGstPipeline::callbackAppSrcNeedData()
{
    if (!m_mfb) {
        LOGE << "MultiFrameBufferCtrl is nullptr!";
        return;
    }
    if (!m_nv12Map) {
        LOGE << "NV12 framebuffer is not mapped";
        return;
    }
    if (!m_sconvMap) {
        LOGE << "SCONV framebuffer is not mapped";
        return;
    }
    const int count = int(m_mfb->getNV12BufferCount());
    // How many slots the writer is ahead, across the wrap: with 8 slots, reader at 6 and writer at
    // 1, it is 8 - 6 + 1 = 3.
    auto distanceTo = [&](int writer) {
        return writer >= m_nv12ReadIndex ? writer - m_nv12ReadIndex : count - m_nv12ReadIndex + writer;
    };
    int distance = distanceTo(int(m_mfb->getNV12BufferID()));
    bool waited = false;
    if (distance < 2) {
        waited = true;
        // The wait is bounded, so a writer that stands still delays the stream but does not stop
        // it: the frame is pushed anyway.
        for (int poll = 0; poll < c_PacingPolls && distance < 2; ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            distance = distanceTo(int(m_mfb->getNV12BufferID()));
        }
        if (distance < 2)
            LOGW << "Waited 34ms for NV12 Buffer to be updated";
    }
    int bufferId = -1;
    const uint8_t* frame = nullptr;
    gsize bytes = 0;
    if (m_framebuffer == Quellmar::SCONV_FB) {
        // Takes the frame the controller currently names instead of the read index, which here
        // only serves the pacing.
        bufferId = int(m_mfb->getCineLoopBufferId());
        frame = sconvFrame(bufferId);
        bytes = c_SconvFrameBytes;
    } else {
        frame = nv12Frame(m_nv12ReadIndex);
        bytes = c_Nv12FrameBytes;
    }
    if (frame) {
        // No copy is made and no release function is given, because the memory belongs to the
        // mapping and outlives the buffer.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GstMemoryFlags(GST_MEMORY_FLAG_READONLY | GST_MEMORY_FLAG_PHYSICALLY_CONTIGUOUS),
            const_cast<uint8_t*>(frame), bytes, 0, bytes, nullptr, nullptr);
        // Computed from the count, so rounding does not build up: at 30 fps frame 45 gets 1.5 s
        // and frame 30 exactly 1 s, while adding 33333333 ns thirty times would fall 10 ns short.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(uint64_t(m_frameCount), GST_SECOND, uint64_t(m_frameRate));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, uint64_t(m_frameRate));
        if (m_performanceLog)
            performanceLog(distance, waited);
        // The push takes over the buffer whatever it returns. FLUSHING is normal while the
        // pipeline shuts down and is not reported.
        const GstFlowReturn result = gst_app_src_push_buffer(GST_APP_SRC(m_appSrc), buffer);
        if (result != GST_FLOW_OK && result != GST_FLOW_FLUSHING)
            LOGE << "Error occurred pushing buffer: " << int(result);
        // Subclasses hear only of frames the source has accepted.
        if (result == GST_FLOW_OK && m_framebuffer == Quellmar::SCONV_FB)
            pushScanConvBuffer(bufferId);
    } else {
        // A ring shorter than the status says: the frame lies outside the
        // mapping and is never read.
        LOGE << "Frame " << (m_framebuffer == Quellmar::SCONV_FB ? bufferId : m_nv12ReadIndex)
             << " lies outside the mapped " << Quellmar::enumToString(m_framebuffer) << " ring";
    }
    // Each request uses two slots, matching the lead of 2 awaited above: with 8 slots, 7 goes to
    // 1. The index and the count advance even when no frame was pushed, which leaves a gap in the
    // timestamps instead of shifting later frames.
    if (count > 0)
        m_nv12ReadIndex = (m_nv12ReadIndex + 2) % count;
    ++m_frameCount;
}

void BaseGstPipeline::pushScanConvBuffer(int) { }

void BaseGstPipeline::performanceLog(int distance, bool waited)
{
    m_perfElapsed = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - m_perfStart).count());
    // Each new interval weighs one half: an average of 40 ms followed by 20 ms gives 30 ms.
    s_averageFrameNs = (float(m_perfElapsed - m_perfPrevElapsed) + s_averageFrameNs) * 0.5f;
    if (distance > m_perfHighWaterMark)
        m_perfHighWaterMark = distance;
    // Reads the file and writes a line for every second frame only; the average and the high-water
    // mark are kept for each.
    if (m_frameCount % 2 == 0) {
        // Stays in the line when the file cannot be opened or has no matching entry.
        QString dirty = QStringLiteral("U");
        QFile vmstat(Quellmar::rootPath(QString::fromLatin1(quellmar::c_VmStatFile)));
        if (vmstat.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // A /proc file has no size: read lines until there are none.
            const QRegularExpression expression(QStringLiteral("nr_dirty\\s+(\\d+)"));
            for (int line = 0; line < 128; ++line) {
                const QByteArray text = vmstat.readLine();
                if (text.isEmpty())
                    break;
                const QRegularExpressionMatch match = expression.match(QString::fromLatin1(text));
                if (match.hasMatch()) {
                    dirty = match.captured(1);
                    break;
                }
            }
        } else {
            LOGE << "Failed to open vmstat";
        }
        const int seconds = m_frameRate ? m_frameCount / m_frameRate : 0;
        LOGD << QStringLiteral("%1, %2, %3, %4, %5, %6")
                    .arg(int(s_averageFrameNs) / 1000, 8)
                    .arg(distance, 3)
                    .arg(m_perfHighWaterMark, 3)
                    .arg(waited ? 1 : 0)
                    .arg(dirty, 6)
                    .arg(seconds);
    }
    m_perfPrevElapsed = m_perfElapsed;
}
