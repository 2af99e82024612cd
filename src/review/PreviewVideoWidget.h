// The review preview's picture: a video surface of the player drawn by a
// plain widget, so that the preview shows inside the dialog wherever Qt
// paints (on the device, on the desktop and offscreen), independently of
// the window system's video overlays.
#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QWidget>

class PreviewVideoWidget;

class PreviewSurface : public QAbstractVideoSurface {
    Q_OBJECT

public:
    explicit PreviewSurface(PreviewVideoWidget* widget);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override;
    bool present(const QVideoFrame& frame) override;
    void stop() override;

private:
    PreviewVideoWidget* m_Widget;
};

class PreviewVideoWidget : public QWidget {
    Q_OBJECT

public:
    explicit PreviewVideoWidget(QWidget* parent = nullptr);

    QAbstractVideoSurface* surface() const { return m_Surface; }
    QImage currentImage() const { return m_Image; }
    int framesShown() const { return m_Frames; }
    void showImage(const QImage& image);
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreviewSurface* m_Surface;
    QImage m_Image;
    int m_Frames = 0;
};
