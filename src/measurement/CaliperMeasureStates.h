// One distance or one traced area on the frozen image, each in phases:
// draw (the line follows the cursor from the start press; the outline
// gains a vertex per move), then place the label. A measurement left
// before its label is placed leaves nothing behind. With quick measure the
// press that ends a distance's line places its label too and ends the
// measurement in caliper idle, the distance shown (it posts no Freeze: that
// would leave measurement and take the unread distance with it).
#pragma once

#include "measurement/CaliperSubStates.h"

class CaliperDrawingAreaMeasureItem;
class CaliperDrawingConfig;
class CaliperDrawingDistanceMeasureItem;

class CaliperDistanceState : public CaliperMeasurementState<CaliperDrawingDistanceMeasureItem> {
    Q_OBJECT

public:
    explicit CaliperDistanceState(QState* parent);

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
    using PlaceLabelPhase = CaliperPlaceLabelPhase<CaliperDistanceState>;

private:
    DrawPhase* m_DrawPhase;
    PlaceLabelPhase* m_PlaceLabelPhase;
};

// A distance whose label also reads the active gestation table.
class CaliperDistanceTableState : public CaliperDistanceState {
    Q_OBJECT

public:
    explicit CaliperDistanceTableState(QState* parent);
    CaliperDrawingDistanceMeasureItem* createItem(const QPointF& start, double scaling,
                                                  CaliperDrawingConfig* config) override;
};

class CaliperAreaState : public CaliperMeasurementState<CaliperDrawingAreaMeasureItem> {
    Q_OBJECT

public:
    explicit CaliperAreaState(QState* parent);

    class StartDrawPhase : public CaliperBaseSubState {
    public:
        explicit StartDrawPhase(CaliperAreaState* parent);

    protected:
        void onEntry(QEvent* event) override;
        void handleMousePress(const QPointF& pos) override;
    };
    class DrawPhase : public CaliperBaseSubState {
    public:
        explicit DrawPhase(CaliperAreaState* parent);

    protected:
        void handleMouseMove(const QPointF& pos) override;
        void handleMousePress(const QPointF& pos) override;
    };
    using PlaceLabelPhase = CaliperPlaceLabelPhase<CaliperAreaState>;

private:
    StartDrawPhase* m_StartDrawPhase;
    DrawPhase* m_DrawPhase;
    PlaceLabelPhase* m_PlaceLabelPhase;
};
