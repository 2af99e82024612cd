/*
 * Drives an AFE5832 through a memory-mapped register window: brings up its LVDS link, checks the
 * link with a ramp pattern, switches test patterns and reads, writes or dumps its registers. The
 * chip's own registers are reached over SPI: writeAfe and readAfe check their arguments, wait for
 * the engine, let loadCommands fill the command memory, start the engine and poll for the end,
 * holding a running scan in UPDATE meanwhile. The power and HPF setters only store values in
 * members; controlWord gathers them and waitLvdsAligned writes them out, so they take effect at
 * the next link restart, normally inside enable.
 */
#include "varnisk/AFE5832.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "platform/Clock.h"
#include "platform/pl/AfeBlock.h"
#include "varnisk/BeFo.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/DumpText.h"
#include "varnisk/RegDump.h"
#include "varnisk/Scan.h"

#include <QPair>
#include <QTextStream>

#include <cstring>

using namespace quellmar::pl::afe;

namespace {

// Test-pattern registers read back before they are changed: registers 2
// to 4, and each pattern group G to G + 2.
constexpr int c_PatternReadCount = 3;
// Bits a disabling write keeps in the group's first and third register.
constexpr uint16_t c_GroupFirstKeep = 0xFFC0;
// Keeps bits 2 to 7 only, so unlike the first mask it also clears the whole upper byte: 0xFFFF
// becomes 0x00FC.
constexpr uint16_t c_GroupThirdKeep = 0x00FC;

// The power-up: the PLL lock wait, the alignment attempts, each of up to 10
// link restarts of 100 polls 100 us apart, and the settling of the ramp.
constexpr int c_PllLockTimeoutMs = 1000;
// The counts multiply: 10 attempts of 10 restarts of 100 polls at 100 us add up to about 10 s of
// sleeping before enable() gives up, not counting ramp settling and SPI transfers.
constexpr int c_AlignAttempts = 10;
constexpr int c_AlignRestarts = 10;
constexpr int c_AlignPolls = 100;
constexpr int c_AlignPollUs = 100;
constexpr int c_RampSettleUs = 1000;
constexpr int c_SpiPollUs = 100;

constexpr WindowRow c_Rows[] = {
    {"AfeCtrl", c_AfeCtrl, 1},
    {"AfeStatus", c_AfeStatus, 1},
    {"AfeLvdsDly", c_AfeLvdsDly, 1},
    {"AfeDTgcCtrl", c_AfeDTgcCtrl, 1},
    {"AfeFastPwrUp", c_AfeFastPwrUp, 1},
    {"AfeTxTrigCtrl", c_AfeTxTrigCtrl, 1},
    {"AfeRampCtrl", c_AfeRampCtrl, 1},
    {"AfeSpiMem", c_AfeSpiMem, c_SpiMemWords},
    {"AfeSpiInitMem", c_AfeSpiInitMem, c_SpiMemWords},
    {"AfeSpiCtrl", c_AfeSpiCtrl, 1},
    {"AfeDClkMonitor", c_AfeDClkMonitor, c_DClkMonitorWords},
};

// One run of consecutive registers that dumpAfeMem fetches with a single readAfe call and prints
// under one name.
struct MemGroup {
    const char* name;
    AFE5832::AfeSEN sen;
    uint16_t first;
    int count;
};

// Counts include both ends, hence the + 1. The ADC run starts at 1 because readAfe refuses
// register 0, so its count equals its last address; it uses SENe because readAfe refuses SENo for
// that range.
constexpr MemGroup c_MemGroups[] = {
    {"ADC", AFE5832::SENe, 1, c_AdcLast},
    {"VCAe", AFE5832::SENe, c_VcaFirst, c_VcaLast - c_VcaFirst + 1},
    {"VCAo", AFE5832::SENo, c_VcaFirst, c_VcaLast - c_VcaFirst + 1},
    {"DTGCe", AFE5832::SENe, c_DtgcFirst, c_DtgcLast - c_DtgcFirst + 1},
    {"DTGCo", AFE5832::SENo, c_DtgcFirst, c_DtgcLast - c_DtgcFirst + 1},
};

// Callers pass a fresh reading of the control register, taken after the wait gave up, so the value
// shown may differ from the last one polled.
QString busyText(const char* after, uint32_t ctrl)
{
    return QString("The AFE5832 is still busy after %1 0x%2").arg(after, dumpText::hex(ctrl, 2));
}

// Pads to three hex digits, or to four for addresses above c_DtgcLast.
void logUndefined(int address)
{
    LOGE << QString("Address 0x%1 is undefined in AFE5832!").arg(address, address > c_DtgcLast ? 4 : 3, 16, QChar('0'));
}

QString spaces(int n)
{
    return QString(qMax(0, n), QChar(' '));
}

} // namespace

// ---------------------------------------------------------------------------
// Words and tables

bool AFE5832::isDefinedAddress(int address)
{
    return isDefinedRegister(address);
}

// The qualified call is needed: inside the class the plain name would find this member instead of
// the namespace function.
uint32_t AFE5832::commandWord(AfeSEN sen, uint16_t address, uint16_t value, bool read, bool last)
{
    return quellmar::pl::afe::commandWord(uint32_t(sen), address, value, read, last);
}

// Busy and NotBusy look at the busy bit alone and ignore the read-done bit. ReadDone wants
// read-done set with busy clear, and Idle wants both clear, so a finished read counts as NotBusy
// but not as Idle.
bool AFE5832::spiStateHolds(SpiState state, uint32_t ctrl)
{
    switch (state) {
    case Busy:
        return ctrl & c_SpiBusy;
    case NotBusy:
        return !(ctrl & c_SpiBusy);
    case ReadDone:
        return (ctrl & (c_SpiBusy | c_SpiReadDone)) == c_SpiReadDone;
    case Idle:
        return !(ctrl & (c_SpiBusy | c_SpiReadDone));
    }
    // Reached only with a value outside the listed states; a wait for such a state runs until its
    // polls are used up.
    return false;
}

uint16_t AFE5832::delayToTaps(int picoseconds)
{
    // Adding 0.5 before the cast rounds a non-negative delay to the nearest tap: 2.4 taps give 2
    // and 2.5 taps give 3. Larger results are capped at c_MaxTaps below.
    const int taps = static_cast<int>(picoseconds / c_PsPerTap + 0.5);
    return static_cast<uint16_t>(qMin(taps, c_MaxTaps));
}

// Turns the sweep into index pairs. For 1,1,2,1,1,2 the leading 1 opens 0..0, the change at index
// 2 closes it as 0..2, the change at 3 opens 2..3 and the one at 5 extends it to 2..5, giving
// "DClk edges: 0..2 2..5". An empty result means the sweep is not usable; a constant sweep of
// another non-zero value still returns the heading without pairs.
QString AFE5832::dclkEdges(const QList<uint32_t>& m)
{
    if (m.isEmpty() || m[0] == 0)
        return QString();
    // Each pair spans a run of 1s (or marks a step between other values).
    QList<QPair<int, int>> pairs;
    // A sweep that begins inside a run has no left edge to find, so index 0 stands in for it. If
    // the run never ends, the pair stays 0..0.
    if (m[0] == 1)
        pairs.append({0, 0});
    for (int k = 1; k < m.size(); ++k) {
        if (m[k] != m[k - 1]) {
            // Leaving a run of 1s moves the right end of the pair opened on entry instead of
            // adding a new pair.
            if (m[k - 1] == 1 && !pairs.isEmpty())
                pairs.last().second = k;
            else
                pairs.append({k - 1, k});
        }
        // A zero before the last word rejects the whole sweep; only the last word may be zero.
        if (k < m.size() - 1 && m[k] == 0)
            return QString();
    }
    QStringList texts;
    for (const auto& p : pairs)
        texts << QString("%1..%2").arg(p.first).arg(p.second);
    return "DClk edges: " + texts.join(' ');
}

// ---------------------------------------------------------------------------
// Object and window

AFE5832* AFE5832::create(int fd, CtrlVarnisk* parent)
{
    auto* object = new AFE5832(fd, parent);
    // A constructor cannot return failure, so the check happens here and callers get either a
    // usable object or nullptr.
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

AFE5832::AFE5832(int fd, CtrlVarnisk* parent)
    : QObject(parent)
{
    if (!parent)
        return;
    m_Scan = parent->getScan();
    m_BeFo = parent->getBeFo();
    // Later methods use both pointers without a null check, so the window is not even mapped when
    // one is missing.
    if (!m_Scan || !m_BeFo)
        return;
    m_Valid = m_Window.map(fd, c_Offset, c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap AFE5832 memory!";
}

AFE5832::~AFE5832() = default;

uint32_t AFE5832::spiCtrl() const
{
    return m_Window.read32(c_AfeSpiCtrl);
}

void AFE5832::startSpi()
{
    // Or-ing into the current value keeps the other control bits. The command memory must be
    // loaded before this.
    m_Window.write32(c_AfeSpiCtrl, spiCtrl() | c_SpiStart);
}

// ---------------------------------------------------------------------------
// SPI engine

bool AFE5832::waitSpi(SpiState state, int polls)
{
    // Sleeps after each unsuccessful look, so the limit is the number of polls times 100 us: 1000
    // polls last at least 100 ms. With zero polls it returns false without reading the register.
    for (int i = 0; i < polls; ++i) {
        if (spiStateHolds(state, spiCtrl()))
            return true;
        quellmar::sleepUs(c_SpiPollUs);
    }
    return false;
}

// Fills the command memory with one word per register; a null list makes read commands with value
// 0. Address 5 with count 3 puts registers 5, 6 and 7 at byte offsets 0, 4 and 8 and marks the
// third as last. Callers must pass a count of at least 1, and must not start the engine when this
// returns false, since the memory may then be partly filled.
bool AFE5832::loadCommands(AfeSEN sen, uint16_t addr, int count, const QList<unsigned short>* values)
{
    if (!isDefinedAddress(addr)) {
        logUndefined(addr);
        return false;
    }
    const bool read = values == nullptr;
    for (int i = 0; i < count; ++i) {
        const uint32_t offset = c_AfeSpiMem + 4 * i;
        m_Window.write32(offset, commandWord(sen, uint16_t(addr + i), read ? 0 : values->at(i), read, false));
        // Only the final command gets the last mark; before that, the next address is checked
        // ahead of writing its command, so a run that crosses into an undefined address stops
        // there.
        if (i == count - 1) {
            m_Window.write32(offset, m_Window.read32(offset) | c_CmdLast);
        } else if (!isDefinedAddress(addr + i + 1)) {
            logUndefined(addr + i + 1);
            return false;
        }
    }
    return true;
}

// All values go to consecutive registers starting at addr in one transfer. Returns true only once
// the engine has gone idle again.
bool AFE5832::writeAfe(AfeSEN sen, uint16_t addr, QList<unsigned short>& values)
{
    if (addr == 0 && sen != BOTH) {
        LOGE << "AFE5832 Global register requires sen = BOTH!";
        return false;
    }
    if (addr >= 1 && addr <= c_AdcLast && sen == SENo) {
        LOGE << "AFE5832 ADC register can only be read using SENe!";
        return false;
    }
    // Register 0 is left out because the first check has already forced it to BOTH. The enum can
    // still carry another value through a cast.
    if (addr != 0 && sen != SENe && sen != SENo && sen != BOTH) {
        LOGE << "Invalid SEN " << uint32_t(sen) << "!";
        return false;
    }
    // Starting the engine without a command of this call would replay
    // whatever the command memory still holds.
    if (values.isEmpty()) {
        LOGE << "AFE5832 write without values refused";
        return false;
    }
    // The command memory is filled only when the engine is idle, so a transfer in progress does
    // not get its commands replaced.
    if (!waitSpi(NotBusy, c_ShortPolls)) {
        LOGE << busyText("100ms", spiCtrl());
        return false;
    }
    if (!loadCommands(sen, addr, values.size(), &values))
        return false;

    bool done;
    // A running scan is put in UPDATE for the transfer and back to RUN before the result is looked
    // at, so a timeout does not leave it held. Other scan states are left as they are.
    if (m_Scan->getAcqState() == Scan::RUN) {
        m_Scan->setAcqState(Scan::UPDATE);
        startSpi();
        done = waitSpi(NotBusy, c_ShortPolls);
        m_Scan->setAcqState(Scan::RUN);
    } else {
        startSpi();
        done = waitSpi(NotBusy, c_ShortPolls);
    }
    if (!done) {
        LOGE << busyText("100ms", spiCtrl());
        return false;
    }
    return true;
}

bool AFE5832::writeAfe(AfeSEN sen, uint16_t addr, uint16_t value)
{
    // The list overload takes a non-const reference, so it needs a named list rather than a
    // temporary.
    QList<unsigned short> values{value};
    return writeAfe(sen, addr, values);
}

// Appends to values without clearing it, so callers that index the result from 0 must pass an
// empty list. Nothing is appended on failure.
bool AFE5832::readAfe(AfeSEN sen, uint16_t addr, int count, QList<unsigned short>& values)
{
    if (sen == BOTH) {
        LOGE << "AFE5832 simultaneous read is not allowed!";
        return false;
    }
    if (sen != SENe && sen != SENo) {
        LOGE << "Invalid SEN " << uint32_t(sen) << "!";
        return false;
    }
    if (addr == 0) {
        LOGE << "AFE5832 Global register is write-only!";
        return false;
    }
    if (sen == SENo && addr >= 1 && addr <= c_AdcLast) {
        LOGE << "AFE5832 ADC register can only be read using SENe!";
        return false;
    }
    if (count < 1) {
        LOGE << "AFE5832 read of " << count << " registers refused";
        return false;
    }
    if (!waitSpi(NotBusy, c_ShortPolls)) {
        LOGE << busyText("100ms", spiCtrl());
        return false;
    }
    if (!loadCommands(sen, addr, count, nullptr))
        return false;

    // Decided after loading, so a refused address returns without touching the scan state.
    const bool restore = m_Scan->getAcqState() == Scan::RUN;
    if (restore)
        m_Scan->setAcqState(Scan::UPDATE);
    startSpi();
    // Waiting for NotBusy would not be enough: the read-done bit must also be set before the
    // memory is taken as results.
    const bool done = waitSpi(ReadDone, c_LongPolls);
    if (done) {
        // Results come back in the words that held the commands, so word i belongs to register
        // addr + i; the mask drops the bits outside the value.
        for (int i = 0; i < count; ++i)
            values.append(static_cast<unsigned short>(m_Window.read32(c_AfeSpiMem + 4 * i) & c_CmdValueMask));
    } else {
        LOGE << busyText("1s", spiCtrl());
    }
    if (restore)
        m_Scan->setAcqState(Scan::RUN);
    return done;
}

// Leaves value unchanged when the read fails.
bool AFE5832::readAfe(AfeSEN sen, uint16_t addr, uint16_t& value)
{
    QList<unsigned short> values;
    if (!readAfe(sen, addr, 1, values))
        return false;
    value = values.first();
    return true;
}

// Reads the chip over SPI, so a running scan is held once per group. A group that cannot be read
// prints as empty braces and the dump goes on with the next.
void AFE5832::dumpAfeMem(QTextStream& stream, int indent, int step)
{
    stream << spaces(indent) << "--- AFE5832 --- {\n";
    for (const MemGroup& group : c_MemGroups) {
        stream << spaces(indent + step) << group.name << " {\n";
        QList<unsigned short> values;
        if (readAfe(group.sen, group.first, group.count, values)) {
            // "AA: VVVV" (upper-case hex, at least 2 and 4 digits) after the
            // indent, formatted in a char buffer.
            const size_t pad = size_t(qMax(0, indent + 2 * step));
            dumpText::Chunk text(stream);
            for (int i = 0; i < values.size(); ++i) {
                // Room for the longest line: the indent, up to 16 address digits, the colon and
                // space, 4 value digits and the newline. The commit below passes the real end,
                // which is usually shorter; address 10 with value 31 gives "0A: 001F".
                char* out = text.line(pad + 16 + 2 + 4 + 1);
                std::memset(out, ' ', pad);
                out += pad;
                out = dumpText::put(out, uint64_t(group.first + i), 2);
                *out++ = ':';
                *out++ = ' ';
                out = dumpText::put(out, values[i], 4);
                *out++ = '\n';
                text.commit(out);
            }
        }
        stream << spaces(indent + step) << "}\n";
    }
    stream << spaces(indent) << "}\n";
}

void AFE5832::dump(QTextStream& stream, int indent, int step)
{
    // Covers the window's own registers rather than those behind SPI, so no transfer is started
    // here and the scan state is not changed.
    dumpWindowRows(stream, indent, step, QStringLiteral("AFE5832 Control"), QStringLiteral("****"), m_Window, c_Rows);
}

// ---------------------------------------------------------------------------
// Power-up and modes

uint32_t AFE5832::controlWord() const
{
    // Builds the whole word from the members instead of the register, so bits set elsewhere are
    // not carried over. Each mode code is masked before its shift so that it cannot spill into the
    // neighbouring field.
    return c_CtrlEnable | (m_LvdsAutoDelay ? c_CtrlLvdsAutoDelay : 0) | c_CtrlBit3 |
        (uint32_t(m_IdlePwr) & c_CtrlCodeMask) << c_CtrlIdlePwrShift | (m_TxFastPowerDown ? c_CtrlTxFastPwrDown : 0) |
        (uint32_t(m_HpfAssert) & c_CtrlCodeMask) << c_CtrlHpfAssertShift |
        (uint32_t(m_HpfRelease) & c_CtrlCodeMask) << c_CtrlHpfReleaseShift | c_CtrlBit12 |
        m_CtrlHigh << c_CtrlHighShift | c_CtrlBit31;
}

bool AFE5832::isAligned() const
{
    // Compares with the full mask because every link bit must be set; a non-zero test would accept
    // a partly raised link.
    return (m_Window.read32(c_AfeStatus) & c_StatusLinkUp) == c_StatusLinkUp;
}

uint32_t AFE5832::getLvdsDelayTabCount() const
{
    // This is the tap count reported in the status register, not the m_LvdsDelay kept by
    // setLvdsDelay.
    return (m_Window.read32(c_AfeStatus) >> c_StatusDelayShift) & c_StatusDelayMask;
}

bool AFE5832::isLvdsAutoDelayEnabled() const
{
    // Reads the register, so a changed m_LvdsAutoDelay shows here only after the control word has
    // been written again.
    return m_Window.read32(c_AfeCtrl) & c_CtrlLvdsAutoDelay;
}

void AFE5832::clearErrorFlags()
{
    m_Window.write32(c_AfeCtrl, m_Window.read32(c_AfeCtrl) | c_CtrlClearErrors);
}

// retries counts every restart including the first, so 3 means three restarts and at most two
// retry messages. Zero or fewer returns false without touching the link.
bool AFE5832::waitLvdsAligned(const int& retries, const int& polls, const int& delayUs)
{
    if (retries <= 0)
        return false;
    const uint32_t word = controlWord();
    for (int attempt = 1; attempt <= retries; ++attempt) {
        // Dropping the enable bit first and then writing the full word makes each pass a real
        // restart. This is also the point where the stored settings reach the hardware.
        m_Window.write32(c_AfeCtrl, m_Window.read32(c_AfeCtrl) & ~c_CtrlEnable);
        m_Window.write32(c_AfeCtrl, word);
        for (int p = 0; p < polls; ++p) {
            quellmar::sleepUs(delayUs);
            if (isAligned())
                return true;
        }
        if (attempt < retries)
            LOGD << "AFE LVDS alignment retry " << attempt;
    }
    return false;
}

bool AFE5832::enable()
{
    const BeFo::PllStatus clock = m_BeFo->getRxClockStatus();
    // Any other clock status goes straight on without asking for the RX clock again.
    if (clock == BeFo::PowerDown || clock == BeFo::NotLocked) {
        if (!m_BeFo->enableRxClock(c_PllLockTimeoutMs)) {
            LOGE << "RX PLL failed to lock after 1sec!";
            emit enableChanged(false);
            return false;
        }
    }
    // On this path the control word is not written, so settings stored since the last restart are
    // not applied.
    if (isAligned()) {
        LOGD << "AFE is already aligned!";
        emit enableChanged(true);
        return true;
    }

    m_Window.write32(c_AfeTxTrigCtrl, m_Window.read32(c_AfeTxTrigCtrl) | c_TxTrigOn);
    const int64_t startNs = quellmar::monotonicNs();
    // The checker is switched on before the ramp pattern is sent and stays on across all attempts.
    m_Window.write32(c_AfeRampCtrl, m_Window.read32(c_AfeRampCtrl) | c_RampCheckerOn);

    bool aligned = false;
    // An attempt counts only when the link comes up and the ramp check passes as well; a failure
    // of either starts over with fresh link restarts. The ramp pattern may still be on during a
    // later attempt, as it is switched off only after the loop.
    for (int attempt = 0; attempt < c_AlignAttempts && !aligned; ++attempt) {
        aligned = waitLvdsAligned(c_AlignRestarts, c_AlignPolls, c_AlignPollUs);
        if (!aligned)
            continue;
        if (!setTestMode(TestMode::Ramp, c_RampLanes)) {
            LOGE << "Failed to enable Ramp test mode!";
            aligned = false;
            continue;
        }
        quellmar::sleepUs(c_RampSettleUs);
        // The whole word must match, so one differing bit fails the attempt.
        const uint32_t ramp = m_Window.read32(c_AfeRampCtrl);
        if (ramp == c_RampPass) {
            LOGD << "AFE Ramp test passed on all channels: 0x" << dumpText::hex(ramp, 4);
        } else {
            LOGE << "Some channels are not properly aligned 0x" << dumpText::hex(ramp, 4);
            aligned = false;
        }
    }

    // Checker and pattern are switched off after success and failure alike, so normal data
    // returns. Trouble here is logged but does not change the result.
    m_Window.write32(c_AfeRampCtrl, m_Window.read32(c_AfeRampCtrl) & ~c_RampCheckerOn);
    if (!setTestMode(TestMode::Off, c_RampLanes))
        LOGE << "Failed to disable Ramp test mode!";

    if (aligned)
        LOGD << QString("AFE LVDS alignment took %1us")
                    .arg(double(quellmar::monotonicNs() - startNs) / 1000.0, 0, 'f', 1);
    else
        LOGE << "AFE LVDS alignment has failed!";

    // One reading serves all the messages below, so they describe the same moment. They are for
    // diagnosis and do not affect the return value.
    const uint32_t status = m_Window.read32(c_AfeStatus);
    LOGD << QString("Status: 0x%1").arg(dumpText::hex(status, 8));
    if (status & c_StatusDclkAligned)
        LOGD << "DCLK is aligned";
    else
        LOGE << "DCLK is NOT aligned";
    if (status & c_StatusFclkAligned)
        LOGD << "FCLK is aligned";
    else
        LOGE << "FCLK is NOT aligned";
    if (status & c_StatusPllLocked)
        LOGD << "PLL  is locked";
    else
        LOGE << "PLL  is NOT locked";
    LOGD << "LVDS delay: " << ((status >> c_StatusDelayShift) & c_StatusDelayMask);

    logDClkSweep();

    emit enableChanged(aligned);
    return aligned;
}

void AFE5832::logDClkSweep()
{
    QList<uint32_t> sweep;
    sweep.reserve(c_DClkMonitorWords);
    // The whole sweep is read before decoding, because dclkEdges compares neighbouring words and
    // may reject it at any position but the last.
    for (int k = 0; k < c_DClkMonitorWords; ++k)
        sweep.append(m_Window.read32(c_AfeDClkMonitor + 4 * k));
    const QString edges = dclkEdges(sweep);
    if (edges.isEmpty())
        LOGE << "Uninitialized DClk sweep!";
    else
        LOGD << edges;
}

void AFE5832::disable()
{
    // Clears the enable bit alone; the other control bits and the RX clock are left as they are.
    m_Window.write32(c_AfeCtrl, m_Window.read32(c_AfeCtrl) & ~c_CtrlEnable);
    emit enableChanged(false);
}

void AFE5832::setEnabled(const bool& enabled)
{
    // The result of enable() is dropped here, so callers learn the outcome from enableChanged. The
    // call blocks for as long as the alignment takes.
    if (enabled)
        enable();
    else
        disable();
}

void AFE5832::setDisabled(const bool& disabled)
{
    setEnabled(!disabled);
}

void AFE5832::setLvdsDelay(const int& picoseconds)
{
    m_LvdsDelay = delayToTaps(picoseconds);
    // Reports the delay after rounding and capping, which can differ from the one requested.
    LOGD << QString("Set LVDS delay to %1 tabs => %2ps").arg(m_LvdsDelay).arg(m_LvdsDelay * c_PsPerTap, 0, 'f', 3);
}

void AFE5832::setIdlePowerDown(const AFE5832::IdlePwrState& state)
{
    // A refused value leaves the earlier setting in place.
    if (state == IdlePwrState::Clear) {
        LOGE << "IdlePwrState::Clear is for internal use only!";
        return;
    }
    m_IdlePwr = state;
}

void AFE5832::setHpfControl(const AFE5832::HpfAssert& assertCode, const AFE5832::HpfRelease& releaseCode)
{
    // Both codes are checked before either is stored, so a refused pair changes neither.
    if (assertCode == HpfAssert::Clear) {
        LOGE << "HpfAssert::Clear is for internal use only!";
        return;
    }
    if (releaseCode == HpfRelease::Clear) {
        LOGE << "HpfRelease::Clear is for internal use only!";
        return;
    }
    m_HpfAssert = assertCode;
    m_HpfRelease = releaseCode;
}

// Sets a pattern either globally, when channelMask equals c_RampLanes, or lane by lane for any
// other mask. The two ways exclude each other, so each path first switches the other off. Every
// change is a read followed by a write, and a failure returns at once, leaving the registers
// already written as they are.
bool AFE5832::setTestMode(const AFE5832::TestMode& mode, const uint16_t& channelMask)
{
    const QString modeName = Quellmar::enumToString(mode);
    const uint16_t code = static_cast<uint16_t>(mode) & c_PatternCodeMask;

    QList<unsigned short> ctrl;
    if (!readAfe(SENe, c_RegGlobalPattern, c_PatternReadCount, ctrl)) {
        LOGE << "Failed to read ADC Test control registers";
        return false;
    }
    // The list starts at register 2, so entry 0 is register 2 and entry 2 is register 4.
    const uint16_t reg2 = ctrl[0];
    const uint16_t reg4 = ctrl[2];

    auto readGroup = [this](uint16_t g, QList<unsigned short>& group) {
        if (readAfe(SENe, g, c_PatternReadCount, group))
            return true;
        LOGE << "Failed to read AFE individual test pattern select for register 0x" << dumpText::hex(g, 2);
        return false;
    };

    if (channelMask == c_RampLanes) {
        // The groups need clearing only when individual selection was on. Their codes go first and
        // the select bit last, before the global code is written.
        if (reg4 & c_IndividualSelect) {
            for (int groupStart : c_PatternGroups) {
                const uint16_t g = uint16_t(groupStart);
                QList<unsigned short> group;
                if (!readGroup(g, group))
                    return false;
                if (!writeAfe(SENe, g, uint16_t(group[0] & c_GroupFirstKeep))) {
                    LOGE << "Failed to disable individual test pattern for register 0x" << dumpText::hex(g, 2);
                    return false;
                }
                if (!writeAfe(SENe, uint16_t(g + 2), uint16_t(group[2] & c_GroupThirdKeep))) {
                    LOGE << "Failed to disable individual test pattern for register 0x" << dumpText::hex(g + 2, 2);
                    return false;
                }
            }
            if (!writeAfe(SENe, c_RegPatternSelect, uint16_t(reg4 & ~c_IndividualSelect))) {
                LOGE << "Failed to disable individual test pattern select";
                return false;
            }
        }
        if (!writeAfe(SENe, c_RegGlobalPattern,
                      uint16_t((reg2 & ~c_GlobalPatternBits) | code << c_GlobalPatternShift))) {
            LOGE << "Failed enable global test mode " << modeName;
            return false;
        }
        LOGD << "Global test mode set to " << modeName;
        return true;
    }

    // The global code is removed before individual selection is turned on, so that the two do not
    // overlap.
    if (reg2 & c_GlobalPatternBits) {
        if (!writeAfe(SENe, c_RegGlobalPattern, uint16_t(reg2 & ~c_GlobalPatternBits))) {
            LOGE << "Failed to disable global test mode";
            return false;
        }
    }
    if (!(reg4 & c_IndividualSelect)) {
        if (!writeAfe(SENe, c_RegPatternSelect, uint16_t(reg4 | c_IndividualSelect))) {
            LOGE << "Failed to enable individual test pattern select";
            return false;
        }
    }
    // Walks channelMask two lanes per register, four per group. With mask 0x0005 the first
    // register tests bits 1 and 2 and the second bits 4 and 8, so in both the even lane gets the
    // code and the odd lane is cleared.
    uint32_t bit = 1;
    for (int groupStart : c_PatternGroups) {
        const uint16_t g = uint16_t(groupStart);
        QList<unsigned short> group;
        if (!readGroup(g, group))
            return false;
        // r of 0 and 1 gives registers g and g + 2, which are entries 0 and 2 of the group; entry
        // 1 is read but not written.
        for (int r = 0; r < 2; ++r) {
            const uint16_t address = uint16_t(g + 2 * r);
            uint16_t value = group[2 * r];
            if (channelMask & bit)
                value |= code << c_EvenLaneShift;
            else
                value &= ~(c_PatternCodeMask << c_EvenLaneShift);
            if (channelMask & (bit << 1))
                value |= code << c_OddLaneShift;
            else
                value &= ~(c_PatternCodeMask << c_OddLaneShift);
            if (!writeAfe(SENe, address, value)) {
                LOGE << "Failed to enable individual test pattern for register 0x" << dumpText::hex(address, 2);
                return false;
            }
            bit <<= 2;
        }
    }
    LOGD << "Enabled test mode " << modeName << " for individual channels";
    return true;
}

// Flips the restart bit and puts it back: a bit that was 0 goes to 1 and returns to 0, and one
// that was 1 goes the other way. The value is read through SENe, since BOTH cannot be read, and
// written to BOTH, so both sides end with the value from SENe.
void AFE5832::resetDTGC()
{
    uint16_t modeSel = 0;
    if (!readAfe(SENe, c_RegModeSel, modeSel)) {
        LOGE << "Failed to read MODE_SEL";
        return;
    }
    const uint16_t toggled = modeSel ^ c_ModeSelDtgcRestart;
    if (!writeAfe(BOTH, c_RegModeSel, toggled))
        LOGE << "Failed to change MODE_SEL to 0x" << dumpText::hex(toggled, 4);
    // Runs even when the first write failed, because a write that timed out may still have reached
    // the chip.
    if (!writeAfe(BOTH, c_RegModeSel, modeSel))
        LOGE << "Failed to restore MODE_SEL to 0x" << dumpText::hex(modeSel, 4);
}
