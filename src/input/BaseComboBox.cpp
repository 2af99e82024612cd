#include "input/BaseComboBox.h"

#include "input/BaseLineEdit.h"
#include "widgets/FocusKeys.h"
#include "widgets/KeypadWidgets.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

// The popup list is a window of its own but a child of the box in the style
// sheet cascade, so a page's "background: transparent" reaches it and
// leaves an empty box on the screen. A widget's own sheet wins over every
// inherited rule: the list and its frame carry the kit's colours here, and
// the current item is marked as the kit marks a focused one (orange, black
// text), rows tall enough for a gloved eye.
const char* const c_PopupStyle = "QAbstractItemView { background-color: #2b2b2b; color: white;"
                                 " border: 2px solid #ff732d; outline: 0; font-size: 16px;"
                                 " selection-background-color: #ff732d; selection-color: black; }"
                                 "QAbstractItemView::item { min-height: 30px; padding: 0px 8px; }"
                                 "QAbstractItemView::item:selected { background-color: #ff732d; color: black; }";
const char* const c_PopupFrameStyle = "background-color: #2b2b2b; border: none;";

} // namespace

BaseComboBox::BaseComboBox(const QString& name, const QStringList& items, QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    setObjectName(objectNameFromLabel(name));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (!items.isEmpty())
        addItems(items);
    // The item-view delegate draws the selection from the sheet; the
    // menu-style one the style would pick draws no mark under a sheet.
    setItemDelegate(new QStyledItemDelegate(this));
    view()->setStyleSheet(QString::fromLatin1(c_PopupStyle));
    if (QWidget* frame = view()->parentWidget())
        frame->setStyleSheet(QString::fromLatin1(c_PopupFrameStyle));
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { popUpActivated(index); });
}

BaseComboBox::BaseComboBox(const QString& name, QWidget* parent)
    : BaseComboBox(name, QStringList(), parent)
{
}

void BaseComboBox::popUpActivated(const int& index)
{
    emit currentIndexText(index, currentText());
    emit popupClosed();
    hidePopup();
    m_activated = true;
}

void BaseComboBox::enableEditing()
{
    auto* edit = new BaseLineEdit(this);
    edit->getKeyboard()->setLabeledItem(this);
    if (m_label)
        edit->setLabel(m_label);
    setLineEdit(edit);
    setEditable(true);
}

void BaseComboBox::setLabel(QLabel* label)
{
    m_label = label;
    if (auto* edit = qobject_cast<BaseLineEdit*>(lineEdit()))
        edit->setLabel(label);
}

void BaseComboBox::removeItemByString(const QString& text)
{
    const int index = findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        removeItem(index);
}

void BaseComboBox::step(int index)
{
    setCurrentIndex(index);
    emit activated(index);
    emit currentIndexText(index, currentText());
}

void BaseComboBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_popupOpen) {
            hidePopup();
            m_popupOpen = false;
            m_activated = false;
            emit popupClosed();
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEditable() && lineEdit()) {
            QCoreApplication::sendEvent(lineEdit(), event);
            return;
        }
        if (!m_activated) {
            showPopup();
            m_popupOpen = true;
            emit popupOpened();
        }
        m_activated = false;
        event->accept();
        return;
    case Qt::Key_Left:
        if (count() > 0)
            step(currentIndex() <= 0 ? count() - 1 : currentIndex() - 1);
        event->accept();
        return;
    case Qt::Key_Right:
        if (count() > 0)
            step((currentIndex() + 1) % count());
        event->accept();
        return;
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
        // The soft keys go on to the page and its bar; the list's own F4
        // would open it and leave the key dead.
        event->ignore();
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
            QComboBox::keyPressEvent(event);
    }
}

void BaseComboBox::focusInEvent(QFocusEvent* event)
{
    if (!property("_baseStyle").isValid())
        setProperty("_baseStyle", styleSheet());
    const QString focused = property("_baseStyle").toString() + QStringLiteral("#") + objectName() +
        QStringLiteral("{ border: 1px solid #ffffff; }");
    // Back from its own popup list the box still has its focus look.
    if (styleSheet() != focused)
        setStyleSheet(focused);
    QComboBox::focusInEvent(event);
}

void BaseComboBox::focusOutEvent(QFocusEvent* event)
{
    // The focus goes to the box's own popup list: the box keeps its mark and
    // its style sheet, since a new sheet while the list opens deletes the
    // style the opening code still holds.
    if (view()->isVisible()) {
        QComboBox::focusOutEvent(event);
        return;
    }
    if (property("_baseStyle").isValid())
        setStyleSheet(property("_baseStyle").toString());
    else
        setStyleSheet(QStringLiteral("#") + objectName() + QStringLiteral("{border: 0px; }"));
    QComboBox::focusOutEvent(event);
}
