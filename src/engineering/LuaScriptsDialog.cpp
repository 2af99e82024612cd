/*
 * Fills a list from the global Lua table TestMode and opens the entry the user picks. Construction
 * empties that table, runs the script files that register functions in it and lists its keys; a
 * click or double click then hands the entry's text to runLua. runLua looks the text up in the
 * same table and shows the value found in a modal LuaTestModeDialog while the list is hidden. Both
 * loadList and runLua work on the shared Lua stack and put it back to the height they found.
 */
#include "engineering/LuaScriptsDialog.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "dialogs/BaseMessageBox.h"
#include "engineering/Lua.h"
#include "engineering/LuaTestModeDialog.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"

#include <QDir>
#include <QMap>

#include <lua.hpp>

namespace {

// Leaves exactly one value on the stack, nil when the global is unset, so callers test it with
// lua_istable before using it. The raw read runs no metamethod of the globals table.
void pushTestMode(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, "TestMode");
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// A key as the list shows it: a string or a number in its text form.
QString keyText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return QString();
    // lua_tolstring turns a number into a string in place; doing that to a key would upset the
    // caller's lua_next walk, so a copy is converted.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    const QString text = QString::fromUtf8(bytes, int(length));
    lua_pop(L, 1);
    return text;
}

} // namespace

LuaScriptsDialog::LuaScriptsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    usePanelLook(title);
    auto* layout = new QVBoxLayout;
    m_List = new BaseListWidget(this);
    m_List->setObjectName(QStringLiteral("LuaFunctions"));
    // The list has to exist before this call fills it, and the count tested below is the result of
    // this load.
    loadList();
    layout->addWidget(m_List);
    addToContentLayout(layout);
    if (m_List->count() > 0) {
        connect(m_List, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { runLua(item->text()); });
        connect(m_List, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
            if (QListWidgetItem* current = m_List->currentItem())
                runLua(current->text());
        });
    }
}

LuaScriptsDialog::LuaScriptsDialog(const QString& title, QWidget* parent)
    : LuaScriptsDialog(title, c_Type, parent)
{
}

LuaScriptsDialog::LuaScriptsDialog(QWidget* parent)
    : LuaScriptsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

void LuaScriptsDialog::showEvent(QShowEvent* event)
{
    BaseDialog::showEvent(event);
    if (m_List->count() > 0)
        m_List->setFocus(Qt::OtherFocusReason);
}

void LuaScriptsDialog::loadList()
{
    LOGI << "Reloading the Lua Test Mode scripts!";
    m_List->clear();
    Lua* lua = Lua::Instance();
    lua_State* L = lua->state();
    const int top = lua_gettop(L);
    pushTestMode(L);
    if (lua_istable(L, -1)) {
        // Keys first, then the nils: a table may not change while it is walked.
        lua_newtable(L);
        int count = 0;
        lua_pushnil(L);
        // During the walk the TestMode table is at top + 1, the collected keys are at top + 2 and
        // the current key is on top. lua_rawseti pops only the key's copy and leaves the key for
        // the next lua_next.
        while (lua_next(L, top + 1)) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_rawseti(L, top + 2, ++count);
        }
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, top + 2, i);
            lua_pushnil(L);
            lua_rawset(L, top + 1);
        }
    }
    lua_settop(L, top);

    const QDir dir(Quellmar::resourcePath(QLatin1String(c_ScriptDir)));
    // Keyed by file name, so the names come out sorted. One failure shows its Lua message in the
    // box; several show only the file names, and the messages are in the log.
    QMap<QString, QString> errors;
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.lua")})) {
        QString error;
        if (!lua->runScriptFile(file.absoluteFilePath(), &error))
            errors.insert(file.fileName(), error);
    }
    if (!errors.isEmpty()) {
        for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
            LOGE << "Failed to load " << it.key();
            LOGE << it.value();
        }
        QWidget* window = KitServices::Instance()->mainWindow();
        BaseMessageBox* box = errors.size() == 1
            ? BaseMessageBox::criticalOk(QStringLiteral("Error loading ") + errors.firstKey(), errors.first(), window)
            : BaseMessageBox::criticalOk(QStringLiteral("Fail to load"), errors.keys().join(QLatin1Char('\n')), window);
        box->exec();
    }

    // Fetched again because a script may have assigned a new table to the global.
    pushTestMode(L);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, top + 1)) {
            m_List->addItem(keyText(L, -2));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    m_List->sortItems(Qt::AscendingOrder);
    m_List->setCurrentRow(0);
}

void LuaScriptsDialog::runLua(QString name)
{
    LOGI << "Function = " << name;
    lua_State* L = Lua::Instance()->state();
    const int top = lua_gettop(L);
    QString title;
    pushTestMode(L);
    if (lua_istable(L, -1)) {
        const QByteArray key = name.toUtf8();
        lua_pushlstring(L, key.constData(), size_t(key.size()));
        lua_rawget(L, top + 1);
        // A missing entry (nil) matches nothing.
        if (!lua_isnil(L, -1)) {
            lua_pushnil(L);
            // The title comes from the first key met that holds the same value, so when two names
            // share one function it may show the other name.
            while (lua_next(L, top + 1)) {
                if (lua_rawequal(L, -1, top + 2)) {
                    title = QStringLiteral("TestMode.") + keyText(L, -2);
                    lua_pop(L, 2);
                    break;
                }
                lua_pop(L, 1);
            }
        }
    }
    QWidget* window = KitServices::Instance()->mainWindow();
    // Still empty when TestMode is no table or has no such entry.
    if (title.isEmpty()) {
        lua_settop(L, top);
        BaseMessageBox::criticalOk(QStringLiteral("Test Mode Error"),
                                   QStringLiteral("Could not find Test Mode ") + name, window)
            ->exec();
        return;
    }
    // Cuts the stack back to the table and the entry, so that LuaRef::pop takes the entry. The
    // reference keeps the function alive even if a later reload empties TestMode.
    lua_settop(L, top + 2);
    const LuaValue function = LuaRef::pop(L);
    lua_settop(L, top);
    auto* dialog = new LuaTestModeDialog(title, function, BaseDialog::TopRight, window);
    hide();
    dialog->exec();
    // Back on the list, whose entry was run.
    show();
}
