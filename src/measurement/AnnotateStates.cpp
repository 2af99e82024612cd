/*
 * Runs the annotation modes: the idle page of tools, drawing with the cursor, the keyboard and
 * direct typing. Idle stores a choice in CaliperState before it emits a start signal, and the
 * drawing or typing state reads it on entry. Picking another tool while one runs goes back through
 * idle, which remembers the tool's name and triggers it on its next entry. The text of a cancelled
 * label travels from drawing to the keyboard through CaliperState as well.
 */
#include "measurement/AnnotateStates.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "measureItems/AnnotateItems.h"
#include "measurement/AnnotateControllers.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperState.h"
#include "measurement/SceneButtonBarController.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"

#include <QAction>
#include <QKeyEvent>
#include <QTimer>

namespace {

const char* const c_NoSceneError = "No scene or CaliperState available";

void applyAnnotationColors(CaliperState* caliper, BaseAnnotateGraphics* item)
{
    // The text colour serves as an arrow's only colour here; a background is set on labels alone.
    item->setColor(caliper->getAnnotationTextColor());
    if (auto* label = qobject_cast<AnnotateLabel*>(item))
        label->setBackgroundColor(caliper->getAnnotationBackgroundColor());
}

AnnotateIdleState* annotateIdle(CaliperState* caliper)
{
    return qobject_cast<AnnotateIdleState*>(caliper->getAnnotateIdleState());
}

} // namespace

// --- annotate idle ----------------------------------------------------------

void AnnotateIdleState::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    CaliperState* caliper = registerDrawnItems();
    if (!caliper)
        return;
    CaliperDrawingScene* scene = getScene();
    caliper->setAnnotateMeasurementReturn();
    setCursorInteraction(CursorController::Pointer);
    if (SceneButtonBarController* bar = caliper->getSceneButtonBarControl())
        bar->popPage();
    scene->clearHoveredButton();
    showCurrentPage();

    if (QWidget* window = caliper->getMainWindow()) {
        // No target state is set on these transitions, so triggering one runs what is connected to
        // it and does not by itself leave idle or repeat onEntry.
        m_NextPageTransition = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Annotate);
        connect(m_NextPageTransition, &QAbstractTransition::triggered, this, [this]() {
            CaliperState* owner = getCaliperState();
            SceneButtonBarController* bar = owner ? owner->getSceneButtonBarControl() : nullptr;
            if (!bar)
                return;
            bar->popPage();
            // The list is cleared after the deleteLater calls, or showCurrentPage would delete the
            // same actions again; advancePage comes before it so that it reads the new page's
            // buttons.
            for (QAction* action : qAsConst(m_PageActions))
                if (action)
                    action->deleteLater();
            m_PageActions.clear();
            bar->advancePage();
            showCurrentPage();
        });
        addTransition(m_NextPageTransition);
        m_CaliperTransition = new QKeyEventTransition(window, QEvent::KeyPress, Quellmar::Key_Caliper);
        connect(m_CaliperTransition, &QAbstractTransition::triggered, this, &AnnotateIdleState::notifyStartCaliper);
        addTransition(m_CaliperTransition);
    }
    m_ExitTransition = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
    connect(m_ExitTransition, &QAbstractTransition::triggered, scene, &CaliperDrawingScene::requestExit);
    addTransition(m_ExitTransition);

    installColorMenuKeyHandlers(false);

    addKeyPredicateHandler(
        [](const QKeyEvent* key) {
            // Shift is allowed and Ctrl, Alt and Meta are not: "A" starts a label, Ctrl+A does
            // not. Arrow keys and the like carry no text and fail the length test.
            const QString text = key->text();
            if (text.size() != 1 || !text.at(0).isPrint())
                return false;
            return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        },
        [this](QKeyEvent* key) {
            // Stored before the signal, because the typing state starts its label with it.
            if (CaliperState* owner = getCaliperState())
                owner->setPendingTypingChar(key->text());
            emit notifyStartTyping();
        });

    // The tool is found by its text, since the clicked action was deleted with the old page. The
    // zero timer lets this entry finish before the trigger emits a start signal, and clearing the
    // name first makes the request count once.
    if (!m_PendingToolName.isEmpty()) {
        const QString name = m_PendingToolName;
        m_PendingToolName.clear();
        QTimer::singleShot(0, this, [this, name]() {
            for (QAction* action : qAsConst(m_PageActions)) {
                if (action && action->text() == name) {
                    action->activate(QAction::Trigger);
                    return;
                }
            }
        });
    }
    // Set when drawing or typing was left by the TriangleUp key, and cleared before the menu opens
    // so that it counts once.
    if (m_PendingColorMenu) {
        m_PendingColorMenu = false;
        if (SceneContextMenu* menu = caliper->getSceneContextMenu())
            runWithKeyboardReleased([menu]() { menu->showContextMenu(false); });
    }
}

void AnnotateIdleState::onExit(QEvent* event)
{
    m_PendingToolName.clear();
    m_PendingColorMenu = false;
    dropKeyTransition(this, m_NextPageTransition);
    dropKeyTransition(this, m_CaliperTransition);
    dropKeyTransition(this, m_ExitTransition);
    if (CaliperState* caliper = getCaliperState())
        if (AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl())
            annotations->cancelLastTracking();
    CaliperBaseSubState::onExit(event);
}

void AnnotateIdleState::showCurrentPage()
{
    CaliperState* caliper = getCaliperState();
    if (!caliper)
        return;
    // Reset before the actions are deleted, as it may point to one of them. Being null also makes
    // the next click start a tool instead of switching from one.
    m_ActiveToolAction = nullptr;
    qDeleteAll(m_PageActions);
    m_PageActions.clear();
    SceneButtonBarController* bar = caliper->getSceneButtonBarControl();
    if (!bar)
        return;
    using namespace quellmar::annotate;
    for (const SceneButtonBarController::ButtonInfo& info : bar->getAnnotationPageButtons()) {
        switch (info.action) {
        case LABEL:
            m_PageActions.append(makeAnnotateAction(info.label));
            break;
        case ARROW:
            m_PageActions.append(makeArrowAction());
            break;
        case KEYBOARD:
            m_PageActions.append(makeKeyboardAction());
            break;
        case EDIT:
            m_PageActions.append(makeEditAction());
            break;
        }
    }
    bar->pushPage(m_PageActions);
}

QAction* AnnotateIdleState::makeAnnotateAction(const QString& label)
{
    auto* action = new QAction(label, this);
    connect(action, &QAction::triggered, this, [this, action, label]() { handleLabelTool(action, label); });
    return action;
}

QAction* AnnotateIdleState::makeArrowAction()
{
    auto* action = new QAction(QStringLiteral("Arrow"), this);
    connect(action, &QAction::triggered, this, [this, action]() { handleDrawingTool(action, true, QString()); });
    return action;
}

QAction* AnnotateIdleState::makeKeyboardAction()
{
    auto* action = new QAction(QStringLiteral("Keyboard"), this);
    connect(action, &QAction::triggered, this, [this, action]() { handleKeyboardTool(action); });
    return action;
}

QAction* AnnotateIdleState::makeEditAction()
{
    auto* action = new QAction(QStringLiteral("Edit"), this);
    connect(action, &QAction::triggered, this, [this, action]() { handleEditTool(action); });
    return action;
}

// Handles a click on a tool while another is running. With Arrow running and Edit clicked, it
// stores "Edit", emits the cancel and returns true; the next entry to idle then triggers Edit.
// With no tool running, or the same one, it returns false and changes nothing.
bool AnnotateIdleState::handleSwitchTool(QAction* action)
{
    if (!m_ActiveToolAction || action == m_ActiveToolAction)
        return false;
    m_PendingToolName = action->text();
    m_ActiveToolAction = nullptr;
    emit notifyCancelToIdle();
    return true;
}

// A second click on the running tool's button stops it. True tells the caller not to start the
// tool anew.
bool AnnotateIdleState::cancelIfActive(QAction* action)
{
    if (!action || action != m_ActiveToolAction)
        return false;
    m_ActiveToolAction = nullptr;
    emit notifyCancelToIdle();
    return true;
}

// False means a switch is under way and the caller must start nothing, since the tool will be
// triggered again from idle.
bool AnnotateIdleState::switchAndHighlight(QAction* action)
{
    if (handleSwitchTool(action))
        return false;
    if (CaliperState* caliper = getCaliperState())
        if (SceneButtonBarController* bar = caliper->getSceneButtonBarControl())
            bar->setActionHighlight(action, true);
    return true;
}

void AnnotateIdleState::setPendingColorMenu()
{
    m_PendingColorMenu = true;
}

void AnnotateIdleState::requestCancel()
{
    emit notifyCancelToIdle();
}

void AnnotateIdleState::requestCancelWithColorMenu()
{
    // Set before the signal, which may lead straight into the onEntry that reads it.
    m_PendingColorMenu = true;
    emit notifyCancelToIdle();
}

void AnnotateIdleState::handleLabelTool(QAction* action, const QString& text)
{
    CaliperState* caliper = getCaliperState();
    AnnotateGraphicsController* annotations = caliper ? caliper->getAnnotateGraphicsControl() : nullptr;
    if (annotations) {
        auto* arrow = qobject_cast<AnnotateArrow*>(annotations->getLastTrackingItem());
        // While the arrow tool is active, the click would otherwise count as a tool switch and
        // cancel the arrow. No signal is emitted here, so the drawing state stays and still waits
        // for its arrow.
        if (arrow && arrow->isAdjustingAngle()) {
            // A label beside the arrow that is being turned; the arrow goes on.
            auto* label = new AnnotateLabel();
            applyAnnotationColors(caliper, label);
            annotations->addToScene(label, caliper->getScene());
            label->handleStartTracking(text);
            return;
        }
    }
    handleDrawingTool(action, false, text);
}

void AnnotateIdleState::handleDrawingTool(QAction* action, bool isArrow, const QString& text)
{
    // The same-button test comes first: switchAndHighlight lets the active action pass and would
    // start it again.
    if (cancelIfActive(action) || !switchAndHighlight(action))
        return;
    if (CaliperState* caliper = getCaliperState())
        caliper->setPendingDrawing(isArrow, text);
    m_ActiveToolAction = action;
    emit notifyStartDrawing();
}

void AnnotateIdleState::handleKeyboardTool(QAction* action)
{
    if (cancelIfActive(action) || !switchAndHighlight(action))
        return;
    m_ActiveToolAction = action;
    emit notifyStartKeyboard();
}

void AnnotateIdleState::handleEditTool(QAction* action)
{
    // Edit is not recorded as the active tool, so a later click on another tool does not count as
    // a switch from it.
    if (!switchAndHighlight(action))
        return;
    emit notifyStartEdit();
}

// --- drawing ----------------------------------------------------------------

void AnnotateDrawingState::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    CaliperState* caliper = beginSubStateTool(this, CursorController::Annotate);
    if (!caliper)
        return;
    // The press has no action and the release cancels. Idle requests the scene's exit on a Freeze
    // press, so when it takes over, the press of this keystroke is already past.
    addKeyHandler(Quellmar::Key_TriangleUp, nullptr);
    addKeyHandler(Quellmar::Key_Freeze, nullptr);
    addKeyHandler(
        Quellmar::Key_TriangleUp,
        [caliper]() {
            if (AnnotateIdleState* idle = annotateIdle(caliper))
                idle->requestCancelWithColorMenu();
        },
        QEvent::KeyRelease);
    addKeyHandler(
        Quellmar::Key_Freeze,
        [caliper]() {
            if (AnnotateIdleState* idle = annotateIdle(caliper))
                idle->requestCancel();
        },
        QEvent::KeyRelease);

    m_DrawingItem = nullptr;
    AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl();
    if (!annotations)
        return;
    CaliperDrawingScene* scene = caliper->getScene();
    BaseAnnotateGraphics* item = nullptr;
    if (caliper->getPendingDrawingIsArrow()) {
        auto* arrow = new AnnotateArrow();
        applyAnnotationColors(caliper, arrow);
        annotations->addToScene(arrow, scene);
        arrow->handleStartTracking();
        item = arrow;
    } else {
        auto* label = new AnnotateLabel();
        applyAnnotationColors(caliper, label);
        annotations->addToScene(label, scene);
        label->handleStartTracking(caliper->getPendingDrawingText());
        item = label;
    }
    m_DrawingItem = item;
    // Tied to this one item: a label added beside a turning arrow can be placed without ending the
    // drawing. The pointer is cleared first, which tells onExit that the item was placed and must
    // be kept.
    m_PlacedConnection = connect(item, &BaseAnnotateGraphics::notifyPlacedItem, this, [this]() {
        m_DrawingItem = nullptr;
        emit notifyDrawingDone();
    });
}

void AnnotateDrawingState::onExit(QEvent* event)
{
    disconnect(m_PlacedConnection);
    endTool(this);
    if (CaliperState* caliper = getCaliperState()) {
        // Still set means cancelled. The text is saved before the item is deleted: a label "MV"
        // dropped by clicking Keyboard comes back there as the opening text. A cancelled arrow or
        // a finished item leaves an empty text.
        if (m_DrawingItem) {
            auto* label = qobject_cast<AnnotateLabel*>(m_DrawingItem);
            caliper->setCancelledLabelText(label ? label->getLabel() : QString());
            if (AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl())
                annotations->removeItem(m_DrawingItem);
        } else {
            caliper->setCancelledLabelText(QString());
        }
    }
    m_DrawingItem = nullptr;
    CaliperBaseSubState::onExit(event);
}

// --- keyboard ---------------------------------------------------------------

AnnotateKeyboardState::AnnotateKeyboardState(QState* parent)
    : QState(parent)
{
}

void AnnotateKeyboardState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    auto* caliper = qobject_cast<CaliperState*>(parentState());
    CaliperDrawingScene* scene = caliper ? caliper->getScene() : nullptr;
    if (!caliper || !scene) {
        LOGE << c_NoSceneError;
        return;
    }
    beginTool(this, scene, caliper);
    AnnotateVirtualKeyboardController* keyboard = caliper->getKeyboardControl();
    AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl();
    if (!keyboard || !annotations)
        return;
    if (keyboard->isKeyboardOpen()) {
        keyboard->flushKeyboard();
        return;
    }

    BaseAnnotateGraphics* following = annotations->getLastTrackingItem();
    AnnotateLabel* label = qobject_cast<AnnotateLabel*>(following);
    // The numbers are LabelContext values: 1 for a label being moved, 2 for a placed one, 0 for a
    // new one. A label following the cursor wins over the one selected in edit mode.
    AnnotateLabelKeyboard::LabelContext context = AnnotateLabelKeyboard::LabelContext(1);
    QString text;
    SceneEditController* edit = caliper->getSceneEditControl();
    // dynamic_cast because SceneEditItem is not a QObject; a selected arrow or measurement, or no
    // selection, gives null.
    AnnotateLabel* selected = edit ? dynamic_cast<AnnotateLabel*>(edit->getSelectedItem()) : nullptr;
    if (label) {
        text = label->getLabel();
    } else if (selected) {
        // A label chosen in the edit mode: the one following the cursor, or
        // a placed one whose text is changed where it stands.
        label = selected;
        text = label->getLabel();
        if (!label->isTracking())
            context = AnnotateLabelKeyboard::LabelContext(2);
    } else {
        // Not in a scene yet; the keyboard owns it until its text is accepted. The saved text is
        // used once, so it does not turn up in the next new label.
        label = new AnnotateLabel();
        context = AnnotateLabelKeyboard::LabelContext(0);
        text = caliper->getCancelledLabelText();
        caliper->setCancelledLabelText(QString());
    }

    BaseAnnotateGraphics* restart = nullptr;
    AnnotateArrow* resume = nullptr;
    // An arrow being turned is suspended, not hidden. Anything else that follows is hidden and
    // started again later; if that is the edited label itself, the keyboard restarts it with its
    // text.
    if (following) {
        auto* arrow = qobject_cast<AnnotateArrow*>(following);
        if (arrow && arrow->isAdjustingAngle()) {
            arrow->suspendAngleTracking();
            resume = arrow;
        } else {
            following->handleHideItem();
            restart = following;
        }
    }

    // Connected before openKeyboard. The label gets its colours and scene inside this signal,
    // before the keyboard starts its tracking.
    m_LabelPlacedConnection =
        connect(keyboard, &AnnotateVirtualKeyboardController::notifyKeyboardLabelPlaced, this,
                [caliper](AnnotateLabel* placed) {
                    applyAnnotationColors(caliper, placed);
                    if (AnnotateGraphicsController* controller = caliper->getAnnotateGraphicsControl())
                        controller->addToScene(placed, caliper->getScene());
                });
    m_KeyboardClosedConnection = connect(keyboard, &AnnotateVirtualKeyboardController::notifyKeyboardClosed, this,
                                         &AnnotateKeyboardState::notifyKeyboardDone);
    keyboard->openKeyboard(label, context, text, restart, resume);
}

void AnnotateKeyboardState::onExit(QEvent* event)
{
    // The order matters. Flushing can close the keyboard, and with this connection cut first that
    // does not report notifyKeyboardDone from within the exit. The label connection is cut after
    // the flush, because accepting a new label still needs the slot that colours it and adds it to
    // the scene: leaving with "LA" typed keeps the label.
    disconnect(m_KeyboardClosedConnection);
    endTool(this);
    auto* caliper = qobject_cast<CaliperState*>(parentState());
    if (AnnotateVirtualKeyboardController* keyboard = caliper ? caliper->getKeyboardControl() : nullptr)
        keyboard->flushKeyboard();
    disconnect(m_LabelPlacedConnection);
    QState::onExit(event);
}

// --- direct typing ----------------------------------------------------------

void AnnotateTypingState::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    CaliperState* caliper = beginSubStateTool(this, CursorController::Text);
    if (!caliper)
        return;
    AnnotateVirtualKeyboardController* keyboard = caliper->getKeyboardControl();
    if (!keyboard || !caliper->getAnnotateGraphicsControl())
        return;
    // Both connections must stand before startTyping at the end, which creates the label and emits
    // this signal at once.
    m_LabelCreatedConnection = connect(
        keyboard, &AnnotateVirtualKeyboardController::notifyTypingLabelCreated, this,
        [this, caliper](AnnotateLabel* label) {
            if (AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl())
                annotations->addToScene(label, caliper->getScene());
            connect(label, &BaseAnnotateGraphics::notifyPlacedItem, this, &AnnotateTypingState::notifyTypingDone);
        });
    m_LabelCancelledConnection =
        connect(keyboard, &AnnotateVirtualKeyboardController::notifyTypingLabelCancelled, this,
                [this, caliper](AnnotateLabel* label) {
                    if (AnnotateGraphicsController* annotations = caliper->getAnnotateGraphicsControl())
                        annotations->removeItem(label);
                    emit notifyTypingDone();
                });
    addKeyHandler(Quellmar::Key_TriangleUp, nullptr);
    // All keys but TriangleUp go to the label, also those that change the page, start the caliper
    // or exit in idle.
    addKeyPredicateHandler([](const QKeyEvent* key) { return key->key() != Quellmar::Key_TriangleUp; },
                           [caliper](QKeyEvent* key) {
                               if (AnnotateVirtualKeyboardController* controller = caliper->getKeyboardControl())
                                   controller->processTypingKey(key);
                           });
    addKeyHandler(
        Quellmar::Key_TriangleUp,
        [this, caliper]() {
            if (AnnotateIdleState* idle = annotateIdle(caliper))
                idle->setPendingColorMenu();
            emit notifyTypingDone();
        },
        QEvent::KeyRelease);
    // The key that started typing becomes the first text, and the colours go along because the
    // typing controller sets them on the label it creates.
    keyboard->startTyping(caliper->getPendingTypingChar(), caliper->getAnnotationTextColor(),
                          caliper->getAnnotationBackgroundColor());
}

void AnnotateTypingState::onExit(QEvent* event)
{
    disconnect(m_LabelCreatedConnection);
    disconnect(m_LabelCancelledConnection);
    endTool(this);
    // Drops the typing controller's pointer alone; this call does not delete a label that is not
    // yet placed.
    if (CaliperState* caliper = getCaliperState())
        if (AnnotateVirtualKeyboardController* keyboard = caliper->getKeyboardControl())
            keyboard->resetTyping();
    CaliperBaseSubState::onExit(event);
}
