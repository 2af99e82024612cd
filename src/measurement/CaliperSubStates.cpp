/*
 * Supplies the shared machinery of the measuring sub-states, along with the entry and idle states.
 * Scene input arrives through transitions without a target: eventTest() picks the event,
 * onTransition() runs a handler, and the state stays active unless the handler emits a signal that
 * CaliperState has wired to another state. Such transitions are added on entry and removed on
 * exit, so a state reacts just while it is active. CaliperTool adds the cancel key and blocks the
 * mode keys while a tool runs. A shared mark of the last handled key keeps it from acting again in
 * the state it led to.
 */
#include "measurement/CaliperSubStates.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "gestationTables/GestationTables.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measureItems/GestationTableMenus.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperState.h"
#include "measurement/SceneButtonBarController.h"
#include "measurement/SceneContextMenu.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalTransition>
#include <QStateMachine>
#include <QTimer>

namespace {

// The machine wraps an event together with the object it was watched on before it tests
// transitions. Wrapped and bare events both come out as the inner event, and null stays null.
QEvent* unwrap(QEvent* event)
{
    if (event && event->type() == QEvent::StateMachineWrapped)
        return static_cast<QStateMachine::WrappedEvent*>(event)->event();
    return event;
}

} // namespace

// --- helpers ----------------------------------------------------------------

CaliperState* findCaliperState(const QState* state)
{
    // Starts at the parent, not at the state itself, and takes the nearest match, so it works at
    // any nesting depth. Null means that the state is not below a CaliperState, which callers have
    // to test.
    for (QState* parent = state->parentState(); parent; parent = parent->parentState())
        if (auto* caliper = qobject_cast<CaliperState*>(parent))
            return caliper;
    return nullptr;
}

void dropKeyTransition(QState* state, QKeyEventTransition*& transition)
{
    if (!transition)
        return;
    // removeTransition() hands ownership back, hence the explicit deletion. It is deferred because
    // the state may be leaving on this very transition, which is then still in use. The null
    // written through the reference makes a second call do nothing.
    state->removeTransition(transition);
    transition->deleteLater();
    transition = nullptr;
}

void CaliperTool::beginTool(QState* self, CaliperDrawingScene* scene, CaliperState* guardedBy,
                            QAbstractState* cancelTarget)
{
    if (!scene)
        return;
    if (guardedBy) {
        if (cancelTarget) {
            // Freeze cancels the tool. Caliper idle binds the same key to leaving the mode, so
            // with idle as the target a first press drops the measurement and a second one ends
            // the visit.
            m_CancelTransition = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
            m_CancelTransition->setTargetState(cancelTarget);
            self->addTransition(m_CancelTransition);
        }
        if (QWidget* window = guardedBy->getMainWindow()) {
            // Without a target the transition just swallows the key. The machine tries the active
            // sub-state before its ancestors, so an outer transition on the same key is not taken
            // and the tool keeps running. The Annotate key below is held back in the same way.
            m_CaliperKeyBlocker = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Caliper);
            self->addTransition(m_CaliperKeyBlocker);
            m_AnnotateKeyBlocker = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Annotate);
            self->addTransition(m_AnnotateKeyBlocker);
        }
    }
    // Kept so that endTool() can cut it: the state object outlives its activity, and without that
    // an inactive tool would still react and a second entry would connect it twice.
    m_ClearedConnection = QObject::connect(scene, &CaliperDrawingScene::notifyDrawingsCleared, self,
                                           [this]() { handleDrawingsCleared(); });
}

void CaliperTool::endTool(QState* self)
{
    // Also works after a beginTool() that returned early, since disconnecting an empty connection
    // does nothing and dropKeyTransition() skips null pointers.
    QObject::disconnect(m_ClearedConnection);
    for (QKeyEventTransition** transition : {&m_CancelTransition, &m_CaliperKeyBlocker, &m_AnnotateKeyBlocker})
        dropKeyTransition(self, *transition);
}

// --- base -------------------------------------------------------------------

CaliperBaseSubState::CaliperBaseSubState(QState* parent)
    : QState(parent)
{
}

CaliperState* CaliperBaseSubState::getCaliperState() const
{
    return findCaliperState(this);
}

CaliperState* CaliperTool::beginSubStateTool(CaliperBaseSubState* self, CursorController::Interaction cursor)
{
    CaliperState* caliper = self->getCaliperState();
    CaliperDrawingScene* scene = self->getScene();
    // The null result tells the sub-state that nothing was started, neither the transitions nor
    // the cursor, so it must not go on as if the tool were running.
    if (!caliper || !scene) {
        LOGE << "No scene or CaliperState available";
        return nullptr;
    }
    beginTool(self, scene, caliper);
    self->setCursorInteraction(cursor);
    return caliper;
}

CaliperToolState::CaliperToolState(QState* parent)
    : QState(parent)
{
}

CaliperDrawingScene* CaliperToolState::getScene() const
{
    CaliperState* caliper = findCaliperState(this);
    return caliper ? caliper->getScene() : nullptr;
}

template <class Item>
void CaliperMeasurementState<Item>::onEntry(QEvent* event)
{
    QState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    CaliperState* caliper = findCaliperState(this);
    // Cancelling leads to caliper idle, whatever target the return transitions have at the moment.
    // On a refused visit there is no scene and the tool is not begun.
    if (scene && caliper)
        this->beginTool(this, scene, caliper, caliper->getCaliperIdleState());
}

template <class Item>
void CaliperMeasurementState<Item>::onExit(QEvent* event)
{
    this->endTool(this);
    QState::onExit(event);
}

template <class Item>
void CaliperMeasurementState<Item>::handleDrawingsCleared()
{
    // The item tool reacts first, then the signal follows the return transition. Clearing the
    // drawings thus ends the measurement by the same route as finishing it.
    CaliperItemTool<Item>::handleDrawingsCleared();
    emit notifyMeasurementComplete();
}

// The member templates are defined in this source file, so other files can link just the item
// types instantiated here. A measurement state for a new item type needs a line of its own.
template class CaliperMeasurementState<CaliperDrawingDistanceMeasureItem>;
template class CaliperMeasurementState<CaliperDrawingAreaMeasureItem>;
template class CaliperMeasurementState<CaliperDrawingCalcsResultItem>;

CaliperState* CaliperBaseSubState::registerDrawnItems()
{
    CaliperState* caliper = getCaliperState();
    if (!caliper || !getScene()) {
        LOGE << "No scene or CaliperState available";
        return nullptr;
    }
    // A missing controller is no error here: the scan is skipped and the caller still gets the
    // state, which spares it a second lookup. Null is kept for a missing scene or parent.
    if (CaliperGraphicsController* graphics = caliper->getCaliperGraphicsControl())
        graphics->scanForNewItems();
    return caliper;
}

CaliperDrawingScene* CaliperBaseSubState::getScene() const
{
    CaliperState* caliper = getCaliperState();
    return caliper ? caliper->getScene() : nullptr;
}

void CaliperBaseSubState::setViewCursor(Qt::CursorShape shape)
{
    CaliperState* caliper = getCaliperState();
    // The cursor controller exists just during a visit, so outside one this does nothing.
    if (caliper && caliper->getCursorControl())
        caliper->getCursorControl()->setShape(shape);
}

void CaliperBaseSubState::setCursorInteraction(CursorController::Interaction interaction)
{
    CaliperState* caliper = getCaliperState();
    if (caliper && caliper->getCursorControl())
        caliper->getCursorControl()->setInteraction(interaction);
}

void CaliperBaseSubState::runWithKeyboardReleased(const std::function<void()>& run)
{
    CaliperDrawingScene* scene = getScene();
    // A modal run may end the visit and take the view with it.
    QPointer<QWidget> view = scene ? scene->getView() : nullptr;
    // The view's grab would keep keys from a menu opened by run(), so it is given up for as long
    // as run() blocks and taken back afterwards if the view still exists. Callers must likewise
    // expect that the visit has ended by the time this returns.
    if (view)
        view->releaseKeyboard();
    run();
    if (view)
        view->grabKeyboard();
}

void CaliperBaseSubState::addKeyPredicateHandler(KeyPredicate predicate, KeyEventHandler handler, QEvent::Type type)
{
    CaliperDrawingScene* scene = getScene();
    if (!scene) {
        LOGE << "No scene available";
        return;
    }
    // The transition has no target, so a matching key runs the handler without leaving the state.
    // Listing it in m_Transitions ties it to this activation: onExit removes it, and the handler
    // has to be installed again on the next entry.
    auto* transition = new SceneKeyEventTransition(scene, type, std::move(predicate), std::move(handler));
    addTransition(transition);
    m_Transitions.append(transition);
}

void CaliperBaseSubState::addKeyHandler(int key, std::function<void()> handler, QEvent::Type type)
{
    // An empty handler is allowed and still consumes the key, which installColorMenuKeyHandlers()
    // relies on to swallow a press.
    addKeyPredicateHandler([key](const QKeyEvent* event) { return event->key() == key; },
                           [handler](QKeyEvent*) {
                               if (handler)
                                   handler();
                           },
                           type);
}

void CaliperBaseSubState::installColorMenuKeyHandlers(bool withEditEntries)
{
    CaliperState* caliper = getCaliperState();
    if (!caliper)
        return;
    // Takes the press without acting on it; the menu is toggled by the release, handled further
    // down.
    addKeyHandler(Quellmar::Key_TriangleUp, nullptr);
    // Accepts Freeze just while the menu is open. Otherwise the predicate fails and this
    // transition leaves the key to others.
    addKeyPredicateHandler(
        [caliper](const QKeyEvent* key) {
            SceneContextMenu* menu = caliper->getSceneContextMenu();
            return key->key() == Quellmar::Key_Freeze && menu && menu->isContextMenuOpen();
        },
        [caliper](QKeyEvent*) {
            if (SceneContextMenu* menu = caliper->getSceneContextMenu())
                menu->closeContextMenu();
        });
    addKeyHandler(
        Quellmar::Key_TriangleUp,
        [this, caliper, withEditEntries]() {
            SceneContextMenu* menu = caliper->getSceneContextMenu();
            if (!menu)
                return;
            if (menu->isContextMenuOpen()) {
                menu->closeContextMenu();
                return;
            }
            if (withEditEntries)
                setViewCursor(Qt::ArrowCursor);
            runWithKeyboardReleased([menu, withEditEntries]() { menu->showContextMenu(withEditEntries); });
        },
        QEvent::KeyRelease);
}

void CaliperBaseSubState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    if (!scene) {
        LOGE << "No scene available";
        return;
    }
    // Mouse events over the button bar are refused, so a click on a soft key does not also start a
    // measurement in the image behind it.
    auto overBar = [scene](const QPointF& pos) { return scene->isOverButtonBar(pos); };
    // One row per kind of mouse event. NoButton in the move row means that the button is not
    // compared, so moves count whether or not one is held down.
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        void (CaliperBaseSubState::*handler)(const QPointF&);
    } wiring[] = {{QEvent::GraphicsSceneMousePress, Qt::LeftButton, &CaliperBaseSubState::handleMousePress},
                  {QEvent::GraphicsSceneMousePress, Qt::RightButton, &CaliperBaseSubState::handleMouseRightPress},
                  {QEvent::GraphicsSceneMouseMove, Qt::NoButton, &CaliperBaseSubState::handleMouseMove}};
    for (const auto& w : wiring) {
        // The lambda outlives this local table, so it takes a copy of the member pointer.
        auto member = w.handler;
        auto* transition = new SceneMouseEventTransition(
            scene, w.type, w.button, [this, member](const QPointF& pos) { (this->*member)(pos); }, overBar);
        addTransition(transition);
        m_Transitions.append(transition);
    }
}

void CaliperBaseSubState::onExit(QEvent* event)
{
    // Deletion is deferred as in dropKeyTransition(), because a handler run by one of these
    // transitions may be what ends the state. The cleared list keeps the next exit from touching
    // them again.
    for (QAbstractTransition* transition : qAsConst(m_Transitions)) {
        removeTransition(transition);
        transition->deleteLater();
    }
    m_Transitions.clear();
    QState::onExit(event);
}

// --- transitions ------------------------------------------------------------

SceneKeyEventTransition::SceneKeyEventTransition(QGraphicsScene* scene, QEvent::Type type,
                                                 CaliperBaseSubState::KeyPredicate predicate,
                                                 CaliperBaseSubState::KeyEventHandler handler)
    : QEventTransition(scene, type)
    , m_EventType(type)
    , m_Predicate(std::move(predicate))
    , m_Handler(std::move(handler))
{
}

QKeyEvent* SceneKeyEventTransition::unwrapKeyEvent(QEvent* event) const
{
    QEvent* inner = unwrap(event);
    // The type is tested before the cast, since static_cast checks nothing itself.
    if (inner && (inner->type() == QEvent::KeyPress || inner->type() == QEvent::KeyRelease))
        return static_cast<QKeyEvent*>(inner);
    return nullptr;
}

namespace {

// The key event a scene key handler has just run for. A handler that
// changes the sub-state swaps the scene's transitions while the event is
// still on its way through the scene's filters, and the machine's filter,
// re-installed, sees the same event again: the new state must not act on
// the key that brought it in. The machine hands each visit a copy of its
// own, so the event is known by what it says, for as long as it is on its
// way to the scene.
struct HandledKey {
    const QObject* scene = nullptr;
    int key = 0;
    QEvent::Type type = QEvent::None;
    ulong timestamp = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool autoRepeat = false;
};
// One mark shared by the key transitions of this file. Its default value has a null scene and so
// does not match a key that was watched on a real one.
HandledKey s_HandledKey;

bool isHandledKey(const QObject* scene, const QKeyEvent* key)
{
    // The copies have different addresses, so their content is compared. A press and its release
    // differ in type, and two strokes of one key normally differ in timestamp, so they are not
    // taken for the same event.
    return s_HandledKey.scene == scene && s_HandledKey.key == key->key() && s_HandledKey.type == key->type() &&
        s_HandledKey.timestamp == key->timestamp() && s_HandledKey.modifiers == key->modifiers() &&
        s_HandledKey.text == key->text() && s_HandledKey.autoRepeat == key->isAutoRepeat();
}

const QObject* wrappedSource(QEvent* event)
{
    // Just the wrapper knows which object the event was watched on; a bare event yields null.
    if (event && event->type() == QEvent::StateMachineWrapped)
        return static_cast<QStateMachine::WrappedEvent*>(event)->object();
    return nullptr;
}

} // namespace

void SceneKeyEventTransition::keyDelivered(const QGraphicsScene* scene)
{
    // Once the scene has received the event, the mark has done its work and the next stroke of the
    // key must count as new. A mark made for another scene is left alone.
    if (s_HandledKey.scene == scene)
        s_HandledKey = HandledKey();
}

bool SceneKeyEventTransition::eventTest(QEvent* event)
{
    QKeyEvent* key = unwrapKeyEvent(event);
    // Refuses anything that is not a key event, the wrong direction of a key, and a copy of a key
    // already acted on. What remains goes to the predicate, and a missing predicate accepts it.
    if (!key || key->type() != m_EventType || isHandledKey(wrappedSource(event), key))
        return false;
    return !m_Predicate || m_Predicate(key);
}

void SceneKeyEventTransition::onTransition(QEvent* event)
{
    QKeyEvent* key = unwrapKeyEvent(event);
    if (!key)
        return;
    // Set before the handler runs, because the handler may emit the signal that changes the
    // sub-state. The values are copied, as the event itself does not last.
    s_HandledKey = {wrappedSource(event), key->key(),  key->type(),        key->timestamp(),
                    key->modifiers(),     key->text(), key->isAutoRepeat()};
    // The scene ends the mark when the event reaches it; this is for an
    // event another filter kept from it.
    QTimer::singleShot(0, [] { s_HandledKey = HandledKey(); });
    if (m_Handler)
        m_Handler(key);
}

SceneMouseEventTransition::SceneMouseEventTransition(QGraphicsScene* scene, QEvent::Type type, Qt::MouseButton button,
                                                     std::function<void(const QPointF&)> handler,
                                                     std::function<bool(const QPointF&)> ignorePredicate)
    : QEventTransition(scene, type)
    , m_Button(button)
    , m_Handler(std::move(handler))
    , m_IgnorePredicate(std::move(ignorePredicate))
{
}

QGraphicsSceneMouseEvent* SceneMouseEventTransition::unwrapMouseEvent(QEvent* event) const
{
    QEvent* inner = unwrap(event);
    // Types other than these two, such as releases and double clicks, yield null and are refused
    // by eventTest().
    if (inner && (inner->type() == QEvent::GraphicsSceneMouseMove || inner->type() == QEvent::GraphicsSceneMousePress))
        return static_cast<QGraphicsSceneMouseEvent*>(inner);
    return nullptr;
}

bool SceneMouseEventTransition::eventTest(QEvent* event)
{
    QGraphicsSceneMouseEvent* mouse = unwrapMouseEvent(event);
    if (!mouse)
        return false;
    // NoButton switches this test off. A right press, for example, fails the transition made for
    // the left button and passes the one made for the right.
    if (m_Button != Qt::NoButton && mouse->button() != m_Button)
        return false;
    const QPointF pos = mouse->scenePos();
    if (m_IgnorePredicate && m_IgnorePredicate(pos))
        return false;
    // onTransition() takes the position from this member instead of unwrapping the event again. A
    // refused event returns earlier and leaves the former position standing.
    m_LastScenePos = pos;
    return true;
}

void SceneMouseEventTransition::onTransition(QEvent*)
{
    if (m_Handler)
        m_Handler(m_LastScenePos);
}

// --- entry ------------------------------------------------------------------

CaliperEntryState::CaliperEntryState(QState* parent)
    : QState(parent)
{
}

void CaliperEntryState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    int key = Quellmar::Key_None;
    // The event that started the visit is handed on to the sub-state entered with it, so the key
    // can be read here, either bare or wrapped.
    if (event && event->type() == QEvent::KeyPress) {
        key = static_cast<QKeyEvent*>(event)->key();
    } else if (event && event->type() == QEvent::StateMachineWrapped) {
        QEvent* inner = static_cast<QStateMachine::WrappedEvent*>(event)->event();
        if (inner && inner->type() == QEvent::KeyPress) {
            key = static_cast<QKeyEvent*>(inner)->key();
        } else {
            LOGE << "Unexpected wrapped event type " << int(inner ? inner->type() : QEvent::None)
                 << "; defaulting to CaliperIdleState";
        }
    }
    // One of the two signals is sent on each entry, so the state does not get stuck. No event, an
    // event of another kind and any key but Annotate lead to caliper idle.
    if (key == Quellmar::Key_Annotate)
        emit notifyEnterAnnotateIdle();
    else
        emit notifyEnterCaliperIdle();
}

// --- idle -------------------------------------------------------------------

void CaliperIdleState::onEntry(QEvent* event)
{
    // The base wires the mouse first. Without a scene the visit was refused, and idle then sets up
    // nothing more.
    CaliperBaseSubState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    if (!scene)
        return;
    CaliperState* caliper = getCaliperState();
    setCursorInteraction(CursorController::Measure);
    if (scene->isLite()) {
        // The Lite has its commands in this right-click menu instead of the button bar. It has no
        // parent, so onExit must delete it.
        m_ContextMenu = new QMenu();
        m_ContextMenu->addAction(QStringLiteral("Select"), this, &CaliperIdleState::notifyStartSelect);
        m_ContextMenu->addMenu(
            new GestationTableSpeciesMenu(QStringLiteral("Gestation Table"), scene->getConfig(), m_ContextMenu));
        // Has no slot: choosing it just closes the menu.
        m_ContextMenu->addAction(QStringLiteral("Back"));
        m_ContextMenu->addAction(QStringLiteral("Exit"), scene, &CaliperDrawingScene::requestExit);
    }
    if (!scene->isLite() && caliper && caliper->getSceneButtonBarControl()) {
        SceneButtonBarController* bar = caliper->getSceneButtonBarControl();
        // Takes the former page off before this one is pushed, so that returning to idle after a
        // measurement replaces the page instead of piling up another.
        bar->popPage();
        scene->clearHoveredButton();
        bar->pushPage(caliper->getCaliperBarActions());
        // Worked out again after the push, because the mode or the active table may have changed
        // since the page was last shown.
        caliper->restoreBaseBarDecorations();
    }
    m_ExitKeyTransition = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
    // The transition has no target. Its signal asks the scene for the exit, the same route that
    // the Back button and the Exit entry take.
    connect(m_ExitKeyTransition, &QAbstractTransition::triggered, scene, &CaliperDrawingScene::requestExit);
    addTransition(m_ExitKeyTransition);
    if (caliper) {
        if (QWidget* window = caliper->getMainWindow()) {
            m_AnnotateKeyTransition = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Annotate);
            connect(m_AnnotateKeyTransition, &QAbstractTransition::triggered, this,
                    &CaliperIdleState::notifyStartAnnotate);
            addTransition(m_AnnotateKeyTransition);
        }
        // Entering caliper idle ends a redirection to annotate idle or to the calculation page, so
        // the next measurement returns here unless it is redirected anew.
        caliper->resetMeasurementReturnState();
        if (!scene->isLite())
            installColorMenuKeyHandlers(false);
    }
}

void CaliperIdleState::onExit(QEvent* event)
{
    dropKeyTransition(this, m_AnnotateKeyTransition);
    dropKeyTransition(this, m_ExitKeyTransition);
    // The menu's exec() may still be on the call stack when Select or Exit ends this state, so the
    // deletion waits for the event loop.
    if (m_ContextMenu)
        m_ContextMenu->deleteLater();
    m_ContextMenu = nullptr;
    CaliperBaseSubState::onExit(event);
}

void CaliperIdleState::handleMousePress(const QPointF& pos)
{
    CaliperState* caliper = getCaliperState();
    if (!caliper) {
        emit notifyStartDistance();
        return;
    }
    // Stored before a signal goes out, so that the measurement state started by it can already
    // read the point of the click.
    caliper->setStartPosition(pos);
    CaliperDrawingConfig* config = caliper->getConfig();
    GestationTables* tables = config ? config->getGestationTables() : nullptr;
    const GestationTable* active = tables ? tables->activeTable() : nullptr;
    // A valid table overrides the chosen mode: with Distance set, a table that measures areas
    // still starts an area. A table that measures neither falls through to the mode, as does
    // having no valid table.
    if (active && active->isValid()) {
        if (active->getMeasures() == GestationTable::Distance) {
            emit notifyStartDistanceTable();
            return;
        }
        if (active->getMeasures() == GestationTable::Area) {
            emit notifyStartArea();
            return;
        }
    }
    if (caliper->getMeasureMode() == CaliperState::Area)
        emit notifyStartArea();
    else
        emit notifyStartDistance();
}

void CaliperIdleState::handleMouseRightPress(const QPointF& pos)
{
    CaliperDrawingScene* scene = getScene();
    // Without a context menu, as on the models with a button bar, a right press does nothing.
    if (!m_ContextMenu || !scene)
        return;
    const QPoint global = scene->mapToGlobal(pos);
    // The lambda gets a copy of the pointer because onExit may clear the member while the menu is
    // open.
    QMenu* menu = m_ContextMenu;
    runWithKeyboardReleased([menu, global]() { menu->exec(global); });
}
