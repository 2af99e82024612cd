// Editors bound to a setting: their shape from the setting, one set() per
// user input, the setting's value shown again after any refusal, and
// locks, enabled state and rebuilds followed.
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "TestSetting.h"

#include "input/SettingsEditors.h"
#include "widgets/KitResources.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestSettingsEditors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void sliderShapeFollowsRange();
    void sliderFromOptionsAndUnit();
    void sliderShowsItsOptionsAsText();
    void refusalShowsTheValueAgain_data();
    void refusalShowsTheValueAgain();
    void sliderArrowsAndForceDisable();
    void comboItemsAndLockText();
    void comboRangeItemsShowTheirValue();
    void lineEditCommitsOnce();
    void checkBoxRefusal();
};

// One editor swaps its inner control when the setting's range changes: a toggle for two values, a
// range slider for more. Just one of toggle() and range() is set at a time, and the focus proxy
// has to be pointed at the new control after each swap.
void TestSettingsEditors::sliderShapeFollowsRange()
{
    TestSetting setting("Freeze", 1, 0, 1, 1);
    SettingsSlider slider(&setting, "Auto freeze");
    QVERIFY(slider.toggle() && !slider.range());
    QCOMPARE(slider.toggle()->sideLabels().at(0)->text(), QString("Off"));
    QCOMPARE(slider.focusProxy(), slider.getSlider());
    QCOMPARE(slider.toggle()->getPosValue(), 1);
    // The range 0 to 1 becomes 0 to 10. The value 1 lies in both and has to survive the rebuild.
    setting.setMax(10);
    QVERIFY(slider.range() && !slider.toggle());
    QCOMPARE(slider.range()->getPosValue(), 1);
    QCOMPARE(slider.focusProxy(), slider.getSlider());
    setting.setMax(1);
    QVERIFY(slider.toggle());
    QCOMPARE(slider.focusProxy(), slider.getSlider());
}

void TestSettingsEditors::sliderFromOptionsAndUnit()
{
    // Two options make a toggle whose side labels are the option texts: index 1 is "in". Three
    // make a range slider, where the value label shows the text of the current index.
    TestSetting two("Units", 0, {QString("cm"), QString("in")});
    SettingsSlider toggle(&two, QWidget::tr("Units"));
    QCOMPARE(toggle.toggle()->sideLabels().at(1)->text(), QString("in"));
    TestSetting three("Map", 1, {QString("soft"), QString("mid"), QString("hard")});
    SettingsSlider range(&three);
    QVERIFY(range.range());
    QCOMPARE(range.range()->valueLabel()->text(), QString("mid"));
    // The editor takes its object name from the setting, which is how a page's rows can be found
    // with findChild().
    QCOMPARE(range.objectName(), QString("Map"));
    TestSetting depth("Depth", 12, 4, 30, 1, "cm");
    SettingsSlider withUnit(&depth);
    QCOMPARE(withUnit.range()->valueLabel()->text(), QString("12 cm"));
    // The change is made on the setting, not on the slider, so the label has to follow it and put
    // the unit behind the new number.
    depth.set(14);
    QCOMPARE(withUnit.range()->valueLabel()->text(), QString("14 cm"));
    TestSetting plain("Gain", 3, 0, 10, 1);
    SettingsSlider noUnit(&plain);
    QCOMPARE(noUnit.range()->valueLabel()->text(), QString("3"));
}

// A setting's options may come from a probe's description file (its
// frequencies' names, its exam types): one with markup is shown beside the
// slider, a toggle's or a range's, as its characters on its one line.
void TestSettingsEditors::sliderShowsItsOptionsAsText()
{
    for (const QString& markup : OutsideText::c_Markups) {
        TestSetting two("Frequency", 0, {markup, QString("Gen")});
        TestSetting three("Frequency", 0, {markup, QString("Gen"), QString("Res")});
        // The same markup goes through both shapes, as two options give a toggle and three a
        // range.
        for (TestSetting* setting : {&two, &three}) {
            // The page is local to the inner loop, so it takes its slider with it before the two
            // settings of the outer loop are destroyed.
            QWidget page;
            auto* layout = new QVBoxLayout(&page);
            auto* slider = new SettingsSlider(setting, "Frequency");
            layout->addWidget(slider);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QVERIFY(setting == &two ? slider->toggle() != nullptr : slider->range() != nullptr);
            // An empty answer is the good result; comparing with it, instead of testing for it,
            // prints the returned text when the check fails.
            QCOMPARE(OutsideText::misread(&page, markup), QString());
        }
    }
}

void TestSettingsEditors::refusalShowsTheValueAgain_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("shown");
    // In the refused rows the setting keeps its starting value 2, so the attempted 3 has to vanish
    // from the editor again.
    QTest::newRow("undefined") << int(SettingsObject::SET_ERR_UNDEFINED) << 2;
    QTest::newRow("locked") << int(SettingsObject::SET_ERR_LOCKED) << 2;
    QTest::newRow("disabled") << int(SettingsObject::SET_ERR_DISABLED) << 2;
    QTest::newRow("above maximum") << int(SettingsObject::SET_ERR_MAX) << 2;
    // A wrap stored the minimum: that is what is shown.
    QTest::newRow("wrapped") << int(SettingsObject::SET_INFO_WRAP_MIN) << 0;
    QTest::newRow("accepted") << int(SettingsObject::SET_SUCC) << 3;
}

// Slider and combo box share one setting. The same answer is tried with three kinds of input: a
// position set directly, a key on the slider and a key on the combo box. Each attempt goes from 2
// to 3.
void TestSettingsEditors::refusalShowsTheValueAgain()
{
    QFETCH(int, answer);
    QFETCH(int, shown);
    TestSetting setting("Gain", 2, 0, 5, 1);
    SettingsSlider slider(&setting);
    SettingsComboBox combo(&setting, "Gain");
    setting.answer = SettingsObject::SetResult(answer);

    slider.range()->setRangePosition(3); // as a number entry does
    QCOMPARE(slider.range()->getPosValue(), shown);
    QCOMPARE(slider.range()->getSlider()->value(), shown);
    // One input makes one recorded set(). Showing the stored value again must not be taken for new
    // input and written back.
    QCOMPARE(setting.values.size(), 1);

    // The qualified call runs the base class's set() and skips the override in TestSetting, so the
    // prepared answer does not interfere and the call is not recorded. The editors return to 2 for
    // the next attempt.
    setting.SettingsObject::set(2);
    // The slider already stands at 2, so this must not count as input: the count of 2 below is
    // made up of the first attempt and the key press.
    slider.range()->setRangePosition(2);
    QTest::keyClick(slider.range()->getSlider(), Qt::Key_Right); // as the keypad does
    QCOMPARE(slider.range()->getPosValue(), shown);
    QCOMPARE(setting.values.size(), 2);

    setting.SettingsObject::set(2);
    QTest::keyClick(&combo, Qt::Key_Right);
    QCOMPARE(combo.currentIndex(), shown);
    // Text and index are both checked, since for this range from 0 in steps of 1 they show the
    // same number.
    QCOMPARE(combo.currentText(), QString::number(shown));
}

// Up and Down leave the slider for its neighbours without changing the value. The second half
// shows that forced disabling, a lock and the setting's own enabled state each suffice to disable
// the editor.
void TestSettingsEditors::sliderArrowsAndForceDisable()
{
    TestSetting setting("Depth", 5, 0, 20, 1);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* above = new QLineEdit(&page);
    auto* slider = new SettingsSlider(&setting, &page);
    auto* below = new QLineEdit(&page);
    layout->addWidget(above);
    layout->addWidget(slider);
    layout->addWidget(below);
    page.show();
    // A widget has focus only in the active window, so hasFocus() would fail below without this.
    QApplication::setActiveWindow(&page);
    slider->getSlider()->setFocus();
    QTest::keyClick(slider->getSlider(), Qt::Key_Down);
    QVERIFY(below->hasFocus());
    slider->getSlider()->setFocus();
    QTest::keyClick(slider->getSlider(), Qt::Key_Up);
    QVERIFY(above->hasFocus());
    QCOMPARE(setting.calls, 0);

    // The holder identifies who locked the setting, and the same object is passed again to release
    // it.
    QObject holder;
    slider->setForceDisabled(true);
    // A lock comes and goes while the editor is forced off. Its release must not enable the
    // editor, as the other reason still stands.
    setting.setLocked(true, &holder);
    setting.setLocked(false, &holder);
    QVERIFY(!slider->isEnabled());
    setting.setLocked(true, &holder);
    slider->setForceDisabled(false);
    QVERIFY(!slider->isEnabled()); // the lock still holds
    setting.setLocked(false, &holder);
    QVERIFY(slider->isEnabled());
    setting.setEnabled(false);
    QVERIFY(!slider->isEnabled());
}

void TestSettingsEditors::comboItemsAndLockText()
{
    LogCapture log;
    TestSetting setting("Mode", 0, {QString("B"), QString("M"), QString("Color")});
    SettingsComboBox combo(&setting, "Mode");
    QCOMPARE(combo.count(), 3);
    // Left on the first item wraps round to the last, so the single recorded value is 2.
    QTest::keyClick(&combo, Qt::Key_Left);
    QCOMPARE(setting.values, QList<int>{2});

    QObject holder;
    // The reason for the lock takes the place of the current item's text, here item 2. The other
    // items keep theirs.
    setting.setLocked(true, &holder, "Recording");
    QVERIFY(!combo.isEnabled());
    QCOMPARE(combo.itemText(2), QString("Recording"));
    QCOMPARE(combo.itemText(0), QString("B"));
    // A reset moves the value while the lock holds.
    setting.remapValue(1);
    // On this signal the combo box moves the reason from item 2 to item 1 and gives item 2 its own
    // text back.
    emit setting.valueChanged(&setting);
    QCOMPARE(combo.itemText(1), QString("Recording"));
    QCOMPARE(combo.itemText(2), QString("Color"));
    setting.setLocked(false, &holder);
    QVERIFY(combo.isEnabled());
    QCOMPARE(combo.itemText(1), QString("M"));
    // Without a reason there is nothing to show, so the current item keeps its text while the box
    // is disabled.
    setting.setLocked(true, &holder);
    QVERIFY(!combo.isEnabled());
    QCOMPARE(combo.itemText(1), QString("M"));

    TestSetting range("Lines", 0, 0, 3, 1, "mm");
    SettingsComboBox numbers(&range, "Lines");
    QCOMPARE(numbers.itemText(3), QString("3 mm"));
    // New texts are taken only if there is one for each item. Four fit the values 0 to 3; the
    // three below are refused as a whole, so the first item still reads "a".
    numbers.replaceItemsText({"a", "b", "c", "d"});
    QCOMPARE(numbers.itemText(3), QString("d"));
    numbers.replaceItemsText({"x", "y", "z"});
    QVERIFY(log.contains("Item list does not match ctor max!"));
    QCOMPARE(numbers.itemText(0), QString("a"));
}

void TestSettingsEditors::comboRangeItemsShowTheirValue()
{
    // From 2 in steps of 2: the chosen item's value is written.
    TestSetting setting("Persistence", 4, 2, 8, 2);
    SettingsComboBox combo(&setting, "Persistence");
    // The values 2, 4, 6 and 8 make four items. Index and value differ here: 4 is item 1, and
    // Right goes to item 2, which must store 2 + 2 * 2 = 6 and not 2.
    QCOMPARE(combo.count(), 4);
    QCOMPARE(combo.currentText(), QString("4"));
    QTest::keyClick(&combo, Qt::Key_Right);
    QCOMPARE(setting.get(), 6);
    QCOMPARE(combo.currentText(), QString("6"));
    setting.SettingsObject::set(8);
    QCOMPARE(combo.currentText(), QString("8"));

    // A step of 0 does not loop: each value once.
    TestSetting flat("Flat", 1, 0, 3, 0);
    SettingsComboBox listed(&flat, "Flat");
    // The items are 0, 1, 2 and 3, the same as with a step of 1.
    QCOMPARE(listed.count(), 4);
    QCOMPARE(listed.currentText(), QString("1"));
}

void TestSettingsEditors::lineEditCommitsOnce()
{
    KitFixture kit;
    LogCapture log;
    TestSetting setting("Pen", 4, 0, 99, 1);
    SettingsLineEdit edit(&setting, "4");
    QCOMPARE(edit.text(), QString("4"));
    QSignalSpy invalid(&edit, &SettingsLineEdit::invalidOption);
    BaseKeyboard* keyboard = edit.getKeyboard();
    keyboard->show();
    // Clearing first makes the typed text "12"; otherwise the digits would join the "4" already
    // there.
    keyboard->buttonClicked(Qt::Key_Clear);
    keyboard->buttonClicked(Qt::Key_1);
    keyboard->buttonClicked(Qt::Key_2);
    QCOMPARE(setting.calls, 0); // nothing stored while typing
    keyboard->buttonClicked(Qt::Key_Enter);
    // Enter hands the whole text to the setting in one call, which turns it into the number 12.
    QCOMPARE(setting.texts, QStringList{"12"});
    QCOMPARE(setting.get(), 12);

    // In the second round the setting refuses. The signal carries the rejected "5", while the
    // field returns to the stored 12.
    setting.answer = SettingsObject::SET_ERR_MAX;
    keyboard->show();
    keyboard->buttonClicked(Qt::Key_Clear);
    keyboard->buttonClicked(Qt::Key_5);
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(invalid.count(), 1);
    QCOMPARE(invalid.at(0).at(0).toString(), QString("5"));
    QCOMPARE(edit.text(), QString("12"));
    QCOMPARE(log.count("Setting not accepted, resetting to to 12"), 1);
    // One call for each Enter: putting the old text back does not store it again.
    QCOMPARE(setting.calls, 2);

    TestSetting off("Hidden", 0, 0, 1, 1);
    // The setting is disabled before the editor is built, and the editor then starts out hidden.
    off.setEnabled(false);
    SettingsLineEdit hidden(&off, "0");
    QVERIFY(hidden.isHidden());
}

void TestSettingsEditors::checkBoxRefusal()
{
    TestSetting setting("Beep", 0, 0, 1, 1);
    SettingsCheckBox box(&setting);
    // Building the box reads the setting and must not write to it.
    QCOMPARE(setting.calls, 0);
    setting.answer = SettingsObject::SET_ERR_LOCKED;
    // The click checks the box before the setting refuses, so the box has to be cleared again. The
    // count of 1 shows that clearing it does not call set() a second time.
    box.click();
    QVERIFY(!box.isChecked());
    QCOMPARE(setting.calls, 1);
    setting.answer = SettingsObject::SET_SUCC;
    box.click();
    QVERIFY(box.isChecked());
    QCOMPARE(setting.calls, 2);
    QCOMPARE(setting.get(), 1);
    // A change made elsewhere is not followed.
    setting.SettingsObject::set(0);
    QVERIFY(box.isChecked());
}

QTEST_MAIN(TestSettingsEditors)
#include "tst_settingseditors.moc"
