// The two forms of the checks, each compiled in its own translation unit.
#pragma once

namespace assertforms {

// QM_ASSERT(value == 2) as a release build compiles it; the result it yields.
bool releaseCheck(int value);
void releaseUnreachable();
// The same as a debug build compiles it.
bool debugCheck(int value);
void debugUnreachable();

} // namespace assertforms
