/*
 * Keeps the probe name as a one-entry option list, which each announced name replaces before it is
 * emitted as current option.
 */
#include "settings/ProbeNameSetting.h"

namespace {
const char* const c_NoProbe = "NoProbe";
}

ProbeNameSetting::ProbeNameSetting(const QString& name)
    : VersionSetting(name, QString::fromLatin1(c_NoProbe))
{
}

void ProbeNameSetting::handleProbeNameChanged(const QString& name)
{
    const QVariant option(name.isEmpty() ? QString::fromLatin1(c_NoProbe) : name);
    m_Options = QVariantList{option};
    emit currentOptionChanged(option);
}
