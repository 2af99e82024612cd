/*
 * Owns at most one model thread and stands between it and the GUI. Loading a model first stops the
 * current one, then builds the new one, connects its signals and starts it; stopping joins the
 * thread before deleting it. Most other calls are passed on to the current model and do nothing
 * without one. It also places the model's overlay on the video pane, at the left or right edge and
 * clear of the battery icon.
 */
#include "coral/KelbryManager.h"

#include "coral/AgingManager.h"
#include "coral/BinaryPregnancyManager.h"
#include "core/Log.h"
#include "core/Quellmar.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

KelbryManager::KelbryManager(AiFrameRings* rings, AiOverlayHost* videoPane, QObject* parent)
    : QObject(parent)
    , m_Rings(rings)
    , m_VideoPane(videoPane)
{
    if (!m_VideoPane)
        LOGE << "VideoPane is null";
}

KelbryManager::~KelbryManager()
{
    // Also a model that is still initialising: its bring-up gives up within
    // one poll, and its start-up ends between two steps.
    stopModel();
}

bool KelbryManager::loadModel(Quellmar::KelbryModel model)
{
    // This check comes before stopModel, so a failure here leaves the current model running. An
    // unsupported model value fails only after the old one is gone.
    if (!m_Rings) {
        LOGE << "MultiFrameBufferCtrl not set";
        return false;
    }
    stopModel();
    switch (model) {
    case Quellmar::KelbryModel::BinaryPregnancy:
        m_Manager = new BinaryPregnancyManager(this, m_Rings);
        break;
    case Quellmar::KelbryModel::Aging:
        m_Manager = new AgingManager(this, m_Rings);
        break;
    default:
        m_ModelType = Quellmar::KelbryModel::None;
        return false;
    }
    // The overlay and the connections are set up before start, so nothing the thread emits from
    // its first step is missed.
    installDefaultDisplayItem();
    connect(m_Manager, &CoralManagerBase::notifyError, this, &KelbryManager::notifyError);
    connect(m_Manager, &CoralManagerBase::notifyScanDone, this, &KelbryManager::notifyScanDone);
    connect(m_Manager, &CoralManagerBase::aiResult, this, &KelbryManager::aiResult);
    connect(m_Manager, &CoralManagerBase::resetUi, this, &KelbryManager::resetUi);
    // Queued from the model's thread: one posted before a stop arrives after
    // it, and must not lock the settings for a model that is gone.
    const quint64 generation = ++m_ModelGeneration;
    connect(m_Manager, &CoralManagerBase::notifyInitializing, this, [this, generation](bool initializing) {
        // The first load is generation 1, its stop makes 2 and the next load 3. A late signal from
        // the first model still carries 1 and is dropped, although m_Manager is set again.
        if (generation != m_ModelGeneration || !m_Manager)
            return;
        m_InitializingAnnounced = initializing;
        emit notifyModelInitializing(initializing);
    });
    m_ModelType = model;
    m_Manager->start(QThread::InheritPriority);
    return true;
}

void KelbryManager::stopModel()
{
    if (!m_Manager)
        return;
    // Read first, because the answer depends on m_Manager and m_InitializingAnnounced, which are
    // both cleared below.
    const bool initializing = isModelInitializing();
    disconnect(m_Manager, nullptr, this, nullptr);
    m_Manager->quit();
    // A QThread must have finished before it is deleted; destroying a running one aborts the
    // process. The caller blocks here until then.
    m_Manager->wait();
    delete m_Manager;
    m_Manager = nullptr;
    m_ModelType = Quellmar::KelbryModel::None;
    // A model stopped while it starts never says it is done: the settings
    // it locked ("Loading...") would stay locked.
    m_InitializingAnnounced = false;
    ++m_ModelGeneration;
    // Emitted last, so a slot that asks isModelInitializing already gets false.
    if (initializing)
        emit notifyModelInitializing(false);
}

bool KelbryManager::isModelInitializing() const
{
    // The model thread clears its flag before its queued signal arrives.
    return m_Manager && (m_Manager->isInitializing() || m_InitializingAnnounced);
}

void KelbryManager::resetCurrent()
{
    if (m_Manager)
        m_Manager->reset();
}

void KelbryManager::setFramebuffer(Quellmar::Framebuffer selection)
{
    if (m_Manager)
        m_Manager->setFramebuffer(selection);
}

void KelbryManager::handleScanStateChanged(const CoralManagerBase::ScanState& state)
{
    if (m_Manager)
        m_Manager->handleScanStateChanged(state);
}

void KelbryManager::handleProbeFormatChanged(int depthScaling)
{
    m_DepthScaling = depthScaling;
    if (!m_Manager)
        return;
    m_Manager->handleProbeFormatChanged(depthScaling);
    updateDisplayItemPosition(m_Manager->getCustomDisplayItem());
}

AiDisplayItemBase* KelbryManager::getDisplayItem() const
{
    return m_Manager ? m_Manager->getDisplayItem() : nullptr;
}

void KelbryManager::installDefaultDisplayItem()
{
    if (m_Manager)
        m_Manager->installDefaultDisplayItem();
}

void KelbryManager::installCustomDisplayItem(QGraphicsItem* item)
{
    if (m_Manager)
        m_Manager->installCustomDisplayItem(item);
}

void KelbryManager::removeDisplayFromScene()
{
    if (!m_Manager)
        return;
    // removeItem only detaches an item and leaves it alive. Should both getters return the same
    // item, the second test finds no scene and skips it.
    QGraphicsScene* touched = nullptr;
    if (QGraphicsItem* overlay = m_Manager->getDisplayItem(); overlay && overlay->scene()) {
        touched = overlay->scene();
        touched->removeItem(overlay);
    }
    if (QGraphicsItem* current = m_Manager->getCustomDisplayItem(); current && current->scene()) {
        touched = current->scene();
        touched->removeItem(current);
    }
    if (touched)
        touched->update(touched->sceneRect());
}

bool KelbryManager::setAiDisplayItemPosition(const int& value)
{
    // Any nonzero value means left. The side is kept without a model too and applies to the next
    // item placed.
    m_OverlayAtLeft = value != 0;
    if (m_Manager)
        updateDisplayItemPosition(m_Manager->getCustomDisplayItem());
    return true;
}

void KelbryManager::installDisplayItem(const CoralManagerBaseKey&, QGraphicsItem* item)
{
    if (!item) {
        LOGE << "item is a nullptr!";
        return;
    }
    if (!m_VideoPane) {
        LOGE << "Video pane is a nullptr!";
        return;
    }
    // The item joins the scene before it is positioned, since the search for the battery icon
    // needs the item's scene.
    m_VideoPane->addItem(item);
    updateDisplayItemPosition(item);
}

void KelbryManager::updateDisplayItemPosition(QGraphicsItem* item)
{
    if (!item)
        return;
    // The children's extent counts first; an item whose children cover no area is measured by its
    // own bounds.
    QRectF rect = item->childrenBoundingRect();
    if (rect.width() <= 0 || rect.height() <= 0)
        rect = item->boundingRect();
    if (m_OverlayAtLeft) {
        item->setPos(0, 32);
    } else {
        const qreal w = item->mapRectToScene(rect).width();
        qreal right = 1024;
        if (m_VideoPane && m_VideoPane->scene()) {
            const QRect area = m_VideoPane->getActiveArea();
            right = area.x() + area.width();
        }
        // Leaves 16 units to the right edge: an active area at x 100 with width 800 ends at 900,
        // so an overlay 200 wide goes to x 684. Without a scene the edge is taken as 1024, giving
        // 808.
        item->setPos(right - w - 16, 32);
    }
    // The battery icon stands at the image's top corner: the overlay goes
    // below it rather than over it.
    if (QGraphicsScene* scene = item->scene()) {
        const QRectF placed = item->mapRectToScene(rect);
        for (QGraphicsItem* other : scene->items(placed)) {
            if (other == item || !other->isVisible() || other->type() != Quellmar::GraphicsType_Battery)
                continue;
            const QRectF icon = other->sceneBoundingRect();
            // Only y changes, so the chosen side is kept: an icon whose bottom is at 50 overlaps
            // an overlay at y 32 and moves it to 54.
            if (icon.intersects(placed))
                item->setPos(item->pos().x(), icon.bottom() + 4);
        }
    }
}
