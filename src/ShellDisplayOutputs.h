// What the display catalogue drives through the main window: the video
// output, the compositor and the recorder.
#pragma once

#include "catalogues/CatalogueHost.h"

#include <QObject>
#include <QPointer>

class MultiFrameBufferCtrl;
class Recording;
class VideoIP;

// The display catalogue's outputs over the video output and compositor
// blocks (either may be missing when its device did not open) and the
// recorder. As a QObject the settings bound to it forget it when it goes;
// the recorder, which goes with the state machine before it, is forgotten
// the same way.
class ShellDisplayOutputs : public QObject, public DisplayOutputs {
    Q_OBJECT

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
    QPointer<Recording> m_Recording; // not owned; may be null
};
