/*
 * Filters the events of the whole application and keeps the state that decides what becomes of
 * them: key lock, system state, open dialogs and pointer visibility. An event passes the built-in
 * checks and the pre-filter hooks first, then the pushed filters from newest to oldest, then the
 * post-filter hooks; the first to return true ends the walk. Keys sent on from here pass through
 * the same filter again, with m_SendingEvent set so that the first stage lets them by. The rest
 * acts on the shell through ModelHost, which may be null, so the methods test it before use.
 */
#include "models/BaseModel.h"

#include "core/Assert.h"
#include "core/ClockTimer.h"
#include "core/Log.h"
#include "core/SystemEvents.h"
#include "models/ModelHost.h"
#include "monitoring/SystemSound.h"
#include "platform/DevicePaths.h"
#include "platform/SysfsAttribute.h"
#include "settings/EnumOption.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "utilities/UbootEnv.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

#include <cmath>

namespace {

// Callers cast a matching event to QMouseEvent without a further check, so only types that Qt
// delivers as QMouseEvent may be listed here.
bool isPointerEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// ShortcutOverride also carries a QKeyEvent but is not matched, so the post-filter key hook sees
// real presses and releases only.
bool isKeyEvent(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

bool isBlank(const QCursor& cursor)
{
    return cursor.shape() == Qt::BlankCursor;
}

} // namespace

BaseModel::BaseModel(const BaseModel::ModelId& id, const QString& name, ModelHost* host,
                     const BaseModel::CursorMode& mode, QObject* parent)
    : QObject(parent)
    , m_Host(host)
    , m_ModelId(id)
    , m_Name(name)
    , m_CursorMode(mode)
    , m_CursorTimer(new QTimer(this))
    , m_ModalRetryTimer(new ClockTimer(this))
{
    // Until setCursorTimeout is called the interval is zero, and the pointer then hides on the
    // next pass of the event loop after the timer starts.
    m_CursorTimer->setSingleShot(true);
    connect(m_CursorTimer, &QTimer::timeout, this, &BaseModel::hideCursor);
    m_ModalRetryTimer->setSingleShot(true);
    m_ModalRetryTimer->setInterval(c_ModalRetryMs);
    connect(m_ModalRetryTimer, &ClockTimer::timeout, this, &BaseModel::hideCursor);
    // The starting mode is the bottom of the stack; restoreCursorMode never removes it.
    m_CursorModes << mode;
    // The shell connects the machine's stateChanged to handleSystemStateChanged.
    if (!m_Host || !m_Host->hasStateMachine())
        LOGE << "FSM is nullptr";
    // Installed on the application object, the filter sees events before the objects they are
    // meant for.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

BaseModel::~BaseModel()
{
    // The connected lambdas use members that are destroyed before QObject's own destructor would
    // drop the connections, so these are cut by hand.
    for (const QMetaObject::Connection& connection : qAsConst(m_DialogConnections))
        disconnect(connection);
}

BaseModel::ModelId BaseModel::getBaseModelId(const JsonSourceLocation& location)
{
    const QString invokedFrom =
        QStringLiteral("Invoked from [%1:%2]").arg(QString::fromUtf8(location.file)).arg(location.line);
    const QString text = UbootEnv::getVar(QStringLiteral("model_id"), QString());
    const QMetaEnum meta = QMetaEnum::fromType<ModelId>();
    // Only a null string counts as a missing variable; an empty one goes on to the lookup and is
    // reported as invalid.
    if (text.isNull()) {
        LOGE << invokedFrom << "Failed to get model ID from u-boot environment, default to " << meta.valueToKey(LITE);
        return LITE;
    }
    bool ok = false;
    const int value = meta.keyToValue(text.toLatin1().constData(), &ok);
    // keyToValue also accepts "LITE|PRO" and scoped spellings; only the
    // plain keys name a variant.
    if (ok && text == QLatin1String(meta.valueToKey(value)))
        return static_cast<ModelId>(value);
    LOGE << invokedFrom << "Invalid model ID " << text << " default to "
         << "LITE";
    return LITE;
}

QString BaseModel::getResourceDirName() const
{
    // Lower-cased, so the resource directories must be named in lower case.
    return Quellmar::enumToString(m_ModelId).toLower();
}

QObject* BaseModel::mainWindow() const
{
    return m_Host ? m_Host->getMainWidget() : nullptr;
}

QString BaseModel::getStyleSheet()
{
    QFile file(QStringLiteral(":/qss/base_style.qss"));
    // An unreadable resource gives an empty style sheet and no log entry.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QList<Quellmar::ProgKeyFunc> BaseModel::getSupportedProgKeyFuncs() const
{
    QList<Quellmar::ProgKeyFunc> functions;
    const QMetaEnum meta = QMetaEnum::fromType<Quellmar::ProgKeyFunc>();
    // Taken from the meta-object in order of declaration, so a new enumerator appears here by
    // itself. None is part of the list.
    for (int i = 0; i < meta.keyCount(); ++i)
        functions << static_cast<Quellmar::ProgKeyFunc>(meta.value(i));
    return functions;
}

QIcon BaseModel::getContextMenuKeyIcon()
{
    // The triangle key's face: a white upward triangle on a dark key cap.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    // Inset by half a pixel on each side, the cap spans 0.5 to 23.5 and its smooth edge stays
    // inside the 24-pixel pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({QPointF(12, 5), QPointF(19, 18), QPointF(5, 18)}));
    // Painting must end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

bool BaseModel::loadModelSettings()
{
    return true;
}

// True means the event was consumed, as in eventFilter; a key that is neither Save nor Record is
// left to the caller.
bool BaseModel::filterSharedKey(QObject* receiver, QKeyEvent* event)
{
    switch (event->key()) {
    case Quellmar::Key_Save:
        return filterSaveKeyPressed(receiver, event);
    case Quellmar::Key_Record:
        return redispatchRecordingKey(receiver, event);
    default:
        return false;
    }
}

bool BaseModel::canModifyGainKey()
{
    // Outside the Normal state the answer is yes whatever has the focus. In Normal it takes a
    // focused widget other than the main window; with no focus at all the answer is no.
    if (getCurrentSystemState() != Quellmar::Normal)
        return true;
    QWidget* focus = QApplication::focusWidget();
    return focus && focus != mainWindow();
}

void BaseModel::appendReapplySettings(QStringList& names)
{
    Q_UNUSED(names)
}

// --- Information bars and overlay scales ---

QRectF BaseModel::getActiveAreaRect(bool menu, bool top, bool side)
{
    // The flags decide which bars are subtracted, not their present visibility, so setBarVisible
    // can ask for the area as it will be. A bar the host lacks counts as zero. With a top bar 40
    // high and a side bar 100 wide, the result starts at (0, 40) and is c_ImageWidth - 100 by
    // c_ImageHeight - 40.
    Q_UNUSED(menu)
    QWidget* topBar = m_Host ? m_Host->getTopInfo() : nullptr;
    QWidget* sideBar = m_Host ? m_Host->getSideInfo() : nullptr;
    // QRect::height() is bottom - top + 1, the bars' extent in pixels.
    const qreal height = top && topBar ? topBar->geometry().height() : 0;
    const qreal width = side && sideBar ? sideBar->geometry().width() : 0;
    return QRectF(0, height, c_ImageWidth - width, c_ImageHeight - height);
}

QRectF BaseModel::getActiveAreaRect()
{
    QWidget* topBar = m_Host ? m_Host->getTopInfo() : nullptr;
    QWidget* sideBar = m_Host ? m_Host->getSideInfo() : nullptr;
    // isVisible is also false while a parent window is hidden, so before the window is shown this
    // gives the full image.
    return getActiveAreaRect(false, topBar && topBar->isVisible(), sideBar && sideBar->isVisible());
}

bool BaseModel::setBarVisible(bool visible, bool top)
{
    // A reference to the member for the chosen bar, so the assignment at the end updates the right
    // one.
    bool& stored = top ? m_TopInfoVisible : m_SideInfoVisible;
    if (visible == stored)
        return true;
    if (m_Host) {
        if (QWidget* bar = top ? m_Host->getTopInfo() : m_Host->getSideInfo())
            bar->setVisible(visible);
        // The changed bar enters with its new value and the other with its stored one, because the
        // stored flag is not updated until later. Showing the top bar with the side bar hidden
        // gives an area without the top strip at full width.
        const QRectF area = top ? getActiveAreaRect(false, visible, m_SideInfoVisible)
                                : getActiveAreaRect(false, m_TopInfoVisible, visible);
        m_Host->setProbeActiveArea(area.toAlignedRect());
    }
    // Stored even without a host, so a repeated call with the same value returns early.
    stored = visible;
    return true;
}

bool BaseModel::setTopInfoVisible(int visible)
{
    // Any non-zero value shows the bar.
    return setBarVisible(visible != 0, true);
}

bool BaseModel::setSideInfoVisible(int visible)
{
    return setBarVisible(visible != 0, false);
}

bool BaseModel::setCompanyIconScale(int percent)
{
    return m_Host && m_Host->scaleLogo(percent);
}

bool BaseModel::setKeyLockIconScale(int percent)
{
    return m_Host && m_Host->scaleKeyLockIcon(percent);
}

bool BaseModel::setBatteryIconScale(int percent)
{
    // The variant's catalogue comes before the battery: a value applied
    // that early is refused (a warning, nothing is wrong) and the re-apply
    // after start sets it.
    if (!m_Host || !m_Host->scaleBatteryIcon(percent)) {
        LOGW << "Battery is nullptr";
        return false;
    }
    return true;
}

bool BaseModel::setIdleIconScale(int percent)
{
    if (!m_Host || !m_Host->hasStateMachine()) {
        LOGE << "FSM is nullptr";
        return false;
    }
    return m_Host->scaleIdleIcon(percent);
}

bool BaseModel::setStateIconScale(int percent)
{
    if (!m_Host || !m_Host->hasStateMachine()) {
        LOGE << "FSM is nullptr";
        return false;
    }
    // The host reports no result here, so success means only that a state machine was there to
    // ask.
    m_Host->scaleStateIcons(percent);
    return true;
}

bool BaseModel::requestHelp()
{
    if (!m_Host || !m_Host->getMainWidget())
        LOGE << "MainWindow is nullptr";
    else if (!m_Host->hasStateMachine())
        LOGE << "FSM is nullptr";
    else
        m_Host->transitionTo(Quellmar::HelpMenu);
    // True even when help could not be opened; the log is the only sign of that.
    return true;
}

void BaseModel::handleSystemStateChanged(const Quellmar::SystemStateId& state)
{
    // The copy that the event filter and handleProgrammableKey test, so both lag behind the
    // machine until this slot has run.
    m_CurrentSystemState = state;
}

// --- The event filter ---

bool BaseModel::eventFilter(QObject* watched, QEvent* event)
{
    if (filterApplicationEvents(watched, event))
        return true;
    // The walk goes over the stack as it was when it began: a filter pushed
    // meanwhile waits for the next event, and one popped (or deleted)
    // meanwhile is skipped, so no filter is offered the event twice.
    const QList<QObject*> filters = m_EventFilters;
    // With A pushed before B, B gets the event first, and A sees it only if B returns false.
    for (int i = filters.size() - 1; i >= 0; --i) {
        QObject* filter = filters.at(i);
        if (!m_EventFilters.contains(filter))
            continue;
        if (filter->eventFilter(watched, event))
            return true;
    }
    // Reached when no filter took the event. Re-sent events and those of the Welcome state come
    // this far too, unlike in the pre-filter hooks.
    const QEvent::Type type = event->type();
    if (isPointerEvent(type))
        return handlePostFilterMouseEvents(watched, static_cast<QMouseEvent*>(event));
    if (isKeyEvent(type))
        return handlePostFilterKeyEvents(watched, static_cast<QKeyEvent*>(event));
    return false;
}

bool BaseModel::filterApplicationEvents(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Dialogs are tracked before the m_SendingEvent test, so one that a re-sent key opens or
    // closes is still counted.
    if (type == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // A dialog already listed is not connected a second time.
        if (dialog && !m_OpenDialogs.contains(dialog)) {
            m_OpenDialogs << dialog;
            m_DialogConnections.insert(
                dialog, connect(dialog, &QObject::destroyed, this, [this, dialog]() { forgetDialog(dialog); }));
        }
        return false;
    }
    if (type == QEvent::Hide) {
        if (auto* dialog = qobject_cast<QDialog*>(watched))
            forgetDialog(dialog);
        return false;
    }
    // An event sent on from here has been judged once already. Without this test it would meet the
    // pre-filter hooks again, and a hook that re-sends keys could call itself without end.
    if (m_SendingEvent)
        return false;
    // Releases never reach the pre-filter key hook; they are swallowed while the lock is on and
    // otherwise go on to the pushed filters.
    if (type == QEvent::KeyRelease)
        return m_KeyLocked;
    if (type == QEvent::WindowActivate) {
        restartAutoHideCursor();
        return false;
    }
    if (isPointerEvent(type)) {
        if (m_KeyLocked)
            return true;
        // Locked pointer events return before this line, so they do not bring a hidden pointer
        // back.
        restartAutoHideCursor();
        return handlePreFilterMouseEvents(watched, static_cast<QMouseEvent*>(event));
    }
    if (type == QEvent::KeyPress) {
        if (m_KeyLocked)
            return true;
        // In the Welcome state a press skips the pre-filter hook but still goes on to the pushed
        // filters. The lock is tested before this, so it holds in that state as well.
        if (m_CurrentSystemState == Quellmar::Welcome)
            return false;
        return handlePreFilterKeyEvents(watched, static_cast<QKeyEvent*>(event));
    }
    return false;
}

// Called on hiding and on destruction, where the pointer may only be compared and not used as a
// dialog. A second call for the same dialog finds nothing and does no harm; a dialog shown again
// after hiding is added afresh.
void BaseModel::forgetDialog(QDialog* dialog)
{
    m_OpenDialogs.removeAll(dialog);
    const auto found = m_DialogConnections.find(dialog);
    if (found != m_DialogConnections.end()) {
        disconnect(found.value());
        m_DialogConnections.erase(found);
    }
}

bool BaseModel::hasOpenDialogs() const
{
    return !m_OpenDialogs.isEmpty();
}

QString BaseModel::describe(QObject* object)
{
    // Padded to 16 hexadecimal digits: an address of 0x7f0 becomes 00000000000007F0. An object
    // without a name yields Class(0x...), a named one name[Class(0x...)].
    const QString address = QStringLiteral("%1").arg(quintptr(object), 16, 16, QLatin1Char('0')).toUpper();
    const QString className = QString::fromLatin1(object->metaObject()->className());
    const QString name = object->objectName();
    if (name.isNull())
        return QStringLiteral("%1(0x%2)").arg(className, address);
    return QStringLiteral("%1[%2(0x%3)]").arg(name, className, address);
}

// The caller keeps ownership of the filter. A null pointer is ignored, and a second push of the
// same filter is refused and leaves its place in the stack unchanged.
void BaseModel::pushEventFilter(QObject* filter)
{
    if (!filter)
        return;
    const QString description = describe(filter);
    if (m_EventFilters.contains(filter)) {
        LOGW << "Event filter for " << description << " is already installed!";
        return;
    }
    LOGI << "Install event filter for " << description;
    m_EventFilters << filter;
    // The text is kept because popEventFilter also runs from the destroyed signal, when the object
    // can no longer report its real class.
    m_EventFilterNames.insert(filter, description);
    connect(filter, &QObject::destroyed, this, &BaseModel::popEventFilter);
}

// May be called directly or by the filter's destruction. It removes the filter wherever it stands
// in the stack, so filters need not be popped in reverse order.
void BaseModel::popEventFilter(QObject* filtObj)
{
    disconnect(filtObj, &QObject::destroyed, this, &BaseModel::popEventFilter);
    m_EventFilters.removeAll(filtObj);
    const auto found = m_EventFilterNames.find(filtObj);
    if (found != m_EventFilterNames.end()) {
        LOGI << "Remove event filter for " << found.value();
        m_EventFilterNames.erase(found);
    }
}

// Sees presses only, and none that are locked, re-sent or made in the Welcome state. Returning
// true hides the press from the pushed filters and from its receiver.
bool BaseModel::handlePreFilterKeyEvents(QObject*, QKeyEvent*)
{
    return false;
}

// Sees presses and releases that no pushed filter took, re-sent ones included.
bool BaseModel::handlePostFilterKeyEvents(QObject*, QKeyEvent*)
{
    return false;
}

bool BaseModel::handlePreFilterMouseEvents(QObject*, QMouseEvent*)
{
    return false;
}

bool BaseModel::handlePostFilterMouseEvents(QObject*, QMouseEvent*)
{
    return false;
}

void BaseModel::toggleKeyLock()
{
    m_KeyLocked = !m_KeyLocked;
    if (m_Host)
        m_Host->setKeyLockIconVisible(m_KeyLocked);
    if (m_KeyLocked) {
        // Key clicks off while locked; the lock sounds whether or not the
        // attribute could be written.
        quellmar::writeAttribute(quellmar::c_KeyClickAttribute, "0");
        SystemSound::keyboardLocked(false);
        return;
    }
    // Unlocking writes back the value of the setting, not the value the attribute held before the
    // lock, so a change made meanwhile takes effect here.
    if (SettingsObject* clicks = Settings::Instance()->getSetting(SettingName::KeyClicks))
        quellmar::writeAttribute(quellmar::c_KeyClickAttribute, std::to_string(clicks->get()));
    SystemSound::keyboardUnlocked(false);
}

// A key the filter has delivered itself is consumed, whatever its receiver
// made of it. Qt offers a key the widget it was meant for leaves unaccepted
// to each of that widget's parents in turn, through this filter again: left
// unaccepted here, the key would be delivered once more from every parent,
// so one press would act two or three times (a key sent on to the main
// window, which leaves it for the state machine, always is).
bool BaseModel::sendKeyEvent(QObject* receiver, QKeyEvent* event, Qt::Key key)
{
    SwappedKeyEvent copy(event, key);
    // Set only around the synchronous send; left on, it would switch off the key lock and the
    // pre-filter hooks for later events.
    m_SendingEvent = true;
    QCoreApplication::sendEvent(receiver, &copy);
    m_SendingEvent = false;
    event->accept();
    return true;
}

bool BaseModel::sendKeyEvent(QObject* receiver, QKeyEvent* event, Quellmar::KeyCodes key)
{
    return sendKeyEvent(receiver, event, static_cast<Qt::Key>(key));
}

// Passes on the event object itself, not a copy. Accepting it afterwards overrides a receiver that
// ignored it, for the reason given above sendKeyEvent.
bool BaseModel::sendEvent(QObject* receiver, QEvent* event)
{
    m_SendingEvent = true;
    QCoreApplication::sendEvent(receiver, event);
    m_SendingEvent = false;
    event->accept();
    return true;
}

bool BaseModel::redispatchRecordingKey(QObject* receiver, QKeyEvent* event)
{
    QObject* window = mainWindow();
    // A key already bound for the main window takes its normal way; sending it there again would
    // deliver it twice.
    if (!window || receiver == window)
        return false;
    return sendEvent(window, event);
}

bool BaseModel::filterSaveKeyPressed(QObject* receiver, QKeyEvent* event)
{
    // With the Video action, Save turns into Record and goes to the main window even if it was
    // heading there, since the key itself has to change. Otherwise it stays Save and is only
    // redirected.
    if (m_SaveKeyAction == SaveBtnAction::Video) {
        QObject* window = mainWindow();
        if (!window)
            return false;
        return sendKeyEvent(window, event, Quellmar::Key_Record);
    }
    return redispatchRecordingKey(receiver, event);
}

bool BaseModel::setSaveKeyAction(const BaseModel::SaveBtnAction& action)
{
    m_SaveKeyAction = action;
    return true;
}

// --- Cursor modes and override cursors ---

void BaseModel::changeCursorMode(const BaseModel::CursorMode& mode)
{
    if (mode == m_CursorMode)
        return;
    switch (mode) {
    case Hidden:
        // Replaces the top entry of Qt's override stack and does not push one, so the count of
        // pushed cursors stays right. It has no effect while that stack is empty.
        QGuiApplication::changeOverrideCursor(QCursor(Qt::BlankCursor));
        m_CursorHidden = true;
        m_CursorTimer->stop();
        break;
    case AutoHide:
        // A hidden pointer comes back with the next pointer activity.
        if (!m_CursorHidden)
            m_CursorTimer->start();
        break;
    case Visible:
        // If the override cursor is itself blank there is no shape to bring back, and the pointer
        // stays hidden even in this mode.
        if (m_CursorHidden && !m_OverrideIsBlank) {
            QGuiApplication::changeOverrideCursor(m_Cursor);
            m_CursorHidden = false;
        }
        m_CursorTimer->stop();
        break;
    default:
        QM_UNREACHABLE("a cursor mode outside its enumeration");
        LOGE << "Invalid CursorMode " << Quellmar::enumToString(mode);
        return;
    }
    m_CursorMode = mode;
}

void BaseModel::setCursorMode(const BaseModel::CursorMode& mode)
{
    // Pushed even when the mode does not change, so each call can be paired with one
    // restoreCursorMode. From a stack of AutoHide, setting Hidden gives AutoHide, Hidden, and the
    // restore goes back to AutoHide with the pointer still hidden until it is next used.
    m_CursorModes << mode;
    changeCursorMode(mode);
}

void BaseModel::restoreCursorMode()
{
    // One entry left means there is no earlier mode to return to.
    if (m_CursorModes.size() <= 1) {
        LOGE << "Cursor mode stack is empty!";
        return;
    }
    m_CursorModes.removeLast();
    changeCursorMode(m_CursorModes.last());
}

void BaseModel::setCursorTimeout(const int& seconds)
{
    // A stopped timer only takes the interval; a running one restarts.
    if (m_CursorTimer->isActive())
        m_CursorTimer->start(seconds * 1000);
    else
        m_CursorTimer->setInterval(seconds * 1000);
}

int BaseModel::getCursorTimeout() const
{
    // The interval is set in whole seconds, so the division loses nothing: 5 is stored as 5000 and
    // read back as 5.
    return m_CursorTimer->interval() / 1000;
}

void BaseModel::hideCursor()
{
    if (m_CursorHidden)
        return;
    // Never while a modal dialog is open: tried again one time-out later.
    // Without a time-out (the Lite has no setting for it, so the pointer
    // hides at once) the next try waits a moment: a zero single-shot armed
    // again from its own time-out kept the GUI thread busy for as long as
    // the dialog was open.
    if (QApplication::activeModalWidget()) {
        if (m_CursorTimer->interval() > 0)
            m_CursorTimer->start();
        else
            m_ModalRetryTimer->start();
        return;
    }
    m_CursorHidden = true;
    QGuiApplication::changeOverrideCursor(QCursor(Qt::BlankCursor));
    m_CursorTimer->stop();
}

void BaseModel::restartAutoHideCursor()
{
    // Pointer activity matters only in AutoHide, and a cursor that was set blank on purpose must
    // not be uncovered by a movement.
    if (m_CursorMode != AutoHide || m_OverrideIsBlank)
        return;
    if (m_CursorHidden) {
        m_CursorHidden = false;
        QGuiApplication::changeOverrideCursor(m_Cursor);
    }
    // Starting a running timer begins the full interval again, so the pointer hides only after an
    // unbroken pause.
    m_CursorTimer->start();
}

// Runs after each push or pop made through this class and brings the saved shape and the hidden
// flag in line with the new top of Qt's stack. With an empty stack the old values stay.
void BaseModel::handleCursorChanged()
{
    const QCursor* top = QGuiApplication::overrideCursor();
    if (!top)
        return;
    m_Cursor = *top;
    m_OverrideIsBlank = isBlank(m_Cursor);
    if (m_OverrideIsBlank) {
        // A blank shape counts as hidden, and no timer is needed to hide it.
        if (!m_CursorHidden) {
            m_CursorHidden = true;
            m_CursorTimer->stop();
        }
        return;
    }
    // A visible pointer that merely changes shape needs nothing more; a running hide timer keeps
    // its remaining time.
    if (!m_CursorHidden)
        return;
    switch (m_CursorMode) {
    case Hidden:
        // The new shape stays saved for the next Visible.
        m_CursorTimer->stop();
        QGuiApplication::changeOverrideCursor(QCursor(Qt::BlankCursor));
        break;
    case AutoHide:
        // A new shape is shown at once, even if the pointer had timed out, and then gets a full
        // interval.
        m_CursorHidden = false;
        m_CursorTimer->start();
        break;
    case Visible:
        m_CursorHidden = false;
        m_CursorTimer->stop();
        break;
    default:
        QM_UNREACHABLE("a cursor mode outside its enumeration");
        LOGE << Quellmar::enumToString(m_CursorMode) << " is not handled!";
        break;
    }
}

void BaseModel::setOverrideCursor(const QCursor& cursor)
{
    // Counts only cursors pushed through this method. Code that calls QGuiApplication directly
    // must pop its own, or the count and Qt's stack drift apart.
    ++m_OverrideCount;
    QGuiApplication::setOverrideCursor(cursor);
    handleCursorChanged();
}

void BaseModel::restoreOverrideCursor()
{
    // The default cursor (count 0) stays.
    if (m_OverrideCount < 1)
        return;
    QGuiApplication::restoreOverrideCursor();
    --m_OverrideCount;
    handleCursorChanged();
}

void BaseModel::restoreAllOverrideCursor()
{
    // The last cursor is left to restoreOverrideCursor, so handleCursorChanged runs once, on the
    // final shape. With a count of 3 the loop pops two and the call below pops the third.
    while (m_OverrideCount > 1) {
        QGuiApplication::restoreOverrideCursor();
        --m_OverrideCount;
    }
    restoreOverrideCursor();
}

void BaseModel::installDefaultCursor()
{
    const QCursor cursor = getDefaultCursor();
    // The pointer is centred on the image only if it can be seen.
    if (!isBlank(cursor))
        QCursor::setPos(c_ImageWidth / 2, c_ImageHeight / 2);
    setOverrideCursor(cursor);
}

// --- Programmable keys ---

bool BaseModel::handleProgrammableKey(const Quellmar::ProgKeyFunc& function, QObject* receiver, QKeyEvent* event)
{
    using Quellmar::ProgKeyFunc;
    const Quellmar::SystemStateId state = m_CurrentSystemState;
    // False means the function does not apply in this state and the key remains the caller's. True
    // means it was used up, even if the action found nothing to do, such as a Kelbry function
    // without a matching option.
    switch (function) {
    case ProgKeyFunc::Caliper:
        if (state != Quellmar::Normal)
            return false;
        return sendKeyEvent(receiver, event, Quellmar::Key_Caliper);
    case ProgKeyFunc::Snapshot:
        if (state != Quellmar::Normal && state != Quellmar::Menu && state != Quellmar::Replay &&
            state != Quellmar::Cineloop)
            return false;
        // Sent as Save with m_SendingEvent set, so it passes the key lock and the pre-filter hooks
        // untouched.
        return sendKeyEvent(receiver, event, Quellmar::Key_Save);
    case ProgKeyFunc::Tag:
        if (state != Quellmar::Normal)
            return false;
        toggleTagPage();
        return true;
    case ProgKeyFunc::KelbryPreg:
    case ProgKeyFunc::KelbryAging:
    case ProgKeyFunc::KelbryToggle:
        if (state != Quellmar::Normal || hasOpenDialogs())
            return false;
        activateKelbryModel(function);
        return true;
    case ProgKeyFunc::None:
        return false;
    }
    return false;
}

void BaseModel::toggleTagPage()
{
    if (m_TagDialog) {
        QWidget* page = m_TagDialog;
        // Cleared before closing, so the next press opens a new page even if this one has not been
        // deleted yet.
        m_TagDialog = nullptr;
        // Closed and deleted from the event loop, never at once: a box
        // opened from the page may be running.
        page->close();
        page->deleteLater();
        return;
    }
    if (!m_Host)
        return;
    QWidget* page = m_Host->createTagPage();
    if (!page)
        return;
    m_TagDialog = page;
    // The comparison protects a newer page: if A is closed and B opened before A is deleted, A's
    // signal finds B in m_TagDialog and leaves it there.
    connect(page, &QObject::destroyed, this, [this, page]() {
        if (m_TagDialog == page)
            m_TagDialog = nullptr;
    });
    page->show();
}

void BaseModel::activateKelbryModel(Quellmar::ProgKeyFunc function)
{
    // The name AiSettingsFactory::KelbryModel registers the setting under.
    const SettingKey name = SettingName::KelbryModel;
    Settings* settings = Settings::Instance();
    SettingsObject* setting = settings->getSetting(name);
    if (!setting) {
        LOGE << "There is no " << name.toString() << " setting!";
        return;
    }
    Quellmar::KelbryModel current = Quellmar::KelbryModel::None;
    if (!settings->get(name, current)) {
        LOGW << "Failed to read the current " << name.toString();
        // Set again after a failed read, so the choice of candidates starts from a known value.
        current = Quellmar::KelbryModel::None;
    }
    const QList<Quellmar::KelbryModel> candidates = Quellmar::getKelbryModelsForProgKey(function, current);
    const QVariantList options = setting->getOptions();
    bool found = false;
    Quellmar::KelbryModel target = Quellmar::KelbryModel::None;
    // The order of the candidates is their preference: the first that the setting offers wins.
    // With candidates X, Y and only Y among the options, Y is chosen. Options that are not an
    // EnumOption are passed over.
    for (Quellmar::KelbryModel candidate : candidates) {
        for (const QVariant& option : options) {
            if (!option.canConvert<EnumOption>())
                continue;
            if (option.value<EnumOption>().getValue() == int(candidate)) {
                target = candidate;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return;
    // Already active and unlocked, there is nothing to do. A locked setting goes on to the attempt
    // below even for the same value, so that a refusal is shown to the user.
    if (target == current && !setting->isLocked())
        return;
    if (settings->set(name, QVariant::fromValue(target), false) == Settings::SUCCESS)
        return;
    const QString key = Quellmar::enumToString(target);
    QString reason;
    // Only a locked setting that gives a reason leads to the warning, as "model: reason". A
    // refusal without one is reported as an error. Without a host either text goes to the log
    // alone.
    if (setting->isLocked())
        reason = setting->getLockReason();
    if (!reason.isEmpty()) {
        const QString text = key + QStringLiteral(": ") + reason;
        if (m_Host)
            m_Host->toastWarning(text, c_ToastMs);
        LOGW << text;
    } else {
        const QString text = QStringLiteral("Failed to activate the Kelbry model ") + key;
        if (m_Host)
            m_Host->toastError(text, c_ToastMs);
        LOGE << text;
    }
}
