/*
 * Opens the help viewer on entry and disposes of it along one of two paths. If the user closes it,
 * handleDialogClosed drops the pointer and requests the Normal state; if the state is left first,
 * onExit finds the pointer still set and closes the viewer itself. Lite models skip the button bar
 * and cursor handling.
 */
#include "statemachine/HelpMenuState.h"

#include "core/Log.h"
#include "settingsdialogs/HelpDialog.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "widgets/BaseButtonBar.h"

namespace {

BaseButtonBar* barOf(SystemStateMachine* fsm)
{
    return fsm && fsm->getHost() ? fsm->getHost()->getBottomButtonBar() : nullptr;
}

} // namespace

HelpMenuState::HelpMenuState(SystemStateMachine* fsm)
    : SystemState(Quellmar::HelpMenu, fsm, fsm, nullptr, 3.0)
    , m_MainWindow(fsm ? fsm->getMainWindow() : nullptr)
{
    setObjectName(QStringLiteral("HelpMenuState"));
}

HelpMenuState::~HelpMenuState() = default;

void HelpMenuState::onEntry(QEvent* event)
{
    const bool lite = isLiteModel();
    if (!lite) {
        if (BaseButtonBar* bar = barOf(getFsm()))
            bar->show();
    }
    m_HelpDialog = new HelpDialog(m_MainWindow);
    m_HelpDialog->show();
    m_HelpDialog->setFocus(Qt::OtherFocusReason);
    m_DialogConnection = connect(m_HelpDialog, &QDialog::finished, this, &HelpMenuState::handleDialogClosed);
    if (!lite)
        setCursorMode(0);
    SystemState::onEntry(event);
}

void HelpMenuState::handleDialogClosed()
{
    LOGD << "Help dialog closed";
    // Deferred, as the dialog is still emitting finished. Clearing the pointer before the
    // transition makes onExit skip its own closing.
    m_HelpDialog->deleteLater();
    m_HelpDialog = nullptr;
    getFsm()->transitionTo(Quellmar::Normal, getId());
}

void HelpMenuState::onExit(QEvent* event)
{
    const bool lite = isLiteModel();
    if (!lite) {
        if (BaseButtonBar* bar = barOf(getFsm()))
            bar->hide();
    }
    if (m_HelpDialog) {
        LOGD << "Help closed by key";
        // Closing the dialog emits finished, which would request Normal on top of the transition
        // already under way.
        disconnect(m_DialogConnection);
        m_HelpDialog->close();
        m_HelpDialog->deleteLater();
        m_HelpDialog = nullptr;
    }
    if (!lite)
        restoreCursorMode();
    SystemState::onExit(event);
}
