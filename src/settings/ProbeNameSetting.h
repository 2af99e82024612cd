// The read-only information setting "ProbeName": the attached probe's name,
// "NoProbe" while none was found. The shell connects the probe's
// probeChanged to handleProbeNameChanged and gives it the probe attached at
// that time; detaching does not change it (the probe announces attaches
// only).
#pragma once

#include "settings/StringSettingsObject.h"

class ProbeNameSetting : public VersionSetting {
    Q_OBJECT

public:
    explicit ProbeNameSetting(const QString& name);

public slots:
    void handleProbeNameChanged(const QString& name);
};
