#include "measurement/CaliperCalcsStates.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperState.h"
#include "measurement/SceneButtonBarController.h"
#include "widgets/BaseButtonBar.h"

#include <QAction>

#include <cmath>

namespace {

void deleteActions(QList<QAction*>& actions)
{
    for (QAction* action : qAsConst(actions))
        if (action)
            action->deleteLater();
    actions.clear();
}

} // namespace

// --- page -------------------------------------------------------------------

void CaliperCalcsPageState::clearArmedHighlight()
{
    CaliperState* caliper = getCaliperState();
    BaseButtonBar* bar = caliper ? caliper->getBottomButtonBar() : nullptr;
    if (bar && m_ArmedAction)
        bar->setActionHighlight(m_ArmedAction, false);
}

void CaliperCalcsPageState::armCalcsMeasurement(QAction* action)
{
    CaliperState* caliper = getCaliperState();
    if (BaseButtonBar* bar = caliper ? caliper->getBottomButtonBar() : nullptr) {
        clearArmedHighlight();
        if (action)
            bar->setActionHighlight(action, true);
    }
    m_ArmedAction = action;
    m_MeasurementArmed = true;
    setCursorInteraction(CursorController::Measure);
}

void CaliperCalcsPageState::resetMeasurementState()
{
    m_ArmedAction = nullptr;
    m_MeasurementArmed = false;
    deleteActions(m_PageActions);
}

void CaliperCalcsPageState::onEntry(QEvent* event)
{
    CaliperBaseSubState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    CaliperState* caliper = getCaliperState();
    if (!scene || !caliper) {
        LOGE << "No scene or CaliperState available";
        return;
    }
    caliper->setCaliperCalcsMeasurementReturn();
    m_ExitTransition = new QKeyEventTransition(scene, QEvent::KeyPress, Quellmar::Key_Freeze);
    connect(m_ExitTransition, &QAbstractTransition::triggered, this, &CaliperCalcsPageState::notifyExit);
    addTransition(m_ExitTransition);
    installColorMenuKeyHandlers(false);

    if (m_MeasurementArmed) {
        // Back from a calculation: the page is still on the bar.
        m_MeasurementArmed = false;
        clearArmedHighlight();
        m_ArmedAction = nullptr;
        setCursorInteraction(CursorController::Pointer);
        if (CaliperGraphicsController* graphics = caliper->getCaliperGraphicsControl())
            graphics->scanForNewItems();
        return;
    }

    auto* laLo = new QAction(QStringLiteral("LA/LO"), nullptr);
    connect(laLo, &QAction::triggered, this, [this, laLo]() {
        armCalcsMeasurement(laLo);
        emit notifyStartLaLo();
    });
    auto* lesion = new QAction(QStringLiteral("% Lesion"), nullptr);
    connect(lesion, &QAction::triggered, this, [this, lesion]() {
        armCalcsMeasurement(lesion);
        emit notifyStartLesion();
    });
    auto* back = new QAction(QStringLiteral("Back"), nullptr);
    connect(back, &QAction::triggered, this, [this]() {
        if (m_MeasurementArmed)
            emit notifyCancelMeasurement();
        else
            emit notifyExit();
    });
    // "Back" on the last soft key, whatever the bar's size.
    BaseButtonBar* bar = caliper->getBottomButtonBar();
    const int buttons = bar ? bar->getButtonCount() : 0;
    m_PageActions = {laLo, lesion};
    while (m_PageActions.size() < buttons - 1)
        m_PageActions.append(nullptr);
    m_PageActions.append(back);
    if (SceneButtonBarController* pages = caliper->getSceneButtonBarControl())
        pages->pushPage(m_PageActions);
}

void CaliperCalcsPageState::onExit(QEvent* event)
{
    dropKeyTransition(this, m_ExitTransition);
    if (!m_MeasurementArmed) {
        // Left for caliper idle, not for a calculation.
        if (CaliperState* caliper = getCaliperState()) {
            if (SceneButtonBarController* pages = caliper->getSceneButtonBarControl())
                pages->popPage();
            caliper->restoreBaseBarDecorations();
        }
        deleteActions(m_PageActions);
    }
    CaliperBaseSubState::onExit(event);
}

// --- calculation ------------------------------------------------------------

CaliperCalcsState::CaliperCalcsState(QState* parent)
    : CaliperMeasurementState(parent)
{
    m_FirstGroup = new MeasurementGroup([this](double value, const QPointF&) { m_FirstValue = value; }, this);
    m_SecondGroup = new MeasurementGroup(
        [this](double value, const QPointF& pos) { storeSecondAndCreateResult(value, pos); }, this);
    m_PlaceResultPhase = new PlaceResultPhase(this);
    setInitialState(m_FirstGroup);
    m_FirstGroup->placeLabelPhase()->addTransition(m_FirstGroup->placeLabelPhase(),
                                                   &CaliperBaseSubState::notifyPhaseComplete, m_SecondGroup);
    m_SecondGroup->placeLabelPhase()->addTransition(m_SecondGroup->placeLabelPhase(),
                                                    &CaliperBaseSubState::notifyPhaseComplete, m_PlaceResultPhase);
    connect(m_PlaceResultPhase, &CaliperBaseSubState::notifyPhaseComplete, this,
            &CaliperCalcsState::notifyMeasurementComplete);
}

void CaliperCalcsState::finalizeDraw(CaliperDrawingItem*) { }

void CaliperCalcsState::storeSecondAndCreateResult(double value, const QPointF& pos)
{
    m_SecondValue = value;
    CaliperDrawingScene* scene = getScene();
    if (!scene)
        return;
    holdItem(new CaliperDrawingCalcsResultItem(pos, m_Scaling, scene->getEditConfig(),
                                               computeResult(m_FirstValue, m_SecondValue)));
    scene->addItem(item());
    item()->moveLabelTo(pos);
}

void CaliperCalcsState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    CaliperDrawingScene* scene = getScene();
    auto* caliper = qobject_cast<CaliperState*>(parentState());
    if (!scene || !caliper) {
        LOGE << "No scene or CaliperState available";
        return;
    }
    // Everything drawn before is registered now: what stays unregistered
    // when this calculation ends early is its own.
    if (CaliperGraphicsController* graphics = caliper->getCaliperGraphicsControl())
        graphics->scanForNewItems();
    m_FirstValue = m_SecondValue = 0;
    m_Scaling = caliper->getScaling();
    beginTool(this, scene, caliper, caliper->getCalcsCancelTarget());
}

void CaliperCalcsState::onExit(QEvent* event)
{
    endTool(this);
    if (!m_ResultPlaced) {
        // The parts drawn so far are the only unregistered drawings.
        auto* caliper = qobject_cast<CaliperState*>(parentState());
        if (CaliperGraphicsController* graphics = caliper ? caliper->getCaliperGraphicsControl() : nullptr)
            graphics->clearPartialItems();
    }
    m_ResultPlaced = false;
    QState::onExit(event);
}

// --- measurement group ------------------------------------------------------

CaliperCalcsState::MeasurementGroup::MeasurementGroup(OnMeasured onMeasured, CaliperCalcsState* parent)
    : QState(parent)
    , m_OnMeasured(std::move(onMeasured))
    , m_StartPhase(new StartPhase(this))
    , m_DrawPhase(new DrawPhase(this))
    , m_PlaceLabelPhase(new PlaceLabelPhase(this))
{
    setInitialState(m_StartPhase);
    m_StartPhase->addTransition(m_StartPhase, &CaliperBaseSubState::notifyPhaseComplete, m_DrawPhase);
    m_DrawPhase->addTransition(m_DrawPhase, &CaliperBaseSubState::notifyPhaseComplete, m_PlaceLabelPhase);
}

CaliperCalcsState* CaliperCalcsState::MeasurementGroup::calcsState() const
{
    return static_cast<CaliperCalcsState*>(parentState());
}

void CaliperCalcsState::MeasurementGroup::onEntry(QEvent* event)
{
    QState::onEntry(event);
    // The calculation guards the keys; the part only follows the clear-all.
    if (CaliperDrawingScene* scene = calcsState() ? calcsState()->getScene() : nullptr)
        beginTool(this, scene, nullptr);
}

void CaliperCalcsState::MeasurementGroup::onExit(QEvent* event)
{
    endTool(this);
    QState::onExit(event);
}

namespace {

CaliperCalcsState::MeasurementGroup* groupOf(const QState* phase)
{
    return static_cast<CaliperCalcsState::MeasurementGroup*>(phase->parentState());
}

} // namespace

CaliperCalcsState::MeasurementGroup::StartPhase::StartPhase(MeasurementGroup* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperCalcsState::MeasurementGroup::StartPhase::handleMousePress(const QPointF& pos)
{
    MeasurementGroup* group = groupOf(this);
    CaliperCalcsState* calcs = group->calcsState();
    group->holdItem(calcs->createItem(pos, calcs->m_Scaling));
    if (CaliperDrawingScene* scene = calcs->getScene(); scene && group->item())
        scene->addItem(group->item());
    emit notifyPhaseComplete();
}

CaliperCalcsState::MeasurementGroup::DrawPhase::DrawPhase(MeasurementGroup* parent)
    : CaliperBaseSubState(parent)
{
}

void CaliperCalcsState::MeasurementGroup::DrawPhase::handleMouseMove(const QPointF& pos)
{
    MeasurementGroup* group = groupOf(this);
    if (group->item())
        group->calcsState()->updateDraw(group->item(), pos);
}

void CaliperCalcsState::MeasurementGroup::DrawPhase::handleMousePress(const QPointF& pos)
{
    MeasurementGroup* group = groupOf(this);
    if (group->item()) {
        group->calcsState()->finalizeDraw(group->item());
        group->item()->setDrawingDone();
        group->item()->moveLabelTo(pos);
    }
    emit notifyPhaseComplete();
}

void CaliperCalcsState::MeasurementGroup::PlaceLabelPhase::labelPlaced(const QPointF& pos)
{
    MeasurementGroup* group = tool();
    group->m_OnMeasured(group->calcsState()->getMeasurement(group->item()), pos);
}

// --- result -----------------------------------------------------------------

void CaliperCalcsState::PlaceResultPhase::labelPlaced(const QPointF&)
{
    tool()->m_ResultPlaced = true;
}

// --- LA/AO ------------------------------------------------------------------

CaliperLaLoState::CaliperLaLoState(QState* parent)
    : CaliperCalcsState(parent)
{
    setObjectName(QStringLiteral("CaliperLaLoState"));
}

CaliperDrawingItem* CaliperLaLoState::createItem(const QPointF& start, double scaling)
{
    CaliperDrawingScene* scene = getScene();
    return scene ? new CaliperDrawingDistanceMeasureItem(start, scaling, scene->getEditConfig()) : nullptr;
}

void CaliperLaLoState::updateDraw(CaliperDrawingItem* item, const QPointF& p)
{
    static_cast<CaliperDrawingDistanceMeasureItem*>(item)->drawLineTo(p);
}

double CaliperLaLoState::getMeasurement(CaliperDrawingItem* item)
{
    return static_cast<CaliperDrawingDistanceMeasureItem*>(item)->getLengthCm();
}

QString CaliperLaLoState::computeResult(double first, double second)
{
    // Millimetres rounded for display; the ratio from the unrounded lengths.
    const int la = qRound(first * 10);
    if (second > 0) {
        const int ao = qRound(second * 10);
        return QStringLiteral("LA: %1mm\nAO: %2mm\nLA/AO: %3%")
            .arg(QString::number(la), QString::number(ao), QString::number(std::fabs(first * 100 / second), 'f', 1));
    }
    return QStringLiteral("LA: %1mm\nAO: 0mm\nLA/AO: --").arg(la);
}

// --- lesion -----------------------------------------------------------------

CaliperLesionState::CaliperLesionState(QState* parent)
    : CaliperCalcsState(parent)
{
    setObjectName(QStringLiteral("CaliperLesionState"));
}

CaliperDrawingItem* CaliperLesionState::createItem(const QPointF& start, double scaling)
{
    CaliperDrawingScene* scene = getScene();
    return scene ? new CaliperDrawingAreaMeasureItem(start, scaling, scene->getEditConfig()) : nullptr;
}

void CaliperLesionState::updateDraw(CaliperDrawingItem* item, const QPointF& p)
{
    static_cast<CaliperDrawingAreaMeasureItem*>(item)->addVertex(p);
}

void CaliperLesionState::finalizeDraw(CaliperDrawingItem* item)
{
    static_cast<CaliperDrawingAreaMeasureItem*>(item)->closePolygon();
}

double CaliperLesionState::getMeasurement(CaliperDrawingItem* item)
{
    return static_cast<CaliperDrawingAreaMeasureItem*>(item)->getAreaCm2();
}

QString CaliperLesionState::computeResult(double first, double second)
{
    const QString lesion = QString::number(first, 'f', 2);
    if (second > 0)
        return QStringLiteral("Lesion: %1 cm²\nTotal: %2 cm²\n% Lesion: %3%")
            .arg(lesion, QString::number(second, 'f', 2), QString::number(std::fabs(first * 100 / second), 'f', 1));
    return QStringLiteral("Lesion: %1 cm²\nTotal: 0 cm²\n% Lesion: --").arg(lesion);
}
