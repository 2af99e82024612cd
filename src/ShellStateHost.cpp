#include "ShellStateHost.h"

#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "ShellServices.h"
#include "admindialogs/WelcomeDialog.h"
#include "admindialogs/WelcomeTutorialDialog.h"
#include "aidialogs/AiSetupDialog.h"
#include "cloud/StatisticsCollector.h"
#include "measurement/CaliperState.h"
#include "measurement/ReplayCaliperState.h"
#include "monitoring/Battery.h"
#include "monitoring/SystemSound.h"
#include "servicetests/ServiceTestManager.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "sighandler/SigHandler.h"
#include "statemachine/ReplayState.h"
#include "statemachine/SystemStateMachine.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowManager.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>

ShellStateHost::ShellStateHost(MainWindow* window, ShellServices& services)
    : m_Window(window)
    , m_Services(&services)
{
}

QWidget* ShellStateHost::getMainWindow()
{
    return m_Window;
}

BaseModel* ShellStateHost::getModel()
{
    return m_Window->getModel();
}

BaseButtonBar* ShellStateHost::getBottomButtonBar()
{
    return m_Window->getBottomButtonBar();
}

QWidget* ShellStateHost::getVideoPane()
{
    return m_Window->getVideoPane();
}

QGraphicsScene* ShellStateHost::getScene()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getScene() : nullptr;
}

QRectF ShellStateHost::alignWithinActiveArea(const QRectF& rect)
{
    auto* scene = qobject_cast<BaseScene*>(getScene());
    QRectF aligned = rect;
    if (scene)
        scene->alignWithinActiveArea(aligned);
    return aligned;
}

QMediaPlayer* ShellStateHost::getMediaPlayer()
{
    return m_Window->getVideoPane() ? m_Window->getVideoPane()->getMediaPlayer() : nullptr;
}

QWidget* ShellStateHost::getTopInfo()
{
    return m_Window->getTopInfo();
}

QWidget* ShellStateHost::getSideInfo()
{
    return m_Window->getSideInfo();
}

void ShellStateHost::beepEnterDeepPowerDown()
{
    SystemSound::beepEnterDeepPowerDown(false);
}

void ShellStateHost::beepExitDeepPowerDown()
{
    SystemSound::beepExitDeepPowerDown(false);
}

void ShellStateHost::shutdown(const QString& reason, const QString& message)
{
    SigHandler::Instance()->shutdown(reason, message);
}

QMetaObject::Connection ShellStateHost::onAcStatusChanged(QObject* context, std::function<void(bool)> slot)
{
    Battery* battery = m_Services ? m_Services->getBattery() : nullptr;
    if (!battery || !context)
        return {};
    // A mains state that came before the connection is told at once.
    if (battery->hasStatus())
        slot(battery->isAcPluggedIn());
    return QObject::connect(battery, &Battery::acStatusChanged, context, std::move(slot));
}

bool ShellStateHost::hasWorkflowManager()
{
    return m_Services && m_Services->getWorkflowManager() != nullptr;
}

QVector<ReplayState*> ShellStateHost::createDebugReplayStates(SystemStateMachine* fsm, QState* parent)
{
    WorkflowManager* workflows = m_Services ? m_Services->getWorkflowManager() : nullptr;
    return workflows ? workflows->createDebugReplayStates(fsm, parent) : QVector<ReplayState*>();
}

QRect ShellStateHost::workflowOverlayArea()
{
    WorkflowManager* workflows = m_Services ? m_Services->getWorkflowManager() : nullptr;
    Workflow* workflow = workflows ? workflows->getActiveWorkflow() : nullptr;
    QWidget* pane = m_Window->getVideoPane();
    QGraphicsScene* scene = getScene();
    if (!workflow || !pane || !scene)
        return {};
    // What the workflow put over the image: the items it owns (the phone's
    // rows are the workflow's child) and the one its GUI hands the AI's
    // display, as far as they are shown.
    const auto ownedByWorkflow = [workflow](QGraphicsItem* item) {
        for (QObject* object = item->toGraphicsObject(); object; object = object->parent())
            if (object == workflow)
                return true;
        return false;
    };
    QGraphicsItem* gui = workflow->getGUI();
    QRectF area;
    for (QGraphicsItem* item : scene->items())
        if (!item->parentItem() && item->isVisible() && (item == gui || ownedByWorkflow(item)))
            area |= item->sceneBoundingRect();
    if (area.isEmpty())
        return {};
    for (QGraphicsView* view : scene->views()) {
        if (view == pane || pane->isAncestorOf(view)) {
            const QRect inView = view->mapFromScene(area).boundingRect();
            return QRect(view->mapTo(pane, inView.topLeft()), inView.size());
        }
    }
    return {};
}

LogoItem* ShellStateHost::getLogo()
{
    return m_Window->getLogoItem();
}

SystemState* ShellStateHost::createCaliperState(SystemStateMachine* fsm)
{
    // The drawing configuration is the services': the caliper catalogue is
    // bound to it, and it outlives the state machine.
    auto* state = new CaliperState(fsm, fsm, Quellmar::Caliper, m_Services ? m_Services->getCaliperConfig() : nullptr);
    state->setObjectName(QStringLiteral("CaliperState"));
    return state;
}

SystemState* ShellStateHost::createReplayCaliperState(ReplayState* replay, const QList<QState*>& sources)
{
    return ReplayCaliperState::createWithEntries(replay, sources);
}

bool ShellStateHost::setScanStatisticsEnabled(bool on)
{
    StatisticsCollector* statistics = m_Services ? m_Services->getStatisticsCollector() : nullptr;
    if (!statistics)
        return false;
    statistics->setEnabled(on);
    return true;
}

QDialog* ShellStateHost::createWelcomeDialog(QWidget* parent, std::function<void(bool, bool)> onDone)
{
    WelcomeDialog* dialog = WelcomeDialog::createWelcomeDialog(parent);
    if (dialog)
        QObject::connect(dialog, &WelcomeDialog::done, dialog,
                         [onDone](const bool& country, const bool& policy) { onDone(country, policy); });
    return dialog;
}

QDialog* ShellStateHost::createTutorialDialog(QWidget* parent)
{
    return new WelcomeTutorialDialog(parent);
}

QDialog* ShellStateHost::createAiSetupDialog(QWidget* parent, bool enable5G)
{
    auto* dialog = new AiSetupDialog(parent);
    if (enable5G)
        dialog->enable5G();
    return dialog;
}

QDialog* ShellStateHost::showServiceTestStartupDialogs()
{
    ServiceTestManager* serviceTests = m_Services ? m_Services->getServiceTestManager() : nullptr;
    return serviceTests ? serviceTests->showStartupDialogs() : nullptr;
}

void ShellStateHost::startScanning()
{
    m_Window->startScanning();
}
