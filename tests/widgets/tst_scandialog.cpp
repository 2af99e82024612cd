// The scan settings page: its rows from the settings that exist, the
// advanced group behind its own switch, and the standby switches locked
// while an AI model runs.
#include "KitFixture.h"
#include "RegistryFixture.h"

#include "input/SettingsEditors.h"
#include "pages/ScanDialog.h"
#include "widgets/KitResources.h"

#include <QTest>

namespace {

// Reports a running model, which is the condition that locks the standby rows.
struct AiOn : KitAiStatus {
    bool isAiEnabled() const override { return true; }
};

// The settings are registered here because a page builds its rows from those that exist when it is
// constructed. A page therefore has to be made after this fixture.
struct Scan {
    Scan()
    {
        registry.add(new TestSetting("Depth", 12, 4, 30, 1, "cm"));
        registry.add(new TestSetting("IdleDetectEnable", 1, 0, 1, 1));
        registry.add(new TestSetting("DeepPowerDownEnable", 0, 0, 1, 1));
        // The pointer is kept so that a test can flip the setting directly, without going through
        // the page's switch.
        advanced = registry.add(new TestSetting("AdvancedScanSettings", 0, 0, 1, 1));
        // The value is an index into the option texts, so 1 means Gen.
        registry.add(new TestSetting("Frequency", 1, {QString("Pen"), QString("Gen"), QString("Res")}));
        registry.add(new TestSetting("Gamma", 3, 0, 10, 1));
        registry.add(new TestSetting("ScanDirection", 0, 0, 3, 1));
        kit.show();
    }
    KitFixture kit;
    RegistryFixture registry;
    TestSetting* advanced;
};

} // namespace

class TestScanDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void rowsAndAdvancedGroup();
    void standbyLockedWhileAiRuns();
};

void TestScanDialog::rowsAndAdvancedGroup()
{
    Scan s;
    auto* page = makeDialog<ScanDialog>(&s.kit.window);
    QCOMPARE(page->getTitleText(), QString("Scan Settings"));
    QVERIFY(!page->findChild<QWidget*>("THI")); // the probe offers none: no row
    auto* direction = page->findChild<SettingsComboBox*>("ScanDir");
    QVERIFY(direction);
    QCOMPARE(direction->itemText(3), QString("LOWER LEFT"));
    page->show();
    // isHidden() is asked of the group itself; isVisible() would also be false if merely the page
    // were not shown.
    QVERIFY(page->advancedGroup()->isHidden());
    auto* form = static_cast<QFormLayout*>(page->contentLayout());
    // The spacing is remembered before the group opens, because the page sets it to 0 while the
    // group shows and has to restore this very value afterwards.
    const int spacing = form->verticalSpacing();
    // The setting is changed from outside the page, so the group has to follow the setting and not
    // just clicks on its switch.
    s.advanced->set(1);
    QVERIFY(!page->advancedGroup()->isHidden());
    QCOMPARE(form->verticalSpacing(), 0);
    auto* gamma = page->advancedGroup()->findChild<SettingsSlider*>("Gamma");
    QVERIFY(gamma);
    // Focus is put inside the group before it is hidden. The page must then hand it to the
    // advanced switch, which stays visible, and not leave it to Qt's choice of the next widget.
    gamma->getSlider()->setFocus();
    s.advanced->set(0);
    QVERIFY(page->advancedGroup()->isHidden());
    QCOMPARE(form->verticalSpacing(), spacing);
    QCOMPARE(QApplication::focusWidget(), page->advancedSwitch()->getSlider());
    // The page goes before s, whose registry holds the settings its editors are bound to.
    delete page;
}

void TestScanDialog::standbyLockedWhileAiRuns()
{
    Scan s;
    AiOn ai;
    // The status is set before the page is built, so the standby rows are expected to be locked
    // from the start.
    s.kit.services.setAiStatus(&ai);
    ScanDialog page(ScanDialog::c_Title, ScanDialog::c_Type, &s.kit.window);
    auto* idle = page.findChild<SettingsSlider*>("IdleDetectEnable");
    QVERIFY(idle);
    QVERIFY(!idle->isEnabled());
    // An ordinary row stays usable, which shows that the lock is not on the whole page.
    QVERIFY(page.findChild<SettingsSlider*>("Depth")->isEnabled());
}

QTEST_MAIN(TestScanDialog)
#include "tst_scandialog.moc"
