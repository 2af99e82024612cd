// View onto one 32-byte processing profile (window offset 0x10000 + 32 i),
// for the configuration dump: decimation, NCO mixers, sharpening, gains and
// TGC delay. The probe scripts program the words; the application reads.
#pragma once

class BeFo;
class ProfileDump;

class ProcProfile {
public:
    // base: the processing window's address minus 0x300000.
    ProcProfile(volatile unsigned int* regs, int index, unsigned long long base, BeFo* befo);

    int index() const { return m_Index; }
    // The receive sample rate (MHz) of the beam-former profile of the same
    // index; 0 without a beam former.
    float getBeFoSampleRate();
    void createDump(ProfileDump& dump);

private:
    unsigned long long m_Base;
    int m_Index;
    BeFo* m_BeFo;
    volatile unsigned int* m_Regs;
};
