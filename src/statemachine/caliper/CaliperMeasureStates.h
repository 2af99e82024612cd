// One distance or one traced area on the frozen image, each in phases:
// draw (the line follows the cursor from the start press; the outline
// gains a vertex per move), then place the label. A measurement left
// before its label is placed leaves nothing behind.
#pragma once

#include "caliper/CaliperSubStates.h"

class CaliperDrawingAreaMeasureItem;
class CaliperDrawingConfig;
class CaliperDrawingDistanceMeasureItem;

// Entered after the start press, whose position comes from the caliper state. The next press ends
// the line and the one after that fixes the label.
class CaliperDistanceState : public QState {
    Q_OBJECT

public:
    explicit CaliperDistanceState(QState* parent);

    // Looked up through the enclosing caliper state at each call; null when there is none.
    CaliperDrawingScene* getScene() const;
    // Null before the draw phase has made the drawing, and again once the label is placed or the
    // scene's drawings are cleared.
    CaliperDrawingDistanceMeasureItem* item() const { return m_Item; }
    // Called once per entry of the draw phase. The caller adds the result to the scene and may
    // delete it on exit, so an override must return a new item each time.
    virtual CaliperDrawingDistanceMeasureItem* createItem(const QPointF& start, double scaling,
                                                          CaliperDrawingConfig* config);

    class DrawPhase : public CaliperBaseSubState {
    public:
        explicit DrawPhase(CaliperDistanceState* parent);

    protected:
        void onEntry(QEvent* event) override;
        void handleMouseMove(const QPointF& pos) override;
        void handleMousePress(const QPointF& pos) override;
    };
    class PlaceLabelPhase : public CaliperBaseSubState {
    public:
        explicit PlaceLabelPhase(CaliperDistanceState* parent);

    protected:
        void handleMouseMove(const QPointF& pos) override;
        void handleMousePress(const QPointF& pos) override;
    };

signals:
    // Emitted when the label is placed and also when the scene's drawings are cleared. A cancel by
    // Freeze leaves through a transition and does not emit it.
    void notifyMeasurementComplete();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    friend class DrawPhase;
    friend class PlaceLabelPhase;

    DrawPhase* m_DrawPhase;
    PlaceLabelPhase* m_PlaceLabelPhase;
    // Held only while the drawing is unfinished; whatever is still here on exit is deleted.
    CaliperDrawingDistanceMeasureItem* m_Item = nullptr;
    // The three key transitions are made in onEntry and dropped in onExit, so they act only while
    // this state is active.
    QKeyEventTransition* m_CancelTransition = nullptr;
    QKeyEventTransition* m_CaliperKeyBlocker = nullptr;
    QKeyEventTransition* m_AnnotateKeyBlocker = nullptr;
    // Kept so that onExit can end the connection to the scene, which outlives a single
    // measurement.
    QMetaObject::Connection m_ClearedConnection;
};

// A distance whose label also reads the active gestation table.
class CaliperDistanceTableState : public CaliperDistanceState {
    Q_OBJECT

public:
    explicit CaliperDistanceTableState(QState* parent);
    CaliperDrawingDistanceMeasureItem* createItem(const QPointF& start, double scaling,
                                                  CaliperDrawingConfig* config) override;
};

// Unlike the distance, this state takes its start point from a press of its own, hence the extra
// first phase.
class CaliperAreaState : public QState {
    Q_OBJECT

public:
    explicit CaliperAreaState(QState* parent);

    CaliperDrawingScene* getScene() const;
    // Null until the first press, and null again after the label is placed or the drawings are
    // cleared.
    CaliperDrawingAreaMeasureItem* item() const { return m_Item; }

    // Sets the measuring cursor and waits; mouse moves before the first press draw nothing.
    class StartDrawPhase : public CaliperBaseSubState {
    public:
        explicit StartDrawPhase(CaliperAreaState* parent);

    protected:
        void onEntry(QEvent* event) override;
        void handleMousePress(const QPointF& pos) override;
    };
    // The mouse is traced without a button rule of its own: moves extend the outline until the
    // next press closes it.
    class DrawPhase : public CaliperBaseSubState {
    public:
        explicit DrawPhase(CaliperAreaState* parent);

    protected:
        void handleMouseMove(const QPointF& pos) override;
        void handleMousePress(const QPointF& pos) override;
    };
    class PlaceLabelPhase : public CaliperBaseSubState {
    public:
        explicit PlaceLabelPhase(CaliperAreaState* parent);

    protected:
        void handleMouseMove(const QPointF& pos) override;
        void handleMousePress(const QPointF& pos) override;
    };

signals:
    // Has the same two causes as the distance's signal, so a listener cannot take it as proof that
    // a drawing was kept.
    void notifyMeasurementComplete();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    friend class StartDrawPhase;
    friend class DrawPhase;
    friend class PlaceLabelPhase;

    StartDrawPhase* m_StartDrawPhase;
    DrawPhase* m_DrawPhase;
    PlaceLabelPhase* m_PlaceLabelPhase;
    // Created by StartDrawPhase, extended by DrawPhase and released by PlaceLabelPhase, each
    // reaching it through the parent state.
    CaliperDrawingAreaMeasureItem* m_Item = nullptr;
    QKeyEventTransition* m_CancelTransition = nullptr;
    QKeyEventTransition* m_CaliperKeyBlocker = nullptr;
    QKeyEventTransition* m_AnnotateKeyBlocker = nullptr;
    QMetaObject::Connection m_ClearedConnection;
};
