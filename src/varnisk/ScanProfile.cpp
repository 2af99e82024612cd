/*
 * Decodes one scan profile record into named fields and readable text. An object holds a pointer
 * to the live record rather than a copy, so getBeamMode reads the register anew at each call. For
 * a dump, createDump lists the fields as bit ranges of the record's words, and dump prints that
 * list through a temporary ProfileDump. Fields whose raw number says little are given a formatter,
 * which gets the extracted value through a void pointer and returns the text.
 */
#include "varnisk/ScanProfile.h"

#include "platform/RegisterAccess.h"
#include "varnisk/ProfileDump.h"

#include <cmath>

namespace {

// The pointer must refer to an unsigned 32-bit value: the cast has no check. The field arrives
// without its sign, so formatters of signed fields extend it themselves.
unsigned int fieldOf(void* value)
{
    return *static_cast<unsigned int*>(value);
}

QString formatBeamMode(void* value, void*)
{
    return ScanProfile::toString(static_cast<ScanProfile::BeamMode>(fieldOf(value)));
}

// Beam angles are steps of pi / 512 rad; the degrees are computed in
// single precision like the sequencer's own tools.
QString formatAngle(int steps)
{
    // Worked through: 64 steps are 64 * pi / 512 = 0.3927 rad, shown as 22.500 degrees.
    const float radians = float(steps * M_PI * std::ldexp(1.0, -9));
    const float degrees = radians * 57.29578f;
    return QString::number(double(degrees), 'f', 3) + QStringLiteral("\u00B0");
}

} // namespace

ScanProfile::ScanProfile(unsigned int volatile* record, int index, unsigned long long base)
    : m_Index(index)
    , m_Base(base)
    , m_Record(record)
{
}

ScanProfile::BeamMode ScanProfile::getBeamMode() const
{
    // The enum values equal the 4-bit codes, except that INVALID is 16, outside the code range.
    // Codes 7, 10, 12, 13 and 14 therefore map to it. A first word of 0x9000 has code 9 and gives
    // CFM.
    static const BeamMode c_Modes[16] = {B0, B1,  B2,      B3,  B4,      B5,      B6,      INVALID,
                                         M,  CFM, INVALID, PWD, INVALID, INVALID, INVALID, Dummy};
    return c_Modes[(quellmar::regRead32(m_Record) >> 12) & 0xF];
}

QString ScanProfile::toString(const BeamMode& mode)
{
    switch (mode) {
    case B0:
        return QStringLiteral("B0");
    case B1:
        return QStringLiteral("B1");
    case B2:
        return QStringLiteral("B2");
    case B3:
        return QStringLiteral("B3");
    case B4:
        return QStringLiteral("B4");
    case B5:
        return QStringLiteral("B5");
    case B6:
        return QStringLiteral("B6");
    case M:
        return QStringLiteral("M");
    case CFM:
        return QStringLiteral("CFM");
    case PWD:
        return QStringLiteral("PWD");
    case Dummy:
        return QStringLiteral("Dummy");
    // Also reached by raw codes such as 7 or 10, which formatBeamMode casts without going through
    // the table in getBeamMode.
    default:
        return QStringLiteral("INVALID");
    }
}

QString ScanProfile::formatTenthsOfMicroseconds(void* value, void*)
{
    return QString::number(fieldOf(value) / 10.0, 'f', 1) + QStringLiteral(" \u03BCs");
}

QString ScanProfile::formatPeriodAsKilohertz(void* value, void*)
{
    // A period of 0 shows as an infinite frequency ("inf"), not as an error.
    const unsigned int v = fieldOf(value);
    // The period counts tenths of a microsecond, so 10000 / v is in kHz: v = 2000 gives 5.000 kHz
    // and 200.0 microseconds.
    return QString::number(10000.0 / v, 'f', 3) + QLatin1String(" kHz => ") + QString::number(v / 10.0, 'f', 1) +
        QStringLiteral(" \u03BCs");
}

QString ScanProfile::formatAngle7Bit(void* value, void*)
{
    const int v = int(fieldOf(value) & 0x7F);
    // Two's complement of 7 bits: with bit 6 set, 128 is taken off, so 0x7F becomes -1 and 0x40
    // becomes -64.
    return formatAngle((v & 0x40) ? v - 128 : v);
}

QString ScanProfile::formatAngle10Bit(void* value, void*)
{
    const int v = int(fieldOf(value) & 0x3FF);
    // The same with 10 bits: bit 9 is the sign, so 0x3FF is -1 and 0x200 is -512, which is -180
    // degrees.
    return formatAngle((v & 0x200) ? v - 1024 : v);
}

void ScanProfile::createDump(ProfileDump& dump)
{
    dump.setBase(m_Base);
    void* owner = this;
    volatile unsigned int* w = m_Record;
    using E = ProfileDumpEntry;

    dump.append(new E(owner, 3, 0, QStringLiteral("Scan-line pointer"), w, 'u', 0, 0));
    dump.append(new E(owner, 7, 4, QStringLiteral("Beam axis pointer"), w, 'u', 0, 0));
    dump.append(new E(owner, 11, 8, QStringLiteral("Beam angle pointer"), w, 'u', 0, 0));
    dump.append(new E(owner, 15, 12, QStringLiteral("BeamMode"), w, formatBeamMode));
    dump.append(new E(owner, 9, 0, QStringLiteral("Scan-line pos 1st"), w + 1, 'u', 0, 0));
    dump.append(new E(owner, 15, 10, QStringLiteral("Scan-line pos incr"), w + 1, 's', 0, 0));
    // Beam-axis positions are half steps.
    dump.append(new E(owner, 9, 0, QStringLiteral("Beam axis pos 1st"), w + 2, 's', 1, 1));
    dump.append(new E(owner, 15, 10, QStringLiteral("Beam axis pos incr"), w + 2, 's', 1, 1));
    dump.append(new E(owner, 6, 0, QStringLiteral("Beam angle 1st"), w + 3, formatAngle7Bit));
    dump.append(new E(owner, 15, 7, QStringLiteral("Beam angle incr"), w + 3, formatAngle10Bit));
    // Scan angles are Q4.11 (x) and Q2.13 (y) fixed point.
    dump.append(new E(owner, 15, 0, QStringLiteral("Scan angle x"), w + 4, 's', 11, 3));
    dump.append(new E(owner, 15, 0, QStringLiteral("Scan angle x init"), w + 5, 's', 11, 3));
    dump.append(new E(owner, 15, 0, QStringLiteral("Scan angle y"), w + 6, 'u', 13, 3));
    dump.append(new E(owner, 15, 0, QStringLiteral("Scan angle y init"), w + 7, 's', 13, 3));
    dump.append(new E(owner, 15, 0, QStringLiteral("PRF"), w + 8, formatPeriodAsKilohertz));
    dump.append(new E(owner, 11, 0, QStringLiteral("TxGap"), w + 9, formatTenthsOfMicroseconds));
    dump.append(new E(owner, 11, 0, QStringLiteral("TGC scaling"), w + 10, 'u', 0, 0));
    dump.append(new E(owner, 15, 0, QStringLiteral("TGC start"), w + 11, 's', 0, 0));

    // Sixteen 4-bit curve selections, four per word in letter order: letter
    // j of word 12 + k is bits 4j + 3 to 4j.
    for (int letter = 0; letter < 16; ++letter) {
        // Letter 5, the F curve, lands in word 12 + 1 = 13 at low = 4, that is bits 7 to 4.
        const int word = 12 + letter / 4;
        const int low = 4 * (letter % 4);
        dump.append(
            new E(owner, low + 3, low, QStringLiteral("%1-Curve").arg(QChar('A' + letter)), w + word, 'u', 0, 0));
    }
}

void ScanProfile::dump(QTextStream& stream, int indent, int step)
{
    ProfileDump profileDump(QStringLiteral("Scan Profile %1").arg(m_Index), 0);
    createDump(profileDump);
    profileDump.dump(stream, indent, step);
}
