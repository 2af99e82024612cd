// The video options page (its four rows, the debug group, a disabled row)
// and the patient-ID page, whose keyboard is up at once: Enter stores the
// tag and closes the page, Freeze closes only the keyboard.
#include "KitFixture.h"
#include "RegistryFixture.h"
#include "WaitMarks.h"

#include "input/BaseKeyboard.h"
#include "input/SettingsEditors.h"
#include "pages/VideoOptionsDialog.h"
#include "settings/StringSettingsObject.h"
#include "widgets/KitResources.h"

#include <QGroupBox>
#include <QPointer>
#include <QTest>

namespace {

// Checks two settings pages against settings that the fixtures register themselves. Video supplies
// four number settings and the colour conversion, Tag a single string setting that starts as A12;
// both do so before a test builds its page, which takes its rows or its text from them. The video
// tests compare the rows, walk the focus with the Down key and switch a setting off and on. The
// tag tests show the page, drive its keyboard, then read back the setting and whether the page
// still exists.
struct Video {
    Video()
    {
        // The order matters: the page's rows are compared in it, and disabledRowReturns() takes
        // rows.at(1) as LCDBrightness.
        for (const char* name : {"GoggleBrightness", "LCDBrightness", "ChromaBlue", "ChromaRed"})
            rows << registry.add(new TestSetting(name, 5, 0, 10, 1));
        registry.add(new TestSetting("NV12ColorConversion", 0, {QString("BT.601 limited"), QString("BT.709 full")}));
        kit.show();
    }
    KitFixture kit;
    RegistryFixture registry;
    QList<TestSetting*> rows;
};

struct Tag {
    Tag()
    {
        tag = new StringSettingsObject("BluetoothTag", "A12", 0, SettingsObject::TRACKED_BY_NONE,
                                       SettingsObject::META_NEVER);
        registry.settings().addSetting(tag);
        kit.show();
    }
    KitFixture kit;
    RegistryFixture registry;
    StringSettingsObject* tag;
};

// Calls the keyboard's handler directly, without key events. Qt's codes for digits and letters run
// in sequence, so '7' gives Qt::Key_0 + 7 and 'b', made upper case, gives Qt::Key_A + 1. Only
// digits and the letters A to Z may be passed.
void type(BaseKeyboard* keyboard, const QString& keys)
{
    for (QChar c : keys)
        keyboard->buttonClicked(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toUpper().unicode() - 'A'));
}

} // namespace

class TestVideoPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void videoRowsAndDebugGroup_data();
    void videoRowsAndDebugGroup();
    void disabledRowReturns();
    void tagPageOpensKeyboardAndClosesOnEnter();
    void tagPageStaysOnFreeze();
};

void TestVideoPages::videoRowsAndDebugGroup_data()
{
    QTest::addColumn<int>("debugMode"); // -1: no such setting
    QTest::addColumn<bool>("group");
    QTest::newRow("no debug setting") << -1 << false;
    QTest::newRow("debug off") << 0 << false;
    QTest::newRow("debug on") << 1 << true;
}

void TestVideoPages::videoRowsAndDebugGroup()
{
    QFETCH(int, debugMode);
    QFETCH(bool, group);
    Video v;
    // Has to happen before the page is made, since the group is expected as soon as the page
    // exists.
    if (debugMode >= 0)
        v.registry.add(new TestSetting("DebugMode", debugMode, 0, 1, 1));
    auto* page = makeDialog<VideoOptionsDialog>(&v.kit.window);
    QCOMPARE(page->getTitleText(), QString("Video Options"));
    QCOMPARE(page->rows().size(), group ? 6 : 4); // the group's combo box and the group itself
    const QStringList names{"GoggleBrightness", "LCDBrightness", "ChromaBlue", "ChromaRed"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(page->rows().at(i)->widget->objectName(), names.at(i));
    QCOMPARE(page->rows().at(1)->label, QString("LCD Brightness"));
    auto* debug = page->findChild<QGroupBox*>();
    QCOMPARE(debug != nullptr, group);
    if (group) {
        QCOMPARE(debug->title(), QString("Debug Mode"));
        auto* conversion = debug->findChild<SettingsComboBox*>();
        QVERIFY(conversion);
        QCOMPARE(conversion->itemText(1), QString("BT.709 full"));
        QCOMPARE(conversion->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    }
    // Down walks the four sliders and wraps through Back.
    page->show();
    // Until its window is active the page has no focus widget to start the walk from.
    QVERIFY(QTest::qWaitForWindowActive(page));
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first && page->isAncestorOf(first));
    QSet<QWidget*> seen;
    // Stops at the first widget met twice. Without the group that takes five presses, four sliders
    // and Back; the group's combo box makes it six, so the limit of 8 only ends a walk that never
    // closes.
    for (int i = 0; i < 8 && !seen.contains(QApplication::focusWidget()); ++i) {
        seen << QApplication::focusWidget();
        // With a null widget QTest sends the key to the widget that has the focus; the cast
        // chooses the QWidget overload over the QWindow one.
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    }
    // The walk must close on its starting point, not on a smaller loop further along.
    QCOMPARE(QApplication::focusWidget(), first);
    QCOMPARE(seen.size(), (group ? 5 : 4) + 1);
    page->close();
}

void TestVideoPages::disabledRowReturns()
{
    Video v;
    v.rows.at(1)->setEnabled(false);
    VideoOptionsDialog page(VideoOptionsDialog::c_Title, VideoOptionsDialog::c_Type, &v.kit.window);
    page.show();
    // The row of a disabled setting is still built, only hidden, so it can be found and can come
    // back later.
    auto* lcd = page.findChild<QWidget*>("LCDBrightness");
    QVERIFY(lcd);
    QVERIFY(!lcd->isVisible());
    v.rows.at(1)->setEnabled(true);
    QTRY_VERIFY(lcd->isVisible());
}

void TestVideoPages::tagPageOpensKeyboardAndClosesOnEnter()
{
    Tag t;
    Watchdog dog;
    // The page deletes itself after closing; the QPointer turns null then, which is how the test
    // sees it.
    QPointer<RfidTagSettingDialog> page = new RfidTagSettingDialog(&t.kit.window);
    QCOMPARE(page->getTitleText(), QString("Patient ID Setting"));
    auto* edit = page->findChild<SettingsLineEdit*>("tagLineEdit");
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString("A12"));
    QPointer<BaseKeyboard> keyboard = page->keyboard();
    QVERIFY(keyboard);
    QVERIFY(!keyboard->isVisible());
    page->show();
    // Checked without waiting: show() itself must bring the keyboard up.
    QVERIFY(keyboard->isVisible()); // no key press needed
    QCOMPARE(keyboard->text(), QString("A12"));
    type(keyboard, "7");
    keyboard->buttonClicked(Qt::Key_Enter);
    // The 7 is appended to the A12 already in the keyboard, and Enter stores the text at once;
    // only the page's deletion comes later, hence the wait below.
    QCOMPARE(t.tag->toString(), QString("A127"));
    QTRY_VERIFY(!page);
}

void TestVideoPages::tagPageStaysOnFreeze()
{
    Tag t;
    Watchdog dog;
    QPointer<RfidTagSettingDialog> page = new RfidTagSettingDialog(&t.kit.window);
    page->show();
    BaseKeyboard* keyboard = page->keyboard();
    QVERIFY(keyboard->isVisible());
    QTest::keyClick(keyboard->keyButton(Qt::Key_AsciiTilde), Qt::Key_Escape);
    QTRY_VERIFY(keyboard->isHidden());
    // Lets a close that is still queued take effect first, so that the page is not found open
    // merely because the check came too early.
    drainQueuedEvents();
    QVERIFY(page && page->isVisible());
    QCOMPARE(t.tag->toString(), QString("A12"));
    page->close();
    QTRY_VERIFY(!page);
}

QTEST_MAIN(TestVideoPages)
#include "tst_videopages.moc"
