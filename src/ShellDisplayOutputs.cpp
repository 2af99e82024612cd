/*
 * Passes each display setting on to whichever of the video output, the compositor and the recorder
 * exists.
 */
#include "ShellDisplayOutputs.h"

#include "catalogues/NV12OptionCfg.h"
#include "core/Log.h"
#include "fileoperations/Recording.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"

ShellDisplayOutputs::ShellDisplayOutputs(VideoIP* video, MultiFrameBufferCtrl* compositor, Recording* recording)
    : m_Video(video)
    , m_Compositor(compositor)
    , m_Recording(recording)
{
}

bool ShellDisplayOutputs::setLCDBrightness(int percent)
{
    // False means either that there is no video output or that it refused the value; the chroma
    // setters below answer the same way for the compositor.
    return m_Video && m_Video->setLCDBrightness(percent);
}

bool ShellDisplayOutputs::setChromaRed(int red)
{
    return m_Compositor && m_Compositor->setChromaRed(red);
}

bool ShellDisplayOutputs::setChromaBlue(int blue)
{
    return m_Compositor && m_Compositor->setChromaBlue(blue);
}

bool ShellDisplayOutputs::setNV12Config(const NV12OptionCfg& config)
{
    LOGD << "Set NV12 config";
    // Each receiver is checked on its own, so a missing one is logged and skipped while the others
    // still get their coefficients. All three take the same offsets.
    if (m_Video)
        m_Video->setNV12Coefficients(config.getYUV2RGB(), config.getOffsets());
    else
        LOGE << "VideoIP is NULL";
    if (m_Compositor)
        m_Compositor->setNV12Coefficients(config.getRGB2YUV(), config.getOffsets());
    else
        LOGE << "YseltIP is NULL";
    // The recorder is the services': missing once it has ended at shutdown.
    if (m_Recording)
        m_Recording->setNV12Coefficients(config.getYUV2RGB(), config.getOffsets());
    else
        LOGE << "Recording is NULL";
    return true;
}
