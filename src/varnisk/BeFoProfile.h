// View onto one 64-byte beam-former profile record (16 words at window
// offset 0x4000 + 64 i): pulser pattern and timing, T/R switch, focus,
// apertures, front-end filters, sample rate and TGC set-up.
#pragma once

#include <QTextStream>

class ProfileDump;

class BeFoProfile {
public:
    // base: the beam-former window's mapped address minus 0x100000, so that
    // printed addresses are addresses in the /dev/varnisk_pl space.
    BeFoProfile(unsigned long long base, unsigned int volatile* record, int index);
    virtual ~BeFoProfile();

    int index() const { return m_Index; }
    // Receive sample rate in MHz: 160 or 320 MHz clock over 8 + 2 * (word 11 bits 26:25).
    float getSampleRate();
    // Appends the 66 field entries; the profile must outlive the dump.
    void createDump(ProfileDump& dump);
    void dump(QTextStream& stream, int indent, int step);

private:
    unsigned long long m_Base;
    int m_Index;
    unsigned int volatile* m_Record;
};
