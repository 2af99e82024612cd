/*
 * Carries out distance and area measurements as small state machines whose phases take the mouse
 * moves and presses. The phases share one drawing through the m_Item of their parent state: an
 * early phase creates it in the scene, the label phase finishes it and lets go of it. On entry the
 * parent installs key transitions and listens for the scene being cleared; on exit it undoes both
 * and deletes a drawing it still holds. The end of a measurement is only announced by signal, and
 * the move to the next state is left to the listener.
 */
#include "caliper/CaliperMeasureStates.h"

#include "caliper/CaliperDrawingConfig.h"
#include "caliper/CaliperDrawingItems.h"
#include "caliper/CaliperState.h"
#include "core/Log.h"
#include "core/Quellmar.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// The transitions every running measurement holds: Freeze on the scene
// cancels it to caliper idle; Caliper and Annotate on the main window are
// swallowed (a targetless transition wins over the enclosing states').
struct MeasurementGuards {
    // These point at the measuring state's own fields. The struct keeps nothing itself, so a
    // second temporary built from the same fields in onExit reaches the transitions that install
    // made.
    QKeyEventTransition** cancel;
    QKeyEventTransition** caliperKey;
    QKeyEventTransition** annotateKey;

    void install(QState* state, CaliperState* caliper, CaliperDrawingScene* scene) const
    {
        *cancel = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
        (*cancel)->setTargetState(caliper->getCaliperIdleState());
        // Installed anew at each entry, because the scene is looked up then; without the matching
        // remove, transitions would pile up from one measurement to the next.
        state->addTransition(*cancel);
        addModeKeyBlockers(state, caliper, *caliperKey, *annotateKey);
    }
    void remove(QState* state) const
    {
        // The fields can still be null here, when onEntry found no scene or caliper state and
        // installed nothing.
        for (QKeyEventTransition** transition : {cancel, caliperKey, annotateKey})
            dropKeyTransition(state, *transition);
    }
};

} // namespace

// --- distance ---------------------------------------------------------------

CaliperDistanceState::CaliperDistanceState(QState* parent)
    : QState(parent)
    , m_DrawPhase(new DrawPhase(this))
    , m_PlaceLabelPhase(new PlaceLabelPhase(this))
{
    setInitialState(m_DrawPhase);
    m_DrawPhase->addTransition(m_DrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_PlaceLabelPhase);
    // The last phase has no transition of its own; its end becomes the end of the whole
    // measurement.
    connect(m_PlaceLabelPhase, &CaliperBaseSubState::notifyPhaseComplete, this,
            &CaliperDistanceState::notifyMeasurementComplete);
}

CaliperDrawingScene* CaliperDistanceState::getScene() const
{
    CaliperState* caliper = findCaliperState(this);
    return caliper ? caliper->getScene() : nullptr;
}

CaliperDrawingDistanceMeasureItem* CaliperDistanceState::createItem(const QPointF& start, double scaling,
                                                                    CaliperDrawingConfig* config)
{
    // DrawPhase calls this through the virtual function, so a subclass changes the kind of drawing
    // without touching the phases.
    return new CaliperDrawingDistanceMeasureItem(start, scaling, config);
}

void CaliperDistanceState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    CaliperState* caliper = findCaliperState(this);
    if (!scene || !caliper)
        return;
    // The machine enters a parent before its children, so the guards are in place before DrawPhase
    // creates the drawing.
    MeasurementGuards{&m_CancelTransition, &m_CaliperKeyBlocker, &m_AnnotateKeyBlocker}.install(this, caliper, scene);
    m_ClearedConnection = connect(scene, &CaliperDrawingScene::notifyDrawingsCleared, this, [this]() {
        m_Item = nullptr; // the scene deletes its drawings itself
        emit notifyMeasurementComplete();
    });
}

void CaliperDistanceState::onExit(QEvent* event)
{
    // Disconnected first, so that clearing the scene after this measurement has ended cannot
    // announce another completion.
    disconnect(m_ClearedConnection);
    MeasurementGuards{&m_CancelTransition, &m_CaliperKeyBlocker, &m_AnnotateKeyBlocker}.remove(this);
    // Not null only if the label was never placed, as on a cancel. Deleting a graphics item also
    // takes it out of its scene.
    delete m_Item;
    m_Item = nullptr;
    QState::onExit(event);
}

CaliperDistanceState::DrawPhase::DrawPhase(CaliperDistanceState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperDistanceState::DrawPhase::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    // The cast holds because the constructor accepts only a CaliperDistanceState as parent; the
    // table variant derives from it.
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    CaliperState* caliper = getCaliperState();
    CaliperDrawingScene* scene = getScene();
    if (!caliper || !scene) {
        LOGE << "No scene or CaliperState available";
        // m_Item stays null, which is why the mouse handlers test it.
        return;
    }
    setCursorInteraction(CursorController::Measure);
    // The line begins at the position stored by the caliper state, not at a press seen in this
    // phase, so the first press handled here already ends the line.
    state->m_Item = state->createItem(caliper->getStartPosition(), caliper->getScaling(), scene->getEditConfig());
    scene->addItem(state->m_Item);
}

void CaliperDistanceState::DrawPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->m_Item)
        state->m_Item->drawLineTo(pos);
}

void CaliperDistanceState::DrawPhase::handleMousePress(const QPointF& pos)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->m_Item) {
        state->m_Item->setDrawingDone();
        // Puts the label at the end point at once, so it has a position even if the mouse does not
        // move before the next press.
        state->m_Item->moveLabelTo(pos);
    }
    CaliperDrawingScene* scene = getScene();
    // Quick measure also sends an Escape press to the main window. It is posted, so it is
    // delivered from the event loop after this handler has returned and the phase has been
    // announced complete.
    if (scene && scene->getEditConfig() && scene->getEditConfig()->getQuickMeasure()) {
        LOGD << "Exit quick measure";
        CaliperState* caliper = getCaliperState();
        if (QWidget* window = caliper ? caliper->getMainWindow() : nullptr)
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
    // Emitted even without a drawing, so the measurement cannot get stuck in this phase.
    emit notifyPhaseComplete();
}

CaliperDistanceState::PlaceLabelPhase::PlaceLabelPhase(CaliperDistanceState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperDistanceState::PlaceLabelPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->m_Item)
        state->m_Item->moveLabelTo(pos);
}

// The press position is not used: the label stays where the last move, or the end of the line, put
// it.
void CaliperDistanceState::PlaceLabelPhase::handleMousePress(const QPointF&)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->m_Item) {
        state->m_Item->setLabelDrawingDone();
        state->m_Item = nullptr; // the scene keeps the finished drawing
    }
    emit notifyPhaseComplete();
}

CaliperDistanceTableState::CaliperDistanceTableState(QState* parent)
    : CaliperDistanceState(parent)
{
}

CaliperDrawingDistanceMeasureItem* CaliperDistanceTableState::createItem(const QPointF& start, double scaling,
                                                                         CaliperDrawingConfig* config)
{
    return new CaliperDrawingDistanceTableItem(start, scaling, config);
}

// --- area -------------------------------------------------------------------

CaliperAreaState::CaliperAreaState(QState* parent)
    : QState(parent)
    , m_StartDrawPhase(new StartDrawPhase(this))
    , m_DrawPhase(new DrawPhase(this))
    , m_PlaceLabelPhase(new PlaceLabelPhase(this))
{
    // An area takes three presses: one starts the outline, one closes it and one fixes the label.
    setInitialState(m_StartDrawPhase);
    m_StartDrawPhase->addTransition(m_StartDrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_DrawPhase);
    m_DrawPhase->addTransition(m_DrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_PlaceLabelPhase);
    connect(m_PlaceLabelPhase, &CaliperBaseSubState::notifyPhaseComplete, this,
            &CaliperAreaState::notifyMeasurementComplete);
}

CaliperDrawingScene* CaliperAreaState::getScene() const
{
    CaliperState* caliper = findCaliperState(this);
    return caliper ? caliper->getScene() : nullptr;
}

void CaliperAreaState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    CaliperState* caliper = findCaliperState(this);
    if (!scene || !caliper)
        return;
    MeasurementGuards{&m_CancelTransition, &m_CaliperKeyBlocker, &m_AnnotateKeyBlocker}.install(this, caliper, scene);
    m_ClearedConnection = connect(scene, &CaliperDrawingScene::notifyDrawingsCleared, this, [this]() {
        // The scene has deleted the drawing by itself; a pointer kept here would be deleted a
        // second time in onExit.
        m_Item = nullptr;
        emit notifyMeasurementComplete();
    });
}

void CaliperAreaState::onExit(QEvent* event)
{
    disconnect(m_ClearedConnection);
    MeasurementGuards{&m_CancelTransition, &m_CaliperKeyBlocker, &m_AnnotateKeyBlocker}.remove(this);
    // Does nothing after a finished measurement, since the label phase has set the pointer to
    // null.
    delete m_Item;
    m_Item = nullptr;
    QState::onExit(event);
}

CaliperAreaState::StartDrawPhase::StartDrawPhase(CaliperAreaState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperAreaState::StartDrawPhase::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    setCursorInteraction(CursorController::Measure);
}

void CaliperAreaState::StartDrawPhase::handleMousePress(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    CaliperState* caliper = getCaliperState();
    CaliperDrawingScene* scene = getScene();
    if (!caliper || !scene) {
        LOGE << "No scene or CaliperState available";
        // Returns without completing the phase, so the state goes on waiting and a later press
        // tries again.
        return;
    }
    // The scaling is read at this press and handed to the drawing when it is made.
    state->m_Item = new CaliperDrawingAreaMeasureItem(pos, caliper->getScaling(), scene->getEditConfig());
    scene->addItem(state->m_Item);
    emit notifyPhaseComplete();
}

CaliperAreaState::DrawPhase::DrawPhase(CaliperAreaState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperAreaState::DrawPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    // Each move adds a vertex, so a press followed by three moves gives the start point and three
    // addVertex calls.
    if (state->m_Item)
        state->m_Item->addVertex(pos);
}

void CaliperAreaState::DrawPhase::handleMousePress(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    if (state->m_Item) {
        // The closing press adds no vertex; its position only places the label. The outline is
        // closed before the drawing is marked done.
        state->m_Item->closePolygon();
        state->m_Item->setDrawingDone();
        state->m_Item->moveLabelTo(pos);
    }
    emit notifyPhaseComplete();
}

CaliperAreaState::PlaceLabelPhase::PlaceLabelPhase(CaliperAreaState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperAreaState::PlaceLabelPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    if (state->m_Item)
        state->m_Item->moveLabelTo(pos);
}

void CaliperAreaState::PlaceLabelPhase::handleMousePress(const QPointF&)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    if (state->m_Item) {
        state->m_Item->setLabelDrawingDone();
        // Hands the finished drawing over to the scene; otherwise onExit would delete it.
        state->m_Item = nullptr;
    }
    emit notifyPhaseComplete();
}
