// The Lua test modes: the controls a test-mode table describes (their
// order, tabs and checks), the callbacks each change calls, Lua errors
// contained at every call into the scripts, the fold, and the scripts
// dialog's reload, its reports of failed scripts and its lookup by name.
#include "EngineeringFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"
#include "WaitMarks.h"

#include "engineering/Lua.h"
#include "engineering/LuaScriptsDialog.h"
#include "engineering/LuaTestModeDialog.h"
#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <lua.hpp>

namespace {

// Runs Lua source in the test-mode state; the test fails on an error.
void run(const char* source)
{
    lua_State* L = Lua::Instance()->state();
    // A chunk that fails to load or to run leaves one message on the stack. It is copied into a
    // QString before the pop, because Lua owns the text only while it is on the stack. QFAIL then
    // marks the test failed and returns from this helper, not from the test that called it.
    if (luaL_dostring(L, source) != LUA_OK) {
        const QString error = QString::fromUtf8(lua_tostring(L, -1));
        lua_pop(L, 1);
        QFAIL(qPrintable(error));
    }
}

// The global calls, a list of texts the callbacks append to.
QStringList calls()
{
    lua_State* L = Lua::Instance()->state();
    QStringList out;
    lua_getglobal(L, "calls");
    if (lua_istable(L, -1)) {
        // lua_rawgeti pushes the element and returns its type, so the walk stops at the first
        // entry that is not a string, normally the nil past the end. That last value is still on
        // the stack and is taken off after the loop, and the final pop removes the table, or
        // whatever the global held instead.
        for (lua_Integer i = 1; lua_rawgeti(L, -1, i) == LUA_TSTRING; ++i) {
            out << QString::fromUtf8(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

LuaValue testMode(const char* name)
{
    lua_State* L = Lua::Instance()->state();
    lua_getglobal(L, "TestMode");
    lua_getfield(L, -1, name);
    // Dropping the TestMode table from under the field leaves one value for LuaRef::pop to take,
    // so the stack ends as it began.
    lua_remove(L, -2);
    return LuaRef::pop(L);
}

// The row labels of a form, top to bottom; a spanning row as "[span]".
QStringList rowLabels(QFormLayout* form)
{
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        // A spanning row has no item in the label role, so it falls through to the second test. A
        // row with neither adds nothing, which means the list can be shorter than rowCount().
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        if (label && qobject_cast<QLabel*>(label->widget()))
            labels << static_cast<QLabel*>(label->widget())->text();
        else if (form->itemAt(row, QFormLayout::SpanningRole))
            labels << QStringLiteral("[span]");
    }
    return labels;
}

QFormLayout* contentForm(QWidget* dialog)
{
    // Tab pages carry forms of their own. Only the form whose widget is a direct child of the
    // dialog is wanted; a page's widget sits deeper, inside the tab widget.
    for (QFormLayout* form : dialog->findChildren<QFormLayout*>())
        if (form->parentWidget() && form->parentWidget()->parentWidget() == dialog)
            return form;
    return nullptr;
}

// The callback every control of these tables uses.
const char* const c_Recorder = R"(
calls = {}
function record(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
    calls[#calls + 1] = table.concat(parts, "|")
end
)";

} // namespace

// The tests define a function in the Lua table TestMode, hand it to a dialog through testMode(),
// then move the dialog's widgets and read back what record() noted in the global calls. Failures
// show up in the log, in the dialog's notice, in toasts or in message boxes, depending on where
// they arise.
class TestLuaTestMode : public QObject {
    Q_OBJECT

private slots:
    void init();
    void controlsInOrderTabsByTitle();
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // per row.
    void failedChecksSkipTheControl_data();
    void failedChecksSkipTheControl();
    void callbacksFollowEachKind();
    void scriptErrorsAreContained_data();
    void scriptErrorsAreContained();
    void foldKeepsThePlace();
    void scriptsReloadAndReport();
    void oneFailedScriptNamesItself();
    void missingTestModeIsReported();
    void selectOpensTheTestMode();
};

// Runs before every test and every data row, so no function or callback defined by one case is
// seen by the next. The recorder has to be loaded here because the control tables name record as a
// plain global: without it the field would be nil.
void TestLuaTestMode::init()
{
    Lua::setInstance(nullptr); // a fresh state per test
    run(c_Recorder);
}

void TestLuaTestMode::controlsInOrderTabsByTitle()
{
    EngineeringFixture kit;
    // Lua does not define the order of a table walk, so the rows must be ordered by the entries
    // themselves: "None" has no index and comes first, then index 1, 2 and 3. The entry with the
    // integer key and the plain number under ignored produce no row.
    run(R"(
TestMode.order = function() return {
    c = { ui = "slider", name = "Two", index = 2, min = 0, max = 10, step = 1, callback = record },
    a = { ui = "toggle", name = "None", options = "[Off,On]", callback = record },
    b = { ui = "combobox", name = "One", index = 1, options = "x,y", callback = record },
    t2 = { ui = "tab", title = "Beta", k = { ui = "slider", name = "InBeta", min = 0, max = 3, step = 1 } },
    t1 = { ui = "tab", title = "Alpha", k = { ui = "radio", name = "InAlpha", options = "p,,q" } },
    r = { ui = "radio", name = "Gaps", index = 3, options = "p,,q" },
    t3 = { ui = "tab", title = "Alpha", k = { ui = "radio", name = "Dropped", options = "r" } },
    [1] = { ui = "slider", name = "Integer key" },
    ignored = 5,
} end)");
    // The dialog is a child of kit.window but lives on the stack, so it must be declared after
    // kit. It is then destroyed first and leaves the window's child list before the window deletes
    // its children.
    LuaTestModeDialog dialog(QStringLiteral("TestMode.order"), testMode("order"), BaseDialog::TopRight, &kit.window);
    QFormLayout* form = contentForm(&dialog);
    QVERIFY(form);
    QCOMPARE(rowLabels(form), QStringList({"[span]", "None", "One", "Two", "Gaps"}));
    // "p,,q": an empty button between the two.
    QStringList gaps;
    for (auto* group : dialog.findChildren<BaseButtonGroup*>())
        if (group->objectName() == QLatin1String("Gaps"))
            for (QAbstractButton* button : group->buttons())
                gaps << button->text();
    QCOMPARE(gaps, QStringList({"p", "", "q"}));
    auto* tabs = dialog.findChild<QTabWidget*>();
    QVERIFY(tabs);
    // Three tab entries with two distinct titles make two tabs, ordered by title: Alpha stands
    // before Beta although its index is not given.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Alpha"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Beta"));
    auto* alpha = qobject_cast<QFormLayout*>(tabs->widget(0)->layout());
    // Of the two "Alpha" tabs the one the table walk meets first is built.
    const QStringList alphaRows = rowLabels(alpha);
    // Either tab may win, but only as a whole. Merging the two would give two rows and match
    // neither list.
    QVERIFY(alphaRows == QStringList({"InAlpha"}) || alphaRows == QStringList({"Dropped"}));
    if (alphaRows.first() == QLatin1String("InAlpha")) {
        // "p,,q": an empty button between the two.
        QStringList texts;
        for (auto* button : tabs->widget(0)->findChildren<BaseRadioButton*>())
            texts << button->text();
        QCOMPARE(texts, QStringList({"p", "", "q"}));
    }
    QVERIFY(dialog.noticeText().isEmpty());
}

// Each row breaks one check on a control named Bad, and the message must carry that name. A step
// below the minimum is refused even when the range is sound: 1 is less than 5 in a slider from 5
// to 10.
void TestLuaTestMode::failedChecksSkipTheControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("message");
    QTest::newRow("min above max") << "ui = 'slider', min = 5, max = 1, step = 1"
                                   << "Minimum value is larger than the Maximum value for Bad";
    QTest::newRow("step above max") << "ui = 'slider', min = 0, max = 10, step = 20"
                                    << "Step value is larger than the Maximum value for Bad";
    QTest::newRow("step below min") << "ui = 'slider', min = 5, max = 10, step = 1"
                                    << "Step value is smaller than the Minimum value for Bad";
    QTest::newRow("three toggle options") << "ui = 'toggle', options = 'a,b,c'"
                                          << "The Options count for Bad is 3 where it should be exactly 2.";
    // A range of 0 to 2 in steps of 1 has three values, 0, 1 and 2, so the fourth label has no
    // place.
    QTest::newRow("more labels than values") << "ui = 'dslider', min = 0, max = 2, step = 1, labels = 'a,b,c,d'"
                                             << "Label count is larger than the Maximum value for Bad";
}

void TestLuaTestMode::failedChecksSkipTheControl()
{
    QFETCH(QString, control);
    QFETCH(QString, message);
    EngineeringFixture kit;
    LogCapture log;
    // arg() replaces both %1 markers with the same text, which puts the bad control at the top
    // level and inside the tab. The control named Good shows that one refusal does not stop the
    // rest of the table from being built.
    const QByteArray source = QStringLiteral("TestMode.bad = function() return { bad = { name = 'Bad', %1 }, "
                                             "good = { ui = 'slider', name = 'Good', min = 0, max = 4, step = 1 }, "
                                             "tab = { ui = 'tab', title = 'T', bad = { name = 'Bad', %1 } } } end")
                                  .arg(control)
                                  .toUtf8();
    run(source.constData());
    LuaTestModeDialog dialog(QStringLiteral("TestMode.bad"), testMode("bad"), BaseDialog::TopRight, &kit.window);
    QCOMPARE(rowLabels(contentForm(&dialog)), QStringList({"[span]", "Good"}));
    QCOMPARE(log.count(message), 2); // at the top level and in the tab
}

void TestLuaTestMode::callbacksFollowEachKind()
{
    EngineeringFixture kit;
    // The table is kept in the global kinds and the function returns that same table, so a later
    // chunk can change a control's entry after the dialog has been built.
    run(R"(
kinds = {
    s = { ui = "slider", name = "S", index = 1, min = 0, max = 10, step = 1, initial = 2.5, callback = record },
    d = { ui = "dslider", name = "D", index = 2, min = 0, max = 2, step = 1, labels = "[lo,mid,hi]", callback = record },
    c = { ui = "combobox", name = "C", index = 3, options = "x,y,z", initial = "y", callback = record },
    r = { ui = "radio", name = "R", index = 4, options = "a,b", callback = record },
    t = { ui = "toggle", name = "T", index = 5, options = "off,on", callback = record },
}
TestMode.kinds = function() return kinds end)");
    LuaTestModeDialog dialog(QStringLiteral("TestMode.kinds"), testMode("kinds"), BaseDialog::TopRight, &kit.window);
    QCOMPARE(calls(), QStringList()); // building calls nothing
    const auto sliders = dialog.findChildren<BaseSliderRange*>();
    QCOMPARE(sliders.size(), 2);
    // Plain and discrete sliders are both found as BaseSliderRange, so they are told apart by
    // object name and not by their place in the result.
    BaseSliderRange* slider = sliders.at(0)->objectName().contains('S') ? sliders.at(0) : sliders.at(1);
    BaseSliderRange* discrete = slider == sliders.at(0) ? sliders.at(1) : sliders.at(0);
    QCOMPARE(slider->getPosValue(), 3); // 2.5 rounds away from zero
    slider->setRangePosition(7);
    discrete->setRangePosition(1);
    auto* box = dialog.findChild<BaseComboBox*>();
    QCOMPARE(box->currentText(), QStringLiteral("y"));
    box->setCurrentIndex(2);
    dialog.findChild<BaseButtonGroup*>()->setChecked(1, true);
    dialog.findChild<BaseSliderToggle*>()->setTogglePosition(1);
    // Five changes make six calls, because the discrete slider calls twice: with the position 1,
    // then with the position and its label, mid. The combo box and the radio buttons pass the
    // chosen text, the toggle its position. A float would be recorded as 7.0, so the 7 also shows
    // that the value is not passed as one.
    QCOMPARE(calls(), QStringList({"7", "1", "1|mid", "z", "b", "1"}));
    // A callback the script replaced is the one called.
    run("calls = {}; kinds.s.callback = function(v) record('new', v) end");
    slider->setRangePosition(8);
    QCOMPARE(calls(), QStringList({"new|8"}));
}

// An empty notice means the table itself was usable and the error comes only when the slider is
// moved. A filled notice is the start of the text the dialog shows in place of working controls.
void TestLuaTestMode::scriptErrorsAreContained_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("notice");
    QTest::newRow("test mode raises") << "function() error('broken mode') end"
                                      << "broken mode"
                                      << "Test Mode failed: ";
    QTest::newRow("test mode returns a number") << "function() return 3 end"
                                                << "Lua function TestMode.m does not return a proper table."
                                                << "Test Mode not returning a proper Lua Table?";
    QTest::newRow("callback raises")
        << "function() return { s = { ui = 'slider', name = 'S', min = 0, max = 9, step = 1, "
           "callback = function() error('broken callback') end } } end"
        << "broken callback"
        << "";
    QTest::newRow("no callback")
        << "function() return { s = { ui = 'slider', name = 'S', min = 0, max = 9, step = 1 } } end"
        << "Test mode callback of S failed"
        << "";
    // An ordinary read of an absent key in the outer table would call __index and raise "never
    // run". The expected result is that of the row without a callback, so the metatable must make
    // no difference.
    QTest::newRow("metatable on the table")
        << "function() return setmetatable({ s = { ui = 'slider', name = 'S', min = 0, max = 9, step = 1 } }, "
           "{ __index = function() error('never run') end }) end"
        << "Test mode callback of S failed"
        << "";
}

void TestLuaTestMode::scriptErrorsAreContained()
{
    QFETCH(QString, mode);
    QFETCH(QString, logged);
    QFETCH(QString, notice);
    EngineeringFixture kit;
    kit.show();
    LogCapture log;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid while run() uses it.
    run(QStringLiteral("TestMode.m = %1").arg(mode).toUtf8().constData());
    QPointer<LuaTestModeDialog> dialog =
        new LuaTestModeDialog(QStringLiteral("TestMode.m"), testMode("m"), BaseDialog::TopRight, &kit.window);
    // The rows whose test mode raises or returns a number build no slider, so this step applies
    // only to the rows where the callback is at fault.
    if (auto* slider = dialog->findChild<BaseSliderRange*>()) {
        slider->setRangePosition(4);
        QVERIFY(toastTexts().join(' ').contains("S: "));
    }
    QVERIFY2(log.mentions(logged), qPrintable(log.all()));
    QVERIFY(dialog);
    // Every string starts with an empty one, so an expected empty notice needs its own comparison;
    // startsWith alone would let any text pass.
    QVERIFY(notice.isEmpty() ? dialog->noticeText().isEmpty() : dialog->noticeText().startsWith(notice));
    // The state goes on serving calls.
    run("calls[#calls + 1] = 'alive'");
    QCOMPARE(calls().last(), QStringLiteral("alive"));
    delete dialog;
}

void TestLuaTestMode::foldKeepsThePlace()
{
    EngineeringFixture kit;
    kit.show();
    run("TestMode.f = function() return { s = { ui = 'slider', name = 'S', min = 0, max = 9, step = 1 } } end");
    LuaTestModeDialog dialog(QStringLiteral("TestMode.f"), testMode("f"), BaseDialog::TopRight, &kit.window);
    dialog.show();
    drainQueuedEvents(); // the layout's requests
    // The first button found is only a starting value. The loop picks the one showing the upward
    // triangle, the sign of the unfolded state, and the check after it fails if there was none.
    auto* fold = dialog.findChild<BasePushButton*>();
    for (BasePushButton* button : dialog.findChildren<BasePushButton*>())
        if (button->text() == QStringLiteral("\u25B2"))
            fold = button;
    QCOMPARE(fold->text(), QStringLiteral("\u25B2"));
    const int unfolded = dialog.height();
    dialog.collapseExpand();
    QCOMPARE(fold->text(), QStringLiteral("\u25BC"));
    QVERIFY(!dialog.getBackButton()->isVisible());
    QVERIFY(dialog.height() < unfolded);
    // QRect::right() is left + width - 1, so adding 1 gives the true edge. It stays 65 pixels from
    // the window's right side in both states, while the height changes.
    QCOMPARE(dialog.geometry().right() + 1, kit.window.width() - 65);
    QCOMPARE(dialog.y(), 25);
    // Taken while folded, for comparison with the second fold.
    const QSize maximum = dialog.maximumSize();
    dialog.collapseExpand();
    QCOMPARE(fold->text(), QStringLiteral("\u25B2"));
    QVERIFY(dialog.getBackButton()->isVisible());
    QCOMPARE(dialog.geometry().right() + 1, kit.window.width() - 65);
    dialog.collapseExpand();
    QCOMPARE(dialog.maximumSize(), maximum); // fixed by the first fold only
}

namespace {

void writeScripts(RegistryFixture& registry, const QList<QPair<QString, QByteArray>>& scripts)
{
    for (const auto& script : scripts)
        registry.root().writeFile(QStringLiteral("/usr/share/quellmar/resources/lua/test/") + script.first,
                                  script.second);
}

QStringList listed(LuaScriptsDialog& dialog)
{
    QStringList names;
    for (int i = 0; i < dialog.list()->count(); ++i)
        names << dialog.list()->item(i)->text();
    return names;
}

} // namespace

void TestLuaTestMode::scriptsReloadAndReport()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    Watchdog watchdog;
    LogCapture log;
    // b.LUA shows that the extension's case does not matter, and that a function defined before
    // the script's error stays listed. c.lua fails before any of it runs. e.txt would add a third
    // failure if it were run.
    writeScripts(registry,
                 {{"a.lua", "TestMode.Zeta = function() return {} end\nTestMode.alpha = function() end\n"},
                  {"b.LUA", "TestMode.half = function() end\nerror('b broke')\n"},
                  {"c.lua", "this is not Lua"},
                  {"d.lua", "TestMode.Zeta = function() return { later = true } end\n"},
                  {"e.txt", "error('not a script')"}});
    // The scripts are run, and failures reported, while the dialog is being constructed, so the
    // reader must be in place before it.
    BoxReader boxes;
    LuaScriptsDialog first(&kit.window);
    // The order is by character code, which puts the capital Z before the small a.
    QCOMPARE(listed(first), QStringList({"Zeta", "alpha", "half"}));
    QCOMPARE(first.list()->currentRow(), 0);
    QCOMPARE(boxes.titles, QStringList({"Fail to load"}));
    // Several failures share one box that lists the file names, one per line. A single failure is
    // reported differently, with the file in the title and the Lua error as the text.
    QCOMPARE(boxes.texts, QStringList({"b.LUA\nc.lua"}));
    QVERIFY(log.contains("Failed to load b.LUA"));
    // d.lua runs after a.lua: its function is the entry's.
    lua_State* L = Lua::Instance()->state();
    QCOMPARE(luaL_dostring(L, "return TestMode.Zeta().later"), LUA_OK);
    QVERIFY(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // Entries a script no longer makes disappear on the next opening.
    registry.root().writeFile("/usr/share/quellmar/resources/lua/test/a.lua", "TestMode.alpha = function() end\n");
    QFile::remove(registry.root().file("/usr/share/quellmar/resources/lua/test/b.LUA"));
    QFile::remove(registry.root().file("/usr/share/quellmar/resources/lua/test/c.lua"));
    LuaScriptsDialog second(&kit.window);
    // The Lua state is the same as for the first dialog, yet half is gone, so the old entries are
    // dropped before the scripts run again. Zeta stays because d.lua still defines it.
    QCOMPARE(listed(second), QStringList({"Zeta", "alpha"}));
}

void TestLuaTestMode::oneFailedScriptNamesItself()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    Watchdog watchdog;
    writeScripts(registry, {{"ok.lua", "TestMode.ok = function() end\n"}, {"bad.lua", "error('only me')\n"}});
    BoxReader boxes;
    LuaScriptsDialog dialog(&kit.window);
    QCOMPARE(boxes.titles, QStringList({"Error loading bad.lua"}));
    QVERIFY(boxes.texts.value(0).contains("only me"));
    QCOMPARE(listed(dialog), QStringList({"ok"}));
}

void TestLuaTestMode::missingTestModeIsReported()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    Watchdog watchdog;
    writeScripts(registry, {{"t.lua", "TestMode.gone = function() end\nTestMode[true] = function() end\n"}});
    BoxReader boxes;
    LuaScriptsDialog dialog(&kit.window);
    QCOMPARE(listed(dialog), QStringList({"", "gone"})); // a boolean key lists as empty text
    // The entry is removed after the list was filled, so the name is still shown but its function
    // no longer exists. runLua looks the name up when it is called and reports the miss.
    run("TestMode.gone = nil");
    dialog.runLua(QStringLiteral("gone"));
    dialog.runLua(QString());
    QCOMPARE(boxes.titles, QStringList({"Test Mode Error", "Test Mode Error"}));
    QCOMPARE(boxes.texts.value(0), QStringLiteral("Could not find Test Mode gone"));
}

void TestLuaTestMode::selectOpensTheTestMode()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    kit.show();
    Watchdog watchdog;
    writeScripts(registry,
                 {{"t.lua",
                   "TestMode.one = function() return { s = { ui = 'slider', name = 'S', "
                   "min = 0, max = 9, step = 1, callback = record } } end\n"
                   "TestMode.also = TestMode.one\n"}});
    auto* dialog = new LuaScriptsDialog(&kit.window);
    dialog->show();
    // The list has the focus from the start: Select runs what it shows.
    QTRY_COMPARE(QApplication::focusWidget(), dialog->list());
    // Sorted, the list is "also", "one", so row 1 is "one".
    dialog->list()->setCurrentRow(1); // "one"
    QString title;
    bool scriptsHidden = false;
    // This must be queued before the key click, which does not return until the test mode has
    // closed; the checks below read the title without waiting. The test mode is created inside the
    // scripts dialog, so it has to be searched for among all widgets. Closing it comes last, after
    // the title and the hidden state have been noted.
    KitFixture::later(100, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* mode = qobject_cast<LuaTestModeDialog*>(w); mode && mode->isVisible()) {
                title = mode->getTitleText();
                scriptsHidden = !dialog->isVisible();
                mode->close();
            }
    });
    QTest::keyClick(dialog->list(), Qt::Key_Return);
    // Either key of the one function may name it; the walk meets one first.
    QVERIFY2(title == "TestMode.one" || title == "TestMode.also", qPrintable(title));
    QVERIFY(scriptsHidden);
    // The scripts dialog comes back once the test mode is closed, and its list gets the focus
    // again, so another entry can be run by key at once.
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), dialog->list());
    dialog->close();
}

// The tests create widgets, which need the QApplication this macro sets up.
QTEST_MAIN(TestLuaTestMode)
#include "tst_luatestmode.moc"
