// The probe scripts' register library, the Lua table "varnisk": 32-bit
// reads and writes of the IP's register space through /dev/varnisk_pl (a
// 16 MiB mapping made and dropped around every call), a microsecond sleep
// and the monotonic clock.
//
//   varnisk.plrd(address [, count])   one word, or a table of count words
//   varnisk.plwr(address, value)      one word
//   varnisk.plwr(address, {values})   one word per entry, consecutive
//   varnisk.usleep(us)
//   varnisk.nanotime()                {sec = ..., nsec = ...}
//
// Addresses are byte offsets, multiples of 4; an access that would reach
// beyond the last word of the mapping is refused with a Lua error.
#pragma once

#include <cstdint>

struct lua_State;

// The register space that one call maps.
constexpr uint32_t c_VarniskSpaceBytes = 16u * 1024u * 1024u;

// lua_CFunction: checks the Lua version and returns the library's table.
extern "C" int luaopen_varnisk_lib(lua_State* L);
