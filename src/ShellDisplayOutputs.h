// What the display catalogue drives through the main window: the video
// output, the compositor and the recorder.
#pragma once

#include "catalogues/CatalogueHost.h"

class MultiFrameBufferCtrl;
class Recording;
class VideoIP;

// The display catalogue's outputs over the video output and compositor
// blocks (either may be missing when its device did not open) and the
// recorder.
class ShellDisplayOutputs : public DisplayOutputs {
public:
    ShellDisplayOutputs(VideoIP* video, MultiFrameBufferCtrl* compositor, Recording* recording);

    bool hasVideoOutput() const override { return m_Video != nullptr; }
    bool setLCDBrightness(int percent) override;
    bool hasCompositor() const override { return m_Compositor != nullptr; }
    bool setChromaRed(int red) override;
    bool setChromaBlue(int blue) override;
    // The YUV-to-RGB side to the video output and the recorder, the
    // RGB-to-YUV side to the compositor; always true.
    bool setNV12Config(const NV12OptionCfg& config) override;

private:
    VideoIP* m_Video; // not owned; may be null
    MultiFrameBufferCtrl* m_Compositor; // not owned; may be null
    Recording* m_Recording; // not owned; may be null
};
