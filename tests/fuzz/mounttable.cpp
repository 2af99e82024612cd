// The kernel's mount tables as the stick's finder reads them: the input is
// /proc/self/mounts and /proc/self/mountinfo (split at the first NUL) below
// a root of the harness's own.
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void put(const QString& root, const char* file, const QByteArray& bytes)
{
    QFile out(root + QLatin1String(file));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    static const bool made = [] {
        QDir().mkpath(root.path() + QStringLiteral("/proc/self"));
        quellmar::setRootDir(root.path().toStdString());
        return true;
    }();
    (void)made;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int cut = input.indexOf('\0');
    put(root.path(), quellmar::c_MountsFile, cut < 0 ? input : input.left(cut));
    put(root.path(), quellmar::c_MountInfoFile, cut < 0 ? QByteArray() : input.mid(cut + 1));
    // A mount point may hold any character but NUL: the kernel writes a
    // blank, a tab, a line feed and a backslash as octal escapes (\040,
    // \011, \012, \134), which the reader decodes.
    const QString mount = UsbUtil::getUsbMountPoint();
    if (mount.contains(QChar(0)))
        std::abort();
    (void)UsbUtil::isUsbAttached();
    return 0;
}
