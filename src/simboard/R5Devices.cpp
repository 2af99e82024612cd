#include "simboard/R5Devices.h"
#include "platform/DevicePaths.h"

#include "platform/VarniskIoctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quellmar::sim {

JorvaneDevice::JorvaneDevice()
    : SimDevice(c_JorvaneNode, 0)
{
}

uint32_t JorvaneDevice::encode(int year, int month, int day, int hour, int minute, int second)
{
    return (static_cast<uint32_t>(day & 0x1F) << 27) | (static_cast<uint32_t>(month & 0xF) << 23) |
        (static_cast<uint32_t>((year - 2000) & 0x3F) << 17) | (static_cast<uint32_t>(hour & 0x1F) << 12) |
        (static_cast<uint32_t>(minute & 0x3F) << 6) | static_cast<uint32_t>(second & 0x3F);
}

void JorvaneDevice::setRegister(uint32_t value)
{
    std::lock_guard<ModelMutex> l(mutex());
    m_Register = value;
}

uint32_t JorvaneDevice::registerValue() const
{
    return m_Register;
}

void JorvaneDevice::setRawText(const std::string& bytes)
{
    std::lock_guard<ModelMutex> l(mutex());
    m_RawText = bytes;
}

int JorvaneDevice::opens() const
{
    return m_Opens;
}

int JorvaneDevice::onOpen(SimOpenFile& file)
{
    ++m_Opens;
    file.position = 0;
    if (!m_RawText.empty()) {
        m_Text = m_RawText;
        return 0;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%02d/%02d/20%02d-%02d:%02d:%02d", (m_Register >> 23) & 0xF,
                  (m_Register >> 27) & 0x1F, (m_Register >> 17) & 0x3F, (m_Register >> 12) & 0x1F,
                  (m_Register >> 6) & 0x3F, m_Register & 0x3F);
    m_Text.assign(text, sizeof text); // 19 characters and the NUL
    return 0;
}

ssize_t JorvaneDevice::onRead(SimOpenFile& file, void* buffer, size_t count)
{
    return file.readText(m_Text, buffer, count);
}

DravikDevice::DravikDevice(size_t ringSize)
    : SimDevice(c_DravikNode, 0)
    , m_Ring(ringSize > 1 ? ringSize : 2)
{
}

void DravikDevice::r5Write(const std::string& text)
{
    std::lock_guard<ModelMutex> l(mutex());
    for (char c : text) {
        const size_t next = (m_Write + 1) % m_Ring.size();
        if (next == m_Read)
            return;
        m_Ring[m_Write] = c;
        m_Write = next;
    }
}

void DravikDevice::setR5Status(uint32_t status)
{
    std::lock_guard<ModelMutex> l(mutex());
    m_Status = status;
}

void DravikDevice::failNextStatus(int error)
{
    std::lock_guard<ModelMutex> l(mutex());
    m_FailStatus = error;
}

size_t DravikDevice::pendingBytes() const
{
    return (m_Write + m_Ring.size() - m_Read) % m_Ring.size();
}

int DravikDevice::statusRequests() const
{
    return m_StatusRequests;
}

ssize_t DravikDevice::onRead(SimOpenFile& file, void* buffer, size_t count)
{
    auto* out = static_cast<char*>(buffer);
    size_t n = 0;
    while (n < count && m_Read != m_Write) {
        out[n++] = m_Ring[m_Read];
        m_Read = (m_Read + 1) % m_Ring.size();
    }
    file.position += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

int DravikDevice::onIoctl(SimOpenFile&, unsigned long request, void* argument)
{
    if (request != c_R5StatusIoctl) {
        errno = EINVAL;
        return -1;
    }
    ++m_StatusRequests;
    if (m_FailStatus) {
        errno = m_FailStatus;
        m_FailStatus = 0;
        return -1;
    }
    if (!argument) {
        errno = EACCES;
        return -1;
    }
    *static_cast<uint32_t*>(argument) = m_Status;
    return 0;
}

} // namespace quellmar::sim
