// GStreamer's initialisation begun beside the start.
//
// gst_init reads the registry of every installed plug-in (some twenty
// milliseconds on the desktop), which needs nothing of the application: it
// runs on a thread of its own from before the application is made, and
// GStreamer's first user (a pipeline's construction, the media preload, Qt
// Multimedia's back end) calls gst_init itself, which finds it done or
// blocks until the thread has ended it. GStreamer's options on the command
// line are none of the program's (the parser refuses them), so
// initialising without them loses nothing.
#pragma once

#include <thread>

namespace quellmar {

class GStreamerAhead {
public:
    GStreamerAhead() = default;
    ~GStreamerAhead();
    GStreamerAhead(const GStreamerAhead&) = delete;
    GStreamerAhead& operator=(const GStreamerAhead&) = delete;

    // Begins the initialisation; false when it was begun before.
    bool start();

    // Until the initialisation begun by start() has ended; at once when none
    // was begun.
    void wait();

private:
    std::thread m_Thread;
};

} // namespace quellmar
