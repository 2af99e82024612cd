// Accessor over one 32-byte scan-converter window record (window offset
// 0x100 + 32 w): enable, type, threshold, geometry, scale and offsets.
#pragma once

#include <QRect>

class ProfileDump;

class ScanConverterWinCfg {
public:
    // base: the scan-converter window's address minus 0x400000.
    ScanConverterWinCfg(volatile unsigned int* record, int id, unsigned long long base);

    int id() const { return m_Id; }
    bool isEnabled() const;
    enum Type { Linear = 0, Sector = 1 };
    // Bit 1 of the first word.
    Type getType() const;
    // X, Y, width and height of the record.
    QRect getWindowRect() const;
    // The record is the logic's: nothing to write or load.
    void write() { }
    void load() { }
    // Appends the record's 13 fields and sets the dump's base.
    void createDump(ProfileDump& dump);

private:
    unsigned long long m_Base;
    int m_Id;
    volatile unsigned int* m_Record;
};
