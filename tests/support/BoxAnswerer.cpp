/*
 * An event filter on the whole application catches the Show event of a message box window and
 * posts a call, so that the answer runs from the event loop and not inside the show. That call
 * first records what the box displays, then hands the box to onShown, and last picks a button from
 * the script, the unscripted wishes, the focus or the first button, in that order. The records
 * grow together, one entry for each box answered, except that formats skips a box without a
 * message label.
 */
#include "BoxAnswerer.h"

#include "dialogs/BaseMessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

QString focusedText(QWidget* box)
{
    // The cast is null when nothing in the box has the focus and when the focus is on something
    // other than a push button; both give an empty text.
    auto* button = qobject_cast<QPushButton*>(box->focusWidget());
    return button ? button->text() : QString();
}

// The label the box gives a button, as StaticMessageBox::buttonText makes it.
QString buttonLabel(int button)
{
    const char* key = QMetaEnum::fromType<StaticMessageBox::Button>().valueToKey(button);
    return key ? StaticMessageBox::buttonText(key) : QString();
}

// The two kinds of box a test meets; nullptr for any other window.
QDialog* messageBox(QObject* object)
{
    if (auto* box = qobject_cast<StaticMessageBox*>(object))
        return box;
    return qobject_cast<BaseMessageBox*>(object);
}

} // namespace

BoxAnswerer::BoxAnswerer(Hand hand, QList<int> unscripted)
    : m_Hand(hand)
    , m_Unscripted(std::move(unscripted))
{
    qApp->installEventFilter(this);
    // A box already up when the answerer comes is answered too.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (QDialog* box = messageBox(w); box && box->isVisible())
                    answer(box);
        },
        Qt::QueuedConnection);
}

BoxAnswerer::~BoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool BoxAnswerer::saw(const QString& text) const
{
    for (const QString& s : seen)
        if (s.contains(text))
            return true;
    return false;
}

void BoxAnswerer::clear()
{
    seen.clear();
    messages.clear();
    names.clear();
    openedOn.clear();
    formats.clear();
}

bool BoxAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (QDialog* box = messageBox(watched); box && box->isWindow()) {
            // Once the box has set its focus and its loop runs.
            QPointer<QDialog> shown(box);
            // With this as context the posted call is dropped if the answerer is destroyed first;
            // the QPointer covers a box deleted in between, and isVisible() one already closed.
            QMetaObject::invokeMethod(
                this,
                [this, shown] {
                    if (shown && shown->isVisible())
                        answer(shown);
                },
                Qt::QueuedConnection);
        }
    return QObject::eventFilter(watched, event);
}

void BoxAnswerer::answer(QDialog* box)
{
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    if (buttons.isEmpty())
        return;
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    seen << texts.join(QStringLiteral(" | "));
    names << box->objectName();
    auto* base = qobject_cast<BaseMessageBox*>(box);
    QLabel* message = base ? base->textLabel() : box->findChild<QLabel*>(QStringLiteral("MessageBoxText"));
    messages << (message ? message->text() : QString());
    if (message)
        formats << message->textFormat();
    if (onShown)
        onShown(box);
    QApplication::setActiveWindow(box);
    openedOn << focusedText(box);

    // A scripted answer is used up even if the box lacks that button. An empty wish list gives 0
    // for value(0), which is not Dismiss, so the box gets its focused button.
    const QList<int> wishes = answers.isEmpty() ? m_Unscripted : QList<int>{answers.takeFirst()};
    if (wishes.value(0) == Dismiss) {
        box->close();
        return;
    }
    QPushButton* wanted = nullptr;
    for (int wish : wishes) {
        for (QPushButton* button : buttons)
            if (wish >= 0 && button->text().compare(buttonLabel(wish), Qt::CaseInsensitive) == 0)
                wanted = button;
        if (wanted)
            break;
    }
    if (!wanted)
        wanted = qobject_cast<QPushButton*>(box->focusWidget());
    if (!wanted)
        wanted = buttons.first();

    if (m_Hand == Clicks) {
        wanted->click();
        return;
    }
    // At most one Right for each button, so the walk ends even if the keys cannot reach the wanted
    // one; Return then goes to whatever has the focus.
    for (int i = 0; i < buttons.size() && box->focusWidget() != wanted; ++i)
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Right);
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
}
