#include "core/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace quellmar {

QString moduleDirectory()
{
    // The program's own folder (from the kernel's record of the running
    // file), not a device path: it is not below the device root.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quellmar"));
}

void* moduleFunction(const char* module, const char* function, QString* error)
{
    const QString path = moduleDirectory() + QStringLiteral("/lib") + QLatin1String(module) + QStringLiteral(".so");
    // The same module asked for again is the one loaded: the loader counts
    // the opens and never unloads it here.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error =
                QStringLiteral("The module %1 cannot be loaded: %2").arg(path, QString::fromLocal8Bit(::dlerror()));
        return nullptr;
    }
    void* found = ::dlsym(handle, function);
    if (!found && error)
        *error = QStringLiteral("The module %1 lacks %2").arg(path, QLatin1String(function));
    return found;
}

} // namespace quellmar
