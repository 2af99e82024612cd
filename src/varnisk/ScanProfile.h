// View onto one 64-byte scan profile record of the scan sequencer (16 words
// at window offset 0x10400 + 64 i): tables, beam mode, positions, angles,
// pulse repetition period, TX gap, TGC and curve selections.
#pragma once

#include <QString>
#include <QTextStream>

class ProfileDump;

class ScanProfile {
public:
    enum BeamMode {
        B0 = 0,
        B1 = 1,
        B2 = 2,
        B3 = 3,
        B4 = 4,
        B5 = 5,
        B6 = 6,
        M = 8,
        CFM = 9,
        PWD = 11,
        Dummy = 15,
        INVALID = 16,
    };

    // base: the scan window's mapped address minus 0x200000.
    ScanProfile(unsigned int volatile* record, int index, unsigned long long base);

    int index() const { return m_Index; }
    BeamMode getBeamMode() const;
    static QString toString(const BeamMode& mode);
    // Appends the 34 field entries.
    void createDump(ProfileDump& dump);
    void dump(QTextStream& stream, int indent, int step);

    // Value formatters of the dump (value: the field as unsigned 32-bit).
    static QString formatTenthsOfMicroseconds(void* value, void* owner);
    static QString formatPeriodAsKilohertz(void* value, void* owner);
    static QString formatAngle7Bit(void* value, void* owner);
    static QString formatAngle10Bit(void* value, void* owner);

private:
    int m_Index;
    unsigned long long m_Base;
    unsigned int volatile* m_Record;
};
