#include "widgets/KeypadButtons.h"

#include "widgets/FocusKeys.h"

#include <QKeyEvent>

BasePushButton::BasePushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setObjectName(text);
    setStyleSheet(m_normalStyle);
}

void BasePushButton::setFocusStyles(const QString& focusStyle, const QString& normalStyle)
{
    m_focusStyle = focusStyle;
    m_normalStyle = normalStyle;
    setStyleSheet(m_normalStyle);
}

void BasePushButton::setFocusBackgroundColors(const QString& focusColor, const QString& normalColor)
{
    setFocusStyles(QStringLiteral("background-color: %1;").arg(focusColor),
                   QStringLiteral("background-color: %1;").arg(normalColor));
}

void BasePushButton::keyPressEvent(QKeyEvent* event)
{
    // A button alone in its window still hands the focus on along the chain,
    // to the next widget there that takes the focus at all: a label (the
    // text of a box of one button) would hold it without a frame.
    if (stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) {
            if (focusNextPrevChild(next))
                return;
            QWidget* neighbour = this;
            do
                neighbour = next ? neighbour->nextInFocusChain() : neighbour->previousInFocusChain();
            while (neighbour && neighbour != this &&
                   (neighbour->focusPolicy() == Qt::NoFocus || !neighbour->isVisible() || !neighbour->isEnabled()));
            if (neighbour && neighbour != this)
                neighbour->setFocus(Qt::TabFocusReason);
        }))
        return;
    QPushButton::keyPressEvent(event);
}

void BasePushButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    // Lit only while it has the keys. A dialog that gives its first button
    // the focus as it shows, before its window is the active one, hands
    // that button a focus-in without the focus (the application's focus
    // stays where it was); the focus-out never follows when the dialog then
    // puts the focus elsewhere: the Wi-Fi Forget dialog's Back stayed lit
    // beside its list, and beside Forget after Select.
    if (!hasFocus())
        return;
    setStyleSheet(m_focusStyle);
    emit focusedIn();
}

void BasePushButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    setStyleSheet(m_normalStyle);
    emit focusedOut();
}

BaseCheckBox::BaseCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
}

BaseCheckBox::BaseCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
}

void BaseCheckBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
        click();
        event->accept();
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) { focusNextPrevChild(next); }))
            QCheckBox::keyPressEvent(event);
    }
}

BaseRadioButton::BaseRadioButton(const QString&, const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    setObjectName(text);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
}

void BaseRadioButton::keyPressEvent(QKeyEvent* event)
{
    QButtonGroup* buttonGroup = group();
    if (!buttonGroup || buttonGroup->buttons().size() < 2) {
        event->ignore();
        return;
    }
    const QList<QAbstractButton*> members = buttonGroup->buttons();
    switch (event->key()) {
    case Qt::Key_Left:
        if (members.first() == this)
            event->accept();
        else
            QRadioButton::keyPressEvent(event);
        return;
    case Qt::Key_Right:
        if (members.last() == this)
            event->accept();
        else
            QRadioButton::keyPressEvent(event);
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
            event->ignore();
    }
}

void BaseRadioButton::focusInEvent(QFocusEvent* event)
{
    QButtonGroup* buttonGroup = group();
    if (buttonGroup && buttonGroup->checkedButton() && buttonGroup->checkedButton() != this) {
        // Entering a row of choices lands on the current choice.
        buttonGroup->checkedButton()->setFocus(Qt::OtherFocusReason);
        return;
    }
    QRadioButton::focusInEvent(event);
}

BaseButtonGroup::BaseButtonGroup(const QString& name, const QStringList& options, const QString& checkedText,
                                 QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_layout(new QHBoxLayout)
{
    setObjectName(name);
    m_group->setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new BaseRadioButton(name, options.at(i), this);
        m_buttons.push_back(button);
        m_group->addButton(button, i);
        m_layout->addWidget(button);
        if (options.at(i) == checkedText)
            button->setChecked(true);
        connect(button, &QAbstractButton::toggled, this, &BaseButtonGroup::buttonToggled);
    }
    if (checkedText.isEmpty() && !m_buttons.empty())
        m_buttons.front()->setChecked(true);
    m_layout->addSpacing(5);
}

BaseButtonGroup::BaseButtonGroup(const QString& name, const QStringList& options, QWidget* parent)
    : BaseButtonGroup(name, options, QString(), parent)
{
}

QString BaseButtonGroup::checkedText() const
{
    QAbstractButton* button = m_group->checkedButton();
    return button ? button->text() : QString();
}

bool BaseButtonGroup::isValid() const
{
    QAbstractButton* button = m_group->checkedButton();
    return button && m_group->buttons().contains(button);
}

void BaseButtonGroup::setChecked(int index, bool checked)
{
    if (index >= 0 && index < int(m_buttons.size()))
        m_buttons[size_t(index)]->setChecked(checked);
    emit indexChanged(index);
}

void BaseButtonGroup::setChecked(const QString& text, bool checked)
{
    for (QAbstractButton* button : m_buttons) {
        if (button->text() == text) {
            button->setChecked(checked);
            emit valueChanged(text);
            return;
        }
    }
}

QList<BaseRadioButton*> BaseButtonGroup::radioButtonList() const
{
    QList<BaseRadioButton*> list;
    for (QAbstractButton* button : m_buttons)
        list << static_cast<BaseRadioButton*>(button);
    return list;
}

void BaseButtonGroup::buttonToggled(bool checked)
{
    if (!checked)
        return;
    auto* button = qobject_cast<QAbstractButton*>(sender());
    emit valueChanged(button ? button->text() : QString());
    emit indexChanged(checkedId());
}

void BaseButtonGroup::keyPressEvent(QKeyEvent* event)
{
    if (!stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
        QWidget::keyPressEvent(event);
}
