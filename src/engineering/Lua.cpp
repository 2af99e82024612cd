#include "engineering/Lua.h"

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

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

} // namespace

Lua::Lua()
    : m_State(luaL_newstate())
{
    luaL_openlibs(m_State);
    m_Gui = takeTable("GUI");
    m_Cmds = takeTable("Cmds");
    m_TestMode = takeTable("TestMode");
}

Lua::~Lua()
{
    lua_close(m_State);
}

int Lua::takeTable(const char* name)
{
    lua_newtable(m_State);
    lua_pushvalue(m_State, -1);
    lua_setglobal(m_State, name);
    return luaL_ref(m_State, LUA_REGISTRYINDEX);
}

void Lua::refreshCmds()
{
    luaL_unref(m_State, LUA_REGISTRYINDEX, m_Cmds);
    lua_getglobal(m_State, "Cmds");
    m_Cmds = luaL_ref(m_State, LUA_REGISTRYINDEX);
}

bool Lua::runScriptFile(const QString& path, QString* error)
{
    const int top = lua_gettop(m_State);
    const QByteArray file = QFile::encodeName(path);
    if (luaL_loadfilex(m_State, file.constData(), "bt") != LUA_OK || lua_pcall(m_State, 0, LUA_MULTRET, 0) != LUA_OK) {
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
    lua_getfield(m_State, -1, name.constData());
    if (lua_toboolean(m_State, -1)) {
        lua_settop(m_State, top);
        return true;
    }
    lua_pop(m_State, 1);
    const QByteArray file = QFile::encodeName(path);
    if (luaL_loadfilex(m_State, file.constData(), "bt") != LUA_OK || lua_pcall(m_State, 0, 1, 0) != LUA_OK) {
        setError(error, popError(m_State));
        lua_settop(m_State, top);
        return false;
    }
    if (lua_isnil(m_State, -1)) {
        lua_pop(m_State, 1);
        lua_pushboolean(m_State, 1);
    }
    lua_pushvalue(m_State, -1);
    lua_setfield(m_State, -3, name.constData());
    lua_setglobal(m_State, name.constData());
    lua_settop(m_State, top);
    return true;
}

bool Lua::callCommand(const QByteArray& name, const QByteArray& text, QByteArray* answer, QString* error)
{
    const int top = lua_gettop(m_State);
    answer->clear();
    lua_rawgeti(m_State, LUA_REGISTRYINDEX, m_Cmds);
    if (lua_istable(m_State, -1))
        lua_getfield(m_State, -1, name.constData());
    else
        lua_pushnil(m_State);
    if (lua_isnil(m_State, -1)) {
        lua_pop(m_State, 1);
        lua_rawgeti(m_State, LUA_REGISTRYINDEX, m_Gui);
        if (lua_istable(m_State, -1))
            lua_getfield(m_State, -1, name.constData());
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
    if (lua_pcall(m_State, arguments, 1, 0) != LUA_OK) {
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
