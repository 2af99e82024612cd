// Sliders, combo boxes, lists, date and time fields and text views under
// the keypad: what each key does, which signals follow, and the number
// entry of a range slider with its checks.
#include "BoxAnswerer.h"
#include "KitFixture.h"

#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitResources.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Keys mostly go in through QTest::keyClick(). Where a test must know whether a key was taken, it
// sends a QKeyEvent of its own and reads the accepted flag afterwards. The tests that check
// hasFocus() activate their page first, because no widget has the focus in an inactive window.
class TestKeypadWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void toggleFlipsOnSelect();
    void validator_data();
    void validator();
    void rangeEntryMessages_data();
    void rangeEntryMessages();
    void rangeLabelsFollowTheValue();
    void arrowsOnSlidersMoveFocusOnly();
    void comboStepsAndPopup();
    void listLeavesAtItsEnds();
    void timeEditSections();
    void textViewFocus();
    void softKeysGoOnFromEveryField();
};

void TestKeypadWidgets::toggleFlipsOnSelect()
{
    QWidget page;
    auto* form = new QFormLayout(&page);
    // The toggle is not put into the form itself; its layout is, and the slider inside it takes
    // the keys.
    BaseSliderToggle toggle("Auto freeze", &page, 0, 1, 1, {"Off", "On"});
    form->addRow("Auto freeze", toggle.getLayout());
    // The object name is the title without its spaces. Style sheets need this, as an id selector
    // cannot contain a space.
    QCOMPARE(toggle.getSlider()->objectName(), QString("Autofreeze"));
    QSignalSpy values(&toggle, &BaseSliderToggle::valueChanged);
    QSignalSpy labels(&toggle, &BaseSliderToggle::valueLabelChanged);
    // Select moves the slider to the other end, from 0 to 1. Both signals follow, and the label's
    // text is the second argument of the label signal.
    QTest::keyClick(toggle.getSlider(), Qt::Key_Return);
    QCOMPARE(values.takeFirst().at(0).toInt(), 1);
    QCOMPARE(labels.takeFirst().at(1).toString(), QString("On"));
    QTest::keyClick(toggle.getSlider(), Qt::Key_Return);
    QCOMPARE(toggle.getPosValue(), 0);
    // One label is too few for two ends, so the toggle uses "False" and "True" in its place.
    BaseSliderToggle odd("Odd", &page, 0, 1, 1, {"one"});
    QCOMPARE(odd.sideLabels().at(0)->text(), QString("False"));
    QCOMPARE(odd.sideLabels().at(1)->text(), QString("True"));
}

// The validator under test allows 0 to 100 in steps of 5. The last column is the text after
// fixup(), and the state is stored as an int.
void TestKeypadWidgets::validator_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("fixed");
    QTest::newRow("multiple") << "15" << int(QValidator::Acceptable) << "15";
    // A remainder of 1 goes down and remainders of 2 and 3 go up, so 11 becomes 10 while 12 and 13
    // become 15.
    QTest::newRow("not a multiple") << "12" << int(QValidator::Intermediate) << "15";
    QTest::newRow("rounds down") << "11" << int(QValidator::Intermediate) << "10";
    QTest::newRow("rounds up") << "13" << int(QValidator::Intermediate) << "15";
    // A value above the range is Intermediate and not Invalid, so typing can go on. fixup() only
    // deals with the step: 150 is a multiple of 5 and stays, although the maximum is 100.
    QTest::newRow("above") << "150" << int(QValidator::Intermediate) << "150";
}

void TestKeypadWidgets::validator()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, fixed);
    SliderValidator validator(0, 100, 5);
    int pos = 0;
    // fixup() changes its argument in place, so it works on a copy of the input.
    QString text = input;
    QCOMPARE(int(validator.validate(text, pos)), state);
    validator.fixup(text);
    QCOMPARE(text, fixed);
}

void TestKeypadWidgets::rangeEntryMessages_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted
    // With a step above 1 the message names both the range and the step.
    QTest::newRow("not modulo") << 0 << 100 << 5 << "12"
                                << "12 is either outside of range 0..100 or not modulo 5";
    QTest::newRow("modulo") << 0 << 100 << 5 << "15"
                            << "";
    // With a step of 1 every whole number fits the step, so the message speaks of the range alone.
    QTest::newRow("outside") << 1 << 10 << 1 << "11"
                             << "11 is outside of range 1..10";
}

void TestKeypadWidgets::rangeEntryMessages()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    KitFixture kit;
    kit.show();
    Watchdog dog;
    QWidget page(&kit.window);
    auto* form = new QFormLayout(&page);
    BaseSliderRange range("Gain", &page, minimum, maximum, step);
    form->addRow("Gain", range.getLayout());
    page.show();
    // Select on a range slider opens the number entry through the event loop, so the test has to
    // wait for the keyboard.
    QTest::keyClick(range.getSlider(), Qt::Key_Return);
    QTRY_VERIFY(range.keyboard() && range.keyboard()->isVisible());
    BaseKeyboard* keyboard = range.keyboard();
    QCOMPARE(keyboard->label(), QString("Gain"));
    // Clearing first makes sure that the entry consists of the typed digits alone.
    keyboard->buttonClicked(Qt::Key_Clear);
    for (QChar c : typed)
        keyboard->buttonClicked(Qt::Key_0 + c.digitValue());
    BoxAnswerer boxes;
    keyboard->buttonClicked(Qt::Key_Enter);
    // An empty message in the table means that the entry is accepted, and then no box at all may
    // have appeared.
    QCOMPARE(boxes.messages, message.isEmpty() ? QStringList() : QStringList{message});
    if (message.isEmpty()) {
        QCOMPARE(range.getPosValue(), typed.toInt());
    } else {
        // A refused entry leaves the slider where it started: at 0, or at the minimum if that is
        // higher, so at 1 for the range 1..10.
        QCOMPARE(range.getPosValue(), qMax(minimum, 0));
        // The keyboard is still open after a refusal and is closed here before the page goes away.
        keyboard->buttonClicked(Qt::Key_Escape);
    }
    // A range that reaches below 0 needs a sign key on its pad. The keyboard is asked for directly
    // here, with no key press and no waiting.
    BaseSliderRange negative("Offset", &page, -5, 5);
    negative.sendShowKeyboardEvent();
    QVERIFY(static_cast<NumberKeyboard*>(negative.keyboard())->hasSignKey());
}

void TestKeypadWidgets::rangeLabelsFollowTheValue()
{
    QWidget page;
    // There are four positions, 0 to 3, but only three labels, so position 3 has none.
    BaseSliderRange range("Map", &page, 0, 3, 1, {"soft", "mid", "hard"});
    QSignalSpy values(&range, &BaseSliderRange::valueChanged);
    QSignalSpy labels(&range, &BaseSliderRange::valueLabelChanged);
    // The label shows the plain number at first; the names come in with the first change of value.
    QCOMPARE(range.valueLabel()->text(), QString("0"));
    range.setRangePosition(1);
    QCOMPARE(range.valueLabel()->text(), QString("mid"));
    // A value without a label still emits valueChanged, so that count is 2. There is no new label,
    // so the label signal stays at 1 and the text stays "mid".
    range.setRangePosition(3);
    QCOMPARE(values.count(), 2);
    QCOMPARE(labels.count(), 1);
    QCOMPARE(range.valueLabel()->text(), QString("mid"));
    // A position beyond the range ends at the maximum.
    range.setRangePosition(9);
    QCOMPARE(range.getPosValue(), 3);

    // A minimum other than 0: the label of the value itself.
    BaseSliderRange offset("Level", &page, 1, 3, 1, {"zero", "one", "two", "three"});
    // The list is indexed by the value and not by the distance from the minimum: 2 gives "two",
    // where 2 - 1 would give "one".
    offset.setRangePosition(2);
    QCOMPARE(offset.valueLabel()->text(), QString("two"));

    range.setEditable(false);
    QTest::keyClick(range.getSlider(), Qt::Key_Return);
    // Handling the pending events gives a posted request the chance to open the keyboard, so its
    // absence afterwards means something.
    QCoreApplication::processEvents();
    QVERIFY(!range.keyboard());
    QCOMPARE(range.getPosValue(), 3);
}

void TestKeypadWidgets::arrowsOnSlidersMoveFocusOnly()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    // Made in chain order: above, the slider, below.
    auto* above = new QLineEdit(&page);
    BaseSliderRange range("Depth", &page, 0, 20, 1);
    auto* below = new QLineEdit(&page);
    layout->addWidget(above);
    layout->addLayout(range.getLayout());
    layout->addWidget(below);
    page.show();
    QApplication::setActiveWindow(&page);
    range.setRangePosition(7);
    range.getSlider()->setFocus();
    // The focus frame is a style rule for the slider's object name, which comes from the title.
    QCOMPARE(range.getSlider()->styleSheet(), QString("#Depth{border: 1px solid #ffffff; background: transparent;}"));
    // Up and Down belong to the focus chain and leave the value alone: it is still 7 after both.
    // Right does change it, by one step to 8.
    QTest::keyClick(range.getSlider(), Qt::Key_Down);
    QVERIFY(below->hasFocus());
    range.getSlider()->setFocus();
    QTest::keyClick(range.getSlider(), Qt::Key_Up);
    QVERIFY(above->hasFocus());
    QCOMPARE(range.getPosValue(), 7);
    range.getSlider()->setFocus();
    QTest::keyClick(range.getSlider(), Qt::Key_Right);
    QCOMPARE(range.getPosValue(), 8);
}

void TestKeypadWidgets::comboStepsAndPopup()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* combo = new BaseComboBox("Exam type", {"A", "B", "C"});
    layout->addWidget(combo);
    page.show();
    QCOMPARE(combo->objectName(), QString("Examtype"));
    QSignalSpy texts(combo, &BaseComboBox::currentIndexText);
    QSignalSpy opened(combo, &BaseComboBox::popupOpened), closed(combo, &BaseComboBox::popupClosed);
    // Left from the first entry wraps round to the last, index 2. This one step emits
    // currentIndexText twice, and the second time it carries "C" as its second argument.
    QTest::keyClick(combo, Qt::Key_Left);
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(texts.count(), 2);
    QCOMPARE(texts.at(1).at(1).toString(), QString("C"));
    QTest::keyClick(combo, Qt::Key_Right);
    QCOMPARE(combo->currentIndex(), 0);
    // After a step the first Select only clears the activation.
    QTest::keyClick(combo, Qt::Key_Return);
    QCOMPARE(opened.count(), 0);
    // The second Select opens the list, as the first one only ended the activation left by the
    // steps.
    QTest::keyClick(combo, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    // The popup may have reported closing before this point, so only the difference made by Escape
    // is checked.
    const int closedBefore = closed.count();
    QTest::keyClick(combo, Qt::Key_Escape);
    QCOMPARE(closed.count(), closedBefore + 1);
    QVERIFY(!combo->isPopupOpen());

    BaseComboBox empty("Empty");
    QSignalSpy none(&empty, &BaseComboBox::currentIndexText);
    // With no entries there is nothing to step to. The key is consumed all the same, so it does
    // not wander on to the parent, and no signal is sent.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&empty, &left);
    QVERIFY(left.isAccepted());
    QCOMPARE(none.count(), 0);

    // Removing by text respects case: "b" matches nothing and the count stays 3.
    combo->removeItemByString("b");
    QCOMPARE(combo->count(), 3);
    combo->removeItemByString("B");
    QCOMPARE(combo->count(), 2);
}

void TestKeypadWidgets::listLeavesAtItsEnds()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* above = new QLineEdit;
    auto* list = new BaseListWidget;
    auto* below = new QLineEdit;
    list->addItems({"one", "two", "three"});
    layout->addWidget(above);
    layout->addWidget(list);
    layout->addWidget(below);
    page.show();
    QApplication::setActiveWindow(&page);
    list->setFocus();
    // Up on the first row cannot move within the list, so the focus goes to the widget above. Down
    // on the last row leaves in the same way, while between the ends the arrows change the row.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Up);
    QVERIFY(above->hasFocus());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(below->hasFocus());
    list->setFocus();
    QSignalSpy clicked(list, &QListWidget::itemClicked);
    // Select reports the current entry as a click and then passes the focus on to the next widget.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(below->hasFocus());
}

void TestKeypadWidgets::timeEditSections()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* edit = new BaseDateTimeEdit(QTime(9, 30));
    layout->addWidget(edit);
    page.show();
    QSignalSpy finished(edit, &BaseDateTimeEdit::finishEditing);
    // Select starts the editing with the first section, the hours.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(edit->isEditing());
    QCOMPARE(edit->currentSectionIndex(), 0);
    // The sections form a ring: Left from the hours goes to the minutes, the last section of this
    // format, and Right goes back to the hours.
    QTest::keyClick(edit, Qt::Key_Left);
    QCOMPARE(edit->currentSection(), QDateTimeEdit::MinuteSection);
    QTest::keyClick(edit, Qt::Key_Right);
    QCOMPARE(edit->currentSection(), QDateTimeEdit::HourSection);
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->time(), QTime(10, 30));
    // Escape gives up the change and brings 9:30 back, but still reports the end of editing once.
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->time(), QTime(9, 30));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!edit->isEditing());

    // The 12-hour format adds a third section, so Left from the hours now wraps to AM/PM and not
    // to the minutes.
    edit->setTimeFormat(false);
    QCOMPARE(edit->displayFormat(), QString("hh:mm ap"));
    QCOMPARE(edit->sectionCountOfFormat(), 3);
    edit->startEditing();
    QTest::keyClick(edit, Qt::Key_Left);
    QCOMPARE(edit->currentSection(), QDateTimeEdit::AmPmSection);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isEditing());

    // Not editing, other keys go on to the parent.
    BaseDateTimeEdit date(QDate(2026, 5, 1));
    // The event is made by hand so that its accepted flag can be read after delivery.
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QApplication::sendEvent(&date, &f3);
    QVERIFY(!f3.isAccepted());
}

void TestKeypadWidgets::textViewFocus()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* view = new BaseTextEdit;
    view->setReadOnly(true);
    // The fixed height decides the test: forty lines overflow 80 pixels and one short line does
    // not.
    view->setFixedSize(200, 80);
    layout->addWidget(view);
    page.show();
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QString("line %1\n").arg(i);
    view->setPlainText(longText);
    // The view takes the focus only while there is something to scroll; a text that fits would be
    // a useless stop for the keypad. The policy follows after the text is laid out, hence the
    // wait.
    QTRY_COMPARE(view->focusPolicy(), Qt::StrongFocus);
    view->setPlainText("fits");
    QTRY_COMPARE(view->focusPolicy(), Qt::NoFocus);
    view->setPlainText(longText);
    QTRY_COMPARE(view->focusPolicy(), Qt::StrongFocus);
    QApplication::setActiveWindow(&page);
    view->setFocus();
    // The scroll bar's colour is what shows that the view has the focus, so it has to change back
    // when the focus goes.
    QVERIFY(view->verticalScrollBar()->styleSheet().contains("#ff722d"));
    view->clearFocus();
    QVERIFY(view->verticalScrollBar()->styleSheet().contains("#555"));
}

// The soft keys belong to the page and its bar: a focused field never keeps
// one for itself (a drop-down list would open its list on F4).
void TestKeypadWidgets::softKeysGoOnFromEveryField()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* combo = new BaseComboBox("Exam type", {"A", "B"});
    auto* editable = new BaseComboBox("Herd", {"one"});
    // An editable combo box holds a line edit of its own, which would have the focus, so the loop
    // below sends the keys there.
    editable->enableEditing();
    auto* slider = new BaseSlider(BaseSlider::RANGE, Qt::Horizontal);
    auto* list = new BaseListWidget;
    list->addItems({"one", "two"});
    list->setCurrentRow(0);
    auto* line = new BaseLineEdit("Name");
    auto* time = new BaseDateTimeEdit(QTime(9, 30));
    auto* text = new BaseTextEdit;
    text->setReadOnly(true);
    const QList<QWidget*> fields{combo, editable, slider, list, line, time, text};
    for (QWidget* field : fields)
        layout->addWidget(field);
    page.show();
    QApplication::setActiveWindow(&page);
    QSignalSpy opened(combo, &BaseComboBox::popupOpened);
    for (QWidget* field : fields) {
        for (int key = Qt::Key_F1; key <= Qt::Key_F5; ++key) {
            QWidget* target = field == editable ? editable->lineEdit() : field;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Qt offers an ignored key press to the parents in turn. A flag that is still unset
            // afterwards means that neither the field nor anything above it took the key.
            QApplication::sendEvent(target, &press);
            QVERIFY2(
                !press.isAccepted(),
                qPrintable(QString("%1 kept F%2").arg(field->metaObject()->className()).arg(key - Qt::Key_F1 + 1)));
        }
    }
    // A list could open even if the key was passed on, so this is checked separately for both
    // combo boxes.
    QCOMPARE(opened.count(), 0);
    QVERIFY(!combo->view()->isVisible());
    QVERIFY(!editable->view()->isVisible());
}

QTEST_MAIN(TestKeypadWidgets)
#include "tst_keypadwidgets.moc"
