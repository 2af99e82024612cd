/*
 * Pad probes make a running pipeline fail or stall on demand. One counts buffers entering an
 * element and turns the chosen one into an error. The others work as a group around a queue: a
 * probe on its output blocks buffers, while probes on its input and on the next element's pad
 * watch for the end of stream and lift the block through a shared flag.
 */
#include "GstFault.h"

#include <gst/gst.h>

#include <atomic>
#include <initializer_list>
#include <memory>

namespace {

GstPadProbeReturn failBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    int* left = static_cast<int*>(data);
    // With a count of 3, the first two buffers leave 2 and 1 and pass, and the third reaches 0 and
    // fails. The count keeps falling, so later buffers fail too.
    if (--*left > 0)
        return GST_PAD_PROBE_OK;
    GstElement* element = gst_pad_get_parent_element(pad);
    GST_ELEMENT_ERROR(element, STREAM, FAILED, ("the encoder stopped"), ("failed by the test"));
    gst_object_unref(element);
    // A probe that returns HANDLED owns the buffer and must release it; the flow value set next is
    // what the pushing element gets back.
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

struct Hold {
    // Atomic because the queue pushes from its own thread, while the end of stream can arrive on
    // another.
    std::atomic<bool> released{false};
};

GstPadProbeReturn holdBuffer(GstPad*, GstPadProbeInfo*, gpointer data)
{
    const auto* hold = static_cast<const std::shared_ptr<Hold>*>(data);
    // The deadline starts afresh for each buffer.
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!(*hold)->released && g_get_monotonic_time() < deadline)
        g_usleep(1000);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn releaseAtEndOfStream(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
        (*static_cast<const std::shared_ptr<Hold>*>(data))->released = true;
    return GST_PAD_PROBE_OK;
}

void deleteHold(gpointer data)
{
    delete static_cast<std::shared_ptr<Hold>*>(data);
}

GstElement* queueOf(GstElement* element)
{
    GstObject* bin = gst_object_get_parent(GST_OBJECT(element));
    if (!bin)
        return nullptr;
    GstElement* queue = nullptr;
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(bin), "queue");
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        queue = GST_ELEMENT(g_value_dup_object(&item));
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_object_unref(bin);
    return queue;
}

} // namespace

void holdTheQueueUntilEndOfStream(GstElement* element)
{
    GstElement* queue = queueOf(element);
    if (!queue)
        return;
    const auto hold = std::make_shared<Hold>();
    GstPad* out = gst_element_get_static_pad(queue, "src");
    GstPad* in = gst_element_get_static_pad(queue, "sink");
    GstPad* next = gst_pad_get_peer(out);
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, holdBuffer, new std::shared_ptr<Hold>(hold), deleteHold);
    // The end of stream waits in the queue behind the held buffers, so watching only the output
    // would not see it until they had gone.
    for (GstPad* pad : {in, next}) {
        if (pad)
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, releaseAtEndOfStream,
                              new std::shared_ptr<Hold>(hold), deleteHold);
    }
    if (next)
        gst_object_unref(next);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(queue);
}

void failAfterBuffers(GstElement* element, int buffers)
{
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, failBuffer, new int(buffers),
                      [](gpointer data) { delete static_cast<int*>(data); });
    gst_object_unref(pad);
}
