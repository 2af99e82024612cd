/*
 * Turns one beam-former profile record in mapped memory into readable text. createDump() describes
 * the record as a list of bit fields, each tied to its word and to a text table, a formatter or a
 * plain number format; dump() builds such a list and prints it at once. The formatters share one
 * signature, a pointer to the field value and a pointer to the owner, and only the sample-rate
 * formatter uses the owner, to go back to the profile. No method here writes to the record.
 */
#include "varnisk/BeFoProfile.h"

#include "platform/RegisterAccess.h"
#include "varnisk/DumpText.h"
#include "varnisk/ProfileDump.h"

namespace {

using Table = QMap<unsigned int, QString>;

// Shared by the eight two-bit T_..._ON and T_..._OFF fields of word 1, so a changed text shows up
// in all of them.
const Table c_PulseTimingTable = {
    {0, QStringLiteral("default")},
    {1, QStringLiteral("+350ps")},
    {2, QStringLiteral("+700ps")},
    {3, QStringLiteral("+1ns")},
};

// Codes 0 and 1 are not valid corners and have no text.
const Table c_HpfCornerTable = {
    {2, QStringLiteral("2780 kHz")}, {3, QStringLiteral("1490 kHz")}, {4, QStringLiteral("738 kHz")},
    {5, QStringLiteral("369 kHz")},  {6, QStringLiteral("185 kHz")},  {7, QStringLiteral("111 kHz")},
    {8, QStringLiteral("49 kHz")},   {9, QStringLiteral("25 kHz")},   {10, QStringLiteral("12 kHz")},
};

// Two codes, 1 and 3, stand for a disabled filter; only 0 and 2 name a corner frequency.
const Table c_LnaHighPassTable = {
    {0, QStringLiteral("75 kHz")},
    {1, QStringLiteral("Off")},
    {2, QStringLiteral("150 kHz")},
    {3, QStringLiteral("off")},
};

// The codes do not rise with frequency: 0 is 15 MHz and 1 is the lower 10 MHz, so they cannot be
// compared as an order.
const Table c_LowPassTable = {
    {0, QStringLiteral("15 MHz")},
    {1, QStringLiteral("10 MHz")},
    {2, QStringLiteral("25 MHz")},
    {3, QStringLiteral("20MHz")},
};

// The field in word 11 is three bits wide, so it can also hold 5 to 7, which have no text here.
const Table c_ApertureWindowTable = {
    {0, QStringLiteral("sinh^5")},   {1, QStringLiteral("Hann")},        {2, QStringLiteral("Gaussian \u03C3=0.5")},
    {3, QStringLiteral("Bartlett")}, {4, QStringLiteral("Rectangular")},
};

// Each step doubles the pitch: 0.125 times 2 to the power of the code, so code 2 gives 0.5.
const Table c_ParallelPitchTable = {
    {0, QStringLiteral("0.125")},
    {1, QStringLiteral("0.25")},
    {2, QStringLiteral("0.5")},
    {3, QStringLiteral("1")},
};

// Every formatter entry of the record is a 32-bit unsigned field.
unsigned int fieldOf(void* value)
{
    // The value must point to a whole unsigned int; a formatter used with a narrower or
    // signed-float field would read the wrong bits.
    return *static_cast<unsigned int*>(value);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The pattern clock divides 160 MHz by v + 1 for v 0..7, by 16 for 8 and by
// 32 above.
QString formatPatternClockDivider(void* value, void*)
{
    const unsigned int v = fieldOf(value);
    // A value of 2 prints "3: 53.333MHz", 8 prints "16: 10.000MHz", and 9 to 15, the rest of the
    // four-bit field, print "32: 5.000MHz".
    const int divider = v <= 7 ? int(v) + 1 : (v == 8 ? 16 : 32);
    return QString::number(divider) + QLatin1String(": ") + fixed(160.0 / divider, 3) + QLatin1String("MHz");
}

// High-voltage driver strength: 2 A minus 1/8 A per step.
QString formatDriveHighVoltage(void* value, void*)
{
    // The four-bit field runs from 0 for 2.000A down to 15 for 0.125A, so it never reaches zero or
    // goes negative.
    return fixed(2.0 - fieldOf(value) / 8.0, 3) + QLatin1Char('A');
}

// Return-to-zero driver strength: 2 A minus 1/2 A per step.
QString formatDriveReturnToZero(void* value, void*)
{
    // The two-bit field gives 2.000A, 1.500A, 1.000A or 0.500A.
    return fixed(2.0 - fieldOf(value) / 2.0, 3) + QLatin1Char('A');
}

// Supply fall: -2 % per step.
QString formatFall(void* value, void*)
{
    // The cast to int comes before the product; with an unsigned operand -2 would wrap to a huge
    // positive number. A value of 3 prints "-6%", and the three-bit maximum of 7 prints "-14%".
    return QString::number(-2 * int(fieldOf(value))) + QLatin1Char('%');
}

// 160 MHz clock ticks of 6.25 ns.
QString formatTurnaround(void* value, void*)
{
    return fixed(fieldOf(value) * 6.25, 2) + QLatin1String("ns");
}

// 320 MHz clock ticks of 3.125 ns.
QString formatTxOffset(void* value, void*)
{
    // This tick is half the one used for the turnaround delay: a count of 100 is 312.500ns here
    // but 625.00ns there.
    return fixed(fieldOf(value) * 3.125, 3) + QLatin1String("ns");
}

// Pivot coordinates in 1/32 um.
QString formatPivot(void* value, void*)
{
    return fixed(fieldOf(value) / 32.0, 3) + QStringLiteral(" \u03BCm");
}

// Receive offsets in 1/10 um.
QString formatTenthMicrometres(void* value, void*)
{
    return fixed(fieldOf(value) / 10.0, 3) + QStringLiteral(" \u03BCm");
}

// Beam-former gain in 6/64 dB steps.
QString formatGain(void* value, void*)
{
    // A value of 64 is 6.000 dB; the nine-bit maximum of 511 is 47.906 dB.
    return fixed(fieldOf(value) * 6.0 / 64.0, 3) + QLatin1String(" dB");
}

QString formatSampleRate(void*, void* owner)
{
    // The field value is ignored, because the rate is worked out from word 11 as a whole. The
    // owner must be the BeFoProfile that createDump() passed in, since the cast is not checked.
    return fixed(static_cast<BeFoProfile*>(owner)->getSampleRate(), 3) + QLatin1String(" MHz");
}

QString twoWordText(volatile unsigned int* words)
{
    // The word at the lower address is printed first. The two halves come from separate reads, so
    // they belong together only if the record is not rewritten in between.
    return dumpText::hex(quellmar::regRead32(words), 8) + QLatin1Char('|') +
        dumpText::hex(quellmar::regRead32(words + 1), 8);
}

} // namespace

// With the window mapped at M, base is M - 0x100000. Record 2 starts at M + 0x4080, so its word 0
// is shown as 0x104080 and its word 11, 44 bytes on, as 0x1040AC.
BeFoProfile::BeFoProfile(unsigned long long base, unsigned int volatile* record, int index)
    : m_Base(base)
    , m_Index(index)
    , m_Record(record)
{
}

BeFoProfile::~BeFoProfile() = default;

float BeFoProfile::getSampleRate()
{
    const uint32_t word = quellmar::regRead32(m_Record + 11);
    // Bit 27 picks the clock and bits 26:25 the divider 8, 10, 12 or 14. With bit 27 clear and
    // code 1 the rate is 160 / 10 = 16 MHz; with bit 27 set and code 0 it is 320 / 8 = 40 MHz, the
    // highest possible.
    const float clock = (word & (1u << 27)) ? 320.0f : 160.0f;
    const float divider = float(8 + 2 * ((word >> 25) & 0x3));
    return clock / divider;
}

void BeFoProfile::createDump(ProfileDump& dump)
{
    dump.setBase(m_Base);
    // Every entry gets this profile as its owner, though only the sample-rate formatter looks at
    // it.
    void* owner = this;
    volatile unsigned int* w = m_Record;
    const Table& enabled = ProfileDumpEntry::EnabledLUT;
    using E = ProfileDumpEntry;

    // Single-bit entries take one bit number; wider fields take the high bit first and then the
    // low bit. The word pointer steps in 32-bit words, so w + 1 is four bytes further on.
    dump.append(new E(owner, 0, QStringLiteral("SPI update"), w, enabled));
    dump.append(new E(owner, 1, QStringLiteral("SPI update pattern"), w, enabled));
    dump.append(new E(owner, 2, QStringLiteral("SPI update delay"), w, enabled));
    dump.append(new E(owner, 3, QStringLiteral("SPI update drive/trim"), w, enabled));
    dump.append(new E(owner, 4, QStringLiteral("SPI update TR SW dly"), w, enabled));
    dump.append(new E(owner, 12, 8, QStringLiteral("Pattern pointer"), w, 'u', 0, 0));
    dump.append(new E(owner, 19, 16, QStringLiteral("Pattern CLK_DIV"), w, formatPatternClockDivider));
    dump.append(new E(owner, 27, 20, QStringLiteral("Pattern repeat"), w, 'u', 0, 0));
    dump.append(new E(owner, 28, QStringLiteral("Invert Pulse"), w, 'u'));
    dump.append(new E(owner, 31, QStringLiteral("FREEZE_HD2_TRIM"), w, 'u'));

    // The fields of word 1 fill all 32 bits without a gap, so changing the bounds of one means
    // changing its neighbour too.
    dump.append(new E(owner, 3, 0, QStringLiteral("DRV_SEL_MHV"), w + 1, formatDriveHighVoltage));
    dump.append(new E(owner, 7, 4, QStringLiteral("DRV_SEL_PHV"), w + 1, formatDriveHighVoltage));
    dump.append(new E(owner, 9, 8, QStringLiteral("DRV_SEL_RTZ"), w + 1, formatDriveReturnToZero));
    dump.append(new E(owner, 12, 10, QStringLiteral("MHV_FL"), w + 1, formatFall));
    dump.append(new E(owner, 15, 13, QStringLiteral("PHV_FL"), w + 1, formatFall));
    dump.append(new E(owner, 17, 16, QStringLiteral("T_NRTZ_ON"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 19, 18, QStringLiteral("T_PRTZ_ON"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 21, 20, QStringLiteral("T_MHV_ON"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 23, 22, QStringLiteral("T_PHV_ON"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 25, 24, QStringLiteral("T_NRTZ_OFF"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 27, 26, QStringLiteral("T_PRTZ_OFF"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 29, 28, QStringLiteral("T_MHV_OFF"), w + 1, c_PulseTimingTable));
    dump.append(new E(owner, 31, 30, QStringLiteral("T_PHV_OFF"), w + 1, c_PulseTimingTable));

    dump.append(new E(owner, 11, 0, QStringLiteral("TR_SW_ON_DEL"), w + 2, 'u', 0, 0));
    dump.append(new E(owner, 12, QStringLiteral("TR_SW_DEL_MODE"), w + 2, 's'));
    dump.append(new E(owner, 23, 16, QStringLiteral("TR_SW_OFF_DEL"), w + 2, 'u', 0, 0));

    dump.append(new E(owner, 11, 0, QStringLiteral("TX focus distance"), w + 3, 'u', 0, 0));
    dump.append(new E(owner, 19, 16, QStringLiteral("CH specific TX Focus page"), w + 3, 'u', 0, 0));
    dump.append(new E(owner, 24, QStringLiteral("CH specific TX Focus enable"), w + 3, enabled));

    dump.append(new E(owner, 11, 0, QStringLiteral("turnaround delay"), w + 4, formatTurnaround));
    dump.append(new E(owner, 31, 16, QStringLiteral("TX offset"), w + 4, formatTxOffset));

    // The apertures span two words: their text is fixed when the dump is built.
    dump.append(new E(owner, QStringLiteral("63:0"), QStringLiteral("TX Global Aperture"), twoWordText(w + 5), w + 5));
    dump.append(new E(owner, QStringLiteral("63:0"), QStringLiteral("RX Global Aperture"), twoWordText(w + 7), w + 7));

    // Both pivot coordinates share word 9, Y in the low half and X in the high half; a raw 320
    // prints as 10.000 in either.
    dump.append(new E(owner, 15, 0, QStringLiteral("Pivot Y"), w + 9, formatPivot));
    dump.append(new E(owner, 31, 16, QStringLiteral("Pivot X"), w + 9, formatPivot));

    dump.append(new E(owner, 2, QStringLiteral("DIG_HPF_EN"), w + 10, enabled));
    dump.append(new E(owner, 3, QStringLiteral("HPF_ROUND"), w + 10, enabled));
    dump.append(new E(owner, 7, 4, QStringLiteral("HPF_CORNER"), w + 10, c_HpfCornerTable));
    dump.append(new E(owner, 8, QStringLiteral("CHOPPER_EN"), w + 10, enabled));
    dump.append(new E(owner, 9, QStringLiteral("EN_DITHER"), w + 10, enabled));
    dump.append(new E(owner, 12, 11, QStringLiteral("LNA_HPF"), w + 10, c_LnaHighPassTable));
    dump.append(new E(owner, 15, 14, QStringLiteral("LPF"), w + 10, c_LowPassTable));
    dump.append(new E(owner, 16, QStringLiteral("SPI config update"), w + 10, enabled));
    dump.append(new E(owner, 17, QStringLiteral("Dynamic pd"), w + 10, enabled));
    dump.append(new E(owner, 18, QStringLiteral("DTGC init"), w + 10, enabled));

    dump.append(new E(owner, 3, 0, QStringLiteral("AP Ptr. parallel beam 0"), w + 11, 'u', 0, 0));
    dump.append(new E(owner, 7, 4, QStringLiteral("AP Ptr. parallel beam 1"), w + 11, 'u', 0, 0));
    dump.append(new E(owner, 11, 8, QStringLiteral("AP Ptr. parallel beam 2"), w + 11, 'u', 0, 0));
    dump.append(new E(owner, 15, 12, QStringLiteral("AP Ptr. parallel beam 3"), w + 11, 'u', 0, 0));
    dump.append(new E(owner, 18, 16, QStringLiteral("RX Aperture Window"), w + 11, c_ApertureWindowTable));
    dump.append(new E(owner, 19, QStringLiteral("RX Window normalization"), w + 11, 'u'));
    dump.append(new E(owner, 23, 20, QStringLiteral("RX Incidence table"), w + 11, 'u', 0, 0));
    dump.append(new E(owner, 24, QStringLiteral("RX incidence corr enb"), w + 11, enabled));
    // The bounds cover both the clock bit and the divider code, but the text comes from
    // getSampleRate(), so a change of the bit layout has to be made in both places.
    dump.append(new E(owner, 27, 25, QStringLiteral("RX sampling rate"), w + 11, formatSampleRate));
    dump.append(new E(owner, 29, 28, QStringLiteral("RX parallel pitch"), w + 11, c_ParallelPitchTable));
    dump.append(new E(owner, 30, QStringLiteral("RX parallel angle"), w + 11, enabled));
    dump.append(new E(owner, 31, QStringLiteral("AP window x2 scale"), w + 11, enabled));

    // The offset has seven bits and ends at 12.700, while the focus minimum below has eleven and
    // reaches 204.700 in the same unit.
    dump.append(new E(owner, 6, 0, QStringLiteral("RX offset"), w + 12, formatTenthMicrometres));
    dump.append(new E(owner, 20, 7, QStringLiteral("RX range"), w + 12));
    dump.append(new E(owner, 31, 21, QStringLiteral("RX focus min"), w + 12, formatTenthMicrometres));

    dump.append(new E(owner, 11, 0, QStringLiteral("TGC start"), w + 13, 'u', 0, 0));
    dump.append(new E(owner, 27, 16, QStringLiteral("TGC scaling"), w + 13, 'u', 0, 0));
    dump.append(new E(owner, 30, 29, QStringLiteral("TGC Page"), w + 13, 'u', 0, 0));

    // The list ends with word 14; word 15 of the record has no entry.
    dump.append(new E(owner, 8, 0, QStringLiteral("BEFO gain"), w + 14, formatGain));
    dump.append(new E(owner, 11, 9, QStringLiteral("BEFO post gain"), w + 14, 'u', 0, 0));
    dump.append(new E(owner, 20, 16, QStringLiteral("BEFO gain delay"), w + 14, 'u', 0, 0));
}

void BeFoProfile::dump(QTextStream& stream, int indent, int step)
{
    ProfileDump profileDump(QStringLiteral("BeFo Profile %1").arg(m_Index), 0);
    // The list is built anew on each call, so the aperture texts, which are read while building,
    // are current for this print.
    createDump(profileDump);
    profileDump.dump(stream, indent, step);
}
