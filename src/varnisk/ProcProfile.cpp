#include "varnisk/ProcProfile.h"

#include "varnisk/ProfileDump.h"

ProcProfile::ProcProfile(volatile unsigned int* regs, int index, unsigned long long base, BeFo* befo)
    : m_Base(base), m_Index(index), m_BeFo(befo), m_Regs(regs)
{
}

void ProcProfile::createDump(ProfileDump& dump)
{
    dump.setBase(m_Base);
    // The field decoding of the processing chain belongs to its own block
    // class; until then every word of the record is shown whole.
    for (int word = 0; word < 8; ++word)
        dump.append(new ProfileDumpEntry(this, QStringLiteral("Word %1").arg(word), m_Regs + word));
}
