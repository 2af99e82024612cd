/*
 * Sends the encoded live image as RTP over UDP to a changing set of clients. startPipeline builds
 * the chain when there is none and sets it playing; a stop sends an end of stream, and the
 * pipeline is destroyed only when that comes back as a bus message, so finished may be emitted
 * well after stopPipeline returns. m_started decides whether clients and bit-rate changes are
 * accepted, and m_endPending marks an end still on its way. extractSpsPps reads the stream
 * parameters from the parser once data has passed through it.
 */
#include "gstreamer/GstRtspPipeline.h"

#include "core/Log.h"
#include "settings/Settings.h"

#include <gst/gst.h>

namespace {

// Also the filter in gstMessageCallback, which compares message sources with it, so both uses must
// share one name.
const char* const c_PipelineName = "rtsp-pipeline";

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    static_cast<GstRtspPipeline*>(self)->gstMessageCallback(message);
    return TRUE;
}

} // namespace

// If the setting is absent or its value is not a number, m_bitrate keeps its initial value and
// later changes are not followed. The pipeline itself is built later.
GstRtspPipeline::GstRtspPipeline(MultiFrameBufferCtrl* mfb, QHostAddress bindAddress, quint16 bindPort, QObject* parent)
    : BaseGstPipeline(mfb, parent)
    , m_bindAddress(bindAddress)
    , m_bindPort(bindPort)
{
    SettingsObject* setting = Settings::Instance()->getSetting(SettingName::StreamBitrate);
    if (!setting)
        return;
    bool ok = false;
    const int value = setting->getCurrentOption().toInt(&ok);
    if (!ok)
        return;
    m_bitrate = uint32_t(value);
    connect(setting, &SettingsObject::currentOptionChanged, this, &GstRtspPipeline::setStreamBitrate);
}

GstRtspPipeline::~GstRtspPipeline()
{
    // Removes the bus watch while this object is still whole, so no message reaches it during
    // destruction.
    destroyPipeline();
    LOGD << "GST Pipeline deleted";
}

// Adds the payloader and the UDP sink to the base's elements, then connects the bus and the frame
// requests. Every failure leaves m_pipeline null, which startPipeline relies on instead of the
// result.
bool GstRtspPipeline::createPipeline()
{
    GstElement* pay = gst_element_factory_make("rtph264pay", nullptr);
    m_udpSink = gst_element_factory_make("multiudpsink", nullptr);
    // On a failure the elements not handed to the pipeline yet are dropped
    // here (checked before the pipeline's own go with it).
    auto dropOwn = [&] {
        if (pay && !GST_ELEMENT_PARENT(pay))
            gst_object_unref(pay);
        if (m_udpSink && !GST_ELEMENT_PARENT(m_udpSink))
            gst_object_unref(m_udpSink);
        m_udpSink = nullptr;
    };
    // Releases its own elements when it fails, so only the two made above are left to drop.
    if (!preparePipeline(c_PipelineName, 30)) {
        LOGE << "Failed to create GST RTSP pipeline";
        dropOwn();
        return false;
    }
    if (!pay || !m_udpSink) {
        LOGE << "Failed to create all RTSP GST elements";
        dropOwn();
        destroyElements();
        return false;
    }
    LOGD << "Using bitrate: " << m_bitrate;
    // A group of 30 frames at 30 fps gives one key frame a second, so a client that joins midway
    // can start decoding after about that time.
    g_object_set(m_encoder, "target-bitrate", guint(m_bitrate), "control-rate", c_LowLatencyControlRate,
                 "periodicity-idr", 1u, "gop-length", 30u, nullptr);
    // Repeats the parameter sets in the stream about every second, here and in the payloader, for
    // clients that join late. Payload type 96 is the first of RTP's dynamic range.
    g_object_set(m_h264Parse, "config-interval", 1, nullptr);
    g_object_set(pay, "pt", 96u, "config-interval", 1, nullptr);
    // A null address leaves the sink's own default in force.
    if (!m_bindAddress.isNull())
        g_object_set(m_udpSink, "bind-address", m_bindAddress.toString().toUtf8().constData(), nullptr);
    g_object_set(m_udpSink, "bind-port", int(m_bindPort), nullptr);
    // The list order is the link order, from source to sink. From here the pipeline owns whatever
    // it has accepted.
    if (!addAndLinkElements({m_appSrc, m_identity, m_encoder, m_h264CapsFilter, m_h264Parse, pay, m_udpSink})) {
        LOGE << "Failed to link GST pipeline";
        dropOwn();
        destroyElements();
        return false;
    }
    // This returns a reference of our own, which destroyPipeline gives back.
    m_bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    // Messages are then delivered as signals from the main loop and not on a streaming thread; the
    // watch has to be removed again before the bus is released.
    gst_bus_add_signal_watch(m_bus);
    g_signal_connect(m_bus, "message", G_CALLBACK(onBusMessage), this);
    g_signal_connect(m_appSrc, "need-data", G_CALLBACK(onNeedData), this);
    LOGI << "GST Pipeline ready";
    return true;
}

// May be called at any time, also twice. The bus goes first, so the state change below reports
// nothing to this object, and the streaming threads end before the members they use are cleared.
// m_started and m_endPending are left to the callers.
void GstRtspPipeline::destroyPipeline()
{
    if (m_bus) {
        gst_bus_remove_signal_watch(m_bus);
        gst_object_unref(m_bus);
        m_bus = nullptr;
    }
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        destroyElements();
        // The sink was owned by the pipeline and went with it, so the pointer is only cleared;
        // changeClient tests it.
        m_udpSink = nullptr;
    }
    LOGI << "Pipeline Destroyed";
}

void GstRtspPipeline::startPipeline()
{
    LOGD << "Start Pipeline";
    if (m_started) {
        LOGW << "Pipeline already started";
        return;
    }
    // A start that comes while a stop's end of stream is on its way: the
    // ending pipeline would stop streaming for good when it arrives, so it
    // goes now and the stop is done.
    if (m_endPending && m_pipeline) {
        LOGD << "Start while the pipeline is ending: starting a new one";
        m_endPending = false;
        destroyPipeline();
        emit finished();
    }
    // A completed stop destroys the pipeline, so the next start makes a new one, whose sink has no
    // clients until they are added again.
    if (!m_pipeline)
        createPipeline();
    if (!m_pipeline) {
        LOGE << "Cannot start pipeline, not created";
        return;
    }
    // Sets the read index and the frame count before PLAYING, because frame requests can arrive as
    // soon as the state changes.
    BaseGstPipeline::startPipeline();
    // A refused PLAYING is reported and the pipeline released: clients and
    // bit-rate changes are then refused as for a stream that never started.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        LOGE << "Failed to set the pipeline to PLAYING, stream not started";
        destroyPipeline();
        return;
    }
    LOGI << "Pipeline started";
    m_started = true;
}

// Needs a pipeline, which both callers check. From PLAYING it only begins the end, and finished
// follows from gstMessageCallback; from NULL it destroys the pipeline and emits finished at once.
// In any other state it emits finished and keeps the pipeline.
void GstRtspPipeline::endPipeline(const char* nullStateLine)
{
    GstState current = GST_STATE_VOID_PENDING;
    // Waits without a time limit for a state change under way, so the branches below see a settled
    // state.
    if (gst_element_get_state(m_pipeline, &current, nullptr, GST_CLOCK_TIME_NONE) == GST_STATE_CHANGE_FAILURE)
        return;
    if (current == GST_STATE_NULL) {
        LOGD << nullStateLine;
        destroyPipeline();
        emit finished();
    } else if (current == GST_STATE_PLAYING) {
        LOGD << "Pipeline playing, sending EOS";
        // Set before the event is sent, as the resulting message clears it. A start in between
        // finds it set and replaces the pipeline.
        m_endPending = true;
        gst_element_send_event(m_pipeline, gst_event_new_eos());
    } else {
        LOGD << "Invalid state...";
        emit finished();
    }
}

void GstRtspPipeline::stopPipeline()
{
    LOGD << "Stop Pipeline";
    if (!m_started) {
        LOGW << "Pipeline not started, cannot stop";
        // Emitted even when there was nothing to stop, so a listener waiting for the end is not
        // left waiting.
        emit finished();
        return;
    }
    if (!m_pipeline) {
        LOGE << "Cannot stop pipeline, not created";
        emit finished();
        return;
    }
    endPipeline("Pipeline alreay in NULL state, stopped.");
    // Cleared at once, though the end of stream may still be travelling: from here clients and
    // bit-rate changes are refused and a new start is allowed.
    m_started = false;
}

// Unlike stopPipeline it does not look at m_started: a pipeline that was created but never started
// is in NULL and is destroyed immediately.
void GstRtspPipeline::finish()
{
    if (!m_pipeline) {
        LOGW << "Pipeline NULL, not created.";
        emit finished();
        return;
    }
    endPipeline("Pipeline alreay in NULL state, finished.");
}

void GstRtspPipeline::addRtspClient(QString address, quint16 port)
{
    changeClient("add", address, port);
}

void GstRtspPipeline::removeRtspClient(QString address, quint16 port)
{
    changeClient("remove", address, port);
}

// The action is the name of the sink's signal as well as the word in the log, so it must be
// exactly "add" or "remove". Clients are accepted only after a start.
void GstRtspPipeline::changeClient(const char* action, const QString& address, quint16 port)
{
    if (!m_udpSink) {
        LOGE << "Cannot " << action << " client, not created";
        return;
    }
    if (!m_started) {
        LOGW << "Cannot " << action << " client, pipeline not started";
        return;
    }
    QString verb = QLatin1String(action);
    verb[0] = verb.at(0).toUpper();
    LOGD << verb << " client " << address << ":" << port;
    g_signal_emit_by_name(m_udpSink, action, address.toUtf8().constData(), int(port));
}

// The value is kept even when nothing is playing, for the next createPipeline to use; a running
// encoder takes it directly. An option that is not a number changes nothing.
void GstRtspPipeline::setStreamBitrate(QVariant option)
{
    bool ok = false;
    const int value = option.toInt(&ok);
    if (!ok)
        return;
    m_bitrate = uint32_t(value);
    if (m_started) {
        LOGD << "Set bitrate to " << value;
        g_object_set(m_encoder, "target-bitrate", guint(value), nullptr);
    } else {
        LOGW << "Pipeline not playing, cannot set bitrate";
    }
}

void GstRtspPipeline::gstMessageCallback(GstMessage* message)
{
    // Each element posts its own state changes on this bus; only those of the pipeline as a whole
    // are of interest.
    if (g_strcmp0(GST_MESSAGE_SRC_NAME(message), c_PipelineName) != 0)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        GstState oldState;
        GstState newState;
        gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
        LOGD << GST_MESSAGE_SRC_NAME(message) << " state changed " << gst_element_state_get_name(oldState) << " to "
             << gst_element_state_get_name(newState);
        break;
    }
    case GST_MESSAGE_STREAM_START:
        LOGD << "Stream start";
        break;
    // Completes what endPipeline began. The pipeline posts this once its sinks have finished, so
    // the last data has been sent before it is torn down.
    case GST_MESSAGE_EOS: {
        LOGD << "Pipeline received EOS";
        m_endPending = false;
        if (!m_pipeline) {
            LOGE << "Pipeline NULL, not created";
            emit finished();
            break;
        }
        const GstStateChangeReturn result = gst_element_set_state(m_pipeline, GST_STATE_NULL);
        if (result == GST_STATE_CHANGE_FAILURE) {
            LOGE << "Failed to set pipeline to NULL";
        } else if (result == GST_STATE_CHANGE_SUCCESS) {
            LOGD << "Request pipeline state to NULL";
            destroyPipeline();
        }
        emit finished();
        break;
    }
    default:
        break;
    }
}

// Reads the parser's output caps, so it fails until a stream has been negotiated. sps and
// profileLevelId are filled before the picture parameter sets are checked, so the outputs count
// only when the result is true.
bool GstRtspPipeline::extractSpsPps(QString& sps, QString& pps, QString& profileLevelId)
{
    GstPad* pad = m_h264Parse ? gst_element_get_static_pad(m_h264Parse, "src") : nullptr;
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    // Released on every way out.
    struct Held {
        GstPad* pad;
        GstCaps* caps;
        ~Held()
        {
            if (caps)
                gst_caps_unref(caps);
            if (pad)
                gst_object_unref(pad);
        }
    } held{pad, caps};
    if (!caps || gst_caps_is_empty(caps)) {
        LOGW << "Caps is empty or invalid";
        return false;
    }
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const GValue* field = gst_structure_get_value(structure, "codec_data");
    if (!field) {
        LOGW << "Could not get coded_data from caps";
        return false;
    }
    GstBuffer* buffer = gst_value_get_buffer(field);
    if (!buffer) {
        LOGW << "Codec data buffer null";
        return false;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        LOGW << "Failed to map codec data buffer";
        return false;
    }
    // A copy, so the buffer can be unmapped now and none of the returns below has to do it.
    const QByteArray record(reinterpret_cast<const char*>(map.data), int(map.size));
    gst_buffer_unmap(buffer, &map);
    auto invalid = [] {
        LOGE << "Invalid AVCDecoderConfigurationRecord structure";
        return false;
    };
    // Through uint8_t because char may be signed: 0xE1 has to read as 225 and not as a negative
    // number. Lengths are big-endian: 00 14 is 20.
    auto u8 = [&record](int i) { return int(uint8_t(record[i])); };
    auto u16 = [&](int i) { return (u8(i) << 8) | u8(i + 1); };
    if (record.size() <= 4 || u8(0) != 1)
        return invalid();
    if (record.size() < 6)
        return invalid();
    // The count is in the low five bits: 0xE1 gives 1. The sets follow from byte 6, each after a
    // two-byte length.
    const int spsCount = u8(5) & 0x1F;
    if (spsCount == 0) {
        LOGE << "No SPSs in the structure";
        return false;
    }
    if (spsCount > 1)
        LOGW << "More than 1 SPS, check encoding parameters. Using the first SPS.";
    int offset = 6;
    QByteArray firstSps;
    // Later sets are skipped over but still measured, because the picture parameter sets start
    // where they end. One set of 20 bytes moves offset from 6 to 28. Both checks come before the
    // bytes concerned are read.
    for (int i = 0; i < spsCount; ++i) {
        if (offset + 2 > record.size())
            return invalid();
        const int length = u16(offset);
        if (offset + 2 + length > record.size())
            return invalid();
        if (i == 0)
            firstSps = record.mid(offset + 2, length);
        offset += 2 + length;
    }
    if (record.size() < 12)
        return invalid();
    sps = QString::fromLatin1(firstSps.toBase64());
    // The first set starts at byte 8 with its header byte, so bytes 9 to 11 hold profile,
    // constraints and level: 64 00 1F becomes "64001F". The size check above covers them.
    profileLevelId = QStringLiteral("%1%2%3")
                         .arg(u8(9), 2, 16, QLatin1Char('0'))
                         .arg(u8(10), 2, 16, QLatin1Char('0'))
                         .arg(u8(11), 2, 16, QLatin1Char('0'))
                         .toUpper();
    if (offset + 1 > record.size())
        return invalid();
    const int ppsCount = u8(offset);
    ++offset;
    if (ppsCount == 0) {
        LOGE << "No PPSs in the structure";
        return false;
    }
    if (ppsCount > 1)
        LOGW << "More than one PPS, check encoding parameters. Using the first PPS.";
    if (offset + 2 > record.size())
        return invalid();
    const int length = u16(offset);
    if (offset + 2 + length > record.size())
        return invalid();
    pps = QString::fromLatin1(record.mid(offset + 2, length).toBase64());
    return true;
}
