// The system state Caliper: measuring on a frozen image. On entry it
// freezes scanning, takes the scaling and the active image area, lays the
// drawing layer over the image with its controllers and hands over to its
// sub-states (entry, caliper idle, distance, gestation distance, area, ...);
// on exit it tears all of it down, with everything drawn.
//
// A visit without a usable scaling (a failed freeze, no scaling from the
// probe, a medium without calibration) is refused with a message and left
// at once, rather than measuring 0 or negative lengths.
#pragma once

#include "measurement/CaliperDrawingScene.h"
#include "statemachine/SystemState.h"

#include <QColor>
#include <QPointer>

#include <memory>

class AnnotateDrawingState;
class BaseButtonBar;
class AnnotateGraphicsController;
class AnnotateIdleState;
class AnnotateKeyboardState;
class AnnotateTypingState;
class AnnotateVirtualKeyboardController;
class CaliperAreaState;
class CaliperCalcsPageState;
class CaliperDistanceState;
class CaliperDrawingConfig;
class CaliperEntryState;
class CaliperGraphicsController;
class CaliperIdleState;
class CaliperLaLoState;
class CaliperLesionState;
class GestationTables;
class QAction;
class SceneContextMenu;
class SceneEditController;
class SceneEditItem;
class SceneEditState;
class SceneButtonBarController;
class SystemStateMachine;

class CaliperState : public SystemState {
    Q_OBJECT

public:
    enum MeasureMode { Distance = 0, Area = 1 };

    explicit CaliperState(SystemStateMachine* machine);
    // config null: the state builds its own tables and configuration.
    CaliperState(SystemStateMachine* machine, QState* parent, Quellmar::SystemStateId id, CaliperDrawingConfig* config);
    ~CaliperState() override;

    CaliperDrawingConfig* getConfig() const { return m_Config; }
    CaliperDrawingScene* getScene() const;
    CaliperDrawing* getDrawing() const { return m_Drawing; }
    QWidget* getMainWindow() const;
    // The main window's soft-key bar; null without one.
    BaseButtonBar* getBottomButtonBar() const;
    QState* getCaliperIdleState() const;
    QState* getAnnotateIdleState() const;
    AnnotateGraphicsController* getAnnotateGraphicsControl() const { return m_AnnotateGraphicsControl.get(); }
    AnnotateVirtualKeyboardController* getKeyboardControl() const { return m_KeyboardControl.get(); }
    // What the annotate drawing state draws next: an arrow, or a label with
    // the text.
    void setPendingDrawing(bool isArrow, const QString& text);
    bool getPendingDrawingIsArrow() const { return m_PendingDrawingIsArrow; }
    QString getPendingDrawingText() const { return m_PendingDrawingText; }
    // The printable key that starts direct typing.
    void setPendingTypingChar(const QString& text) { m_PendingTypingChar = text; }
    QString getPendingTypingChar() const { return m_PendingTypingChar; }
    // The text of a preset label abandoned by a tool switch.
    void setCancelledLabelText(const QString& text) { m_CancelledLabelText = text; }
    QString getCancelledLabelText() const { return m_CancelledLabelText; }
    // The colours new arrows and labels take: the last ones chosen in the
    // scene context menu.
    QColor getAnnotationTextColor() const;
    QColor getAnnotationBackgroundColor() const;
    SceneEditController* getSceneEditControl() const { return m_SceneEditControl.get(); }
    SceneContextMenu* getSceneContextMenu() const { return m_SceneContextMenu; }
    // True while the scene edit mode runs: colour choices go to the
    // selection instead of the new drawings.
    void setAnnotateInEditMode(bool on) { m_AnnotateInEditMode = on; }
    bool isAnnotateInEditMode() const { return m_AnnotateInEditMode; }
    // Takes a drawing out of the edit mode and deletes it.
    void removeEditItem(SceneEditItem* item);
    // Finished measurements return to annotate idle from now on.
    void setAnnotateMeasurementReturn();
    CaliperGraphicsController* getCaliperGraphicsControl() const { return m_CaliperGraphicsControl.get(); }
    SceneButtonBarController* getSceneButtonBarControl() const { return m_SceneButtonBarControl.get(); }
    // The measurement bar of the Pro keypad: Gestation, Calcs, Dist/Area,
    // Edit, Back; empty outside a visit and on the Lite.
    QList<QAction*> getCaliperBarActions() const { return m_CaliperBarActions; }
    void refreshDistAreaButton();
    void updateGestationButton();
    void restoreBaseBarDecorations();
    CursorController* getCursorControl() const { return m_CursorControl.get(); }
    void setStartPosition(const QPointF& pos) { m_StartPosition = pos; }
    QPointF getStartPosition() const { return m_StartPosition; }
    double getScaling() const { return m_Scaling; }
    MeasureMode getMeasureMode() const { return m_MeasureMode; }
    // Area clears the active gestation table; a running measurement ends.
    void setMeasureMode(MeasureMode mode);
    void resetMeasurementReturnState();
    // Finished and cancelled calculations return to the calculation page
    // from now on.
    void setCaliperCalcsMeasurementReturn();
    QAbstractState* getCalcsCancelTarget() const { return m_CalcsCancelTarget; }
    void initSceneControllers();
    void destroySceneControllers();

    void createTransitions() override;

public slots:
    void handleDebugModeChanged(const QVariant& value);
    void handleGestationTableChanged(const QVariant& value);

signals:
    void notifyEditPressed();
    void notifyCalcsPressed();
    void notifyDiscardToIdle();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

    // False when scanning could not be frozen.
    virtual bool freezeForMeasurement();
    // Centimetres per scene pixel; 0 or less when there is none.
    virtual double getMeasurementScaling() const;
    virtual QRectF getMeasurementActiveArea() const;
    // The text shown when the visit is refused for want of a scaling.
    virtual QString refusalText() const;
    // A borrowed configuration was deleted with its owner: the visit ends
    // without restoring it.
    void forgetBorrowedConfig();

private:
    void addMeasurementInterruptTransitions(QState* state);

    CaliperDrawing* m_Drawing = nullptr; // owned
    GestationTables* m_OwnedGestationTables = nullptr; // owned
    CaliperDrawingConfig* m_Config = nullptr;
    std::unique_ptr<CaliperDrawingConfig> m_OwnedConfig;
    QPointF m_StartPosition;
    double m_Scaling = 0;
    CaliperEntryState* m_EntryState;
    CaliperIdleState* m_CaliperIdleState;
    CaliperDistanceState* m_DistanceState;
    CaliperDistanceState* m_DistanceTableState;
    CaliperAreaState* m_AreaState;
    CaliperLaLoState* m_LaLoState;
    CaliperLesionState* m_LesionState;
    CaliperCalcsPageState* m_CalcsPageState;
    AnnotateIdleState* m_AnnotateIdleState;
    AnnotateDrawingState* m_AnnotateDrawingState;
    AnnotateKeyboardState* m_AnnotateKeyboardState;
    AnnotateTypingState* m_AnnotateTypingState;
    SceneEditState* m_SceneEditState;
    // The controllers of one visit, made on entry and released in order on
    // exit. The context menu is the state's Qt child and goes by deleteLater:
    // the visit may end from inside the menu's own loop.
    std::unique_ptr<SceneButtonBarController> m_SceneButtonBarControl;
    std::unique_ptr<SceneEditController> m_SceneEditControl;
    std::unique_ptr<CaliperGraphicsController> m_CaliperGraphicsControl;
    SceneContextMenu* m_SceneContextMenu = nullptr;
    QList<QAction*> m_CaliperBarActions;
    QAction* m_DistAreaAction = nullptr;
    QAction* m_GestationAction = nullptr;
    std::unique_ptr<CursorController> m_CursorControl;
    std::unique_ptr<AnnotateGraphicsController> m_AnnotateGraphicsControl;
    std::unique_ptr<AnnotateVirtualKeyboardController> m_KeyboardControl;
    bool m_PendingDrawingIsArrow = false;
    QString m_PendingDrawingText;
    QString m_PendingTypingChar;
    QString m_CancelledLabelText;
    bool m_AnnotateInEditMode = false;
    QList<QAbstractTransition*> m_ReturnTransitions;
    QAbstractState* m_CalcsCancelTarget = nullptr;
    MeasureMode m_MeasureMode = Distance;
    bool m_GestationMonitorConnected = false;
    bool m_Refused = false;
};
