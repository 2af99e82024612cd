/*
 * Runs the button bar's menu and falls back to the return state on a timeout, the freeze key or
 * Back. The wiring is built on the first entry, when the bar is looked up, and is kept for later
 * ones. Input seen by the event filter restarts the inactivity timer, while a running action or an
 * open dialog holds it stopped. The help banner is placed on entry and again whenever the scene
 * changes.
 */
#include "statemachine/MenuModeState.h"

#include "catalogues/MiscSettings.h"
#include "core/Log.h"
#include "dialogs/BaseDialog.h"
#include "input/Notices.h"
#include "menus/DialogOpenActionHandler.h"
#include "models/BaseModel.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"

#include <QAbstractTransition>
#include <QCursor>
#include <QDialog>
#include <QGraphicsScene>
#include <QKeyEventTransition>
#include <QMenu>
#include <QSignalTransition>

MenuModeState::MenuModeState(QState* parent, QState* returnState, SystemStateMachine* fsm)
    : SystemState(Quellmar::Menu, parent, fsm, nullptr, 3.0)
    , m_ReturnState(returnState)
    , m_MainWindow(fsm ? fsm->getMainWindow() : nullptr)
{
    setObjectName(QStringLiteral("MenuModeState"));
}

MenuModeState::~MenuModeState()
{
    // The pane outlives the machine, which goes in menu mode without an
    // exit on the way down: the scene's connection to this state goes now,
    // the banner with the next turn of the loop.
    disconnect(m_SceneChanged);
    if (m_HelpBanner) {
        m_HelpBanner->hide();
        m_HelpBanner->deleteLater();
    }
}

// Takes the option as seconds, so 30 becomes 30000 ms. A value that is no number keeps the former
// timeout, and zero or less makes resetTimeout start nothing. A timer already running keeps its
// old interval until it is next restarted.
void MenuModeState::setTimeoutFromOption(const QVariant& option)
{
    bool ok = false;
    const int seconds = option.toInt(&ok);
    if (ok)
        m_Timeout = seconds * 1000;
}

// Without a return state or a button bar this returns before the timer exists. onEntry tests that
// timer, so it tries again on the next entry.
void MenuModeState::createReturnTransitions()
{
    if (!m_ReturnState)
        return;
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    m_ButtonBar = host ? host->getBottomButtonBar() : nullptr;
    if (!m_ButtonBar)
        return;

    m_TimeoutTimer = new ClockTimer(this);
    m_TimeoutTimer->setSingleShot(true);
    addTransition(m_TimeoutTimer, &ClockTimer::timeout, m_ReturnState);

    if (SettingsObject* setting = Settings::Instance()->getSetting(MenuTimeoutMiscSetting::Identifier)) {
        setTimeoutFromOption(setting->getCurrentOption());
        connect(setting, &SettingsObject::valueChanged, this,
                [this](SettingsObject* changed) { setTimeoutFromOption(changed->getCurrentOption()); });
    }
    installMenuEventFilter(m_ButtonBar);

    if (QWidget* pane = host->getVideoPane()) {
        m_HelpBanner = new LabelBanner(pane, QPoint(10, 10));
        BaseModel* model = getModel();
        m_HelpBanner->createIconHint(model ? model->getContextMenuKeyIcon() : QIcon(), QStringLiteral("Press"),
                                     QStringLiteral("for help menu"), QSize(32, 32));
        m_HelpBanner->hide();
    }

    connect(m_ButtonBar, &BaseButtonBar::triggered, this, &MenuModeState::handleMenuActionTriggered);
    auto* escape = new QKeyEventTransition(m_ButtonBar, QEvent::KeyPress, Quellmar::Key_Freeze);
    escape->setTargetState(m_ReturnState);
    addTransition(escape);
    if (QAction* back = m_ButtonBar->getAction(QStringLiteral("Back")))
        addTransition(back, &QAction::triggered, m_ReturnState);
    connect(m_ButtonBar, &BaseButtonBar::actionStarted, this, [this] {
        LOGD << "Action started";
        m_TimeoutTimer->stop();
    });
    // An action may have left a dialog open; the timer then waits for the dialog to be destroyed.
    connect(m_ButtonBar, &BaseButtonBar::actionFinished, this, [this] {
        LOGD << "Action finished";
        if (!m_DialogOpen)
            resetTimeout();
    });
    // Has to follow the addTransition calls above, as it hooks just the transitions that exist by
    // now. The pointer is set to the middle of a 1024 by 768 screen after this state's exit and
    // before the return state is entered.
    for (QAbstractTransition* transition : transitions()) {
        if (transition->targetState() == m_ReturnState)
            connect(
                transition, &QAbstractTransition::triggered, this, [] { QCursor::setPos(512, 384); },
                Qt::DirectConnection);
    }
}

// Works out the banner's top left corner in its pane's coordinates, starting from (10, 10) and
// moving down where something is in the way.
QPoint helpBannerPlace(SystemStateHost* host, QWidget* banner)
{
    // Under the top line (clinic name, exam, clock), not over it.
    QWidget* pane = banner ? banner->parentWidget() : nullptr;
    QWidget* top = host ? host->getTopInfo() : nullptr;
    int y = 10;
    if (pane && top && top->isVisible() && top->window() == pane->window()) {
        // Both heights are measured in the shared window, hence the test for the same window
        // above. A top line ending at 40 over a pane starting at 20 gives 40 - 20 + 6 = 26.
        const int topBottom = top->mapTo(top->window(), QPoint(0, top->height())).y();
        const int paneTop = pane->mapTo(pane->window(), QPoint(0, 0)).y();
        y = qMax(y, topBottom - paneTop + 6);
    }
    // Nor over what the active workflow shows there (the phone's rows):
    // below it, as far as it reaches down.
    const QRect overlay = host ? host->workflowOverlayArea() : QRect();
    // The larger of hint and actual size is used, so a banner not yet laid out is not taken as too
    // small.
    const QSize size = banner ? banner->sizeHint().expandedTo(banner->size()) : QSize();
    const QRect at(QPoint(10, y), size);
    if (!overlay.isEmpty() && overlay.left() < at.right() && overlay.right() > at.left() && overlay.bottom() >= y)
        y = overlay.bottom() + 6;
    return QPoint(10, y);
}

void MenuModeState::placeHelpBanner()
{
    m_HelpBanner->move(helpBannerPlace(getFsm() ? getFsm()->getHost() : nullptr, m_HelpBanner));
}

// Descends through the submenus, since an open menu receives its input itself and the bar would
// not see it. Menus added after this call are not watched.
void MenuModeState::installMenuEventFilter(QWidget* widget)
{
    if (!widget)
        return;
    widget->installEventFilter(this);
    for (QAction* action : widget->actions()) {
        if (QMenu* menu = action->menu())
            installMenuEventFilter(menu);
    }
}

void MenuModeState::resetTimeout()
{
    if (m_Timeout > 0 && m_TimeoutTimer)
        m_TimeoutTimer->start(m_Timeout);
}

void MenuModeState::handleMenuActionTriggered(QAction* action)
{
    // The connection to the bar outlasts the state's activity, so a trigger from outside menu mode
    // must not start the timer.
    if (!isActive())
        return;
    LOGD << "Menu action triggered";
    auto* opener = qobject_cast<DialogOpenActionHandler*>(action);
    if (opener && opener->getDialog()) {
        m_TimeoutTimer->stop();
        m_DialogOpen = true;
        // Drops the link to an earlier dialog, whose destruction would otherwise restart the timer
        // while the new one is open.
        disconnect(m_DialogConnection);
        m_DialogConnection = connect(opener->getDialog(), &QObject::destroyed, this, [this] {
            m_DialogOpen = false;
            resetTimeout();
        });
        return;
    }
    resetTimeout();
}

bool MenuModeState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::MouseMove:
        // Restarts a running timer but never wakes a stopped one, so input cannot end the pause
        // that an action or dialog has made. The event itself is passed on to the base class.
        if (m_TimeoutTimer && m_TimeoutTimer->isActive())
            resetTimeout();
        break;
    default:
        break;
    }
    return SystemState::eventFilter(watched, event);
}

void MenuModeState::onEntry(QEvent* event)
{
    if (!m_TimeoutTimer)
        createReturnTransitions();
    if (m_ButtonBar) {
        m_ButtonBar->setEnabled(true);
        m_ButtonBar->show();
        m_ButtonBar->setFocus(Qt::MenuBarFocusReason);
    }
    if (m_HelpBanner) {
        placeHelpBanner();
        m_HelpBanner->show();
        m_HelpBanner->raise();
        // The workflow's rows change while the menu is open (the phone
        // sends more): the banner moves with them.
        SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
        // The banner is the connection's context, so the connection ends with it and
        // placeHelpBanner is not called on a deleted banner.
        if (QGraphicsScene* scene = host ? host->getScene() : nullptr)
            m_SceneChanged =
                connect(scene, &QGraphicsScene::changed, m_HelpBanner.data(), [this] { placeHelpBanner(); });
    }
    SystemState::onEntry(event);
    resetTimeout();
}

void MenuModeState::onExit(QEvent* event)
{
    // Stopped first, so that no timeout falls due once the menu is left.
    if (m_TimeoutTimer)
        m_TimeoutTimer->stop();
    if (m_MainWindow) {
        for (BaseDialog* dialog : m_MainWindow->findChildren<BaseDialog*>()) {
            LOGD << "Closing " << dialog->objectName();
            dialog->close();
        }
        m_MainWindow->setFocus(Qt::TabFocusReason);
    }
    if (m_ButtonBar)
        m_ButtonBar->hide();
    if (BaseModel* model = getModel())
        model->hideCursor();
    // Each entry connects anew; without this, every visit to the menu would add another call per
    // scene change.
    disconnect(m_SceneChanged);
    if (m_HelpBanner)
        m_HelpBanner->hide();
    SystemState::onExit(event);
}
