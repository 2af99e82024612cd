// The process's malloc arenas, bounded before its first thread. glibc gives
// each new thread an arena of its own, up to eight per core, and keeps the
// memory an arena once held: every recorded clip starts new GStreamer
// streaming threads, and over a day of clips the arenas of the threads gone
// grew the scanner's anonymous memory from 24 to 129 MiB in ten minutes.
// Two arenas (the main thread's and one that every other thread shares)
// bound the number; the threads that allocate on the frame path (encoder,
// AI) allocate once per clip or model, so they do not wait on the shared
// arena's lock. What a clip's threads freed stays in the arenas until it is
// given back: with two arenas the resident memory still grew 1.27 times in
// ten minutes of clips, given back after each clip it stays flat.
#pragma once

namespace quellmar {

constexpr int c_MallocArenas = 2;

// Sets the bound, unless MALLOC_ARENA_MAX in the environment sets one (an
// operator's tuning wins). Call first in main, before any thread exists.
// False when the C library refused it.
bool boundMallocArenas();

// Gives the memory the arenas hold free back to the system (malloc_trim):
// a few milliseconds, for the end of a clip, not for a frame.
void returnFreedMemory();

} // namespace quellmar
