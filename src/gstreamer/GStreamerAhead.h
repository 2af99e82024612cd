// GStreamer's initialisation begun beside the start.
//
// gst_init reads the registry of every installed plug-in (some twenty
// milliseconds on the desktop), which needs nothing of the application: it
// runs on a thread of its own from right after the application is made, and
// the start's own gst_init, in its place, finds it done or waits for it
// there. GStreamer's options on the command line are none of the program's
// (the parser refuses them), so initialising without them loses nothing.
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
