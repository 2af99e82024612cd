// The miscellaneous catalogue ("miscSettings.jsonc"): recording, the depth
// grid, the patient tag, the clinic name and GUID, the Save key, key clicks,
// sounds, the clock, the menu time-out, the debug mode and the phone-app
// workflow's two values.
// The workflow choice is locked ("Loading...") while the AI facade starts a
// model.
#pragma once

#include "settings/SettingsFactory.h"

#include <QObject>

class CatalogueHost;
class Recording;
class RfidTagItem;

// The live-scanning state's inactivity timer, which "DeepPowerDownTimeout"
// (minutes) and "DeepPowerDownEnable" drive. The state sits above the
// catalogues; the factory finds it among the state machine's descendants
// through this interface.
class DeepPowerDownTimer {
public:
    virtual ~DeepPowerDownTimer() = default;
    virtual void setDeepPowerDownTimeout(const float& minutes) = 0;
    virtual void setDeepPowerDownEnabled(const bool& enabled) = 0;
};
#define DeepPowerDownTimer_iid "com.dunlith.quellmar.DeepPowerDownTimer"
Q_DECLARE_INTERFACE(DeepPowerDownTimer, DeepPowerDownTimer_iid)

class MiscSettingsFactory : public SettingsFactory {
public:
    static const QString SettingsFile; // "miscSettings.jsonc"

    MiscSettingsFactory(CatalogueHost* host, Recording* recording, RfidTagItem* tagItem);
    ~MiscSettingsFactory() override;

    void initFactory() override;

private:
    CatalogueHost* m_Host; // not owned
    Recording* m_Recording; // not owned
    RfidTagItem* m_TagItem; // not owned
};
