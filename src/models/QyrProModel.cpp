#include "models/QyrProModel.h"

#include "core/Log.h"
#include "models/ModelHost.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

QyrProModel::QyrProModel(ModelHost* host, QObject* parent)
    : BaseModel(PRO, QStringLiteral("Qyr Pro"), host, AutoHide, parent)
{
}

QWidget* QyrProModel::createBottomButtonBar()
{
    if (!m_BottomButtonBar && m_Host)
        m_BottomButtonBar = m_Host->createBottomButtonBar(PRO);
    return m_BottomButtonBar;
}

QCursor QyrProModel::getDefaultCursor()
{
    return QCursor(Qt::ArrowCursor);
}

bool QyrProModel::isDisplayPresent()
{
    return true;
}

void QyrProModel::setCursorTimeout(const int& seconds)
{
    BaseModel::setCursorTimeout(seconds);
}

void QyrProModel::appendReapplySettings(QStringList& names)
{
    for (const SettingKey name :
         {SettingName::TopInfo, SettingName::SideInfo, SettingName::LogoScale, SettingName::StateIconScale,
          SettingName::IdleIconScale, SettingName::BatteryIconScale, SettingName::TriangleUpKeyMap,
          SettingName::TriangleDnKeyMap, SettingName::OblongKeyMap, SettingName::CursorTimeout})
        names << name.toString();
}

bool QyrProModel::setTriUpKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriUpKeyAction = function;
    return true;
}

bool QyrProModel::setTriDnKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriDnKeyAction = function;
    return true;
}

bool QyrProModel::setOblongKeyAction(Quellmar::ProgKeyFunc function)
{
    m_OblongKeyAction = function;
    return true;
}

bool QyrProModel::handlePreFilterKeyEvents(QObject* receiver, QKeyEvent* event)
{
    const Quellmar::SystemStateId state = getCurrentSystemState();
    const int key = event->key();
    const auto formShown = [this] { return m_PatientDatabaseDialog && m_PatientDatabaseDialog->isVisible(); };
    const bool formWasShown = formShown();
    if (!closePatientDatabaseDialog(key))
        LOGE << "Failed to close Patient Dialog";
    // The key closes the form first, then does its own work; a still or a
    // clip taken at once would hold the form, which the screen still shows
    // until the window's next paint has reached the compositor's output.
    if ((key == Quellmar::Key_Save || key == Quellmar::Key_Record) &&
        ((formWasShown && !formShown()) || !m_KeysHeldForTheScreen.isEmpty()))
        return holdUntilTheScreenShows(event);
    const bool liveWithoutDialog = state == Quellmar::Normal && !hasOpenDialogs();
    switch (key) {
    case Quellmar::Key_GainPlus:
        return canModifyGainKey() && sendKeyEvent(receiver, event, Quellmar::Key_Right);
    case Quellmar::Key_GainMinus:
        return canModifyGainKey() && sendKeyEvent(receiver, event, Quellmar::Key_Left);
    case Quellmar::Key_Left:
        return liveWithoutDialog && sendKeyEvent(receiver, event, Quellmar::Key_GainMinus);
    case Quellmar::Key_Right:
        return liveWithoutDialog && sendKeyEvent(receiver, event, Quellmar::Key_GainPlus);
    case Quellmar::Key_Up:
    case Quellmar::Key_Down:
        // Sent again, so the menu's filters see it as a copy.
        return state == Quellmar::Menu && sendKeyEvent(receiver, event, static_cast<Qt::Key>(key));
    case Quellmar::Key_FocusUp:
        return handleFocusKey(receiver, event, state, true);
    case Quellmar::Key_FocusDown:
        return handleFocusKey(receiver, event, state, false);
    case Quellmar::Key_F1:
    case Quellmar::Key_F2:
    case Quellmar::Key_F3:
    case Quellmar::Key_F4:
    case Quellmar::Key_F5:
        return handleSoftKey(receiver, event, state);
    case Quellmar::Key_Review:
        return handleReviewKey(event, state);
    case Quellmar::Key_Annotate:
    case Quellmar::Key_Caliper:
        if (QApplication::activeModalWidget() || !mainWindow())
            return false;
        return sendEvent(mainWindow(), event);
    case Quellmar::Key_Patient:
        return processPatientKey(event, state);
    default:
        return filterSharedKey(receiver, event);
    }
}

bool QyrProModel::handleFocusKey(QObject* receiver, QKeyEvent* event, Quellmar::SystemStateId state, bool up)
{
    const Quellmar::KeyCodes arrow = up ? Quellmar::Key_Up : Quellmar::Key_Down;
    switch (state) {
    case Quellmar::Normal: {
        if (hasOpenDialogs())
            return sendKeyEvent(receiver, event, arrow);
        SettingsObject* focus = Settings::Instance()->getSetting(SettingName::TxFocus);
        if (!focus)
            return false;
        // A refused or wrapped step leaves the key unconsumed.
        return (up ? focus->decr() : focus->incr()) == SettingsObject::SET_SUCC;
    }
    case Quellmar::Menu:
    case Quellmar::Review:
    case Quellmar::Cineloop:
    case Quellmar::Caliper:
    case Quellmar::ReplayCaliper:
        return sendKeyEvent(receiver, event, arrow);
    default:
        return false;
    }
}

bool QyrProModel::handleSoftKey(QObject* receiver, QKeyEvent* event, Quellmar::SystemStateId state)
{
    QWidget* bar = m_BottomButtonBar;
    if (!bar) {
        LOGE << "Menu is null!";
        return false;
    }
    if (bar->isVisible()) {
        if (state != Quellmar::Menu && receiver != bar)
            return sendEvent(bar, event);
        return false;
    }
    if (!m_Host || !m_Host->hasStateMachine()) {
        LOGE << "FSM is nullptr";
        return false;
    }
    if (state != Quellmar::Normal)
        return false;
    m_Host->transitionTo(Quellmar::Menu);
    repostEvent(receiver, event);
    return true;
}

bool QyrProModel::handleReviewKey(QKeyEvent* event, Quellmar::SystemStateId state)
{
    if (!m_Host || !m_Host->hasStateMachine()) {
        LOGE << "FSM is nullptr";
        return false;
    }
    switch (state) {
    case Quellmar::Replay:
        return false;
    case Quellmar::ReplayCaliper:
        return mainWindow() && sendEvent(mainWindow(), event);
    case Quellmar::Review:
        LOGD << "Exit Review back to " << Quellmar::enumToString(m_ReturnState);
        m_Host->transitionTo(m_ReturnState, Quellmar::Review);
        return true;
    default:
        LOGD << "Enter Review from " << Quellmar::enumToString(state);
        m_ReturnState = state;
        m_Host->transitionTo(Quellmar::Review);
        return true;
    }
}

bool QyrProModel::handlePostFilterKeyEvents(QObject* receiver, QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (event->key()) {
    case Quellmar::Key_TriangleDn:
        return handleProgrammableKey(m_TriDnKeyAction, receiver, event);
    case Quellmar::Key_TriangleUp:
        if (getCurrentSystemState() == Quellmar::Menu)
            return requestHelp();
        return handleProgrammableKey(m_TriUpKeyAction, receiver, event);
    case Quellmar::Key_Oblong:
        return handleProgrammableKey(m_OblongKeyAction, receiver, event);
    default:
        return false;
    }
}

bool QyrProModel::closePatientDatabaseDialog(int key)
{
    switch (key) {
    case Quellmar::Key_Review:
    case Quellmar::Key_Annotate:
    case Quellmar::Key_Save:
    case Quellmar::Key_Record:
    case Quellmar::Key_Caliper:
        return m_PatientDatabaseDialog ? m_PatientDatabaseDialog->close() : true;
    default:
        return true;
    }
}

bool QyrProModel::holdUntilTheScreenShows(QKeyEvent* event)
{
    const bool first = m_KeysHeldForTheScreen.isEmpty();
    m_KeysHeldForTheScreen.append({event->key(), event->modifiers()});
    event->accept();
    if (!first)
        return true;
    if (m_Host)
        m_Host->whenTheScreenShows(this, [this] { deliverKeysHeldForTheScreen(); });
    else
        deliverKeysHeldForTheScreen();
    return true;
}

void QyrProModel::deliverKeysHeldForTheScreen()
{
    const QList<QPair<int, Qt::KeyboardModifiers>> keys = std::exchange(m_KeysHeldForTheScreen, {});
    for (const auto& [key, modifiers] : keys) {
        // To the window, as the key from the form would have gone on.
        QKeyEvent copy(QEvent::KeyPress, key, modifiers);
        filterSharedKey(nullptr, &copy);
    }
}

bool QyrProModel::processPatientKey(QKeyEvent* event, const Quellmar::SystemStateId& state)
{
    if (state != Quellmar::Normal) {
        if (!m_Host || !m_Host->hasStateMachine()) {
            LOGE << "FSM is nullptr";
            return false;
        }
        // Handled again in live scanning, where it opens the dialog, once
        // the machine has moved. One request stands at a time: a key handed
        // back before the machine could move would ask again on each turn of
        // the loop (as when a box runs inside one of the machine's steps),
        // and flood it while the keypad and the remote control starve.
        if (!m_PatientKeyWaits) {
            m_PatientKeyWaits = true;
            m_PatientKeyModifiers = event->modifiers();
            m_Host->transitionTo(Quellmar::Normal);
        }
        return true;
    }
    if (m_PatientDatabaseDialog) {
        if (m_PatientDatabaseDialog->close())
            return true;
        LOGE << "Failed to close Patient Dialog";
        return false;
    }
    if (openPatientDatabaseDialog())
        return true;
    LOGE << "Failed to open Patient Dialog";
    return false;
}

bool QyrProModel::openPatientDatabaseDialog()
{
    if (m_PatientDatabaseDialog)
        return true;
    QDialog* dialog = m_Host ? m_Host->createPatientDatabaseDialog() : nullptr;
    if (!dialog) {
        // Until the patient database has a dialog the key does nothing
        // and leaves the screen as it was.
        LOGD << "No patient database dialog";
        return true;
    }
    // The bar only with the dialog, which takes it down again when it goes.
    if (m_BottomButtonBar)
        m_BottomButtonBar->show();
    else
        LOGE << "Bottom menu has not yet been created";
    m_PatientDatabaseDialog = dialog;
    // Gone when it is done, not when it is deleted: a box's loop may hold
    // the delete of a dialog closed under it, and a state entered meanwhile
    // would find the bar shown and leave it so over live scanning.
    connect(dialog, &QDialog::finished, this, &QyrProModel::patientDialogGone);
    connect(dialog, &QObject::destroyed, this, &QyrProModel::patientDialogGone);
    dialog->show();
    return dialog->isVisible();
}

void QyrProModel::patientDialogGone()
{
    if (!m_PatientDatabaseDialog)
        return;
    disconnect(m_PatientDatabaseDialog, nullptr, this, nullptr);
    m_PatientDatabaseDialog = nullptr;
    if (!m_BottomButtonBar) {
        LOGE << "Bottom menu has not yet been created";
        return;
    }
    if (getCurrentSystemState() == Quellmar::Normal)
        m_BottomButtonBar->hide();
}

void QyrProModel::handleSystemStateChanged(const Quellmar::SystemStateId& state)
{
    BaseModel::handleSystemStateChanged(state);
    if (!m_PatientKeyWaits)
        return;
    // In live scanning the key is handled again, from the window: what it
    // was pressed on may be gone or hidden by now (a menu that closed). In
    // any other state the operator has gone on to something else, and it is
    // dropped.
    m_PatientKeyWaits = false;
    if (state == Quellmar::Normal && mainWindow())
        QCoreApplication::postEvent(mainWindow(),
                                    new QKeyEvent(QEvent::KeyPress, Quellmar::Key_Patient, m_PatientKeyModifiers));
}

void QyrProModel::repostEvent(QObject* receiver, QKeyEvent* event)
{
    QCoreApplication::postEvent(
        receiver, new QKeyEvent(event->type(), event->key(), event->modifiers(), event->text(), false, 1));
}
