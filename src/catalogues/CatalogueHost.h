// What the main window hands the catalogues built over it. The window sits
// above the catalogues, so they see it through this interface; the shell
// implements it over the objects it owns. Every getter may answer null for
// an object that does not exist (yet), and the factory then leaves the
// names bound to it unregistered, with an error.
#pragma once

class BaseModel;
class BluetoothIconItem;
class GridItem;
class KelbryManager;
class NV12OptionCfg;
class QObject;
class WorkflowManager;

// The image output blocks the display catalogue drives: the video output
// (LCD backlight), the frame-buffer compositor (chroma) and, for the colour
// conversion, both of them and the recorder.
class DisplayOutputs {
public:
    virtual ~DisplayOutputs() = default;

    virtual bool hasVideoOutput() const = 0;
    // 0 to 100 percent; false outside.
    virtual bool setLCDBrightness(int percent) = 0;
    virtual bool hasCompositor() const = 0;
    virtual bool setChromaRed(int red) = 0;
    virtual bool setChromaBlue(int blue) = 0;
    virtual bool setNV12Config(const NV12OptionCfg& config) = 0;
};

class CatalogueHost {
public:
    virtual ~CatalogueHost() = default;

    virtual BluetoothIconItem* getBluetoothIcon() = 0;
    virtual DisplayOutputs* getDisplayOutputs() = 0;
    virtual GridItem* getGrid() = 0;
    virtual BaseModel* getModel() = 0;
    // The state machine: a QObject tree whose descendants are the states.
    virtual QObject* getFsm() = 0;
    virtual WorkflowManager* getWorkflowManager() = 0;
    virtual KelbryManager* getKelbryManager() = 0;
    // The clock of the top information bar.
    virtual void setFormat24h(bool format24h) = 0;
};
