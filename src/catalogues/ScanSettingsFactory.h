// The factory of the scan catalogue ("scanSettings.jsonc"), bound to the
// probe.
//
// Partial: it registers the multi-beam setting "MultiBeam" (an MBScanSetting
// read by MBScanSettingsInitializer), which the probe settings loader needs
// for the initializer choice of probe description files; the other scan
// settings come with the scan catalogue.
#pragma once

#include "settings/SettingsFactory.h"

class Probe;

class ScanSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "scanSettings.jsonc"

    explicit ScanSettingsFactory(Probe* probe);
    ~ScanSettingsFactory() override;

    void initFactory() override;

private:
    Probe* m_Probe = nullptr; // not owned
};
