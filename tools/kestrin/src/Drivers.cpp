/*
 * Turns requests into register accesses on mapped hardware blocks, with bounded polling where the
 * hardware needs time. A constructor only maps its window and records success; no accessor checks
 * that result, so isValid() must be true before other calls. Both SPI engines are driven alike:
 * reject bad arguments, wait for idle, fill the command memory, set the start bit, then wait
 * again. Two drivers lean on another one: the AFE5832 link start needs the beam former's receive
 * clock locked, and the ZBT mode bits sit in the host block. Failed operations are logged and
 * return false, but out-of-range ZBT words are ignored silently.
 */
#include "Drivers.h"

#include "Logger.h"

#include "platform/Clock.h"
#include "platform/pl/AfeBlock.h"
#include "platform/pl/BeamFormerBlock.h"
#include "platform/pl/HostBlock.h"
#include "platform/pl/TxBlock.h"

namespace afe = quellmar::pl::afe;
namespace befo = quellmar::pl::befo;
namespace host = quellmar::pl::host;
namespace tx = quellmar::pl::tx;
namespace zbt = quellmar::pl::zbt;

namespace {

// The lengths kestrin maps: the beam former up to the MUX control, the
// front-end block up to its SPI control word; the others whole.
constexpr size_t c_BeFoLength = befo::c_MuxCtrl + 4;
// The constant is the offset of the last register used, so 4 is added to take that 32-bit register
// itself into the window.
constexpr size_t c_AfeLength = afe::c_AfeSpiCtrl + 4;

// kestrin's serial-enable numbers (SENo, SENe, BOTH) as command bits.
constexpr uint32_t c_SenBits[3] = {afe::c_SenOdd, afe::c_SenEven, afe::c_SenBoth};

// 1000 sleeps of 100 us are 100 ms, 10000 are 1 s.
constexpr int c_SleepUs = 100;
constexpr int c_Sleeps100ms = 1000;
constexpr int c_Sleeps1s = 10000;

// Maps a driver's window; a failure is logged with the driver's text.
bool mapWindow(quellmar::MappedWindow& window, int fd, uint32_t offset, size_t length, const char* failureText)
{
    if (window.map(fd, offset, length))
        return true;
    logger().error() << failureText;
    return false;
}

} // namespace

// Polls done() before the first sleep, so a condition that already holds costs no delay. The last
// check comes after the last sleep: maxSleeps = 1000 gives up to 1001 checks, and 0 gives a single
// check. The limit counts sleeps, not elapsed time, so the real timeout is somewhat longer than
// the nominal one.
template <typename Done>
bool waitFor(Done done, int maxSleeps)
{
    for (int i = 0;; ++i) {
        if (done())
            return true;
        if (i >= maxSleeps)
            return false;
        quellmar::sleepUs(c_SleepUs);
    }
}

// ---- beam former

BeFoDriver::BeFoDriver(int fd)
{
    // A failed mapping does not throw; it leaves m_Valid false, and the caller has to ask
    // isValid().
    m_Valid = mapWindow(m_Window, fd, befo::c_Offset, c_BeFoLength, "Failed to mmap BeFo memory!");
}

uint32_t BeFoDriver::readProbeDef() const
{
    return m_Window.read32(befo::c_ProbeDef);
}
void BeFoDriver::writeProbeDef(uint32_t value)
{
    m_Window.write32(befo::c_ProbeDef, value);
}

// Replaces only the bits under c_ProbeDefTypeMask. The rest of the register is read back and kept,
// and bits of value outside the mask are dropped.
void BeFoDriver::setProbeDefLowByte(uint32_t value)
{
    const uint32_t low = befo::c_ProbeDefTypeMask;
    m_Window.write32(befo::c_ProbeDef, (m_Window.read32(befo::c_ProbeDef) & ~low) | (value & low));
}

uint32_t BeFoDriver::readMuxCtrl() const
{
    return m_Window.read32(befo::c_MuxCtrl);
}
void BeFoDriver::writeMuxCtrl(uint32_t value)
{
    m_Window.write32(befo::c_MuxCtrl, value);
}
void BeFoDriver::resetMuxCtrl()
{
    m_Window.write32(befo::c_MuxCtrl, befo::c_MuxCtrlDefault);
}

// The profile word is the turnaround register of profile i. The index is not range-checked here,
// so the caller must pass a profile that lies inside the mapped length.
uint32_t BeFoDriver::readProfileWord(int i) const
{
    return m_Window.read32(befo::profile(i) + befo::c_ProfileTurnaround);
}

void BeFoDriver::writeProfileWord(int i, uint32_t value)
{
    m_Window.write32(befo::profile(i) + befo::c_ProfileTurnaround, value);
}

// Pair A is the transmit aperture of the profile, split over two 32-bit registers; pair B below is
// the receive aperture.
void BeFoDriver::readProfilePairA(int i, uint32_t& lo, uint32_t& hi) const
{
    lo = m_Window.read32(befo::profile(i) + befo::c_ProfileTxApertureLow);
    hi = m_Window.read32(befo::profile(i) + befo::c_ProfileTxApertureHigh);
}

// The halves go out as two separate writes, low first, so for a moment the profile holds the new
// low word with the old high word.
void BeFoDriver::writeProfilePairA(int i, uint32_t lo, uint32_t hi)
{
    m_Window.write32(befo::profile(i) + befo::c_ProfileTxApertureLow, lo);
    m_Window.write32(befo::profile(i) + befo::c_ProfileTxApertureHigh, hi);
}

void BeFoDriver::readProfilePairB(int i, uint32_t& lo, uint32_t& hi) const
{
    lo = m_Window.read32(befo::profile(i) + befo::c_ProfileRxApertureLow);
    hi = m_Window.read32(befo::profile(i) + befo::c_ProfileRxApertureHigh);
}

void BeFoDriver::writeProfilePairB(int i, uint32_t lo, uint32_t hi)
{
    m_Window.write32(befo::profile(i) + befo::c_ProfileRxApertureLow, lo);
    m_Window.write32(befo::profile(i) + befo::c_ProfileRxApertureHigh, hi);
}

// Compares the whole c_PllLockState field, so any further bit in that mask must read 0 as well.
// This is stricter than the poll in enableRxClock(), which only looks for c_PllLocked.
bool BeFoDriver::isRxClockLocked() const
{
    return (m_Window.read32(befo::c_RxClkCtrl) & befo::c_PllLockState) == befo::c_PllLocked;
}

// Leaves a clock that is already locked untouched. Otherwise it pulses power-down, switches to
// automatic mode and allows about 100 ms for the lock.
bool BeFoDriver::enableRxClock()
{
    if (isRxClockLocked()) {
        logger().info() << "PLL is already locked\n";
        return true;
    }
    m_Window.set32(befo::c_RxClkCtrl, befo::c_PllPowerDown);
    m_Window.clear32(befo::c_RxClkCtrl, befo::c_PllPowerDown);
    m_Window.set32(befo::c_RxClkCtrl, befo::c_PllAuto);
    // The result is ignored on purpose of the sequence: c_PllLockWaited has to be set after the
    // wait in either case, and the state check after it decides success.
    waitFor([this] { return (m_Window.read32(befo::c_RxClkCtrl) & befo::c_PllLocked) != 0; }, c_Sleeps100ms);
    m_Window.set32(befo::c_RxClkCtrl, befo::c_PllLockWaited);
    if (isRxClockLocked())
        return true;
    logger().error() << "Enabling RX MMCM failed: status = " << toHex(m_Window.read32(befo::c_RxClkCtrl), 8) << "\n";
    return false;
}

// ---- AFE5832

Afe5832Driver::Afe5832Driver(int fd, BeFoDriver& befo)
    : m_BeFo(befo)
{
    m_Valid = mapWindow(m_Window, fd, afe::c_Offset, c_AfeLength, "Failed to mmap AFE5832 memory!");
}

// Brings up the LVDS link, and can be called again when the link is up, since it then returns
// without a write. The sequence is fixed: receive clock, old enable cleared, delay register,
// control register, then the wait. With the clock wait included, a failing call can block for a
// little over a second.
bool Afe5832Driver::enable()
{
    auto linkUp = [this] { return (m_Window.read32(afe::c_AfeStatus) & afe::c_StatusLinkUp) == afe::c_StatusLinkUp; };
    if (linkUp()) {
        logger().info() << "Already running\n";
        return true;
    }
    // Asking for the lock first keeps enableRxClock() from logging that the PLL is already locked.
    if (!m_BeFo.isRxClockLocked() && !m_BeFo.enableRxClock()) {
        logger().error() << "PLL Failed to lock!\n";
        return false;
    }
    // Enabled but without a link means an earlier start did not hold, so the control register goes
    // to 0 before the new start.
    if (m_Window.read32(afe::c_AfeCtrl) & afe::c_CtrlEnable) {
        logger().info() << "Re-enable AFE5832\n";
        m_Window.write32(afe::c_AfeCtrl, 0);
    }
    m_Window.write32(afe::c_AfeLvdsDly, afe::c_LvdsDlyLinkStart);
    m_Window.write32(afe::c_AfeCtrl, afe::c_CtrlLinkStart);
    if (!waitFor(linkUp, c_Sleeps1s)) {
        logger().error() << "Failed to start AFE5832 LVDS link: status = "
                         << toHex(m_Window.read32(afe::c_AfeStatus), 8) << "\n";
        return false;
    }
    return true;
}

void Afe5832Driver::disable()
{
    m_Window.write32(afe::c_AfeCtrl, 0);
}

// The range test comes first, so the conversion to int and the register lookup only see addresses
// up to c_DtgcLast.
bool Afe5832Driver::isDefinedAddress(unsigned a)
{
    return a <= unsigned(afe::c_DtgcLast) && afe::isDefinedRegister(int(a));
}

bool Afe5832Driver::waitNotBusy()
{
    if (waitFor([this] { return !(m_Window.read32(afe::c_AfeSpiCtrl) & afe::c_SpiBusy); }, c_Sleeps100ms))
        return true;
    logger().error() << "The AFE5832 is still busy after 100ms: status = "
                     << toHex(m_Window.read32(afe::c_AfeSpiCtrl), 8) << "\n";
    return false;
}

// Reads count consecutive registers into values, which must already have at least count elements:
// they are assigned by index and the vector is not resized. On failure values is left as it was.
bool Afe5832Driver::readAfe(int sen, uint16_t address, int count, std::vector<uint16_t>& values)
{
    // The switch also guards c_SenBits, which is indexed with sen further down. Address 0 cannot
    // be read at all, addresses 1 to c_AdcLast answer only through SENe, and BOTH is refused for
    // every read.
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
        if (address <= afe::c_AdcLast) {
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
        // Addresses are checked while the commands are being stored. An undefined one returns
        // before the start bit is set, so the commands already stored are not started by this
        // call.
        if (!isDefinedAddress(a)) {
            logger().error() << "Address " << toHex(a, 8) << " is undefined in AFE5832!\n";
            return false;
        }
        // Only the last command carries the end mark: with count = 3 that is the word for k = 2.
        m_Window.write32(afe::c_AfeSpiMem + 4 * uint32_t(k),
                         afe::commandWord(c_SenBits[sen], a, 0, true, k == count - 1));
    }
    m_Window.set32(afe::c_AfeSpiCtrl, afe::c_SpiStart);
    // Compares the full state field instead of the busy bit alone, so an engine that is idle
    // without having completed a read does not count as done.
    if (!waitFor([this] { return (m_Window.read32(afe::c_AfeSpiCtrl) & afe::c_SpiState) == afe::c_SpiReadDone; },
                 c_Sleeps1s)) {
        logger().error() << "The AFE5832 is still busy after 1s: status = "
                         << toHex(m_Window.read32(afe::c_AfeSpiCtrl), 8) << "\n";
        return false;
    }
    // The results come back in the same SPI memory words that held the commands, one per command,
    // with the register value under c_CmdValueMask.
    for (int k = 0; k < count; ++k)
        values[size_t(k)] =
            static_cast<uint16_t>(m_Window.read32(afe::c_AfeSpiMem + 4 * uint32_t(k)) & afe::c_CmdValueMask);
    return true;
}

// Single-register form; value is assigned only when the read succeeds.
bool Afe5832Driver::readAfe(int sen, uint16_t address, uint16_t& value)
{
    std::vector<uint16_t> values(1);
    if (!readAfe(sen, address, 1, values))
        return false;
    value = values[0];
    return true;
}

// Writes values to consecutive registers starting at address. Address 0 is accepted only with
// BOTH, and a write starting in the ADC range is refused for SENo.
bool Afe5832Driver::writeAfe(int sen, uint16_t address, const std::vector<uint16_t>& values)
{
    if (address == 0 && sen != BOTH) {
        logger().error() << "AFE5832 Global register requires sen = BOTH!\n";
        return false;
    }
    if (address >= 1 && address <= afe::c_AdcLast && sen == SENo) {
        logger().error() << "AFE5832 ADC register can only be read using SENe!\n";
        return false;
    }
    // Must stay ahead of the command loop, where sen indexes the three entries of c_SenBits.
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
        m_Window.write32(afe::c_AfeSpiMem + 4 * uint32_t(k),
                         afe::commandWord(c_SenBits[sen], a, values[k], false, k == n - 1));
    }
    m_Window.set32(afe::c_AfeSpiCtrl, afe::c_SpiStart);
    // This second wait is the completion check. False here means the commands were started but the
    // engine did not become idle in time.
    return waitNotBusy();
}

bool Afe5832Driver::writeAfe(int sen, uint16_t address, uint16_t value)
{
    return writeAfe(sen, address, std::vector<uint16_t>{value});
}

// ---- TX7516

Tx7516Driver::Tx7516Driver(int fd)
{
    m_Valid = mapWindow(m_Window, fd, tx::c_Offset, tx::c_Size, "Failed to mmap TX7516 memory!");
}

// With keepState false the control register is zeroed first, so the pulsers restart from the
// disabled state. With keepState true, pulsers that are enabled and show neither error flag are
// not written to at all.
void Tx7516Driver::enable(bool keepState)
{
    if (!keepState)
        m_Window.write16(tx::c_TxCtrl, 0);
    if (!(m_Window.read16(tx::c_TxCtrl) & tx::c_CtrlEnable)) {
        m_Window.write16(tx::c_TxCtrl, tx::c_CtrlEnable);
        return;
    }
    // A CRC error or thermal shutdown: enable with a reset of the pulsers.
    if (m_Window.read32(tx::c_TxStatus) & (tx::c_StatusCrc | tx::c_StatusThermal))
        m_Window.write16(tx::c_TxCtrl, tx::c_CtrlEnable | tx::c_CtrlReset);
}

void Tx7516Driver::clearStatus()
{
    m_Window.set32(tx::c_TxStatus, tx::c_StatusClear);
}
uint32_t Tx7516Driver::readStatus() const
{
    return m_Window.read32(tx::c_TxStatus);
}
uint32_t Tx7516Driver::readErrorA() const
{
    return m_Window.read32(tx::c_TxErrorA);
}
uint32_t Tx7516Driver::readErrorB() const
{
    return m_Window.read32(tx::c_TxErrorB);
}

// Unlike the AFE5832 version this one logs nothing; the callers choose the limit and report the
// timeout.
bool Tx7516Driver::waitNotBusy(int maxSleeps)
{
    return waitFor([this] { return !(m_Window.read32(tx::c_TxSpiTrig) & tx::c_SpiBusy); }, maxSleeps);
}

// Reads count words into values, which must already have that many elements. Device 3 addresses
// both pulsers and is accepted only for writes, since a read needs a single source.
bool Tx7516Driver::readPulser(int device, uint16_t address, int count, std::vector<uint32_t>& values)
{
    if (device != 1 && device != 2) {
        logger().error() << "TX7516 Invalid device ID " << device << " expected 1 or 2\n";
        return false;
    }
    if (count > tx::c_MaxReadWords) {
        logger().error() << "TX7516 SPI read maximum number of 128 words exceeded (" << count << ")!\n";
        return false;
    }
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    m_Window.write32(tx::c_TxSpiMem, tx::commandWord(uint32_t(device), address, count, true));
    m_Window.write32(tx::c_TxSpiData, 0);
    m_Window.set32(tx::c_TxSpiTrig, tx::c_SpiStart);
    // An engine still busy after the wait has not delivered this read: its
    // done bit may be the previous transfer's and the result words stale.
    const bool finished = waitNotBusy(c_Sleeps1s);
    if (!finished)
        logger().error() << "TX7516 SPI read access timed out after 1ms!\n";
    // One sample of the trigger register serves all the checks below, so the error, valid and busy
    // bits belong to the same moment. The error bit is reported even after a timeout.
    const uint32_t status = m_Window.read32(tx::c_TxSpiTrig);
    if (status & tx::c_SpiError) {
        logger().error() << "TX7516 SPI error occurred!";
        return false;
    }
    if (finished && (status & tx::c_SpiValid) && !(status & tx::c_SpiBusy)) {
        for (int k = 0; k < count; ++k)
            values[size_t(k)] = m_Window.read32(tx::c_TxSpiReadData + 4 * uint32_t(k));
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

// Sends up to c_MaxWriteWords words to pulser 1, pulser 2 or, with device 3, both. The header in
// the command memory carries the word count and the payload goes into the data memory.
bool Tx7516Driver::writePulser(int device, uint16_t address, const std::vector<uint32_t>& values)
{
    if (device < 1 || device > 3) {
        logger().error() << "TX7516 Invalid device ID " << device << " expected 1,2 or 3 (both)\n";
        return false;
    }
    const size_t n = values.size();
    if (n > size_t(tx::c_MaxWriteWords)) {
        logger().error() << "TX7516 SPI write maximum number of 126 words exceeded (" << n << ")!\n";
        return false;
    }
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    m_Window.write32(tx::c_TxSpiMem, tx::commandWord(uint32_t(device), address, int(n), false));
    for (size_t k = 0; k < n; ++k)
        m_Window.write32(tx::c_TxSpiData + 4 * uint32_t(k), values[k]);
    // A zero word follows the payload: for two values they go to offsets 0 and 4 and the zero to
    // offset 8. With a full payload it lands one word beyond the last value.
    m_Window.write32(tx::c_TxSpiData + 4 * uint32_t(n), 0);
    m_Window.set32(tx::c_TxSpiTrig, tx::c_SpiStart);
    if (!waitNotBusy(c_Sleeps100ms)) {
        logger().error() << "TX7516 SPI is still busy after 100ms!\n";
        return false;
    }
    if (m_Window.read32(tx::c_TxSpiTrig) & tx::c_SpiError) {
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
    m_Valid = mapWindow(m_Window, fd, host::c_Offset, host::c_Size, "Failed to mmap scan converter memory!");
}

// Writes the whole register, so switching off clears every bit in it, while the setters below
// change just their own bit.
void HostDriver::setProbeCtrl(bool on)
{
    m_Window.write32(host::c_ProbeCtrl, on ? host::c_ProbeInterfaceOn : 0);
}

void HostDriver::setHighVoltageEnabled(bool on)
{
    if (on)
        m_Window.set32(host::c_HvCtrl, host::c_HvEnable);
    else
        m_Window.clear32(host::c_HvCtrl, host::c_HvEnable);
}

uint32_t HostDriver::readIrqPending() const
{
    return m_Window.read32(host::c_IrqPending);
}
void HostDriver::acknowledgeIrq(uint32_t bits)
{
    m_Window.write32(host::c_IrqAcknowledge, bits);
}

// Test mode and LSB mode share c_ZbtCtrl. Setting or clearing the single bit keeps the other mode
// as it is.
void HostDriver::setZbtTestMode(bool on)
{
    if (on)
        m_Window.set32(host::c_ZbtCtrl, host::c_ZbtTestMode);
    else
        m_Window.clear32(host::c_ZbtCtrl, host::c_ZbtTestMode);
}

void HostDriver::setZbtLsbMode(bool on)
{
    if (on)
        m_Window.set32(host::c_ZbtCtrl, host::c_ZbtLsbMode);
    else
        m_Window.clear32(host::c_ZbtCtrl, host::c_ZbtLsbMode);
}

// ---- ZBT

ZbtDriver::ZbtDriver(int fd, HostDriver& host)
    : m_Host(host)
{
    m_Valid = mapWindow(m_Window, fd, zbt::c_Offset, zbt::c_Size, "Failed to mmap ZBT memory!\n");
}

// Indexes count 32-bit words, hence the factor 4 for the byte offset. A write beyond the memory is
// dropped without a message.
void ZbtDriver::writeWord(uint32_t index, int32_t value)
{
    if (index < c_Words)
        m_Window.write32(index * 4, static_cast<uint32_t>(value));
}

void ZbtDriver::writeBlock(uint32_t start, const std::vector<int32_t>& values)
{
    for (size_t k = 0; k < values.size(); ++k) {
        // The sum is formed in 64 bits so that it cannot wrap. With start = 0xFFFFFFFF and k = 1 a
        // 32-bit sum would be 0 and overwrite the first word; here it exceeds c_Words and is
        // skipped.
        const uint64_t index = uint64_t(start) + k;
        if (index < c_Words)
            m_Window.write32(uint32_t(index) * 4, static_cast<uint32_t>(values[k]));
    }
}

// Returns 0 outside the memory, which the caller cannot tell from a stored 0.
int32_t ZbtDriver::readWord(uint32_t index) const
{
    return index < c_Words ? static_cast<int32_t>(m_Window.read32(index * 4)) : 0;
}

// The result has exactly count elements, with zeros for words past the end; a count of 0 or less
// gives an empty vector.
std::vector<int32_t> ZbtDriver::readBlock(uint32_t start, int count) const
{
    std::vector<int32_t> values(count > 0 ? size_t(count) : 0);
    for (size_t k = 0; k < values.size(); ++k) {
        const uint64_t index = uint64_t(start) + k;
        values[k] = index < c_Words ? static_cast<int32_t>(m_Window.read32(uint32_t(index) * 4)) : 0;
    }
    return values;
}
