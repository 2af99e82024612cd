// The process's malloc arenas, bounded before its first thread. glibc gives
// each new thread an arena of its own, up to eight per core, and keeps the
// memory an arena once held: every recorded clip starts new GStreamer
// streaming threads, and over a day of clips the arenas of the threads gone
// grew the scanner's anonymous memory from 24 to 129 MiB in ten minutes.
// Once the bound is reached, glibc hands the arenas out in turn to each new
// thread, the main thread's among them: bound at two, some of the start's
// threads (twelve before the first live frame, reading the GStreamer
// registry, the font database, the probe's scripts beside the window's
// construction) took the GUI thread's arena and held it up on its lock.
// Sixteen leave one to each of the start's threads and bound the rest; a thread
// that ends leaves its arena to the next one made, so a clip's threads take
// those of the last clip before any new one. What a clip's threads freed
// stays in the arenas until it is given back after each clip: over ten
// minutes of clips the resident memory grew as much at sixteen as at two
// (84 to 95 MiB against 89 to 100, run side by side).
#pragma once

namespace quellmar {

constexpr int c_MallocArenas = 16;

// Sets the bound, unless MALLOC_ARENA_MAX in the environment sets one (an
// operator's tuning wins). Call first in main, before any thread exists.
// False when the C library refused it.
bool boundMallocArenas();

// Gives the memory the arenas hold free back to the system (malloc_trim):
// a few milliseconds, for the end of a clip, not for a frame.
void returnFreedMemory();

} // namespace quellmar
