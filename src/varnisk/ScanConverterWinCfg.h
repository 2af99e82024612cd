// Accessor over one 32-byte scan-converter window record (window offset
// 0x100 + 32 w): enable, type, threshold, geometry, scale and offsets.
#pragma once

class ProfileDump;

class ScanConverterWinCfg {
public:
    // base: the scan-converter window's address minus 0x400000.
    ScanConverterWinCfg(volatile unsigned int* record, int id, unsigned long long base);

    int id() const { return m_Id; }
    bool isEnabled() const;
    // Appends the record's 13 fields and sets the dump's base.
    void createDump(ProfileDump& dump);

private:
    unsigned long long m_Base;
    int m_Id;
    volatile unsigned int* m_Record;
};
