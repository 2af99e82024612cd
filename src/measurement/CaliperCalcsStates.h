// The calculation page of the measurement mode and its two calculations on
// the frozen image. "LA/LO" measures the left atrium and then the aorta as
// two distances and gives both in millimetres with their ratio; "% Lesion"
// traces the lesion and then the total area and gives both in square
// centimetres with the lesion's share. Each part takes three presses (start,
// end, label); a last press places the three-line result. A calculation left
// before its result is placed leaves nothing behind.
#pragma once

#include "measurement/CaliperSubStates.h"

#include <QList>

#include <functional>

class CaliperDrawingCalcsResultItem;
class CaliperDrawingItem;
class QAction;

// The soft-key page "LA/LO", "% Lesion", ..., "Back". It stays on the bar
// while a calculation it started runs, so that its keys restart or cancel it.
class CaliperCalcsPageState : public CaliperBaseSubState {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

    // Highlights the key of the calculation being started.
    void armCalcsMeasurement(QAction* action);
    // Measurement ends: the page's actions go.
    void resetMeasurementState();
    QList<QAction*> pageActions() const { return m_PageActions; }

signals:
    void notifyStartLaLo();
    void notifyStartLesion();
    void notifyExit();
    void notifyCancelMeasurement();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void clearArmedHighlight();

    QKeyEventTransition* m_ExitTransition = nullptr;
    QList<QAction*> m_PageActions; // null entries are empty soft keys
    QAction* m_ArmedAction = nullptr;
    bool m_MeasurementArmed = false;
};

// A two-part calculation: two measurement groups, one per part, then the
// placing of the result. The subclasses say what a part draws and measures
// and how the result reads.
class CaliperCalcsState : public CaliperMeasurementState<CaliperDrawingCalcsResultItem> {
    Q_OBJECT

public:
    explicit CaliperCalcsState(QState* parent);

    // One part: start, draw, place its label.
    class MeasurementGroup : public QState, public CaliperItemTool<CaliperDrawingItem> {
    public:
        // Called with the measured value and the point where the label was
        // placed.
        using OnMeasured = std::function<void(double, const QPointF&)>;

        MeasurementGroup(OnMeasured onMeasured, CaliperCalcsState* parent);

        CaliperCalcsState* calcsState() const;

        class StartPhase : public CaliperBaseSubState {
        public:
            explicit StartPhase(MeasurementGroup* parent);

        protected:
            void handleMousePress(const QPointF& pos) override;
        };
        class DrawPhase : public CaliperBaseSubState {
        public:
            explicit DrawPhase(MeasurementGroup* parent);

        protected:
            void handleMouseMove(const QPointF& pos) override;
            void handleMousePress(const QPointF& pos) override;
        };
        // The placed label hands the part's value on.
        class PlaceLabelPhase : public CaliperPlaceLabelPhase<MeasurementGroup> {
        public:
            using CaliperPlaceLabelPhase::CaliperPlaceLabelPhase;

        protected:
            void labelPlaced(const QPointF& pos) override;
        };

        PlaceLabelPhase* placeLabelPhase() const { return m_PlaceLabelPhase; }

    protected:
        void onEntry(QEvent* event) override;
        void onExit(QEvent* event) override;

    private:
        OnMeasured m_OnMeasured; // the item is held until its label is placed
        StartPhase* m_StartPhase;
        DrawPhase* m_DrawPhase;
        PlaceLabelPhase* m_PlaceLabelPhase;
    };

    // The placed result leaves the parts on the image.
    class PlaceResultPhase : public CaliperPlaceLabelPhase<CaliperCalcsState> {
    public:
        using CaliperPlaceLabelPhase::CaliperPlaceLabelPhase;

    protected:
        void labelPlaced(const QPointF& pos) override;
    };

    MeasurementGroup* firstGroup() const { return m_FirstGroup; }
    MeasurementGroup* secondGroup() const { return m_SecondGroup; }

    // The item a part draws, from its first press; null without a scene.
    virtual CaliperDrawingItem* createItem(const QPointF& start, double scaling) = 0;
    virtual void updateDraw(CaliperDrawingItem* item, const QPointF& p) = 0;
    virtual void finalizeDraw(CaliperDrawingItem* item);
    // Centimetres or square centimetres.
    virtual double getMeasurement(CaliperDrawingItem* item) = 0;
    // The three lines of the result label.
    virtual QString computeResult(double first, double second) = 0;

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void storeSecondAndCreateResult(double value, const QPointF& pos);

    // The held item is the result, until it is placed.
    MeasurementGroup* m_FirstGroup;
    MeasurementGroup* m_SecondGroup;
    PlaceResultPhase* m_PlaceResultPhase;
    double m_Scaling = 0; // centimetres per scene unit
    double m_FirstValue = 0;
    double m_SecondValue = 0;
    bool m_ResultPlaced = false;
};

// Left atrium, then aorta: two distances.
class CaliperLaLoState : public CaliperCalcsState {
    Q_OBJECT

public:
    explicit CaliperLaLoState(QState* parent);

    CaliperDrawingItem* createItem(const QPointF& start, double scaling) override;
    void updateDraw(CaliperDrawingItem* item, const QPointF& p) override;
    double getMeasurement(CaliperDrawingItem* item) override;
    QString computeResult(double first, double second) override;
};

// The lesion, then the total area: two traced outlines.
class CaliperLesionState : public CaliperCalcsState {
    Q_OBJECT

public:
    explicit CaliperLesionState(QState* parent);

    CaliperDrawingItem* createItem(const QPointF& start, double scaling) override;
    void updateDraw(CaliperDrawingItem* item, const QPointF& p) override;
    void finalizeDraw(CaliperDrawingItem* item) override;
    double getMeasurement(CaliperDrawingItem* item) override;
    QString computeResult(double first, double second) override;
};
