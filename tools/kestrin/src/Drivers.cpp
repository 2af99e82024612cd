#include "Drivers.h"

#include "Logger.h"

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/RegisterAccess.h"

#include <sys/mman.h>

namespace {

// Window offsets and lengths in /dev/varnisk_pl.
constexpr uint32_t c_HostOffset = 0x000000;
constexpr size_t c_HostLength = 983300;
constexpr uint32_t c_BeFoOffset = 0x100000;
constexpr size_t c_BeFoLength = 393220;
constexpr uint32_t c_AfeOffset = 0x140000;
constexpr size_t c_AfeLength = 36868;
constexpr uint32_t c_TxOffset = 0x150000;
constexpr size_t c_TxLength = 34816;
constexpr uint32_t c_ZbtOffset = 0x800000;
constexpr size_t c_ZbtLength = 0x400000;

// Beam former.
constexpr uint32_t c_ProbeDef = 0x000;
constexpr uint32_t c_RxClkCtrl = 0x00C;
constexpr uint32_t c_ProfileBase = 0x4000;
constexpr uint32_t c_ProfileStride = 64;
constexpr uint32_t c_MuxCtrl = 0x60000;

// AFE5832 interface.
constexpr uint32_t c_AfeCtrl = 0x000;
constexpr uint32_t c_AfeLinkStatus = 0x004;
constexpr uint32_t c_AfeLinkSetup = 0x008;
constexpr uint32_t c_AfeSpiWords = 0x8000;
constexpr uint32_t c_AfeSpiStatus = 0x9000;
constexpr uint32_t c_AfeSpiBusy = 0x20;
constexpr uint32_t c_AfeSpiReadyMask = 0x30;
constexpr uint32_t c_AfeSpiReady = 0x10;
constexpr uint32_t c_AfeLast = 0x40000000;
constexpr uint32_t c_AfeRead = 0x80000000;
constexpr uint32_t c_SenBits[3] = {0x08000000, 0x04000000, 0x0C000000};

// TX7516 interface.
constexpr uint32_t c_TxCtrl = 0x000;
constexpr uint32_t c_TxStatus = 0x004;
constexpr uint32_t c_TxErrorA = 0x008;
constexpr uint32_t c_TxErrorB = 0x00C;
constexpr uint32_t c_TxSpiStatus = 0x044;
constexpr uint32_t c_TxSpiCommand = 0x8000;
constexpr uint32_t c_TxSpiData = 0x8004;
constexpr uint32_t c_TxSpiResult = 0x8200;
constexpr uint32_t c_TxDone = 1u << 16;
constexpr uint32_t c_TxBusy = 1u << 17;
constexpr uint32_t c_TxError = 1u << 18;
constexpr int c_TxMaxRead = 128;
constexpr int c_TxMaxWrite = 126;

// Host.
constexpr uint32_t c_ProbeCtrl = 0x000;
constexpr uint32_t c_HvCtrl = 0x020;
constexpr uint32_t c_IrqPending = 0x038;
constexpr uint32_t c_IrqAcknowledge = 0x03C;
constexpr uint32_t c_ZbtCtrl = 0x200;

// 1000 sleeps of 100 us are 100 ms, 10000 are 1 s.
constexpr int c_Sleeps100ms = 1000;
constexpr int c_Sleeps1s = 10000;

} // namespace

template <typename Done>
bool waitFor(Done done, int maxSleeps)
{
    for (int i = 0;; ++i) {
        if (done())
            return true;
        if (i >= maxSleeps)
            return false;
        quellmar::sleepUs(100);
    }
}

RegisterWindow::~RegisterWindow()
{
    unmap();
}

bool RegisterWindow::map(int fd, uint32_t offset, size_t length, const char* failureText)
{
    void* base = quellmar::deviceIo().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (base == MAP_FAILED) {
        logger().error() << failureText;
        return false;
    }
    m_Base = static_cast<volatile uint32_t*>(base);
    m_Length = length;
    return true;
}

void RegisterWindow::unmap()
{
    if (!m_Base)
        return;
    quellmar::deviceIo().munmap(const_cast<uint32_t*>(m_Base), m_Length);
    m_Base = nullptr;
}

uint32_t RegisterWindow::read32(uint32_t offset) const
{
    return quellmar::regRead32(m_Base + offset / 4);
}

void RegisterWindow::write32(uint32_t offset, uint32_t value)
{
    quellmar::regWrite32(m_Base + offset / 4, value);
}

uint16_t RegisterWindow::read16(uint32_t offset) const
{
    return quellmar::regRead16(reinterpret_cast<volatile uint8_t*>(m_Base) + offset);
}

void RegisterWindow::write16(uint32_t offset, uint16_t value)
{
    quellmar::regWrite16(reinterpret_cast<volatile uint8_t*>(m_Base) + offset, value);
}

// ---- beam former

BeFoDriver::BeFoDriver(int fd)
{
    m_Valid = m_Window.map(fd, c_BeFoOffset, c_BeFoLength, "Failed to mmap BeFo memory!");
}

uint32_t BeFoDriver::readProbeDef() const { return m_Window.read32(c_ProbeDef); }
void BeFoDriver::writeProbeDef(uint32_t value) { m_Window.write32(c_ProbeDef, value); }

void BeFoDriver::setProbeDefLowByte(uint32_t value)
{
    m_Window.write32(c_ProbeDef, (m_Window.read32(c_ProbeDef) & ~0xFFu) | (value & 0xFF));
}

uint32_t BeFoDriver::readMuxCtrl() const { return m_Window.read32(c_MuxCtrl); }
void BeFoDriver::writeMuxCtrl(uint32_t value) { m_Window.write32(c_MuxCtrl, value); }
void BeFoDriver::resetMuxCtrl() { m_Window.write32(c_MuxCtrl, 0x111); }

uint32_t BeFoDriver::readProfileWord(int i) const
{
    return m_Window.read32(c_ProfileBase + c_ProfileStride * i + 0x10);
}

void BeFoDriver::writeProfileWord(int i, uint32_t value)
{
    m_Window.write32(c_ProfileBase + c_ProfileStride * i + 0x10, value);
}

void BeFoDriver::readProfilePairA(int i, uint32_t& lo, uint32_t& hi) const
{
    lo = m_Window.read32(c_ProfileBase + c_ProfileStride * i + 0x14);
    hi = m_Window.read32(c_ProfileBase + c_ProfileStride * i + 0x18);
}

void BeFoDriver::writeProfilePairA(int i, uint32_t lo, uint32_t hi)
{
    m_Window.write32(c_ProfileBase + c_ProfileStride * i + 0x14, lo);
    m_Window.write32(c_ProfileBase + c_ProfileStride * i + 0x18, hi);
}

void BeFoDriver::readProfilePairB(int i, uint32_t& lo, uint32_t& hi) const
{
    lo = m_Window.read32(c_ProfileBase + c_ProfileStride * i + 0x1C);
    hi = m_Window.read32(c_ProfileBase + c_ProfileStride * i + 0x20);
}

void BeFoDriver::writeProfilePairB(int i, uint32_t lo, uint32_t hi)
{
    m_Window.write32(c_ProfileBase + c_ProfileStride * i + 0x1C, lo);
    m_Window.write32(c_ProfileBase + c_ProfileStride * i + 0x20, hi);
}

bool BeFoDriver::isRxClockLocked() const
{
    return (m_Window.read32(c_RxClkCtrl) & 0x300) == 0x100;
}

bool BeFoDriver::enableRxClock()
{
    if (isRxClockLocked()) {
        logger().info() << "PLL is already locked\n";
        return true;
    }
    m_Window.set32(c_RxClkCtrl, 0x1);
    m_Window.clear32(c_RxClkCtrl, 0x1);
    m_Window.set32(c_RxClkCtrl, 0x8);
    waitFor([this] { return (m_Window.read32(c_RxClkCtrl) & 0x100) != 0; }, c_Sleeps100ms);
    m_Window.set32(c_RxClkCtrl, 0x80000000);
    if (isRxClockLocked())
        return true;
    logger().error() << "Enabling RX MMCM failed: status = " << toHex(m_Window.read32(c_RxClkCtrl), 8) << "\n";
    return false;
}

// ---- AFE5832

Afe5832Driver::Afe5832Driver(int fd, BeFoDriver& befo)
    : m_BeFo(befo)
{
    m_Valid = m_Window.map(fd, c_AfeOffset, c_AfeLength, "Failed to mmap AFE5832 memory!");
}

bool Afe5832Driver::enable()
{
    auto linkUp = [this] { return (m_Window.read32(c_AfeLinkStatus) & 0x7) == 0x7; };
    if (linkUp()) {
        logger().info() << "Already running\n";
        return true;
    }
    if (!m_BeFo.isRxClockLocked() && !m_BeFo.enableRxClock()) {
        logger().error() << "PLL Failed to lock!\n";
        return false;
    }
    if (m_Window.read32(c_AfeCtrl) & 0x1) {
        logger().info() << "Re-enable AFE5832\n";
        m_Window.write32(c_AfeCtrl, 0);
    }
    m_Window.write32(c_AfeLinkSetup, 0xDC);
    m_Window.write32(c_AfeCtrl, 0x1105);
    if (!waitFor(linkUp, c_Sleeps1s)) {
        logger().error() << "Failed to start AFE5832 LVDS link: status = "
                         << toHex(m_Window.read32(c_AfeLinkStatus), 8) << "\n";
        return false;
    }
    return true;
}

void Afe5832Driver::disable()
{
    m_Window.write32(c_AfeCtrl, 0);
}

bool Afe5832Driver::isDefinedAddress(unsigned a)
{
    return a <= 67 || (a >= 192 && a <= 230) || (a >= 257 && a <= 442);
}

bool Afe5832Driver::waitNotBusy()
{
    if (waitFor([this] { return !(m_Window.read32(c_AfeSpiStatus) & c_AfeSpiBusy); }, c_Sleeps100ms))
        return true;
    logger().error() << "The AFE5832 is still busy after 100ms: status = "
                     << toHex(m_Window.read32(c_AfeSpiStatus), 8) << "\n";
    return false;
}

bool Afe5832Driver::readAfe(int sen, uint16_t address, int count, std::vector<uint16_t>& values)
{
    switch (sen) {
    case SENe:
        if (address == 0) {
            logger().error() << "AFE5832 Global register is write-only!";
            return false;
        }
        break;
    case BOTH:
        logger().error() << "AFE5832 simultaneous read is not allowed!\n";
        return false;
    case SENo:
        if (address == 0) {
            logger().error() << "AFE5832 Global register is write-only!";
            return false;
        }
        if (address <= 67) {
            logger().error() << "AFE5832 ADC register can only be read using SENe!";
            return false;
        }
        break;
    default:
        logger().error() << "Invalid SEN " << sen << "!\n";
        return false;
    }
    if (!waitNotBusy())
        return false;
    for (int k = 0; k < count; ++k) {
        const uint32_t a = uint32_t(address) + uint32_t(k);
        if (!isDefinedAddress(a)) {
            logger().error() << "Address " << toHex(a, 8) << " is undefined in AFE5832!\n";
            return false;
        }
        uint32_t word = c_SenBits[sen] | (a << 16) | c_AfeRead;
        if (k == count - 1)
            word |= c_AfeLast;
        m_Window.write32(c_AfeSpiWords + 4 * uint32_t(k), word);
    }
    m_Window.set32(c_AfeSpiStatus, 0x1);
    if (!waitFor([this] { return (m_Window.read32(c_AfeSpiStatus) & c_AfeSpiReadyMask) == c_AfeSpiReady; },
                 c_Sleeps1s)) {
        logger().error() << "The AFE5832 is still busy after 1s: status = "
                         << toHex(m_Window.read32(c_AfeSpiStatus), 8) << "\n";
        return false;
    }
    for (int k = 0; k < count; ++k)
        values[size_t(k)] = static_cast<uint16_t>(m_Window.read32(c_AfeSpiWords + 4 * uint32_t(k)) & 0xFFFF);
    return true;
}

bool Afe5832Driver::readAfe(int sen, uint16_t address, uint16_t& value)
{
    std::vector<uint16_t> values(1);
    if (!readAfe(sen, address, 1, values))
        return false;
    value = values[0];
    return true;
}

bool Afe5832Driver::writeAfe(int sen, uint16_t address, const std::vector<uint16_t>& values)
{
    if (address == 0 && sen != BOTH) {
        logger().error() << "AFE5832 Global register requires sen = BOTH!\n";
        return false;
    }
    if (address >= 1 && address <= 67 && sen == SENo) {
        logger().error() << "AFE5832 ADC register can only be read using SENe!\n";
        return false;
    }
    if (sen < 0 || sen > 2) {
        logger().error() << "Invalid SEN " << sen << "!\n";
        return false;
    }
    if (!waitNotBusy())
        return false;
    const size_t n = values.size();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t a = uint32_t(address) + uint32_t(k);
        if (!isDefinedAddress(a)) {
            logger().error() << "Address " << toHex(a, 8) << " is undefined in AFE5832!\n";
            return false;
        }
        uint32_t word = (a << 16) | values[k] | c_SenBits[sen];
        if (k == n - 1)
            word |= c_AfeLast;
        m_Window.write32(c_AfeSpiWords + 4 * uint32_t(k), word);
    }
    m_Window.set32(c_AfeSpiStatus, 0x1);
    return waitNotBusy();
}

bool Afe5832Driver::writeAfe(int sen, uint16_t address, uint16_t value)
{
    return writeAfe(sen, address, std::vector<uint16_t>{value});
}

// ---- TX7516

Tx7516Driver::Tx7516Driver(int fd)
{
    m_Valid = m_Window.map(fd, c_TxOffset, c_TxLength, "Failed to mmap TX7516 memory!");
}

void Tx7516Driver::enable(bool keepState)
{
    if (!keepState)
        m_Window.write16(c_TxCtrl, 0);
    if (!(m_Window.read16(c_TxCtrl) & 0x1)) {
        m_Window.write16(c_TxCtrl, 1);
        return;
    }
    if (m_Window.read32(c_TxStatus) & 0x3)
        m_Window.write16(c_TxCtrl, 3);
}

void Tx7516Driver::clearStatus() { m_Window.set32(c_TxStatus, 0x80000000); }
uint32_t Tx7516Driver::readStatus() const { return m_Window.read32(c_TxStatus); }
uint32_t Tx7516Driver::readErrorA() const { return m_Window.read32(c_TxErrorA); }
uint32_t Tx7516Driver::readErrorB() const { return m_Window.read32(c_TxErrorB); }

bool Tx7516Driver::waitNotBusy(int maxSleeps)
{
    return waitFor([this] { return !(m_Window.read32(c_TxSpiStatus) & c_TxBusy); }, maxSleeps);
}

bool Tx7516Driver::readPulser(int device, uint16_t address, int count, std::vector<uint32_t>& values)
{
    if (device != 1 && device != 2) {
        logger().error() << "TX7516 Invalid device ID " << device << " expected 1 or 2\n";
        return false;
    }
    if (count > c_TxMaxRead) {
        logger().error() << "TX7516 SPI read maximum number of 128 words exceeded (" << count << ")!\n";
        return false;
    }
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    m_Window.write32(c_TxSpiCommand, uint32_t(device) << 12 | (uint32_t(count - 1) & 0x7F) << 16
                                         | (address & 0x3FFu) | 0x800u);
    m_Window.write32(c_TxSpiData, 0);
    m_Window.set32(c_TxSpiStatus, 0x1);
    // An engine still busy after the wait has not delivered this read: its
    // done bit may be the previous transfer's and the result words stale.
    const bool finished = waitNotBusy(c_Sleeps1s);
    if (!finished)
        logger().error() << "TX7516 SPI read access timed out after 1ms!\n";
    const uint32_t status = m_Window.read32(c_TxSpiStatus);
    if (status & c_TxError) {
        logger().error() << "TX7516 SPI error occurred!";
        return false;
    }
    if (finished && (status & c_TxDone) && !(status & c_TxBusy)) {
        for (int k = 0; k < count; ++k)
            values[size_t(k)] = m_Window.read32(c_TxSpiResult + 4 * uint32_t(k));
        return true;
    }
    logger().error() << "TX7516 SPI read failed\n";
    return false;
}

bool Tx7516Driver::readPulser(int device, uint16_t address, uint32_t& value)
{
    std::vector<uint32_t> values(1);
    if (!readPulser(device, address, 1, values))
        return false;
    value = values[0];
    return true;
}

bool Tx7516Driver::writePulser(int device, uint16_t address, const std::vector<uint32_t>& values)
{
    if (device < 1 || device > 3) {
        logger().error() << "TX7516 Invalid device ID " << device << " expected 1,2 or 3 (both)\n";
        return false;
    }
    const size_t n = values.size();
    if (n > size_t(c_TxMaxWrite)) {
        logger().error() << "TX7516 SPI write maximum number of 126 words exceeded (" << n << ")!\n";
        return false;
    }
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    m_Window.write32(c_TxSpiCommand, uint32_t(device) << 12 | (address & 0x3FFu) | (uint32_t(n - 1) & 0x7F) << 16);
    for (size_t k = 0; k < n; ++k)
        m_Window.write32(c_TxSpiData + 4 * uint32_t(k), values[k]);
    m_Window.write32(c_TxSpiData + 4 * uint32_t(n), 0);
    m_Window.set32(c_TxSpiStatus, 0x1);
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    if (m_Window.read32(c_TxSpiStatus) & c_TxError) {
        logger().error() << "TX7516 SPI error occurred!\n";
        return false;
    }
    return true;
}

bool Tx7516Driver::writePulser(int device, uint16_t address, uint32_t value)
{
    return writePulser(device, address, std::vector<uint32_t>{value});
}

// ---- host

HostDriver::HostDriver(int fd)
{
    m_Valid = m_Window.map(fd, c_HostOffset, c_HostLength, "Failed to mmap scan converter memory!");
}

void HostDriver::setProbeCtrl(bool on) { m_Window.write32(c_ProbeCtrl, on ? 0x30000 : 0); }

void HostDriver::setHighVoltageEnabled(bool on)
{
    if (on)
        m_Window.set32(c_HvCtrl, 0x2);
    else
        m_Window.clear32(c_HvCtrl, 0x2);
}

uint32_t HostDriver::readIrqPending() const { return m_Window.read32(c_IrqPending); }
void HostDriver::acknowledgeIrq(uint32_t bits) { m_Window.write32(c_IrqAcknowledge, bits); }

void HostDriver::setZbtTestMode(bool on)
{
    if (on)
        m_Window.set32(c_ZbtCtrl, 0x1);
    else
        m_Window.clear32(c_ZbtCtrl, 0x1);
}

void HostDriver::setZbtLsbMode(bool on)
{
    if (on)
        m_Window.set32(c_ZbtCtrl, 0x1000000);
    else
        m_Window.clear32(c_ZbtCtrl, 0x1000000);
}

// ---- ZBT

ZbtDriver::ZbtDriver(int fd, HostDriver& host)
    : m_Host(host)
{
    m_Valid = m_Window.map(fd, c_ZbtOffset, c_ZbtLength, "Failed to mmap ZBT memory!\n");
}

void ZbtDriver::writeWord(uint32_t index, int32_t value)
{
    if (index < c_Words)
        m_Window.write32(index * 4, static_cast<uint32_t>(value));
}

void ZbtDriver::writeBlock(uint32_t start, const std::vector<int32_t>& values)
{
    for (size_t k = 0; k < values.size(); ++k) {
        const uint64_t index = uint64_t(start) + k;
        if (index < c_Words)
            m_Window.write32(uint32_t(index) * 4, static_cast<uint32_t>(values[k]));
    }
}

int32_t ZbtDriver::readWord(uint32_t index) const
{
    return index < c_Words ? static_cast<int32_t>(m_Window.read32(index * 4)) : 0;
}

std::vector<int32_t> ZbtDriver::readBlock(uint32_t start, int count) const
{
    std::vector<int32_t> values(count > 0 ? size_t(count) : 0);
    for (size_t k = 0; k < values.size(); ++k) {
        const uint64_t index = uint64_t(start) + k;
        values[k] = index < c_Words ? static_cast<int32_t>(m_Window.read32(uint32_t(index) * 4)) : 0;
    }
    return values;
}
