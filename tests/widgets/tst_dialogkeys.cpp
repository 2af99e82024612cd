// The keypad model of real dialogs: the arrows step the focus (Up and Down
// on a settings page, whose Left and Right change a value; all four in a
// message box), a page with nothing to focus takes the keys itself, and
// the soft key under a dialog's Back closes the dialog and nothing else.
#include "KitFixture.h"
#include "RegistryFixture.h"
#include "WaitMarks.h"

#include "dialogs/BaseMessageBox.h"
#include "input/SettingsEditors.h"
#include "menus/DialogOpenActionHandler.h"
#include "pages/SettingsBaseDialog.h"
#include "pages/VideoOptionsDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A settings page without rows, over the content area with Back on the
// last soft key, as the menu opens it.
class EmptyPage : public SettingsBaseDialog {
public:
    static constexpr const char* c_Title = "Empty";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::ButtonBarArea;
    EmptyPage(const QString& title, BaseDialog::DialogType type, QWidget* parent)
        : SettingsBaseDialog(title, type, parent)
    {
        finalize();
    }
};

void pressAtFocus(int key)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key));
}

// The index of the widget in `widgets` that has the focus or holds it; -1.
template <class W>
int focused(const QList<W*>& widgets)
{
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < widgets.size(); ++i)
        if (focus && (focus == widgets[i] || widgets[i]->isAncestorOf(focus)))
            return i;
    return -1;
}

} // namespace

class TestDialogKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void settingsPageStepsOnUpAndDown();
    void messageBoxStepsOnEveryArrow();
    void pageWithNothingToFocusTakesItsKeys_data();
    void pageWithNothingToFocusTakesItsKeys();
    void backSoftKeyClosesOnlyTheDialog_data();
    void backSoftKeyClosesOnlyTheDialog();
};

void TestDialogKeys::settingsPageStepsOnUpAndDown()
{
    KitFixture kit;
    RegistryFixture registry;
    QList<TestSetting*> rows;
    for (const char* name : {"GoggleBrightness", "LCDBrightness", "ChromaBlue", "ChromaRed"})
        rows << registry.add(new TestSetting(name, 5, 0, 10, 1));
    kit.show();
    QPointer<VideoOptionsDialog> page = makeDialog<VideoOptionsDialog>(&kit.window);
    page->show();
    const QList<SettingsSlider*> sliders = page->findChildren<SettingsSlider*>();
    QCOMPARE(sliders.size(), 4);
    QTRY_COMPARE(focused(sliders), 0);
    pressAtFocus(Qt::Key_Down);
    QCOMPARE(focused(sliders), 1);
    pressAtFocus(Qt::Key_Down);
    QCOMPARE(focused(sliders), 2);
    pressAtFocus(Qt::Key_Up);
    QCOMPARE(focused(sliders), 1);
    // Left and Right change the row's value and keep the focus.
    pressAtFocus(Qt::Key_Right);
    QCOMPARE(focused(sliders), 1);
    QCOMPARE(rows[1]->get(), 6);
    pressAtFocus(Qt::Key_Left);
    QCOMPARE(focused(sliders), 1);
    QCOMPARE(rows[1]->get(), 5);
    page->close();
}

void TestDialogKeys::messageBoxStepsOnEveryArrow()
{
    KitFixture kit;
    kit.show();
    QPointer<BaseMessageBox> box =
        BaseMessageBox::question("Delete?", "Delete it?", {"Yes", "No", "Cancel"}, &kit.window);
    box->show();
    QList<BasePushButton*> buttons;
    for (const char* text : {"Yes", "No", "Cancel"})
        buttons << box->findChild<BasePushButton*>(text);
    buttons[0]->setFocus();
    QTRY_COMPARE(focused(buttons), 0);
    pressAtFocus(Qt::Key_Right);
    QCOMPARE(focused(buttons), 1);
    pressAtFocus(Qt::Key_Down);
    QCOMPARE(focused(buttons), 2);
    pressAtFocus(Qt::Key_Left);
    QCOMPARE(focused(buttons), 1);
    pressAtFocus(Qt::Key_Up);
    QCOMPARE(focused(buttons), 0);
    QVERIFY(box->isVisible());
    box->close();
}

void TestDialogKeys::pageWithNothingToFocusTakesItsKeys_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<int>("key");
    // From its menu entry, which disables the bar while the page opens, and
    // opened directly over an enabled bar, whose buttons could take the
    // focus: either way the page itself takes it.
    QTest::newRow("menu entry, Freeze") << true << int(Quellmar::Key_Freeze);
    QTest::newRow("opened directly, Freeze") << false << int(Quellmar::Key_Freeze);
    QTest::newRow("opened directly, Back soft key") << false << int(Qt::Key_F5);
}

// A settings dialog without rows yet: the page has the focus, and the key,
// pressed where the keypad's keys go, closes it; the bar's own entry under
// Back is not triggered.
void TestDialogKeys::pageWithNothingToFocusTakesItsKeys()
{
    QFETCH(bool, fromMenu);
    QFETCH(int, key);
    KitFixture kit;
    QAction barLast("Exit");
    QSignalSpy barTriggered(&barLast, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(nullptr, nullptr, nullptr, nullptr, &barLast));
    kit.show();
    kit.window.setFocus();
    DialogOpenAction<EmptyPage> entry("Empty", QString(), &kit.window, &kit.window);
    QPointer<QDialog> page;
    if (fromMenu) {
        entry.trigger();
        page = entry.getDialog();
    } else {
        page = makeDialog<EmptyPage>(&kit.window);
        page->show();
    }
    QVERIFY(page && page->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), page.data());
    pressAtFocus(key);
    QTRY_VERIFY(page.isNull());
    drainQueuedEvents();
    QCOMPARE(barTriggered.count(), 0);
}

void TestDialogKeys::backSoftKeyClosesOnlyTheDialog_data()
{
    QTest::addColumn<bool>("dismissKeys");
    QTest::newRow("key dismissal on") << true;
    QTest::newRow("key dismissal off") << false;
}

// The page shows "Back" on the last soft key over the bar's own last entry:
// that key closes the page, and the bar's entry is not triggered.
void TestDialogKeys::backSoftKeyClosesOnlyTheDialog()
{
    QFETCH(bool, dismissKeys);
    KitFixture kit;
    QAction barLast("Exit");
    QSignalSpy barTriggered(&barLast, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(nullptr, nullptr, nullptr, nullptr, &barLast));
    kit.show();
    DialogOpenAction<EmptyPage> entry("Empty", QString(), &kit.window, &kit.window);
    entry.trigger();
    QPointer<BaseDialog> page = qobject_cast<BaseDialog*>(entry.getDialog());
    QVERIFY(page && page->isVisible());
    page->setKeyDismissEnabled(dismissKeys);
    QTRY_VERIFY(QApplication::focusWidget());
    pressAtFocus(Qt::Key_F5);
    QTRY_VERIFY(page.isNull());
    drainQueuedEvents();
    QCOMPARE(barTriggered.count(), 0);
    QVERIFY(kit.bar->isEnabled());
}

QTEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
