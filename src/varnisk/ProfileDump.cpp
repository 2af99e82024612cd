/*
 * Renders register fields as aligned text. An entry joins a description to a register address, a
 * bit range and one way of formatting; a dump owns a list of entries and prints them as one block,
 * or several dumps side by side as a table. Registers are read when value text is requested, not
 * when entries are built: getValue calls toU64 or toS64, these crop the raw word to the field, and
 * the result goes to a formatter, a table, a fraction or a number format. Address text is relative
 * to a base, which must be set first; dump sets it on each entry.
 */
#include "varnisk/ProfileDump.h"

#include "platform/RegisterAccess.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The digit count is a minimum: 0x1F with 4 digits gives "001F", while a longer number is kept
// whole. Callers add the "0x" themselves, so upper-casing never touches the x.
QString hexText(uint64_t value, int digits, bool upper)
{
    QString text = QString::number(value, 16);
    if (upper)
        text = text.toUpper();
    return text.rightJustified(digits, QLatin1Char('0'));
}

QString invalidWidth(int width)
{
    return QStringLiteral("INVALID pointer width %1").arg(width);
}

QString padRight(const QString& text, int width)
{
    // Text at or over the width is returned uncut, which also keeps the fill count from going
    // negative.
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

QString padLeft(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

} // namespace

const QMap<unsigned int, QString> ProfileDumpEntry::EnabledLUT = {
    {0, QStringLiteral("disabled")},
    {1, QStringLiteral("enabled")},
};

// The other constructors all end here. The two bit numbers choose the kind of entry: both set is
// an inclusive range, a high bit of -1 is the single bit lowBit, and both -1 is the whole
// register. crop and getBitDef both depend on this coding.
ProfileDumpEntry::ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, void volatile* reg,
                                   int width, bool isSigned, char format, int fractionBits, int precision,
                                   const QMap<unsigned int, QString>& table, Formatter formatter)
    : m_Owner(owner)
    , m_Width(width)
    , m_Signed(isSigned)
    , m_HighBit(highBit)
    , m_LowBit(lowBit)
    , m_Description(std::move(description))
    , m_Format(format)
    , m_Precision(precision)
    , m_FractionBits(fractionBits)
    , m_Table(table)
    , m_Formatter(formatter)
    , m_Register(reg)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg,
                                   const QMap<unsigned int, QString>& table)
    : ProfileDumpEntry(owner, -1, bit, std::move(description), reg, 32, false, 'h', 0, 8, table, nullptr)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg,
                                   const QMap<unsigned int, QString>& table)
    : ProfileDumpEntry(owner, highBit, lowBit, std::move(description), reg, 32, false, 'h', 0, 8, table, nullptr)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg, char format)
    : ProfileDumpEntry(owner, -1, bit, std::move(description), reg, 32, false, format, 0, 8, {}, nullptr)
{
}

// The whole word is given as the range 31:0, so its label is "31:0" and not its address.
ProfileDumpEntry::ProfileDumpEntry(void* owner, QString description, volatile uint32_t* reg)
    : ProfileDumpEntry(owner, 31, 0, std::move(description), reg, 32, false, 'h', 0, 8, {}, nullptr)
{
}

// The formatter will receive the cropped bit as 0 or 1, not the raw register word.
ProfileDumpEntry::ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg,
                                   Formatter formatter)
    : ProfileDumpEntry(owner, -1, bit, std::move(description), reg, 32, false, 'h', 0, 8, {}, formatter)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg,
                                   Formatter formatter)
    : ProfileDumpEntry(owner, highBit, lowBit, std::move(description), reg, 32, false, 'h', 0, 8, {}, formatter)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg)
    : ProfileDumpEntry(owner, -1, bit, std::move(description), reg, 32, false, 'h', 0, 8, {}, nullptr)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg)
    : ProfileDumpEntry(owner, highBit, lowBit, std::move(description), reg, 32, false, 'h', 0, 8, {}, nullptr)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg,
                                   char format, int fractionBits, int precision)
    : ProfileDumpEntry(owner, highBit, lowBit, std::move(description), reg, 32, false, format, fractionBits, precision,
                       {}, nullptr)
{
}

ProfileDumpEntry::ProfileDumpEntry(void* owner, QString description, volatile uint16_t* reg, int fractionBits,
                                   int precision)
    : ProfileDumpEntry(owner, 15, 0, std::move(description), reg, 16, false, 'u', fractionBits, precision, {}, nullptr)
{
}

// Being signed, the entry is sign-extended before scaling: with 8 fraction bits, 0xFFC0 is -64 and
// shows as -0.25.
ProfileDumpEntry::ProfileDumpEntry(void* owner, QString description, volatile int16_t* reg, int fractionBits,
                                   int precision)
    : ProfileDumpEntry(owner, 15, 0, std::move(description), reg, 16, true, 's', fractionBits, precision, {}, nullptr)
{
}

// The value text is shown as given, without reading the register. With both bits at -1 there is no
// field to crop.
ProfileDumpEntry::ProfileDumpEntry(void* owner, QString bitText, QString description, QString valueText,
                                   void volatile* reg)
    : ProfileDumpEntry(owner, -1, -1, std::move(description), reg, 32, false, 'h', 0, 8, {}, nullptr)
{
    // Never null, so that an empty text still marks a fixed-text entry.
    m_BitText = bitText.isNull() ? QStringLiteral("") : bitText;
    m_ValueText = valueText.isNull() ? QStringLiteral("") : valueText;
}

unsigned long long ProfileDumpEntry::offset() const
{
    // Meaningful only after setBase. With a base of the window address minus 0x300000, the first
    // word of processing profile 1, at window offset 0x10020, gives 0x310020.
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_Register)) - m_Base;
}

QString ProfileDumpEntry::getBitDef() const
{
    // Fixed text wins, even when empty. Otherwise the label is "11:8" for a range, "12" for a
    // single bit, and the register's offset for a whole register.
    if (!m_BitText.isNull())
        return m_BitText;
    if (m_HighBit >= 0)
        return QString::number(m_HighBit) + QLatin1Char(':') + QString::number(m_LowBit);
    if (m_LowBit >= 0)
        return QString::number(m_LowBit);
    return QLatin1String("0x") + hexText(offset(), 6, true);
}

QString ProfileDumpEntry::getPointerAddress() const
{
    return QLatin1String("0x") + hexText(offset(), 6, false);
}

uint64_t ProfileDumpEntry::crop(unsigned long raw) const
{
    // Widened first, because unsigned long has only 32 bits on some platforms and the shifts below
    // go up to 63.
    const uint64_t r = raw;
    if (m_HighBit < 0 && m_LowBit >= 0)
        return m_LowBit < 64 ? (r >> m_LowBit) & 1u : 0;
    if (m_HighBit >= 0 && m_LowBit >= 0) {
        // A reversed range or a shift of 64 or more gives 0, as such a shift is undefined in C++.
        if (m_LowBit > m_HighBit || m_LowBit >= 64)
            return 0;
        const int bits = std::min(m_HighBit, 63) - m_LowBit + 1;
        // A full 64-bit field needs its own mask, since shifting 1 by 64 is undefined. For bits
        // 11:8 of 0xA35 the mask is 0xF and the result 0xA.
        const uint64_t mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
        return (r >> m_LowBit) & mask;
    }
    return r;
}

int64_t ProfileDumpEntry::crop(long raw) const
{
    // A single bit stays 0 or 1 and is never read as -1.
    if (m_HighBit < 0 && m_LowBit >= 0)
        return int64_t(crop(static_cast<unsigned long>(raw)));
    if (m_HighBit >= 0 && m_LowBit >= 0) {
        // Checked here too, although the unsigned crop would return 0: a reversed range would make
        // the sign shift below negative.
        if (m_LowBit > m_HighBit || m_LowBit >= 64)
            return 0;
        const int bits = std::min(m_HighBit, 63) - m_LowBit + 1;
        const uint64_t field = crop(static_cast<unsigned long>(raw));
        if (bits >= 64)
            return int64_t(field);
        // Sign-extend from the field's top bit: 0xF in 15:12 is -1.
        const uint64_t sign = uint64_t(1) << (bits - 1);
        // Flipping the sign bit and subtracting it leaves positive values alone. In four bits the
        // sign is 8: 0xF becomes 7 - 8 = -1, and 5 becomes 13 - 8 = 5.
        return int64_t(field ^ sign) - int64_t(sign);
    }
    return raw;
}

uint64_t ProfileDumpEntry::toU64() const
{
    // The width sets the size of the bus access as well as the value's range. Each call reads the
    // register afresh, so two calls may differ if the hardware changes it in between.
    switch (m_Width) {
    case 8:
        return crop(static_cast<unsigned long>(quellmar::regRead8(m_Register)));
    case 16:
        return crop(static_cast<unsigned long>(quellmar::regRead16(m_Register)));
    case 32:
        return crop(static_cast<unsigned long>(quellmar::regRead32(m_Register)));
    case 64:
        return crop(static_cast<unsigned long>(quellmar::regRead64(m_Register)));
    default:
        return 0;
    }
}

int64_t ProfileDumpEntry::toS64() const
{
    switch (m_Width) {
    case 8:
        // The cast to the register's own width comes first, so that 0xFF in an 8-bit register
        // widens to -1 and not 255.
        return crop(static_cast<long>(int8_t(quellmar::regRead8(m_Register))));
    case 16:
        return crop(static_cast<long>(int16_t(quellmar::regRead16(m_Register))));
    case 32:
        return crop(static_cast<long>(int32_t(quellmar::regRead32(m_Register))));
    case 64:
        return crop(static_cast<long>(int64_t(quellmar::regRead64(m_Register))));
    default:
        return 0;
    }
}

QString ProfileDumpEntry::toHexStr() const
{
    if (!validWidth())
        return invalidWidth(m_Width);
    const bool range = m_HighBit >= 0 && m_LowBit >= 0;
    const int bits = range ? m_HighBit - m_LowBit + 1 : m_Width;
    // Rounds up to whole hex digits: 11:8 gives (3 + 4) / 4 = 1 and 12:8 gives (4 + 4) / 4 = 2. A
    // single bit is padded to the full register width.
    const int digits = range ? (m_HighBit - m_LowBit + 4) / 4 : m_Width / 4;
    uint64_t value = m_Signed ? uint64_t(toS64()) : toU64();
    // Removes the sign extension above the field, so -1 in a four-bit field prints as 0xF and not
    // as sixteen F digits.
    if (bits > 0 && bits < 64)
        value &= (uint64_t(1) << bits) - 1;
    return QLatin1String("0x") + hexText(value, digits, true);
}

// The first match decides: fixed text, formatter, table, fraction, then the format letter. Each
// path reads the register at most once, so the text comes from a single sample.
QString ProfileDumpEntry::getValue() const
{
    if (!m_BitText.isNull() || !m_ValueText.isNull())
        return m_ValueText;
    if (!validWidth())
        return invalidWidth(m_Width);

    const bool isSigned = signedRead();
    if (m_Formatter) {
        // The formatter reads a local of the entry's width and signedness.
        switch (m_Width) {
        case 8: {
            if (isSigned) {
                int8_t v = int8_t(toS64());
                // The formatter gets the address of a local, so it must build its text before
                // returning and not keep the pointer.
                return m_Formatter(&v, m_Owner);
            }
            uint8_t v = uint8_t(toU64());
            return m_Formatter(&v, m_Owner);
        }
        case 16: {
            if (isSigned) {
                int16_t v = int16_t(toS64());
                return m_Formatter(&v, m_Owner);
            }
            uint16_t v = uint16_t(toU64());
            return m_Formatter(&v, m_Owner);
        }
        case 32: {
            if (isSigned) {
                int32_t v = int32_t(toS64());
                return m_Formatter(&v, m_Owner);
            }
            uint32_t v = uint32_t(toU64());
            return m_Formatter(&v, m_Owner);
        }
        default: {
            if (isSigned) {
                int64_t v = toS64();
                return m_Formatter(&v, m_Owner);
            }
            uint64_t v = toU64();
            return m_Formatter(&v, m_Owner);
        }
        }
    }

    if (!m_Table.isEmpty()) {
        // Table keys are 32 bits wide, so the upper half of a wider value is dropped before the
        // lookup.
        const unsigned int key = static_cast<unsigned int>(toU64());
        const auto it = m_Table.constFind(key);
        if (it != m_Table.constEnd())
            return it.value();
        // An unlisted value is shown in the output instead of being dropped: 5 gives "0x00000005"
        // after the message.
        return QLatin1String("MISSING LUT ENTRY for 0x") + hexText(key, 8, true);
    }

    if (m_FractionBits > 0) {
        const double raw = isSigned ? double(toS64()) : double(toU64());
        // Divides by 2 to the number of fraction bits: a raw 384 with 8 bits is 384 / 256 = 1.5.
        // The format letter is not consulted here.
        return QString::number(raw / std::ldexp(1.0, m_FractionBits), 'f', m_Precision);
    }

    switch (m_Format) {
    case 'h':
        return toHexStr();
    case 'b':
        return toU64() != 0 ? QStringLiteral("true") : QStringLiteral("false");
    // The letter 's' forces a signed read even for an entry built as unsigned; 'u' falls to the
    // default, which follows the entry's own signedness.
    case 's':
        return QString::number(static_cast<qlonglong>(toS64()));
    default:
        return m_Signed ? QString::number(static_cast<qlonglong>(toS64()))
                        : QString::number(static_cast<qulonglong>(toU64()));
    }
}

ProfileDump::ProfileDump(QString name, unsigned long long base)
    : m_Name(std::move(name))
    , m_Base(base)
{
}

ProfileDump::~ProfileDump()
{
    // The dump owns its entries, so each must be allocated with new and belong to one dump only.
    qDeleteAll(*this);
}

QString ProfileDump::getBase()
{
    if (isEmpty())
        return QLatin1String("0x") + hexText(m_Base, 6, false);
    // The entry computes its address from its own base, so the dump's base is handed over before
    // asking. The first entry appended thus supplies the address of the block; an empty dump shows
    // the base itself.
    first()->setBase(m_Base);
    return first()->getPointerAddress();
}

QStringList ProfileDump::getDescriptorList() const
{
    QStringList list;
    list.reserve(size());
    for (const ProfileDumpEntry* entry : *this)
        list << entry->getDescription();
    return list;
}

QStringList ProfileDump::getValueList() const
{
    QStringList list;
    list.reserve(size());
    for (const ProfileDumpEntry* entry : *this)
        list << entry->getValue();
    return list;
}

void ProfileDump::dump(QTextStream& stream, int indent, int step)
{
    QStringList bits;
    QStringList descriptions;
    QStringList values;
    int bitWidth = 0;
    int descriptionWidth = 0;
    // First pass: collects the texts and finds the column widths. The texts are kept, so the width
    // measured and the value printed come from the same register read.
    for (ProfileDumpEntry* entry : *this) {
        // Must come before getBitDef, whose label for a whole register is its offset from the
        // base.
        entry->setBase(m_Base);
        bits << entry->getBitDef();
        descriptions << entry->getDescription();
        values << entry->getValue();
        bitWidth = std::max(bitWidth, int(bits.last().size()));
        descriptionWidth = std::max(descriptionWidth, int(descriptions.last().size()));
    }

    QString text =
        QString(std::max(indent, 0), QLatin1Char(' ')) + QLatin1String("--- ") + m_Name + QLatin1String(": --- {\n");
    const QString inner(std::max(indent + step, 0), QLatin1Char(' '));
    for (int i = 0; i < bits.size(); ++i) {
        // Bit labels align to the right and descriptions to the left; values come last and need no
        // padding.
        text += inner + padLeft(bits.at(i), bitWidth) + QLatin1String("  ") +
            padRight(descriptions.at(i), descriptionWidth + 1) + values.at(i) + QLatin1Char('\n');
    }
    text += QString(std::max(indent, 0), QLatin1Char(' ')) + QLatin1String("}\n");
    stream << text;
}

void ProfileDump::dumpProfiles(QStringList headers, QList<ProfileDump*>& dumps, QTextStream& stream, int indent,
                               int step)
{
    Q_UNUSED(step);
    if (dumps.isEmpty())
        return;
    // The headers are matched to the dumps by position, so the counts must be equal before either
    // list is indexed.
    if (headers.size() != dumps.size()) {
        stream << QStringLiteral("ERROR number of headers (%1) doesn't much number of profiles (%2)")
                      .arg(headers.size())
                      .arg(dumps.size());
        return;
    }

    // Row labels come from the first dump alone. The others are checked for the same number of
    // rows, not the same descriptions, so all dumps must add their entries in the same order.
    const QStringList descriptions = dumps.first()->getDescriptorList();
    const int rows = descriptions.size();
    int descriptionWidth = 0;
    for (const QString& description : descriptions)
        descriptionWidth = std::max(descriptionWidth, int(description.size()));
    const int labelWidth = descriptionWidth + 2;

    QList<QStringList> columns;
    QList<int> widths;
    for (int i = 0; i < dumps.size(); ++i) {
        QStringList values = dumps.at(i)->getValueList();
        // Found while the columns are still being collected, so on a mismatch no part of the table
        // has been written.
        if (values.size() != rows) {
            stream << QLatin1String("ERROR: Dump length mismatch!");
            return;
        }
        int width = headers.at(i).size();
        for (const QString& value : values)
            width = std::max(width, int(value.size()));
        // The two extra spaces separate the columns: a header of 2 characters over a longest value
        // of 8 gives a width of 10.
        widths << width + 2;
        columns << values;
    }

    const QString lead(std::max(indent, 0), QLatin1Char(' '));
    QString text = lead + QString(labelWidth, QLatin1Char(' '));
    for (int i = 0; i < headers.size(); ++i)
        text += padRight(headers.at(i), widths.at(i));
    text += QLatin1Char('\n');
    for (int r = 0; r < rows; ++r) {
        text += lead + padRight(descriptions.at(r), labelWidth);
        for (int i = 0; i < columns.size(); ++i)
            text += padRight(columns.at(i).at(r), widths.at(i));
        text += QLatin1Char('\n');
    }
    stream << text;
}
