/*
 * Prints groups of memory-mapped registers as aligned text, with addresses shown relative to a
 * base and values read while the text is built. A group is a list of heap-allocated entries that
 * it deletes with itself. Its main dump walks the list once, collects neighbouring single
 * registers into runs that share a column width, and prints each longer range as a nested block of
 * words. Window tables go through the same path by way of a temporary group.
 */
#include "varnisk/RegDump.h"

#include "platform/MappedWindow.h"
#include "platform/RegisterAccess.h"
#include "varnisk/DumpText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Header lines are padded with dashes to this length before "-- {".
constexpr int c_HeaderWidth = 97;
// The mask replaces at most the seven digits after "0x" of an address.
constexpr int c_MaxMaskLength = 7;

// A count of zero or less appends nothing, so callers may pass a column width minus a text length
// without checking the sign.
void appendSpaces(QString& out, int count)
{
    // Indentation and padding without a temporary string per line.
    static const char c_Spaces[] = "                                                                ";
    // The literal's size includes its terminating NUL, which must not reach the output.
    constexpr int c_Chunk = sizeof(c_Spaces) - 1;
    while (count > 0) {
        const int n = std::min(count, c_Chunk);
        out += QLatin1String(c_Spaces, n);
        count -= n;
    }
}

QString invalidSize(int bytes)
{
    return QStringLiteral("Invalid Pointer size %1 bytes").arg(bytes);
}

} // namespace

// Each unsigned constructor sets the one pointer that matches m_PointerSize and leaves the other
// three null; the signed ones delegate to them. Size and pointer must stay in step, because every
// later access picks the pointer by that size.
RegDumpEntry::RegDumpEntry(const QString& name, volatile uint32_t* reg, unsigned long count)
    : m_Name(name)
    , m_Reg32(reg)
    , m_Size(count)
    , m_PointerSize(4)
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile int32_t* reg)
    : RegDumpEntry(name, reinterpret_cast<volatile uint32_t*>(reg), 1)
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile uint16_t* reg)
    : m_Name(name)
    , m_Reg16(reg)
    , m_PointerSize(2)
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile int16_t* reg)
    : RegDumpEntry(name, reinterpret_cast<volatile uint16_t*>(reg))
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile uint8_t* reg)
    : m_Name(name)
    , m_Reg8(reg)
    , m_PointerSize(1)
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile int8_t* reg)
    : RegDumpEntry(name, reinterpret_cast<volatile uint8_t*>(reg))
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile uint64_t* reg)
    : m_Name(name)
    , m_Reg64(reg)
    , m_PointerSize(8)
{
}

RegDumpEntry::RegDumpEntry(const QString& name, volatile int64_t* reg)
    : RegDumpEntry(name, reinterpret_cast<volatile uint64_t*>(reg))
{
}

// The default branch stands for 8 bytes but also catches any other size, so appendAddr checks the
// size before it calls this.
uintptr_t RegDumpEntry::address() const
{
    switch (m_PointerSize) {
    case 1:
        return reinterpret_cast<uintptr_t>(m_Reg8);
    case 2:
        return reinterpret_cast<uintptr_t>(m_Reg16);
    case 4:
        return reinterpret_cast<uintptr_t>(m_Reg32);
    default:
        return reinterpret_cast<uintptr_t>(m_Reg64);
    }
}

void RegDumpEntry::appendAddr(QString& out, unsigned long long base) const
{
    if (m_PointerSize != 1 && m_PointerSize != 2 && m_PointerSize != 4 && m_PointerSize != 8) {
        out += invalidSize(m_PointerSize);
        return;
    }
    out += QLatin1String("0x");
    // The mapping's own address means nothing to a reader, so only the distance from base is
    // printed: a register mapped 0x400010 bytes above base shows as 0x400010.
    dumpText::appendHex(out, static_cast<uint64_t>(address()) - base, 6);
}

void RegDumpEntry::appendValue(QString& out) const
{
    // Each width has its own read call, so a 16-bit register is read as 16 bits and not as part of
    // a wider word.
    switch (m_PointerSize) {
    case 1:
        out += QLatin1String("0x");
        dumpText::appendHex(out, quellmar::regRead8(m_Reg8), 2);
        break;
    case 2:
        out += QLatin1String("0x");
        dumpText::appendHex(out, quellmar::regRead16(m_Reg16), 4);
        break;
    case 4:
        out += QLatin1String("0x");
        dumpText::appendHex(out, quellmar::regRead32(m_Reg32), 8);
        break;
    case 8:
        out += QLatin1String("0x");
        dumpText::appendHex(out, quellmar::regRead64(m_Reg64), 16);
        break;
    default:
        out += invalidSize(m_PointerSize);
        break;
    }
}

QString RegDumpEntry::getAddr(unsigned long long base) const
{
    QString text;
    appendAddr(text, base);
    return text;
}

QString RegDumpEntry::getValue() const
{
    QString text;
    appendValue(text);
    return text;
}

void RegDumpEntry::dumpRam(QTextStream& stream, int indent, unsigned long long base) const
{
    // Ranges exist only for 32-bit words; an entry of another width, or one with a null pointer,
    // prints nothing.
    if (m_PointerSize != 4 || !m_Reg32)
        return;
    // "0xAAAAAA: 0xVVVVVVVV" after the indent, formatted in a char buffer:
    // no QString per field. A line is at most indent + 2 + 16 + 4 + 8 + 1
    // characters.
    const size_t pad = size_t(std::max(indent, 0));
    dumpText::Chunk text(stream);
    // Word k lies 4 * k bytes further on: with first at 0x100, word 3 prints as 0x00010C.
    const uint64_t first = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_Reg32)) - base;
    for (unsigned long long k = 0; k < m_Size; ++k) {
        // The space requested must cover the longest line, here the indent plus 31 characters,
        // because the writes below do not check for room. Changing the line format means changing
        // this number too.
        char* out = text.line(pad + 31);
        std::memset(out, ' ', pad);
        out += pad;
        *out++ = '0';
        *out++ = 'x';
        out = dumpText::put(out, first + 4 * k, 6);
        // Copies exactly four characters, without the literal's NUL.
        std::memcpy(out, ": 0x", 4);
        out += 4;
        out = dumpText::putFixed(out, quellmar::regRead32(m_Reg32 + k), 8);
        *out++ = '\n';
        text.commit(out);
    }
}

RegDump::RegDump(const QString& name, unsigned long long base, QString mask)
    : m_Base(base)
    , m_Name(name)
    , m_Mask(std::move(mask))
{
}

// QList frees only its array of pointers, so the entries have to be deleted here.
RegDump::~RegDump()
{
    qDeleteAll(*this);
}

void RegDump::dump(QTextStream& stream, int indent, int width, int first, int last)
{
    // The sign of width selects the alignment and its magnitude the column: -12 pads after the
    // name, 12 pads before it.
    const int nameWidth = width < 0 ? -width : width;
    QString text;
    // Only an estimate, sized for six-digit addresses and 32-bit values; longer lines make the
    // string grow.
    text.reserve((last - first) * (indent + nameWidth + 22));
    for (int i = first; i < last && i < size(); ++i) {
        const RegDumpEntry* entry = at(i);
        appendSpaces(text, indent);
        entry->appendAddr(text, m_Base);
        text += QLatin1Char(' ');
        const QString name = entry->getName();
        if (width < 0) {
            text += name;
            appendSpaces(text, nameWidth - name.size());
        } else {
            appendSpaces(text, nameWidth - name.size());
            text += name;
        }
        text += QLatin1Char(' ');
        entry->appendValue(text);
        text += QLatin1Char('\n');
    }
    stream << text;
}

// A null name prints the entries bare, without header, closing brace or extra indentation. An
// empty but non-null name still gets all three.
void RegDump::dump(QTextStream& stream, int indent, int step)
{
    if (isEmpty()) {
        stream << QLatin1String("ERROR: ") << m_Name << QLatin1String("is empty!\n");
        return;
    }

    int inner = indent;
    if (!m_Name.isNull()) {
        QString address = first()->getAddr(m_Base);
        // With a six-digit address the text is eight characters long, so the mask covers its last
        // digits: "xxx" goes in at position 5 and turns 0x400010 into 0x400xxx.
        const QString mask = m_Mask.left(c_MaxMaskLength);
        if (!mask.isEmpty())
            address.replace(8 - mask.size(), mask.size(), mask);
        QString header;
        appendSpaces(header, indent);
        header += QLatin1String("--- ") + m_Name + QLatin1String(": ") + address + QLatin1Char(' ');
        if (header.size() < c_HeaderWidth)
            header += QString(c_HeaderWidth - header.size(), QLatin1Char('-'));
        header += QLatin1String("-- {\n");
        stream << header;
        inner += step;
    }

    // longest and runStart describe the run being collected. For sizes 1, 1, 64, 1 the loop prints
    // entries 0 and 1 as a run, entry 2 as a block, and leaves entry 3 to the check after the
    // loop.
    int longest = 0;
    int runStart = 0;
    for (int i = 0; i < size(); ++i) {
        const RegDumpEntry* entry = at(i);
        const QString name = entry->getName();
        if (name.size() > longest)
            longest = name.size();
        // A count of 0 is treated like 1 and prints as a single register.
        if (entry->getSize() <= 1)
            continue;
        // Skipped when a range comes first or directly follows another. The range's own name
        // already counts in longest, so the run and the range header below it share one column.
        if (runStart < i)
            dump(stream, inner, -(longest + 2), runStart, i);
        QString rangeHeader;
        appendSpaces(rangeHeader, inner);
        entry->appendAddr(rangeHeader, m_Base);
        rangeHeader += QLatin1Char(' ') + name;
        appendSpaces(rangeHeader, longest + 2 - name.size());
        rangeHeader += QLatin1String(": ") + QString::number(entry->getSize()) + QLatin1String(" --- {\n");
        stream << rangeHeader;
        entry->dumpRam(stream, inner + step, m_Base);
        QString rangeClose;
        appendSpaces(rangeClose, inner);
        rangeClose += QLatin1String("}\n");
        stream << rangeClose;
        // The next run is aligned by its own names only, not by those before the block.
        longest = 0;
        runStart = i + 1;
    }
    // Prints the singles after the last range; without this a group with no ranges would show only
    // its header and brace.
    if (runStart < size())
        dump(stream, inner, -(longest + 2), runStart, size());

    if (!m_Name.isNull()) {
        QString close;
        appendSpaces(close, indent);
        close += QLatin1String("}\n\n");
        stream << close;
    }
}

void dumpWindowRows(QTextStream& stream, int indent, int step, const QString& name, const QString& mask,
                    const quellmar::MappedWindow& window, const WindowRow* rows, size_t count)
{
    // The group lives only for this call and deletes the entries on return, so it has to be
    // printed before the function ends.
    RegDump group(name, window.spaceBase(), mask);
    for (size_t i = 0; i < count; ++i)
        group.append(
            new RegDumpEntry(QString::fromLatin1(rows[i].name), window.address(rows[i].offset), rows[i].words));
    group.dump(stream, indent, step);
}
