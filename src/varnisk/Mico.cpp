/*
 * Turns the sequencer's micro-code into readable lines, one per 32-bit memory word. parse walks
 * the memory from a start index, lets toCommand sort each word into a command code and builds the
 * text from the word's remaining bits. Beam-generation words take their text from the constant
 * maps, whose keys are the masked bits left in place. Loops are listed once and shown by
 * indentation, not unrolled.
 */
#include "varnisk/Mico.h"

#include "platform/RegisterAccess.h"
#include "varnisk/DumpText.h"

namespace {

// The micro-code memory: 256 words at 0x210000 in the register space.
constexpr unsigned int c_MicoAddress = 0x210000;
constexpr int c_MicoWords = 256;

} // namespace

// Built in this order during static initialisation; never changed.
const QMap<unsigned short, QString> Mico::FirstMap = {{0x0000, QStringLiteral("    ")},
                                                      {0x0020, QStringLiteral("1st ")}};
const QMap<unsigned short, QString> Mico::NextMap = {{0x0000, QStringLiteral("    ")},
                                                     {0x0040, QStringLiteral("QYR ")}};
// Texts within one map have equal width, padded with blanks, so the columns of successive
// beam-generation lines stay aligned.
const QMap<unsigned short, QString> Mico::BCmdMap = {{0x0000, QStringLiteral("B.accu   ")},
                                                     {0x0080, QStringLiteral("B.addOut ")}};
const QMap<unsigned short, QString> Mico::SlCmdMap = {{0x0000, QStringLiteral("SL.INV  ")},
                                                      {0x0100, QStringLiteral("SL.1st  ")},
                                                      {0x0200, QStringLiteral("SL.last ")},
                                                      {0x0300, QStringLiteral("SL.more ")}};
const QMap<unsigned short, QString> Mico::SupCmdMap = {{0x0000, QStringLiteral("SUP.add     ")},
                                                       {0x0400, QStringLiteral("SUP.accu    ")},
                                                       {0x0800, QStringLiteral("SUP.addOut  ")},
                                                       {0x0C00, QStringLiteral("SUP.accuOut ")}};
// The coding differs from SlCmdMap: here 0 is the first step and 3 is INV, while there 0 is INV
// and 1 is the first.
const QMap<unsigned short, QString> Mico::PrsCmdMap = {{0x0000, QStringLiteral("PRS.1st  ")},
                                                       {0x1000, QStringLiteral("PRS.more ")},
                                                       {0x2000, QStringLiteral("PRS.last ")},
                                                       {0x3000, QStringLiteral("PRS.INV  ")}};
const QMap<unsigned short, QString> Mico::VidCmdMap = {{0x0000, QStringLiteral("    ")},
                                                       {0x4000, QStringLiteral("VID ")}};

Mico::Mico()
    : QObject(nullptr)
{
}

// Bit 15 is tested first because a beam-generation word uses bits 14-12 for its own fields.
// Example: 0x5203 gives 5, but 0xD203 gives 8.
int Mico::toCommand(unsigned int word)
{
    if (word & 0x8000)
        return 8;
    return int((word >> 12) & 0x7);
}

QStringList Mico::parse(volatile unsigned int* memory, unsigned short start, QList<unsigned char>* profiles)
{
    QStringList lines;
    // A start index past the memory gives an empty list and leaves profiles untouched.
    if (start >= c_MicoWords)
        return lines;

    int level = 0;
    for (int i = start; i < c_MicoWords; ++i) {
        // One volatile read per word, so all fields are decoded from the same value; the upper 16
        // bits are dropped.
        const unsigned short w = static_cast<unsigned short>(quellmar::regRead32(memory + i) & 0xFFFF);
        const int code = toCommand(w);
        QString body;
        bool halt = false;
        switch (code) {
        // The masks cover all 16 bits and each map holds every value of its mask, so no lookup
        // misses. Example: 0xD9A5 is profile 5 with 1st, B.addOut, SL.1st, SUP.addOut, PRS.more
        // and VID.
        case 8: {
            const unsigned char profile = static_cast<unsigned char>(w & 0x1F);
            if (profiles && !profiles->contains(profile))
                profiles->append(profile);
            body = QStringLiteral("BEAM_GEN (%1)").arg(int(profile), 2, 10, QLatin1Char(' ')) +
                FirstMap.value(w & 0x0020) + NextMap.value(w & 0x0040) + BCmdMap.value(w & 0x0080) +
                SlCmdMap.value(w & 0x0300) + SupCmdMap.value(w & 0x0C00) + PrsCmdMap.value(w & 0x3000) +
                VidCmdMap.value(w & 0x4000);
            break;
        }
        case 3:
            body = QStringLiteral("NOPE");
            break;
        // Bits 11-8 are printed in brackets and bits 7-0 as the upper bound: 0x5203 gives "FOR (2)
        // 0..3". The level rises before the line is put together, so this line is indented like
        // the loop body.
        case 5:
            body = QStringLiteral("FOR (%1) 0..%2").arg((w >> 8) & 0xF).arg(w & 0xFF);
            ++level;
            break;
        case 6:
            body = QStringLiteral("END_LOOP (%1)").arg((w >> 8) & 0xF);
            --level;
            break;
        case 4:
            body = QStringLiteral("FOREVER (%1)").arg((w >> 8) & 0xF);
            ++level;
            break;
        case 1:
            body = QLatin1String("NEXT_START ") + dumpText::hex(c_MicoAddress + 4 * start);
            break;
        case 2:
            // Waiting time in 100 ns units.
            body = QStringLiteral("WAIT_FOR %1ns").arg((w & 0xFFF) * 100);
            break;
        case 0:
            body = QStringLiteral("HALT");
            // The break below leaves only the switch; this flag ends the loop after the HALT line
            // has been added.
            halt = true;
            break;
        // Only code 7 gets here.
        default:
            body = QStringLiteral("INVALID COMMAND 0x%1").arg(code, 0, 16).toUpper();
            break;
        }
        // Words are four bytes apart, so index 3 is listed at 0x21000C.
        QString line = dumpText::hex(c_MicoAddress + 4 * i) + QLatin1String(": ");
        // Decoding can start inside a loop, and END_LOOP then takes the level below zero; the test
        // keeps a negative length away from QString.
        if (level > 0)
            line += QString(4 * level, QLatin1Char(' '));
        line += body;
        lines << line;
        if (halt)
            break;
    }
    return lines;
}
