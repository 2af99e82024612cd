/*
 * Takes the player's decoded frames in system memory, copies each into a QImage and paints the
 * latest one centred on black. The surface hands the picture to the widget, which keeps it until
 * the next frame or clear().
 */
#include "review/PreviewVideoWidget.h"

#include <QPainter>

PreviewSurface::PreviewSurface(PreviewVideoWidget* widget)
    : QAbstractVideoSurface(widget)
    , m_Widget(widget)
{
}

QList<QVideoFrame::PixelFormat> PreviewSurface::supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const
{
    if (type != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32,  QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_RGB565, QVideoFrame::Format_BGR32,  QVideoFrame::Format_BGRA32};
}

bool PreviewSurface::present(const QVideoFrame& frame)
{
    QVideoFrame copy(frame);
    if (!copy.map(QAbstractVideoBuffer::ReadOnly))
        return false;
    const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(copy.pixelFormat());
    QImage image;
    // A QImage built over bits() borrows the frame's memory, which is good only until unmap();
    // copy() detaches it first.
    if (format != QImage::Format_Invalid)
        image = QImage(copy.bits(), copy.width(), copy.height(), copy.bytesPerLine(), format).copy();
    copy.unmap();
    if (image.isNull())
        return false;
    m_Widget->showImage(image);
    return true;
}

void PreviewSurface::stop()
{
    m_Widget->clear();
    QAbstractVideoSurface::stop();
}

PreviewVideoWidget::PreviewVideoWidget(QWidget* parent)
    : QWidget(parent)
    , m_Surface(new PreviewSurface(this))
{
    setObjectName(QStringLiteral("ReviewPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewVideoWidget::showImage(const QImage& image)
{
    m_Image = image;
    ++m_Frames;
    update();
}

void PreviewVideoWidget::clear()
{
    m_Image = QImage();
    update();
}

void PreviewVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_Image.isNull())
        return;
    // The largest fit that keeps the proportions: a 640x480 picture in an 800x480 widget stays
    // 640x480 and starts at x = 80. The black fill covers the rest, as WA_OpaquePaintEvent tells
    // Qt not to clear the background.
    const QSize size = m_Image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, m_Image);
}
