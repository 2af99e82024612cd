/*
 * Builds a modal message box and collects its answer: the constructor lays out title, icon, text
 * and buttons, and the static functions either block in exec() or show the box and return at once.
 * A pressed button is stored before the box closes, so the answer is read from getExitButton(),
 * not from the dialog's result code. exec() holds back deferred widget deletes and the keys F1 to
 * F5 while its loop runs; the non-blocking way does neither. Showing and hiding are a pair: the
 * cursor and the keypad taken in one are given back in the other.
 */
#include "dialogs/StaticMessageBox.h"
#include "core/RootPath.h"
#include "dialogs/BoxHold.h"
#include "widgets/OutsideTextLabel.h"

#include "widgets/FocusKeys.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStyle>

namespace {

const char* const c_TitleStyle = "        color: black;        padding: 6px;        border: none;"
                                 "        border-top-right-radius: 5px;        border-top-left-radius: 5px;"
                                 "        font-weight: bold;        background-color: #ff732d";

// SP_CustomBase is only a filler for the return value: the caller must test none first. A type
// without a case of its own also ends up without an icon.
QStyle::StandardPixmap iconFor(StaticMessageBox::Type type, bool* none)
{
    *none = false;
    switch (type) {
    case StaticMessageBox::Information:
        return QStyle::SP_MessageBoxInformation;
    case StaticMessageBox::Question:
        return QStyle::SP_MessageBoxQuestion;
    case StaticMessageBox::Warning:
        return QStyle::SP_MessageBoxWarning;
    case StaticMessageBox::Critical:
        return QStyle::SP_MessageBoxCritical;
    case StaticMessageBox::Success:
        return QStyle::SP_DialogApplyButton;
    case StaticMessageBox::NoIcon:
        break;
    }
    *none = true;
    return QStyle::SP_CustomBase;
}

} // namespace

// The exit button starts as defaultButton, so a box closed by anything but a button answers with
// the default, or with NoButton (0) if none was given.
StaticMessageBox::StaticMessageBox(const Type& type, const QString& title, const QString& text, Buttons buttons,
                                   Button defaultButton, QWidget* parent, TextSource source)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_contentLayout(new QVBoxLayout)
    , m_messageLayout(new QHBoxLayout)
    , m_exitButton(defaultButton)
    , m_type(type)
{
    setObjectName(QStringLiteral("StaticMessageBox%1").arg(title));
    // The grey belongs inside the rule: after it, Qt drops the whole sheet
    // and the box is drawn without a body.
    setStyleSheet(QStringLiteral("StaticMessageBox {border: 1px solid black;border-top-right-radius: 5px;"
                                 "border-top-left-radius: 5px; background: #666}"));
    auto* outer = new QVBoxLayout;
    // The margin keeps the title's orange background off the one-pixel border.
    outer->setContentsMargins(1, 1, 1, 1);
    auto* titleLabel = new OutsideTextLabel(Quellmar::deviceText(title), this);
    titleLabel->setObjectName(QStringLiteral("MessageBoxTitle"));
    titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setMaximumWidth(768);
    titleLabel->setStyleSheet(QString::fromLatin1(c_TitleStyle));
    outer->addWidget(titleLabel);

    m_contentLayout->setContentsMargins(5, 5, 5, 5);
    bool none = false;
    const QStyle::StandardPixmap pixmap = iconFor(type, &none);
    if (!none) {
        const QIcon icon = style()->standardIcon(pixmap, nullptr, this);
        // The style may have no such icon; the text then has the row to itself, as with NoIcon.
        if (!icon.isNull()) {
            auto* iconLabel = new QLabel(this);
            iconLabel->setObjectName(QStringLiteral("MessageBoxIcon"));
            iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            iconLabel->setStyleSheet(QStringLiteral("background: #666;"));
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            iconLabel->setPixmap(icon.pixmap(size, size));
            m_messageLayout->addWidget(iconLabel);
        }
    }
    // Paths are named as the device names them, whichever root the run has.
    const QString shown = Quellmar::deviceText(text);
    // source governs this label alone, the title is an OutsideTextLabel either way. A plain QLabel
    // detects rich text by itself, which is why OwnMarkup callers must escape outside parts.
    QLabel* textLabel = source == OwnMarkup ? new QLabel(shown, this) : new OutsideTextLabel(shown, this);
    textLabel->setObjectName(QStringLiteral("MessageBoxText"));
    textLabel->setWordWrap(true);
    textLabel->setMaximumWidth(768);
    textLabel->setStyleSheet(QStringLiteral("background: #666;"));
    m_messageLayout->addWidget(textLabel);
    m_contentLayout->addLayout(m_messageLayout);

    if (buttons != NoButton) {
        auto* row = new QHBoxLayout;
        const QMetaEnum keys = QMetaEnum::fromType<Button>();
        QWidget* previous = nullptr;
        // The buttons stand in the order the enum declares them, whatever order the caller
        // combined them in. Yes | No is 5: 5 & 1 and 5 & 4 keep Yes and No, 5 & 2 drops YesToAll.
        // NoButton is 0 and never matches.
        for (int i = 0; i < keys.keyCount(); ++i) {
            const Button id = Button(keys.value(i));
            if (!(buttons & id))
                continue;
            auto* button = new BasePushButton(buttonText(keys.key(i)), this);
            row->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, id] { handleButtonClicked(id); });
            if (previous)
                setTabOrder(previous, button);
            previous = button;
            // Stays null when the default is not among the shown buttons; showEvent() then leaves
            // the focus to Qt.
            if (id == defaultButton)
                m_defaultWidget = button;
        }
        // The row is already in place when a caller gets the content layout, so a widget added
        // there lands below the buttons unless it is inserted by index.
        m_contentLayout->addLayout(row);
    }
    outer->addLayout(m_contentLayout);
    setLayout(outer);
}

QString StaticMessageBox::buttonText(const char* key)
{
    // The lookahead leaves the capital unconsumed for the next word. In "NoToAll" the "o" before
    // "T" and the "o" before "A" each gain a space, giving "No To All"; "Ok" has no inner capital
    // and stays.
    return QString::fromLatin1(key).replace(QRegularExpression(QStringLiteral("([a-z0-9]+)(?=[A-Z])")),
                                            QStringLiteral("\\1 "));
}

int StaticMessageBox::showMessageBox(const Type& type, const QString& title, const QString& text, Buttons buttons,
                                     Button defaultButton, QWidget* parent, TextSource source)
{
    if (buttons == NoButton)
        buttons = Ok;
    StaticMessageBox box(type, title, text, buttons, defaultButton, parent, source);
    // The result of exec() is ignored: close() rejects the dialog, so it is the same for each
    // button.
    box.exec();
    return box.getExitButton();
}

StaticMessageBox* StaticMessageBox::openMessageBox(const Type& type, const QString& title, const QString& text,
                                                   Buttons buttons, Button defaultButton, QWidget* parent,
                                                   TextSource source)
{
    if (buttons == NoButton)
        buttons = Ok;
    auto* box = new StaticMessageBox(type, title, text, buttons, defaultButton, parent, source);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Must be set before show(), as a change of modality has no effect on a visible window. The
    // box deletes itself after closing, so callers must not keep the pointer past finished().
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

// These short forms pass no TextSource, so their text is taken as OutsideText; markup needs
// showMessageBox().
int StaticMessageBox::showInformation(const QString& title, const QString& text, QWidget* parent, Buttons buttons,
                                      Button defaultButton)
{
    return showMessageBox(Information, title, text, buttons, defaultButton, parent);
}

// Compare the result with a Button: No is 4, so a plain truth test would take it for a yes.
int StaticMessageBox::showQuestion(const QString& title, const QString& text, QWidget* parent, Buttons buttons,
                                   Button defaultButton)
{
    return showMessageBox(Question, title, text, buttons, defaultButton, parent);
}

int StaticMessageBox::showWarning(const QString& title, const QString& text, QWidget* parent, Buttons buttons,
                                  Button defaultButton)
{
    return showMessageBox(Warning, title, text, buttons, defaultButton, parent);
}

int StaticMessageBox::showCritical(const QString& title, const QString& text, QWidget* parent, Buttons buttons,
                                   Button defaultButton)
{
    return showMessageBox(Critical, title, text, buttons, defaultButton, parent);
}

int StaticMessageBox::showSuccess(const QString& title, const QString& text, QWidget* parent, Buttons buttons,
                                  Button defaultButton)
{
    return showMessageBox(Success, title, text, buttons, defaultButton, parent);
}

int StaticMessageBox::exec()
{
    // Without the hold, a deleteLater() on the parent could run inside this loop and destroy the
    // box, which showMessageBox() keeps on the stack.
    const BoxHold hold;
    const BoxSoftKeys softKeys(this);
    return QDialog::exec();
}

void StaticMessageBox::handleButtonClicked(Button id)
{
    // Set before close(), which emits finished(): its listeners read the answer from here.
    m_exitButton = id;
    close();
}

void StaticMessageBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // QDialog would reject the box on Escape and so answer with the default without a button being
    // pressed.
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) { focusNextPrevChild(next); }))
            QDialog::keyPressEvent(event);
    }
}

void StaticMessageBox::showEvent(QShowEvent* event)
{
    KitServices* kit = KitServices::Instance();
    // Show events can repeat without a hide between them; the flag keeps it to one push for each
    // restore.
    if (kit->cursor() && !m_cursorPushed) {
        kit->cursor()->pushVisible();
        m_cursorPushed = true;
    }
    switch (m_type) {
    case Information:
    case Question:
    case Success:
        kit->beepSuccess(false);
        break;
    case Warning:
        kit->beepWarning(false);
        break;
    case Critical:
        kit->beepCritical(false);
        break;
    case NoIcon:
        break;
    }
    // Comes before take(), which falls back on the window recorded here. Without a parent that is
    // the active window, so it must be read before the box becomes active itself.
    m_windowReturn.remember(this);
    QDialog::showEvent(event);
    // The default answer holds the focus, not the first button: a question
    // whose default keeps the data (No, Cancel) cannot be answered "Yes" by
    // one Select too many from a gloved hand.
    if (m_defaultWidget)
        m_defaultWidget->setFocus(Qt::ActiveWindowFocusReason);
    m_windowReturn.take(this);
}

void StaticMessageBox::hideEvent(QHideEvent* event)
{
    KitServices* kit = KitServices::Instance();
    if (kit->cursor() && m_cursorPushed) {
        kit->cursor()->restore();
        m_cursorPushed = false;
    }
    QWidget::hideEvent(event);
    // Last, once the box has hidden: the keypad returns to the window below unless a window shown
    // later is still up.
    m_windowReturn.giveBack(this);
}
