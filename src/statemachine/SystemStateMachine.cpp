/*
 * Builds the top-level modes, wires them together and keeps track of the current one. The
 * constructor creates the states and their fixed key transitions; start() lets the states add
 * their own, then gathers the system states in the tree, connects their entry to stateChanged()
 * and links them pairwise for change requests. stateChanged() updates m_CurrentStateId, which
 * transitionTo() uses as the default return id. Requests travel as posted events, so a state
 * change happens later in the machine's event processing, not inside the call.
 */
#include "statemachine/SystemStateMachine.h"

#include "core/Log.h"
#include "fileoperations/Recording.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "statemachine/CineloopState.h"
#include "statemachine/DeepPowerDownState.h"
#include "statemachine/HelpMenuState.h"
#include "statemachine/NormalState.h"
#include "statemachine/ReviewState.h"
#include "statemachine/SystemEventTransitions.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/WelcomeState.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSignalTransition>
#include <QWidget>

// Outside any namespace: the resource's initialiser is a global function.
static void initStateMachineResources()
{
    // Registers the resource explicitly, because a linker may drop its automatic registration when
    // the code sits in a static library.
    Q_INIT_RESOURCE(statemachine);
}

namespace {

QString key(Quellmar::SystemStateId id)
{
    return Quellmar::enumToString(id);
}

} // namespace

SystemStateMachine::SystemStateMachine(SystemStateHost* host, const Subsystems& subsystems, QObject* parent)
    : QStateMachine(parent)
    , m_Host(host)
    , m_Subsystems(subsystems)
{
    initStateMachineResources();
    // Signal transitions keep a signal's arguments as variants of their registered type;
    // getEntryArgument() reads a StateEntryArg back from those.
    qRegisterMetaType<SystemState::StateEntryArg>("SystemState::StateEntryArg");

    auto* normal = new NormalState(this);
    auto* cineloop = new CineloopState(this);
    SystemState* caliper = host ? host->createCaliperState(this) : nullptr;
    if (!caliper) {
        // Until the measurement states are built into the system the mode
        // is a plain state of its id, entered and left by the same keys.
        caliper = new SystemState(Quellmar::Caliper, this, this);
        caliper->setObjectName(QStringLiteral("CaliperState"));
    }
    auto* deepPowerDown = new DeepPowerDownState(this);
    auto* welcome = new WelcomeState(this);
    auto* review = new ReviewState(this);
    auto* help = new HelpMenuState(this);
    // The map is keyed by id, so each state needs its own: a second state with the same id would
    // replace the first.
    for (SystemState* state : {static_cast<SystemState*>(normal), static_cast<SystemState*>(cineloop), caliper,
                               static_cast<SystemState*>(deepPowerDown), static_cast<SystemState*>(welcome),
                               static_cast<SystemState*>(review), static_cast<SystemState*>(help)})
        m_States.insert(state->getId(), state);

    QWidget* window = getMainWindow();
    // Freeze switches between Normal and Cineloop. From Caliper both Freeze and the Caliper key
    // lead to Normal, even when Caliper was entered from Cineloop.
    normal->addKeyTransition(window, Quellmar::Key_Freeze, cineloop);
    normal->addKeyTransition(window, Quellmar::Key_Caliper, caliper);
    normal->addKeyTransition(window, Quellmar::Key_Annotate, caliper);
    normal->addTransition(normal, &NormalState::activateDeepPowerDown, deepPowerDown);
    // The state brings its own exit transition; only the target is supplied here, where both
    // states are known.
    deepPowerDown->getExitTransition()->setTargetState(normal);
    cineloop->addKeyTransition(window, Quellmar::Key_Freeze, normal);
    cineloop->addKeyTransition(window, Quellmar::Key_Select, caliper);
    cineloop->addKeyTransition(window, Quellmar::Key_Caliper, caliper);
    cineloop->addKeyTransition(window, Quellmar::Key_Annotate, caliper);
    caliper->addKeyTransition(window, Quellmar::Key_Freeze, normal);
    caliper->addKeyTransition(window, Quellmar::Key_Caliper, normal);
    welcome->addTransition(welcome, &WelcomeState::done, normal);

    if (Recording* recorder = m_Subsystems.recorder)
        connect(this, &SystemStateMachine::stateChanged, recorder, &Recording::systemStateChanged);
}

SystemStateMachine::~SystemStateMachine() = default;

QWidget* SystemStateMachine::getMainWindow() const
{
    return m_Host ? m_Host->getMainWindow() : nullptr;
}

// Call it once, since a second call would add the connections and transitions again.
// createTransitions() comes first so that sub-states and initial states set there are seen by the
// two passes that follow.
void SystemStateMachine::start()
{
    LOGI << "Start FSM";
    for (SystemState* state : m_States)
        qobject_cast<StateTransitionCreator*>(state)->createTransitions();

    QList<SystemState*> all;
    connectAnnouncements(all);
    addChangeSysStateTransitions(all);

    // Direct slots run in connection order, so one connected before start() is called while
    // m_CurrentStateId still holds the previous id.
    connect(this, &SystemStateMachine::stateChanged, this,
            [this](const Quellmar::SystemStateId& id) { m_CurrentStateId = id; });
    connect(this, &SystemStateMachine::stateChanged, this,
            [](const Quellmar::SystemStateId& id) { LOGI << "Current state: '" << key(id) << "'"; });

    setInitialState(m_States.value(Quellmar::Welcome));
    Recording* recorder = m_Subsystems.recorder;
    if (m_Host && m_Host->getScene() && recorder && recorder->getStatusIcon())
        m_Host->getScene()->addItem(recorder->getStatusIcon());
    QStateMachine::start();
}

// A top-level mode with a plain initial sub-state is announced when that sub-state is entered.
// Coming back to it from another sub-state therefore announces the mode again, although the mode
// itself was never left. Other system states announce their id on their own entry.
void SystemStateMachine::connectAnnouncements(QList<SystemState*>& all)
{
    for (SystemState* top : m_States) {
        const Quellmar::SystemStateId id = top->getId();
        QAbstractState* initial = top->initialState();
        if (initial) {
            if (auto* systemInitial = qobject_cast<SystemState*>(initial)) {
                LOGE << "Initial state of " << key(id) << " is also a system state '" << key(systemInitial->getId())
                     << "' which is not allowed!";
            } else {
                connect(initial, &QAbstractState::entered, this, [this, id] { emit stateChanged(id); });
            }
        } else {
            connect(top, &SystemState::notifyEntered, this, [this, id] { emit stateChanged(id); });
        }
        all.append(top);
        // findChildren() searches all depths, so nested system states are announced and collected
        // too.
        for (SystemState* descendant : top->findChildren<SystemState*>()) {
            if (descendant == initial)
                continue;
            const Quellmar::SystemStateId own = descendant->getId();
            connect(descendant, &SystemState::notifyEntered, this, [this, own] { emit stateChanged(own); });
            all.append(descendant);
        }
    }
}

void SystemStateMachine::addChangeSysStateTransitions(const QList<SystemState*>& all)
{
    // Visits each ordered pair: seven states that all accept such an entry would give 7 * 6 = 42
    // transitions, before the parent case below. A state gets no transition for its own id.
    for (SystemState* source : all) {
        for (SystemState* target : all) {
            if (source == target || !target->supportsChangeSysStateEntry())
                continue;
            // Targeting the parent itself would make Qt leave and re-enter it. Going to its
            // initial sub-state keeps the parent active; a parent without one gets no transition
            // from this child.
            if (source->parentState() == target) {
                QAbstractState* initial = target->initialState();
                if (!initial)
                    continue;
                source->addTransition(new ChangeSysStateTransition(target->getId(), initial));
                LOGV << "Add change system state transition (via initial substate) from " << key(source->getId())
                     << " => " << key(target->getId());
            } else {
                source->addTransition(new ChangeSysStateTransition(target));
                LOGV << "Add change system state transition from " << key(source->getId()) << " => "
                     << key(target->getId());
            }
        }
    }
}

// The state announced last becomes the return id: a request made while that is Cineloop carries
// Cineloop as the way back.
void SystemStateMachine::transitionTo(const Quellmar::SystemStateId& target)
{
    transitionTo(target, m_CurrentStateId);
}

void SystemStateMachine::transitionTo(const Quellmar::SystemStateId& target, const Quellmar::SystemStateId& returnId)
{
    // The machine takes ownership of the event and must be running, as Qt refuses events posted to
    // a stopped machine.
    postEvent(new ChangeSysStateEvent(target, returnId), NormalPriority);
}

void SystemStateMachine::emulateEscPressed()
{
    QWidget* window = getMainWindow();
    if (!window)
        return;
    const QString text = QKeySequence(Qt::Key_Escape).toString(QKeySequence::PortableText);
    // Posted to the window rather than to the machine, so the key takes the same path as a real
    // one and also reaches the key transitions watching the window. The event queue owns both
    // events and delivers the press before the release.
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, text));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, text));
}
