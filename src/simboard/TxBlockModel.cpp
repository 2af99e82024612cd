#include "simboard/TxBlockModel.h"

#include <stdexcept>

namespace quellmar::sim {

using pl::tx::c_CtrlReset;
using pl::tx::c_ReadDataWord;
using pl::tx::c_SpiBusy;
using pl::tx::c_SpiError;
using pl::tx::c_SpiStart;
using pl::tx::c_SpiValid;
using pl::tx::c_StatusClear;
using pl::tx::c_StatusCrc;
using pl::tx::c_StatusThermal;
using pl::tx::c_StatusTiming;
using pl::tx::c_StatusTrSwitch;

namespace {

constexpr uint32_t c_SpiStatusBits = pl::tx::c_SpiState;
constexpr int c_PageSelect = pl::tx::c_RegPageSelect;

} // namespace

void TxBlockModel::attach()
{
    m_S = sharedSlot(m_Local);
}

void TxBlockModel::reset()
{
    auto l = lock();
    *m_S = State();
    m_FailAt = 0;
    m_CommandLog.clear();
    for (uint64_t a = c_Base; a < c_Base + c_Size; a += 4)
        poke32(a, 0);
}

uint32_t TxBlockModel::readChip(int chip, int address) const
{
    const Chip& c = m_S->chips[chip - 1];
    address &= pl::tx::c_CmdAddressMask;
    const auto& stuck = m_StuckBits[size_t(chip - 1)];
    if (address < c_GlobalRegisters)
        return stuck[0].apply(c.global[address]);
    const uint32_t select = c.global[c_PageSelect] & ((1u << c_Pages) - 1);
    if (select == 0)
        return 0;
    const int p = __builtin_ctz(select); // the lowest selected page answers
    return stuck[size_t(1 + p)].apply(c.pages[size_t(p)][size_t(address - c_GlobalRegisters)]);
}

void TxBlockModel::writeChip(int chip, int address, uint32_t value)
{
    Chip& c = m_S->chips[chip - 1];
    address &= pl::tx::c_CmdAddressMask;
    if (address < c_GlobalRegisters) {
        c.global[address] = value;
        return;
    }
    const uint32_t select = c.global[c_PageSelect] & ((1u << c_Pages) - 1);
    for (int p = 0; p < c_Pages; ++p)
        if (select & (1u << p))
            c.pages[p][address - c_GlobalRegisters] = value;
}

void TxBlockModel::startTransfer()
{
    m_S->command = peek32(c_TxSpiMem);
    m_CommandLog.push_back(m_S->command);
    ++m_S->transfers;
    m_S->busy = true;
    m_S->error = false;
    m_S->failThis = m_FailAt > 0 && --m_FailAt == 0;
    if (m_ValidClearedOnStart)
        m_S->valid = false;
    const int64_t words = ((m_S->command >> pl::tx::c_CmdCountShift) & pl::tx::c_CmdCountMask) + 1;
    m_S->doneAt = transferEnd(words);
}

void TxBlockModel::finishTransfer()
{
    m_S->busy = false;
    const int address = int(m_S->command & pl::tx::c_CmdAddressMask);
    const bool read = m_S->command & pl::tx::c_CmdRead;
    const int chips = int((m_S->command >> pl::tx::c_CmdChipShift) & pl::tx::c_CmdChipMask);
    const int words = int((m_S->command >> pl::tx::c_CmdCountShift) & pl::tx::c_CmdCountMask) + 1;

    bool failed = m_S->failThis || chips == 0 || (read && chips == int(pl::tx::c_ChipBoth));
    for (int chip = 1; chip <= 2; ++chip)
        if ((chips & chip) && m_DeadChip[chip - 1])
            failed = true;
    if (failed) {
        m_S->error = true;
        m_S->valid = false;
        return;
    }
    if (read) {
        for (int i = 0; i < words; ++i)
            poke32(c_TxSpiMem + 4 * (c_ReadDataWord + i), readChip(chips, address + i));
        m_S->valid = true;
        return;
    }
    for (int i = 0; i < words; ++i) {
        const uint32_t value = peek32(c_TxSpiMem + 4 * (1 + i));
        for (int chip = 1; chip <= 2; ++chip)
            if (chips & chip)
                writeChip(chip, address + i, value);
    }
}

void TxBlockModel::update()
{
    if (transferOver(m_S->doneAt))
        finishTransfer();
}

uint32_t TxBlockModel::trigValue(uint32_t stored) const
{
    return (stored & ~(c_SpiStatusBits | c_SpiStart)) | (m_S->valid ? c_SpiValid : 0) | (m_S->busy ? c_SpiBusy : 0) |
        (m_S->error ? c_SpiError : 0);
}

void TxBlockModel::onRead(uint64_t offset, unsigned)
{
    update();
    const uint64_t word = offset & ~uint64_t(3);
    if (word == c_TxStatus)
        poke32(word, m_S->status);
    else if (word == c_TxSpiTrig)
        poke32(word, trigValue(peek32(word)));
}

void TxBlockModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    update();
    const uint64_t word = offset & ~uint64_t(3);
    if (word == c_TxStatus) {
        if (uint32_t(value) & c_StatusClear)
            m_S->status &= m_S->persistent;
        poke32(word, m_S->status);
        return;
    }
    storeWrite(offset, width, value);
    const uint32_t v = peek32(word);
    if (word == c_TxCtrl) {
        if (v & c_CtrlReset) {
            ++m_S->pulserResets;
            m_S->status &= m_S->persistent;
            poke32(word, v & ~c_CtrlReset);
        }
    } else if (word == c_TxSpiTrig) {
        if ((v & c_SpiStart) && !m_S->busy)
            startTransfer();
        poke32(word, trigValue(v));
    }
}

void TxBlockModel::inject(uint32_t bit, bool persistent)
{
    auto l = lock();
    m_S->status |= bit;
    if (persistent)
        m_S->persistent |= bit;
    else
        m_S->persistent &= ~bit;
    poke32(c_TxStatus, m_S->status);
}

void TxBlockModel::clearErrors(uint32_t statusBits)
{
    auto l = lock();
    m_S->status &= ~statusBits;
    m_S->persistent &= ~statusBits;
    poke32(c_TxStatus, m_S->status);
}

void TxBlockModel::injectCrcError(bool persistent)
{
    inject(c_StatusCrc, persistent);
}

void TxBlockModel::injectThermalShutdown(bool persistent)
{
    inject(c_StatusThermal, persistent);
}

void TxBlockModel::injectTimingError(bool persistent)
{
    inject(c_StatusTiming, persistent);
}

void TxBlockModel::injectTrSwitchError(bool persistent)
{
    inject(c_StatusTrSwitch, persistent);
}

int TxBlockModel::pulserResets() const
{
    auto l = lock();
    return m_S->pulserResets;
}

void TxBlockModel::failTransfer(int fromNow)
{
    auto l = lock();
    m_FailAt = fromNow;
}

void TxBlockModel::setDeadChip(int chip, bool dead)
{
    auto l = lock();
    m_DeadChip.at(chip - 1) = dead;
}

void TxBlockModel::setValidClearedOnStart(bool cleared)
{
    auto l = lock();
    m_ValidClearedOnStart = cleared;
}

void TxBlockModel::setStuckBit(int chip, int bank, int bit, bool high)
{
    if (bit < 0 || bit > 31)
        throw std::out_of_range("TX7516 data bits are 0..31");
    if (bank < c_AllBanks || bank >= c_Pages)
        throw std::out_of_range("TX7516 banks are the global page and pages 0..16");
    auto l = lock();
    auto& banks = m_StuckBits.at(size_t(chip - 1));
    const uint32_t mask = 1u << bit;
    for (int b = 0; b <= c_Pages; ++b) {
        if (bank != c_AllBanks && b != bank + 1)
            continue;
        banks[size_t(b)].mask |= mask;
        if (high)
            banks[size_t(b)].high |= mask;
        else
            banks[size_t(b)].high &= ~mask;
    }
}

void TxBlockModel::clearStuckBits()
{
    auto l = lock();
    m_StuckBits = {};
}

uint32_t TxBlockModel::chipRegister(int chip, int address, int page) const
{
    auto l = lock();
    const Chip& c = m_S->chips.at(chip - 1);
    if (address < c_GlobalRegisters)
        return c.global.at(address);
    return c.pages.at(page).at(address - c_GlobalRegisters);
}

void TxBlockModel::setChipRegister(int chip, int address, uint32_t value, int page)
{
    auto l = lock();
    Chip& c = m_S->chips.at(chip - 1);
    if (address < c_GlobalRegisters)
        c.global.at(address) = value;
    else
        c.pages.at(page).at(address - c_GlobalRegisters) = value;
}

int TxBlockModel::transfers() const
{
    auto l = lock();
    return m_S->transfers;
}

std::vector<uint32_t> TxBlockModel::commandLog() const
{
    auto l = lock();
    return m_CommandLog;
}

} // namespace quellmar::sim
