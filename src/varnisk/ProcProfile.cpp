/*
 * Turns the eight 32-bit words of one processing profile into the rows of a configuration dump.
 * createDump adds the rows, but nothing is read from the registers there: each entry keeps a
 * register pointer and this profile as its owner, and calls the formatters when its text is
 * wanted. The profile must therefore outlive the rendering of the dump.
 */
#include "varnisk/ProcProfile.h"

#include "varnisk/BeFo.h"
#include "varnisk/BeFoProfile.h"
#include "varnisk/ProfileDump.h"

#include <memory>

namespace {

// The field is four bits wide, so 5 gives "8x" and each of 8 to 15 gives "24x".
QString decimation(void* value, void*)
{
    static const char* const c_Factors[] = {"1x", "2x", "3x", "4x", "6x", "8x", "12x", "16x"};
    const unsigned v = *static_cast<unsigned*>(value);
    return QString::fromLatin1(v < 8 ? c_Factors[v] : "24x");
}

// value x fs / 4096 MHz, in single precision.
QString nco(void* value, void* owner)
{
    // The owner must be the ProcProfile given to the entry, since the cast from void* is
    // unchecked. A field of 1024 at fs = 40 gives 1024 x 40 / 4096 = 10.000 MHz.
    const float fs = static_cast<ProcProfile*>(owner)->getBeFoSampleRate();
    const float mhz = float(*static_cast<unsigned*>(value)) * fs / 4096.0f;
    return QString("%1 MHz (fs = %2 MHz)").arg(double(mhz), 0, 'f', 3).arg(double(fs), 0, 'f', 3);
}

QString automatic(void*, void*)
{
    return QStringLiteral("auto");
}

} // namespace

ProcProfile::ProcProfile(volatile unsigned int* regs, int index, unsigned long long base, BeFo* befo)
    : m_Base(base)
    , m_Index(index)
    , m_BeFo(befo)
    , m_Regs(regs)
{
}

float ProcProfile::getBeFoSampleRate()
{
    if (!m_BeFo)
        return 0;
    // The view is deleted on return. If there is none the rate is 0, and the NCO rows then show
    // 0.000 MHz.
    std::unique_ptr<BeFoProfile> profile(m_BeFo->getProfileConfig(m_Index));
    return profile ? profile->getSampleRate() : 0;
}

void ProcProfile::createDump(ProfileDump& dump)
{
    dump.setBase(m_Base);
    using E = ProfileDumpEntry;
    static const QMap<unsigned int, QString> c_Post = {{0, "1x"}, {1, "2x"}, {2, "3x"}, {3, "4x"}};
    volatile unsigned int* w = m_Regs;
    dump.append(new E(this, 3, 0, QStringLiteral("Decimation control"), w, decimation));
    dump.append(new E(this, 6, 5, QStringLiteral("Post Decimation"), w, c_Post));
    dump.append(new E(this, 11, 8, QStringLiteral("Parallel path mask"), w, 'h', 0, -1));
    dump.append(new E(this, 12, QStringLiteral("Compression Filter"), w, E::EnabledLUT));
    // Written as the range 13:13, this one bit prints as a plain number and not through a table.
    // The precision of -1 has no effect while the fraction bits are 0.
    dump.append(new E(this, 13, 13, QStringLiteral("Envelop Filter page"), w, 'u', 0, -1));
    for (int i = 0; i < 4; ++i)
        dump.append(new E(this, 11, 0, QStringLiteral("NCO[%1]").arg(i), w + 1 + i, nco));
    dump.append(new E(this, 8, 0, QStringLiteral("Sharper Balance "), w + 5, automatic));
    dump.append(new E(this, 11, QStringLiteral("Sharper"), w + 5, E::EnabledLUT));
    dump.append(new E(this, 15, 12, QStringLiteral("Sharper Coefficient page"), w + 5, 'u', 0, -1));
    dump.append(new E(this, 3, 0, QStringLiteral("FIR gain"), w + 6, 'u', 0, -1));
    dump.append(new E(this, 6, 4, QStringLiteral("Env gain"), w + 6, 'u', 0, -1));
    dump.append(new E(this, 9, 8, QStringLiteral("Comp gain"), w + 6, 'u', 0, -1));
    dump.append(new E(this, 9, 0, QStringLiteral("TGC delay"), w + 7, 'u', 0, -1));
}
