/*
 * Splits the arrow keys between work inside a widget and steps along the focus chain, which go
 * through focusNextPrevChild(). The slider gives up Up and Down for the focus and keeps the other
 * two for its value. The list and the read-only text view use an arrow until they reach their
 * edge, then pass the focus on. The date and time field has two modes: startEditing() claims the
 * arrows for its sections, stopEditing() gives them back.
 */
#include "widgets/KeypadWidgets.h"

#include "widgets/FocusKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <cctype>

// Works byte by byte on the UTF-8 form: "Wi-Fi (5 GHz)" becomes "WiFi5GHz". Labels that differ
// only in blanks or punctuation get the same name, and one made only of those gives an empty name.
QString objectNameFromLabel(const QString& label)
{
    QByteArray kept;
    for (const char c : label.toUtf8()) {
        // isspace() and ispunct() are undefined for negative values, which a signed char gives for
        // bytes from 0x80 up.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!std::isspace(byte) && !std::ispunct(byte))
            kept.append(c);
    }
    return QString::fromUtf8(kept);
}

BaseSlider::BaseSlider(SLIDERTYPE type, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
    , m_type(type)
{
    setStyleSheet(QStringLiteral("background: transparent;"));
}

BaseSlider::BaseSlider(SLIDERTYPE type, QWidget* parent)
    : BaseSlider(type, Qt::Horizontal, parent)
{
}

// The focus step is tried first, so Up and Down never reach the base class, which would change the
// value with them.
void BaseSlider::keyPressEvent(QKeyEvent* event)
{
    if (stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
        return;
    switch (event->key()) {
    case Qt::Key_Return:
        // A toggle goes from 0 to 1 and from any other value to 0, so its range must include both.
        // On a range slider Select does nothing, but is still accepted, so that the parent does
        // not act on it.
        if (m_type == TOGGLE)
            setValue(value() == 0 ? 1 : 0);
        event->accept();
        return;
    default:
        QAbstractSlider::keyPressEvent(event);
    }
}

// The border is selected by object name, so the slider needs a name that is valid in a style
// sheet, such as one from objectNameFromLabel().
void BaseSlider::focusInEvent(QFocusEvent*)
{
    setStyleSheet(QStringLiteral("#") + objectName() +
                  QStringLiteral("{border: 1px solid #ffffff; background: transparent;}"));
}

void BaseSlider::focusOutEvent(QFocusEvent*)
{
    setStyleSheet(QStringLiteral("#") + objectName() + QStringLiteral("{border: 0px; }"));
}

BaseListWidget::BaseListWidget(QWidget* parent)
    : QListWidget(parent)
{
}

void BaseListWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
        // The focus moves before the signal goes out, so a slot that sets the focus itself has the
        // last word. With no current item the signal carries null.
        focusNextPrevChild(true);
        emit itemClicked(currentItem());
        event->accept();
        return;
    case Qt::Key_Left:
        focusNextPrevChild(false);
        event->accept();
        return;
    case Qt::Key_Right:
        focusNextPrevChild(true);
        event->accept();
        return;
    case Qt::Key_Up:
        // Row 0, no current row (-1) and an empty list all leave backwards; from any later row the
        // base class moves up.
        if (count() > 0 && currentRow() > 0)
            QListWidget::keyPressEvent(event);
        else
            focusNextPrevChild(false);
        event->accept();
        return;
    case Qt::Key_Down:
        // In a list of three, Down on row 2 leaves forwards. With no current row (-1) in a filled
        // list, the base class handles the key.
        if (count() == 0 || currentRow() == count() - 1)
            focusNextPrevChild(true);
        else
            QListWidget::keyPressEvent(event);
        event->accept();
        return;
    default:
        QAbstractItemView::keyPressEvent(event);
    }
}

BaseDateTimeEdit::BaseDateTimeEdit(const QDate& date, QWidget* parent)
    : QDateTimeEdit(date, parent)
{
    setObjectName(QStringLiteral("BaseDateEdit"));
    m_sectionCount = sectionCount();
    lineEdit()->setReadOnly(true);
}

BaseDateTimeEdit::BaseDateTimeEdit(const QTime& time, QWidget* parent)
    : QDateTimeEdit(time, parent)
{
    setObjectName(QStringLiteral("BaseTimeEdit"));
    setDisplayFormat(QStringLiteral("HH:mm"));
    m_sectionCount = sectionCount();
    lineEdit()->setReadOnly(true);
}

void BaseDateTimeEdit::setTimeFormat(bool is24h)
{
    setDisplayFormat(is24h ? QStringLiteral("HH:mm") : QStringLiteral("hh:mm ap"));
    // The count follows the format: "HH:mm" has two sections, "hh:mm ap" three. The wrap-around in
    // keyPressEvent() relies on it.
    m_sectionCount = sectionCount();
}

// The value is saved first, for Escape to restore. editingStarted goes out while isEditing() is
// still false.
void BaseDateTimeEdit::startEditing()
{
    m_savedValue = dateTime();
    emit editingStarted();
    setStyleSheet(QStringLiteral("QDateTimeEdit { selection-background-color: #ff732d; }"));
    setCurrentSectionIndex(0);
    setSelectedSection(currentSection());
    lineEdit()->setReadOnly(false);
    m_editing = true;
}

// Shared by keeping and cancelling. The mode is cleared before finishEditing goes out, so its
// slots see isEditing() false.
void BaseDateTimeEdit::stopEditing()
{
    setStyleSheet(QString());
    lineEdit()->setReadOnly(true);
    m_editing = false;
    emit finishEditing();
}

void BaseDateTimeEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (!m_editing) {
        if (stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) { focusNextPrevChild(next); }))
            return;
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            startEditing();
        else
            event->ignore();
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        stopEditing();
        return;
    case Qt::Key_Escape:
        // Restored before stopEditing(), so slots of finishEditing read the old value.
        setDateTime(m_savedValue);
        stopEditing();
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int count = qMax(m_sectionCount, 1);
        const int step = key == Qt::Key_Left ? -1 : 1;
        // Adding count keeps the left operand of % from going negative: with two sections, Left
        // from 0 gives (0 - 1 + 2) % 2 = 1, and Right from 1 gives (1 + 1 + 2) % 2 = 0. The
        // minimum of 1 above rules out a division by zero.
        setCurrentSectionIndex((currentSectionIndex() + step + count) % count);
        setSelectedSection(currentSection());
        return;
    }
    default:
        QDateTimeEdit::keyPressEvent(event);
    }
}

// QDateTimeEdit's own version steps through the sections before it leaves the field. Outside
// editing that is bypassed, so one arrow press passes the whole field.
bool BaseDateTimeEdit::focusNextPrevChild(bool next)
{
    if (m_editing)
        return QDateTimeEdit::focusNextPrevChild(next);
    return QWidget::focusNextPrevChild(next);
}

BaseTextEdit::BaseTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &BaseTextEdit::handleScrollRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &BaseTextEdit::handleScrollRangeChanged);
    updateScrollBarColor();
}

// A read-only text takes the focus only while there is something to scroll; one that fits is
// skipped in the focus chain. Editable texts keep their policy.
void BaseTextEdit::handleScrollRangeChanged()
{
    if (!isReadOnly())
        return;
    const bool scrolls = horizontalScrollBar()->minimum() < horizontalScrollBar()->maximum() ||
        verticalScrollBar()->minimum() < verticalScrollBar()->maximum();
    setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
}

void BaseTextEdit::updateScrollBarColor()
{
    const QString color = hasFocus() ? QStringLiteral("#ff722d") : QStringLiteral("#555");
    const QString sheet = QStringLiteral("QScrollBar::handle:vertical { background-color: %1; }"
                                         "QScrollBar::handle:horizontal { background-color: %1; }")
                              .arg(color);
    horizontalScrollBar()->setStyleSheet(sheet);
    verticalScrollBar()->setStyleSheet(sheet);
}

void BaseTextEdit::focusInEvent(QFocusEvent* event)
{
    // The base class goes first; the colour is then picked from hasFocus().
    QTextEdit::focusInEvent(event);
    updateScrollBarColor();
}

void BaseTextEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    updateScrollBarColor();
}

void BaseTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Up and Down stay with QTextEdit.
    if (!isReadOnly() || (key != Qt::Key_Left && key != Qt::Key_Right)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    if (key == Qt::Key_Right) {
        // A text that fits the width has minimum and maximum equal, so Left and Right leave at
        // once.
        if (bar->value() >= bar->maximum())
            focusNextPrevChild(true);
        else
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else {
        if (bar->value() <= bar->minimum())
            focusNextPrevChild(false);
        else
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
    event->accept();
}
