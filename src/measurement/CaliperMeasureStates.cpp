#include "measurement/CaliperMeasureStates.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperState.h"

// --- distance ---------------------------------------------------------------

CaliperDistanceState::CaliperDistanceState(QState* parent)
    : CaliperMeasurementState(parent)
    , m_DrawPhase(new DrawPhase(this))
    , m_PlaceLabelPhase(new PlaceLabelPhase(this))
{
    setInitialState(m_DrawPhase);
    m_DrawPhase->addTransition(m_DrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_PlaceLabelPhase);
    connect(m_PlaceLabelPhase, &CaliperBaseSubState::notifyPhaseComplete, this,
            &CaliperDistanceState::notifyMeasurementComplete);
}

CaliperDrawingDistanceMeasureItem* CaliperDistanceState::createItem(const QPointF& start, double scaling,
                                                                    CaliperDrawingConfig* config)
{
    return new CaliperDrawingDistanceMeasureItem(start, scaling, config);
}

CaliperDistanceState::DrawPhase::DrawPhase(CaliperDistanceState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperDistanceState::DrawPhase::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    CaliperState* caliper = getCaliperState();
    CaliperDrawingScene* scene = getScene();
    if (!caliper || !scene) {
        LOGE << "No scene or CaliperState available";
        return;
    }
    setCursorInteraction(CursorController::Measure);
    state->holdItem(state->createItem(caliper->getStartPosition(), caliper->getScaling(), scene->getEditConfig()));
    scene->addItem(state->item());
}

void CaliperDistanceState::DrawPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->item())
        state->item()->drawLineTo(pos);
}

void CaliperDistanceState::DrawPhase::handleMousePress(const QPointF& pos)
{
    auto* state = static_cast<CaliperDistanceState*>(parentState());
    if (state->item()) {
        state->item()->setDrawingDone();
        state->item()->moveLabelTo(pos);
    }
    CaliperDrawingScene* scene = getScene();
    if (scene && scene->getEditConfig() && scene->getEditConfig()->getQuickMeasure()) {
        // Quick measure: the press that ends the line also places its label
        // where it fell, and the measurement ends as a placed label ends it,
        // back in caliper idle on the frozen image with the line and its
        // value shown; the operator's next Freeze returns to live scanning
        // and clears them. No Freeze is posted here: Freeze in measurement
        // leaves it, and nothing drawn outlives measurement, so a posted one
        // would delete the distance before it was ever read.
        LOGD << "Quick measure: label placed with the line";
        if (state->item()) {
            state->item()->setLabelDrawingDone();
            state->releaseItem(); // the scene keeps the finished drawing
        }
        emit state->notifyMeasurementComplete();
        return;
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
    : CaliperMeasurementState(parent)
    , m_StartDrawPhase(new StartDrawPhase(this))
    , m_DrawPhase(new DrawPhase(this))
    , m_PlaceLabelPhase(new PlaceLabelPhase(this))
{
    setInitialState(m_StartDrawPhase);
    m_StartDrawPhase->addTransition(m_StartDrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_DrawPhase);
    m_DrawPhase->addTransition(m_DrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_PlaceLabelPhase);
    connect(m_PlaceLabelPhase, &CaliperBaseSubState::notifyPhaseComplete, this,
            &CaliperAreaState::notifyMeasurementComplete);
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
        return;
    }
    state->holdItem(new CaliperDrawingAreaMeasureItem(pos, caliper->getScaling(), scene->getEditConfig()));
    scene->addItem(state->item());
    emit notifyPhaseComplete();
}

CaliperAreaState::DrawPhase::DrawPhase(CaliperAreaState* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperAreaState::DrawPhase::handleMouseMove(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    if (state->item())
        state->item()->addVertex(pos);
}

void CaliperAreaState::DrawPhase::handleMousePress(const QPointF& pos)
{
    auto* state = static_cast<CaliperAreaState*>(parentState());
    // A press before the pointer has moved closes nothing: the outline is
    // its first point only, and closing it would leave an area label over
    // the image for a measurement never made.
    if (state->item() && state->item()->vertexCount() < 2)
        return;
    if (state->item()) {
        state->item()->closePolygon();
        state->item()->setDrawingDone();
        state->item()->moveLabelTo(pos);
    }
    emit notifyPhaseComplete();
}
