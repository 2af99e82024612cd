// View onto one 32-byte processing profile (window offset 0x10000 + 32 i).
// Only what the configuration dump needs: the eight words of the record.
#pragma once

class BeFo;
class ProfileDump;

class ProcProfile {
public:
    // base: the processing window's address minus 0x300000.
    ProcProfile(volatile unsigned int* regs, int index, unsigned long long base, BeFo* befo);

    int index() const { return m_Index; }
    void createDump(ProfileDump& dump);

private:
    unsigned long long m_Base;
    int m_Index;
    BeFo* m_BeFo;
    volatile unsigned int* m_Regs;
};
