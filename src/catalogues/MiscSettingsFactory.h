// The miscellaneous catalogue ("miscSettings.jsonc"): recording, the depth
// grid, the patient tag, the clinic name and GUID, the Save key, key clicks,
// sounds, the clock, the menu time-out, the debug mode and the phone-app
// workflow's two values.
// The workflow choice is locked ("Loading...") while the AI facade starts a
// model.
#pragma once

#include "settings/SettingsFactory.h"

#include <QObject>

class BaseModel;
class CatalogueHost;
class GridItem;
class KelbryManager;
class Recording;
class RfidTagItem;
class WorkflowManager;

// The live-scanning state's inactivity timer, which "DeepPowerDownTimeout"
// (minutes) and "DeepPowerDownEnable" drive. The state sits above the
// catalogues, which see it through this interface.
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

    // What the catalogue binds, each made before the factory and outliving
    // it; a null one leaves the names bound to it unregistered, with an
    // error.
    struct Targets {
        Recording* recording = nullptr;
        RfidTagItem* tagItem = nullptr; // the patient tag over the image
        GridItem* grid = nullptr; // the image area's depth grid
        BaseModel* model = nullptr; // the variant, for the Save key
        DeepPowerDownTimer* deepPowerDown = nullptr; // the live-scanning state's
        WorkflowManager* workflows = nullptr;
        // Locks the workflow choice while it starts a model.
        KelbryManager* kelbry = nullptr;
        CatalogueHost* host = nullptr; // the window's clock
    };

    explicit MiscSettingsFactory(const Targets& targets);
    ~MiscSettingsFactory() override;

    void initFactory() override;

private:
    const Targets m_Targets; // none owned
    Recording* m_Recording;
    RfidTagItem* m_TagItem;
};
