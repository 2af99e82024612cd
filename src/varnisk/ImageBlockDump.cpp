// The dump side of the image-processing blocks: their profile and window
// accessors and their register groups for the configuration dump.
#include "core/Log.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Proc.h"
#include "varnisk/ProcProfile.h"
#include "varnisk/RegDump.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/ScanConverterWinCfg.h"

namespace {

// Processing profiles: 32 records of 32 bytes from window offset 0x10000.
constexpr uint32_t c_ProcProfiles = 0x10000;
constexpr int c_ProcProfileCount = 32;
// Scan-converter window records: 2 of 32 bytes from offset 0x100.
constexpr uint32_t c_WinCfg = 0x100;

} // namespace

ProcProfile* Proc::getProfileConfig(int id)
{
    if (static_cast<unsigned int>(id) >= static_cast<unsigned int>(c_ProcProfileCount)) {
        LOGE << "ID is out of range 0.." << c_ProcProfileCount;
        return nullptr;
    }
    return new ProcProfile(m_Window.address(c_ProcProfiles + 32 * uint32_t(id)), id, m_Window.spaceBase(), m_BeFo);
}

ScanConverterWinCfg* ScanConverter::getWinConfig(int id)
{
    if (id < 0 || id >= c_WindowsCount) {
        LOGE << "ID is out of range 0.." << c_WindowsCount;
        return nullptr;
    }
    return new ScanConverterWinCfg(m_Window.address(c_WinCfg + 32 * uint32_t(id)), id, m_Window.spaceBase());
}

void ScanConverter::dump(QTextStream& stream, int indent, int step)
{
    static const WindowRow c_Registers[] = {
        {"DDRCtrl", 0x000, 1},       {"Status", 0x004, 1},     {"V4L2Control", 0x010, 1},  {"V4L2Ext", 0x014, 1},
        {"V4L2Stride", 0x018, 1},    {"Resolution", 0x020, 1}, {"MemoryX", 0x030, 1},      {"MemoryY", 0x034, 1},
        {"BoundingPoly", 0x080, 10}, {"WinCfg", 0x100, 16},    {"YLut[256]", 0x1000, 256},
    };
    dumpWindowRows(stream, indent, step, QStringLiteral("Scan-converter"), QStringLiteral("*****"), m_Window,
                   c_Registers);
}
