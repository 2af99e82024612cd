/*
 * Answers bus accesses to the receive front-end's registers and plays the two chips and the link
 * behind them. Nothing runs in the background: onRead() and onWrite() first call update(), which
 * completes a transfer whose time is over and writes the DCLK sweep once the link is aligned.
 * Writes then start transfers or restarts, while status, ramp and SPI control words are worked out
 * at the moment they are read. Chip registers, engine and link live in m_S, which attach() points
 * at the shared slot; faults, timings and the command log belong to this object. status() reaches
 * linkAligned() with the lock already held, so lock() must allow nesting.
 */
#include "simboard/AfeBlockModel.h"

#include "platform/Clock.h"
#include "simboard/RxClockModel.h"
#include "simboard/VarniskPlDevice.h"

#include <stdexcept>

namespace quellmar::sim {

using namespace pl::afe;

namespace {

// defaultSweep() writes up to index 280, so this has to be at least 281.
constexpr int c_SweepWords = c_DClkMonitorWords;

// Gate for both directions: on a live chip an undefined address drops the write and reads as 0.
bool definedAddress(int a)
{
    return isDefinedRegister(a);
}

int64_t nowNs()
{
    return quellmar::clock().nowNs();
}

} // namespace

std::vector<uint32_t> AfeBlockModel::defaultSweep()
{
    // The eye of the DCLK: samples read 1 inside taps 160..280, 2 outside.
    std::vector<uint32_t> sweep(c_SweepWords, 2);
    for (int k = 160; k <= 280; ++k)
        sweep[k] = 1;
    return sweep;
}

void AfeBlockModel::attach()
{
    m_S = sharedSlot(m_Local);
}

void AfeBlockModel::reset()
{
    // Replacing the state also clears sweepWritten, so the next alignment fills the monitor again
    // after the loop below has zeroed it. Faults and timing switches are not touched and outlast a
    // reset.
    auto l = lock();
    *m_S = State();
    m_CommandLog.clear();
    for (uint64_t a = c_Base; a < c_Base + c_Size; a += 4)
        poke32(a, 0);
}

// --- SPI engine --------------------------------------------------------------

void AfeBlockModel::startTransfer()
{
    m_S->commandCount = 0;
    // Without a last-command bit the loop ends after c_SpiMemWords, which is also the size of
    // commands. The word that carries the bit is itself part of the transfer.
    for (int i = 0; i < c_SpiMemWords; ++i) {
        const uint32_t word = peek32(c_AfeSpiMem + 4 * i);
        // finishTransfer() works from this copy, so rewriting the command memory during the
        // transfer does not change what is sent.
        m_S->commands[m_S->commandCount++] = word;
        m_CommandLog.push_back(word);
        if (word & c_CmdLast)
            break;
    }
    ++m_S->transfers;
    m_S->busy = true;
    m_S->readDone = false;
    // The end time depends on commandCount, so it can only be set after the words are collected.
    m_S->doneAt = transferEnd(m_S->commandCount);
}

void AfeBlockModel::finishTransfer()
{
    bool anyRead = false;
    // Commands act in order: a chip reset in the middle wipes what earlier words wrote and leaves
    // later writes standing.
    for (uint32_t i = 0; i < m_S->commandCount; ++i) {
        const uint32_t word = m_S->commands[i];
        const int sen = int((word >> c_CmdSenShift) & c_CmdSenMask);
        const int address = int((word >> c_CmdAddressShift) & c_CmdAddressMask);
        if (word & c_CmdRead) {
            anyRead = true;
            // Both lines driving the data line at once: the low level wins.
            uint16_t value = 0xFFFF;
            bool driven = false;
            for (int line = 0; line < c_Lines; ++line) {
                if (sen & (1 << line)) {
                    // Starting from all ones, AND keeps a bit high only if each selected chip
                    // drives it high: 0x0FF0 and 0x00F3 give 0x00F0.
                    value &= readChip(line, address);
                    driven = true;
                }
            }
            if (!driven)
                value = 0;
            // Only the value bits are replaced; the command's own address and select bits stay in
            // the word.
            poke32(c_AfeSpiMem + 4 * i, (word & ~c_CmdValueMask) | value);
        } else {
            for (int line = 0; line < c_Lines; ++line)
                if (sen & (1 << line))
                    writeChip(line, address, uint16_t(word & c_CmdValueMask));
        }
    }
    m_S->busy = false;
    // A transfer of writes alone ends with read-done clear.
    m_S->readDone = anyRead;
}

void AfeBlockModel::writeChip(int line, int address, uint16_t value)
{
    if (m_Dead[line] || !definedAddress(address))
        return;
    // The global register is never stored. A reset clears only the chip on this line.
    if (address == c_RegGlobal) {
        // The reset bit of the global register clears the chip's
        // registers; it clears itself.
        if (value & c_GlobalReset)
            m_S->regs[line] = {};
        return;
    }
    if (address == c_RegModeSel && line == 0 && ((m_S->regs[line][address] ^ value) & c_ModeSelDtgcRestart))
        ++m_S->modeSelToggles;
    m_S->regs[line][address] = value;
}

uint16_t AfeBlockModel::readChip(int line, int address) const
{
    // Tested first, so a dead chip gives its dead value at any address, defined or not.
    if (m_Dead[line])
        return m_DeadValue[line];
    if (!definedAddress(address) || address == c_RegGlobal)
        return 0;
    // The mask clears all stuck bits, then the high ones are set again. With bit 0 stuck low and
    // bit 4 stuck high, a stored 0x0003 reads as 0x0012.
    return uint16_t((m_S->regs[line][address] & ~m_StuckMask[line]) | m_StuckHigh[line]);
}

// --- LVDS link ----------------------------------------------------------------

bool AfeBlockModel::pllLocked() const
{
    // With no device or no clock model the PLL counts as locked, so this block can be used on its
    // own.
    auto* clock = pl() ? pl()->modelAs<RxClockModel>() : nullptr;
    return clock ? clock->isLocked() : true;
}

bool AfeBlockModel::linkAligned() const
{
    auto l = lock();
    // Worked out afresh on each call: losing the PLL or the enable bit ends alignment at once, and
    // a PLL that locks again restores it without a restart. Each restart begins the wait anew, 300
    // us by default.
    return m_S->enabled && m_RestartsToAlign > 0 && m_S->restarts >= m_RestartsToAlign && pllLocked() &&
        elapsedNs(m_S->restartAt, nowNs()) >= m_AlignUs * 1000;
}

bool AfeBlockModel::dclkAligned() const
{
    // The never-aligns switches affect the status word only; the sweep and the ramp check go by
    // linkAligned().
    return !m_DclkNever && linkAligned();
}

bool AfeBlockModel::fclkAligned() const
{
    return !m_FclkNever && linkAligned();
}

uint32_t AfeBlockModel::status() const
{
    auto l = lock();
    return statusValue();
}

uint32_t AfeBlockModel::statusValue() const
{
    uint32_t status = 0;
    if (pllLocked())
        status |= c_StatusPllLocked;
    if (dclkAligned())
        status |= c_StatusDclkAligned;
    if (fclkAligned())
        status |= c_StatusFclkAligned;
    // The settled delay appears only when both clocks are aligned.
    if (dclkAligned() && fclkAligned())
        status |= (m_SettledTaps & c_StatusDelayMask) << c_StatusDelayShift;
    return status;
}

bool AfeBlockModel::laneCarriesRamp(int lane) const
{
    // Patterns are taken from the even line's chip alone, for all lanes.
    const auto& adc = m_S->regs[0];
    const bool individual = adc[c_RegPatternSelect] & c_IndividualSelect;
    if (!individual)
        return ((adc[c_RegGlobalPattern] >> c_GlobalPatternShift) & c_PatternCodeMask) == c_PatternCodeRamp;
    // Two lanes share a register: lane 5 uses entry 2 with the odd shift.
    const uint16_t reg = adc[c_LaneRegisters[lane / 2]];
    const int code = (reg >> (lane % 2 == 0 ? c_EvenLaneShift : c_OddLaneShift)) & c_PatternCodeMask;
    return code == c_PatternCodeRamp;
}

uint32_t AfeBlockModel::rampValue() const
{
    // Lane bits are never taken from storage; with the checker off or the link unaligned they read
    // as 0.
    const uint32_t stored = peek32(c_AfeRampCtrl) & ~c_RampLanes;
    if (!(stored & c_RampCheckerOn) || !linkAligned())
        return stored;
    uint32_t lanes = 0;
    for (int lane = 0; lane < c_Lanes; ++lane)
        if (laneCarriesRamp(lane) && !(m_BadLanes & (1u << lane)))
            lanes |= 1u << lane;
    return stored | lanes;
}

void AfeBlockModel::update()
{
    if (transferOver(m_S->doneAt))
        finishTransfer();
    // Happens once per reset, even if the link aligns again later, so a sweep set afterwards is
    // not written. A short sweep leaves the remaining words as they are, a long one is cut.
    if (!m_S->sweepWritten && linkAligned()) {
        m_S->sweepWritten = true;
        for (size_t k = 0; k < m_Sweep.size() && k < size_t(c_SweepWords); ++k)
            poke32(c_AfeDClkMonitor + 4 * k, m_Sweep[k]);
    }
}

// --- Bus ------------------------------------------------------------------------

void AfeBlockModel::onRead(uint64_t offset, unsigned)
{
    update();
    // A narrow read inside a word still refreshes the whole word.
    const uint64_t word = offset & ~uint64_t(3);
    if (word == c_AfeStatus)
        poke32(word, statusValue());
    else if (word == c_AfeRampCtrl)
        poke32(word, rampValue());
    else if (word == c_AfeSpiCtrl)
        poke32(word,
               (peek32(word) & ~(c_SpiBusy | c_SpiReadDone)) | (m_S->busy ? c_SpiBusy : 0) |
                   (m_S->readDone ? c_SpiReadDone : 0));
}

void AfeBlockModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    // Finishing a due transfer first clears busy; otherwise a start written after its end would be
    // ignored.
    update();
    const uint64_t word = offset & ~uint64_t(3);
    if (word == c_AfeStatus)
        return; // read only
    storeWrite(offset, width, value);
    // Decisions below use the stored word, not the raw value, which may cover only part of it.
    const uint32_t v = peek32(word);
    if (word == c_AfeCtrl) {
        if (v & c_CtrlClearErrors) {
            ++m_S->errorClears;
            poke32(word, v & ~c_CtrlClearErrors);
        }
        const bool enable = v & c_CtrlEnable;
        // Only a rising edge restarts the link; writing the enable bit again while it is set
        // changes nothing.
        if (enable && !m_S->enabled) {
            ++m_S->restarts;
            m_S->restartAt = stampAt(nowNs());
        }
        m_S->enabled = enable;
    } else if (word == c_AfeSpiCtrl) {
        if ((v & c_SpiStart) && !m_S->busy)
            startTransfer();
        // The start bit clears itself, and busy and read-done always come from the engine,
        // whatever was written.
        poke32(word,
               (v & ~(c_SpiStart | c_SpiBusy | c_SpiReadDone)) | (m_S->busy ? c_SpiBusy : 0) |
                   (m_S->readDone ? c_SpiReadDone : 0));
    } else if (word == c_AfeRampCtrl) {
        poke32(word, v & c_RampCheckerOn);
    }
}

// --- Switches -------------------------------------------------------------------

void AfeBlockModel::setDeadLine(int line, bool dead, uint16_t deadValue)
{
    auto l = lock();
    // The register file is kept, so a revived chip answers with its old contents. A line other
    // than 0 or 1 throws.
    m_Dead.at(line) = dead;
    m_DeadValue.at(line) = deadValue;
}

void AfeBlockModel::setStuckBit(int line, int bit, bool high)
{
    if (bit < 0 || bit > 15)
        throw std::out_of_range("AFE5832 data bits are 0..15");
    auto l = lock();
    const uint16_t mask = uint16_t(1u << bit);
    // The last call for a bit decides its level, and a high bit is always in the mask too, as
    // readChip() needs.
    m_StuckMask.at(line) |= mask;
    if (high)
        m_StuckHigh.at(line) |= mask;
    else
        m_StuckHigh.at(line) &= uint16_t(~mask);
}

void AfeBlockModel::clearStuckBits()
{
    auto l = lock();
    m_StuckMask = {};
    m_StuckHigh = {};
}

uint16_t AfeBlockModel::chipRegister(int line, int address) const
{
    auto l = lock();
    // Shows the stored value, past dead and stuck faults. It does not call update(), so a transfer
    // that is due shows only after the next bus access.
    return m_S->regs.at(line).at(address);
}

void AfeBlockModel::setChipRegister(int line, int address, uint16_t value)
{
    auto l = lock();
    // Bypasses writeChip(): no reset takes place and no MODE_SEL change is counted.
    m_S->regs.at(line).at(address) = value;
}

int AfeBlockModel::transfers() const
{
    auto l = lock();
    return m_S->transfers;
}

std::vector<uint32_t> AfeBlockModel::lastCommands() const
{
    auto l = lock();
    return std::vector<uint32_t>(m_S->commands, m_S->commands + m_S->commandCount);
}

std::vector<uint32_t> AfeBlockModel::commandLog() const
{
    auto l = lock();
    // Holds only transfers started through this object, whereas lastCommands() reads the shared
    // state.
    return m_CommandLog;
}

int AfeBlockModel::modeSelToggles() const
{
    auto l = lock();
    return m_S->modeSelToggles;
}

void AfeBlockModel::setRestartsToAlign(int restarts)
{
    auto l = lock();
    m_RestartsToAlign = restarts;
}

void AfeBlockModel::setAlignTimeUs(int64_t us)
{
    auto l = lock();
    // Also applies to a wait already under way, since the time is compared when alignment is asked
    // for.
    m_AlignUs = us;
}

void AfeBlockModel::setDclkNeverAligns(bool never)
{
    auto l = lock();
    m_DclkNever = never;
}

void AfeBlockModel::setFclkNeverAligns(bool never)
{
    auto l = lock();
    m_FclkNever = never;
}

void AfeBlockModel::setSettledDelayTaps(uint32_t taps)
{
    auto l = lock();
    m_SettledTaps = taps;
}

void AfeBlockModel::setBadLanes(uint16_t lanes)
{
    auto l = lock();
    m_BadLanes = lanes;
}

void AfeBlockModel::setDClkSweep(const std::vector<uint32_t>& sweep)
{
    auto l = lock();
    m_Sweep = sweep;
}

int AfeBlockModel::restarts() const
{
    auto l = lock();
    return m_S->restarts;
}

int AfeBlockModel::errorClears() const
{
    auto l = lock();
    return m_S->errorClears;
}

} // namespace quellmar::sim
