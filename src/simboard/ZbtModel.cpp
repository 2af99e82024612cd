/*
 * Stores 32-bit words as the faulty memory would keep them and reads them back through the test
 * data path. Data faults act in onWrite, so switching one on or off leaves words already stored
 * alone; the address fault acts in cellOffset, on 32-bit writes and reads alike.
 */
#include "simboard/ZbtModel.h"

namespace quellmar::sim {

void ZbtModel::reset()
{
    // The memory itself powers up with whatever it holds; the device has
    // cleared it.
}

void ZbtModel::setStuckBit(int bit, bool high)
{
    auto l = lock();
    const uint32_t mask = 1u << (bit & 31);
    m_StuckMask |= mask;
    m_StuckValue = high ? (m_StuckValue | mask) : (m_StuckValue & ~mask);
}

void ZbtModel::clearStuckBits()
{
    auto l = lock();
    m_StuckMask = m_StuckValue = 0;
}

void ZbtModel::setBadRegion(uint32_t start, uint32_t count)
{
    auto l = lock();
    m_BadStart = start;
    m_BadCount = count;
}

void ZbtModel::setAliasedAddressBit(int bit)
{
    auto l = lock();
    m_AliasBit = bit >= 0 && bit < pl::zbt::c_AddressBits ? bit : -1;
}

// Reads the stored cell itself, past the aliasing and the LSB mode.
uint32_t ZbtModel::word(uint32_t index) const
{
    auto l = lock();
    return peek32(c_Base + uint64_t(index & pl::zbt::c_IndexMask) * 4);
}

uint32_t ZbtModel::cellOffset(uint64_t offset) const
{
    uint32_t index = uint32_t((offset - c_Base) / 4);
    // With bit 3 disconnected, index 13 reaches cell 5.
    if (m_AliasBit >= 0)
        index &= ~(1u << m_AliasBit);
    return index;
}

void ZbtModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    if (width != 4) {
        storeWrite(offset, width, value);
        return;
    }
    const uint32_t index = uint32_t((offset - c_Base) / 4);
    uint32_t v = (uint32_t(value) & ~m_StuckMask) | m_StuckValue;
    // Inversion comes after the stuck bits: 5 with bit 1 stuck high is 7, stored as 0xFFFFFFF8.
    // The region is tested on the index before aliasing, and by subtraction so that start + count
    // cannot overflow.
    if (m_BadCount && index >= m_BadStart && index - m_BadStart < m_BadCount)
        v = ~v;
    poke32(c_Base + uint64_t(cellOffset(offset)) * 4, v);
}

uint64_t ZbtModel::load(uint64_t offset, unsigned width)
{
    const bool lsb = peek32(c_ZbtCtrl) & c_LsbMode;
    if (width != 4 || (!lsb && m_AliasBit < 0))
        return peek(offset, width);
    // The cell the address reaches, through the test data path; nothing is
    // stored.
    uint32_t v = peek32(c_Base + uint64_t(cellOffset(offset)) * 4);
    if (lsb)
        v &= pl::host::c_ZbtLsbBits;
    return v;
}

} // namespace quellmar::sim
