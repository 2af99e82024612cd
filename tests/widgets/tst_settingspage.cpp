// The settings page base: rows from setting names, rows that leave and come
// back in their place with their setting's enabled state, the debug group,
// and the focus chain that wraps through Back.
#include "KitFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"

#include "input/SettingsEditors.h"
#include "pages/SettingsBaseDialog.h"
#include "pages/SettingsInfoDialog.h"
#include "widgets/KitResources.h"

#include <QGroupBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

// The field widgets of a form in row order.
QStringList rowNames(QFormLayout* form)
{
    // Walks the form by row index, so the names come back in the order shown and a test can
    // compare the whole list at once.
    QStringList names;
    for (int r = 0; r < form->rowCount(); ++r) {
        // Each row is asked for its field first and for a spanning widget second, so that
        // label-less rows such as "Note" show up too.
        QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
        if (!field)
            field = form->itemAt(r, QFormLayout::SpanningRole);
        // A row without a widget adds no name, so the list can be shorter than rowCount().
        if (field && field->widget())
            names << field->widget()->objectName();
    }
    return names;
}

// A page with three combo boxes over settings A, B and C. Declare it after the kit and the
// registry: locals die in reverse order, so the page is then deleted while the window passed to it
// still exists.
struct Page {
    Page(KitFixture& kit, RegistryFixture& registry, bool back = true)
    {
        // settings[0], [1] and [2] match rows A, B and C; the tests index by that order.
        for (const char* name : {"A", "B", "C"})
            settings << registry.add(new TestSetting(name, 0, 0, 3, 1));
        page = new SettingsBaseDialog("Audio", BaseDialog::Centered, &kit.window, back);
        // The one string serves as setting name, row label and object name. editor() and
        // rowNames() both rely on the object name.
        for (TestSetting* s : settings)
            page->addSettingComboBox(s->getName(), s->getName(), s->getName());
        page->finalize();
        // The cast is unchecked, so it holds only as long as the page's content layout is a form
        // layout.
        form = static_cast<QFormLayout*>(page->contentLayout());
    }
    ~Page() { delete page; }
    // Searches the page's children, not its rows, so it still finds an editor whose row has left
    // the form. An unknown name gives null.
    QWidget* editor(const char* name) { return page->findChild<QWidget*>(name); }

    QList<TestSetting*> settings;
    SettingsBaseDialog* page;
    QFormLayout* form;
};

} // namespace

// Apart from the label test, each slot builds its own kit and registry, so settings and pages from
// one test never reach the next.
class TestSettingsPage : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this once, ahead of the first test.
    void initTestCase() { initKitResources(); }
    void rowsFromNames();
    void rowsLeaveAndReturnInPlace();
    void disabledBeforeFinalize();
    void focusWrapsThroughBack();
    void focusWrapsWithoutBack();
    void embeddedPageHandsKeysToParent();
    void debugGroup();
    void hidingFormLabelsFollow();
    void keypadOnlyEdit();
    void settingsInfoTable();
};

void TestSettingsPage::rowsFromNames()
{
    KitFixture kit;
    RegistryFixture registry;
    LogCapture log;
    registry.add(new TestSetting("Volume", 1, 0, 5, 1));
    registry.add(new TestSetting("Beep", 0, 0, 1, 1));
    SettingsBaseDialog page("Audio", BaseDialog::Centered, &kit.window);
    // An unregistered name gives null and leaves no empty row behind, which the row count of 0
    // confirms.
    QVERIFY(!page.addSetting("Missing", SettingsBaseDialog::Slider));
    auto* form = static_cast<QFormLayout*>(page.contentLayout());
    QCOMPARE(form->rowCount(), 0);
    // Without a label argument the row is labelled with the setting's name.
    SettingsComboBox* named = page.addSettingComboBox("Volume");
    QCOMPARE(qobject_cast<QLabel*>(form->labelForField(named))->text(), QString("Volume"));
    // An explicitly empty label is different from none: the name must not be filled in. Either no
    // label widget or a blank one is accepted.
    SettingsComboBox* empty = page.addSettingComboBox("Volume", QString(""));
    auto* emptyLabel = qobject_cast<QLabel*>(form->labelForField(empty));
    QVERIFY(!emptyLabel || emptyLabel->text().isEmpty());
    // By default the text stands on the check box itself; the extra true in the next call leaves
    // the box blank.
    SettingsCheckBox* twice = page.addSettingCheckBox("Beep", "Key click");
    QCOMPARE(twice->text(), QString("Key click"));
    SettingsCheckBox* once = page.addSettingCheckBox("Beep", "Key click", true);
    QCOMPARE(once->text(), QString(""));
    QVERIFY(!page.addSetting("Beep", SettingsBaseDialog::SettingWidgetType(9)));
    // The log has been captured since before the first refused call, so a message from either
    // refusal satisfies this.
    QVERIFY(log.mentions("Trying to add nullptr to Audio"));
    // Two rows for Volume and two for Beep: one setting may have several editors, and the two
    // refused calls added nothing.
    QCOMPARE(form->rowCount(), 4);
}

void TestSettingsPage::rowsLeaveAndReturnInPlace()
{
    KitFixture kit;
    RegistryFixture registry;
    Page p(kit, registry);
    TestSetting *a = p.settings[0], *b = p.settings[1], *c = p.settings[2];
    QCOMPARE(rowNames(p.form), QStringList({"A", "B", "C"}));
    // Disabling the setting takes its row out of the form, but the editor lives on as a hidden
    // child of the page, ready to return.
    b->setEnabled(false);
    QCOMPARE(rowNames(p.form), QStringList({"A", "C"}));
    QVERIFY(p.editor("B")->isHidden());
    b->setEnabled(true);
    QCOMPARE(rowNames(p.form), QStringList({"A", "B", "C"}));
    // The label has to come back with the editor, not just the field.
    QCOMPARE(qobject_cast<QLabel*>(p.form->labelForField(p.editor("B")))->text(), QString("B"));

    a->setEnabled(false);
    b->setEnabled(false);
    // B returns while A is still out, so its old row number 1 would be wrong: from [C] it must go
    // to row 0, giving [B, C]. A then goes in ahead of it.
    b->setEnabled(true);
    QCOMPARE(rowNames(p.form), QStringList({"B", "C"}));
    a->setEnabled(true);
    QCOMPARE(rowNames(p.form), QStringList({"A", "B", "C"}));
    // The last row is the other edge: nothing follows C, so it has to be put back at the end.
    c->setEnabled(false);
    c->setEnabled(true);
    QCOMPARE(rowNames(p.form), QStringList({"A", "B", "C"}));
}

void TestSettingsPage::disabledBeforeFinalize()
{
    KitFixture kit;
    RegistryFixture registry;
    TestSetting* first = registry.add(new TestSetting("First", 0, 0, 3, 1));
    TestSetting* late = registry.add(new TestSetting("Late", 0, 0, 3, 1));
    // Disabled before its row is even added, so the page sees no change signal for it and must
    // look at the state itself.
    late->setEnabled(false);
    SettingsBaseDialog page("Misc", BaseDialog::Centered, &kit.window);
    page.addSettingComboBox("First", "First", "First");
    page.addSettingComboBox("Late", "Late", "Late");
    auto* spanning = new QLabel("Note");
    spanning->setObjectName("Note");
    // The null label makes this a row that spans both columns and belongs to no setting.
    page.addToLayout(spanning, QString());
    page.finalize();
    auto* form = static_cast<QFormLayout*>(page.contentLayout());
    QCOMPARE(rowNames(form), QStringList({"First", "Note"}));
    // The form goes from [First, Note] to [Note] to [Late, Note]. Late was never visible, yet it
    // must land above Note, where it was added.
    first->setEnabled(false);
    late->setEnabled(true);
    QCOMPARE(rowNames(form), QStringList({"Late", "Note"}));
    QVERIFY(!form->labelForField(spanning));
}

void TestSettingsPage::focusWrapsThroughBack()
{
    KitFixture kit;
    RegistryFixture registry;
    // The window has to be showing before the page can take keyboard focus.
    kit.show();
    Page p(kit, registry);
    p.page->show();
    QWidget* back = p.page->getBackButton();
    p.editor("C")->setFocus();
    // The steps form one chain, each starting where the last one ended: from C down to Back, A and
    // B, then up through A and Back to C again. Reordering them changes the expected widgets.
    const QList<QPair<Qt::Key, QWidget*>> steps{
        {Qt::Key_Down, back}, {Qt::Key_Down, p.editor("A")}, {Qt::Key_Down, p.editor("B")}, {Qt::Key_Up, p.editor("A")},
        {Qt::Key_Up, back},   {Qt::Key_Up, p.editor("C")}};
    for (const auto& step : steps) {
        // With a null target QTest sends the key to whichever widget has the focus, as real key
        // input would arrive.
        QTest::keyClick(static_cast<QWidget*>(nullptr), step.first);
        QCOMPARE(QApplication::focusWidget(), step.second);
    }
    // A disabled editor is passed over.
    p.settings[1]->setLocked(true, &kit.window);
    // B is locked, not disabled as a setting, and the focus goes from A straight to C.
    p.editor("A")->setFocus();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), p.editor("C"));
}

void TestSettingsPage::focusWrapsWithoutBack()
{
    KitFixture kit;
    RegistryFixture registry;
    kit.show();
    // With no Back button the ends of the chain meet directly: Down from C gives A, and Up from A
    // gives C.
    Page p(kit, registry, false);
    p.page->show();
    p.editor("C")->setFocus();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), p.editor("A"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), p.editor("C"));
}

void TestSettingsPage::embeddedPageHandsKeysToParent()
{
    KitFixture kit;
    RegistryFixture registry;
    kit.show();
    registry.add(new TestSetting("Inner", 0, 0, 3, 1));
    registry.add(new TestSetting("Outer", 0, 0, 3, 1));
    auto* outer = new SettingsBaseDialog("Outer page", BaseDialog::Centered, &kit.window);
    // The inner page is embedded, has no Back button and is finalized before the outer page takes
    // it in as a spanning row.
    auto* inner = new SettingsBaseDialog("Inner page", BaseDialog::Embedded, outer, false);
    inner->addSettingComboBox("Inner", "Inner", "Inner");
    inner->finalize();
    outer->addToLayout(inner, QString());
    outer->addSettingComboBox("Outer", "Outer", "Outer");
    outer->finalize();
    outer->show();
    QWidget* innerBox = inner->findChild<QWidget*>("Inner");
    QWidget* outerBox = outer->findChild<QWidget*>("Outer");
    // The outer chain starts with the editor inside the embedded page, not with the embedded page
    // itself.
    QCOMPARE(outer->getFirstInFocusChain(), innerBox);
    innerBox->setFocus();
    // Inner has a single editor, so wrapping within its own page would leave the focus where it
    // is. Reaching Outer shows that the key was handed on.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), outerBox);
    delete outer;
}

void TestSettingsPage::debugGroup()
{
    KitFixture kit;
    RegistryFixture registry;
    // Overrides the hook that fills the debug group, so the test can see where a row added from
    // there ends up.
    struct DebugPage : SettingsBaseDialog {
        using SettingsBaseDialog::SettingsBaseDialog;
        void createDebugModeSettings() override { addSettingComboBox("Trace", "Trace", "Trace"); }
    };
    registry.add(new TestSetting("Trace", 0, 0, 2, 1));
    {
        DebugPage page("Scan", BaseDialog::Centered, &kit.window);
        QVERIFY(!page.addDebugSettings()); // no "DebugMode" setting
    }
    // The setting now exists but is 0, which refuses the group just as a missing setting does.
    TestSetting* debug = registry.add(new TestSetting("DebugMode", 0, 0, 1, 1));
    {
        DebugPage page("Scan", BaseDialog::Centered, &kit.window);
        QVERIFY(!page.addDebugSettings());
    }
    debug->set(1);
    LogCapture log;
    DebugPage page("Scan", BaseDialog::Centered, &kit.window);
    // Registered after the page was built, which works because the name is only needed when the
    // row is added.
    registry.add(new TestSetting("Depth", 0, 0, 2, 1));
    QVERIFY(page.addDebugSettings());
    QVERIFY(log.contains("Debug mode enabled for Scan"));
    page.addSettingComboBox("Depth", "Depth", "Depth");
    auto* form = static_cast<QFormLayout*>(page.contentLayout());
    QVERIFY(qobject_cast<QGroupBox*>(form->itemAt(0, QFormLayout::SpanningRole)->widget()));
    // Searching from the group box, not from the page, proves that Trace sits inside the group.
    QCOMPARE(page.findChild<QGroupBox*>()->findChild<QWidget*>("Trace") != nullptr, true);
    QCOMPARE(rowNames(form).last(), QString("Depth")); // the content layout is current again
}

void TestSettingsPage::hidingFormLabelsFollow()
{
    QWidget holder;
    auto* form = new HidingFormLayout(&holder);
    auto* field = new QLabel("x");
    auto* spanning = new QLabel("y");
    form->addRow("Field", field);
    form->addRow(spanning);
    holder.show();
    field->hide();
    // isHidden() tells whether the widget itself was hidden, so the label must have been hidden
    // along with its field.
    QVERIFY(form->labelForField(field)->isHidden());
    field->show();
    QVERIFY(!form->labelForField(field)->isHidden());
    // A spanning row has no label to follow its widget, so the layout must cope with a null one.
    QVERIFY(!form->labelForField(spanning));
}

void TestSettingsPage::keypadOnlyEdit()
{
    // Opened, walked and changed with the keypad's keys alone.
    KitFixture kit;
    RegistryFixture registry;
    kit.show();
    TestSetting* depth = registry.add(new TestSetting("Depth", 10, 4, 30, 1, "cm"));
    TestSetting* mode = registry.add(new TestSetting("Mode", 0, {QString("B"), QString("M")}));
    SettingsBaseDialog page("Scan", BaseDialog::Centered, &kit.window);
    page.addSettingSlider("Depth");
    page.addSettingComboBox("Mode");
    page.finalize();
    page.show();
    // No setFocus() call comes first: showing the page alone must put the focus on the slider
    // inside the first editor.
    QCOMPARE(QApplication::focusWidget(), page.findChild<SettingsSlider*>()->getSlider());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    // Two presses at a step of 1 take the depth from 10 to 12, written straight to the setting.
    QCOMPARE(depth->get(), 12);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    // The same key now moves the combo box from index 0, "B", to index 1, "M".
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QCOMPARE(mode->get(), 1);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), page.getBackButton());
}

void TestSettingsPage::settingsInfoTable()
{
    KitFixture kit;
    RegistryFixture registry;
    auto* scan = new TestSetting("zScan", 0, {QString("A"), QString("B"), QString("C")});
    registry.settings().addSetting(scan);
    SettingsInfoDialog dialog(SettingsInfoDialog::c_Title, SettingsInfoDialog::c_Type, &kit.window);
    QCOMPARE(dialog.getTitleText(), QString("Settings Info"));
    auto* table = dialog.findChild<QTableWidget*>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), registry.settings().getAllSettings().size());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Categories in their order, names within one: versions first, others last.
    QMap<int, SettingsInfoDialog::CategoryDef> categories = SettingsInfoDialog::categoryTable();
    // Starts below any rank from 0 up, so the first row passes without a special case.
    int lastRank = -1;
    QString lastName;
    int scanRow = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString name = table->verticalHeaderItem(r)->text();
        // The row header is the setting's name and leads back to its category. categories is a
        // local copy, so the entry that operator[] adds for a missing key does not reach the
        // dialog.
        const int rank = categories[registry.settings().getSetting(name)->getCategory()].rank;
        // Strict on both parts, so a repeated name fails. QString's < is case-sensitive and puts
        // capitals first: "Zoom" comes before "zScan".
        QVERIFY(rank > lastRank || (rank == lastRank && lastName < name));
        lastRank = rank;
        lastName = name;
        if (name == "zScan")
            scanRow = r;
    }
    QVERIFY(scanRow >= 0);
    // A setting with named choices lists them in column 10, in the order given to its constructor.
    QCOMPARE(table->item(scanRow, 10)->text(), QString("[A,B,C]"));
    QCOMPARE(table->item(scanRow, 0)->text(), QString("true"));
}

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
