// Faults GStreamer elements report, made from a test: the recorder's
// headers name no GStreamer type, so this sits in a file of its own.
#pragma once

typedef struct _GstElement GstElement;

// The element fails for real at the `buffers`-th buffer from now, as a
// failing element does: it posts its error ("the encoder stopped") and
// refuses the buffer with a flow error, which stops the stream, and the
// elements before it follow with errors of their own.
void failAfterBuffers(GstElement* element, int buffers);

// The queue of element's pipeline holds every buffer that reaches it from
// now on, as a muxer and a file sink slower than the encoder leave them
// there, until an end of stream reaches the queue or the element after it
// (or ten seconds have passed).
void holdTheQueueUntilEndOfStream(GstElement* element);
