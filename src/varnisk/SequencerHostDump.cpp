// The dump side of the scan sequencer and the host block: their register
// groups, the sequencer's profile views and its decoded micro-code.
#include "core/Log.h"
#include "platform/pl/HostBlock.h"
#include "platform/pl/ScanBlock.h"
#include "varnisk/Host.h"
#include "varnisk/Mico.h"
#include "varnisk/RegDump.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanProfile.h"

#include <QTextStream>

namespace host = quellmar::pl::host;
namespace scan = quellmar::pl::scan;

// Makes a new view on each call and keeps no pointer to it here, so the caller has to hold on to
// the result and check it for null. The view points straight into m_Window's mapping and must not
// be used once that mapping is gone.
ScanProfile* Scan::getProfileConfig(int id)
{
    // Compared as unsigned, a negative id turns into a huge number, -1 into 4294967295, so this
    // one test refuses both ends.
    if (static_cast<unsigned int>(id) >= static_cast<unsigned int>(scan::c_ProfileCount)) {
        LOGE << "ID is out of range 0.." << scan::c_ProfileCount;
        return nullptr;
    }
    return new ScanProfile(m_Window.address(scan::c_ScanCfg + scan::c_ProfileStride * uint32_t(id)), id,
                           m_Window.spaceBase());
}

void Scan::dump(QTextStream& stream, int indent, int step)
{
    RegDump group(QStringLiteral("Scan"), m_Window.spaceBase(), QStringLiteral("*****"));
    group.append(new RegDumpEntry(QStringLiteral("ScanCtrl"), m_Window.address(scan::c_ScanCtrl), 1));
    group.append(new RegDumpEntry(QStringLiteral("MicoCtrl"), m_Window.address(scan::c_MicoCtrl), 1));
    group.append(new RegDumpEntry(QStringLiteral("FrameCounter"), m_Window.address(scan::c_FrameCounter), 1));
    group.append(new RegDumpEntry(QStringLiteral("AcquCounter"), m_Window.address(scan::c_AcquCounter), 1));
    group.append(new RegDumpEntry(QStringLiteral("MicoMem"), m_Window.address(scan::c_MicoMem), 256));
    group.append(new RegDumpEntry(QStringLiteral("ScanCfg"), m_Window.address(scan::c_ScanCfg), 512));
    // Each curve table takes 256 words, or 0x400 bytes, so the tables follow one another without a
    // gap: C, with n = 2, starts at c_Curves + 0x800.
    for (int n = 0; n < 16; ++n) {
        group.append(new RegDumpEntry(QStringLiteral("%1-Curves").arg(QChar('A' + n)),
                                      m_Window.address(scan::c_Curves + 0x400 * uint32_t(n)), 256));
    }
    group.dump(stream, indent, step);
}

// Prints the micro-code as decoded lines instead of the raw words that dump lists under MicoMem.
// The unnamed indent and step have no effect on the text. usedProfiles goes to the parser as it
// is.
void Scan::dumpMico(QTextStream& stream, int, int, QList<unsigned char>* usedProfiles)
{
    // The low byte of MicoCtrl is the start handed to the parser; the mask keeps it within 0 to
    // 255, matching the 256 words that dump lists for MicoMem. 0x1234 would give 0x34.
    const unsigned short start = static_cast<unsigned short>(m_Window.read32(scan::c_MicoCtrl) & 0xFF);
    const QStringList lines = Mico::parse(m_Window.address(scan::c_MicoMem), start, usedProfiles);
    QString text = QStringLiteral("--- MICO: --- {\n");
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    text += QLatin1String("}\n\n");
    stream << text;
}

void Host::dump(QTextStream& stream, int indent, int step) const
{
    // A row is a name, a window offset and a count of registers: Dna covers 3 and LuaScratchRam
    // 32. A register added to the block shows up here once it has a row.
    static const WindowRow c_Registers[] = {
        {"ProbeCtrl", host::c_ProbeCtrl, 1},
        {"RadLedCtrl", host::c_RadLedCtrl, 1},
        {"KbLedCtrl", host::c_KbLedCtrl, 1},
        {"DcDcCtrl", host::c_DcDcCtrl, 1},
        {"HvCtrl", host::c_HvCtrl, 1},
        {"IrqEnable", host::c_IrqEnable, 1},
        {"IrqMask", host::c_IrqMask, 1},
        {"IrqPending", host::c_IrqPending, 1},
        {"IrqAcknowledge", host::c_IrqAcknowledge, 1},
        {"SysMon", host::c_SysMon, 1},
        {"Dna", host::c_Dna, 3},
        {"ZbtCtrl", host::c_ZbtCtrl, 1},
        {"ZbtIOCtrl", host::c_ZbtIOCtrl, 1},
        {"ZbtClear", host::c_ZbtClear, 1},
        {"ZbtClearMx", host::c_ZbtClearMx, 1},
        {"ZbtClearMy", host::c_ZbtClearMy, 1},
        {"LuaScratchRam", host::c_LuaScratchRam, 32},
        {"DigTestMux01", host::c_DigTestMux01, 1},
        {"DigTestMux23", host::c_DigTestMux23, 1},
        {"AnaTestMux", host::c_AnaTestMux, 1},
        {"AnaTestGain", host::c_AnaTestGain, 1},
        {"SwDigTest", host::c_SwDigTest, 1},
        {"SwAnaTest", host::c_SwAnaTest, 1},
        {"AxiDebug", host::c_AxiDebug, 1},
        // Listed last although its offset is lower.
        {"AesCtrl", host::c_AesCtrl, 1},
    };
    dumpWindowRows(stream, indent, step, QStringLiteral("HOST"), QStringLiteral("*****"), m_Window, c_Registers);
}
