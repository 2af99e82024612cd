// The probe scripts' pattern functions against the Lua library's own: a
// pattern (up to the first NUL), a subject (the rest) and a choice of
// function from the first byte. Within a small step bound the two answer
// alike, results and errors; a difference ends the run (a finding).
#include "utilities/LuaSandbox.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const c_Calls[] = {
    "local r = {pcall(string.find, s, p)} return r",
    "local r = {pcall(string.find, s, p, 2, true)} return r",
    "local r = {pcall(string.match, s, p, -3)} return r",
    "local r = {pcall(string.gsub, s, p, '<%0>')} return r",
    "local r = {pcall(string.gsub, s, p, {a = 'A', b = false})} return r",
    "local r = {pcall(function() local t = {} for a, b in s:gmatch(p) do t[#t + 1] = tostring(a) .. "
    "'|' .. tostring(b) if #t > 50 then break end end return table.concat(t, ',') end)} return r",
    "local r = {pcall(string.gsub, s, p, function(x) return x .. x end, 3)} return r",
};

// The call's results as one text; false when it was stopped by a bound.
bool run(lua_State* L, const char* chunk, const std::string& subject, const std::string& pattern, bool bounded,
         std::string* out)
{
    lua_pushlstring(L, subject.data(), subject.size());
    lua_setglobal(L, "s");
    lua_pushlstring(L, pattern.data(), pattern.size());
    lua_setglobal(L, "p");
    if (luaL_loadstring(L, chunk) != LUA_OK)
        std::abort();
    const int status = bounded ? quellmar::lua::protectedCall(L, 0, 1, 100'000, 5, 20'000) : lua_pcall(L, 0, 1, 0);
    if (status != LUA_OK) {
        lua_settop(L, 0);
        return false;
    }
    out->clear();
    const lua_Integer count = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_geti(L, -1, i);
        size_t length = 0;
        const char* text = luaL_tolstring(L, -1, &length);
        out->append(text, length);
        out->push_back('\x1f');
        lua_pop(L, 2);
    }
    lua_settop(L, 0);
    return out->find("the script was stopped") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const size_t call = size_t(data[0]) % (sizeof c_Calls / sizeof c_Calls[0]);
    const std::string rest(bytes + 1, size - 1);
    const size_t cut = rest.find('\0');
    const std::string pattern = rest.substr(0, cut);
    const std::string subject = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    if (pattern.size() > 64)
        return 0;
    static lua_State* sandbox = [] {
        lua_State* L = quellmar::lua::newState();
        quellmar::lua::openLibraries(L);
        return L;
    }();
    static lua_State* library = [] {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }();
    std::string ours;
    if (!run(sandbox, c_Calls[call], subject, pattern, true, &ours))
        return 0; // past the bound: the library could take minutes
    std::string theirs;
    run(library, c_Calls[call], subject, pattern, false, &theirs);
    if (ours != theirs) {
        std::fprintf(stderr, "call %zu differs:\n ours:   %s\n theirs: %s\n", call, ours.c_str(), theirs.c_str());
        std::abort();
    }
    lua_gc(sandbox, LUA_GCSTEP, 0);
    lua_gc(library, LUA_GCSTEP, 0);
    return 0;
}
