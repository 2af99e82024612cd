#include "engineering/Lua.h"

#include "utilities/LuaSandbox.h"

#include <QFile>

#include <lua.hpp>

#include <cmath>

namespace {

QString popError(lua_State* state)
{
    const char* text = lua_tostring(state, -1);
    const QString message = text ? QString::fromUtf8(text) : QStringLiteral("unknown Lua error");
    lua_pop(state, 1);
    return message;
}

// The globals and the command tables are read and written raw: a metatable
// a script put on them runs no code outside a protected call.
void pushGlobals(lua_State* state)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
}

void rawGetField(lua_State* state, int table, const char* name)
{
    table = lua_absindex(state, table);
    lua_pushstring(state, name);
    lua_rawget(state, table);
}

void rawSetField(lua_State* state, int table, const char* name)
{
    table = lua_absindex(state, table);
    lua_pushstring(state, name);
    lua_insert(state, -2);
    lua_rawset(state, table);
}

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

} // namespace

Lua::Lua()
    : m_State(quellmar::lua::newState())
{
    // The command script's option test writes its result to standard output.
    quellmar::lua::openLibraries(m_State, quellmar::lua::StandardOutputWrite);
    m_Gui = takeTable("GUI");
    m_Cmds = takeTable("Cmds");
    m_TestMode = takeTable("TestMode");
}

Lua::~Lua()
{
    quellmar::lua::closeState(m_State);
}

int Lua::takeTable(const char* name)
{
    lua_newtable(m_State);
    lua_pushvalue(m_State, -1);
    pushGlobals(m_State);
    lua_insert(m_State, -2);
    rawSetField(m_State, -2, name);
    lua_pop(m_State, 1);
    return luaL_ref(m_State, LUA_REGISTRYINDEX);
}

void Lua::refreshCmds()
{
    luaL_unref(m_State, LUA_REGISTRYINDEX, m_Cmds);
    pushGlobals(m_State);
    rawGetField(m_State, -1, "Cmds");
    lua_remove(m_State, -2);
    m_Cmds = luaL_ref(m_State, LUA_REGISTRYINDEX);
}

bool Lua::runScriptFile(const QString& path, QString* error)
{
    const int top = lua_gettop(m_State);
    const QByteArray file = QFile::encodeName(path);
    if (luaL_loadfilex(m_State, file.constData(), "t") != LUA_OK ||
        quellmar::lua::protectedCall(m_State, 0, LUA_MULTRET) != LUA_OK) {
        setError(error, popError(m_State));
        lua_settop(m_State, top);
        return false;
    }
    lua_settop(m_State, top);
    refreshCmds();
    return true;
}

bool Lua::requireFile(const QString& module, const QString& path, QString* error)
{
    const int top = lua_gettop(m_State);
    const QByteArray name = module.toUtf8();
    luaL_getsubtable(m_State, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    rawGetField(m_State, -1, name.constData());
    if (lua_toboolean(m_State, -1)) {
        lua_settop(m_State, top);
        return true;
    }
    lua_pop(m_State, 1);
    const QByteArray file = QFile::encodeName(path);
    if (luaL_loadfilex(m_State, file.constData(), "t") != LUA_OK ||
        quellmar::lua::protectedCall(m_State, 0, 1) != LUA_OK) {
        setError(error, popError(m_State));
        lua_settop(m_State, top);
        return false;
    }
    if (lua_isnil(m_State, -1)) {
        lua_pop(m_State, 1);
        lua_pushboolean(m_State, 1);
    }
    lua_pushvalue(m_State, -1);
    rawSetField(m_State, -3, name.constData());
    pushGlobals(m_State);
    lua_insert(m_State, -2);
    rawSetField(m_State, -2, name.constData());
    lua_settop(m_State, top);
    return true;
}

bool Lua::callCommand(const QByteArray& name, const QByteArray& text, QByteArray* answer, QString* error)
{
    const int top = lua_gettop(m_State);
    answer->clear();
    lua_rawgeti(m_State, LUA_REGISTRYINDEX, m_Cmds);
    if (lua_istable(m_State, -1))
        rawGetField(m_State, -1, name.constData());
    else
        lua_pushnil(m_State);
    if (lua_isnil(m_State, -1)) {
        lua_pop(m_State, 1);
        lua_rawgeti(m_State, LUA_REGISTRYINDEX, m_Gui);
        if (lua_istable(m_State, -1))
            rawGetField(m_State, -1, name.constData());
        else
            lua_pushnil(m_State);
    }
    if (!lua_isfunction(m_State, -1)) {
        setError(error, QStringLiteral("no command %1").arg(QString::fromUtf8(name)));
        lua_settop(m_State, top);
        return false;
    }
    int arguments = 0;
    if (!text.isEmpty()) {
        lua_pushlstring(m_State, text.constData(), size_t(text.size()));
        arguments = 1;
    }
    if (quellmar::lua::protectedCall(m_State, arguments, 1) != LUA_OK) {
        setError(error, popError(m_State));
        lua_settop(m_State, top);
        return false;
    }
    if (lua_type(m_State, -1) == LUA_TNUMBER) {
        qint32 value;
        if (lua_isinteger(m_State, -1))
            value = qint32(quint32(quint64(lua_tointeger(m_State, -1))));
        else
            value = qint32(std::llround(lua_tonumber(m_State, -1)));
        *answer = QByteArray::number(value);
    } else if (lua_type(m_State, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* bytes = lua_tolstring(m_State, -1, &length);
        *answer = QByteArray(bytes, int(length));
    }
    lua_settop(m_State, top);
    return true;
}
