#include "GstFault.h"

#include <gst/gst.h>

void postElementError(GstElement* element, const char* text)
{
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, text);
    gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, "posted by the test"));
    g_error_free(error);
}
