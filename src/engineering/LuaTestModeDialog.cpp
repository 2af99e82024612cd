/*
 * Builds a form of controls from the table that a Lua test-mode function returns, and calls back
 * into the script when a control changes. The constructors run the function under a protected call
 * and hand its table to addWidgets, which separates tabs from plain controls, sorts the controls
 * and has buildControl check each one and make its row. The connections made there capture the
 * control's table, and callCallback later finds the function to call in it. Values travel over the
 * shared Lua stack, so a helper must leave it at the height it found, apart from a value it is
 * meant to push.
 */
#include "engineering/LuaTestModeDialog.h"

#include "core/Log.h"
#include "engineering/Lua.h"
#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "utilities/LuaSandbox.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KeypadButtons.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

// The field of the table on top of the stack, pushed; raw, so no metamethod runs.
void pushField(lua_State* L, const char* name)
{
    // Pushing the name moves the table from -1 to -2. lua_rawget swaps the name for the value and
    // leaves the table below it, so callers have two slots to pop.
    lua_pushstring(L, name);
    lua_rawget(L, -2);
}

// Text: a string as it is (UTF-8), a number in Lua's text form, else empty.
QString toText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return QString();
    lua_pushvalue(L, index); // lua_tolstring converts a number in place
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    const QString text = QString::fromUtf8(bytes, int(length));
    lua_pop(L, 1);
    return text;
}

// Integer: a Lua integer truncated to 32 bits; another number, or a string
// Lua reads as one, rounded half away from zero; else 0.
int toInt(lua_State* L, int index)
{
    // Keeps the low 32 bits: 4294967301 is 2^32 + 5 and gives 5, while 2147483648 gives
    // -2147483648. Going through unsigned types makes the narrowing plain modular arithmetic.
    if (lua_type(L, index) == LUA_TNUMBER && lua_isinteger(L, index))
        return int(qint32(quint32(quint64(lua_tointeger(L, index)))));
    if (lua_type(L, index) != LUA_TNUMBER && lua_type(L, index) != LUA_TSTRING)
        return 0;
    // For example 2.5 gives 3, -2.5 gives -3 and the string "7.5" gives 8; a string that is no
    // number, an infinity or a NaN gives 0.
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(L, index, &isNumber);
    if (!isNumber || !std::isfinite(number))
        return 0;
    return int(qint32(quint32(quint64(qint64(std::round(number))))));
}

// A missing field and one that is neither string nor number both read as empty text; fieldPresent
// tells a missing field apart.
QString fieldText(const LuaValue& table, const char* name)
{
    lua_State* L = table->state();
    table->push();
    pushField(L, name);
    const QString text = toText(L, -1);
    lua_pop(L, 2);
    return text;
}

// Gives 0 for a missing field as well as for one that holds no number, so an absent "index",
// "min", "max" or "step" counts as 0.
int fieldInt(const LuaValue& table, const char* name)
{
    lua_State* L = table->state();
    table->push();
    pushField(L, name);
    const int value = toInt(L, -1);
    lua_pop(L, 2);
    return value;
}

// Only nil counts as absent: a field set to false is present, though fieldText then reads it as
// empty and fieldInt as 0.
bool fieldPresent(const LuaValue& table, const char* name)
{
    lua_State* L = table->state();
    table->push();
    pushField(L, name);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return present;
}

// "[a,b,,c]": the brackets dropped, split at every comma, empty items kept.
QStringList fieldList(const LuaValue& table, const char* name)
{
    lua_State* L = table->state();
    table->push();
    pushField(L, name);
    QString text = lua_type(L, -1) == LUA_TSTRING ? toText(L, -1) : QString();
    lua_pop(L, 2);
    // Brackets are removed wherever they stand, but blanks stay: "[on, off]" gives "on" and " off"
    // with its blank. A missing or non-string field gives a list of one empty item, not an empty
    // list, so the size is at least 1.
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return text.split(QLatin1Char(','));
}

const char* const c_TabStyle = "QTabWidget{background-color: transparent}            QTabWidget::pane {border: "
                               "none;}            QTabBar::tab {background-color: transparent; color: \"white\"}      "
                               "      QTabBar::tab:selected {background: transparent;}";

} // namespace

// Builds the frame that the other constructors fill: the form sits in m_ContentWidget, so hiding
// that one widget collapses the whole dialog body. m_MainLayout joins the dialog only in
// finishConstruction, which those constructors call last.
LuaTestModeDialog::LuaTestModeDialog(QString title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(title);
    setContentsMargins(0, 0, 0, 5);
    setStyleSheet(QStringLiteral("border:none; background-color: rgba(63,63,63,175);"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_MainLayout = new QVBoxLayout;
    m_MainLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_ContentWidget = new QWidget(this);
    m_ContentWidget->setStyleSheet(QStringLiteral("border:none; background-color: transparent;"));
    m_FormLayout = new QFormLayout(m_ContentWidget);
    m_FormLayout->setSizeConstraint(QLayout::SetMinimumSize);
    auto* own = qobject_cast<QVBoxLayout*>(layout());
    // The collapse button goes into the title row, taken to be the first item of the base dialog's
    // layout. If that item is no horizontal layout there is no button, which is why collapseExpand
    // tests the pointer.
    QHBoxLayout* titleRow = own && own->count() > 0 ? qobject_cast<QHBoxLayout*>(own->itemAt(0)->layout()) : nullptr;
    if (titleRow) {
        m_CollapseButton = new BasePushButton(QStringLiteral("\u25B2"), this);
        m_CollapseButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        titleRow->addWidget(m_CollapseButton, 0, Qt::AlignRight);
        if (m_backButton)
            QWidget::setTabOrder(m_backButton, m_CollapseButton);
        connect(m_CollapseButton, &QPushButton::clicked, this, &LuaTestModeDialog::collapseExpand);
    }
    m_MainLayout->addWidget(m_ContentWidget);
}

// Runs the function once and builds the controls from its single result. An error or a result that
// is no table is logged and shown as a notice in the form, so the dialog still opens. The function
// must belong to the state of Lua::Instance(), because it is pushed on its own state and called on
// that one.
LuaTestModeDialog::LuaTestModeDialog(QString title, const LuaValue& testMode, BaseDialog::DialogType type,
                                     QWidget* parent)
    : LuaTestModeDialog(title, type, parent)
{
    lua_State* L = Lua::Instance()->state();
    const QString name = findTestModeName(testMode);
    const int top = lua_gettop(L);
    testMode->push();
    if (quellmar::lua::protectedCall(L, 0, 1) != LUA_OK) {
        // The message is copied before lua_settop drops the Lua string it points into.
        const QString error = QString::fromUtf8(lua_tostring(L, -1));
        lua_settop(L, top);
        LOGE << "Lua function " << name << " failed: " << error;
        showNotice(QStringLiteral("Test Mode failed: %1").arg(error));
    } else if (lua_istable(L, -1)) {
        addWidgets(LuaRef::pop(L));
    } else {
        lua_settop(L, top);
        LOGE << "Lua function " << name << " does not return a proper table.";
        showNotice(QStringLiteral("Test Mode not returning a proper Lua Table?"));
    }
    lua_settop(L, top);
    finishConstruction();
}

// The expression is Lua source whose first result is the test-mode function, such as "return
// TestMode.abc" for an entry abc. Two calls follow from that: the first runs the chunk to get the
// function, the second runs the function to get the table of controls.
LuaTestModeDialog::LuaTestModeDialog(QString title, const std::string& expression, BaseDialog::DialogType type,
                                     QWidget* parent)
    : LuaTestModeDialog(title, type, parent)
{
    lua_State* L = Lua::Instance()->state();
    const int top = lua_gettop(L);
    // The mode "t" accepts source text only and refuses precompiled chunks. A failed load and a
    // failed call both leave their message on top of the stack, so one branch can report either.
    if (luaL_loadbufferx(L, expression.data(), expression.size(), "=expression", "t") != LUA_OK ||
        quellmar::lua::protectedCall(L, 0, 1) != LUA_OK) {
        const QString error = QString::fromUtf8(lua_tostring(L, -1));
        lua_settop(L, top);
        LOGE << "Test mode expression failed: " << error;
        showNotice(QStringLiteral("Test Mode failed: %1").arg(error));
        finishConstruction();
        return;
    }
    const LuaValue function = LuaRef::pop(L);
    // Called for the log line it writes; the name it returns is not needed here.
    findTestModeName(function);
    function->push();
    if (quellmar::lua::protectedCall(L, 0, 1) == LUA_OK && lua_istable(L, -1))
        addWidgets(LuaRef::pop(L));
    lua_settop(L, top);
    finishConstruction();
}

// Searches TestMode by value, since a function does not know the name it is stored under. Returns
// "TestMode." and the key, or an empty string when no entry is raw-equal to the function; with
// several matches the first one met wins.
QString LuaTestModeDialog::findTestModeName(const LuaValue& function) const
{
    lua_State* L = function->state();
    const int top = lua_gettop(L);
    QString name;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    pushField(L, "TestMode");
    if (lua_istable(L, -1)) {
        function->push();
        const int value = lua_gettop(L);
        lua_pushnil(L);
        // The function sits at index value and the table right below it, hence value - 1. A match
        // leaves the loop with key and value still pushed, which the lua_settop below clears.
        while (lua_next(L, value - 1)) {
            if (lua_rawequal(L, -1, value)) {
                const QString key = toText(L, -2);
                LOGI << "Function variable = " << key;
                name = QStringLiteral("TestMode.") + key;
                break;
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return name;
}

// The notice is a row of the same form as the controls and must be added before
// finishConstruction, which also styles its label.
void LuaTestModeDialog::showNotice(const QString& text)
{
    m_NoticeText = text;
    auto* label = new QLabel(text, m_ContentWidget);
    label->setWordWrap(true);
    m_FormLayout->addRow(label);
}

void LuaTestModeDialog::finishConstruction()
{
    addToContentLayout(m_MainLayout);
    // Runs after the rows exist, because findChildren sees only labels already made, including
    // those QFormLayout creates for row names. The dialog's style sheet has no selector and so
    // reaches its children too; without this each label would paint the translucent grey again.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() != QLatin1String("DialogTitle"))
            label->setStyleSheet(QStringLiteral("background-color: transparent;"));
}

// Returns the keys of the entries that are tables under a string key. This passes over plain
// fields such as "ui" or "title", and also tables stored under numbers, so controls listed as an
// array are not found. The order is that of lua_next, which Lua leaves unspecified; callers sort
// afterwards.
std::vector<std::string> LuaTestModeDialog::getTableKeys(const LuaValue& table) const
{
    std::vector<std::string> keys;
    lua_State* L = table->state();
    const int top = lua_gettop(L);
    table->push();
    lua_pushnil(L);
    while (lua_next(L, top + 1)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            size_t length = 0;
            const char* bytes = lua_tolstring(L, -2, &length);
            keys.emplace_back(bytes, length);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return keys;
}

namespace {

// The key goes in with its length, so one with embedded zero bytes is found as well. The returned
// reference keeps the subtable alive on its own.
LuaValue fieldTable(const LuaValue& table, const std::string& key)
{
    lua_State* L = table->state();
    table->push();
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return LuaRef::pop(L);
}

} // namespace

void LuaTestModeDialog::addWidgets(const LuaValue& table)
{
    std::vector<LuaValue> tabs;
    std::vector<LuaValue> controls;
    // An entry whose "ui" is "tab" holds further controls; any other table is taken as a control
    // of the main form, and buildControl decides whether it knows the kind.
    for (const std::string& key : getTableKeys(table)) {
        LuaValue value = fieldTable(table, key);
        if (fieldText(value, "ui") == QLatin1String("tab"))
            tabs.push_back(value);
        else
            controls.push_back(value);
    }
    sortTableVector(controls);
    // The map orders tabs by the bytes of their titles, so an "index" on a tab has no effect; it
    // counts only among the controls within one tab or on the main form.
    std::map<std::string, std::vector<LuaValue>> map = parseToMap(tabs);
    for (auto& entry : map)
        sortTableVector(entry.second);
    if (!map.empty())
        parseTestMode(map);
    parseTestMode(controls);
}

std::map<std::string, std::vector<LuaValue>> LuaTestModeDialog::parseToMap(const std::vector<LuaValue>& tabs) const
{
    std::map<std::string, std::vector<LuaValue>> map;
    for (const LuaValue& tab : tabs) {
        const std::string title = fieldText(tab, "title").toStdString();
        // The first tab met with a title is kept and later ones with the same title are dropped
        // with their controls. Tabs without a title all share the empty one, so just one of them
        // remains.
        if (map.count(title))
            continue;
        std::vector<LuaValue> controls;
        for (const std::string& key : getTableKeys(tab))
            controls.push_back(fieldTable(tab, key));
        map.emplace(title, std::move(controls));
    }
    return map;
}

// Ascending by "index": controls with 2, none and 1 come out as none, 1, 2, because a missing
// index reads as 0. std::sort is not stable, so controls with equal indexes have no fixed order;
// distinct indexes are needed for a fixed layout.
void LuaTestModeDialog::sortTableVector(std::vector<LuaValue>& tables) const
{
    std::sort(tables.begin(), tables.end(),
              [](const LuaValue& a, const LuaValue& b) { return fieldInt(a, "index") < fieldInt(b, "index"); });
}

// The tab number -1 stands for the main form, as formFor reads it.
void LuaTestModeDialog::parseTestMode(const std::vector<LuaValue>& controls)
{
    for (const LuaValue& control : controls)
        buildControl(control, -1);
}

void LuaTestModeDialog::parseTestMode(const std::map<std::string, std::vector<LuaValue>>& tabs)
{
    for (const auto& entry : tabs) {
        const int tab = addTab(entry.first);
        for (const LuaValue& control : entry.second)
            buildControl(control, tab);
    }
}

// The push function puts the arguments on the stack and returns how many there are. The callback
// is looked up anew at each call, so a script may replace the field while the dialog is open. A
// control without one makes the call fail on nil and ends in the error toast.
void LuaTestModeDialog::callCallback(const LuaValue& control, const std::function<int(lua_State*)>& push)
{
    lua_State* L = control->state();
    const int top = lua_gettop(L);
    control->push();
    pushField(L, "callback");
    // Takes the control's table from under the callback, so that the arguments pushed next follow
    // the function directly, as a Lua call requires.
    lua_remove(L, -2);
    const int arguments = push(L);
    if (quellmar::lua::protectedCall(L, arguments, LUA_MULTRET) != LUA_OK) {
        const QString error = QString::fromUtf8(lua_tostring(L, -1));
        const QString name = fieldText(control, "name");
        LOGE << "Test mode callback of " << name << " failed: " << error;
        BaseNotifier::toastError(QStringLiteral("%1: %2").arg(name, error), 4000, parentWidget());
    }
    // Drops the results or the error message, however many values the callback left.
    lua_settop(L, top);
}

// Reads the control's fields, makes the row for its "ui" kind and connects its signals. The
// connections are made after the row got its initial value, so setting that value does not reach
// the script through them. A kind not handled here is skipped without a message, which includes a
// tab nested in a tab.
void LuaTestModeDialog::buildControl(const LuaValue& control, int tab)
{
    const QString ui = fieldText(control, "ui");
    const QString name = fieldText(control, "name");
    const bool inTab = tab >= 0;
    auto pushInt = [](int value) {
        return [value](lua_State* L) {
            lua_pushinteger(L, value);
            return 1;
        };
    };
    // Holds the text as UTF-8 bytes and pushes it with its length, so embedded zero bytes do not
    // cut it short.
    auto pushText = [](const QString& text) {
        return [bytes = text.toUtf8()](lua_State* L) {
            lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
            return 1;
        };
    };
    if (ui == QLatin1String("radio") || ui == QLatin1String("combobox")) {
        const QStringList options = fieldList(control, "options");
        // Without an "initial" the first option is chosen. The value is compared as text with the
        // options, blanks included.
        const QString initial = fieldPresent(control, "initial") ? fieldText(control, "initial") : options.value(0);
        if (ui == QLatin1String("radio")) {
            BaseButtonGroup* group =
                inTab ? addRadioToTab(name, options, initial, tab, nullptr) : addRadio(name, options, initial, nullptr);
            connect(group, &BaseButtonGroup::valueChanged, this,
                    [this, control, pushText](QString text) { callCallback(control, pushText(text)); });
            return;
        }
        BaseComboBox* box = inTab ? addComobBoxToTab(name, options, initial, tab, nullptr)
                                  : addComboBox(name, options, initial, nullptr);
        connect(box, &QComboBox::currentTextChanged, this,
                [this, control, pushText](const QString& text) { callCallback(control, pushText(text)); });
        // The same callback also serves this signal, here with the index first and the text
        // second, while the connection above passes the text alone. A script can tell the two by
        // the type of its first argument.
        connect(box, &BaseComboBox::currentIndexText, this, [this, control](const int& index, const QString& text) {
            const QByteArray bytes = text.toUtf8();
            callCallback(control, [index, bytes](lua_State* L) {
                lua_pushinteger(L, index);
                lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
                return 2;
            });
        });
        return;
    }
    const int initial = fieldPresent(control, "initial") ? fieldInt(control, "initial") : 0;
    if (ui == QLatin1String("toggle")) {
        // For example "[Off,On]" passes, while "[Off]" or a missing list, which reads as one empty
        // item, is logged and gives no row.
        const QStringList options = fieldList(control, "options");
        if (options.size() != 2) {
            LOGE << "The Options count for " << name << " is " << options.size() << " where it should be exactly 2.";
            return;
        }
        BaseSliderToggle* toggle =
            inTab ? addToggleToTab(name, options, initial, tab, nullptr) : addToggle(name, options, initial, nullptr);
        connect(toggle, &BaseSliderToggle::valueChanged, this,
                [this, control, pushInt](int value) { callCallback(control, pushInt(value)); });
        return;
    }
    if (ui != QLatin1String("slider") && ui != QLatin1String("dslider"))
        return;
    // The three checks below let through only min <= step <= max: 0 to 10 in steps of 2 passes,
    // while a step of 20 on that range is refused. A refused slider is logged and leaves no row;
    // the other controls are still built.
    const int min = fieldInt(control, "min");
    const int max = fieldInt(control, "max");
    const int step = fieldInt(control, "step");
    if (min > max) {
        LOGE << "Minimum value is larger than the Maximum value for " << name;
        return;
    }
    if (step > max) {
        LOGE << "Step value is larger than the Maximum value for " << name;
        return;
    }
    if (step < min) {
        LOGE << "Step value is smaller than the Minimum value for " << name;
        return;
    }
    if (ui == QLatin1String("slider")) {
        BaseSliderRange* slider = inTab ? addSliderToTab(name, min, max, step, initial, tab, nullptr)
                                        : addSlider(name, min, max, step, initial, nullptr);
        connect(slider, &BaseSliderRange::valueChanged, this,
                [this, control, pushInt](int value) { callCallback(control, pushInt(value)); });
        return;
    }
    // The label count must lie between min and max + 1. For a range of 0 to 3 that allows up to
    // four labels, one for each of the values 0, 1, 2 and 3.
    const QStringList labels = fieldList(control, "labels");
    if (labels.size() > max + 1) {
        LOGE << "Label count is larger than the Maximum value for " << name;
        return;
    }
    if (labels.size() < min) {
        LOGE << "Label count is smaller than the Minimum value for " << name;
        return;
    }
    BaseSliderRange* slider = inTab ? addDiscreteSliderToTab(name, min, max, step, initial, labels, tab, nullptr)
                                    : addDiscreteSlider(name, min, max, step, initial, labels, nullptr);
    connect(slider, &BaseSliderRange::valueChanged, this,
            [this, control, pushInt](int value) { callCallback(control, pushInt(value)); });
    // Calls the callback with the value and its label, next to the connection above that passes
    // the value alone; a script that ignores the second argument can treat both alike.
    connect(slider, &BaseSliderRange::valueLabelChanged, this, [this, control](int value, QString label) {
        const QByteArray bytes = label.toUtf8();
        callCallback(control, [value, bytes](lua_State* L) {
            lua_pushinteger(L, value);
            lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
            return 2;
        });
    });
}

// Creates the tab widget with the first tab, so a test mode without tabs has none, and puts it in
// row 0 above the plain controls. Returns the page's index, which buildControl passes on to
// formFor.
int LuaTestModeDialog::addTab(std::string title)
{
    if (!m_TabWidget) {
        m_TabWidget = new QTabWidget(m_ContentWidget);
        m_TabWidget->setStyleSheet(QLatin1String(c_TabStyle));
        m_TabWidget->tabBar()->setExpanding(true);
        m_TabWidget->tabBar()->setDocumentMode(true);
        m_FormLayout->insertRow(0, m_TabWidget);
    }
    auto* page = new QWidget;
    // The layout installs itself on the page, and formFor gets it back through the page's
    // layout(); a page without it would give formFor a null form.
    new QFormLayout(page);
    page->setStyleSheet(QStringLiteral("background-color: transparent"));
    return m_TabWidget->addTab(page, QString::fromStdString(title));
}

// A negative number, or one without a page, falls back to the main form, so the add methods need
// no separate path for controls outside tabs.
QFormLayout* LuaTestModeDialog::formFor(int tab) const
{
    if (tab < 0 || !m_TabWidget || !m_TabWidget->widget(tab))
        return m_FormLayout;
    return qobject_cast<QFormLayout*>(m_TabWidget->widget(tab)->layout());
}

// Needed when a control was made without a parent: nothing else would own it, and its signals must
// keep coming for as long as the dialog lives.
void LuaTestModeDialog::adopt(QWidget* widget)
{
    // The row's layout takes the widget's parts; the widget itself (the
    // sender of the signals) stays the dialog's, out of sight.
    widget->setParent(this);
    widget->hide();
}

BaseSliderToggle* LuaTestModeDialog::addToggle(QString name, QStringList options, int initial, QWidget* parent)
{
    return addToggleToTab(name, options, initial, -1, parent);
}

// The labels and the position are set before the row is added and before buildControl connects the
// signal. With a null parent the dialog adopts the toggle; otherwise the given parent owns it.
BaseSliderToggle* LuaTestModeDialog::addToggleToTab(QString name, QStringList options, int initial, int tab,
                                                    QWidget* parent)
{
    auto* toggle = new BaseSliderToggle(name, parent, 0, 1, 1);
    toggle->setToggleLabels(options);
    toggle->setTogglePosition(initial);
    formFor(tab)->addRow(name, toggle->getLayout());
    if (!parent)
        adopt(toggle);
    return toggle;
}

BaseSliderRange* LuaTestModeDialog::addSlider(QString name, int min, int max, int step, int initial, QWidget* parent)
{
    return addSliderToTab(name, min, max, step, initial, -1, parent);
}

// The range is taken as given, because buildControl has already refused one where min, step and
// max do not fit together. Other callers have to check it themselves.
BaseSliderRange* LuaTestModeDialog::addSliderToTab(QString name, int min, int max, int step, int initial, int tab,
                                                   QWidget* parent)
{
    auto* slider = new BaseSliderRange(name, parent, min, max, step);
    slider->setRangePosition(initial);
    formFor(tab)->addRow(name, slider->getLayout());
    if (!parent)
        adopt(slider);
    return slider;
}

BaseSliderRange* LuaTestModeDialog::addDiscreteSlider(QString name, int min, int max, int step, int initial,
                                                      QStringList labels, QWidget* parent)
{
    return addDiscreteSliderToTab(name, min, max, step, initial, labels, -1, parent);
}

// Like addSliderToTab, with a text for each position. The labels are indexed by the slider's
// position value: with "[low,mid,high]" position 2 shows "high", and position 3, past the end,
// shows an empty label.
BaseSliderRange* LuaTestModeDialog::addDiscreteSliderToTab(QString name, int min, int max, int step, int initial,
                                                           QStringList labels, int tab, QWidget* parent)
{
    auto* slider = new BaseSliderRange(name, parent, min, max, step, labels);
    slider->setRangePosition(initial);
    // The label beside a slider still at its first value.
    slider->updateDiscreteLabel(slider->getPosValue(), labels.value(slider->getPosValue()));
    formFor(tab)->addRow(name, slider->getLayout());
    if (!parent)
        adopt(slider);
    return slider;
}

BaseButtonGroup* LuaTestModeDialog::addRadio(QString name, QStringList options, QString initial, QWidget* parent)
{
    return addRadioToTab(name, options, initial, -1, parent);
}

// The row takes the group's layout with its buttons, while the group object itself goes to adopt,
// as it is the sender of valueChanged.
BaseButtonGroup* LuaTestModeDialog::addRadioToTab(QString name, QStringList options, QString initial, int tab,
                                                  QWidget* parent)
{
    auto* group = new BaseButtonGroup(name, options, initial, parent);
    formFor(tab)->addRow(name, group->getLayout());
    if (!parent)
        adopt(group);
    return group;
}

BaseComboBox* LuaTestModeDialog::addComboBox(QString name, QStringList options, QString initial, QWidget* parent)
{
    return addComobBoxToTab(name, options, initial, -1, parent);
}

// The box itself is the widget of the row, so the form's widget becomes its parent and adopt is
// not used; adopt would hide it.
BaseComboBox* LuaTestModeDialog::addComobBoxToTab(QString name, QStringList options, QString initial, int tab,
                                                  QWidget* parent)
{
    auto* box = new BaseComboBox(name, parent);
    box->addItems(options);
    // An initial text that is not among the options gives -1 here and selects the first option
    // instead.
    const int index = options.indexOf(initial);
    box->setCurrentIndex(index < 0 ? 0 : index);
    formFor(tab)->addRow(name, box);
    return box;
}

// The state is read from the content widget, so no separate flag has to be kept in step. isVisible
// is also false while the dialog itself is hidden, and a call then takes the expanding branch.
void LuaTestModeDialog::collapseExpand()
{
    if (m_ContentWidget->isVisible()) {
        // Must run before the content is hidden: sizeHint still measures the expanded dialog here,
        // and that size becomes the upper limit from then on.
        if (m_FirstCollapse) {
            m_FirstCollapse = false;
            setMaximumSize(sizeHint());
        }
        if (m_CollapseButton)
            m_CollapseButton->setText(QStringLiteral("\u25BC"));
        // The Back button disappears with the content and returns with it; the collapse button
        // stays in the title row as the way to expand again.
        m_ContentWidget->hide();
        if (m_backButton)
            m_backButton->hide();
    } else {
        if (m_CollapseButton)
            m_CollapseButton->setText(QStringLiteral("\u25B2"));
        m_ContentWidget->show();
        if (m_backButton)
            m_backButton->show();
    }
    // Twice: the first size can change once the layout has settled. The
    // kit's adjustSize also places the dialog by its kind, so the corner
    // (65 pixels from the parent's right edge, 25 below its top) comes last.
    const int parentWidth = parentWidget() ? parentWidget()->width() : c_ScreenWidth;
    for (int i = 0; i < 3; ++i) {
        adjustSize();
        // The left edge is worked out after adjustSize, which may change width(): a parent 1280
        // wide and a dialog 400 wide give 1280 - 400 - 65 = 815.
        setGeometry(parentWidth - width() - 65, 25, width(), height());
    }
}

namespace {

// Prints depth first, the name of a nested table before its contents. Nested entries get the same
// two-blank indent at every depth, a key that is not a string prints as empty, and booleans and
// other kinds are left out.
void printTableAt(lua_State* L, int index, std::set<const void*>& visited)
{
    // A relative index such as the -1 passed by the recursive call would point elsewhere once
    // lua_pushnil pushes a key, so it is made absolute first.
    index = lua_absindex(L, index);
    // Tables are known by address across the whole recursion, which ends cycles such as t.self =
    // t. A table reached a second time shows its name but not its contents.
    if (!visited.insert(lua_topointer(L, index)).second)
        return;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        const std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : std::string();
        switch (lua_type(L, -1)) {
        case LUA_TTABLE:
            std::printf("%s\n", key.c_str());
            printTableAt(L, -1, visited);
            break;
        case LUA_TSTRING:
            std::printf("  %s = %s\n", key.c_str(), lua_tostring(L, -1));
            break;
        case LUA_TNUMBER:
            // Numbers go through toInt, so 2.5 prints as 3.
            std::printf("  %s = %d\n", key.c_str(), toInt(L, -1));
            break;
        case LUA_TFUNCTION:
            // As Lua's print shows a function.
            std::printf("  %s = function: %p\n", key.c_str(), lua_topointer(L, -1));
            break;
        default:
            break;
        }
        lua_pop(L, 1);
    }
}

} // namespace

// Prints nothing when the value is no table. The flush makes the text appear at once even where
// stdout is buffered.
void LuaTestModeDialog::printTable(const LuaValue& table)
{
    lua_State* L = table->state();
    const int top = lua_gettop(L);
    table->push();
    if (lua_istable(L, -1)) {
        std::set<const void*> visited;
        printTableAt(L, -1, visited);
    }
    lua_settop(L, top);
    std::fflush(stdout);
}
