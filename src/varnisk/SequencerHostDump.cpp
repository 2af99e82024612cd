// The dump side of the scan sequencer and the host block: their register
// groups, the sequencer's profile views and its decoded micro-code.
#include "core/Log.h"
#include "varnisk/Host.h"
#include "varnisk/Mico.h"
#include "varnisk/RegDump.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanProfile.h"

#include <QTextStream>

namespace {

constexpr uint32_t c_MicoMem = 0x10000;   // 256 words of micro-code
constexpr uint32_t c_ScanCfg = 0x10400;   // 32 profiles of 64 bytes
constexpr uint32_t c_Curves = 0x20000;    // 16 tables of 256 words
constexpr int c_ProfileCount = 32;

} // namespace

ScanProfile* Scan::getProfileConfig(int id)
{
    if (static_cast<unsigned int>(id) >= static_cast<unsigned int>(c_ProfileCount)) {
        LOGE << "ID is out of range 0.." << c_ProfileCount;
        return nullptr;
    }
    return new ScanProfile(m_Window.address(c_ScanCfg + 64 * uint32_t(id)), id, m_Window.spaceBase());
}

void Scan::dump(QTextStream& stream, int indent, int step)
{
    RegDump group(QStringLiteral("Scan"), m_Window.spaceBase(), QStringLiteral("*****"));
    group.append(new RegDumpEntry(QStringLiteral("ScanCtrl"), m_Window.address(c_ScanCtrl), 1));
    group.append(new RegDumpEntry(QStringLiteral("MicoCtrl"), m_Window.address(c_MicoCtrl), 1));
    group.append(new RegDumpEntry(QStringLiteral("FrameCounter"), m_Window.address(0x00008), 1));
    group.append(new RegDumpEntry(QStringLiteral("AcquCounter"), m_Window.address(0x0000C), 1));
    group.append(new RegDumpEntry(QStringLiteral("MicoMem"), m_Window.address(c_MicoMem), 256));
    group.append(new RegDumpEntry(QStringLiteral("ScanCfg"), m_Window.address(c_ScanCfg), 512));
    for (int n = 0; n < 16; ++n) {
        group.append(new RegDumpEntry(QStringLiteral("%1-Curves").arg(QChar('A' + n)),
                                      m_Window.address(c_Curves + 0x400 * uint32_t(n)), 256));
    }
    group.dump(stream, indent, step);
}

void Scan::dumpMico(QTextStream& stream, int, int, QList<unsigned char>* usedProfiles)
{
    const unsigned short start = static_cast<unsigned short>(m_Window.read(c_MicoCtrl) & 0xFF);
    const QStringList lines = Mico::parse(m_Window.address(c_MicoMem), start, usedProfiles);
    QString text = QStringLiteral("--- MICO: --- {\n");
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    text += QLatin1String("}\n\n");
    stream << text;
}

void Host::dump(QTextStream& stream, int indent, int step) const
{
    RegDump group(QStringLiteral("HOST"), m_Window.spaceBase(), QStringLiteral("*****"));
    const struct {
        const char* name;
        uint32_t offset;
        unsigned long words;
    } c_Registers[] = {
        {"ProbeCtrl", 0x000, 1},     {"RadLedCtrl", 0x004, 1},     {"KbLedCtrl", 0x008, 1},
        {"DcDcCtrl", 0x010, 1},      {"HvCtrl", 0x020, 1},         {"IrqEnable", 0x030, 1},
        {"IrqMask", 0x034, 1},       {"IrqPending", 0x038, 1},     {"IrqAcknowledge", 0x03C, 1},
        {"SysMon", 0x040, 1},        {"Dna", 0x060, 3},            {"ZbtCtrl", 0x200, 1},
        {"ZbtIOCtrl", 0x204, 1},     {"ZbtClear", 0x208, 1},       {"ZbtClearMx", 0x20C, 1},
        {"ZbtClearMy", 0x210, 1},    {"LuaScratchRam", 0x10000, 32}, {"DigTestMux01", 0xF0000, 1},
        {"DigTestMux23", 0xF0004, 1}, {"AnaTestMux", 0xF0008, 1},  {"AnaTestGain", 0xF000C, 1},
        {"SwDigTest", 0xF0010, 1},   {"SwAnaTest", 0xF0014, 1},    {"AxiDebug", 0xF0100, 1},
        // Listed last although its offset is lower.
        {"AesCtrl", 0x100, 1},
    };
    for (const auto& r : c_Registers)
        group.append(new RegDumpEntry(QString::fromLatin1(r.name), m_Window.address(r.offset), r.words));
    group.dump(stream, indent, step);
}
