/*
 * Decodes one scan converter window record, either as single properties or as a list of fields for
 * a profile dump. The first 32-bit word holds the flags, and the geometry and scale values follow
 * as 16-bit half-words. The accessors read the registers anew on every call.
 */
#include "varnisk/ScanConverterWinCfg.h"

#include "platform/RegisterAccess.h"
#include "varnisk/ProfileDump.h"

ScanConverterWinCfg::ScanConverterWinCfg(volatile unsigned int* record, int id, unsigned long long base)
    : m_Base(base)
    , m_Id(id)
    , m_Record(record)
{
}

bool ScanConverterWinCfg::isEnabled() const
{
    return quellmar::regRead32(m_Record) & 0x1;
}

ScanConverterWinCfg::Type ScanConverterWinCfg::getType() const
{
    return quellmar::regRead32(m_Record) & 0x2 ? Sector : Linear;
}

QRect ScanConverterWinCfg::getWindowRect() const
{
    auto* u16 = reinterpret_cast<volatile uint16_t*>(m_Record);
    // The record interleaves position and size: half-words 2 to 5 hold x, width, y, height, while
    // QRect takes x, y, width, height.
    return QRect(quellmar::regRead16(u16 + 2), quellmar::regRead16(u16 + 4), quellmar::regRead16(u16 + 3),
                 quellmar::regRead16(u16 + 5));
}

void ScanConverterWinCfg::createDump(ProfileDump& dump)
{
    dump.setBase(m_Base);
    void* owner = this;
    volatile unsigned int* w = m_Record;
    auto* u16 = reinterpret_cast<volatile uint16_t*>(m_Record);
    // The pointer type selects the entry constructor, so fields that can be negative must go
    // through s16 and unsigned ones through u16.
    auto* s16 = reinterpret_cast<volatile int16_t*>(m_Record);
    using E = ProfileDumpEntry;
    static const QMap<unsigned int, QString> c_Types = {{0, QStringLiteral("Linear")}, {1, QStringLiteral("Sector")}};

    dump.append(new E(owner, 0, QStringLiteral("Enabled"), w, 'b'));
    dump.append(new E(owner, 1, QStringLiteral("Type"), w, c_Types));
    dump.append(new E(owner, 14, 8, QStringLiteral("Validity Threshold"), w, 'u', 0, 0));
    dump.append(new E(owner, QStringLiteral("X"), u16 + 2, 0, 0));
    dump.append(new E(owner, QStringLiteral("Y"), u16 + 4, 0, 0));
    dump.append(new E(owner, QStringLiteral("width"), u16 + 3, 0, 0));
    dump.append(new E(owner, QStringLiteral("height"), u16 + 5, 0, 0));
    // Scale factors are signed Q5.10.
    dump.append(new E(owner, QStringLiteral("SFX"), s16 + 6, 10, 3));
    // With 10 fraction bits, a raw value of 1536 stands for 1.5.
    dump.append(new E(owner, QStringLiteral("SFY"), s16 + 7, 10, 3));
    dump.append(new E(owner, QStringLiteral("TOX"), s16 + 8, 0, 0));
    dump.append(new E(owner, QStringLiteral("TOY"), s16 + 9, 0, 0));
    // IBS is unsigned Q3.13.
    dump.append(new E(owner, QStringLiteral("IBS"), u16 + 10, 13, 3));
    dump.append(new E(owner, QStringLiteral("RAD"), u16 + 11, 0, 0));
}
