// The configuration dump: one text file with the IP's identification, the
// active scan-converter windows, the sequencer program, the profiles it
// uses, every block's registers, the front-end memories and any further
// blocks the caller hands over.
#include "varnisk/CtrlVarnisk.h"

#include "core/Log.h"
#include "settings/SettingName.h"
#include "utilities/AtomicFile.h"
#include "varnisk/AFE5832.h"
#include "varnisk/BeFo.h"
#include "varnisk/BeFoProfile.h"
#include "varnisk/Host.h"
#include "varnisk/Proc.h"
#include "varnisk/ProcProfile.h"
#include "varnisk/ProfileDump.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/ScanConverterWinCfg.h"
#include "varnisk/ScanProfile.h"
#include "varnisk/TX7516.h"
#include "varnisk/Wavelet.h"

#include <QFile>
#include <QTextStream>

#include <memory>

namespace {

constexpr int c_LabelWidth = 20;
constexpr int c_RuleWidth = 79;
const char* const c_DateFormat = "MM/dd/yyyy - hh:mm:ss";

void identificationLine(QTextStream& stream, const char* label, const QString& value)
{
    stream << QString::fromLatin1(label).leftJustified(c_LabelWidth) << value << '\n';
}

QString settingOrNa(const CfgDumpSource* source, const QString& name)
{
    QString text;
    return source && source->settingText(name, &text) ? text : QStringLiteral("N/A");
}

// One side-by-side section of the profiles the program uses. makeProfile
// returns a new profile object (or null for an id it refuses).
template <typename Profile, typename Make>
void profileSection(QTextStream& stream, const QString& block, const QList<unsigned char>& ids, Make makeProfile)
{
    stream << "--- " << block << " profiles : --- {\n";
    std::vector<std::unique_ptr<Profile>> profiles;
    QList<ProfileDump*> dumps;
    QStringList titles;
    for (unsigned char id : ids) {
        std::unique_ptr<Profile> profile(makeProfile(int(id)));
        if (!profile)
            continue;
        auto* dump = new ProfileDump(QStringLiteral("%1 Profile %2").arg(block).arg(int(id)), 0);
        profile->createDump(*dump);
        titles << QStringLiteral("BT(%1) %2").arg(int(id)).arg(dump->getBase());
        dumps << dump;
        profiles.push_back(std::move(profile));
    }
    ProfileDump::dumpProfiles(titles, dumps, stream, 4, 4);
    stream << "}\n\n";
    qDeleteAll(dumps);
}

} // namespace

bool CtrlVarnisk::dmpCfg(QString fname)
{
    return dmpCfg(fname, QList<DumpWrapper*>());
}

bool CtrlVarnisk::dmpCfg(QString fname, QList<DumpWrapper*> ipList)
{
    LOGI << "Dump configuration to " << fname;
    if (!isReady())
        return false;

    // The dump goes to fixed names in shared directories (c_TempDir): it is
    // made in memory and put in place by an AtomicFile, whose temporary file
    // is created exclusively and renamed over the name, so a link planted
    // at the name is replaced, never followed.
    QByteArray text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    stream.setCodec("UTF-8");

    stream << "Varnisk Configuration Dump\n";
    QDateTime buildTime;
    const std::shared_ptr<const CfgDumpSource> source = dumpSource();
    const QDateTime now = source ? source->now() : QDateTime::currentDateTime();
    identificationLine(stream, "Date", now.toString(QLatin1String(c_DateFormat)));
    identificationLine(stream, "Device DNA:", m_Host->getDna());
    identificationLine(stream, "Bitstream:",
                       getBuildTS(buildTime) ? buildTime.toString(QLatin1String(c_DateFormat)) : QStringLiteral("N/A"));
    identificationLine(stream, "Lua Version:", settingOrNa(source.get(), SettingName::LuaVersion.toString()));
    identificationLine(stream, "FW Build:", settingOrNa(source.get(), SettingName::BuildTimeStamp.toString()));
    identificationLine(stream, "Quellmar Version:", settingOrNa(source.get(), SettingName::QuellmarVersion.toString()));
    stream << QString(c_RuleWidth, QLatin1Char('=')) << "\n\n";

    // Scan-converter windows that are switched on, side by side.
    stream << "--- Scan-converter: --- {\n";
    {
        QList<ProfileDump*> dumps;
        QStringList titles;
        for (int i = 0; i < m_ScanConverter->getWindowsCount(); ++i) {
            std::unique_ptr<ScanConverterWinCfg> window(m_ScanConverter->getWinConfig(i));
            if (!window || !window->isEnabled())
                continue;
            auto* dump = new ProfileDump(QStringLiteral("Window Config %1").arg(i), 0);
            window->createDump(*dump);
            titles << QStringLiteral("Win(%1) %2").arg(i).arg(dump->getBase());
            dumps << dump;
        }
        if (dumps.isEmpty())
            stream << "    No Active windows\n";
        else
            ProfileDump::dumpProfiles(titles, dumps, stream, 4, 4);
        qDeleteAll(dumps);
    }
    stream << "}\n\n";

    QList<unsigned char> profiles;
    m_Scan->dumpMico(stream, 0, 4, &profiles);

    profileSection<ScanProfile>(stream, QStringLiteral("Scan"), profiles,
                                [this](int id) { return m_Scan->getProfileConfig(id); });
    profileSection<BeFoProfile>(stream, QStringLiteral("Beam-former"), profiles,
                                [this](int id) { return m_BeFo->getProfileConfig(id); });
    profileSection<ProcProfile>(stream, QStringLiteral("Proc"), profiles,
                                [this](int id) { return m_Proc->getProfileConfig(id); });

    m_Host->dump(stream, 0, 4);
    m_BeFo->dump(stream, 0, 4);
    m_Afe->dump(stream, 0, 4);
    m_Pulser->dump(stream, 0, 4);
    m_Scan->dump(stream, 0, 4);
    m_Proc->dump(stream, 0, 4);
    m_ScanConverter->dump(stream, 0, 4);
    m_Wavelet->dump(stream, 0, 4);

    // The front-end memories are read over the SPI engines, which must not
    // run while the sequencer acquires: hold a running acquisition.
    const bool wasRunning = m_Scan->getAcqState() == Scan::RUN;
    if (wasRunning)
        m_Scan->setAcqState(Scan::UPDATE, 0);
    m_Afe->dumpAfeMem(stream, 0, 4);
    m_Pulser->dumpTxMem(stream, 0, 4);
    if (wasRunning)
        m_Scan->setAcqState(Scan::RUN, 0);

    for (DumpWrapper* wrapper : ipList) {
        if (wrapper)
            wrapper->dump(stream, 0, 4);
    }

    stream.flush();
    // A full medium or a name that cannot be replaced leaves no dump, or
    // the old file, never a cut-short one.
    AtomicFile file(fname);
    if (file.write(text, false) == AtomicFile::Result::Failed) {
        LOGE << QStringLiteral("Couldn't open %1 in write mode!").arg(fname);
        LOGE << QStringLiteral("Failed to write configuration dump %1: %2").arg(fname, file.errorText());
        return false;
    }
    return true;
}
