// The video output of the image area's media player during replay: keeps
// the frame last presented for the pane to paint.
#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QSize>
#include <QVideoFrame>

class BaseSurface : public QAbstractVideoSurface {
    Q_OBJECT

public:
    explicit BaseSurface(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat>
    supportedPixelFormats(QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    bool start(const QVideoSurfaceFormat& format) override;
    void stop() override;
    bool present(const QVideoFrame& frame) override;

    QVideoFrame frame() const { return m_Frame; }
    QImage::Format imageFormat() const { return m_ImageFormat; }
    QSize imageSize() const { return m_ImageSize; }

signals:
    void frameReceived();

private:
    QImage::Format m_ImageFormat = QImage::Format_Invalid;
    QSize m_ImageSize{-1, -1};
    QVideoFrame m_Frame;
};
