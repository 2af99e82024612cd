// Where the application's shipped data files live on the device (below the
// root, as every device path): JSON catalogues and coefficient files in
// "json", binary data in "bin-data".
#pragma once

#include "core/RootPath.h"
#include "platform/DevicePaths.h"

namespace Quellmar {

using quellmar::c_ResourcesDir;

// A shipped file below the root: relative starts with "/" ("/json/...").
inline QString resourcePath(const QString& relative)
{
    return rootPath(QLatin1String(c_ResourcesDir) + relative);
}

// A shipped catalogue ("miscSettings.jsonc") below the root.
inline QString cataloguePath(const QString& file)
{
    return resourcePath(QStringLiteral("/json/") + file);
}

} // namespace Quellmar
