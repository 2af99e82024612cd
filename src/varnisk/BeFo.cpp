/*
 * Maps the beam-former register window and runs the receive clock PLL through a single register,
 * RxClkCtrl. An instance handed out by create() has its window mapped, and the other methods rely
 * on that without checking again. Starting the clock first decodes the present status; only a PLL
 * that is powered down or unlocked is restarted and then polled for lock. Profile views and the
 * register dump work on the same mapping.
 */
#include "varnisk/BeFo.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/pl/BeamFormerBlock.h"
#include "varnisk/BeFoProfile.h"
#include "varnisk/RegDump.h"

#include <QTextStream>

using namespace quellmar::pl::befo;

namespace {

// The block's registers in dump order.
constexpr WindowRow c_Rows[] = {
    {"ProbeDef", c_ProbeDef, 1},
    {"ProbeCurv", c_ProbeCurv, 1},
    {"DeltaVelo", c_DeltaVelo, 1},
    {"RxClkCtrl", c_RxClkCtrl, 1},
    {"TgcNear", c_TgcNear, 1},
    {"Tgc", c_Tgc, 1},
    {"TgcFar", c_TgcFar, 1},
    {"TgcMax", c_TgcMax, 1},
    {"TgcSliders", c_TgcSliders, 32},
    {"BefoCfg", c_BefoCfg, 512},
    {"TxFocusCfg", c_TxFocusCfg, 256},
    {"DynRxApCfg", c_DynRxApCfg, 64},
    {"Tx7516PatProf", c_Tx7516PatProf, 128},
    {"GainSplitROM", c_GainSplitRom, 1024},
    {"UpsCoeffROM", c_UpsCoeffRom, 16},
    {"MuxCtrl", c_MuxCtrl, 1},
    {"TstSigCtrl", c_TstSigCtrl, 1},
    {"TstSigFreq", c_TstSigFreq, 1},
    {"TstSigMod", c_TstSigMod, 1},
    {"TstSigPWCfg", c_TstSigPWCfg, 1},
    {"TstSigFilters", c_TstSigFilters, 1},
    {"TstSigChMask", c_TstSigChMask, 1},
};

} // namespace

BeFo* BeFo::create(int fd, QObject* parent)
{
    auto* object = new BeFo(fd, parent);
    if (!object->isValid()) {
        // Deleting the failed object also takes it out of the parent's child list, so no unmapped
        // block stays behind there.
        delete object;
        return nullptr;
    }
    return object;
}

BeFo::BeFo(int fd, QObject* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, c_Offset, c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap BeFo memory!";
}

BeFo::~BeFo() = default;

bool BeFo::checkPllFlag(const unsigned& mask) const
{
    // Every bit of the mask has to be set, not just one of them; a mask of 0 is met by any
    // register value.
    return (m_Window.read32(c_RxClkCtrl) & mask) == mask;
}

BeFo::PllStatus BeFo::decodeRxClock(uint32_t value)
{
    // The order of the tests matters: power-down outranks all other bits, and the rate code counts
    // only for a locked PLL outside automatic mode.
    if (value & c_PllPowerDown)
        return PowerDown;
    if (!(value & c_PllLocked))
        return NotLocked;
    if (value & c_PllAuto)
        return RunAuto;
    switch ((value >> c_PllRateShift) & c_PllRateMask) {
    case c_PllRate160MHz:
        return Run160MHz;
    case c_PllRate320MHz:
        return Run320MHz;
    // Any other rate code on a locked PLL is reported as RunAuto, so enableRxClock() takes it as
    // running.
    default:
        return RunAuto;
    }
}

BeFo::PllStatus BeFo::getRxClockStatus() const
{
    return decodeRxClock(m_Window.read32(c_RxClkCtrl));
}

bool BeFo::enableRxClock(const int& timeoutMs)
{
    const PllStatus status = getRxClockStatus();
    // A locked PLL is left alone even at a fixed rate, so calling this again does not interrupt a
    // running receive clock.
    if (status == RunAuto || status == Run160MHz || status == Run320MHz)
        return true;

    // Power the PLL down, then start it in automatic rate mode.
    m_Window.write32(c_RxClkCtrl, c_PllPowerDown);
    m_Window.write32(c_RxClkCtrl, c_PllAuto);
    if (checkPllFlag(c_PllLocked))
        return true;

    // One read after each 1 ms sleep; the last read decides. A time-out of
    // 0 would wait for ever on a PLL that never locks; it is bounded.
    const bool unbounded = timeoutMs <= 0;
    const int polls = unbounded ? c_UnboundedLockLimitMs : timeoutMs;
    bool locked = false;
    // A time-out of 20 gives at most 20 sleeps and 20 reads. Sleeps can overrun, so the real wait
    // may exceed the time-out.
    for (int i = 0; i < polls && !locked; ++i) {
        quellmar::sleepUs(1000);
        locked = checkPllFlag(c_PllLocked);
    }
    if (!locked && unbounded)
        LOGE << "RX PLL did not lock within " << c_UnboundedLockLimitMs << " ms";
    return locked;
}

void BeFo::disableRxClock()
{
    m_Window.write32(c_RxClkCtrl, c_PllPowerDown);
}

BeFoProfile* BeFo::getProfileConfig(int id)
{
    if (id < 0 || id >= c_ProfileCount) {
        LOGE << "ID is out of range 0.." << c_ProfileCount;
        return nullptr;
    }
    // The view holds a raw pointer into this window, not a copy of the record, so it must not be
    // used after the mapping is gone.
    return new BeFoProfile(m_Window.spaceBase(), m_Window.address(profile(id)), id);
}

void BeFo::dump(QTextStream& stream, int indent, int step)
{
    dumpWindowRows(stream, indent, step, QStringLiteral("BeFo"), QStringLiteral("*****"), m_Window, c_Rows);
}
