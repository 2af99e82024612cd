/*
 * Stacks a graphics view over the pane's own painting: paintEvent() draws the surface's current
 * frame, and the scene's items appear above it. Each frame the surface receives schedules a
 * repaint, which fetches the frame again from the surface. The player is tied to that surface when
 * it is first requested, so until then no frame arrives and the pane paints nothing itself.
 */
#include "BaseVideoPane.h"

#include "BaseScene.h"
#include "BaseSurface.h"
#include "core/Log.h"
#include "graphicsItems/GridItem.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QMediaPlayer>
#include <QPainter>
#include <QVBoxLayout>

BaseVideoPane::BaseVideoPane(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(1024, 768);
    setMaximumSize(1024, 768);
    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setStyleSheet("background: transparent;");
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName("BaseVideoPane!");

    m_Surface = new BaseSurface(this);

    m_Scene = new BaseScene(this);
    m_Scene->setSceneRect(0, 0, 1024, 768);

    m_View = new QGraphicsView(m_Scene, this);
    m_View->setFrameShape(QFrame::NoFrame);
    m_View->setContentsMargins(0, 0, 0, 0);
    m_View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_View->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_View, 0);

    m_Grid = new GridItem();
    m_Scene->addItem(m_Grid);

    // update() only schedules a paint, so several frames arriving before the next paint are merged
    // and the latest is drawn.
    connect(m_Surface, &BaseSurface::frameReceived, this, QOverload<>::of(&QWidget::update));
}

BaseVideoPane::~BaseVideoPane() = default;

QMediaPlayer* BaseVideoPane::getMediaPlayer()
{
    if (!m_Player) {
        m_Player = new QMediaPlayer(this, QMediaPlayer::VideoSurface);
        m_Player->setVideoOutput(m_Surface);
    }
    return m_Player;
}

QGraphicsScene* BaseVideoPane::getScene() const
{
    return m_Scene;
}

void BaseVideoPane::setGrid(GridItem* grid)
{
    // Deleting a graphics item also takes it out of its scene.
    delete m_Grid;
    m_Grid = grid;
    update();
}

GridItem* BaseVideoPane::replaceGrid(GridItem* grid)
{
    GridItem* previous = m_Grid;
    m_Grid = grid;
    update();
    return previous;
}

void BaseVideoPane::addItem(QGraphicsItem* item)
{
    m_Scene->addItem(item);
}

void BaseVideoPane::removeItem(QGraphicsItem* item)
{
    // The scene gives up ownership here, so the caller has to keep or delete the item.
    m_Scene->removeItem(item);
}

QGraphicsProxyWidget* BaseVideoPane::addWidget(QWidget* widget)
{
    for (QGraphicsItem* item : m_Scene->items()) {
        auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item);
        if (proxy && proxy->widget() == widget) {
            LOGI << "Proxy Widget: " << widget->objectName() << " already exists in the scene!";
            return proxy;
        }
    }
    return m_Scene->addWidget(widget);
}

bool BaseVideoPane::removeWidget(QWidget* widget)
{
    // A null widget, or one that was never embedded, gives false.
    QGraphicsProxyWidget* proxy = widget ? widget->graphicsProxyWidget() : nullptr;
    if (!proxy)
        return false;
    m_Scene->removeItem(proxy);
    return true;
}

void BaseVideoPane::paintEvent(QPaintEvent*)
{
    QVideoFrame frame = m_Surface->frame();
    // An empty frame cannot be mapped, which is the case before the first frame and after stop().
    if (!frame.map(QAbstractVideoBuffer::ReadOnly))
        return;
    // The frame's own line length: a padded line (bytes per line beyond
    // width x pixel size) would otherwise shear the picture.
    const QImage image(frame.bits(), m_Surface->imageSize().width(), m_Surface->imageSize().height(),
                       frame.bytesPerLine(), m_Surface->imageFormat());
    // The image wraps the mapped bytes without copying them, so painting must end before unmap().
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
    painter.resetTransform();
    painter.end();
    frame.unmap();
}
