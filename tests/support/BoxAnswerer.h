// Answers the message boxes (StaticMessageBox, BaseMessageBox) a test's
// steps raise, as the user at the unit would, while it lives:
//
//     BoxAnswerer boxes;                       // clicks Ok (else the default)
//     boxes.answers = {StaticMessageBox::No};  // the next box is answered No
//     ... the step that asks ...
//     QVERIFY(boxes.saw("Are you sure"));
//
// Each box is answered once each time it is shown, as soon as the event loop
// runs after it came up (the box's own exec() loop for a blocking one), with
// the next scripted answer, or when the script is empty with the first of
// the unscripted wishes the box offers (a button's text matched without
// regard to case: "Ok" is BaseMessageBox's "OK"). A wish it does not offer,
// and Focused, take the button the focus is on (the box's default answer);
// Dismiss closes the box without a button. A box without buttons is a
// notice its code closes itself: it is neither answered nor recorded.
//
// Clicks presses the button itself; Keys walks there with Right from the
// button the box opened on and presses Return, as the keypad does.
#pragma once

#include "dialogs/StaticMessageBox.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class BoxAnswerer : public QObject {
    Q_OBJECT

public:
    enum Hand { Clicks, Keys };
    // Answers that are no button of the box: Select on the focused one, or
    // the box closed without any.
    static constexpr int Focused = -1;
    static constexpr int Dismiss = -2;

    explicit BoxAnswerer(Hand hand = Clicks, QList<int> unscripted = {StaticMessageBox::Ok});
    ~BoxAnswerer() override;

    // The answers of the next boxes, in order; one is taken for every box.
    QList<int> answers;
    void answerNextNo() { answers.prepend(StaticMessageBox::No); }

    // What each box showed: its labels' texts, title first, "title | text".
    QStringList seen;
    // Each box's message alone, and its object name.
    QStringList messages;
    QStringList names;
    // The text of the button the focus was on as each box came up.
    QStringList openedOn;
    // The text format of each box's message.
    QList<Qt::TextFormat> formats;
    // Called with each box as it is shown, before its answer.
    std::function<void(QDialog*)> onShown;

    bool saw(const QString& text) const;
    QString last() const { return seen.isEmpty() ? QString() : seen.last(); }
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QDialog* box);

    Hand m_Hand;
    QList<int> m_Unscripted;
};
