#include "input/BaseLineEdit.h"

#include "input/ShowKeyboardEvent.h"
#include "widgets/FocusKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <limits>

BaseLineEdit::BaseLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setObjectName(text);
}

BaseLineEdit::BaseLineEdit(QWidget* parent)
    : BaseLineEdit(QString(), parent)
{
}

void BaseLineEdit::bindKeyboard()
{
    m_keyboard->setLineEdit(this);
    m_keyboard->setPlacement(m_placement);
    if (m_validator)
        m_keyboard->setValidator(m_validator, m_invalidMessage);
}

BaseKeyboard* BaseLineEdit::getKeyboard()
{
    if (!m_keyboard) {
        m_keyboard = createDefaultKeyboard();
        bindKeyboard();
    }
    return m_keyboard;
}

void BaseLineEdit::setKeyboard(BaseKeyboard* keyboard)
{
    if (keyboard == m_keyboard)
        return;
    if (m_keyboard)
        m_keyboard->deleteLater();
    m_keyboard = keyboard;
    if (!m_keyboard)
        return;
    m_keyboard->setParent(this, m_keyboard->windowFlags());
    bindKeyboard();
}

void BaseLineEdit::setKeyboardPlacement(BaseKeyboard::Placement placement)
{
    m_placement = placement;
    if (m_keyboard)
        m_keyboard->setPlacement(placement);
}

void BaseLineEdit::setValidator(const QValidator* validator, const QString& message)
{
    m_validator = validator;
    m_invalidMessage = message;
    if (m_keyboard)
        m_keyboard->setValidator(validator, message);
    QLineEdit::setValidator(validator);
}

void BaseLineEdit::setKeyboardText(const QString& text)
{
    if (!m_commitOnEnter) {
        setText(text);
        return;
    }
    const bool blocked = blockSignals(true);
    setText(text);
    blockSignals(blocked);
}

BaseKeyboard* BaseLineEdit::createDefaultKeyboard()
{
    return new FullKeyboard(this);
}

void BaseLineEdit::showKeyboard(ShowKeyboardEvent* event)
{
    BaseKeyboard* keyboard = event->getKeyboard();
    if (!keyboard)
        return;
    disconnect(m_hiddenConnection);
    m_hiddenConnection = connect(keyboard, &BaseKeyboard::keyboardHidden, this, [this] {
        window()->activateWindow();
        window()->raise();
        setFocus(Qt::TabFocusReason);
        setCursorPosition(text().length());
    });
    keyboard->show();
    keyboard->raise();
    keyboard->activateWindow();
    keyboard->setFocus(Qt::OtherFocusReason);
}

bool BaseLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::Type(Quellmar::ShowKeyboard)) {
        showKeyboard(static_cast<ShowKeyboardEvent*>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void BaseLineEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
        QApplication::postEvent(this, new ShowKeyboardEvent(getKeyboard()));
        event->accept();
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) { focusNextPrevChild(next); }))
            QLineEdit::keyPressEvent(event);
    }
}

void BaseLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit focusedIn();
}

void BaseLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit focusedOut();
}

IntEdit::IntEdit(const int& value, const int& min, const int& max, QWidget* parent)
    : BaseLineEdit(parent)
    , m_intValidator(new QIntValidator(min, max, this))
{
    BaseLineEdit::setValidator(m_intValidator, QString());
    setValue(value);
    connect(this, &QLineEdit::editingFinished, this, [this] { emit valueChanged(getValue()); });
}

IntEdit::IntEdit(const int& value, QWidget* parent)
    : IntEdit(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), parent)
{
}

IntEdit::IntEdit(QWidget* parent)
    : IntEdit(0, parent)
{
}

int IntEdit::getValue() const
{
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    return ok ? value : 0;
}

BaseKeyboard* IntEdit::createDefaultKeyboard()
{
    return new NumberKeyboard(true, this);
}
