/*
 * Paints the soft key buttons and routes clicks, function keys and menu choices to the QActions
 * mapped onto them. pushActionList and the two popActionList overloads change the stack; when its
 * top changes, setupActionList drops the former list's connections and wires the new one.
 * Captions, highlights and enabled states set through the bar live in the buttons, so the next
 * mapping overwrites them. m_actionStack and m_menuCloseConnections run in parallel, index for
 * index, and must be changed together. Hiding the bar closes the menus of the stacked lists.
 */
#include "widgets/BaseButtonBar.h"

#include "core/Log.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const QString c_Orange = QStringLiteral("#ff732d");
const QString c_DisabledText = QStringLiteral("#5a5a5a");

// %1 is the accent colour (background here, text in c_DefaultTemplate), %2 the disabled text
// colour. Both templates end in the same :disabled rule, so a disabled button looks the same
// whichever sheet is set.
const char* const c_FocusTemplate = "ButtonBarPushButton{background-color: %1;border: 2px solid #444;"
                                    "border-radius: 8px;font-weight: bold;font-size: 18px;color: black;}"
                                    "ButtonBarPushButton:disabled{background-color: black;"
                                    "border-color: #2a2a2a;color: %2;}";
const char* const c_DefaultTemplate = "ButtonBarPushButton{background-color:  black;border: 2px solid #444;"
                                      "border-radius: 8px;font-weight: bold;font-size: 18px;color: %1;}"
                                      "ButtonBarPushButton:disabled{background-color: black;"
                                      "border-color: #2a2a2a;color: %2;}";

} // namespace

ButtonBarPushButton::ButtonBarPushButton(const QString& text, QWidget* parent)
    : BasePushButton(text, parent)
    , m_defaultStyleSheet(QString::fromLatin1(c_DefaultTemplate).arg(c_Orange, c_DisabledText))
    , m_focusStyleSheet(QString::fromLatin1(c_FocusTemplate).arg(c_Orange, c_DisabledText))
{
    m_focusStyle = m_focusStyleSheet;
    m_normalStyle = m_defaultStyleSheet;
    QPushButton::setStyleSheet(m_defaultStyleSheet);
    setAttribute(Qt::WA_Hover);
}

void ButtonBarPushButton::setHighlight(bool on)
{
    m_highlight = on;
    update();
}

// Joins both halves with two spaces. paintEvent measures the same two-space gap to find the half
// to underline, so the separator must be changed in both places.
void ButtonBarPushButton::setSplitText(const QString& first, const QString& second, bool firstActive)
{
    m_splitFirst = first;
    m_splitSecond = second;
    m_splitActive = true;
    m_splitFirstActive = firstActive;
    setText(first + QStringLiteral("  ") + second);
    update();
}

// Ends split drawing but leaves the joined text on the button; setupActionList sets a new text
// right after.
void ButtonBarPushButton::clearSplitText()
{
    if (!m_splitActive)
        return;
    m_splitActive = false;
    update();
}

// Stores the sheet for later focus changes and applies it at once only while the button is
// unfocused; a focused button picks it up in focusOutEvent.
void ButtonBarPushButton::setDefaultStyleSheet(const QString& sheet)
{
    m_defaultStyleSheet = sheet;
    m_normalStyle = sheet;
    if (!hasFocus())
        QPushButton::setStyleSheet(sheet);
}

void ButtonBarPushButton::setFocusStyleSheet(const QString& sheet)
{
    m_focusStyleSheet = sheet;
    m_focusStyle = sheet;
    if (hasFocus())
        QPushButton::setStyleSheet(sheet);
}

// With Qt::TabFocus in the policy, hovering takes the focus and focusInEvent switches the sheet.
// Without it the focus stays where it is and the sheet is swapped here, to be put back by
// handleHoverLeaveEvent.
void ButtonBarPushButton::handleHoverEnterEvent(QHoverEvent*)
{
    if (focusPolicy() & Qt::TabFocus)
        setFocus(Qt::TabFocusReason);
    else
        QPushButton::setStyleSheet(m_focusStyleSheet);
}

// Takes the focus back when it went elsewhere while the pointer stayed on the button, since no new
// enter event comes then.
void ButtonBarPushButton::handleHoverMoveEvent(QHoverEvent*)
{
    if ((focusPolicy() & Qt::TabFocus) && !hasFocus())
        setFocus(Qt::TabFocusReason);
}

// A button that took the focus on entering keeps it, and its focus sheet, after the pointer has
// left; focusOutEvent resets it.
void ButtonBarPushButton::handleHoverLeaveEvent(QHoverEvent*)
{
    if (!(focusPolicy() & Qt::TabFocus))
        QPushButton::setStyleSheet(m_defaultStyleSheet);
}

// Hover events of an enabled button end here. The rest goes straight to QWidget::event, past the
// event overrides of the button classes in between; key, focus and paint events still reach their
// handlers from there.
bool ButtonBarPushButton::event(QEvent* event)
{
    if (isEnabled()) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            handleHoverEnterEvent(static_cast<QHoverEvent*>(event));
            return true;
        case QEvent::HoverLeave:
            handleHoverLeaveEvent(static_cast<QHoverEvent*>(event));
            return true;
        case QEvent::HoverMove:
            handleHoverMoveEvent(static_cast<QHoverEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

// Return and Enter click the button whether or not it is a dialog's default button. click() does
// nothing while the button is disabled.
void ButtonBarPushButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ButtonBarPushButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    QPushButton::setStyleSheet(m_focusStyleSheet);
    emit focusedIn();
}

void ButtonBarPushButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    QPushButton::setStyleSheet(m_defaultStyleSheet);
    emit focusedOut();
}

// Scales the font by available over needed width. At 104 px width, 96 px are available; a text 120
// px wide gives the ratio 0.8, and an 18 px font becomes int(14.4) = 14 px. The size is cut, not
// rounded up, to stay within the width.
QFont ButtonBarPushButton::fittedFont() const
{
    QFont scaled = font();
    const int available = width() - 8;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    if (textWidth <= 0 || available >= textWidth)
        return scaled;
    const float ratio = float(available) / float(textWidth);
    // QFont reports -1 for the unit its size was not set in, so the pixel size is tried first and
    // the point size next.
    if (scaled.pixelSize() > 0)
        scaled.setPixelSize(int(float(scaled.pixelSize()) * ratio));
    else if (scaled.pointSize() > 0)
        scaled.setPointSize(int(float(scaled.pointSize()) * ratio));
    else if (int(scaled.pointSizeF()) > 0)
        scaled.setPointSizeF(double(int(float(int(scaled.pointSizeF())) * ratio)));
    else
        LOGE << "Cannot adjust font size";
    return scaled;
}

// A text that fits is drawn by the style. A wider one gets just the style's panel, with the text
// drawn over it in fittedFont. The underline comes last so that the panel doesn't cover it.
void ButtonBarPushButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text();
    const QColor pen = isEnabled() ? palette().color(QPalette::ButtonText) : QColor(90, 90, 90);
    const int available = width() - 8;
    QFontMetrics metrics = fontMetrics();
    if (available < metrics.horizontalAdvance(text())) {
        const QFont scaled = fittedFont();
        painter.drawPrimitive(QStyle::PE_PanelButtonCommand, option);
        painter.setFont(scaled);
        painter.setPen(pen);
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The underline below is measured in the font the text was drawn in; the widget's own font
        // would give too wide a line.
        metrics = QFontMetrics(scaled);
    } else {
        painter.drawControl(QStyle::CE_PushButton, option);
    }
    QPen line(pen, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(line);
    const int y = height() - 5;
    if (m_splitActive) {
        const int v = metrics.horizontalAdvance(m_splitFirst);
        const int s = metrics.horizontalAdvance(QStringLiteral("  "));
        const int w = metrics.horizontalAdvance(m_splitSecond);
        // Left edge of the centred text. In a 104 px button with halves of 30 and 26 px and a gap
        // of 8 px, e is (104 - 64) / 2 = 20: the first half is underlined from 20 to 50, the
        // second from 58 to 84. A split text takes precedence over the highlight line.
        const int e = (width() - v - s - w) / 2;
        if (m_splitFirstActive)
            painter.drawLine(e, y, e + v, y);
        else
            painter.drawLine(e + v + s, y, e + v + s + w, y);
    } else if (m_highlight) {
        painter.drawLine(6, y, width() - 7, y);
    }
}

// Lays the buttons out centred between two stretches: 5 * 104 + 4 * 69 = 796 px of 1024, which
// leaves 114 px on either side.
BaseButtonBar::BaseButtonBar(const QString& name, QWidget* mainWindow, QWidget* parent)
    : QWidget(parent)
    , m_mainWindow(mainWindow)
    , m_layout(new QHBoxLayout(this))
{
    setFixedSize(c_Width, c_Height);
    setContentsMargins(0, 0, 0, 0);
    // The buttons fill the bar's height: the application's button minimum
    // and padding would make them taller than the bar and cut them off.
    setStyleSheet(
        QStringLiteral("* { background-color: #252525; } QPushButton { min-height: 0px; padding: 0px 2px; }"));
    setObjectName(name);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addStretch();
    // The buttons are created after the bar's sheet is set. The setStyleSheet called above is the
    // bar's own, which passes its sheet on to each button in m_buttons and would replace the
    // button's default sheet.
    for (int i = 0; i < m_buttonCount; ++i) {
        auto* button = new ButtonBarPushButton(QString(), this);
        button->setFixedWidth(c_ButtonWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        m_buttons << button;
        m_layout->addWidget(button);
        if (i + 1 < m_buttonCount)
            m_layout->addSpacing(c_ButtonSpacing);
    }
    m_layout->addStretch();
    const QMetaEnum keys = QMetaEnum::fromType<Quellmar::KeyCodes>();
    // Looks up Key_F1, Key_F2 and so on by name until one is missing from the enum; the last one
    // found bounds the keys that keyPressEvent treats as function keys. If even Key_F1 is missing,
    // the member's default stays.
    for (int n = 1;; ++n) {
        bool found = false;
        const int value = keys.keyToValue(QStringLiteral("Key_F%1").arg(n).toLatin1().constData(), &found);
        if (!found)
            break;
        m_lastFKey = value;
    }
}

// Maps the list onto the buttons by index. Entries beyond the last button make it return false
// with the earlier ones already mapped; buttons beyond the end of a shorter list are left as they
// were.
bool BaseButtonBar::setupActionList(const QList<QAction*>& list)
{
    // The former list must be unwired first, or a click would still trigger its action. The stored
    // handles are used, not the map keys, because popActionList may have deleted the actions
    // already; disconnecting a handle whose sender is gone does nothing.
    for (const QMetaObject::Connection& c : qAsConst(m_buttonConnections))
        disconnect(c);
    for (const QMetaObject::Connection& c : qAsConst(m_actionConnections))
        disconnect(c);
    for (const QMetaObject::Connection& c : qAsConst(m_menuConnections))
        disconnect(c);
    for (const QMetaObject::Connection& c : qAsConst(m_enabledConnections))
        disconnect(c);
    m_enabledConnections.clear();
    m_buttonConnections.clear();
    m_actionConnections.clear();
    m_menuConnections.clear();
    // Set before the wiring below, since the enabled-state handler finds its button through
    // positionOf, which reads this list.
    m_currentActions = list;
    for (int i = 0; i < list.size(); ++i) {
        QAction* action = list.at(i);
        if (i >= m_buttons.size()) {
            LOGE << "No button for action " << (action ? action->text() : QString());
            return false;
        }
        ButtonBarPushButton* button = m_buttons.at(i);
        button->clearSplitText();
        button->setHighlight(false);
        if (!action) {
            LOGD << "Null action, skip button";
            button->setText(QString());
            button->setEnabled(false);
            continue;
        }
        button->setText(action->text());
        // The button is lit when its action can act: a disabled action's
        // button looked ready and its key did nothing (the beef review's
        // Continue and Export with no visit).
        button->setEnabled(action->isEnabled());
        // QAction::changed also reports changes of text or icon. Just the enabled state is copied,
        // so a caption set by setButtonText survives them.
        m_enabledConnections << connect(action, &QAction::changed, button, [this, action, button] {
            if (positionOf(action) == m_buttons.indexOf(button))
                button->setEnabled(action->isEnabled());
        });
        m_buttonConnections.insert(button, connect(button, &QPushButton::clicked, action, &QAction::trigger));
        m_actionConnections.insert(
            action, connect(action, &QAction::triggered, this, [this, action] { emit triggered(action); }));
        // A choice in the action's menu is reported through the same triggered signal as the
        // action itself, with the chosen item as argument.
        if (QMenu* menu = action->menu()) {
            m_menuConnections.insert(menu, connect(menu, &QMenu::triggered, this, &BaseButtonBar::triggered));
            // SoftKeyMenu is not derived from QMenu, so the cast goes across the menu's real class
            // and gives null for a plain QMenu. Index 2 yields Key_F3.
            if (auto* owned = dynamic_cast<SoftKeyMenu*>(menu))
                owned->setFKey(Quellmar::KeyCodes(Qt::Key_F1 + i));
        }
    }
    return true;
}

// Recurses into submenus as they stand at this moment; one added later is not closed along with
// the bar. The menu is the connection's context, so the connection ends when the menu is deleted.
void BaseButtonBar::wireMenu(QMenu* menu, QList<QMetaObject::Connection>& connections)
{
    QPointer<QMenu> guarded(menu);
    connections << connect(this, &BaseButtonBar::visibilityChanged, menu, [guarded](bool visible) {
        if (!visible && guarded)
            guarded->close();
    });
    for (QAction* item : menu->actions())
        if (item && item->menu())
            wireMenu(item->menu(), connections);
}

QList<QMetaObject::Connection> BaseButtonBar::wireMenuAutoClose(const QList<QAction*>& list)
{
    QList<QMetaObject::Connection> connections;
    for (QAction* action : list)
        if (action && action->menu())
            wireMenu(action->menu(), connections);
    return connections;
}

// Both stacks are prepended in step, so an index into one is valid for the other.
bool BaseButtonBar::pushActionList(const QList<QAction*>& list)
{
    m_actionStack.prepend(list);
    m_menuCloseConnections.prepend(wireMenuAutoClose(list));
    return setupActionList(list);
}

// Works only on an empty stack, so the base list can be set once. Its actions are also added to
// the bar as a widget, which their shortcuts need to work; lists pushed later are not added.
bool BaseButtonBar::setBaseActions(const QList<QAction*>& list)
{
    if (!m_actionStack.isEmpty()) {
        LOGW << "Base actions already set";
        return false;
    }
    for (QAction* action : list)
        if (action)
            addAction(action);
    return pushActionList(list);
}

// Removes the top list and maps the one below. It needs at least two stacked lists, so the base
// list can't be removed.
bool BaseButtonBar::popActionList(bool deleteActions)
{
    if (m_actionStack.size() < 2) {
        LOGE << "Cannot pop base actions";
        return false;
    }
    const QList<QAction*> top = m_actionStack.takeFirst();
    // With deleteActions the bar destroys the actions, so the caller must not use its pointers
    // afterwards. Deleting a null entry has no effect.
    if (deleteActions)
        for (QAction* action : top)
            delete action;
    for (const QMetaObject::Connection& c : m_menuCloseConnections.takeFirst())
        disconnect(c);
    return setupActionList(m_actionStack.first());
}

// Finds the list by comparing its action pointers in order, from the top down, so of two equal
// lists the upper one goes. With C, B, A stacked, taking B (index 1) leaves C, A.
bool BaseButtonBar::popActionList(const QList<QAction*>& own, bool deleteActions)
{
    const int at = m_actionStack.indexOf(own);
    if (at < 0 || at == m_actionStack.size() - 1) {
        LOGE << "Cannot pop a list that is not stacked";
        return false;
    }
    // Only removing the top changes what the buttons show; a list further down is taken out
    // without a new mapping.
    if (at == 0)
        return popActionList(deleteActions);
    m_actionStack.removeAt(at);
    if (deleteActions)
        for (QAction* action : own)
            delete action;
    for (const QMetaObject::Connection& c : m_menuCloseConnections.takeAt(at))
        disconnect(c);
    return true;
}

// Compares the actions' own texts, not the button captions, and looks into the first level of each
// menu. The first match wins, an action before the items of its own menu. Null when nothing
// matches.
QAction* BaseButtonBar::getAction(const QString& text) const
{
    for (QAction* action : m_currentActions) {
        if (!action)
            continue;
        if (action->text() == text)
            return action;
        if (QMenu* menu = action->menu())
            for (QAction* item : menu->actions())
                if (item->text() == text)
                    return item;
    }
    return nullptr;
}

// Index of the action in the mapped list, or -1, also for an action in a covered list. Null yields
// the first entry without function.
int BaseButtonBar::positionOf(const QAction* action) const
{
    for (int i = 0; i < m_currentActions.size() && i < m_buttons.size(); ++i)
        if (m_currentActions.at(i) == action)
            return i;
    return -1;
}

// oldText is the action's own text, which renaming doesn't change: after renaming "A" to "B", the
// next call must still pass "A". A text found only in a menu changes nothing, as its item has no
// button.
void BaseButtonBar::renameButton(const QString& oldText, const QString& newText)
{
    if (QAction* action = getAction(oldText))
        setButtonText(newText, action);
}

// Changes the caption but not the action, so the action's text returns when its list is mapped
// again.
bool BaseButtonBar::setButtonText(const QString& text, const QAction* action)
{
    const int i = positionOf(action);
    if (i < 0)
        return false;
    m_buttons.at(i)->setText(text);
    return true;
}

bool BaseButtonBar::setButtonSplitText(const QString& first, const QString& second, bool firstActive,
                                       const QAction* action)
{
    const int i = positionOf(action);
    if (i < 0)
        return false;
    m_buttons.at(i)->setSplitText(first, second, firstActive);
    return true;
}

// Sets the button, not the action. As keyPressEvent checks the button, this blocks the function
// key too. The action's next changed signal overwrites it with the action's own state.
void BaseButtonBar::setActionEnabled(const QAction* action, bool enabled)
{
    const int i = positionOf(action);
    if (i >= 0)
        m_buttons.at(i)->setEnabled(enabled);
}

// Skips the buttons of null entries, which stay disabled.
void BaseButtonBar::setActionsEnabled(bool enabled)
{
    for (int i = 0; i < m_currentActions.size() && i < m_buttons.size(); ++i)
        if (m_currentActions.at(i))
            m_buttons.at(i)->setEnabled(enabled);
}

void BaseButtonBar::setActionHighlight(const QAction* action, bool on)
{
    const int i = positionOf(action);
    if (i >= 0)
        m_buttons.at(i)->setHighlight(on);
}

void BaseButtonBar::clearAllHighlights()
{
    for (ButtonBarPushButton* button : qAsConst(m_buttons))
        button->setHighlight(false);
}

// Without WA_Hover Qt sends the buttons no hover events, so the pointer no longer moves the focus
// or swaps the sheets.
void BaseButtonBar::setButtonHoverEnabled(bool on)
{
    for (ButtonBarPushButton* button : qAsConst(m_buttons))
        button->setAttribute(Qt::WA_Hover, on);
}

void BaseButtonBar::setButtonFocusPolicy(const Qt::FocusPolicy& policy)
{
    for (ButtonBarPushButton* button : qAsConst(m_buttons))
        button->setFocusPolicy(policy);
}

// The first button speaks for all, as setButtonFocusPolicy sets them together.
Qt::FocusPolicy BaseButtonBar::getButtonFocusPolicy() const
{
    return m_buttons.isEmpty() ? Qt::NoFocus : m_buttons.first()->focusPolicy();
}

void BaseButtonBar::focusFirstButton()
{
    if (!m_buttons.isEmpty())
        m_buttons.first()->setFocus(Qt::TabFocusReason);
}

// Top left corner in global coordinates: F3 gives index 2, the third button. A key without a
// button gives (0, 0).
QPoint BaseButtonBar::getButtonPosition(Quellmar::KeyCodes key) const
{
    const int index = int(key) - Qt::Key_F1;
    if (index < 0 || index >= m_buttons.size() || int(key) > m_lastFKey)
        return QPoint(0, 0);
    return m_buttons.at(index)->mapToGlobal(QPoint(0, 0));
}

// Null for a point between the buttons and for one on a disabled button.
QWidget* BaseButtonBar::getButton(const QPoint& globalPos) const
{
    for (ButtonBarPushButton* button : m_buttons) {
        const QRect area(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (area.contains(globalPos))
            return button->isEnabled() ? button : nullptr;
    }
    return nullptr;
}

// Hides QWidget's slot of the same name. The buttons' stored sheets stay unchanged, so a button's
// next focus change puts one of them back.
void BaseButtonBar::setStyleSheet(const QString& sheet)
{
    QWidget::setStyleSheet(sheet);
    for (ButtonBarPushButton* button : qAsConst(m_buttons))
        button->QPushButton::setStyleSheet(sheet);
}

// Triggers the mapped action for F1 up to m_lastFKey, provided its button is enabled.
void BaseButtonBar::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= m_lastFKey) {
        const int index = key - Qt::Key_F1;
        // value() gives null past the end of the list, so a function key without a button ends in
        // the warning.
        QAction* action = m_currentActions.value(index);
        if (action) {
            if (m_buttons.value(index) && m_buttons.at(index)->isEnabled())
                action->activate(QAction::Trigger);
        } else {
            LOGW << "No action for F" << index + 1;
        }
    }
    // Every key that reaches the bar stays here.
    event->accept();
}

// The bar passes the focus on to its first button.
void BaseButtonBar::focusInEvent(QFocusEvent* event)
{
    focusFirstButton();
    QWidget::focusInEvent(event);
}

void BaseButtonBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit visibilityChanged(true);
}

// The signal closes the menus connected in wireMenu.
void BaseButtonBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}
