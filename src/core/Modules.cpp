#include "core/Modules.h"

#include "core/Log.h"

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

void* moduleFunction(const char* module, const char* function)
{
    const QString path = moduleDirectory() + QStringLiteral("/lib") + QLatin1String(module) + QStringLiteral(".so");
    // The same module asked for again is the one loaded: the loader counts
    // the opens and never unloads it here.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        LOGE << "The module " << path << " cannot be loaded: " << QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* found = ::dlsym(handle, function);
    if (!found)
        LOGE << "The module " << path << " lacks " << function;
    return found;
}

} // namespace quellmar
