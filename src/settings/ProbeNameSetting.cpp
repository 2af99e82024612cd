#include "settings/ProbeNameSetting.h"

#include "probe/Probe.h"

namespace {
const char* const c_NoProbe = "NoProbe";
}

ProbeNameSetting::ProbeNameSetting(const QString& name)
    : VersionSetting(name, QString::fromLatin1(c_NoProbe))
{
    Probe* probe = Probe::Instance();
    connect(probe, &Probe::probeChanged, this, &ProbeNameSetting::handleProbeNameChanged);
    handleProbeNameChanged(probe->getAttachedProbe());
}

void ProbeNameSetting::handleProbeNameChanged(const QString& name)
{
    const QVariant option(name.isEmpty() ? QString::fromLatin1(c_NoProbe) : name);
    m_Options = QVariantList{ option };
    emit currentOptionChanged(option);
}
