// The audio, miscellaneous, gain and per-variant pages: which rows each
// builds from the registry, in which order, and what the gain page draws in
// the image area while its sliders have the focus.
#include "Contrast.h"
#include "KitFixture.h"
#include "RegistryFixture.h"
#include "WindowKeys.h"

#include "graphicsItems/RangeIndicatorItem.h"
#include "input/SettingsEditors.h"
#include "menus/DialogOpenActionHandler.h"
#include "pages/ScanDialog.h"
#include "settings/StringSettingsObject.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "settingsdialogs/SettingsDialogs.h"
#include "settingsdialogs/VariantSettingsDialogs.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitResources.h"

#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The row labels of a form, top to bottom; a row without a label is "-".
QStringList labelsOf(QFormLayout* form)
{
    // itemAt returns null where a row has nothing in the label role, as with a widget that spans
    // both columns. Such a row still adds "-", so the list keeps one entry per form row and a
    // comparison also checks where the spanning row stands.
    QStringList labels;
    for (int r = 0; r < form->rowCount(); ++r) {
        QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole);
        auto* text = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
        labels << (text ? text->text() : QStringLiteral("-"));
    }
    return labels;
}

// The page's content layout must be a QFormLayout: the cast gives null for another layout and
// labelsOf uses the pointer unchecked.
QStringList pageLabels(SettingsBaseDialog* page)
{
    return labelsOf(qobject_cast<QFormLayout*>(page->contentLayout()));
}

// A setting whose name is not in the list stays out of the registry. The tests rely on this to see
// how a page behaves when a setting is absent.
void addAll(RegistryFixture& registry, const QStringList& names)
{
    for (const QString& name : names)
        registry.add(new TestSetting(name, 1, 0, 4, 1));
}

// The counterpart of addAll for settings picked from a list: each gets the same three choices,
// because the tests compare row labels and not the choices themselves.
void addOptions(RegistryFixture& registry, const QStringList& names)
{
    for (const QString& name : names)
        registry.add(new TestSetting(name, 0, {QString("a"), QString("b"), QString("c")}));
}

// Together with the clinic name these two lists register 16 settings, while the Lite page is
// expected to show 15 rows. The extra one is CursorTimeout, so its absence on Lite comes from the
// variant and not from a missing setting.
const QStringList c_MiscSliders{"GridMmPerTick", "GridBrightness",   "ClipGrid",           "CaliperDistanceUnits",
                                "QuickMeasure",  "UserSpaceReserve", "SaveButtonAction",   "ShowTagId",
                                "TopInfo",       "SideInfo",         "ShutdownAfterUpload"};
const QStringList c_MiscCombos{"Grid", "MenuTimeout", "CursorTimeout", "RecordLength"};
// The order here is the expected order on the page, and it differs from the registration order
// above. A new row on the page needs its label at the matching place in this list; the Pro list is
// derived from it.
const QStringList c_MiscLite{"Clinic Name",
                             "Grid",
                             "Grid Size",
                             "Grid Brightness",
                             "Clip Grid",
                             "Caliper Units",
                             "Quick Measure",
                             "Menu Timeout",
                             "Recording Length",
                             "Reserved for Manual Rec.",
                             "Save Button Action",
                             "Show Patient RFID",
                             "Show Top Info",
                             "Show Side Info",
                             "Shutdown after upload"};

} // namespace

// Each test function builds its own KitFixture and RegistryFixture, so settings changed in one do
// not reach the next. Qt Test runs initTestCase once before the others, and pairs a function with
// the _data slot of the same name, calling it once per data row.
class TestSettingsPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void audioRowsInOrderAndKeys();
    void missingSettingLeavesRowOut();
    void miscRowsFollowVariantAndDebugMode_data();
    void miscRowsFollowVariantAndDebugMode();
    void miscPageWithDebugModeScrollsToTheFocusedRow();
    void gainRowsAreAGaplessTgcRun_data();
    void gainRowsAreAGaplessTgcRun();
    void gainBarFollowsFocusAndGoesWithThePage();
    void gainPageOutlivesTheImageArea();
    void seeThroughPagesReadOverABrightImage_data();
    void seeThroughPagesReadOverABrightImage();
    void variantPagesRows_data();
    void variantPagesRows();
    void menuEntriesOpenPagesWithTheirOwnTitles();
};

void TestSettingsPages::audioRowsInOrderAndKeys()
{
    // The fixtures are locals and go in reverse order: the registry first, then the kit with the
    // window that is the page's parent.
    KitFixture kit;
    RegistryFixture registry;
    // KeyClicks starts at 0 so that a single step to the right shows as a change to 1.
    TestSetting* clicks = registry.add(new TestSetting("KeyClicks", 0, 0, 1, 1));
    registry.add(new TestSetting("SystemSounds", 1, 0, 1, 1));
    kit.show();
    // The page is made on the heap and watched by a QPointer, because closing it deletes it; the
    // test has no delete of its own.
    QPointer<AudioOptionsDialog> page = new AudioOptionsDialog(&kit.window);
    page->show();
    QCOMPARE(page->getTitleText(), QString("Audio Options"));
    QCOMPARE(page->getType(), BaseDialog::BottomLeft);
    QCOMPARE(pageLabels(page), (QStringList{"Key Click", "System Sounds"}));
    // The test takes index 0 for the top row and index 1 for the one below, so it depends on the
    // sliders being children of the page in row order.
    const QList<SettingsSlider*> sliders = page->findChildren<SettingsSlider*>();
    QCOMPARE(sliders.size(), 2);
    // The first row has the focus; Right sets the setting at once, Down
    // moves to the second row.
    QTRY_COMPARE(QApplication::focusWidget(), sliders.at(0)->getSlider());
    // keyClick delivers the event directly and returns after it was handled, so the setting can be
    // compared at once without waiting.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(clicks->get(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), sliders.at(1)->getSlider());
    // Freeze closes the page; no save step is asked for.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Deletion on close is deferred to the event loop. QTRY_VERIFY keeps that loop running until
    // the QPointer turns null; a plain check right after the key could still find the page.
    QTRY_VERIFY(page.isNull());
    QCOMPARE(clicks->get(), 1);
}

void TestSettingsPages::missingSettingLeavesRowOut()
{
    // KeyClicks is deliberately not registered. The whole row has to disappear: a row kept without
    // its label would show up as "-" and fail the comparison.
    KitFixture kit;
    RegistryFixture registry;
    registry.add(new TestSetting("SystemSounds", 1, 0, 1, 1));
    // This page can live on the stack because it is never shown or closed. Declared last, it is
    // destroyed before its parent window, which therefore does not try to delete it.
    AudioOptionsDialog page(&kit.window);
    QCOMPARE(pageLabels(&page), QStringList{"System Sounds"});
}

void TestSettingsPages::miscRowsFollowVariantAndDebugMode_data()
{
    QTest::addColumn<QByteArray>("modelId");
    QTest::addColumn<int>("debugMode");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("debugRows");
    // The Pro page is the Lite page plus one row. "Menu Timeout" is at index 7, so "Cursor
    // Timeout" goes in at 8, just before "Recording Length". If the first label were renamed in
    // the Lite list alone, indexOf would give -1 and the new row would land at index 0.
    QStringList pro = c_MiscLite;
    pro.insert(pro.indexOf("Menu Timeout") + 1, "Cursor Timeout");
    const QStringList debug{"Video Bitrate", "Stream Bitrate", "Show bounding poly", "Image Format",
                            "Log Recording Performance"};
    QTest::newRow("Lite") << QByteArray("LITE") << 0 << c_MiscLite << QStringList();
    QTest::newRow("Pro") << QByteArray("PRO") << 0 << pro << QStringList();
    // The extra "-" is the row of the group box, which has no label in the page's form. The labels
    // inside the box belong to a form of their own and are compared separately.
    QTest::newRow("Pro, debug mode") << QByteArray("PRO") << 1 << (pro + QStringList{"-"}) << debug;
    QTest::newRow("Lite, debug mode") << QByteArray("LITE") << 1 << (c_MiscLite + QStringList{"-"}) << debug;
}

void TestSettingsPages::miscRowsFollowVariantAndDebugMode()
{
    QFETCH(QByteArray, modelId);
    QFETCH(int, debugMode);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, debugRows);
    KitFixture kit;
    RegistryFixture registry;
    // The fake fw_printenv prints, for example, "model_id=PRO". It has to be in place before the
    // page is constructed, since the rows are compared straight after construction.
    registry.root().addFakeScript("fw_printenv", "echo model_id=" + modelId);
    registry.settings().addSetting(new StringSettingsObject("ClinicName", "Ranch", 0, SettingsObject::TRACKED_BY_NONE,
                                                            SettingsObject::META_NEVER));
    // The five settings behind the debug rows are registered in every data row, also with
    // DebugMode at 0. Their absence then can only follow from the mode, not from the registry.
    addAll(registry, c_MiscSliders + QStringList{"GridShowBoundPoly", "RecordingPerformanceLog"});
    addOptions(registry, c_MiscCombos + QStringList{"VideoBitrate", "StreamBitrate", "SnapshotFormat"});
    registry.add(new TestSetting("DebugMode", debugMode, 0, 1, 1));

    MiscOptionsDialog page(&kit.window);
    QCOMPARE(page.getTitleText(), QString("Miscellaneous"));
    QCOMPARE(pageLabels(&page), labels);
    QVERIFY(page.findChild<QWidget*>("clinicName"));
    auto* group = page.findChild<QGroupBox*>();
    // The group box must exist exactly when debug rows are expected. The check runs in both
    // directions, so a box that appears with debug mode off fails as well.
    QCOMPARE(group != nullptr, !debugRows.isEmpty());
    if (group) {
        QCOMPARE(group->title(), QString("Debug Mode"));
        QCOMPARE(labelsOf(qobject_cast<QFormLayout*>(group->layout())), debugRows);
    }
}

// With its debug rows the page is taller than the room between the top
// strip and the soft keys: it stays in that room and each row the keypad
// walks to is in view, down to the last debug row.
void TestSettingsPages::miscPageWithDebugModeScrollsToTheFocusedRow()
{
    KitFixture kit;
    RegistryFixture registry;
    registry.root().addFakeScript("fw_printenv", "echo model_id=PRO");
    registry.settings().addSetting(new StringSettingsObject("ClinicName", "Ranch", 0, SettingsObject::TRACKED_BY_NONE,
                                                            SettingsObject::META_NEVER));
    addAll(registry, c_MiscSliders + QStringList{"GridShowBoundPoly", "RecordingPerformanceLog"});
    addOptions(registry, c_MiscCombos + QStringList{"VideoBitrate", "StreamBitrate", "SnapshotFormat"});
    registry.add(new TestSetting("DebugMode", 1, 0, 1, 1));
    // The walk below sends its keys with xdotool. Where the tool is absent the test is reported as
    // skipped, not as failed.
    if (!windowkeys::available())
        QSKIP("xdotool is not installed");
    kit.show();
    auto* page = new MiscOptionsDialog(&kit.window);
    QPointer<MiscOptionsDialog> alive(page);
    page->show();
    QTRY_VERIFY(page->isVisible());
    // Keys sent through the window system go to the active window, so the page must be exposed and
    // active before the walk begins.
    QVERIFY(QTest::qWaitForWindowExposed(page));
    page->activateWindow();
    QTRY_VERIFY(page->isActiveWindow());
    // The room runs from the lower edge of the top strip to the upper edge of the soft keys.
    // QRect::bottom() is the last row inside the rectangle, hence the strict comparison: in a
    // window 600 high with a bar of 100, roomBottom is 500 and a page whose bottom is 499 just
    // fits.
    const int roomTop = KitServices::Instance()->topInfoHeight();
    const int roomBottom = kit.window.height() - KitServices::Instance()->bottomBarHeight();
    QVERIFY2(page->geometry().top() >= roomTop && page->geometry().bottom() < roomBottom,
             qPrintable(QString("%1..%2").arg(page->geometry().top()).arg(page->geometry().bottom())));
    QScrollArea* scroll = page->scrollArea();
    QVERIFY(scroll);
    QWidget* viewport = scroll->viewport();

    auto* group = page->findChild<QGroupBox*>();
    QVERIFY(group);
    auto* debugRows = qobject_cast<QFormLayout*>(group->layout());
    QCOMPARE(labelsOf(debugRows).constLast(), QString("Log Recording Performance"));
    // This is the whole field of the last row. The focus may sit on a child within it, which is
    // why the loop also accepts a descendant of this widget.
    QWidget* last = debugRows->itemAt(debugRows->rowCount() - 1, QFormLayout::FieldRole)->widget();
    QVERIFY(last);
    QWidget* first = page->getFirstInFocusChain();
    // The walk starts from a known widget, so it passes the rows from the top and does not depend
    // on where the focus was after showing.
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    bool reachedLast = false;
    QStringList unseen;
    // The limit of 40 steps ends the walk if the focus gets stuck or circles without reaching the
    // last row; the check after the loop then fails.
    for (int step = 0; step < 40 && !reachedLast; ++step) {
        // The focus has to stay inside the page at each step. Widgets of the page outside the
        // scroll area are allowed, but they are not tested for being in view.
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused && page->isAncestorOf(focused));
        // Whole, and at the height it asks for (not squeezed).
        if (viewport->isAncestorOf(focused)) {
            // The rectangle is mapped to viewport coordinates, where contains() demands that all
            // of it is visible; a half-scrolled row counts as unseen. Names are collected instead
            // of failing at once, so the message lists every row that was out of view or squeezed.
            const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
            if (!viewport->rect().contains(shown) || focused->height() < focused->sizeHint().height())
                unseen << focused->objectName();
        }
        reachedLast = focused == last || last->isAncestorOf(focused);
        windowkeys::press(Qt::Key_Down); // through the window system on Xvfb
    }
    QVERIFY(reachedLast);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    // A page that fitted without scrolling would pass the checks above trivially. A scroll bar
    // value above 0 shows that the walk really moved the content.
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
    page->close();
    QTRY_VERIFY(alive.isNull());
}

void TestSettingsPages::gainRowsAreAGaplessTgcRun_data()
{
    QTest::addColumn<QList<int>>("tgcs"); // the TGC points the probe has
    QTest::addColumn<QStringList>("rows");
    const QStringList gains{"Gain", "NearGain", "FarGain"};
    QTest::newRow("TGC1 to TGC5") << QList<int>{1, 2, 3, 4, 5}
                                  << gains + QStringList{"TGC1", "TGC2", "TGC3", "TGC4", "TGC5"};
    // TGC5 is registered here, yet its row must not appear: the run counts up from TGC1 and ends
    // at the first missing number, leaving three rows.
    QTest::newRow("a gap at TGC4") << QList<int>{1, 2, 3, 5} << gains + QStringList{"TGC1", "TGC2", "TGC3"};
    // With all eight points registered and no gap, the run is still cut at seven, so TGC8 gets no
    // row.
    QTest::newRow("all eight: seven rows")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
        << gains + QStringList{"TGC1", "TGC2", "TGC3", "TGC4", "TGC5", "TGC6", "TGC7"};
    // The run has to begin at TGC1. With only 2 and 3 present it is empty, and just the three
    // general gain rows remain.
    QTest::newRow("no TGC1") << QList<int>{2, 3} << gains;
}

void TestSettingsPages::gainRowsAreAGaplessTgcRun()
{
    QFETCH(QList<int>, tgcs);
    QFETCH(QStringList, rows);
    KitFixture kit;
    RegistryFixture registry;
    addAll(registry, {"Gain", "NearGain", "FarGain"});
    // Only the points listed in the data row are registered, which is what creates the gaps.
    for (int n : tgcs)
        registry.add(new TestSetting(QString("TGC%1").arg(n), 1, 0, 4, 1));
    GainSettingsDialog page(&kit.window);
    QCOMPARE(page.getTitleText(), QString("Gain Settings"));
    QCOMPARE(pageLabels(&page), rows);
    // The slider of each row is named after its setting.
    for (const QString& name : rows)
        QVERIFY2(page.findChild<BaseSlider*>(name), qPrintable(name));
}

// The bar beside the image shows the focused slider's band, hides when the
// focus leaves the sliders and leaves the scene with the page.
void TestSettingsPages::gainBarFollowsFocusAndGoesWithThePage()
{
    KitFixture kit;
    RegistryFixture registry;
    addAll(registry, {"Gain", "NearGain", "FarGain", "TGC1", "TGC2"});
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    SettingsDialogServices services;
    // The image area must be set and the services installed before the page is built, because the
    // bar is expected in the scene right after construction.
    services.setImageArea(&scene, &view);
    SettingsDialogServices::setInstance(&services);
    kit.show();

    QPointer<GainSettingsDialog> page = new GainSettingsDialog(&kit.window);
    // This plain pointer is good only while the page lives. After the page has gone the test looks
    // at the scene's item list and no longer at the bar.
    RangeIndicatorItem* bar = page->rangeIndicator();
    QCOMPARE(bar->scene(), &scene);
    page->show();
    QTRY_COMPARE(QApplication::focusWidget(), page->findChild<BaseSlider*>("Gain"));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->getGainType(), int(RangeIndicatorItem::GAIN));
    // Down walks the rows; the bar follows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(bar->getGainType(), int(RangeIndicatorItem::NEARGAIN));
    // Three steps down from NearGain: FarGain, TGC1, TGC2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), page->findChild<BaseSlider*>("TGC2"));
    QCOMPARE(bar->getGainType(), int(RangeIndicatorItem::TGC2));
    // On to the Back button: the bar goes; back to NearGain: it returns.
    page->getBackButton()->setFocus();
    QVERIFY(!bar->isVisible());
    // Returning to a different slider than the last one shows that the bar takes its band from the
    // newly focused slider and does not just reappear with the old TGC2 band.
    page->findChild<BaseSlider*>("NearGain")->setFocus();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->getGainType(), int(RangeIndicatorItem::NEARGAIN));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(page.isNull());
    // The bar was the only item in this scene, so an empty list means the page took it out.
    QVERIFY(scene.items().isEmpty());
    // The services object is a local of this function, so the global pointer to it has to be
    // cleared before the function returns.
    SettingsDialogServices::setInstance(nullptr);
}

// At shutdown the image area may go first: its scene deletes the bar, and
// the page closed before it must not touch it again.
void TestSettingsPages::gainPageOutlivesTheImageArea()
{
    KitFixture kit;
    RegistryFixture registry;
    addAll(registry, {"Gain"});
    // The scene is on the heap so that it can be deleted while the page still exists, the reverse
    // of the order in the test before.
    auto* scene = new QGraphicsScene;
    SettingsDialogServices services;
    // No view is given here; the page must create its bar with the scene alone.
    services.setImageArea(scene, nullptr);
    SettingsDialogServices::setInstance(&services);
    auto* page = new GainSettingsDialog(&kit.window);
    QVERIFY(page->rangeIndicator());
    delete scene;
    // Deleting a QGraphicsScene deletes its items. The page must notice this and return null; a
    // plain stored pointer would still be non-null here and would dangle when the page is
    // destroyed.
    QVERIFY(!page->rangeIndicator());
    delete page;
    SettingsDialogServices::setInstance(nullptr);
}

void TestSettingsPages::seeThroughPagesReadOverABrightImage_data()
{
    QTest::addColumn<bool>("gain");
    QTest::addColumn<QString>("row");
    // The second column is the text of the label to measure, which must match a visible label on
    // that page exactly.
    QTest::newRow("gain page") << true << "Gain";
    QTest::newRow("scan page") << false << "Depth";
}

void TestSettingsPages::seeThroughPagesReadOverABrightImage()
{
    // The pages that let the live image show through: over the brightest
    // image their row labels still read at 4.5:1.
    QFETCH(bool, gain);
    QFETCH(QString, row);
    QFile sheet(":/qss/base_style.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    // The style sheet applies to the whole application, so the former one is kept and put back for
    // the tests that run later.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    {
        // The inner block makes the page, the registry and the window go away before the old style
        // sheet is restored below.
        KitFixture kit;
        // A white window stands in for the brightest image. The selector matches by object name,
        // and WA_StyledBackground lets a plain widget paint a background that comes from a style
        // sheet.
        kit.window.setStyleSheet("#MainWindow { background-color: white; }");
        kit.window.setAttribute(Qt::WA_StyledBackground);
        RegistryFixture registry;
        addAll(registry, {"Gain", "NearGain", "FarGain", "Depth"});
        // Declared after the kit, the page is destroyed before its parent window. In the other
        // order the window would delete its child and the unique_ptr would delete it again.
        std::unique_ptr<SettingsBaseDialog> page;
        if (gain)
            page = std::make_unique<GainSettingsDialog>(&kit.window);
        else
            page = std::make_unique<ScanDialog>(ScanDialog::c_Title, ScanDialog::c_Type, &kit.window);
        kit.show();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
        QLabel* label = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == row && l->isVisible()) {
                label = l;
                break;
            }
        QVERIFY(label);
        // The area is taken in window coordinates, and the window is grabbed instead of the label,
        // so the picture includes what shows through behind the page.
        const QRect area(label->mapTo(&kit.window, QPoint()), label->size());
        const QImage with = kit.window.grab(area).toImage();
        const QString text = label->text();
        // The second picture is of the same area with the text blanked. Pixels that differ between
        // the two belong to the text, which lets the measurement tell text colour from background.
        label->setText(QString());
        const QImage without = kit.window.grab(area).toImage();
        label->setText(text);
        const contrast::Measured m = contrast::measureText(with, without);
        QVERIFY2(m.contrast >= 4.5,
                 qPrintable(QString("%1: %2 on %3, %4:1")
                                .arg(text, m.text.name(), m.background.name())
                                .arg(m.contrast, 0, 'f', 2)));
    }
    qApp->setStyleSheet(before);
}

void TestSettingsPages::variantPagesRows_data()
{
    // The number selects the dialog in the switch of the test function; 3 is handled by its
    // default branch.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("groupRows");
    QTest::newRow("Lite advanced") << 0 << "QYR Lite Settings" << QStringList{"-"}
                                   << QStringList{"Company Logo",        "State Icon",       "Standby Icon",
                                                  "Battery Icon",        "Tag ID Size",      "Tag ID Distance",
                                                  "Key Lock Icon",       "Bluetooth Icon X", "Bluetooth Icon Y",
                                                  "Bluetooth Icon Scale"};
    // Pro differs from Lite in two ways: "Tag ID Distance" is a row of the page itself, below the
    // group box, and "Key Lock Icon" is missing. The group therefore has 8 rows against 10 on
    // Lite.
    QTest::newRow("Pro advanced") << 1 << "QYR Pro Settings" << QStringList{"-", "Tag ID Distance"}
                                  << QStringList{"Company Logo",     "State Icon",          "Standby Icon",
                                                 "Battery Icon",     "Tag ID Size",         "Bluetooth Icon X",
                                                 "Bluetooth Icon Y", "Bluetooth Icon Scale"};
    // An empty list of group rows means that the page must have no group box at all.
    QTest::newRow("Lite keyboard") << 2 << "Keyboard Settings"
                                   << QStringList{"Flip Left/Right", "Flip Up/Down", "Triangle Key"} << QStringList();
    QTest::newRow("Pro keyboard") << 3 << "Keyboard Settings"
                                  << QStringList{"Triangle Up Key", "Triangle Dn Key", "Oblong Key"} << QStringList();
}

void TestSettingsPages::variantPagesRows()
{
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, groupRows);
    KitFixture kit;
    RegistryFixture registry;
    // The settings of all four pages are registered each time, so a row that is absent is left out
    // by the page and not for want of its setting.
    addAll(registry,
           {"LogoScale", "StateIconScale", "IdleIconScale", "BatteryIconScale", "TagIdScale", "TagIdDistance",
            "KeyLockIconScale", "BluetoothIconX", "BluetoothIconY", "BluetoothIconScale", "KeyFlipRightLeft",
            "KeyFlipUpDown"});
    addOptions(registry, {"TriangleKeyMap", "TriangleUpKeyMap", "TriangleDnKeyMap", "OblongKeyMap"});
    std::unique_ptr<SettingsBaseDialog> dialog;
    switch (page) {
    case 0:
        dialog.reset(new QyrLiteAdvancedSettingsDialog(&kit.window));
        break;
    case 1:
        dialog.reset(new QyrProAdvancedSettingsDialog(&kit.window));
        break;
    case 2:
        dialog.reset(new QyrLiteKeyboardSettingsDialog(&kit.window));
        break;
    default:
        dialog.reset(new QyrProKeyboardSettingsDialog(&kit.window));
        break;
    }
    // The unique_ptr owns the dialog. Deletion on close is switched off so that Qt does not delete
    // it a second time.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(dialog->getTitleText(), title);
    QCOMPARE(pageLabels(dialog.get()), rows);
    auto* group = dialog->findChild<QGroupBox*>();
    QCOMPARE(group != nullptr, !groupRows.isEmpty());
    if (group) {
        QCOMPARE(group->title(), QString("Logo Scaling"));
        QCOMPARE(labelsOf(qobject_cast<QFormLayout*>(group->layout())), groupRows);
    }
    // The width is checked for the Pro keyboard page alone, and after show(), since a widget's
    // layout may not have settled its size before that.
    if (page == 3) {
        dialog->show();
        QCOMPARE(dialog->width(), 384);
    }
}

void TestSettingsPages::menuEntriesOpenPagesWithTheirOwnTitles()
{
    KitFixture kit;
    RegistryFixture registry;
    // None of the keyboard settings is registered. That page is still expected to open, as this
    // test looks only at type and position.
    addAll(registry, {"KeyClicks", "Gain"});
    kit.show();
    DialogOpenAction<AudioOptionsDialog> audio("Audio", QString(), &kit.window, &kit.window);
    DialogOpenAction<GainSettingsDialog> gain("Gain/TGC", QString(), &kit.window, &kit.window);
    DialogOpenAction<QyrProKeyboardSettingsDialog> keyboard("Keyboard", QString(), &kit.window, &kit.window);
    // The three actions are different template types. The casts to their common base give the
    // braced list one element type, without which the loop would not compile.
    for (DialogOpenActionHandler* entry :
         {static_cast<DialogOpenActionHandler*>(&audio), static_cast<DialogOpenActionHandler*>(&gain),
          static_cast<DialogOpenActionHandler*>(&keyboard)}) {
        entry->trigger();
        // The dialog is fetched only after trigger(), and held in a QPointer because the page
        // deletes itself when closed.
        QPointer<BaseDialog> page = qobject_cast<BaseDialog*>(entry->getDialog());
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->getType(), BaseDialog::BottomLeft);
        // Bottom-left, above the soft-key bar.
        QCOMPARE(page->geometry().left(), 0);
        QVERIFY(page->geometry().bottom() < kit.bar->geometry().top());
        page->close();
        // Waiting for the deletion keeps the pages apart: the next entry opens its page only once
        // this one is gone.
        QTRY_VERIFY(page.isNull());
    }
}

// The macro supplies main() with a QApplication, which the widgets need. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
