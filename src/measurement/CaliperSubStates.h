// The common ground of the measurement mode's sub-states: the base that
// finds the owning CaliperState and turns the drawing scene's pointer
// presses and moves into three handlers for as long as the sub-state is
// active, the targetless scene transitions that carry them, the entry state
// that routes by the key that entered the mode, and caliper idle, from
// which a press starts a measurement.
#pragma once

#include "measurement/CaliperDrawingScene.h"

#include <QEventTransition>
#include <QKeyEventTransition>
#include <QMetaObject>
#include <QState>

#include <functional>

class CaliperBaseSubState;
class CaliperState;
class QMenu;

// The measurement state above a state; null when there is none.
CaliperState* findCaliperState(const QState* state);
// Removes a transition of an activation from its state and deletes it
// later; nothing when it is null.
void dropKeyTransition(QState* state, QKeyEventTransition*& transition);

// What every tool of the measurement mode (a measurement, a calculation,
// an annotation being drawn or typed) holds while it runs: set up by its
// entry, gone with its exit. Caliper and Annotate on the main window do
// nothing meanwhile (a targetless transition wins over the enclosing
// states'); Freeze on the scene cancels the tool where it has a target for
// that; and the scene's clear-all, which deletes every drawing itself,
// reaches handleDrawingsCleared().
class CaliperTool {
public:
    virtual ~CaliperTool() = default;

protected:
    // guardedBy null: no key guards, only the clear-all. cancelTarget null:
    // Freeze is left to the tool.
    void beginTool(QState* self, CaliperDrawingScene* scene, CaliperState* guardedBy,
                   QAbstractState* cancelTarget = nullptr);
    void endTool(QState* self);
    // The entry of a tool that is a sub-state: the measurement state's key
    // guards over its scene and the cursor set; the measurement state, or
    // null (logged) without it or a scene.
    CaliperState* beginSubStateTool(CaliperBaseSubState* self, CursorController::Interaction cursor);
    virtual void handleDrawingsCleared() { }

private:
    QKeyEventTransition* m_CancelTransition = nullptr;
    QKeyEventTransition* m_CaliperKeyBlocker = nullptr;
    QKeyEventTransition* m_AnnotateKeyBlocker = nullptr;
    QMetaObject::Connection m_ClearedConnection;
};

// A tool with the drawing it makes: the tool holds it until it is finished
// (then the scene keeps it), deletes it when the tool is left before, and
// forgets it when the scene has cleared it.
template <class Item>
class CaliperItemTool : public CaliperTool {
public:
    Item* item() const { return m_Item; }
    void holdItem(Item* item) { m_Item = item; }
    // Finished: the scene keeps it.
    void releaseItem() { m_Item = nullptr; }

protected:
    void endTool(QState* self)
    {
        CaliperTool::endTool(self);
        delete m_Item;
        m_Item = nullptr;
    }
    void handleDrawingsCleared() override { m_Item = nullptr; }

private:
    Item* m_Item = nullptr;
};

class CaliperBaseSubState : public QState {
    Q_OBJECT

public:
    using KeyPredicate = std::function<bool(const QKeyEvent*)>;
    using KeyEventHandler = std::function<void(QKeyEvent*)>;

    explicit CaliperBaseSubState(QState* parent);

    CaliperState* getCaliperState() const;
    CaliperDrawingScene* getScene() const;
    // The measurement state, with everything drawn so far registered as the
    // scene's own; null (logged) without it or a scene.
    CaliperState* registerDrawnItems();
    void setViewCursor(Qt::CursorShape shape);
    void setCursorInteraction(CursorController::Interaction interaction);
    void runWithKeyboardReleased(const std::function<void()>& run);
    void addKeyPredicateHandler(KeyPredicate predicate, KeyEventHandler handler, QEvent::Type type = QEvent::KeyPress);
    void addKeyHandler(int key, std::function<void()> handler, QEvent::Type type = QEvent::KeyPress);
    // The colour menu on the TriangleUp key: its release opens the scene
    // context menu (with the selection entries when asked) or closes it,
    // Freeze closes an open one; its press fires nothing outside.
    void installColorMenuKeyHandlers(bool withEditEntries);
    int activationTransitionCount() const { return m_Transitions.size(); }

signals:
    void notifyPhaseComplete();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    virtual void handleMousePress(const QPointF& pos) { Q_UNUSED(pos) }
    virtual void handleMouseRightPress(const QPointF& pos) { Q_UNUSED(pos) }
    virtual void handleMouseMove(const QPointF& pos) { Q_UNUSED(pos) }

private:
    QList<QAbstractTransition*> m_Transitions;
};

// A measurement or a calculation: a state holding the drawing it makes,
// with the signal its end gives.
class CaliperToolState : public QState {
    Q_OBJECT

public:
    explicit CaliperToolState(QState* parent);

    CaliperDrawingScene* getScene() const;

signals:
    void notifyMeasurementComplete();

protected:
};

// A tool state over the drawing it makes: its entry guards the keys (Freeze
// returns to caliper idle), its exit drops an unfinished drawing, and the
// scene's clear-all ends it.
template <class Item>
class CaliperMeasurementState : public CaliperToolState, public CaliperItemTool<Item> {
public:
    using CaliperToolState::CaliperToolState;

protected:
    // Defined with the instances the measurement mode uses (the items'
    // types are complete there).
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    void handleDrawingsCleared() override;
};

// The last phase of a tool (its parent): the label of the drawing the tool
// holds follows the pointer, and a press leaves it there and hands the
// finished drawing to the scene.
template <class Tool>
class CaliperPlaceLabelPhase : public CaliperBaseSubState {
public:
    explicit CaliperPlaceLabelPhase(Tool* parent)
        : CaliperBaseSubState(parent)
    {
    }

protected:
    Tool* tool() const { return static_cast<Tool*>(parentState()); }
    void handleMouseMove(const QPointF& pos) override
    {
        if (tool()->item())
            tool()->item()->moveLabelTo(pos);
    }
    void handleMousePress(const QPointF& pos) override
    {
        if (tool()->item()) {
            tool()->item()->setLabelDrawingDone();
            labelPlaced(pos);
            tool()->releaseItem(); // the scene keeps the finished drawing
        }
        emit notifyPhaseComplete();
    }
    // The label is fixed at pos; the tool still holds the drawing.
    virtual void labelPlaced(const QPointF& pos) { Q_UNUSED(pos) }
};

// A targetless transition on the scene's key events that runs a handler.
class SceneKeyEventTransition : public QEventTransition {
public:
    SceneKeyEventTransition(QGraphicsScene* scene, QEvent::Type type, CaliperBaseSubState::KeyPredicate predicate,
                            CaliperBaseSubState::KeyEventHandler handler);
    QKeyEvent* unwrapKeyEvent(QEvent* event) const;
    // A key event has passed the scene's filters: the handlers may act on
    // the next one, even if it says the same.
    static void keyDelivered(const QGraphicsScene* scene);

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;

private:
    QEvent::Type m_EventType;
    CaliperBaseSubState::KeyPredicate m_Predicate;
    CaliperBaseSubState::KeyEventHandler m_Handler;
};

// A targetless transition on the scene's pointer presses or moves.
class SceneMouseEventTransition : public QEventTransition {
public:
    SceneMouseEventTransition(QGraphicsScene* scene, QEvent::Type type, Qt::MouseButton button,
                              std::function<void(const QPointF&)> handler,
                              std::function<bool(const QPointF&)> ignorePredicate);
    QGraphicsSceneMouseEvent* unwrapMouseEvent(QEvent* event) const;

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;

private:
    Qt::MouseButton m_Button;
    std::function<void(const QPointF&)> m_Handler;
    std::function<bool(const QPointF&)> m_IgnorePredicate;
    QPointF m_LastScenePos;
};

class CaliperEntryState : public QState {
    Q_OBJECT

public:
    explicit CaliperEntryState(QState* parent);

signals:
    void notifyEnterCaliperIdle();
    void notifyEnterAnnotateIdle();

protected:
    void onEntry(QEvent* event) override;
};

class CaliperIdleState : public CaliperBaseSubState {
    Q_OBJECT

public:
    using CaliperBaseSubState::CaliperBaseSubState;

signals:
    void notifyStartAnnotate();
    void notifyStartDistance();
    void notifyStartDistanceTable();
    void notifyStartArea();
    void notifyStartSelect();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    void handleMousePress(const QPointF& pos) override;
    void handleMouseRightPress(const QPointF& pos) override;

private:
    QMenu* m_ContextMenu = nullptr;
    QKeyEventTransition* m_AnnotateKeyTransition = nullptr;
    QKeyEventTransition* m_ExitKeyTransition = nullptr;
};
