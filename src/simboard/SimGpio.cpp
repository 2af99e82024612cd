/*
 * Stands in for kernel GPIO with chips kept in memory. SimGpio hands out handles by device path, a
 * handle hands out lines, and each line works on the Line record of its shared chip under that
 * chip's mutex. An event request opens a pipe: setLevel and pushEdge write edge records into one
 * end, and readEvent takes them from the other, so the descriptor can be polled. Methods ending in
 * Locked expect the caller to hold the chip's mutex. Armed faults are taken at the start of a step
 * and show up as an errno value.
 */
#include "simboard/SimGpio.h"

#include "platform/Clock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quellmar::sim {
namespace {

// What one edge occupies in the event descriptor.
struct EdgeRecord {
    // Writer and reader both move exactly one whole record, so the layout matters only within this
    // process.
    int32_t edge;
    int64_t timestampNs;
};

// One handle on a line. The chip's Line record says whether the line is taken by anyone, while
// m_Held says whether this handle took it. Several handles may exist for one offset, but one at a
// time holds the request. The shared pointer keeps the chip alive as long as the handle.
class SimLine : public GpioLine {
public:
    SimLine(std::shared_ptr<SimGpioChip> chip, unsigned offset)
        : m_Chip(std::move(chip))
        , m_Offset(offset)
    {
    }
    // Dropping the handle frees the line. This locks the chip's mutex, so a handle must not be
    // destroyed while that mutex is held.
    ~SimLine() override { release(); }

    unsigned offset() const override { return m_Offset; }
    bool requestInput(const std::string& consumer) override { return request(consumer, false, 0, false); }
    bool requestOutput(const std::string& consumer, int value) override
    {
        return request(consumer, true, value, false);
    }
    bool requestBothEdgesEvents(const std::string& consumer) override { return request(consumer, false, 0, true); }

    void release() override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        // A handle without the request returns here, so it cannot free a line that another handle
        // holds. It also makes a second release harmless.
        if (!m_Held)
            return;
        SimGpioChip::Line* line = m_Chip->lineLocked(m_Offset);
        m_Chip->closeEventsLocked(*line);
        // The empty consumer is what marks the line free for the next request. The level is left
        // as it was, also after an output.
        line->consumer.clear();
        line->output = false;
        m_Held = false;
        m_EventFd = -1;
    }
    bool isRequested() const override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        return m_Held;
    }
    int value() override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        // Taken before the check for a held request, so an armed fault is used up even on a line
        // that was never requested.
        if (const int error = m_Chip->takeFaultLocked(GpioStep::Value)) {
            errno = error;
            return -1;
        }
        if (!m_Held) {
            errno = EPERM;
            return -1;
        }
        return m_Chip->lineLocked(m_Offset)->level;
    }
    bool setValue(int value) override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        // An input cannot be driven; its level comes from setLevel and pushEdge on the chip.
        if (!m_Held || !m_Chip->lineLocked(m_Offset)->output) {
            errno = EPERM;
            return false;
        }
        m_Chip->lineLocked(m_Offset)->level = value ? 1 : 0;
        return true;
    }
    int eventFd() const override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        // Requests without events leave m_EventFd at -1, so they report EPERM here too.
        if (m_EventFd < 0)
            errno = EPERM;
        return m_EventFd;
    }
    bool readEvent(GpioEvent& event) override
    {
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_Chip->mutex());
            if (const int error = m_Chip->takeFaultLocked(GpioStep::ReadEvent)) {
                errno = error;
                return false;
            }
            fd = m_EventFd;
        }
        if (fd < 0) {
            errno = EPERM;
            return false;
        }
        EdgeRecord record{};
        if (::read(fd, &record, sizeof record) != static_cast<ssize_t>(sizeof record))
            return false; // EAGAIN: no edge waits
        {
            // The count drops only once a whole record has been read, under the same mutex
            // writeEdgeLocked counts with.
            std::lock_guard<std::mutex> lock(m_Chip->mutex());
            SimGpioChip::Line* line = m_Chip->lineLocked(m_Offset);
            if (line->pending > 0)
                --line->pending;
        }
        event.edge = static_cast<GpioEdge>(record.edge);
        event.timestampNs = record.timestampNs;
        return true;
    }

private:
    // All three kinds of request end here. A failure leaves the line free and uncounted, as the
    // record is filled in only after the last step that can fail.
    bool request(const std::string& consumer, bool output, int value, bool events)
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        if (const int error = m_Chip->takeFaultLocked(GpioStep::Request)) {
            errno = error;
            return false;
        }
        SimGpioChip::Line* line = m_Chip->lineLocked(m_Offset);
        // Refuses both a second request through this handle and one through another handle while
        // the line has a consumer.
        if (m_Held || !line->consumer.empty()) {
            errno = EBUSY;
            return false;
        }
        if (events) {
            int fds[2];
            // Non-blocking on both ends: a read without an edge gives EAGAIN, and a write into a
            // full pipe fails instead of stalling the board under the mutex.
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
                return false;
            line->eventRead = fds[0];
            line->eventWrite = fds[1];
            m_EventFd = fds[0];
        }
        // An empty name would make the line look free, so "?" takes its place.
        line->consumer = consumer.empty() ? "?" : consumer;
        line->output = output;
        if (output)
            line->level = value ? 1 : 0;
        ++line->requests;
        m_Held = true;
        return true;
    }

    std::shared_ptr<SimGpioChip> m_Chip;
    unsigned m_Offset;
    bool m_Held = false; // under the chip's mutex, like m_EventFd
    int m_EventFd = -1;
};

class SimChipHandle : public GpioChip {
public:
    explicit SimChipHandle(std::shared_ptr<SimGpioChip> chip)
        : m_Chip(std::move(chip))
    {
    }
    std::unique_ptr<GpioLine> line(unsigned offset) override
    {
        std::lock_guard<std::mutex> lock(m_Chip->mutex());
        if (const int error = m_Chip->takeFaultLocked(GpioStep::GetLine)) {
            errno = error;
            return nullptr;
        }
        // Checked once here, which is why SimLine uses the result of lineLocked without testing
        // it.
        if (!m_Chip->lineLocked(offset)) {
            errno = EINVAL;
            return nullptr;
        }
        return std::make_unique<SimLine>(m_Chip, offset);
    }

private:
    std::shared_ptr<SimGpioChip> m_Chip;
};

} // namespace

SimGpioChip::SimGpioChip(std::string devicePath, unsigned lines)
    : m_DevicePath(std::move(devicePath))
    , m_Lines(lines)
{
}

SimGpioChip::~SimGpioChip()
{
    // Handles and lines share ownership of the chip, so none is left by now.
    for (Line& line : m_Lines)
        closeEventsLocked(line);
}

SimGpioChip::Line* SimGpioChip::lineLocked(unsigned offset)
{
    return offset < m_Lines.size() ? &m_Lines[offset] : nullptr;
}

// Reads and clears the slot in one step, which makes a fault hit a single call. Zero means none
// was armed.
int SimGpioChip::takeFaultLocked(GpioStep step)
{
    const int error = m_Faults[static_cast<int>(step)];
    m_Faults[static_cast<int>(step)] = 0;
    return error;
}

void SimGpioChip::writeEdgeLocked(Line& line, GpioEdge edge, int64_t timestampNs)
{
    if (line.eventWrite < 0)
        return; // nobody watches: the kernel keeps no edge either
    // A negative timestamp stands for the present moment.
    const EdgeRecord record{static_cast<int32_t>(edge), timestampNs < 0 ? monotonicNs() : timestampNs};
    // An edge that did not fit in the pipe is lost and not counted.
    if (::write(line.eventWrite, &record, sizeof record) == static_cast<ssize_t>(sizeof record))
        ++line.pending;
}

// Works on a line without events as well, since ends at -1 are skipped. Edges still unread go with
// the pipe, hence the count of 0.
void SimGpioChip::closeEventsLocked(Line& line)
{
    if (line.eventRead >= 0)
        ::close(line.eventRead);
    if (line.eventWrite >= 0)
        ::close(line.eventWrite);
    line.eventRead = line.eventWrite = -1;
    line.pending = 0;
}

void SimGpioChip::setLevel(unsigned offset, int level)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Line* line = lineLocked(offset);
    if (!line || line->output)
        return;
    // Brought to 0 or 1 first, so that 5 on a line already at 1 is no change and gives no edge. A
    // line starts at 1, so a first call with 0 gives a falling edge.
    level = level ? 1 : 0;
    if (level == line->level)
        return;
    line->level = level;
    writeEdgeLocked(*line, level ? GpioEdge::Rising : GpioEdge::Falling, -1);
}

int SimGpioChip::level(unsigned offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return offset < m_Lines.size() ? m_Lines[offset].level : -1;
}

void SimGpioChip::pushEdge(unsigned offset, GpioEdge edge, int64_t timestampNs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Line* line = lineLocked(offset);
    if (!line)
        return;
    // No comparison with the old level: a falling edge on a line already at 0 is still reported.
    if (!line->output)
        line->level = edge == GpioEdge::Rising ? 1 : 0;
    writeEdgeLocked(*line, edge, timestampNs);
}

std::string SimGpioChip::consumer(unsigned offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return offset < m_Lines.size() ? m_Lines[offset].consumer : std::string();
}

int SimGpioChip::pendingEdges(unsigned offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return offset < m_Lines.size() ? m_Lines[offset].pending : 0;
}

int SimGpioChip::requestCount(unsigned offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return offset < m_Lines.size() ? m_Lines[offset].requests : 0;
}

void SimGpioChip::failNext(GpioStep step, int error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // One slot for each step: arming again replaces the earlier error, and 0 disarms it.
    m_Faults[static_cast<int>(step)] = error;
}

// Adding a path again puts a new chip in its place. Handles opened before stay on the old chip,
// and no longer see what is done to the new one.
SimGpioChip& SimGpio::addChip(const std::string& devicePath, unsigned lines)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto& chip = m_Chips[devicePath];
    chip = std::make_shared<SimGpioChip>(devicePath, lines);
    return *chip;
}

SimGpioChip* SimGpio::chip(const std::string& devicePath) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Chips.find(devicePath);
    // The map keeps ownership; the pointer is no share in the chip.
    return it == m_Chips.end() ? nullptr : it->second.get();
}

void SimGpio::failNextOpen(const std::string& devicePath, int error)
{
    // The fault is stored in the chip itself, so an unknown path arms nothing.
    if (SimGpioChip* c = chip(devicePath))
        c->failNext(GpioStep::OpenChip, error);
}

std::unique_ptr<GpioChip> SimGpio::openChip(const std::string& devicePath)
{
    // Holding a share lets the map's mutex go before the chip's is taken; the two are never held
    // together here.
    std::shared_ptr<SimGpioChip> chip;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Chips.find(devicePath);
        if (it != m_Chips.end())
            chip = it->second;
    }
    if (!chip) {
        errno = ENOENT;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(chip->mutex());
        if (const int error = chip->takeFaultLocked(GpioStep::OpenChip)) {
            errno = error;
            return nullptr;
        }
    }
    return std::make_unique<SimChipHandle>(std::move(chip));
}

} // namespace quellmar::sim
