// Helpers for the settings files in the users directory.
#pragma once

#include <QString>

namespace SettingsFiles {

// Renames a file that cannot be parsed or read (a folder in its place) to
// "<path>.unreadable-<time>" (with a counter when that name is taken) so
// that a rebuilt file does not overwrite what may still be recovered by
// hand. Returns the new path, or a null string when the rename failed. Either
// way the operator is told at this start (core/StartNotices.h): the file
// kept aside and its settings reset, or, when it could not be moved, that
// the changes of this run will not be kept.
QString keepAside(const QString& path);

} // namespace SettingsFiles
