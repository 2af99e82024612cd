/*
 * Passes frames from a media player to a painting widget: present() stores the frame and signals,
 * and the widget maps it later. start() records the format and size needed to read the frame's
 * bytes. stop() drops the frame but leaves both values.
 */
#include "BaseSurface.h"

#include <QVideoSurfaceFormat>

BaseSurface::BaseSurface(QObject* parent)
    : QAbstractVideoSurface(parent)
{
    setNativeResolution(QSize(800, 600));
}

QList<QVideoFrame::PixelFormat> BaseSurface::supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const
{
    // Only frames without a handle type are offered, since the painter reads pixels through map().
    if (type != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32,  QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_RGB565, QVideoFrame::Format_BGRA32, QVideoFrame::Format_BGR32,
            QVideoFrame::Format_RGB555};
}

bool BaseSurface::start(const QVideoSurfaceFormat& format)
{
    if (!isFormatSupported(format))
        return false;
    m_ImageFormat = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    m_ImageSize = format.frameSize();
    QAbstractVideoSurface::start(format);
    return true;
}

void BaseSurface::stop()
{
    m_Frame = QVideoFrame();
    QAbstractVideoSurface::stop();
}

bool BaseSurface::present(const QVideoFrame& frame)
{
    m_Frame = frame;
    emit frameReceived();
    return true;
}
