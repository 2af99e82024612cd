// One Lua value kept alive in the registry of a state, released with the
// object. The dialogs hold the test-mode functions and the controls' tables
// this way; a connection that captures a shared LuaRef keeps its table for
// as long as the connection lives.
#pragma once

#include <memory>

struct lua_State;

class LuaRef {
public:
    // Takes the value on top of the stack (popping it).
    static std::shared_ptr<LuaRef> pop(lua_State* state);
    ~LuaRef();
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;

    lua_State* state() const { return m_State; }
    // Pushes the value.
    void push() const;
    int type() const;

private:
    LuaRef(lua_State* state, int ref)
        : m_State(state)
        , m_Ref(ref)
    {
    }

    lua_State* m_State;
    int m_Ref;
};

using LuaValue = std::shared_ptr<LuaRef>;
