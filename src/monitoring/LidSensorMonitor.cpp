/*
 * Turns edges on one GPIO line into debounced opened and closed signals. create() hands out a
 * monitor only when chip, line and kill pipe are there; isLidOpen() reads the level directly
 * before the thread runs and returns the kept state afterwards. In run() an edge only wakes the
 * thread: the line is released, given time to settle, read as a plain input, compared with the
 * kept state and requested for edges again.
 */
#include "monitoring/LidSensorMonitor.h"

#include "core/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
const char* const c_Consumer = "lid-sensor";
}

LidSensorMonitor* LidSensorMonitor::create(QObject* parent)
{
    auto* monitor = new LidSensorMonitor(parent);
    if (monitor->isValid())
        return monitor;
    // The constructor cannot report failure, so it leaves m_Valid false and the half-built object
    // is deleted here.
    delete monitor;
    return nullptr;
}

LidSensorMonitor::LidSensorMonitor(QObject* parent)
    : GpioEventThread("The lid sensor monitor", parent)
{
    LOGD << "Lid Sensor Monitor";
    m_Chip = quellmar::gpio().openChip(quellmar::c_GpioChip1Node);
    if (!m_Chip) {
        LOGE << "Failed to open GPIO chip";
        return;
    }
    m_Line = m_Chip->line(c_Line);
    if (!m_Line) {
        LOGE << "Failed to get GPIO line";
        m_Chip.reset();
        return;
    }
    if (!openKillPipe("Failed to creat kill pipe"))
        return;
    m_Valid = true;
}

LidSensorMonitor::~LidSensorMonitor()
{
    LOGD << "Delete LidSensorMonitor";
    m_Line.reset();
    m_Chip.reset();
}

// Requests the line as an input and releases it again, so it must not be held for edge events when
// this is called. On return the line is released, on failure too.
int LidSensorMonitor::readLevel()
{
    if (!m_Line->requestInput(c_Consumer)) {
        LOGE << "Error requestin GPIO line input";
        emit error(QStringLiteral("Error requestin GPIO line input"));
        return -1;
    }
    const int level = m_Line->value();
    m_Line->release();
    if (level < 0) {
        LOGE << "Failed to read GPIO input";
        emit error(QStringLiteral("Failed to read GPIO input"));
    }
    return level;
}

bool LidSensorMonitor::isLidOpen()
{
    // The running thread holds the line for edge events, and a second request would collide with
    // it.
    if (m_Running)
        return m_LidOpen;
    if (!m_Line)
        return false;
    const int level = readLevel();
    if (level < 0)
        return false;
    // Level 0 gives true, level 1 false. The result is also the state run() compares its first
    // edge with.
    m_LidOpen = level != 1;
    return m_LidOpen;
}

void LidSensorMonitor::run()
{
    if (!m_Line->requestBothEdgesEvents(c_Consumer)) {
        LOGE << "Failed to request events on GPIO line";
        emit error(QStringLiteral("Failed to request events on GPIO line"));
        return;
    }
    while (m_Running) {
        // Built anew each round, because the line was released and requested again since the last
        // one and its descriptor may differ.
        pollfd fds[2] = {{m_Line->eventFd(), POLLIN | POLLPRI, 0}, {killPipeReadEnd(), POLLIN | POLLERR, 0}};
        const int ready = ppoll(fds, 2, nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            LOGE << "Error waiting for GPIO event";
            break;
        }
        if (ready == 0) {
            LOGD << "Should never be hit";
            continue;
        }
        if (fds[1].revents) {
            LOGD << "Kill received, exiting";
            break;
        }
        // The edge is not read: releasing discards it, and the level after
        // the sensor has settled is what counts.
        m_Line->release();
        msleep(c_SettleMs);
        const int level = readLevel();
        // readLevel has already released the line and emitted the error, so the release at the end
        // is not needed.
        if (level < 0)
            return;
        if (level == 1 && m_LidOpen) {
            m_LidOpen = false;
            LOGD << "Lid Closed";
            emit changeLidStatus(false);
            emit lidClosed();
        } else if (level == 0 && !m_LidOpen) {
            m_LidOpen = true;
            LOGD << "Lid Opened";
            emit changeLidStatus(true);
            emit lidOpened();
        } else {
            LOGD << "Spurious lid event";
        }
        if (!m_Line->requestBothEdgesEvents(c_Consumer)) {
            LOGE << "Failed to request events on GPIO line";
            emit error(QStringLiteral("Failed to request events on GPIO line"));
            return;
        }
    }
    m_Line->release();
}
