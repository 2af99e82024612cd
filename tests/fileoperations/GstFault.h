// Faults GStreamer elements report, posted from a test: the recorder's
// headers name no GStreamer type, so this sits in a file of its own.
#pragma once

typedef struct _GstElement GstElement;

// Posts an error message (a stream failure) from the element, as a failing
// element would.
void postElementError(GstElement* element, const char* text);
