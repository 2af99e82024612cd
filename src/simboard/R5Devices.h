// The bitstream time stamp /dev/jorvane and the R5 log ring /dev/dravik of
// the simulated board, answering reads and ioctls as their kernel modules
// do.
#pragma once

#include "simboard/SimDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quellmar::sim {

// Each open reads the 32-bit time-stamp register and formats it as
// "MM/dd/20yy-hh:mm:ss" with a NUL (20 bytes); reads hand out that text
// from the file position on.
class JorvaneDevice : public SimDevice {
public:
    JorvaneDevice();

    // Register layout: day 31..27, month 26..23, year-2000 22..17,
    // hour 16..12, minute 11..6, second 5..0.
    static uint32_t encode(int year, int month, int day, int hour, int minute, int second);
    void setRegister(uint32_t value);
    uint32_t registerValue() const;
    // Serve these bytes instead of the formatted register (unparsable text,
    // trailing bytes after the NUL); empty returns to the register.
    void setRawText(const std::string& bytes);
    int opens() const;

    int onOpen(SimOpenFile& file) override;
    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override;

private:
    uint32_t m_Register = 0;
    std::string m_RawText;
    std::string m_Text; // the text of the last open
    int m_Opens = 0;
};

// A byte ring the simulated R5 writes log text into, drained by read, and
// the R5 status word returned by R5_STATUS_IOCTL (bit 0: DisplayPort).
class DravikDevice : public SimDevice {
public:
    explicit DravikDevice(size_t ringSize = 4096);

    // The R5 side: appends text; bytes that do not fit are dropped, as the
    // ring keeps one slot free to tell full from empty.
    void r5Write(const std::string& text);
    void setR5Status(uint32_t status);
    // The next R5_STATUS_IOCTL fails with this errno (0: none).
    void failNextStatus(int error);
    size_t pendingBytes() const;
    int statusRequests() const;

    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override;
    int onIoctl(SimOpenFile& file, unsigned long request, void* argument) override;

private:
    std::vector<char> m_Ring;
    size_t m_Read = 0;
    size_t m_Write = 0;
    uint32_t m_Status = 0;
    int m_FailStatus = 0;
    int m_StatusRequests = 0;
};

} // namespace quellmar::sim
