/*
 * Offers Lua four functions: register reads, register writes, a sleep and a clock. A read or write
 * first checks its arguments and the address range, then opens a Mapping in an inner block, works
 * on it, and leaves the block before any error of its own goes to Lua. The two share no state
 * between calls, since the device node is opened and closed each time. The sleep is cut to the
 * time the running script call has left. The functions are registered through the sandbox's
 * guarded wrapper.
 */
#include "probe/LuaVarniskLib.h"

#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/RegisterAccess.h"
#include "utilities/LuaSandbox.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Byte offset of the last 32-bit word: 0x1000000 - 4 = 0xFFFFFC.
constexpr uint32_t c_LastWord = c_VarniskSpaceBytes - 4;

// The register space mapped for the length of one call.
class Mapping {
public:
    // Does not report failure itself. A failed open leaves m_Fd at -1, a failed mmap leaves the
    // descriptor open and m_Base null, so opened() and mapped() tell the caller which step failed.
    Mapping(int protection)
        : m_Protection(protection)
    {
        quellmar::DeviceIo& io = quellmar::deviceIo();
        m_Fd = io.open(quellmar::c_VarniskPlNode, O_RDWR | O_CLOEXEC);
        if (m_Fd < 0)
            return;
        void* base = io.mmap(nullptr, c_VarniskSpaceBytes, protection, MAP_SHARED, m_Fd, 0);
        if (base != MAP_FAILED)
            m_Base = static_cast<volatile uint8_t*>(base);
    }
    // Undoes just the steps that succeeded, the mapping before the descriptor.
    ~Mapping()
    {
        quellmar::DeviceIo& io = quellmar::deviceIo();
        if (m_Base)
            io.munmap(const_cast<uint8_t*>(m_Base), c_VarniskSpaceBytes);
        if (m_Fd >= 0)
            io.close(m_Fd);
    }
    // A copy would unmap and close the same resources a second time.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool opened() const { return m_Fd >= 0; }
    bool mapped() const { return m_Base != nullptr; }
    // Does no check of its own: callers have passed checkRange and seen mapped() return true.
    volatile void* word(uint32_t address) const { return m_Base + address; }

private:
    int m_Protection;
    int m_Fd = -1;
    volatile uint8_t* m_Base = nullptr;
};

// The two low bits must be clear: 0x1004 passes, 0x1002 raises the error and does not return.
uint32_t checkedAddress(lua_State* L, int index)
{
    const auto address = static_cast<uint32_t>(luaL_checkinteger(L, index));
    if (address & 0x3u) {
        // Lua's own formatting knows no %X.
        char text[64];
        std::snprintf(text, sizeof text, "Invalid address %X, needs to be 32-bit aligned!", unsigned(address));
        luaL_error(L, "%s", text);
    }
    return address;
}

// words 32-bit words from address lie inside the mapping.
void checkRange(lua_State* L, uint32_t address, lua_Integer words)
{
    // No words means nothing is touched, as for an empty table given to plwr.
    if (words < 1)
        return;
    // The address is compared first because the unsigned subtraction would wrap beyond the last
    // word. For 0xFFFFF8 the quotient is 1, so two words fit and three are refused.
    if (address > c_LastWord || static_cast<lua_Integer>((c_LastWord - address) / 4) < words - 1) {
        char text[96];
        std::snprintf(text, sizeof text, "Invalid address range %X + %lld words, outside the %u MiB register space!",
                      unsigned(address), static_cast<long long>(words), unsigned(c_VarniskSpaceBytes >> 20));
        luaL_error(L, "%s", text);
    }
}

// Errors are raised only after the mapping is gone: luaL_error does not
// return, and a Mapping left on the stack would never be undone.
int plrd(lua_State* L)
{
    const uint32_t address = checkedAddress(L, 1);
    const int arguments = lua_gettop(L);
    lua_Integer count = 1;
    if (arguments == 2)
        count = luaL_checkinteger(L, 2);
    else if (arguments != 1)
        return luaL_error(L, "Invalid number of arguments %d!", arguments);
    // A count below 1 still reads one word further down, so that word is checked.
    checkRange(L, address, count < 1 ? 1 : count);

    const char* error = nullptr;
    {
        Mapping map(PROT_READ);
        if (!map.opened()) {
            error = "Failed to open varnisk_pl driver file!";
        } else if (!map.mapped()) {
            error = "Failed to mmap varnisk_pl memory!";
        } else if (count < 2) {
            lua_pushinteger(L, quellmar::regRead32(map.word(address)));
        } else {
            lua_createtable(L, static_cast<int>(count), 0);
            for (lua_Integer i = 0; i < count; ++i) {
                lua_pushinteger(L, quellmar::regRead32(map.word(address + static_cast<uint32_t>(4 * i))));
                // Lua sequences start at 1, hence i + 1; the call also pops the value, leaving the
                // table on top for the next round.
                lua_rawseti(L, -2, i + 1);
            }
        }
    }
    if (error)
        return luaL_error(L, "%s", error);
    return 1;
}

int plwr(lua_State* L)
{
    const uint32_t address = checkedAddress(L, 1);
    const bool table = lua_istable(L, 2);
    lua_Integer count = 0;
    if (table) {
        // Every value is checked, and the range, before the first store.
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            ++count;
            luaL_checkinteger(L, -1);
            // Pops the value but keeps the key, from which lua_next finds the following entry.
            lua_pop(L, 1);
        }
    } else {
        luaL_checkinteger(L, 2);
        count = 1;
    }
    checkRange(L, address, count);

    const char* error = nullptr;
    {
        Mapping map(PROT_WRITE);
        if (!map.opened()) {
            error = "Failed to open varnisk_pl driver file!";
        } else if (!map.mapped()) {
            error = "Failed to mmap varnisk_host memory!";
        } else if (table) {
            uint32_t offset = address;
            lua_pushnil(L);
            while (lua_next(L, 2) != 0) {
                // The cast keeps the low 32 bits, so a script may pass -1 to store 0xFFFFFFFF.
                quellmar::regWrite32(map.word(offset), static_cast<uint32_t>(lua_tointeger(L, -1)));
                offset += 4;
                lua_pop(L, 1);
            }
        } else {
            quellmar::regWrite32(map.word(address), static_cast<uint32_t>(lua_tointeger(L, 2)));
        }
    }
    if (error)
        return luaL_error(L, "%s", error);
    return 0;
}

int luaUsleep(lua_State* L)
{
    lua_Integer us = luaL_checkinteger(L, 1);
    // The two sleeps below together take no longer than the bounded call
    // has left, which is nothing once the application is ending.
    const long long left = quellmar::lua::callTimeLeftUs(L);
    // Half the time left goes to each sleep: with 1000 us left, a request for 800 becomes 500. A
    // negative time left leaves the request uncut.
    if (left >= 0 && us > left / 2)
        us = static_cast<lua_Integer>(left / 2);
    if (us <= 0)
        return 0;
    ::usleep(static_cast<useconds_t>(us));
    // The C library's sleep may end early on some kernels; the monotonic
    // sleep after it makes sure the hardware got its time.
    timespec remaining{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    // 1500000 us become 1 s and 500000000 ns. After an interruption the kernel puts the unslept
    // part into remaining, and the loop asks for just that.
    timespec request = remaining;
    // A signal ends the wait when it asked the scripts to stop (SIGTERM).
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR && !quellmar::lua::stopRequested())
        request = remaining;
    return 0;
}

int nanotime(lua_State* L)
{
    // The monotonic clock has no fixed starting point, so scripts can use differences between two
    // readings, not a time of day.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return luaL_error(L, "Cannot read the monotonic clock!");
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, static_cast<int32_t>(now.tv_sec));
    lua_setfield(L, -2, "sec");
    lua_pushinteger(L, static_cast<int32_t>(now.tv_nsec));
    lua_setfield(L, -2, "nsec");
    return 1;
}

const luaL_Reg c_Functions[] = {{"plwr", quellmar::lua::guarded<plwr>},
                                {"plrd", quellmar::lua::guarded<plrd>},
                                {"usleep", quellmar::lua::guarded<luaUsleep>},
                                {"nanotime", quellmar::lua::guarded<nanotime>},
                                {nullptr, nullptr}};

} // namespace

extern "C" int luaopen_varnisk_lib(lua_State* L)
{
    luaL_newlib(L, c_Functions);
    return 1;
}
