// Profile dumps: one record of packed bit fields (pointers, counts, enables,
// delays, gains, angles) decoded field by field, printed alone with bit
// ranges or side by side with other records of the same kind.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>

class ProfileDumpEntry {
public:
    // Turns the cropped field (a local of the entry's width) into text.
    using Formatter = QString (*)(void* value, void* owner);

    static const QMap<unsigned int, QString> EnabledLUT; // 0 "disabled", 1 "enabled"

    // General form.
    ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, void volatile* reg, int width,
                     bool isSigned, char format, int fractionBits, int precision,
                     const QMap<unsigned int, QString>& table, Formatter formatter);
    // Single bit / bit range with a value table.
    ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg,
                     const QMap<unsigned int, QString>& table);
    ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg,
                     const QMap<unsigned int, QString>& table);
    // Single bit with a format character.
    ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg, char format);
    // The whole word 31:0 in hex.
    ProfileDumpEntry(void* owner, QString description, volatile uint32_t* reg);
    // Single bit / bit range with a formatter.
    ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg, Formatter formatter);
    ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg,
                     Formatter formatter);
    // Single bit / bit range in hex.
    ProfileDumpEntry(void* owner, int bit, QString description, volatile uint32_t* reg);
    ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg);
    // Bit range with format, fixed-point fraction bits and decimals.
    ProfileDumpEntry(void* owner, int highBit, int lowBit, QString description, volatile uint32_t* reg, char format,
                     int fractionBits, int precision);
    // Whole 16-bit registers as fixed-point numbers.
    ProfileDumpEntry(void* owner, QString description, volatile uint16_t* reg, int fractionBits, int precision);
    ProfileDumpEntry(void* owner, QString description, volatile int16_t* reg, int fractionBits, int precision);
    // Fixed texts (fields spanning two words); reads nothing.
    ProfileDumpEntry(void* owner, QString bitText, QString description, QString valueText, void volatile* reg);

    void setBase(unsigned long long base) { m_Base = base; }
    QString getDescription() const { return m_Description; }
    QString getBitDef() const;
    QString getPointerAddress() const;
    QString getValue() const;
    QString toHexStr() const;
    uint64_t crop(unsigned long raw) const;
    int64_t crop(long raw) const;
    uint64_t toU64() const;
    int64_t toS64() const;

private:
    bool validWidth() const { return m_Width == 8 || m_Width == 16 || m_Width == 32 || m_Width == 64; }
    bool signedRead() const { return m_Signed || m_Format == 's'; }
    unsigned long long offset() const;

    void* m_Owner;
    int m_Width;
    bool m_Signed;
    int m_HighBit;
    int m_LowBit;
    QString m_Description;
    QString m_BitText;
    QString m_ValueText;
    char m_Format;
    int m_Precision;
    int m_FractionBits;
    QMap<unsigned int, QString> m_Table;
    Formatter m_Formatter;
    void volatile* m_Register;
    unsigned long long m_Base = 0;
};

class ProfileDump : public QList<ProfileDumpEntry*> {
public:
    ProfileDump(QString name, unsigned long long base);
    virtual ~ProfileDump();
    // The dump owns its entries: a copy would delete them twice.
    ProfileDump(const ProfileDump&) = delete;
    ProfileDump& operator=(const ProfileDump&) = delete;

    QString name() const { return m_Name; }
    void setBase(unsigned long long base) { m_Base = base; }
    // The record's address in the register space ("0x" + lower-case hex).
    QString getBase();
    QStringList getDescriptorList() const;
    QStringList getValueList() const;
    // This record alone, with bit ranges.
    void dump(QTextStream& stream, int indent, int step);
    // Several records of one kind side by side, one column per record.
    static void dumpProfiles(QStringList headers, QList<ProfileDump*>& dumps, QTextStream& stream, int indent,
                             int step);

private:
    QString m_Name;
    unsigned long long m_Base;
};
