/*
 * Builds on-screen keyboards as grids of push buttons from tables of key codes, and edits a target
 * line edit through a field of their own. A key that is clicked, or pressed on the keypad and
 * matched to its button, ends in buttonClicked, which sends events to the inner field. That
 * field's textChanged signal copies the text to the target at once, so the target follows while
 * the user types. Enter checks the text and commits it once more, whereas Escape puts back the
 * text noted at opening. Showing the keyboard reloads text, echo mode and prompt from the target,
 * so the target has to be set before the show. The subclasses choose a table and a key size, and
 * add Shift or sign handling.
 */
#include "input/BaseKeyboard.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "input/KeyboardTarget.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

#include <QApplication>
#include <QFormLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalMapper>
#include <QStackedWidget>

namespace {

using Entry = BaseKeyboard::KeyboardLayoutEntry;

// Row ends and gaps share the key field with real Qt key codes, so both markers must be values
// that no key of a layout uses.
constexpr int c_RowEnd = 0;
constexpr int c_Empty = Qt::Key_unknown;
// The focused key is filled in the kit's orange with black text, as the
// kit's focused button is: a border alone is lost in the sun.
const char* const c_KeyStyle = "QPushButton { background: #444; color: white; font-size: 12pt }"
                               "QPushButton:focus { background-color: #ff732d; color: black; border: 2px solid white }";
// The focus rule stands last: it has the same weight as the checked one, so a Capslock key that is
// both focused and checked shows the focus colour.
const char* const c_CapsStyle = "QPushButton { background-color: #444 } QPushButton:checked { border: none; "
                                "background-color: #aaa }"
                                "QPushButton:focus { background-color: #ff732d; border: 2px solid white }";
// Secrets are never repeated in a message.
const char* const c_HiddenText = "********";

// The constructor shows the icon where an entry has one and the label otherwise. The label is also
// the button's object name, so changing it renames the button for style sheets and lookups.
#define KEY(code, label)                                                                                               \
    {                                                                                                                  \
        Qt::code, label, ""                                                                                            \
    }
#define SPECIAL_BACKSPACE                                                                                              \
    {                                                                                                                  \
        Qt::Key_Backspace, "backspace", ":/icons/backspace.svg"                                                        \
    }
#define SPECIAL_CLEAR                                                                                                  \
    {                                                                                                                  \
        Qt::Key_Clear, "clear", ":/icons/x-circle.svg"                                                                 \
    }
#define SPECIAL_ENTER                                                                                                  \
    {                                                                                                                  \
        Qt::Key_Enter, "Enter", ":/icons/arrow-return-left.svg"                                                        \
    }
#define SPECIAL_SPACE                                                                                                  \
    {                                                                                                                  \
        Qt::Key_Space, "spacebar", ":/icons/spacebar.svg"                                                              \
    }
#define SPECIAL_CAPS                                                                                                   \
    {                                                                                                                  \
        Qt::Key_CapsLock, "Capslock", ":/icons/capslock.svg"                                                           \
    }
// Moves the column on without making a button. The arrow keys pass over such a cell.
#define EMPTY                                                                                                          \
    {                                                                                                                  \
        c_Empty, "", ""                                                                                                \
    }
// Counts as an entry of its own, so a layout's entry count is its cells plus one for each row.
#define ROW_END                                                                                                        \
    {                                                                                                                  \
        c_RowEnd, "", ""                                                                                               \
    }

// Rows are 15 cells wide. The key code identifies the button, while the character typed is taken
// from the label, so each code may stand only once in a layout: a second one would take the first
// one's place in m_keys.
const Entry c_FullKeyboardLayout[] = {
    KEY(Key_AsciiTilde, "~"),
    KEY(Key_Exclam, "!"),
    KEY(Key_At, "@"),
    KEY(Key_NumberSign, "#"),
    KEY(Key_Dollar, "$"),
    KEY(Key_Percent, "%"),
    KEY(Key_AsciiCircum, "^"),
    KEY(Key_Ampersand, "&"),
    KEY(Key_Asterisk, "*"),
    KEY(Key_ParenLeft, "("),
    KEY(Key_ParenRight, ")"),
    KEY(Key_Underscore, "_"),
    KEY(Key_Plus, "+"),
    EMPTY,
    EMPTY,
    ROW_END,
    KEY(Key_QuoteLeft, "`"),
    KEY(Key_1, "1"),
    KEY(Key_2, "2"),
    KEY(Key_3, "3"),
    KEY(Key_4, "4"),
    KEY(Key_5, "5"),
    KEY(Key_6, "6"),
    KEY(Key_7, "7"),
    KEY(Key_8, "8"),
    KEY(Key_9, "9"),
    KEY(Key_0, "0"),
    KEY(Key_Minus, "-"),
    KEY(Key_Equal, "="),
    KEY(Key_Question, "?"),
    SPECIAL_BACKSPACE,
    ROW_END,
    KEY(Key_Q, "q"),
    KEY(Key_W, "w"),
    KEY(Key_E, "e"),
    KEY(Key_R, "r"),
    KEY(Key_T, "t"),
    KEY(Key_Y, "y"),
    KEY(Key_U, "u"),
    KEY(Key_I, "i"),
    KEY(Key_O, "o"),
    KEY(Key_P, "p"),
    KEY(Key_BracketLeft, "["),
    KEY(Key_BracketRight, "]"),
    KEY(Key_Backslash, "\\"),
    KEY(Key_brokenbar, "|"),
    SPECIAL_CLEAR,
    ROW_END,
    KEY(Key_A, "a"),
    KEY(Key_S, "s"),
    KEY(Key_D, "d"),
    KEY(Key_F, "f"),
    KEY(Key_G, "g"),
    KEY(Key_H, "h"),
    KEY(Key_J, "j"),
    KEY(Key_K, "k"),
    KEY(Key_L, "l"),
    KEY(Key_Colon, ":"),
    KEY(Key_Semicolon, ";"),
    KEY(Key_Apostrophe, "'"),
    KEY(Key_QuoteDbl, "\""),
    KEY(Key_BraceLeft, "{"),
    SPECIAL_ENTER,
    ROW_END,
    KEY(Key_Z, "z"),
    KEY(Key_X, "x"),
    KEY(Key_C, "c"),
    KEY(Key_V, "v"),
    KEY(Key_B, "b"),
    SPECIAL_SPACE,
    KEY(Key_N, "n"),
    KEY(Key_M, "m"),
    KEY(Key_Comma, ","),
    KEY(Key_Period, "."),
    KEY(Key_Slash, "/"),
    KEY(Key_Less, "<"),
    KEY(Key_Greater, ">"),
    KEY(Key_BraceRight, "}"),
    SPECIAL_CAPS,
    ROW_END,
};

// The labels are capitals because they are what gets typed: Key_A gives "A" here and "a" on the
// full keyboard.
const Entry c_HexKeyboardLayout[] = {
    KEY(Key_0, "0"), KEY(Key_1, "1"),   KEY(Key_2, "2"), KEY(Key_3, "3"), KEY(Key_4, "4"), KEY(Key_5, "5"),
    KEY(Key_6, "6"), KEY(Key_7, "7"),   KEY(Key_8, "8"), KEY(Key_9, "9"), ROW_END,         KEY(Key_A, "A"),
    KEY(Key_B, "B"), KEY(Key_C, "C"),   KEY(Key_D, "D"), KEY(Key_E, "E"), KEY(Key_F, "F"), EMPTY,
    SPECIAL_CLEAR,   SPECIAL_BACKSPACE, SPECIAL_ENTER,   ROW_END,
};

// The plus-minus label is written as its two UTF-8 bytes, which the constructor decodes with
// fromUtf8. Key_NumberSign only serves as this key's code; NumberKeyboard gives it its own action.
const Entry c_NumberKeyboardLayoutSigned[] = {
    KEY(Key_7, "7"),
    KEY(Key_8, "8"),
    KEY(Key_9, "9"),
    ROW_END,
    KEY(Key_4, "4"),
    KEY(Key_5, "5"),
    KEY(Key_6, "6"),
    ROW_END,
    KEY(Key_1, "1"),
    KEY(Key_2, "2"),
    KEY(Key_3, "3"),
    ROW_END,
    KEY(Key_NumberSign, "\xc2\xb1"),
    KEY(Key_0, "0"),
    KEY(Key_Period, "."),
    ROW_END,
    SPECIAL_CLEAR,
    SPECIAL_BACKSPACE,
    SPECIAL_ENTER,
    ROW_END,
};

// The gap left of "0" keeps the cell count equal to that of the signed layout, so one count serves
// both.
const Entry c_NumberKeyboardLayout[] = {
    KEY(Key_7, "7"), KEY(Key_8, "8"), KEY(Key_9, "9"),      ROW_END,         KEY(Key_4, "4"), KEY(Key_5, "5"),
    KEY(Key_6, "6"), ROW_END,         KEY(Key_1, "1"),      KEY(Key_2, "2"), KEY(Key_3, "3"), ROW_END,
    EMPTY,           KEY(Key_0, "0"), KEY(Key_Period, "."), ROW_END,         SPECIAL_CLEAR,   SPECIAL_BACKSPACE,
    SPECIAL_ENTER,   ROW_END,
};

// The subclasses at the end pass these numbers as literal counts, and the constructor reads that
// many entries. For the full keyboard 5 * 15 cells + 5 row ends = 80. Whoever adds a cell changes
// the number here and there.
static_assert(sizeof(c_FullKeyboardLayout) / sizeof(Entry) == 80, "5 rows of 15 cells and their row ends");
static_assert(sizeof(c_HexKeyboardLayout) / sizeof(Entry) == 22, "2 rows of 10 cells and their row ends");
static_assert(sizeof(c_NumberKeyboardLayout) / sizeof(Entry) == 20, "5 rows of 3 cells and their row ends");

} // namespace

// Walks the layout once, keeping the grid position by hand, and makes one button for each entry
// that is neither a gap nor a row end. The layout must hold at least `count` entries. Size and
// place are worked out only after the grid is filled.
BaseKeyboard::BaseKeyboard(const KeyboardLayoutEntry* layout, int count, QSize keySize, QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
    , m_field(new QLineEdit(this))
    , m_layout(layout)
    , m_layoutSize(count)
    , m_grid(new QGridLayout)
    , m_prompt(new QLabel(this))
{
    setObjectName(QStringLiteral("OSK"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    setStyleSheet(QStringLiteral("#OSK { background-color: #222; }"));
    hide();
    m_prompt->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 12pt"));
    m_field->setStyleSheet(QStringLiteral("background-color: #9d9d9d; font-size: 12pt; color: black;"));
    // The keys hold the focus, not the field: the arrow keys and typed keys are caught by the
    // event filter on the buttons. The field therefore gets its input as events addressed to it
    // directly.
    m_field->setFocusPolicy(Qt::NoFocus);
    connect(m_field, &QLineEdit::textChanged, this, &BaseKeyboard::handleKeyboardTextChanged);
    auto* form = new QFormLayout(this);
    form->addRow(m_prompt, m_field);
    form->addRow(m_grid);

    // Turns the clicks of all ordinary keys into one signal that carries the key code. Enter and
    // Capslock are connected on their own below and do not pass through it.
    auto* mapper = new QSignalMapper(this);
    int row = 0;
    int column = 0;
    for (int i = 0; i < count; ++i) {
        const KeyboardLayoutEntry& entry = layout[i];
        if (entry.key == c_RowEnd) {
            ++row;
            column = 0;
            continue;
        }
        if (entry.key == c_Empty) {
            ++column;
            continue;
        }
        const QString label = QString::fromUtf8(entry.label);
        auto* button = new QPushButton(this);
        button->setStyleSheet(QString::fromLatin1(c_KeyStyle));
        button->setFixedSize(keySize);
        button->setObjectName(label);
        if (entry.icon[0] != '\0') {
            button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
            button->setIconSize(keySize * 0.6);
        } else {
            // A button takes a single "&" as the mark of a shortcut letter and would not show it.
            // The doubled form shows one, and keyToCharacter turns it back.
            button->setText(label == QLatin1String("&") ? QStringLiteral("&&") : label);
        }
        if (entry.key == Qt::Key_Enter) {
            connect(button, &QPushButton::clicked, this, &BaseKeyboard::handleEnterClicked);
        } else if (entry.key == Qt::Key_CapsLock) {
            button->setCheckable(true);
            button->setStyleSheet(QString::fromLatin1(c_CapsStyle));
            // Connected to toggled, not clicked, so the checked look and the letter case change
            // together.
            connect(button, &QPushButton::toggled, this, &BaseKeyboard::toggleCase);
        } else {
            connect(button, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
            mapper->setMapping(button, entry.key);
        }
        button->installEventFilter(this);
        // Lets processKeyEvent find the button for a physical key, and keyToCharacter the label
        // for a code.
        m_keys.insert(entry.key, button);
        m_grid->addWidget(button, row, column, Qt::AlignCenter);
        ++column;
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &BaseKeyboard::buttonClicked);
    // adjustGeometry uses the present width and height, so the dialog has to take its size from
    // the filled grid first.
    adjustSize();
    adjustGeometry();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Setting the focus on the keyboard thus lands on its first key, where the arrow keys can
    // start.
    if (QLayoutItem* first = m_grid->itemAtPosition(0, 0))
        setFocusProxy(first->widget());
}

// Takes over the target's validator as it is now and drops any message of its own. A call of
// setValidator must therefore come after this one, or it is lost. A null target leaves the
// keyboard with its inner field alone.
void BaseKeyboard::setLineEdit(QLineEdit* target)
{
    m_target = target;
    m_field->setValidator(target ? target->validator() : nullptr);
    m_invalidMessage = QString();
}

// A null message selects the wording built in invalidInputText. In any other message each "%1" is
// replaced by the text typed.
void BaseKeyboard::setValidator(const QValidator* validator, const QString& message)
{
    m_field->setValidator(validator);
    m_invalidMessage = message;
}

// Notes the text as the one Escape compares with, then fills the field, which also writes it to a
// target if one is set. With a target, the next show replaces both by the target's own text.
void BaseKeyboard::setText(const QString& text)
{
    m_openingText = text;
    m_field->setText(text);
}

// A hidden keyboard only remembers the placement, since showEvent works out the position anyway.
void BaseKeyboard::setPlacement(Placement placement)
{
    const bool changed = placement != m_placement;
    m_placement = placement;
    if (changed && isVisible())
        adjustGeometry();
}

// Plays a physical key as a click on the button of the same code, so both ways of typing share one
// path. Qt gives the same code for "a" and "A", so the letter's case comes from the keyboard's own
// state. False means that this layout has no such key.
bool BaseKeyboard::processKeyEvent(int key)
{
    QAbstractButton* button = m_keys.value(key);
    if (!button)
        return false;
    button->setFocus();
    button->click();
    return true;
}

void BaseKeyboard::buttonClicked(int key)
{
    switch (key) {
    case Qt::Key_Space:
        // A posted event belongs to the queue, which deletes it after delivery, so it must come
        // from new. The field handles it once control is back in the event loop.
        QApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        QApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
        break;
    case Qt::Key_Escape:
        hide();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_CapsLock:
        QApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QApplication::postEvent(m_field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
        break;
    case Qt::Key_Enter:
        handleEnterClicked();
        break;
    case Qt::Key_Clear:
        m_field->clear();
        break;
    default: {
        // Commits the label's text as an input method would, so a character needs no key event of
        // its own. sendEvent returns only after delivery, so this event can live on the stack.
        QInputMethodEvent event;
        event.setCommitString(keyToCharacter(key));
        QApplication::sendEvent(m_field, &event);
    }
    }
}

// Reads the character off the button, which is how one key code can type different text on
// different layouts. An unknown code gives a null string.
QString BaseKeyboard::keyToCharacter(int key)
{
    QAbstractButton* button = m_keys.value(key);
    if (!button)
        return QString();
    const QString text = button->text();
    if (text == QLatin1String("&&"))
        return QStringLiteral("&");
    return m_upperCase ? text.toUpper() : text;
}

// Rewrites the labels as well as the flag, so that the keys show what they will type. Digits and
// signs have no case and stay as they are, and icon keys have no text to change.
void BaseKeyboard::toggleCase()
{
    m_upperCase = !m_upperCase;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setText(m_upperCase ? button->text().toUpper() : button->text().toLower());
        button->update();
    }
}

QString BaseKeyboard::invalidInputText() const
{
    const QString typed =
        m_field->echoMode() == QLineEdit::Normal ? m_field->text() : QString::fromLatin1(c_HiddenText);
    // A plain replacement works on messages with or without a "%1".
    if (!m_invalidMessage.isNull())
        return QString(m_invalidMessage).replace(QStringLiteral("%1"), typed);
    if (m_prompt->text().isNull())
        return QStringLiteral("Invalid input '%1'").arg(typed);
    // Both values go in with one call: with two calls in a row, a typed "50%2" would have its "%2"
    // filled with the prompt.
    return QStringLiteral("Invalid input '%1' for %2").arg(typed, m_prompt->text());
}

// Text that the validator refuses brings up a message and leaves the keyboard open with the text
// still in it. Accepted text replaces the target's whole content, then the keyboard hides.
void BaseKeyboard::handleEnterClicked()
{
    if (m_field->hasAcceptableInput()) {
        if (m_target) {
            const QString text = m_field->text();
            // The replaced range counts from the cursor. With the cursor at the end of "123",
            // start -3 and length 3 cover the whole text; from any other position the range would
            // be off.
            m_target->setCursorPosition(m_target->text().length());
            QInputMethodEvent commit;
            commit.setCommitString(text, -m_target->text().length(), m_target->text().length());
            QApplication::sendEvent(m_target, &commit);
            // Tells the target that the entry is final, which the updates during typing do not.
            if (auto* target = dynamic_cast<KeyboardTarget*>(m_target))
                target->keyboardCommitted(m_target->text());
            // Without the block, clearing the field would run handleKeyboardTextChanged and empty
            // the target that has just been filled.
            const bool blocked = m_field->blockSignals(true);
            m_field->clear();
            m_field->blockSignals(blocked);
        }
        emit finishedEditing(m_field->text());
        hide();
        return;
    }
    BaseMessageBox* box = BaseMessageBox::criticalOk(QStringLiteral("Invalid Input"), invalidInputText(),
                                                     KitServices::Instance()->mainWindow());
    box->setObjectName(QStringLiteral("InvalidMessageBox"));
    box->exec();
}

// Unchanged text closes at once; otherwise the user is asked first. The target has followed the
// typing all along, so giving up means writing the opening text back to it.
void BaseKeyboard::handleEscClicked()
{
    if (m_field->text() == m_openingText) {
        hide();
        return;
    }
    BaseMessageBox* box = BaseMessageBox::warningYesNo(
        QStringLiteral("Unsaved Changes!"),
        QStringLiteral("Are you sure you want to close the keyboard? Any changes will be lost."),
        KitServices::Instance()->mainWindow());
    box->setObjectName(QStringLiteral("escapeclickedMessageBox"));
    box->setWindowModality(Qt::ApplicationModal);
    QPointer<BaseKeyboard> self(this);
    // The box is shown without waiting for the answer, so the rest runs later from its ok signal,
    // when the keyboard may be gone.
    connect(box, &BaseMessageBox::ok, this, [self] {
        if (!self)
            return;
        if (self->m_target)
            self->m_target->setText(self->m_openingText);
        self->hide();
    });
    box->show();
}

// Runs for each change of the inner field, by key, clear or setText. A KeyboardTarget decides for
// itself how to take the text; a plain line edit has it set. Code that changes the field without
// meaning to edit the target has to block the field's signals.
void BaseKeyboard::handleKeyboardTextChanged(const QString& text)
{
    if (!m_target)
        return;
    if (auto* target = dynamic_cast<KeyboardTarget*>(m_target))
        target->setKeyboardText(text);
    else
        m_target->setText(text);
}

// Installed on every key. Arrows move the focus over the grid and wrap at its edges, Escape asks
// to close, and other keys go to processKeyEvent. Plus and Minus count as Right and Left, so from
// a physical keyboard they move the focus and type nothing.
bool BaseKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QPushButton*>(watched);
    if (event->type() != QEvent::KeyPress || !button)
        return QDialog::eventFilter(watched, event);
    const int index = m_grid->indexOf(button);
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    m_grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    const int lastRow = m_grid->rowCount() - 1;
    const int lastColumn = m_grid->columnCount() - 1;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int startRow = row, startColumn = column;
    // Steps on until a cell holds a button. On the full keyboard, Right from "+" in column 12
    // passes the gaps at 13 and 14, wraps to 0 and stops on "~". The row and column of the start
    // end the search if nothing else does.
    for (;;) {
        switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Plus:
            column = column + 1 > lastColumn ? 0 : column + 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            column = column - 1 < 0 ? lastColumn : column - 1;
            break;
        case Qt::Key_Down:
            row = row + 1 > lastRow ? 0 : row + 1;
            break;
        case Qt::Key_Up:
            row = row - 1 < 0 ? lastRow : row - 1;
            break;
        case Qt::Key_Escape:
            handleEscClicked();
            return true;
        default:
            // With false the button itself still gets the key. Key_Return, for one, is in none of
            // the layouts and so reaches the focused button.
            return processKeyEvent(key);
        }
        if (QLayoutItem* item = m_grid->itemAtPosition(row, column); item && item->widget()) {
            item->widget()->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (row == startRow && column == startColumn)
            return true;
    }
}

void BaseKeyboard::showEvent(QShowEvent* event)
{
    if (m_target) {
        // The text comes from the target, so writing it back through textChanged would be a
        // needless edit there.
        const bool blocked = m_field->blockSignals(true);
        m_field->setText(m_target->text());
        m_field->blockSignals(blocked);
        // A password stays masked in the keyboard too, and invalidInputText relies on this mode to
        // keep it out of the message.
        m_field->setEchoMode(m_target->echoMode());
        m_openingText = m_target->text();
        // A labelled item stands in for the line edit where the form knows only the outer widget:
        // an editable BaseComboBox registers itself this way for its inner edit.
        setLabelFor(m_labeledItem ? m_labeledItem : static_cast<QWidget*>(m_target));
    } else if (m_labeledItem) {
        setLabelFor(m_labeledItem);
    }
    // Placed at every show: the main window and the edited window may have
    // moved since the keyboard was built.
    if (m_prompt->width() == 0 && !m_prompt->text().isNull())
        adjustSize();
    adjustGeometry();
    setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
    emit keyboardShown();
}

void BaseKeyboard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit keyboardHidden();
}

// Finds the prompt for a field: first the label a KeyboardTarget names, then the label of its row
// in a form layout. With neither, the prompt stays null, which invalidInputText checks to leave
// out the "for" part.
void BaseKeyboard::setLabelFor(QWidget* field)
{
    m_prompt->setText(QString());
    if (!field)
        return;
    if (auto* target = dynamic_cast<KeyboardTarget*>(field)) {
        if (QLabel* label = target->getLabel()) {
            m_prompt->setText(label->text());
            return;
        }
    }
    QObject* current = field;
    QWidget* container = field->parentWidget();
    while (container) {
        if (searchForm(container, current, false))
            return;
        // Climbs only out of stacked widgets. For a field that is a page of a stack, the form's
        // row holds the stack, so the search goes on in the stack's parent with the stack as the
        // field.
        if (!qobject_cast<QStackedWidget*>(container))
            return;
        current = container;
        container = container->parentWidget();
    }
}

// For a form row whose field is a layout of several widgets. Only the widget that owns the layout
// is searched.
void BaseKeyboard::setLabelFor(QLayout* field)
{
    m_prompt->setText(QString());
    if (field && field->parentWidget())
        searchForm(field->parentWidget(), field, true);
}

// Looks through the form layouts in and below the container and takes the first that has a QLabel
// for the field. `layoutField` must match the real type of `field`, because the casts below are
// unchecked.
bool BaseKeyboard::searchForm(QWidget* container, QObject* field, bool layoutField)
{
    QList<QLayout*> layouts;
    if (container->layout())
        layouts << container->layout();
    layouts << container->findChildren<QLayout*>();
    for (QLayout* layout : qAsConst(layouts)) {
        auto* form = qobject_cast<QFormLayout*>(layout);
        if (!form)
            continue;
        QWidget* label = layoutField ? form->labelForField(static_cast<QLayout*>(field))
                                     : form->labelForField(static_cast<QWidget*>(field));
        if (auto* found = qobject_cast<QLabel*>(label)) {
            m_prompt->setText(found->text());
            return true;
        }
    }
    return false;
}

// By default the keyboard is centred on the main window, with its lower edge on the window's
// bottom or just above a button bar that is not hidden. The other placements set it beside the
// target's window and need a target; without one the default position holds.
void BaseKeyboard::adjustGeometry()
{
    KitServices* kit = KitServices::Instance();
    QWidget* window = kit->mainWindow();
    const QRect m = window ? window->geometry() : QRect(0, 0, 1024, 768);
    int b = m.bottom();
    BaseButtonBar* bar = kit->bottomButtonBar();
    if (bar && !bar->isHidden())
        b -= bar->height();
    const int w = width();
    const int h = height();
    int left = (m.left() + m.right()) / 2 - w / 2;
    // QRect's bottom is the last row inside, hence the + 1. With b = 767 and h = 200 the top is
    // 568, and rows 568 to 767 are covered.
    int top = b - h + 1;
    QWidget* targetWindow = m_target ? m_target->window() : nullptr;
    if (m_placement != Placement::Default && targetWindow) {
        const QRect f = targetWindow->frameGeometry();
        const int fx = (f.left() + f.right()) / 2;
        const int fy = (f.top() + f.bottom()) / 2;
        switch (m_placement) {
        case Placement::Left:
            left = f.left() - 8 - w;
            top = qMin(fy - h / 2, b - h + 1);
            break;
        case Placement::Right:
            // right() is the last column inside the frame, so + 9 leaves 8 free columns, the same
            // gap as on the left side. Below does the same with bottom().
            left = f.right() + 9;
            top = qMin(fy - h / 2, b - h + 1);
            break;
        case Placement::Above:
            left = fx - w / 2;
            top = qMin(f.top() - 8 - h, b - h + 1);
            break;
        case Placement::Below:
            left = fx - w / 2;
            top = qMin(f.bottom() + 9, b - h + 1);
            break;
        default:
            QM_UNREACHABLE("a keyboard placement outside its enumeration");
            LOGE << "unhandled keyboard placement";
            break;
        }
        // Keeps the keyboard inside the main window. The left and top limits are applied last, so
        // they win when the keyboard is larger than the window. The lower edge is already held by
        // the qMin in each case.
        left = qMax(qMin(left, m.right() - w + 1), m.left());
        top = qMax(top, m.top());
    }
    setGeometry(left, top, w, h);
}

FullKeyboard::FullKeyboard(QWidget* parent)
    : BaseKeyboard(c_FullKeyboardLayout, 80, QSize(40, 30), parent)
{
}

// Shift works while held: the press flips the case and the release flips it back. With Capslock
// on, holding Shift therefore gives small letters. The Capslock key's checked look does not
// change.
bool FullKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
        toggleCase();
        return true;
    }
    return BaseKeyboard::eventFilter(watched, event);
}

HexKeyboard::HexKeyboard(QWidget* parent)
    : BaseKeyboard(c_HexKeyboardLayout, 22, QSize(60, 40), parent)
{
}

// Both layouts have 20 entries, so the count does not depend on the sign.
NumberKeyboard::NumberKeyboard(bool withSign, QWidget* parent)
    : BaseKeyboard(withSign ? c_NumberKeyboardLayoutSigned : c_NumberKeyboardLayout, 20, QSize(80, 40), parent)
    , m_hasSignKey(withSign)
{
    if (QAbstractButton* sign = withSign ? m_keys.value(Qt::Key_NumberSign) : nullptr) {
        // Takes the key off the mapper; otherwise a click would also type the plus-minus
        // character. A physical "#" now changes the sign as well, since it clicks this button.
        disconnect(sign, &QAbstractButton::clicked, nullptr, nullptr);
        connect(sign, &QAbstractButton::clicked, this, &NumberKeyboard::toggleSign);
    }
}

// Turns "12" into "-12" and back again, and an empty field into "0". Setting the field's text
// passes the new value on to the target like any other edit.
void NumberKeyboard::toggleSign()
{
    bool ok = false;
    const int value = m_field->text().toInt(&ok, 10);
    m_field->setText(QStringLiteral("%1").arg(ok ? -value : 0));
}
