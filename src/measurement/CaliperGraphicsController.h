// The registry of the finished measurements of one drawing scene: it
// announces new ones (and their movable labels) to scene edit mode, removes
// and deletes them on request, deletes the unfinished ones a cancelled
// calculation leaves, and holds colour changes to the drawing
// configuration only for as long as it lives.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>

class CaliperDrawingConfig;
class CaliperDrawingItem;
class CaliperDrawingScene;
class QGraphicsItem;
class SceneEditItem;

class CaliperGraphicsController : public QObject {
    Q_OBJECT

public:
    CaliperGraphicsController(CaliperDrawingScene* scene, QObject* parent);
    ~CaliperGraphicsController() override;

    // Puts the configuration's colours back as they were at construction.
    void release();
    void applyDrawingColor(const QColor& color);
    void applyDrawingBackgroundColor(const QColor& color);
    // Registers the drawings finished since the last scan.
    void scanForNewItems();
    void removeItem(CaliperDrawingItem* item);
    // Deletes every drawing of the scene that is not registered.
    void clearPartialItems();
    SceneEditItem* resolveEditItem(QGraphicsItem* item) const;
    void clearAll();
    const QList<CaliperDrawingItem*>& items() const { return m_Items; }
    // The configuration went before the controller: nothing to restore.
    void forgetConfig() { m_Config = nullptr; }

signals:
    void notifyItemRegistered(SceneEditItem* item);
    void notifyItemUnregistered(SceneEditItem* item);
    void notifySceneDestroyed();

private:
    CaliperDrawingScene* m_Scene; // not owned; null once destroyed
    CaliperDrawingConfig* m_Config;
    QColor m_SavedNormalColor;
    QColor m_SavedDrawingColor;
    QColor m_SavedLabelBackground;
    QList<CaliperDrawingItem*> m_Items; // the scene owns them
};
