// The factory of the scan catalogue ("scanSettings.jsonc"): the imaging
// parameters bound to the probe's setters, the R5 idle-detection values, the
// multi-beam option, the wavelet filter option of the wavelet stage and the
// gray-map shape of the scan converter. The probe settings loader also makes
// a temporary one over the same probe for the parser type of each entry of a
// probe description's "ScanSettings".
#pragma once

#include "probe/Probe.h"

#include "core/Quellmar.h"
#include "settings/SettingsFactory.h"

class ScanSettingsFactory : public SettingsFactory {
    Q_OBJECT

public:
    static const QString SettingsFile; // "scanSettings.jsonc"

    explicit ScanSettingsFactory(Probe* probe);
    ~ScanSettingsFactory() override;

    // The lowest maximum frame rate follows the minimum, one above it.
    void createDependencies(JsonPlog* plog) override;
    void initFactory() override;

private:
    // Forwarders with the factory's probe, so that a null probe is reported
    // here.
    template <typename R, typename A>
    void registerControlSetting(const QString& name, R (Probe::*member)(A), bool optional, int category,
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerControlSetting<Probe, R, A>(name, m_Probe, member, optional, category, location);
    }
    template <typename T, typename R>
    void registerOptCtrlSetting(const QString& name, R (Probe::*member)(const T&), bool optional, int category,
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerSimpleOptionControlSetting<Probe, T>(name, m_Probe, member, optional, category,
                                                                      location);
    }
    template <typename E>
    void registerEnumSetting(const QString& name, bool (Probe::*member)(E), bool optional, int category,
                             const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerEnumSetting<E, Probe>(name, m_Probe, member, optional, category, location);
    }
    void registerControlSetting(const QString& name, const int& index, bool (Probe::*member)(const int&, const int&),
                                bool optional, int category,
                                const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        SettingsFactory::registerControlSetting<Probe>(name, index, m_Probe, member, optional, category, location);
    }

    Probe* m_Probe = nullptr; // not owned
};
