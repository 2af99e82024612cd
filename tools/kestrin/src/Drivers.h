// The register-window drivers of kestrin: each maps one window of
// /dev/varnisk_pl on the descriptor main opened (platform/MappedWindow.h)
// and offers the register operations the tests need, on the register maps
// of platform/pl. Every access is one bus access through the register
// seam; every wait sleeps through platform/Clock.h.
#pragma once

#include "platform/MappedWindow.h"
#include "platform/pl/ZbtMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Owns the beam former window: probe definition, MUX control, the profiles and the receive clock.
// An Afe5832Driver keeps a reference to this object, so it has to outlive that driver.
class BeFoDriver {
public:
    explicit BeFoDriver(int fd);
    // Tells only whether the window was mapped, not whether the hardware responds or the clock is
    // locked.
    bool isValid() const { return m_Valid; }

    uint32_t readProbeDef() const;
    void writeProbeDef(uint32_t value);
    void setProbeDefLowByte(uint32_t value);
    uint32_t readMuxCtrl() const;
    void writeMuxCtrl(uint32_t value);
    void resetMuxCtrl();
    uint32_t readProfileWord(int i) const;
    void writeProfileWord(int i, uint32_t value);
    void readProfilePairA(int i, uint32_t& lo, uint32_t& hi) const;
    void writeProfilePairA(int i, uint32_t lo, uint32_t hi);
    void readProfilePairB(int i, uint32_t& lo, uint32_t& hi) const;
    void writeProfilePairB(int i, uint32_t lo, uint32_t hi);
    bool isRxClockLocked() const;
    bool enableRxClock();

private:
    bool m_Valid = false;
    quellmar::MappedWindow m_Window;
};

// The values are array indexes into the table of command bits in Drivers.cpp, so numbers and order
// must match it.
enum AfeSen { SENo = 0, SENe = 1, BOTH = 2 };

// Starts the LVDS link and reaches the chip's registers through an SPI command memory. Register
// calls do not start the link themselves; that is left to enable().
class Afe5832Driver {
public:
    Afe5832Driver(int fd, BeFoDriver& befo);
    bool isValid() const { return m_Valid; }

    bool enable();
    void disable();

    // The caller sizes values to at least count before the call.
    bool readAfe(int sen, uint16_t address, int count, std::vector<uint16_t>& values);
    bool readAfe(int sen, uint16_t address, uint16_t& value);
    bool writeAfe(int sen, uint16_t address, const std::vector<uint16_t>& values);
    bool writeAfe(int sen, uint16_t address, uint16_t value);

    // Static and free of bus accesses, so an address can be tested without a mapped window.
    static bool isDefinedAddress(unsigned address);

private:
    bool waitNotBusy();

    bool m_Valid = false;
    BeFoDriver& m_BeFo;
    quellmar::MappedWindow m_Window;
};

// Controls the pulsers in two ways: enable, status and error words are direct registers, while the
// registers inside a pulser are reached over SPI with a device number.
class Tx7516Driver {
public:
    explicit Tx7516Driver(int fd);
    bool isValid() const { return m_Valid; }

    void enable(bool keepState);
    void clearStatus();
    uint32_t readStatus() const;
    uint32_t readErrorA() const;
    uint32_t readErrorB() const;

    bool readPulser(int device, uint16_t address, int count, std::vector<uint32_t>& values);
    bool readPulser(int device, uint16_t address, uint32_t& value);
    bool writePulser(int device, uint16_t address, const std::vector<uint32_t>& values);
    bool writePulser(int device, uint16_t address, uint32_t value);

private:
    // maxSleeps counts sleeps of 100 us, not milliseconds.
    bool waitNotBusy(int maxSleeps);

    bool m_Valid = false;
    quellmar::MappedWindow m_Window;
};

class HostDriver {
public:
    explicit HostDriver(int fd);
    bool isValid() const { return m_Valid; }

    void setProbeCtrl(bool on);
    void setHighVoltageEnabled(bool on);
    uint32_t readIrqPending() const;
    void acknowledgeIrq(uint32_t bits);
    void setZbtTestMode(bool on);
    void setZbtLsbMode(bool on);

private:
    bool m_Valid = false;
    quellmar::MappedWindow m_Window;
};

// Gives word access to the ZBT memory. The mode switches are passed on to the HostDriver, which
// must outlive this object and be valid itself: isValid() here covers only the memory window.
class ZbtDriver {
public:
    // Size of the memory in 32-bit words; the accessors compare every index with it.
    static constexpr uint32_t c_Words = quellmar::pl::zbt::c_Words;

    ZbtDriver(int fd, HostDriver& host);
    bool isValid() const { return m_Valid; }

    void setTestMode(bool on) { m_Host.setZbtTestMode(on); }
    void setLsbMode(bool on) { m_Host.setZbtLsbMode(on); }
    void writeWord(uint32_t index, int32_t value);
    void writeBlock(uint32_t start, const std::vector<int32_t>& values);
    int32_t readWord(uint32_t index) const;
    std::vector<int32_t> readBlock(uint32_t start, int count) const;

private:
    bool m_Valid = false;
    HostDriver& m_Host;
    quellmar::MappedWindow m_Window;
};
