// What the catalogues ask of the main window above them. The composition
// hands each factory the objects it binds when it makes it; what is left
// here is the one thing done in the window itself: its top information
// bar's clock, which may be built after the catalogue is applied.
#pragma once

class NV12OptionCfg;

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

    // The clock of the top information bar.
    virtual void setFormat24h(bool format24h) = 0;
};
