// The on-screen keyboards and the fields that open them: moving over each
// layout, typing, case, Enter and Freeze with and without a bound field,
// validation messages (secrets never repeated) and the field's own keys.
#include "BoxAnswerer.h"
#include "KitFixture.h"

#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "widgets/KitResources.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QTest>

namespace {

// The word "signed" gives a number pad with a sign key. Every word other than the three named here
// gives one without, so a mistyped layout name does not fail at this point.
std::unique_ptr<BaseKeyboard> makeKeyboard(const QString& kind)
{
    if (kind == "full")
        return std::make_unique<FullKeyboard>();
    if (kind == "hex")
        return std::make_unique<HexKeyboard>();
    return std::make_unique<NumberKeyboard>(kind == "signed");
}

// Presses keys by their Qt codes and not by characters: '7' becomes Key_0 + 7 and 'c' becomes
// Key_A + 2. The case of a letter is dropped on the way, so the keyboard's own caps state decides
// what is typed.
void type(BaseKeyboard& keyboard, const QString& keys)
{
    for (QChar c : keys)
        keyboard.buttonClicked(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toUpper().unicode() - 'A'));
}

} // namespace

// Each test makes its own KitFixture before its keyboards and fields. Where a message box is
// expected, a BoxAnswerer is made before the key that raises the box, and the box's text is read
// from it afterwards.
class TestKeyboards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void navigation_data();
    void navigation();
    void ampersandAndCase();
    void enterBoundAndUnbound();
    void freezeAsksOnlyWhenChanged();
    void invalidInputMessages_data();
    void invalidInputMessages();
    void secretsAreNotRepeated();
    void signKey_data();
    void signKey();
    void lineEditKeysAndKeyboards();
    void commitOnEnterIsSilentUntilEnter();
    void intEditRange();
};

// The from and to columns are object names of buttons, as navigation() looks them up with
// findChild().
void TestKeyboards::navigation_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::newRow("full: right skips the empty end of row 1") << "full"
                                                              << "+" << int(Qt::Key_Right) << "~";
    QTest::newRow("full: left wraps to +") << "full"
                                           << "~" << int(Qt::Key_Left) << "+";
    // Plus and minus from the keypad act as Right and Left here and are not typed, although the
    // layout has a "+" button of its own.
    QTest::newRow("full: gain plus moves right") << "full"
                                                 << "~" << int(Qt::Key_Plus) << "!";
    QTest::newRow("full: gain minus moves left") << "full"
                                                 << "!" << int(Qt::Key_Minus) << "~";
    // This case and the next check the same wrap from both of its ends.
    QTest::newRow("full: up from backspace wraps") << "full"
                                                   << "backspace" << int(Qt::Key_Up) << "Capslock";
    QTest::newRow("full: down from caps lock wraps") << "full"
                                                     << "Capslock" << int(Qt::Key_Down) << "backspace";
    QTest::newRow("number: left from 0 wraps") << "number"
                                               << "0" << int(Qt::Key_Left) << ".";
    QTest::newRow("number: up from 0") << "number"
                                       << "0" << int(Qt::Key_Up) << "2";
    // The two bytes are the plus-minus sign in UTF-8, which is the sign button's name. The signed
    // pad has this key where the unsigned pad wraps round to the point.
    QTest::newRow("signed: left from 0 is the sign") << "signed"
                                                     << "0" << int(Qt::Key_Left) << "\xc2\xb1";
    QTest::newRow("hex: right from F skips the gap") << "hex"
                                                     << "F" << int(Qt::Key_Right) << "clear";
    QTest::newRow("hex: down from 9 wraps into row 2") << "hex"
                                                       << "9" << int(Qt::Key_Down) << "Enter";
}

void TestKeyboards::navigation()
{
    QFETCH(QString, layout);
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    KitFixture kit;
    std::unique_ptr<BaseKeyboard> keyboard = makeKeyboard(layout);
    // A wrong name in the table gives a null pointer, which the next check stops before it is
    // used.
    auto* start = keyboard->findChild<QAbstractButton*>(from);
    QVERIFY(start);
    start->setFocus();
    QTest::keyClick(start, Qt::Key(key));
    QVERIFY(keyboard->focusWidget());
    // The keyboard is never shown, so the focus is asked of the keyboard itself.
    // QApplication::focusWidget() knows only the focus in an active window.
    QCOMPARE(keyboard->focusWidget()->objectName(), to);
    QVERIFY(keyboard->text().isEmpty()); // moving types nothing
}

void TestKeyboards::ampersandAndCase()
{
    KitFixture kit;
    FullKeyboard keyboard;
    // Qt reads "&" in a button's text as the mark of a shortcut letter, so this key needs a check
    // of its own: the typed text must hold exactly one.
    keyboard.buttonClicked(Qt::Key_Ampersand);
    QCOMPARE(keyboard.text(), QString("&"));
    keyboard.buttonClicked(Qt::Key_Clear);
    // Caps lock stays on until its next click and changes both the typed letters and the letters
    // on the buttons.
    keyboard.keyButton(Qt::Key_CapsLock)->click();
    type(keyboard, "ab");
    QCOMPARE(keyboard.text(), QString("AB"));
    QCOMPARE(keyboard.keyButton(Qt::Key_Q)->text(), QString("Q"));
    // Letters typed earlier keep their case: "AB" stays and only the new "c" is small.
    keyboard.keyButton(Qt::Key_CapsLock)->click();
    type(keyboard, "c");
    QCOMPARE(keyboard.text(), QString("ABc"));
    // A held Shift shows the other case until it is released.
    QAbstractButton* q = keyboard.keyButton(Qt::Key_Q);
    // Shift is sent to a letter button, as that is where the focus would be, and the button's text
    // shows the change at once.
    QTest::keyPress(q, Qt::Key_Shift);
    QCOMPARE(q->text(), QString("Q"));
    QTest::keyRelease(q, Qt::Key_Shift);
    QCOMPARE(q->text(), QString("q"));
    keyboard.buttonClicked(Qt::Key_Space);
    // The backspace takes away the space just typed. Pending events are then handled before the
    // text is compared, so a late change would show.
    keyboard.buttonClicked(Qt::Key_Backspace);
    QCoreApplication::processEvents();
    QCOMPARE(keyboard.text(), QString("ABc"));
}

void TestKeyboards::enterBoundAndUnbound()
{
    KitFixture kit;
    FullKeyboard unbound;
    // Without a field the signal is the only way out for the text, so it carries "cow", and the
    // keyboard hides itself.
    QSignalSpy unboundSpy(&unbound, &BaseKeyboard::finishedEditing);
    unbound.show();
    type(unbound, "cow");
    unbound.buttonClicked(Qt::Key_Enter);
    QCOMPARE(unboundSpy.count(), 1);
    QCOMPARE(unboundSpy.at(0).at(0).toString(), QString("cow"));
    QVERIFY(unbound.isHidden());

    // The field is declared before the keyboard bound to it and so outlives it.
    BaseLineEdit field("herd");
    FullKeyboard bound;
    bound.setLineEdit(&field);
    QSignalSpy boundSpy(&bound, &BaseKeyboard::finishedEditing);
    QSignalSpy committed(&field, &BaseLineEdit::committed);
    bound.show();
    // A bound keyboard starts from the field's text, so the "7" typed next is added to "herd".
    QCOMPARE(bound.text(), QString("herd"));
    type(bound, "7");
    QCOMPARE(field.text(), QString("herd7")); // mirrored while typing
    bound.buttonClicked(Qt::Key_Enter);
    // With a field bound the signal carries an empty string: the text is already in the field,
    // which reports the end by its own committed signal.
    QCOMPARE(boundSpy.at(0).at(0).toString(), QString());
    QCOMPARE(committed.count(), 1);
    QCOMPARE(field.text(), QString("herd7"));
}

void TestKeyboards::freezeAsksOnlyWhenChanged()
{
    KitFixture kit;
    kit.show();
    BaseLineEdit field("Bessie");
    FullKeyboard keyboard;
    keyboard.setLineEdit(&field);
    keyboard.show();
    // Nothing was typed, so Escape closes the keyboard without a question. The key goes to a
    // button, as a press on the keypad would.
    QTest::keyClick(keyboard.keyButton(Qt::Key_AsciiTilde), Qt::Key_Escape);
    QVERIFY(keyboard.isHidden());

    keyboard.show();
    type(keyboard, "x");
    QCOMPARE(field.text(), QString("Bessiex"));
    BoxAnswerer boxes;
    // The answer is set before the key is pressed, because the box needs it as soon as it appears.
    boxes.answers = {StaticMessageBox::Yes};
    QTest::keyClick(keyboard.keyButton(Qt::Key_AsciiTilde), Qt::Key_Escape);
    // The question may come up only after control returns to the event loop, so this waits for it
    // and then for the keyboard to hide.
    QTRY_COMPARE(boxes.names, QStringList{"escapeclickedMessageBox"});
    QTRY_VERIFY(keyboard.isHidden());
    // Yes gives up the edit: the mirrored "x" is taken back and the field has the text from
    // before.
    QCOMPARE(field.text(), QString("Bessie"));

    keyboard.show();
    type(keyboard, "y");
    keyboard.buttonClicked(Qt::Key_Escape); // from outside: no question
    QVERIFY(keyboard.isHidden());
}

// A null message stands for the keyboard's standard wording. In a message of the field's own, %1
// is replaced by the rejected input, which is empty in all three cases.
void TestKeyboards::invalidInputMessages_data()
{
    QTest::addColumn<QString>("formLabel");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no label") << QString() << QString() << "Invalid input ''";
    QTest::newRow("form label") << "Name" << QString() << "Invalid input '' for Name";
    QTest::newRow("own message") << "Name"
                                 << "A name needs a letter, not '%1'"
                                 << "A name needs a letter, not ''";
}

void TestKeyboards::invalidInputMessages()
{
    QFETCH(QString, formLabel);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    KitFixture kit;
    kit.show();
    Watchdog dog;
    QWidget page;
    auto* form = new QFormLayout(&page);
    auto* field = new BaseLineEdit;
    // A null label adds the field as a row without one, so the message has no name to add after
    // "for".
    if (formLabel.isNull())
        form->addRow(field);
    else
        form->addRow(formLabel, field);
    // This pattern needs at least one character, so Enter on the untouched keyboard is already
    // invalid input.
    QRegularExpressionValidator validator(QRegularExpression(".+"));
    field->setValidator(&validator, message);
    BaseKeyboard* keyboard = field->getKeyboard();
    keyboard->show();
    BoxAnswerer boxes;
    // The results are compared right after this call with no waiting, so the box has to be shown
    // and answered before buttonClicked() returns.
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(boxes.names, QStringList{"InvalidMessageBox"});
    QCOMPARE(boxes.messages, QStringList{expected});
    QVERIFY(keyboard->isVisible()); // stays open with its text
    keyboard->hide();
}

void TestKeyboards::secretsAreNotRepeated()
{
    KitFixture kit;
    kit.show();
    Watchdog dog;
    BaseLineEdit field;
    // The echo mode is set before the keyboard is fetched; the keyboard takes it over and so hides
    // the text as the field does.
    field.setEchoMode(QLineEdit::Password);
    // At least eight characters are wanted and "hay42" has five, so Enter is refused.
    QRegularExpressionValidator validator(QRegularExpression(".{8,}"));
    field.setValidator(&validator);
    BaseKeyboard* keyboard = field.getKeyboard();
    keyboard->show();
    QCOMPARE(keyboard->echoMode(), QLineEdit::Password);
    type(*keyboard, "hay42");
    BoxAnswerer boxes;
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(boxes.messages.size(), 1);
    // There must still be a message, only without the typed text in it.
    QVERIFY(!boxes.messages.first().isEmpty());
    QVERIFY(!boxes.seen.first().contains("hay42"));
    keyboard->hide();
}

// The key turns the sign of a whole number. Text that does not read as one counts as 0, which is
// why both the empty text and "1.5" end as "0".
void TestKeyboards::signKey_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("12") << "12"
                        << "-12";
    QTest::newRow("-12") << "-12"
                         << "12";
    QTest::newRow("empty") << ""
                           << "0";
    QTest::newRow("1.5") << "1.5"
                         << "0";
}

void TestKeyboards::signKey()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    KitFixture kit;
    NumberKeyboard pad(true);
    QVERIFY(pad.hasSignKey());
    pad.setText(before);
    pad.keyButton(Qt::Key_NumberSign)->click();
    QCOMPARE(pad.text(), after);
    // Without a sign key, keyButton() returns null for it. The underscore is there because
    // unsigned is a C++ keyword.
    NumberKeyboard unsigned_(false);
    QVERIFY(!unsigned_.keyButton(Qt::Key_NumberSign));
}

void TestKeyboards::lineEditKeysAndKeyboards()
{
    KitFixture kit;
    kit.show();
    QWidget page(&kit.window);
    auto* form = new QFormLayout(&page);
    auto* first = new BaseLineEdit("Ranch");
    auto* second = new IntEdit(4);
    form->addRow("Ranch", first);
    form->addRow("Pen", second);
    page.show();
    QCOMPARE(first->objectName(), QString("Ranch"));
    first->setFocus();
    // Down and Right both lead to the next field. The focus goes back to the first field in each
    // round, so that each key is tested from the same place.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right}) {
        first->setFocus();
        QTest::keyClick(first, key);
        QVERIFY(second->hasFocus());
    }
    QTest::keyClick(second, Qt::Key_Up);
    QVERIFY(first->hasFocus());

    // peekKeyboard() only looks and gives null before there is a keyboard, whereas getKeyboard()
    // further down provides one when asked.
    QVERIFY(!first->peekKeyboard());
    QTest::keyClick(first, Qt::Key_Return);
    // The keyboard comes up through the event loop, so the test waits until it exists and is
    // visible.
    QTRY_VERIFY(first->peekKeyboard() && first->peekKeyboard()->isVisible());
    BaseKeyboard* keyboard = first->peekKeyboard();
    QVERIFY(qobject_cast<FullKeyboard*>(keyboard));
    QCOMPARE(keyboard->text(), QString("Ranch"));
    QCOMPARE(keyboard->label(), QString("Ranch"));
    keyboard->buttonClicked(Qt::Key_Enter);
    // After Enter the focus returns to the field with the cursor behind the last character.
    QTRY_VERIFY(first->hasFocus());
    QCOMPARE(first->cursorPosition(), first->text().length());

    auto* pad = qobject_cast<NumberKeyboard*>(second->getKeyboard());
    // An integer field made without limits gets the number pad, and with a sign key.
    QVERIFY(pad && pad->hasSignKey());

    // The same keyboard again changes nothing; another one replaces it.
    first->setKeyboard(keyboard);
    QCOMPARE(first->peekKeyboard(), keyboard);
    // The QPointer turns null when the old keyboard is destroyed. That may happen only in the
    // event loop, hence the wait at the end.
    QPointer<BaseKeyboard> old = keyboard;
    first->setKeyboard(new HexKeyboard);
    // The new keyboard was made without a parent; the field takes it over as its child and with
    // that its ownership.
    QCOMPARE(first->peekKeyboard()->parent(), first);
    QTRY_VERIFY(!old);
}

void TestKeyboards::commitOnEnterIsSilentUntilEnter()
{
    KitFixture kit;
    // Both modes show the typed text in the field at once. They differ in textChanged: without the
    // option it comes once per character, three times for "abc", and with it not at all while
    // typing.
    for (bool commitOnEnter : {false, true}) {
        BaseLineEdit field;
        field.setCommitOnEnter(commitOnEnter);
        QSignalSpy changed(&field, &QLineEdit::textChanged);
        BaseKeyboard* keyboard = field.getKeyboard();
        keyboard->show();
        type(*keyboard, "abc");
        QCOMPARE(field.text(), QString("abc"));
        QCOMPARE(changed.count(), commitOnEnter ? 0 : 3);
        keyboard->buttonClicked(Qt::Key_Enter);
        QCOMPARE(field.text(), QString("abc"));
    }
}

void TestKeyboards::intEditRange()
{
    KitFixture kit;
    kit.show();
    Watchdog dog;
    IntEdit edit(5, 0, 100);
    QSignalSpy values(&edit, &IntEdit::valueChanged);
    BaseKeyboard* keyboard = edit.getKeyboard();
    keyboard->show();
    keyboard->buttonClicked(Qt::Key_Clear);
    // 150 lies above the maximum of 100, so Enter is refused. The field is in no form, so the
    // message names no label.
    type(*keyboard, "150");
    BoxAnswerer boxes;
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(boxes.messages, QStringList{"Invalid input '150'"});
    keyboard->buttonClicked(Qt::Key_Clear);
    type(*keyboard, "5");
    // The sign key turns the typed 5 into -5, which is below the minimum of 0. The answerer keeps
    // its messages, so the second comparison lists both.
    keyboard->keyButton(Qt::Key_NumberSign)->click();
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(boxes.messages, (QStringList{"Invalid input '150'", "Invalid input '-5'"}));
    keyboard->buttonClicked(Qt::Key_Escape);
    QCOMPARE(values.count(), 0); // the keyboard's Enter alone does not finish the edit
    // An empty field counts as 0.
    edit.setText(QString());
    QCOMPARE(edit.getValue(), 0);
    // The limits hold for typed input; a value set by the program is shown as it is, even above
    // the maximum.
    edit.setValue(250);
    QCOMPARE(edit.text(), QString("250"));
}

// The macro defines main() with a QApplication, which widgets need, so this file builds into a
// test program of its own.
QTEST_MAIN(TestKeyboards)
#include "tst_keyboards.moc"
