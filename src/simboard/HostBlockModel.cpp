/*
 * Answers register accesses to the host block and turns changes of the board's inputs into
 * interrupts. A changed input goes through raiseInterrupt(), which collects pending bits, and
 * updateLine(), which has the device service them; the acknowledge returns through onWrite() and
 * clears them. For the AES engine aesControl() opens or ends a run, aesDataIn() gathers four words
 * to a block, and onRead() counts the status polls before it hands out the result. Probe and
 * freeze live in m_S, which attach() points at the shared slot; supply and AES state belong to
 * this object.
 */
#include "simboard/HostBlockModel.h"

#include "simboard/VarniskPlDevice.h"

#include <cstring>

namespace quellmar::sim {

using pl::host::c_AesReady;
using pl::host::c_AesStart;
using pl::host::c_AesStop;

namespace {
uint32_t probeInputs(bool probe, bool freeze)
{
    return (probe ? pl::host::c_ProbeConnected : 0u) | (freeze ? pl::host::c_FreezePushed : 0u);
}
} // namespace

void HostBlockModel::attach()
{
    m_S = sharedSlot(m_Local);
}

void HostBlockModel::reset()
{
    // The switches for ready count, stall block and high voltage keep their settings.
    // m_AesReadsLeft can stay too: it counts only while m_AesOut holds words, and each new block
    // sets it.
    m_S->probe = m_S->freeze = false;
    m_AesRunning = false;
    m_AesIn.clear();
    m_AesOut.clear();
    m_AesHaveChain = false;
    m_AesBlocks = m_AesStops = m_AesStarts = 0;
    // A board at room temperature (raw 0x263 is about 23.4 degrees) with
    // a DNA that reads back in a recognisable order.
    poke32(c_SysMon, 0x263);
    setDna(0x89ABCDEF, 0x01234567, 0x00C0FFEE);
}

void HostBlockModel::setProbeConnected(bool connected, bool raise)
{
    auto l = lock();
    const bool changed = connected != m_S->probe;
    m_S->probe = connected;
    // The input bits are refreshed before the interrupt is raised, so whoever services it reads
    // the new state. The other bits keep their value.
    poke32(c_ProbeCtrl, (peek32(c_ProbeCtrl) & ~pl::host::c_ProbeInputs) | probeInputs(m_S->probe, m_S->freeze));
    // Setting the state it already has raises nothing.
    if (changed && raise)
        raiseInterrupt(connected ? pl::host::c_IrqProbeConnected : pl::host::c_IrqProbeDisconnected);
}

void HostBlockModel::setFreezePushed(bool pushed, bool raise)
{
    auto l = lock();
    const bool changed = pushed != m_S->freeze;
    m_S->freeze = pushed;
    poke32(c_ProbeCtrl, (peek32(c_ProbeCtrl) & ~pl::host::c_ProbeInputs) | probeInputs(m_S->probe, m_S->freeze));
    if (changed && raise)
        raiseInterrupt(pushed ? pl::host::c_IrqFreezePushed : pl::host::c_IrqFreezeReleased);
}

void HostBlockModel::raiseInterrupt(uint32_t bits)
{
    auto l = lock();
    // Bits add up until acknowledged, so events raised while disabled are not lost.
    poke32(c_IrqPending, peek32(c_IrqPending) | bits);
    updateLine();
}

uint32_t HostBlockModel::pending() const
{
    auto l = lock();
    return peek32(c_IrqPending);
}

uint32_t HostBlockModel::enabled() const
{
    auto l = lock();
    return peek32(c_IrqEnable);
}

void HostBlockModel::updateLine()
{
    // The kernel's acknowledge write comes back through onWrite while the
    // line is being serviced; it must not service again.
    if (m_InService || !pl())
        return;
    // Pending bits that are not enabled wait here; a later write to the enable word comes back to
    // this test.
    if ((peek32(c_IrqPending) & peek32(c_IrqEnable)) == 0)
        return;
    m_InService = true;
    pl()->serviceInterrupt();
    m_InService = false;
}

void HostBlockModel::setSysMonRaw(uint32_t raw)
{
    auto l = lock();
    poke32(c_SysMon, raw & pl::host::c_SysMonRawMask);
}

void HostBlockModel::setDna(uint32_t low, uint32_t mid, uint32_t high)
{
    auto l = lock();
    poke32(c_Dna, low);
    poke32(c_Dna + 4, mid);
    poke32(c_Dna + 8, high);
}

void HostBlockModel::setSystemHvOn(bool on)
{
    auto l = lock();
    // Shows in the state bits only at the next write to c_HvCtrl, where they are worked out. The
    // same holds for setHvFault().
    m_SystemHvOn = on;
}

void HostBlockModel::setHvFault(bool fault)
{
    auto l = lock();
    m_HvFault = fault;
}

void HostBlockModel::setAesReadyAfterReads(int reads)
{
    auto l = lock();
    // Read when a block completes, so a block already waiting keeps its count.
    m_AesReadyAfter = reads;
}

void HostBlockModel::setAesStallAtBlock(int block)
{
    auto l = lock();
    m_AesStallAt = block;
}

int HostBlockModel::aesBlocksDone() const
{
    auto l = lock();
    return m_AesBlocks;
}

int HostBlockModel::aesStopWrites() const
{
    auto l = lock();
    return m_AesStops;
}

int HostBlockModel::aesStartWrites() const
{
    auto l = lock();
    return m_AesStarts;
}

void HostBlockModel::onRead(uint64_t offset, unsigned)
{
    if (offset == c_AesCtrl) {
        uint32_t ctrl = peek32(c_AesCtrl) & ~c_AesReady;
        // The count drops by one per poll: with the default 3 the first two reads show not ready
        // and the third shows ready. It then stays at 0, so ready holds until the last output word
        // is taken; -1 never gets there.
        if (!m_AesOut.empty() && m_AesReadsLeft >= 0) {
            if (m_AesReadsLeft > 0)
                --m_AesReadsLeft;
            if (m_AesReadsLeft == 0)
                ctrl |= c_AesReady;
        }
        poke32(c_AesCtrl, ctrl);
    } else if (offset == c_AesDataOut) {
        uint32_t word = 0;
        // Output words are handed out only once their block is ready.
        if (!m_AesOut.empty() && m_AesReadsLeft == 0) {
            // Each read consumes a word. A read before the block is ready gives 0 and loses
            // nothing.
            word = m_AesOut.front();
            m_AesOut.pop_front();
        }
        poke32(c_AesDataOut, word);
    }
}

void HostBlockModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    const uint32_t word = static_cast<uint32_t>(value);
    switch (offset) {
    case c_ProbeCtrl:
        // The inputs are the board's; the rest of the word (the probe
        // interface switch) keeps what is written.
        poke32(c_ProbeCtrl, (word & ~pl::host::c_ProbeInputs) | probeInputs(m_S->probe, m_S->freeze));
        return;
    case c_IrqPending:
    case c_AesDataOut:
        return; // read-only
    case c_HvCtrl: {
        // The state in bits 8-9 as the application reads it: 0 off, 1 on
        // (unless the supply fails), 2 or 3 under system control.
        const uint32_t requested = word & pl::host::c_HvRequestMask;
        uint32_t actual = 0;
        if (requested == pl::host::c_HvRequestOn)
            actual = m_HvFault ? 0 : 1;
        else if (requested >= pl::host::c_HvRequestSystem)
            actual = m_SystemHvOn ? 3 : 2;
        // State bits in the written word are discarded in favour of the computed state.
        poke32(c_HvCtrl, (word & ~pl::host::c_HvStateBits) | (actual << pl::host::c_HvStateShift));
        return;
    }
    case c_IrqEnable:
        storeWrite(offset, width, value);
        // Enabling a bit that is already pending fires at once.
        updateLine();
        return;
    case c_IrqAcknowledge:
        storeWrite(offset, width, value);
        // A written 1 clears its bit and the others stay: pending 0x5 acknowledged with 0x1 leaves
        // 0x4.
        poke32(c_IrqPending, peek32(c_IrqPending) & ~word);
        return;
    case c_AesCtrl:
        aesControl(word);
        return;
    case c_AesDataIn:
        aesDataIn(word);
        return;
    default:
        storeWrite(offset, width, value);
        return;
    }
}

void HostBlockModel::aesControl(uint32_t value)
{
    // Bit 0 starts a run and bit 3 stops one; both act once per write and
    // bit 0 reads back clear. Bit 3 stays set while the engine is stopped.
    // Bit 2 is the engine's status, never stored from a write.
    uint32_t stored = value & ~(c_AesStart | c_AesReady);
    // Stop is handled before start, so a write with both bits ends the old run, begins a new one,
    // counts in both counters and leaves the stop bit clear.
    if (value & c_AesStop) {
        ++m_AesStops;
        m_AesRunning = false;
        m_AesIn.clear();
        m_AesOut.clear();
        m_AesHaveChain = false;
    }
    if (value & c_AesStart) {
        ++m_AesStarts;
        m_AesRunning = true;
        m_AesIn.clear();
        m_AesOut.clear();
        m_AesHaveChain = false;
        // Only a start zeroes the count, so aesBlocksDone() still tells the total after a stop,
        // and the stall block is counted from the start of each run.
        m_AesBlocks = 0;
        stored &= ~c_AesStop;
    }
    poke32(c_AesCtrl, stored);
}

void HostBlockModel::aesDataIn(uint32_t word)
{
    // Words written while no run is active are dropped.
    if (!m_AesRunning)
        return;
    m_AesIn.push_back(word);
    if (m_AesIn.size() < 4)
        return;
    // The first four words of a run are the initial block: they only seed the chain, give no
    // output and are not counted.
    if (!m_AesHaveChain) {
        std::memcpy(m_AesChain, m_AesIn.data(), sizeof m_AesChain);
        m_AesHaveChain = true;
        m_AesIn.clear();
        return;
    }
    // Chained like CBC over a keyed XOR: plain = cipher ^ key ^ previous.
    for (int i = 0; i < 4; ++i) {
        // The output needs the previous cipher word, so the chain is updated after it.
        m_AesOut.push_back(m_AesIn[i] ^ c_AesModelKey[i] ^ m_AesChain[i]);
        m_AesChain[i] = m_AesIn[i];
    }
    m_AesIn.clear();
    // Compared before the count goes up, which makes the index 0-based: a stall at 0 holds back
    // the very first output.
    const bool stalled = m_AesStallAt >= 0 && m_AesBlocks >= m_AesStallAt;
    // A setting of 0 acts like 1, ready on the first poll. The count covers the whole queue, so
    // feeding another block before the last output is read holds those words back again.
    m_AesReadsLeft = (stalled || m_AesReadyAfter < 0) ? -1 : (m_AesReadyAfter > 0 ? m_AesReadyAfter : 1);
    ++m_AesBlocks;
}

std::vector<uint8_t> HostBlockModel::aesEncrypt(const std::vector<uint8_t>& initialBlock,
                                                const std::vector<uint8_t>& plain)
{
    // The initial block must have at least 16 bytes; any beyond that are ignored.
    std::vector<uint8_t> out(initialBlock.begin(), initialBlock.begin() + 16);
    uint32_t chain[4];
    std::memcpy(chain, initialBlock.data(), 16);
    // An incomplete last block is left out: 40 bytes of plain give 48 bytes, the initial block and
    // two cipher blocks.
    for (size_t block = 0; block + 16 <= plain.size(); block += 16) {
        uint32_t words[4];
        std::memcpy(words, plain.data() + block, 16);
        for (int i = 0; i < 4; ++i) {
            // Mirror of aesDataIn(): cipher = plain ^ key ^ previous cipher, so the same XOR there
            // gives the plain word back. Both sides must chain on the cipher word, and both use
            // the host's byte order.
            words[i] ^= c_AesModelKey[i] ^ chain[i];
            chain[i] = words[i];
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        out.insert(out.end(), bytes, bytes + 16);
    }
    return out;
}

} // namespace quellmar::sim
