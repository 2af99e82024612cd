// The image area: one fixed 1024 x 768 widget holding the scene that every
// overlay is drawn into, the depth grid, and the media player used for
// replay. Live, the picture does not pass through it: the compositor shows
// the ultrasound layer wherever the pane's transparent background lets it.
#pragma once

#include <QWidget>

class BaseScene;
class BaseSurface;
class GridItem;
class QGraphicsItem;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QMediaPlayer;

class BaseVideoPane : public QWidget {
    Q_OBJECT

public:
    explicit BaseVideoPane(QWidget* parent = nullptr);
    ~BaseVideoPane() override;

    QGraphicsScene* getScene() const;
    // Made when first asked for (a replay's first entry): a player loads
    // its media service and builds its pipeline when made.
    QMediaPlayer* getMediaPlayer();
    GridItem* getGrid() { return m_Grid; }
    // Destroys the current grid.
    void setGrid(GridItem* grid);
    // The previous grid goes back to the caller.
    GridItem* replaceGrid(GridItem* grid);
    void addItem(QGraphicsItem* item);
    void removeItem(QGraphicsItem* item);
    // The widget's proxy in the scene, made only when none exists.
    QGraphicsProxyWidget* addWidget(QWidget* widget);
    bool removeWidget(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BaseScene* m_Scene = nullptr;
    QGraphicsView* m_View = nullptr;
    QMediaPlayer* m_Player = nullptr;
    BaseSurface* m_Surface = nullptr;
    GridItem* m_Grid = nullptr;
};
