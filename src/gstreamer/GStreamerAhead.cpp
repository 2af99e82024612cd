/*
 * Runs gst_init on a worker thread that start launches and that wait or the destructor joins.
 */
#include "GStreamerAhead.h"

#include <gst/gst.h>

namespace quellmar {

GStreamerAhead::~GStreamerAhead()
{
    wait();
}

bool GStreamerAhead::start()
{
    if (m_Thread.joinable())
        return false;
    m_Thread = std::thread([] { gst_init(nullptr, nullptr); });
    return true;
}

void GStreamerAhead::wait()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

} // namespace quellmar
