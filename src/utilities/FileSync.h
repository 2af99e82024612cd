#pragma once

#include <QString>

namespace quellmar {

// What a sync of a path reaches: the file or folder alone (fsync), or the
// whole file system it lies on (syncfs, one call for a tree of new files).
enum class SyncScope { Path, FileSystem };

// Opens what path names read-only and syncs it: 0, or the errno of the open
// or of the sync. A folder is synced like a file, which makes the names
// renamed or linked into it durable.
int syncPath(const QString& path, SyncScope scope);

// The errno's text for a failed syncPath, empty for 0.
QString syncErrorText(int error);

} // namespace quellmar
