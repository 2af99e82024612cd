/*
 * Keeps a Lua value in a registry slot that push reads and the destructor frees, so the state must
 * outlive the object.
 */
#include "engineering/LuaRef.h"

#include <lua.hpp>

std::shared_ptr<LuaRef> LuaRef::pop(lua_State* state)
{
    const int ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return std::shared_ptr<LuaRef>(new LuaRef(state, ref));
}

LuaRef::~LuaRef()
{
    luaL_unref(m_State, LUA_REGISTRYINDEX, m_Ref);
}

void LuaRef::push() const
{
    lua_rawgeti(m_State, LUA_REGISTRYINDEX, m_Ref);
}

int LuaRef::type() const
{
    push();
    const int type = lua_type(m_State, -1);
    lua_pop(m_State, 1);
    return type;
}
