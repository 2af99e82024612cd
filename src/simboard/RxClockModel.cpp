#include "simboard/RxClockModel.h"

#include "platform/Clock.h"

namespace quellmar::sim {

namespace {
constexpr uint32_t c_PowerDown = pl::befo::c_PllPowerDown;
constexpr uint32_t c_Auto = pl::befo::c_PllAuto;
constexpr uint32_t c_Locked = pl::befo::c_PllLocked;
constexpr uint32_t c_Unstable = pl::befo::c_PllUnstable;
constexpr uint32_t c_RateShift = pl::befo::c_PllRateShift;
// Bits the model computes; the rest read back as written.
constexpr uint32_t c_ComputedBits = c_PowerDown | c_Locked | c_Unstable | pl::befo::c_PllRateMask << c_RateShift;
} // namespace

void RxClockModel::attach()
{
    m_S = sharedSlot(m_Local);
}

void RxClockModel::reset()
{
    auto l = lock();
    *m_S = State();
    poke32(c_RxClkCtrl, value());
}

bool RxClockModel::isLocked() const
{
    auto l = lock();
    if (!m_S->running || m_LockDelayUs < 0)
        return false;
    return elapsedNs(m_S->start, quellmar::clock().nowNs()) >= m_LockDelayUs * 1000;
}

bool RxClockModel::isPoweredDown() const
{
    auto l = lock();
    return !m_S->running;
}

uint32_t RxClockModel::value() const
{
    uint32_t v = m_S->stored & ~c_ComputedBits;
    if (!m_S->running)
        return v | c_PowerDown;
    if (isLocked()) {
        v |= c_Locked | (m_RateCode & pl::befo::c_PllRateMask) << c_RateShift;
        if (m_Unstable)
            v |= c_Unstable;
    }
    return v;
}

void RxClockModel::onRead(uint64_t, unsigned)
{
    poke32(c_RxClkCtrl, value());
}

void RxClockModel::onWrite(uint64_t offset, unsigned width, uint64_t written)
{
    // A narrower write changes only its bytes of the stored word.
    storeWrite(offset, width, written);
    const uint32_t v = peek32(c_RxClkCtrl);
    ++m_S->writes;
    if (v & c_PowerDown) {
        m_S->running = false;
    } else if (!m_S->running) {
        m_S->running = true;
        m_S->start = stampAt(quellmar::clock().nowNs());
        ++m_S->starts;
    }
    m_S->stored = v & (~c_ComputedBits | c_Auto);
    poke32(c_RxClkCtrl, value());
}

void RxClockModel::setLockDelayUs(int64_t us)
{
    auto l = lock();
    m_LockDelayUs = us;
}

void RxClockModel::setRateCode(uint32_t code)
{
    auto l = lock();
    m_RateCode = code;
}

void RxClockModel::setUnstable(bool unstable)
{
    auto l = lock();
    m_Unstable = unstable;
}

void RxClockModel::forceLocked(bool automatic)
{
    auto l = lock();
    m_S->running = true;
    m_S->start = stampAt(quellmar::clock().nowNs() - (m_LockDelayUs > 0 ? m_LockDelayUs * 1000 : 0));
    m_S->stored = automatic ? (m_S->stored | c_Auto) : (m_S->stored & ~c_Auto);
    poke32(c_RxClkCtrl, value());
}

int RxClockModel::starts() const
{
    auto l = lock();
    return m_S->starts;
}

int RxClockModel::writes() const
{
    auto l = lock();
    return m_S->writes;
}

} // namespace quellmar::sim
