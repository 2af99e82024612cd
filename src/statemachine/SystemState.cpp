/*
 * Gives a mode its surroundings while it is active and takes them away on exit.
 * createTransitions() runs before the machine starts, puts the logo into the scene and passes down
 * the state tree; onEntry() then shows the logo and pushes the event filter, and onExit() undoes
 * both and hands back a borrowed button bar. The model, scene and button bar are looked up through
 * the machine at each use, and a step whose object is null is skipped.
 */
#include "statemachine/SystemState.h"

#include "core/Log.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/LogoItem.h"
#include "models/BaseModel.h"
#include "models/QyrLiteModel.h"
#include "statemachine/RecordingTransition.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QSignalTransition>
#include <QStateMachine>

namespace {

SystemStateHost* hostOf(SystemStateMachine* fsm)
{
    return fsm ? fsm->getHost() : nullptr;
}

BaseButtonBar* barOf(SystemStateMachine* fsm)
{
    SystemStateHost* host = hostOf(fsm);
    return host ? host->getBottomButtonBar() : nullptr;
}

} // namespace

QString SystemState::StateEntryArg::toString() const
{
    if (!m_Valid)
        return QStringLiteral("StateEntryArg::Invalid");
    return QStringLiteral("%1(%2)").arg(Quellmar::enumToString(m_Source)).arg(m_CommandId);
}

SystemState::KeyEventTransitionHandler::KeyEventTransitionHandler(SystemState* state, QObject* watched)
    : QEventTransition(watched, QEvent::KeyPress)
    , m_State(state)
{
}

// Qt hands over the watched object's event inside a wrapper, so the wrapper's type is checked
// before the key event is unpacked. Which keys count is left to testKeyEvent(), whose base version
// accepts none.
bool SystemState::KeyEventTransitionHandler::eventTest(QEvent* event)
{
    if (!event || event->type() != QEvent::StateMachineWrapped)
        return false;
    QEvent* inner = static_cast<QStateMachine::WrappedEvent*>(event)->event();
    if (!inner || (inner->type() != QEvent::KeyPress && inner->type() != QEvent::KeyRelease))
        return false;
    return m_State->testKeyEvent(static_cast<QKeyEvent*>(inner));
}

void SystemState::KeyEventTransitionHandler::onTransition(QEvent* event)
{
    // Qt calls this only after eventTest() accepted the same event, so the inner event is known to
    // be a key event.
    QEvent* inner = static_cast<QStateMachine::WrappedEvent*>(event)->event();
    m_State->handleKeyEvent(static_cast<QKeyEvent*>(inner));
}

SystemState::SystemState(const Quellmar::SystemStateId& id, QState* parent, SystemStateMachine* fsm,
                         ScalableGraphicsItem* logo, double logoGap)
    : QState(parent)
    , m_Fsm(fsm)
    , m_LogoGap(logoGap)
    , m_Id(id)
{
    if (logo)
        setLogo(logo);
    // Qt emits entered() after onEntry() has returned, so listeners to notifyEntered() already
    // find isActive() true.
    connect(this, &QState::entered, this, &SystemState::notifyEntered);
}

SystemState::~SystemState()
{
    delete m_RecordingTransition;
    // Deleting a graphics item also takes it out of its scene.
    delete m_Logo;
}

// The logo stays hidden until onEntry() shows it. Set it before the machine starts, since
// createTransitions() is where the item joins the scene.
void SystemState::setLogo(ScalableGraphicsItem* item)
{
    if (!item) {
        m_Logo = nullptr;
        if (m_CompanyLogo)
            disconnect(m_CompanyLogo, &LogoItem::changed, this, &SystemState::handleLogoChanged);
        return;
    }
    m_Logo = item;
    m_Logo->setVisible(false);
}

// Null until enableRecording() has created the transition.
RecordingStatusItem* SystemState::getRecordingItem()
{
    Recording* recording = m_RecordingTransition ? m_RecordingTransition->getRecording() : nullptr;
    return recording ? recording->getStatusIcon() : nullptr;
}

BaseModel* SystemState::getModel() const
{
    SystemStateHost* host = hostOf(m_Fsm);
    return host ? host->getModel() : nullptr;
}

// The answer is held while the state is active: it is then what the last call before entry found,
// so a model change does not alter it midway. While inactive, each call asks the host again.
bool SystemState::isLiteModel()
{
    if (m_Active)
        return m_Lite;
    SystemStateHost* host = hostOf(m_Fsm);
    if (!host || !host->getMainWindow()) {
        LOGE << "MainWindow is NULL!";
        m_Lite = false;
        return false;
    }
    m_Lite = qobject_cast<QyrLiteModel*>(host->getModel()) != nullptr;
    return m_Lite;
}

// Asks the machine's recorder, not this state's transition, so it also answers for states that
// never enabled recording.
bool SystemState::isRecording() const
{
    Recording* recording = m_Fsm ? m_Fsm->getRecording() : nullptr;
    return recording && recording->isRecording();
}

void SystemState::setCursorMode(int mode)
{
    BaseModel* model = getModel();
    if (!model) {
        LOGE << "Model is NULL!";
        return;
    }
    model->setCursorMode(static_cast<BaseModel::CursorMode>(mode));
}

void SystemState::restoreCursorMode()
{
    BaseModel* model = getModel();
    if (!model) {
        LOGE << "Model is NULL!";
        return;
    }
    model->restoreCursorMode();
}

// Can be called again: the first call creates the transition, later ones only replace its flags.
void SystemState::enableRecording(int flags)
{
    if (m_RecordingTransition) {
        m_RecordingTransition->setFlags(flags);
        return;
    }
    if (!m_Fsm) {
        LOGE << "m_Fsm is nullptr!";
        return;
    }
    m_RecordingTransition = new RecordingTransition(m_Fsm, this, m_Fsm->getMainWindow(), flags);
}

// With a null target the key does not leave the state; the caller can use the returned
// transition's triggered() signal or set a target later.
QKeyEventTransition* SystemState::addKeyTransition(QObject* object, Qt::Key key, QState* target)
{
    auto* transition = new QKeyEventTransition(object, QEvent::KeyPress, key);
    if (target)
        transition->setTargetState(target);
    addTransition(transition);
    return transition;
}

QKeyEventTransition* SystemState::addKeyTransition(QObject* object, Quellmar::KeyCodes key, QState* target)
{
    return addKeyTransition(object, static_cast<Qt::Key>(key), target);
}

// The state argument decides when keys are listened for, not who handles them: given a sub-state,
// keys are taken only while that one is active, but still go to this state's testKeyEvent() and
// handleKeyEvent().
SystemState::KeyEventTransitionHandler* SystemState::addKeyEventHandler(QObject* object, QState* state)
{
    auto* handler = new KeyEventTransitionHandler(this, object);
    (state ? state : this)->addTransition(handler);
    return handler;
}

// Call it at most once per activation: a second call would save the NoFocus policies set here as
// the ones onExit() restores. Without a bar m_BarTaken stays false and onExit() leaves the bar
// alone.
void SystemState::addStateMenuBar(QList<QAction*> actions)
{
    BaseButtonBar* bar = barOf(m_Fsm);
    if (!bar) {
        m_BarTaken = false;
        return;
    }
    m_BarTaken = true;
    m_SavedButtonFocusPolicy = bar->getButtonFocusPolicy();
    m_SavedBarFocusPolicy = bar->focusPolicy();
    bar->setButtonFocusPolicy(Qt::NoFocus);
    bar->setFocusPolicy(Qt::NoFocus);
    // Read before show() below, so that onExit() hides only a bar that was hidden before.
    m_HideBarOnExit = !bar->isVisible();
    bar->pushActionList(actions);
    bar->show();
}

void SystemState::installStateEventFilter(QObject* filter)
{
    if (BaseModel* model = getModel())
        model->pushEventFilter(filter);
}

void SystemState::uninstallStateEventFilter(QObject* filter)
{
    if (BaseModel* model = getModel())
        model->popEventFilter(filter);
}

SystemState::StateEntryArg SystemState::getEntryArgument(QEvent* event)
{
    if (!event || event->type() != QEvent::StateMachineSignal)
        return StateEntryArg();
    const QList<QVariant> arguments = static_cast<QStateMachine::SignalEvent*>(event)->arguments();
    const int type = qMetaTypeId<StateEntryArg>();
    for (const QVariant& argument : arguments) {
        if (argument.userType() == type)
            return argument.value<StateEntryArg>();
        // convert() changes the variant in place, hence the copy. A failed conversion ends the
        // search with an invalid argument.
        if (argument.canConvert(type)) {
            QVariant copy = argument;
            return copy.convert(type) ? copy.value<StateEntryArg>() : StateEntryArg();
        }
    }
    return StateEntryArg();
}

// Each level handles its direct children and relies on their own call for the next level, so an
// override has to call the base for its child system states to be reached.
void SystemState::createTransitions()
{
    SystemStateHost* host = hostOf(m_Fsm);
    if (m_Logo && host) {
        if (QGraphicsScene* scene = host->getScene())
            scene->addItem(m_Logo);
        m_CompanyLogo = host->getLogo();
        if (m_CompanyLogo)
            connect(m_CompanyLogo, &LogoItem::changed, this, &SystemState::handleLogoChanged);
    }
    for (QObject* child : children()) {
        if (auto* state = qobject_cast<SystemState*>(child))
            state->createTransitions();
    }
}

void SystemState::handleLogoChanged(LogoItem* logo)
{
    updateLogoPosition(logo, m_Logo);
}

// Centres the state logo vertically on the company logo and sets it beside it, to the left when
// alignment bit 1 is set. With the company logo at (100, 10) sized 40 x 20, an own size of 30 x 12
// and a gap of 3, y is 10 + 10 - 6 = 14 and x is 100 - 33 = 67 on the left or 100 + 40 + 3 = 143
// on the right.
void SystemState::updateLogoPosition(LogoItem* companyLogo, ScalableGraphicsItem* stateLogo)
{
    if (!companyLogo || !stateLogo)
        return;
    const QRectF own = stateLogo->boundingRect();
    const QRectF company = companyLogo->boundingRect();
    const QPointF origin = companyLogo->pos();
    const double y = origin.y() + company.height() / 2 - own.height() / 2;
    const double x = (companyLogo->getAlignment() & 1) ? origin.x() - (own.width() + m_LogoGap)
                                                       : origin.x() + company.width() + m_LogoGap;
    QRectF rect(x, y, own.width(), own.height());
    SystemStateHost* host = hostOf(m_Fsm);
    if (host && host->getScene() && stateLogo->scene() == host->getScene())
        rect = host->alignWithinActiveArea(rect);
    else
        LOGE << "Logo of " << objectName() << " is not in BaseScene";
    stateLogo->setPos(rect.topLeft());
}

void SystemState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    if (m_Logo)
        m_Logo->setVisible(true);
    // The filter must stay the same until onExit(), which pops whatever m_StateEventFilter holds
    // by then.
    if (m_StateEventFilter)
        installStateEventFilter(m_StateEventFilter);
    m_Active = true;
}

void SystemState::onExit(QEvent* event)
{
    if (m_Logo)
        m_Logo->setVisible(false);
    if (m_BarTaken) {
        // Cleared first, so the bar is given back once per take-over even if the state is entered
        // again without taking it.
        m_BarTaken = false;
        if (BaseButtonBar* bar = barOf(m_Fsm)) {
            bar->popActionList(false);
            bar->setButtonFocusPolicy(m_SavedButtonFocusPolicy);
            bar->setFocusPolicy(m_SavedBarFocusPolicy);
            if (m_HideBarOnExit)
                bar->hide();
        }
    }
    if (m_StateEventFilter)
        uninstallStateEventFilter(m_StateEventFilter);
    m_Active = false;
    QState::onExit(event);
}
