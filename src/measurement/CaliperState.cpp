/*
 * Runs one visit to the measuring mode as a nested state machine. The constructor builds the
 * sub-states and wires them by signal, so a tool reports an outcome and the transitions decide
 * where it leads. onEntry freezes the image, reads the scaling and makes the drawing and its
 * controllers before a sub-state asks for them; onExit releases them once the sub-states have
 * left. A list of return transitions is retargeted at run time, so a finished measurement can lead
 * to caliper idle, annotate idle or the calculation page. The controllers exist just during a
 * visit, hence the many null tests.
 */
#include "measurement/CaliperState.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "gestationTables/GestationTables.h"
#include "graphicsItems/ScalableGraphicsItem.h"
#include "measureItems/AnnotateItems.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/AnnotateControllers.h"
#include "measurement/AnnotateStates.h"
#include "measurement/CaliperCalcsStates.h"
#include "measurement/CaliperGraphicsController.h"
#include "measurement/CaliperMeasureStates.h"
#include "measurement/CaliperSubStates.h"
#include "measurement/SceneButtonBarController.h"
#include "measurement/SceneContextMenu.h"
#include "measurement/SceneEditController.h"
#include "measurement/SceneEditState.h"
#include "models/BaseModel.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"

#include <QApplication>
#include <QSignalTransition>
#include <QTimer>

namespace {

QString gestationTablesDir()
{
    return Quellmar::resourcePath(QStringLiteral("/gestationTables"));
}

} // namespace

// Passes the machine a second time as the parent, which makes this a top-level state, and a null
// configuration, which makes the constructor below build its own. The object name is set here, so
// a derived class that uses the other constructor does not get it.
CaliperState::CaliperState(SystemStateMachine* machine)
    : CaliperState(machine, machine, Quellmar::Caliper, nullptr)
{
    setObjectName(QStringLiteral("CaliperState"));
}

CaliperState::CaliperState(SystemStateMachine* machine, QState* parent, Quellmar::SystemStateId id,
                           CaliperDrawingConfig* config)
    : SystemState(id, parent, machine, new ScalableGraphicsItem(QStringLiteral(":/icons/plus-circle.svg")), 3.0)
    , m_Config(config)
{
    // The tables come first because the configuration is built on them. m_Config then points at
    // the configuration in use, borrowed or owned, so the rest of the class need not ask which;
    // forgetBorrowedConfig() tells the two apart by comparing it with m_OwnedConfig.
    if (!m_Config) {
        m_OwnedGestationTables = new GestationTables(QDir(gestationTablesDir()));
        m_OwnedConfig = std::make_unique<CaliperDrawingConfig>(m_OwnedGestationTables);
        m_Config = m_OwnedConfig.get();
    }
    // With this as parent the sub-states are deleted along with it and can find it again by
    // walking up their parents. They live across visits, so whatever belongs to one visit has to
    // be fetched in their onEntry and dropped in their onExit.
    m_EntryState = new CaliperEntryState(this);
    m_CaliperIdleState = new CaliperIdleState(this);
    m_DistanceState = new CaliperDistanceState(this);
    m_DistanceTableState = new CaliperDistanceTableState(this);
    m_AreaState = new CaliperAreaState(this);
    m_LaLoState = new CaliperLaLoState(this);
    m_LesionState = new CaliperLesionState(this);
    m_CalcsPageState = new CaliperCalcsPageState(this);
    m_AnnotateIdleState = new AnnotateIdleState(this);
    m_AnnotateDrawingState = new AnnotateDrawingState(this);
    m_SceneEditState = new SceneEditState(this);
    m_AnnotateKeyboardState = new AnnotateKeyboardState(this);
    m_AnnotateTypingState = new AnnotateTypingState(this);
    setInitialState(m_EntryState);
    m_CalcsCancelTarget = m_CaliperIdleState;

    m_EntryState->addTransition(m_EntryState, &CaliperEntryState::notifyEnterCaliperIdle, m_CaliperIdleState);
    m_EntryState->addTransition(m_EntryState, &CaliperEntryState::notifyEnterAnnotateIdle, m_AnnotateIdleState);
    m_CaliperIdleState->addTransition(m_CaliperIdleState, &CaliperIdleState::notifyStartDistance, m_DistanceState);
    m_CaliperIdleState->addTransition(m_CaliperIdleState, &CaliperIdleState::notifyStartDistanceTable,
                                      m_DistanceTableState);
    m_CaliperIdleState->addTransition(m_CaliperIdleState, &CaliperIdleState::notifyStartArea, m_AreaState);
    m_CaliperIdleState->addTransition(m_CaliperIdleState, &CaliperIdleState::notifyStartSelect, m_SceneEditState);
    // The order of appending matters, because setCaliperCalcsMeasurementReturn() picks by
    // position: 0 distance, 1 distance with a table, 2 area, 3 and 4 the two calculations, 5 the
    // exit of the calculation page, 6 the exit of the edit mode. An entry inserted ahead of the
    // calculations would shift them and get the wrong transitions redirected; add new ones at the
    // end.
    m_ReturnTransitions << m_DistanceState->addTransition(
        m_DistanceState, &CaliperDistanceState::notifyMeasurementComplete, m_CaliperIdleState);
    m_ReturnTransitions << m_DistanceTableState->addTransition(
        m_DistanceTableState, &CaliperDistanceState::notifyMeasurementComplete, m_CaliperIdleState);
    m_ReturnTransitions << m_AreaState->addTransition(m_AreaState, &CaliperAreaState::notifyMeasurementComplete,
                                                      m_CaliperIdleState);
    m_ReturnTransitions << m_LaLoState->addTransition(m_LaLoState, &CaliperCalcsState::notifyMeasurementComplete,
                                                      m_CaliperIdleState);
    m_ReturnTransitions << m_LesionState->addTransition(m_LesionState, &CaliperCalcsState::notifyMeasurementComplete,
                                                        m_CaliperIdleState);
    m_CaliperIdleState->addTransition(m_CaliperIdleState, &CaliperIdleState::notifyStartAnnotate, m_AnnotateIdleState);
    // These two listen to signals of the parent state, since the buttons of the bar emit them
    // there. A transition acts just while its source state is active, so Edit or Calcs has no
    // effect in a sub-state that was not given one.
    m_CaliperIdleState->addTransition(this, &CaliperState::notifyEditPressed, m_SceneEditState);
    m_CaliperIdleState->addTransition(this, &CaliperState::notifyCalcsPressed, m_CalcsPageState);
    m_CalcsPageState->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyStartLaLo, m_LaLoState);
    m_CalcsPageState->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyStartLesion, m_LesionState);
    m_ReturnTransitions << m_CalcsPageState->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyExit,
                                                           m_CaliperIdleState);
    // The cancel signal belongs to the calculation page, which is not the active state while a
    // calculation runs, but its object still exists and can emit. This target is fixed, unlike
    // that of a finished calculation, which follows m_ReturnTransitions.
    for (QState* calcs : {static_cast<QState*>(m_LaLoState), static_cast<QState*>(m_LesionState)})
        calcs->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyCancelMeasurement, m_CalcsPageState);
    m_AnnotateIdleState->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyStartDrawing,
                                       m_AnnotateDrawingState);
    m_AnnotateIdleState->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyStartKeyboard,
                                       m_AnnotateKeyboardState);
    m_AnnotateIdleState->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyStartTyping,
                                       m_AnnotateTypingState);
    m_AnnotateIdleState->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyStartEdit, m_SceneEditState);
    m_AnnotateIdleState->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyStartCaliper, m_CaliperIdleState);
    m_ReturnTransitions << m_SceneEditState->addTransition(m_SceneEditState, &SceneEditState::notifyExit,
                                                           m_CaliperIdleState);
    // Switching tools by choice goes to a fixed state. Of the edit mode's ways out, the plain exit
    // above is the one that can be redirected.
    m_SceneEditState->addTransition(m_SceneEditState, &SceneEditState::notifyStartCaliper, m_CaliperIdleState);
    m_SceneEditState->addTransition(m_SceneEditState, &SceneEditState::notifyStartAnnotate, m_AnnotateIdleState);
    m_AnnotateDrawingState->addTransition(m_AnnotateDrawingState, &AnnotateDrawingState::notifyDrawingDone,
                                          m_AnnotateIdleState);
    m_AnnotateKeyboardState->addTransition(m_AnnotateKeyboardState, &AnnotateKeyboardState::notifyKeyboardDone,
                                           m_AnnotateIdleState);
    m_AnnotateTypingState->addTransition(m_AnnotateTypingState, &AnnotateTypingState::notifyTypingDone,
                                         m_AnnotateIdleState);
    // Here too the sender is an inactive state object. Distance and area are included because a
    // measurement can be set to return to annotate idle as well.
    for (QState* state : {static_cast<QState*>(m_AnnotateDrawingState), static_cast<QState*>(m_AnnotateKeyboardState),
                          static_cast<QState*>(m_DistanceState), static_cast<QState*>(m_AreaState)})
        state->addTransition(m_AnnotateIdleState, &AnnotateIdleState::notifyCancelToIdle, m_AnnotateIdleState);
    for (QState* state : {static_cast<QState*>(m_DistanceState), static_cast<QState*>(m_DistanceTableState),
                          static_cast<QState*>(m_AreaState)})
        addMeasurementInterruptTransitions(state);
    // A calculation's page keys restart it or switch to the other one.
    for (QState* calcs : {static_cast<QState*>(m_LaLoState), static_cast<QState*>(m_LesionState)}) {
        // A transition that targets its own source state leaves it and enters it again, so onExit
        // and onEntry both run and the calculation starts afresh.
        calcs->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyStartLesion, m_LesionState);
        calcs->addTransition(m_CalcsPageState, &CaliperCalcsPageState::notifyStartLaLo, m_LaLoState);
    }
}

CaliperState::~CaliperState()
{
    // After a normal visit onExit has already released the controllers and cleared m_Drawing, so
    // these calls find nothing to do. They matter when the state is destroyed in the middle of a
    // visit: the controllers work on the scene and go before the drawing that holds it.
    destroySceneControllers();
    delete m_Drawing;
    delete m_OwnedGestationTables;
}

// The ways out of a running measurement besides finishing or cancelling it: Calcs, Edit, and the
// discard sent by setMeasureMode() or by a newly chosen gestation table. The calculation states do
// not get these, so a discard leaves a running calculation alone.
void CaliperState::addMeasurementInterruptTransitions(QState* state)
{
    state->addTransition(this, &CaliperState::notifyCalcsPressed, m_CalcsPageState);
    state->addTransition(this, &CaliperState::notifyEditPressed, m_SceneEditState);
    state->addTransition(this, &CaliperState::notifyDiscardToIdle, m_CaliperIdleState);
}

// Null before the first visit, after an exit and during a refused visit. The sub-states are
// entered on a refused visit too, so they have to test the result.
CaliperDrawingScene* CaliperState::getScene() const
{
    return m_Drawing ? m_Drawing->getScene() : nullptr;
}

QWidget* CaliperState::getMainWindow() const
{
    return getFsm() ? getFsm()->getMainWindow() : nullptr;
}

QState* CaliperState::getCaliperIdleState() const
{
    return m_CaliperIdleState;
}

QState* CaliperState::getAnnotateIdleState() const
{
    return m_AnnotateIdleState;
}

void CaliperState::setPendingDrawing(bool isArrow, const QString& text)
{
    m_PendingDrawingIsArrow = isArrow;
    m_PendingDrawingText = text;
}

QColor CaliperState::getAnnotationTextColor() const
{
    // The context menu lives for one visit. Without it the fallback is white text on black at
    // alpha 180 of 255, about 71 percent opaque.
    return m_SceneContextMenu ? m_SceneContextMenu->getTextColor() : QColor(Qt::white);
}

QColor CaliperState::getAnnotationBackgroundColor() const
{
    return m_SceneContextMenu ? m_SceneContextMenu->getBackgroundColor() : QColor(0, 0, 0, 180);
}

void CaliperState::removeEditItem(SceneEditItem* item)
{
    if (!item)
        return;
    // The edit mode lets go first, because the controllers below delete the item and the edit list
    // would otherwise keep a dangling pointer.
    if (m_SceneEditControl)
        m_SceneEditControl->removeItem(item);
    // The class of the item decides which controller it belongs to. An item of neither class is
    // just taken out of the edit list.
    if (auto* annotation = dynamic_cast<BaseAnnotateGraphics*>(item)) {
        if (m_AnnotateGraphicsControl)
            m_AnnotateGraphicsControl->removeItem(annotation);
    } else if (auto* drawing = dynamic_cast<CaliperDrawingItem*>(item)) {
        if (m_CaliperGraphicsControl)
            m_CaliperGraphicsControl->removeItem(drawing);
    }
}

void CaliperState::setAnnotateMeasurementReturn()
{
    // Redirects the whole list, including the exits of the calculation page and of the edit mode.
    // This holds until caliper idle is entered, which calls resetMeasurementReturnState().
    for (QAbstractTransition* transition : qAsConst(m_ReturnTransitions))
        transition->setTargetState(m_AnnotateIdleState);
}

void CaliperState::resetMeasurementReturnState()
{
    // Undoes the redirection to annotate idle and the one to the calculation page alike. The
    // cancel target is a plain pointer outside the list and has to be put back separately.
    for (QAbstractTransition* transition : qAsConst(m_ReturnTransitions))
        transition->setTargetState(m_CaliperIdleState);
    m_CalcsCancelTarget = m_CaliperIdleState;
}

// mid(3, 2) copies the pointers at indexes 3 and 4; the copies address the same transition
// objects, so retargeting them takes effect. The exit of the calculation page at index 5 is left
// out, as it would otherwise lead back to the page itself.
void CaliperState::setCaliperCalcsMeasurementReturn()
{
    // The returns of the LA/AO and the lesion calculation, after the three
    // of distance, gestation distance and area.
    for (QAbstractTransition* transition : m_ReturnTransitions.mid(3, 2))
        transition->setTargetState(m_CalcsPageState);
    m_CalcsCancelTarget = m_CalcsPageState;
}

void CaliperState::setMeasureMode(MeasureMode mode)
{
    // Stored before the setting is written, so a handler run by that change already sees the new
    // mode.
    m_MeasureMode = mode;
    // A valid gestation table decides before the mode does when a click starts a measurement: a
    // distance table left active would start a distance even with Area chosen. Writing -1 clears
    // it. A failed write is logged and the mode changes all the same.
    if (mode == Area && Settings::Instance()->set(SettingName::GestationTableId, -1, false) != Settings::SUCCESS)
        LOGE << "Failed to clear GestationTableId";
    refreshDistAreaButton();
    updateGestationButton();
    // Drops a running distance or area to caliper idle. In the other sub-states no transition uses
    // this signal, so there just the mode and the buttons change.
    emit notifyDiscardToIdle();
}

BaseButtonBar* CaliperState::getBottomButtonBar() const
{
    SystemStateMachine* fsm = getFsm();
    SystemStateHost* host = fsm ? fsm->getHost() : nullptr;
    return host ? host->getBottomButtonBar() : nullptr;
}

void CaliperState::refreshDistAreaButton()
{
    // The action is null outside a visit and on the Lite, and then the bar is not even looked up.
    // That lets setMeasureMode() call this without checking first.
    if (BaseButtonBar* bar = m_DistAreaAction ? getBottomButtonBar() : nullptr)
        bar->setButtonSplitText(QStringLiteral("Dist"), QStringLiteral("Area"), m_MeasureMode == Distance,
                                m_DistAreaAction);
}

void CaliperState::updateGestationButton()
{
    BaseButtonBar* bar = m_GestationAction ? getBottomButtonBar() : nullptr;
    if (!bar)
        return;
    GestationTables* tables = m_Config ? m_Config->getGestationTables() : nullptr;
    bar->setActionHighlight(m_GestationAction, tables && tables->activeTable()->isValid());
}

void CaliperState::restoreBaseBarDecorations()
{
    refreshDistAreaButton();
    updateGestationButton();
}

void CaliperState::createTransitions()
{
    // If the setting cannot be watched, recording falls back to 5, the value the handler also uses
    // for anything but debug mode 1.
    if (!Settings::Instance()->connectToSetting(SettingName::DebugMode, this, &CaliperState::handleDebugModeChanged,
                                                true)) {
        LOGE << "Failed to connect DebugMode settings monitor";
        enableRecording(5);
    }
    SystemState::createTransitions();
}

void CaliperState::handleDebugModeChanged(const QVariant& value)
{
    bool ok = false;
    const int mode = value.toInt(&ok);
    // A value that is not a number leaves ok false. So 1 gives 3, while 0, 2 and a word give 5.
    enableRecording(ok && mode == 1 ? 3 : 5);
}

void CaliperState::handleGestationTableChanged(const QVariant&)
{
    // The setting stays connected after a visit ends, so changes that arrive between visits are
    // ignored: there is no bar to update and no measurement to discard.
    if (!m_Drawing)
        return;
    GestationTables* tables = m_Config ? m_Config->getGestationTables() : nullptr;
    // No valid table is left, for instance after Area mode cleared it. Just the highlight follows;
    // this branch discards nothing.
    if (!tables || !tables->activeTable()->isValid()) {
        updateGestationButton();
        return;
    }
    // A table chosen in Area mode switches back to Distance. That call does not write the setting,
    // so it cannot start this handler again, and it sends the discard itself, which the other
    // branch has to do by hand. The table may still measure an area, since the click in idle asks
    // the table first.
    if (m_MeasureMode == Area) {
        setMeasureMode(Distance);
    } else {
        updateGestationButton();
        emit notifyDiscardToIdle();
    }
}

bool CaliperState::freezeForMeasurement()
{
    // A failure is passed up, and onEntry turns it into a refusal. This method, the scaling, the
    // area and the refusal text are virtual, so a derived state can measure an image that does not
    // come from the probe.
    if (!Probe::Instance()->freeze(true)) {
        LOGE << "Failed to freeze scanning!";
        return false;
    }
    return true;
}

double CaliperState::getMeasurementScaling() const
{
    // A raw value of 200000 becomes 0.02 centimetres per scene pixel, so 150 pixels measure 3 cm.
    // A raw 0 stays 0 and makes onEntry refuse the visit.
    return double(Probe::Instance()->getScaling()) / 10000000.0;
}

QRectF CaliperState::getMeasurementActiveArea() const
{
    return Probe::Instance()->getActiveAreaRect();
}

QString CaliperState::refusalText() const
{
    return QStringLiteral("The image has no scale: it cannot be measured.");
}

void CaliperState::onEntry(QEvent* event)
{
    // Freezing comes first, so that the scaling and the area read next belong to the image that
    // stays on the screen.
    const bool frozen = freezeForMeasurement();
    m_Scaling = getMeasurementScaling();
    const QRectF area = getMeasurementActiveArea();
    // A live image that did not freeze would be measured while it moves; a
    // scaling of 0 or below would label every length 0 or negative.
    m_Refused = !frozen || !(m_Scaling > 0);
    SystemStateMachine* fsm = getFsm();
    SystemStateHost* host = fsm ? fsm->getHost() : nullptr;
    // The negated comparison above also refuses a NaN scaling, which a test for 0 or below would
    // let through. When both conditions fail, the text speaks of the freezing.
    if (m_Refused) {
        const QString text = frozen ? refusalText() : QStringLiteral("The image could not be frozen for measuring.");
        LOGE << "Measurement refused: " << text;
        // The zero timer below lets the entry into this state finish before the key arrives; sent
        // from here, it would ask the machine to leave a state that it is still entering.
        BaseNotifier::toastWarning(text, 3000, host ? host->getMainWindow() : nullptr);
        // Leave the way every exit goes: the Freeze key on the main window.
        if (fsm)
            QTimer::singleShot(0, fsm, &SystemStateMachine::emulateEscPressed);
    } else {
        // The machine enters a parent before its children, so the scene and the controllers made
        // here are in place by the time a sub-state looks for them.
        m_Drawing = new CaliperDrawing(area, m_Scaling, host, fsm ? fsm->getMultiFB() : nullptr, m_Config, true);
        if (CaliperDrawingScene* scene = getScene()) {
            scene->setLiteModel(isLiteModel());
            if (fsm)
                connect(scene, &CaliperDrawingScene::notifyExitRequested, fsm, &SystemStateMachine::emulateEscPressed);
            initSceneControllers();
            // Counterpart of the Gestation button below, which switches to the pointer before it
            // opens the menu: once the menu closes, the measuring cursor returns.
            connect(scene, &CaliperDrawingScene::notifySpeciesMenuClosed, this, [this]() {
                if (m_CursorControl)
                    m_CursorControl->setInteraction(CursorController::Measure);
            });
            if (!isLiteModel()) {
                // A visit with the button bar starts in Distance again, whatever mode the last one
                // ended in.
                m_MeasureMode = Distance;
                if (host)
                    scene->setButtonBar(host->getBottomButtonBar());
                // The actions get no parent, so onExit has to delete them through
                // m_CaliperBarActions; one left out of that list would leak.
                auto makeAction = [](const QString& text) { return new QAction(text, nullptr); };
                QAction* gestation = makeAction(QStringLiteral("Gestation"));
                QAction* calcs = makeAction(QStringLiteral("Calcs"));
                m_DistAreaAction = makeAction(QStringLiteral("Dist"));
                QAction* edit = makeAction(QStringLiteral("Edit"));
                QAction* back = makeAction(QStringLiteral("Back"));
                m_GestationAction = gestation;
                connect(gestation, &QAction::triggered, this, [this, scene]() {
                    if (m_CursorControl)
                        m_CursorControl->setInteraction(CursorController::Pointer);
                    scene->showGestationMenu();
                });
                connect(calcs, &QAction::triggered, this, &CaliperState::notifyCalcsPressed);
                connect(m_DistAreaAction, &QAction::triggered, this,
                        [this]() { setMeasureMode(m_MeasureMode == Distance ? Area : Distance); });
                connect(edit, &QAction::triggered, this, &CaliperState::notifyEditPressed);
                connect(back, &QAction::triggered, scene, &CaliperDrawingScene::requestExit);
                m_CaliperBarActions = {gestation, calcs, m_DistAreaAction, edit, back};
                // Connected once for the life of the state, because the receiver outlives the
                // visit and a second connection would run the handler twice per change. After a
                // failure the flag stays false and the next visit tries again.
                if (!m_GestationMonitorConnected) {
                    m_GestationMonitorConnected = Settings::Instance()->connectToSetting(
                        SettingName::GestationTableId, this, &CaliperState::handleGestationTableChanged, false);
                    if (!m_GestationMonitorConnected)
                        LOGE << "Failed to connect GestationTableId settings monitor";
                }
            }
        }
    }
    // Done for a refused visit as well, because onExit restores the cursor mode without looking at
    // m_Refused.
    setCursorMode(BaseModel::Visible);
    SystemState::onEntry(event);
}

void CaliperState::initSceneControllers()
{
    // The graphics controller stands for the whole set, which is made and released together, so a
    // repeated call during a visit changes nothing.
    if (m_CaliperGraphicsControl)
        return;
    CaliperDrawingScene* scene = getScene();
    if (!getMainWindow() || !scene) {
        LOGE << "Cannot initialise annotate controllers: MainWindow or scene is null";
        return;
    }
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    m_SceneButtonBarControl = std::make_unique<SceneButtonBarController>(host, nullptr);
    m_SceneButtonBarControl->loadAnnotateButtons();
    m_SceneEditControl = std::make_unique<SceneEditController>();
    m_CaliperGraphicsControl = std::make_unique<CaliperGraphicsController>(scene, nullptr);
    m_SceneContextMenu = new SceneContextMenu(this);
    // Set before the colour signal is connected below, so the starting colour does not pass
    // through applyDrawingColor().
    if (m_Config)
        m_SceneContextMenu->setTextColor(m_Config->getModeColor(CaliperDrawingConfig::Normal));
    m_AnnotateGraphicsControl = std::make_unique<AnnotateGraphicsController>(host, nullptr);
    m_KeyboardControl = std::make_unique<AnnotateVirtualKeyboardController>(host, scene, nullptr);
    m_CursorControl = std::make_unique<CursorController>(scene);

    // The signal connected further down reports later changes. The starting background is handed
    // over once here, so that the menu and the drawings agree.
    m_CaliperGraphicsControl->applyDrawingBackgroundColor(m_SceneContextMenu->getBackgroundColor());
    // The edit mode keeps a list of its own, and these signals keep it in step with the caliper
    // controller.
    connect(m_CaliperGraphicsControl.get(), &CaliperGraphicsController::notifyItemRegistered, this,
            [this](SceneEditItem* item) {
                if (m_SceneEditControl)
                    m_SceneEditControl->addItem(item);
            });
    connect(m_CaliperGraphicsControl.get(), &CaliperGraphicsController::notifyItemUnregistered, this,
            [this](SceneEditItem* item) {
                if (m_SceneEditControl)
                    m_SceneEditControl->removeItem(item);
            });
    connect(m_AnnotateGraphicsControl.get(), &AnnotateGraphicsController::notifyItemRegistered, this,
            [this](SceneEditItem* item) {
                if (m_SceneEditControl)
                    m_SceneEditControl->addItem(item);
            });
    connect(m_SceneContextMenu, &SceneContextMenu::notifyTextColorChanged, this, [this](const QColor& color) {
        // In edit mode a colour goes to the selected items, and with none selected it changes
        // nothing. Otherwise it goes to the caliper drawings; new annotations take theirs from the
        // menu through the two colour getters.
        if (m_AnnotateInEditMode) {
            if (m_SceneEditControl)
                for (SceneEditItem* item : m_SceneEditControl->getSelectedItems())
                    item->applyTextColor(color);
        } else if (m_CaliperGraphicsControl) {
            m_CaliperGraphicsControl->applyDrawingColor(color);
        }
    });
    connect(m_SceneContextMenu, &SceneContextMenu::notifyBackgroundColorChanged, this, [this](const QColor& color) {
        if (m_AnnotateInEditMode) {
            if (m_SceneEditControl)
                for (SceneEditItem* item : m_SceneEditControl->getSelectedItems())
                    item->applyBackgroundColor(color);
        } else if (m_CaliperGraphicsControl) {
            m_CaliperGraphicsControl->applyDrawingBackgroundColor(color);
        }
    });
    connect(m_SceneContextMenu, &SceneContextMenu::notifySelectAll, this, [this]() {
        if (m_SceneEditControl)
            m_SceneEditControl->selectAll();
    });
    connect(m_SceneContextMenu, &SceneContextMenu::notifyClearAll, this, [this]() {
        if (!m_SceneEditControl)
            return;
        // The edit list is emptied before the two controllers drop the drawings, so it holds no
        // pointers to deleted items in between.
        m_SceneEditControl->clearItems();
        if (m_AnnotateGraphicsControl)
            m_AnnotateGraphicsControl->clearAll();
        if (m_CaliperGraphicsControl)
            m_CaliperGraphicsControl->clearAll();
    });
}

void CaliperState::forgetBorrowedConfig()
{
    // An owned configuration lives as long as this state, so there is nothing to forget. A
    // borrowed one is already gone when this is called, and the controller has to be told as well,
    // because its release() still follows at the end of the visit.
    if (m_OwnedConfig && m_Config == m_OwnedConfig.get())
        return;
    m_Config = nullptr;
    if (m_CaliperGraphicsControl)
        m_CaliperGraphicsControl->forgetConfig();
}

void CaliperState::destroySceneControllers()
{
    // With the edit mode gone first, register and unregister signals sent while the others are
    // released find m_SceneEditControl null and are ignored. Each member is null afterwards, which
    // allows the second call from the destructor.
    if (m_SceneEditControl) {
        m_SceneEditControl->clearItems();
        m_SceneEditControl.reset();
    }
    if (m_CaliperGraphicsControl) {
        m_CaliperGraphicsControl->release();
        m_CaliperGraphicsControl.reset();
    }
    // The keyboard goes first: closing it may still hand a label over.
    m_KeyboardControl.reset();
    m_AnnotateGraphicsControl.reset();
    if (m_SceneContextMenu) {
        m_SceneContextMenu->closeContextMenu();
        m_SceneContextMenu->deleteLater();
        m_SceneContextMenu = nullptr;
    }
    m_SceneButtonBarControl.reset();
    m_CursorControl.reset();
}

void CaliperState::onExit(QEvent* event)
{
    // The scene may outlast this exit, and a late exit request would then press Escape in whatever
    // state follows.
    if (CaliperDrawingScene* scene = getScene()) {
        if (getFsm())
            disconnect(scene, &CaliperDrawingScene::notifyExitRequested, getFsm(),
                       &SystemStateMachine::emulateEscPressed);
        scene->clearHoveredButton();
    }
    if (!isLiteModel()) {
        if (BaseButtonBar* bar = getBottomButtonBar())
            bar->hide();
        // The pages refer to the actions, so they are drained before the actions are deleted. The
        // two single pointers are cleared along with them, which turns refreshDistAreaButton() and
        // updateGestationButton() into no-ops until the next visit.
        if (m_SceneButtonBarControl)
            m_SceneButtonBarControl->drainPages();
        qDeleteAll(m_CaliperBarActions);
        m_CaliperBarActions.clear();
        m_DistAreaAction = nullptr;
        m_GestationAction = nullptr;
        m_CalcsPageState->resetMeasurementState();
    }
    destroySceneControllers();
    if (m_Drawing)
        m_Drawing->retire();
    // From here on getScene() returns null, and the destructor has no drawing left to delete.
    m_Drawing = nullptr;
    // changeOverrideCursor() replaces the top of the cursor stack without adding to it and needs
    // an entry to be there, hence the test.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    restoreCursorMode();
    SystemState::onExit(event);
}
