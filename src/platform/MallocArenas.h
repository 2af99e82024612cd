// The process's malloc arenas, bounded before its first thread. glibc gives
// each new thread an arena of its own, up to eight per core, and keeps the
// memory an arena once held: every recorded clip starts new GStreamer
// streaming threads, and over a day of clips the arenas of the threads gone
// grew the scanner's anonymous memory from 24 to 129 MiB in ten minutes.
// Two arenas (the main thread's and one that every other thread shares)
// hold it at the level of the first minute; the threads that allocate on
// the frame path (encoder, AI) allocate once per clip or model, so they do
// not wait on the shared arena's lock.
#pragma once

namespace quellmar {

constexpr int c_MallocArenas = 2;

// Sets the bound, unless MALLOC_ARENA_MAX in the environment sets one (an
// operator's tuning wins). Call first in main, before any thread exists.
// False when the C library refused it.
bool boundMallocArenas();

} // namespace quellmar
