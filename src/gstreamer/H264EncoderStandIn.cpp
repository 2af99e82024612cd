/*
 * Provides a GStreamer bin named "omxh264enc" that encodes in software, and registers it when no
 * element of that name is found. Buffers enter through a ghost pad, pass videoconvert, x264enc and
 * a caps filter, and leave through a second ghost pad. Property writes land in the instance
 * struct, which also answers reads, and some are passed on to x264enc. Registration runs once per
 * process and has to come before a pipeline asks for the element by name.
 */
#include "gstreamer/H264EncoderStandIn.h"

#include "core/Log.h"

#include <gst/gst.h>

#include <mutex>

namespace {

// Numbering starts at 1 because GObject reserves property id 0.
enum Property {
    PropTargetBitrate = 1,
    PropControlRate,
    PropPeriodicityIdr,
    PropGopLength,
    PropQpMode,
    PropEntropyMode,
    PropMinQp,
    PropMaxQp,
};

// The OpenMAX rate-control value of the platform's low-latency mode.
constexpr int c_LowLatencyControlRate = 0x7F000001;

// The GstBin has to stay the first member: GObject treats a pointer to this struct as a pointer to
// its parent, and STAND_IN_ENCODER casts without a check. The three element pointers hold no
// reference of their own; the bin owns the children once they are added.
struct StandInEncoder {
    GstBin parent;
    GstElement* convert;
    GstElement* x264;
    GstElement* caps;
    guint targetBitrate;
    gint controlRate;
    guint periodicityIdr;
    guint gopLength;
    gint qpMode;
    gint entropyMode;
    guint minQp;
    guint maxQp;
};

struct StandInEncoderClass {
    GstBinClass parent_class;
};

GType standInEncoderGetType();
#define STAND_IN_ENCODER(obj) (reinterpret_cast<StandInEncoder*>(obj))

// Generates stand_in_encoder_get_type(), which registers the type on first use, and ties in
// stand_in_encoder_class_init and stand_in_encoder_init by name, so renaming either breaks the
// build.
G_DEFINE_TYPE(StandInEncoder, stand_in_encoder, GST_TYPE_BIN)

GType standInEncoderGetType()
{
    return stand_in_encoder_get_type();
}

GstStaticPadTemplate s_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));
GstStaticPadTemplate s_srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, profile=(string)high"));

// The platform's encoder signals limited range in its sequence parameter
// sets whatever its input is (the pipeline base patches them to full range
// BT.709); x264 would write what the caps say, so the caps of a colour
// input are labelled BT.601 limited range on their way in, without a pixel
// converted, and the patch has to do on the desktop what it does on the
// scanner. Grey input keeps its caps (no YUV colorimetry applies).
GstPadProbeReturn labelLimitedRange(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    // The parsed caps and the format string inside them are borrowed from the event, so the event
    // must stay alive until the copy below is made.
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* format = structure ? gst_structure_get_string(structure, "format") : nullptr;
    if (!format || g_str_has_prefix(format, "GRAY"))
        return GST_PAD_PROBE_OK;
    GstCaps* limited = gst_caps_copy(caps);
    gst_caps_set_simple(limited, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
    // The new event takes its own reference to the caps. The probe's data pointer now holds the
    // replacement, so the old event's reference has to be dropped here or it would leak.
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(limited);
    gst_caps_unref(limited);
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
}

// The key-frame distance x264 gets: the GOP length, or with IDR periodicity
// p > 1 (an IDR every p GOPs) still one key frame per GOP, so that a
// recording can be cut at every GOP.
void applyKeyInterval(StandInEncoder* self)
{
    // 0 falls back to 30, since x264enc takes a key-int-max of 0 as automatic. The IDR periodicity
    // does not enter: a GOP length of 60 with periodicity 4 gives 60.
    const guint gop = self->gopLength ? self->gopLength : 30;
    g_object_set(self->x264, "key-int-max", gop, nullptr);
}

// Keeps the value as written and hands x264enc an adapted form where it has a counterpart, so a
// read gives back what was set. Control rate and QP mode are stored without any effect on x264enc.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    StandInEncoder* self = STAND_IN_ENCODER(object);
    switch (id) {
    case PropTargetBitrate:
        // A target of 0 is stored as 0 but sent as 1, the lowest bitrate x264enc accepts.
        self->targetBitrate = g_value_get_uint(value);
        // kbit/s both; x264 takes a change while playing.
        g_object_set(self->x264, "bitrate", self->targetBitrate ? self->targetBitrate : 1, nullptr);
        break;
    case PropControlRate:
        self->controlRate = g_value_get_int(value);
        break;
    case PropPeriodicityIdr:
        self->periodicityIdr = g_value_get_uint(value);
        applyKeyInterval(self);
        break;
    case PropGopLength:
        self->gopLength = g_value_get_uint(value);
        applyKeyInterval(self);
        break;
    case PropQpMode:
        self->qpMode = g_value_get_int(value);
        break;
    case PropEntropyMode:
        // 0 CAVLC, 1 CABAC.
        self->entropyMode = g_value_get_int(value);
        g_object_set(self->x264, "cabac", self->entropyMode != 0, nullptr);
        break;
    case PropMinQp:
        self->minQp = g_value_get_uint(value);
        g_object_set(self->x264, "qp-min", MIN(self->minQp, 51u), nullptr);
        break;
    case PropMaxQp:
        self->maxQp = g_value_get_uint(value);
        g_object_set(self->x264, "qp-max", MIN(self->maxQp, 51u), nullptr);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    StandInEncoder* self = STAND_IN_ENCODER(object);
    switch (id) {
    case PropTargetBitrate:
        g_value_set_uint(value, self->targetBitrate);
        break;
    case PropControlRate:
        g_value_set_int(value, self->controlRate);
        break;
    case PropPeriodicityIdr:
        g_value_set_uint(value, self->periodicityIdr);
        break;
    case PropGopLength:
        g_value_set_uint(value, self->gopLength);
        break;
    case PropQpMode:
        g_value_set_int(value, self->qpMode);
        break;
    case PropEntropyMode:
        g_value_set_int(value, self->entropyMode);
        break;
    case PropMinQp:
        g_value_set_uint(value, self->minQp);
        break;
    case PropMaxQp:
        g_value_set_uint(value, self->maxQp);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void stand_in_encoder_class_init(StandInEncoderClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    // Tells callers that the property may change in the playing state; GObject itself does not
    // enforce the flag.
    const auto rwPlaying = GParamFlags(rw | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(objectClass, PropTargetBitrate,
                                    g_param_spec_uint("target-bitrate", "Target bitrate", "Target bitrate in Kbps", 0,
                                                      G_MAXUINT, 10000, rwPlaying));
    g_object_class_install_property(objectClass, PropControlRate,
                                    g_param_spec_int("control-rate", "Control rate", "Bitrate control method", G_MININT,
                                                     G_MAXINT, c_LowLatencyControlRate, rw));
    g_object_class_install_property(objectClass, PropPeriodicityIdr,
                                    g_param_spec_uint("periodicity-idr", "IDR periodicity",
                                                      "Periodicity of IDR frames in GOPs", 0, G_MAXUINT, 1, rw));
    g_object_class_install_property(
        objectClass, PropGopLength,
        g_param_spec_uint("gop-length", "GOP length", "Frames between two I frames", 0, 1000, 30, rw));
    g_object_class_install_property(objectClass, PropQpMode,
                                    g_param_spec_int("qp-mode", "QP mode", "QP control mode", 0, 3, 0, rw));
    g_object_class_install_property(objectClass, PropEntropyMode,
                                    g_param_spec_int("entropy-mode", "Entropy mode", "0 CAVLC, 1 CABAC", 0, 1, 1, rw));
    g_object_class_install_property(objectClass, PropMinQp,
                                    g_param_spec_uint("min-qp", "Minimum QP", "Minimum QP", 0, 51, 10, rw));
    g_object_class_install_property(objectClass, PropMaxQp,
                                    g_param_spec_uint("max-qp", "Maximum QP", "Maximum QP", 0, 51, 51, rw));
    gst_element_class_add_static_pad_template(elementClass, &s_sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &s_srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "H.264 encoder (x264 stand-in for the platform encoder)",
                                          "Codec/Encoder/Video", "Software stand-in for omxh264enc", "Trevanne");
}

void stand_in_encoder_init(StandInEncoder* self)
{
    // GObject does not write the param spec defaults into an instance unless a property is marked
    // for construction, so these values repeat those of the class initialiser and must be changed
    // together with them.
    self->targetBitrate = 10000;
    self->controlRate = c_LowLatencyControlRate;
    self->periodicityIdr = 1;
    self->gopLength = 30;
    self->qpMode = 0;
    self->entropyMode = 1;
    self->minQp = 10;
    self->maxQp = 51;
    self->convert = gst_element_factory_make("videoconvert", "convert");
    self->x264 = gst_element_factory_make("x264enc", "x264");
    self->caps = gst_element_factory_make("capsfilter", "caps");
    // Instance initialisation cannot report an error. With a plugin missing, the bin is left
    // without pads, so linking it into a pipeline fails.
    if (!self->convert || !self->x264 || !self->caps) {
        LOGE << "omxh264enc stand-in: videoconvert, x264enc or capsfilter is missing";
        return;
    }
    // The fastest preset cannot give High profile; "superfast" keeps CABAC
    // and the 8x8 transform. Low latency: no look-ahead, no B frames, so a
    // frame leaves as soon as it is encoded.
    gst_util_set_object_arg(G_OBJECT(self->x264), "speed-preset", "superfast");
    gst_util_set_object_arg(G_OBJECT(self->x264), "tune", "zerolatency");
    g_object_set(self->x264, "bitrate", self->targetBitrate, "key-int-max", self->gopLength, "bframes", 0, nullptr);
    // x264enc chooses its stream format and profile from what downstream allows, so this filter
    // decides both.
    GstCaps* caps = gst_caps_from_string(
        "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, profile=(string)high");
    g_object_set(self->caps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The bin takes ownership of the children here. Adding comes before linking because linking
    // expects the elements to share a parent.
    gst_bin_add_many(GST_BIN(self), self->convert, self->x264, self->caps, nullptr);
    gst_element_link_many(self->convert, self->x264, self->caps, nullptr);
    // The probe sits behind videoconvert, so the changed label reaches x264enc without making
    // videoconvert convert anything.
    GstPad* encoderSink = gst_element_get_static_pad(self->x264, "sink");
    gst_pad_add_probe(encoderSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, labelLimitedRange, nullptr, nullptr);
    gst_object_unref(encoderSink);
    // The ghost pads forward to the first and last child and are what a pipeline links to. The
    // references fetched here are needed just until the ghost pads exist.
    GstPad* sink = gst_element_get_static_pad(self->convert, "sink");
    GstPad* src = gst_element_get_static_pad(self->caps, "src");
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template("sink", sink, gst_static_pad_template_get(&s_sinkTemplate)));
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template("src", src, gst_static_pad_template_get(&s_srcTemplate)));
    gst_object_unref(sink);
    gst_object_unref(src);
}

gboolean pluginInit(GstPlugin* plugin)
{
    return gst_element_register(plugin, "omxh264enc", GST_RANK_NONE, standInEncoderGetType());
}

} // namespace

namespace quellmar {

// Concurrent first callers wait in call_once until one of them has finished, so the result is set
// before it is read. Later calls return the stored result, even a failure, without another
// attempt.
bool ensureH264Encoder()
{
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // The registry lookup below needs an initialised GStreamer, which the caller may not have
        // set up yet.
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        GstElementFactory* factory = gst_element_factory_find("omxh264enc");
        if (factory) {
            gst_object_unref(factory);
            available = true;
            return;
        }
        // Registers for this process without a plugin file. GStreamer runs pluginInit during this
        // call, so a failure there makes the result false.
        available = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "quellmarh264",
                                               "omxh264enc stand-in", pluginInit, "2.8.1", "Proprietary", "quellmar",
                                               "quellmar", "https://trevanne.invalid") != FALSE;
        if (available)
            LOGI << "omxh264enc not found: using the x264 stand-in";
        else
            LOGE << "Failed to register the omxh264enc stand-in";
    });
    return available;
}

} // namespace quellmar
