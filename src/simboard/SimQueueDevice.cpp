/*
 * Keeps one byte queue per open file, keyed by the SimOpenFile's address: onOpen() creates it,
 * push() appends to them all, onRead() drains its own, and onRelease() drops it.
 */
#include "simboard/SimQueueDevice.h"

#include <cerrno>
#include <cstring>

namespace quellmar::sim {

SimQueueDevice::SimQueueDevice(std::string devicePath)
    : SimDevice(std::move(devicePath), 0)
{
}

int SimQueueDevice::push(const std::string& bytes)
{
    std::lock_guard<ModelMutex> lock(mutex());
    for (auto& entry : m_Queues) {
        entry.second += bytes;
        // An empty push leaves the mark alone; otherwise poll would report data and the read would
        // fail with EAGAIN.
        if (!bytes.empty())
            entry.first->setReadable();
    }
    return static_cast<int>(m_Queues.size());
}

std::string SimQueueDevice::written()
{
    std::lock_guard<ModelMutex> lock(mutex());
    return m_Written;
}

int SimQueueDevice::onOpen(SimOpenFile& file)
{
    // Indexing inserts an empty queue, so push() reaches and counts this file before its first
    // read.
    m_Queues[&file];
    return 0;
}

void SimQueueDevice::onRelease(SimOpenFile& file)
{
    m_Queues.erase(&file);
}

ssize_t SimQueueDevice::onRead(SimOpenFile& file, void* buffer, size_t count)
{
    std::string& queue = m_Queues[&file];
    if (queue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const size_t n = count < queue.size() ? count : queue.size();
    std::memcpy(buffer, queue.data(), n);
    queue.erase(0, n);
    if (queue.empty())
        file.clearReadable();
    return static_cast<ssize_t>(n);
}

ssize_t SimQueueDevice::onWrite(SimOpenFile&, const void* buffer, size_t count)
{
    m_Written.append(static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
}

} // namespace quellmar::sim
