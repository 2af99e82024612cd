#include "varnisk/BeFo.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "varnisk/BeFoProfile.h"
#include "varnisk/RegDump.h"

#include <QTextStream>

namespace {

struct WindowRow {
    const char* name;
    uint32_t offset;
    unsigned long words;
};

// The block's registers in dump order.
constexpr WindowRow c_Rows[] = {
    {"ProbeDef", 0x00000, 1},
    {"ProbeCurv", 0x00004, 1},
    {"DeltaVelo", 0x00008, 1},
    {"RxClkCtrl", 0x0000C, 1},
    {"TgcNear", 0x00010, 1},
    {"Tgc", 0x00014, 1},
    {"TgcFar", 0x00018, 1},
    {"TgcMax", 0x0001C, 1},
    {"TgcSliders", 0x00200, 32},
    {"BefoCfg", 0x04000, 512},
    {"TxFocusCfg", 0x04800, 256},
    {"DynRxApCfg", 0x04C00, 64},
    {"Tx7516PatProf", 0x04E00, 128},
    {"GainSplitROM", 0x10000, 1024},
    {"UpsCoeffROM", 0x11000, 16},
    {"MuxCtrl", 0x60000, 1},
    {"TstSigCtrl", 0xF0000, 1},
    {"TstSigFreq", 0xF0004, 1},
    {"TstSigMod", 0xF0008, 1},
    {"TstSigPWCfg", 0xF000C, 1},
    {"TstSigFilters", 0xF0010, 1},
    {"TstSigChMask", 0xF0014, 1},
};

} // namespace

BeFo* BeFo::create(int fd, QObject* parent)
{
    auto* object = new BeFo(fd, parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

BeFo::BeFo(int fd, QObject* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, c_WindowOffset, c_WindowLength);
    if (!m_Valid)
        LOGE << "Failed to mmap BeFo memory!";
}

BeFo::~BeFo() = default;

bool BeFo::checkPllFlag(const unsigned& mask) const
{
    return (m_Window.read(c_RxClkCtrl) & mask) == mask;
}

BeFo::PllStatus BeFo::decodeRxClock(uint32_t value)
{
    if (value & c_PllPowerDown)
        return PowerDown;
    if (!(value & c_PllLocked))
        return NotLocked;
    if (value & c_PllAuto)
        return RunAuto;
    switch ((value >> 10) & 0x3) {
    case 1:
        return Run160MHz;
    case 2:
        return Run320MHz;
    default:
        return RunAuto;
    }
}

BeFo::PllStatus BeFo::getRxClockStatus() const
{
    return decodeRxClock(m_Window.read(c_RxClkCtrl));
}

bool BeFo::enableRxClock(const int& timeoutMs)
{
    const PllStatus status = getRxClockStatus();
    if (status == RunAuto || status == Run160MHz || status == Run320MHz)
        return true;

    // Power the PLL down, then start it in automatic rate mode.
    m_Window.write(c_RxClkCtrl, c_PllPowerDown);
    m_Window.write(c_RxClkCtrl, c_PllAuto);
    if (checkPllFlag(c_PllLocked))
        return true;

    // One read after each 1 ms sleep; the last read decides. A time-out of
    // 0 would wait for ever on a PLL that never locks; it is bounded.
    const bool unbounded = timeoutMs <= 0;
    const int polls = unbounded ? c_UnboundedLockLimitMs : timeoutMs;
    bool locked = false;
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
    m_Window.write(c_RxClkCtrl, c_PllPowerDown);
}

BeFoProfile* BeFo::getProfileConfig(int id)
{
    if (id < 0 || id >= c_ProfileCount) {
        LOGE << "ID is out of range 0.." << c_ProfileCount;
        return nullptr;
    }
    return new BeFoProfile(m_Window.spaceBase(), m_Window.address(c_BefoCfg + 64 * id), id);
}

void BeFo::dump(QTextStream& stream, int indent, int step)
{
    RegDump group("BeFo", m_Window.spaceBase(), "*****");
    for (const WindowRow& row : c_Rows)
        group.append(new RegDumpEntry(row.name, m_Window.address(row.offset), row.words));
    group.dump(stream, indent, step);
}
