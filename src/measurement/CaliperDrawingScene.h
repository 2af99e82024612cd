// The drawing layer of one measurement visit: a scene of its own over the
// active image area that holds every measurement and annotation, a
// transparent view on it embedded in the image area's scene, and the
// cursor shapes of the measurement phases.
//
// The scene turns keys into clicks at the cursor (Select left, triangle
// right), moves the cursor by the arrow keys with acceleration on the Lite
// keypad, steps the cine loop on Left and Right on the Pro, forwards the
// soft keys and the pointer to the soft-key bar and the Caliper key to the
// main window. Its own mouse handlers never reach the items: the
// measurement states react to the pointer.
#pragma once

#include "measureItems/SceneEditItem.h"
#include "widgets/BaseButtonBar.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>

class MultiFrameBufferCtrl;
class CaliperDrawingConfig;
class CaliperDrawingItem;
class GestationTableSpeciesMenu;
class LabelBanner;
class QGraphicsSceneMouseEvent;
class QMenu;
class SystemStateHost;

class CaliperDrawingView : public QGraphicsView {
    Q_OBJECT

public:
    explicit CaliperDrawingView(QGraphicsScene* scene);

protected:
    // The view holds the mouse grab, so pointer events reach the view widget
    // itself rather than its viewport: hand them to the view's handlers.
    bool event(QEvent* event) override;
};

class CaliperDrawingScene : public QGraphicsScene, public EditConfigScene {
    Q_OBJECT
    Q_INTERFACES(EditConfigScene)

public:
    // host: the main window's side (frame stepping, the Caliper key's
    // receiver); may be null in which case those do nothing.
    // `compositor` steps the frozen frames; may be null.
    CaliperDrawingScene(const QRectF& activeArea, double scaling, SystemStateHost* host,
                        MultiFrameBufferCtrl* compositor, CaliperDrawingConfig* config);
    ~CaliperDrawingScene() override;

    CaliperDrawingConfig* getConfig() const { return m_Config; }
    CaliperDrawingConfig* getEditConfig() const override { return m_Config; }
    void setView(CaliperDrawingView* view) { m_View = view; }
    QWidget* getView() const { return m_View; }
    SystemStateHost* getHost() const { return m_Host; }
    void setButtonBar(BaseButtonBar* bar) { m_ButtonBar = bar; }
    void setLiteModel(bool lite) { m_IsLite = lite; }
    bool isLite() const { return m_IsLite; }
    void setFrameSeekEnabled(bool enabled) { m_FrameSeekEnabled = enabled; }
    double getScaling() const { return m_Scaling; }
    QRectF getActiveArea() const { return m_ActiveArea; }
    void clearHoveredButton();

    QPoint mapToGlobal(const QPointF& scenePos) const;
    QPointF mapFromGlobal(const QPointF& screenPos) const;
    QPointF getCursorScenePos() const;
    bool isOverButtonBar(const QPointF& scenePos) const;
    QPointF lockToActiveArea(const QPointF& point) const;
    void translateCursor(QPointF delta);
    void moveCursor();
    void resetCursorMovement();
    int cursorStep() const { return m_CursorStep; }
    bool forwardMouseToButtonBar(QGraphicsSceneMouseEvent* event);
    CaliperDrawingItem* getItemAt(const QPointF& scenePos);
    QGraphicsTextItem* getLabelAt(const QPointF& scenePos);
    int getItemCount() const;
    static void closeContextMenus(QMenu* menu);
    GestationTableSpeciesMenu* speciesMenu() const { return m_SpeciesMenu; }

public slots:
    void clearAllDrawing();
    void seekPrevFrame();
    void seekNextFrame();
    void showGestationMenu();
    void requestExit();

signals:
    void notifySpeciesMenuClosed();
    void notifyExitRequested();
    void notifyDrawingsCleared();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void sendClick(Qt::MouseButton button);

    QRectF m_ActiveArea;
    double m_Scaling;
    SystemStateHost* m_Host;
    MultiFrameBufferCtrl* m_Compositor;
    int m_CursorDirection = 0;
    int m_StepCountdown = 0;
    int m_CursorStep = 1;
    // The last arrow key's time on the process clock (platform/Clock.h), -1
    // before the first: a key within 200 ms of it is held, and the step grows.
    int64_t m_LastKeyNs = -1;
    int m_KeyRepeatInterval = 200;
    int m_LastKey = 0;
    CaliperDrawingView* m_View = nullptr;
    CaliperDrawingConfig* m_Config;
    QPointer<BaseButtonBar> m_ButtonBar;
    GestationTableSpeciesMenu* m_SpeciesMenu;
    QPointer<QWidget> m_HoveredButton;
    bool m_IsLite = false;
    bool m_FrameSeekEnabled = true;
};

// The layer in the image area's scene: the view over the active area.
class CaliperDrawing : public QGraphicsProxyWidget {
    Q_OBJECT

public:
    CaliperDrawing(const QRectF& activeArea, double scaling, SystemStateHost* host, MultiFrameBufferCtrl* compositor,
                   CaliperDrawingConfig* config, bool centerCursor);
    ~CaliperDrawing() override;

    int type() const override;
    // Ends the layer from within an event's delivery: hidden, without the
    // grabs, deleted once back in the event loop, as a key release may still
    // be on its way through the view and the scene (a menu's loop runs
    // inside one).
    void retire();
    CaliperDrawingScene* getScene() const { return m_Scene; }
    QWidget* getView() const { return m_View; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CaliperDrawingScene* m_Scene; // owned
    CaliperDrawingView* m_View; // the proxy's widget
    LabelBanner* m_Banner = nullptr; // owned
    bool m_CenterCursor;
    QRectF m_ActiveArea;
};

// The cursor shape of each kind of interaction of the measurement phases.
class CursorController {
public:
    enum Interaction { Pointer = 0, Measure = 1, Annotate = 2, Select = 3, Move = 4, Text = 5 };

    explicit CursorController(CaliperDrawingScene* scene)
        : m_Scene(scene)
    {
    }
    void setShape(Qt::CursorShape shape);
    void setInteraction(CursorController::Interaction interaction);
    static Qt::CursorShape shapeOf(int interaction);

private:
    CaliperDrawingScene* m_Scene; // not owned
};
