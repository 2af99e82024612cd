/*
 * Keeps a list of a scene's registered drawings and, for the time it is in use, overrides colours
 * in the drawing configuration. A scan adds drawings to the list and announces them, and
 * membership of that list then decides what can be edited, what can be removed and what counts as
 * partial. The scene owns the drawings, so the list holds bare pointers that must be dropped
 * whenever the scene deletes its items.
 */
#include "measurement/CaliperGraphicsController.h"

#include "core/Log.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperDrawingScene.h"

CaliperGraphicsController::CaliperGraphicsController(CaliperDrawingScene* scene, QObject* parent)
    : QObject(parent)
    , m_Scene(scene)
    , m_Config(scene ? scene->getEditConfig() : nullptr)
{
    // Saved once, so repeated colour changes still go back to the first: with red at construction,
    // then green, then blue, release() restores red.
    if (m_Config) {
        m_SavedNormalColor = m_Config->getModeColor(CaliperDrawingConfig::Normal);
        m_SavedDrawingColor = m_Config->getModeColor(CaliperDrawingConfig::Drawing);
        m_SavedLabelBackground = m_Config->getLabelBackgroundColor();
    }
    if (scene)
        connect(scene, &QObject::destroyed, this, [this]() {
            // By the time destroyed fires, the scene's own destructor has already deleted its
            // items, so these pointers must be dropped and not followed.
            m_Items.clear();
            m_Scene = nullptr;
            emit notifySceneDestroyed();
        });
}

CaliperGraphicsController::~CaliperGraphicsController()
{
    release();
}

void CaliperGraphicsController::release()
{
    if (!m_Scene || !m_Config)
        return;
    m_Config->setModeColor(CaliperDrawingConfig::Normal, m_SavedNormalColor);
    m_Config->setModeColor(CaliperDrawingConfig::Drawing, m_SavedDrawingColor);
    m_Config->setLabelBackgroundColor(m_SavedLabelBackground);
}

void CaliperGraphicsController::applyDrawingColor(const QColor& color)
{
    if (!m_Scene || !m_Config)
        return;
    m_Config->setModeColor(CaliperDrawingConfig::Normal, color);
    m_Config->setModeColor(CaliperDrawingConfig::Drawing, color);
}

void CaliperGraphicsController::applyDrawingBackgroundColor(const QColor& color)
{
    if (m_Scene && m_Config)
        m_Config->setLabelBackgroundColor(color);
}

void CaliperGraphicsController::scanForNewItems()
{
    if (!m_Scene) {
        LOGE << "No available caliper scene";
        return;
    }
    for (QGraphicsItem* graphics : m_Scene->items(Qt::DescendingOrder)) {
        auto* item = dynamic_cast<CaliperDrawingItem*>(graphics);
        // The contains check makes repeated scans harmless: a drawing is announced once, followed
        // by its movable label if it has one.
        if (!item || !item->scene() || m_Items.contains(item))
            continue;
        m_Items.append(item);
        emit notifyItemRegistered(item);
        if (CaliperDrawingLabelItem* label = item->getMovableLabel())
            emit notifyItemRegistered(label);
    }
}

void CaliperGraphicsController::removeItem(CaliperDrawingItem* item)
{
    if (!m_Items.contains(item))
        return;
    // Announced while the label still exists, since listeners receive its pointer.
    if (CaliperDrawingLabelItem* label = item->getMovableLabel())
        emit notifyItemUnregistered(label);
    m_Items.removeOne(item);
    delete item;
}

void CaliperGraphicsController::clearPartialItems()
{
    if (!m_Scene)
        return;
    // Collected first, because deleting a drawing also deletes its child items, which the loop
    // might still have to cast.
    QList<CaliperDrawingItem*> partial;
    for (QGraphicsItem* graphics : m_Scene->items(Qt::DescendingOrder))
        if (auto* item = dynamic_cast<CaliperDrawingItem*>(graphics))
            if (!m_Items.contains(item))
                partial.append(item);
    qDeleteAll(partial);
}

SceneEditItem* CaliperGraphicsController::resolveEditItem(QGraphicsItem* graphics) const
{
    if (!graphics)
        return nullptr;
    // A hit on a label gives the label itself only while its registered parent has a movable one,
    // otherwise the parent.
    if (auto* label = dynamic_cast<CaliperDrawingLabelItem*>(graphics)) {
        CaliperDrawingItem* parent = label->getParentItem();
        if (parent && m_Items.contains(parent)) {
            if (parent->getMovableLabel())
                return label;
            return parent;
        }
    }
    auto* item = dynamic_cast<CaliperDrawingItem*>(graphics);
    return item && m_Items.contains(item) ? item : nullptr;
}

void CaliperGraphicsController::clearAll()
{
    if (!m_Scene)
        return;
    m_Items.clear();
    m_Scene->clearAllDrawing();
}
