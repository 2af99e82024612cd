// Maps a shared object's libraries one at a time, those it needs first.
//
// The dynamic loader holds one lock while it maps and relocates a library
// with every library it brings in, and every thread's start takes that lock
// (for the new thread's TLS). The libav plug-in brings in 175 libraries: one
// dlopen of it held the lock 60-100 ms, and a Review opened meanwhile waited
// that long on the GUI thread to start its file model's thread. Mapped one
// by one, leaves first, the longest hold is about 5 ms (libhwy), and the
// plug-in's own load then maps nothing but itself.
//
// The needed libraries are read from each file's dynamic section and found
// in the folders of the libraries already mapped (the system's library
// folders). One that is not found there, or that does not load alone (an
// under-linked library that counts on a sibling), is left for the plug-in's
// own load, which brings it in as it always did. Nothing is unloaded: the
// libraries stay for the process, as GStreamer's plug-ins do.
#pragma once

#include <QString>

namespace LibraryLoader {

// Maps the libraries `path` needs, deepest first, but not `path` itself
// (its own loader maps it, with its own flags). Returns how many were
// mapped by this call. Any thread.
int loadLeavesFirst(const QString& path);

// The DT_NEEDED names of an ELF shared object of this machine's class, in
// the file's order; empty when the file is not one, or is damaged (every
// offset and size in it is checked against the file before it is read).
QStringList neededOf(const QString& path);

} // namespace LibraryLoader
