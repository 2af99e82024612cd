// Helpers for the settings files in the users directory.
#pragma once

#include <QString>

namespace SettingsFiles {

// Renames a file that cannot be parsed to "<path>.unreadable-<time>" (with
// a counter when that name is taken) so that a rebuilt file does not
// overwrite what may still be recovered by hand. Returns the new path, or a
// null string when the rename failed.
QString keepAside(const QString& path);

} // namespace SettingsFiles
