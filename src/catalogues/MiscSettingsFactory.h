// The miscellaneous catalogue ("miscSettings.jsonc"): recording, the depth
// grid, the patient tag, the clinic name and GUID, the Save key, key clicks,
// sounds, the clock, the menu time-out, the debug mode and the phone-app
// workflow's two values.
// The workflow choice is locked ("Loading...") while the AI facade starts a
// model.
#pragma once

#include "settings/SettingsFactory.h"

class CatalogueHost;
class Recording;
class RfidTagItem;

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
