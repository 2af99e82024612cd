// Register groups of the configuration dump: a named list of registers (or
// ranges of 32-bit words) inside a mapped register window, printed as text.
// Registers are read at the moment they are printed, one bus access each.
#pragma once

#include <QList>
#include <QString>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

class RegDumpEntry {
public:
    // A 32-bit register (count 1) or a range of count 32-bit words.
    RegDumpEntry(const QString& name, volatile uint32_t* reg, unsigned long count);
    // The signed forms print the raw bits of the unsigned type of their width.
    RegDumpEntry(const QString& name, volatile int32_t* reg);
    RegDumpEntry(const QString& name, volatile uint16_t* reg);
    RegDumpEntry(const QString& name, volatile int16_t* reg);
    RegDumpEntry(const QString& name, volatile uint8_t* reg);
    RegDumpEntry(const QString& name, volatile int8_t* reg);
    RegDumpEntry(const QString& name, volatile uint64_t* reg);
    RegDumpEntry(const QString& name, volatile int64_t* reg);

    QString getName() const { return m_Name; }
    unsigned long long getSize() const { return m_Size; }
    // "0x" and (register - base) in upper-case hex, at least six digits.
    QString getAddr(unsigned long long base) const;
    // "0x" and the value, 2/4/8/16 upper-case hex digits by width.
    QString getValue() const;
    // One "0xADDRESS: 0xVALUE" line per word of a range.
    void dumpRam(QTextStream& stream, int indent, unsigned long long base) const;

    // Appending forms of getAddr/getValue used by the group printer, so a
    // dump of thousands of words does not build a QString per field.
    void appendAddr(QString& out, unsigned long long base) const;
    void appendValue(QString& out) const;

private:
    uintptr_t address() const;

    QString m_Name;
    volatile uint8_t* m_Reg8 = nullptr;
    volatile uint16_t* m_Reg16 = nullptr;
    volatile uint32_t* m_Reg32 = nullptr;
    volatile uint64_t* m_Reg64 = nullptr;
    unsigned long long m_Size = 1;
    int m_PointerSize = 4;
};

class RegDump : public QList<RegDumpEntry*> {
public:
    RegDump(const QString& name, unsigned long long base, QString mask);
    virtual ~RegDump();
    // The group owns its entries: a copy would delete them twice.
    RegDump(const RegDump&) = delete;
    RegDump& operator=(const RegDump&) = delete;

    // The whole group: header, runs of single registers, range blocks, "}".
    void dump(QTextStream& stream, int indent, int step);
    // Entries first .. last-1 as single-register lines; width < 0 aligns
    // the name to the left in -width characters.
    void dump(QTextStream& stream, int indent, int width, int first, int last);

private:
    unsigned long long m_Base;
    QString m_Name;
    QString m_Mask;
};

namespace quellmar {
class MappedWindow;
}

// One row of a block's register table: its name, its byte offset in the
// block's window and how many 32-bit words it spans.
struct WindowRow {
    const char* name;
    uint32_t offset;
    unsigned long words;
};

// A block's register table dumped as one group, name and mask as RegDump
// takes them.
void dumpWindowRows(QTextStream& stream, int indent, int step, const QString& name, const QString& mask,
                    const quellmar::MappedWindow& window, const WindowRow* rows, size_t count);
template <size_t N>
void dumpWindowRows(QTextStream& stream, int indent, int step, const QString& name, const QString& mask,
                    const quellmar::MappedWindow& window, const WindowRow (&rows)[N])
{
    dumpWindowRows(stream, indent, step, name, mask, window, rows, N);
}
