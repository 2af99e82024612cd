#include "GstFault.h"

#include <gst/gst.h>

namespace {

GstPadProbeReturn failBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    int* left = static_cast<int*>(data);
    if (--*left > 0)
        return GST_PAD_PROBE_OK;
    GstElement* element = gst_pad_get_parent_element(pad);
    GST_ELEMENT_ERROR(element, STREAM, FAILED, ("the encoder stopped"), ("failed by the test"));
    gst_object_unref(element);
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

} // namespace

void failAfterBuffers(GstElement* element, int buffers)
{
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, failBuffer, new int(buffers),
                      [](gpointer data) { delete static_cast<int*>(data); });
    gst_object_unref(pad);
}
