#include "monitoring/PowerButtonMonitor.h"

#include "core/ClockTimer.h"
#include "core/Log.h"
#include "platform/Gpio.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The clock the kernel stamps line events with. The series of quick presses
// is timed by those stamps, not by when this thread reads the events: a
// thread held up under load would otherwise see three quick presses a
// second apart, and a change of the wall clock (the time is set from the
// network) would break or join a series.
int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

PowerButtonMonitor::PowerButtonMonitor(int seconds, QObject* parent)
    : GpioEventThread("The power button monitor", parent)
    , m_HoldSeconds(seconds)
    , m_HoldTimer(new ClockTimer(this))
{
    LOGD << "Power Button Monitor";
    m_HoldTimer->setSingleShot(true);
    m_HoldTimer->setInterval(seconds * 1000);
    connect(m_HoldTimer, &ClockTimer::timeout, this, &PowerButtonMonitor::shutdown);
    connect(m_HoldTimer, &ClockTimer::timeout, this, []() { LOGD << "Shutdown timer expired"; });
    // Emitted by the monitor thread: the timer starts and stops queued, in
    // the GUI thread.
    connect(this, &PowerButtonMonitor::startTimer, m_HoldTimer, qOverload<>(&ClockTimer::start));
    // Queued before stopTimer: a timer still running has not yet had its
    // turn, and its shutdown is requested here once.
    connect(this, &PowerButtonMonitor::heldThrough, this, [this]() {
        if (!m_HoldTimer->isActive())
            return;
        m_HoldTimer->stop();
        LOGD << "Shutdown: the button was held for the hold time";
        emit shutdown();
    });
    connect(this, &PowerButtonMonitor::stopTimer, m_HoldTimer, &ClockTimer::stop);
    if (!openKillPipe("Failed to create kill pipe"))
        return;
}

PowerButtonMonitor::~PowerButtonMonitor() { }

void PowerButtonMonitor::run()
{
    auto fail = [this](const char* text) {
        LOGE << text;
        emit error(QString::fromLatin1(text));
    };
    std::unique_ptr<quellmar::GpioChip> chip = quellmar::gpio().openChip(quellmar::c_GpioChip1Node);
    if (!chip) {
        fail("Failed to open GPIO chip");
        return;
    }
    std::unique_ptr<quellmar::GpioLine> line = chip->line(c_Line);
    if (!line) {
        fail("Failed to get GPIO link");
        return;
    }
    if (!line->requestBothEdgesEvents("power-button")) {
        fail("Failed to request events on GPIO line");
        return;
    }
    pollfd fds[2] = {{line->eventFd(), POLLIN | POLLPRI, 0}, {killPipeReadEnd(), POLLIN | POLLERR, 0}};
    m_LastPress = monotonicNs();
    while (m_Running) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ppoll(fds, 2, nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail("Error waiting for GPIO event");
            break;
        }
        if (ready == 0) {
            LOGW << "Should never be hit";
            continue;
        }
        if (fds[1].revents) {
            LOGD << "Kill received, exiting";
            break;
        }
        if (!fds[0].revents) {
            LOGW << "ppoll returned with no events";
            break;
        }
        quellmar::GpioEvent event;
        if (!line->readEvent(event)) {
            fail("Error reading GPIO event");
            break;
        }
        const int64_t stampNs = event.timestampNs > 0 ? event.timestampNs : monotonicNs();
        if (event.edge == quellmar::GpioEdge::Falling) {
            m_PressNs = stampNs;
            emit startTimer();
            if (checkTriplePress(stampNs))
                emit toggleKeyLock();
        } else {
            if (m_PressNs >= 0 && stampNs - m_PressNs >= int64_t(m_HoldSeconds) * 1000000000)
                emit heldThrough();
            m_PressNs = -1;
            emit stopTimer();
        }
    }
    line->release();
}

bool PowerButtonMonitor::checkTriplePress(int64_t pressNs)
{
    const int64_t gap = pressNs - m_LastPress;
    m_LastPress = pressNs;
    if (gap > c_QuickPressNs) {
        m_PressCount = 1;
        return false;
    }
    if (++m_PressCount == c_SeriesLength) {
        LOGD << "Toggle keyboard lock";
        m_PressCount = 0;
        return true;
    }
    return false;
}
