#include "fileoperations/UsbUtil.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "platform/UsbBus.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

const QString UsbUtil::c_UserDirPattern = QStringLiteral("dunlithQYR/%1");

namespace {

// The whole of a mount table, below the root; false when it cannot be read.
bool readMountTable(const char* path, QByteArray* out)
{
    QFile file(Quellmar::rootPath(QString::fromLatin1(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *out = file.readAll();
    return true;
}

// Makes the folders of path below mount one at a time, none of them a link:
// whatever is on the stick (a folder that links to "/" or "/etc") must not
// lead the writes out of it. The folder made is checked to resolve below
// the mount point as well.
bool makeDirectoryBelow(const QString& mount, const QString& path)
{
    const QString base = QDir::cleanPath(mount);
    const QString target = QDir::cleanPath(path);
    if (!target.startsWith(base + QLatin1Char('/')))
        return false;
    QString at = base;
    for (const QString& part : target.mid(base.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        if (::mkdir(name.constData(), 0755) != 0 && errno != EEXIST) {
            LOGE << "Failed to create " << at << ": " << std::strerror(errno);
            return false;
        }
        struct stat info;
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            LOGE << "Not a folder on the stick (a link?): " << at;
            return false;
        }
    }
    const QString resolved = QFileInfo(target).canonicalFilePath();
    const QString resolvedBase = QFileInfo(base).canonicalFilePath();
    if (resolved.isEmpty() || resolvedBase.isEmpty() || !resolved.startsWith(resolvedBase + QLatin1Char('/'))) {
        LOGE << "The user folder " << target << " lies outside the stick (" << resolved << ")";
        return false;
    }
    return true;
}

} // namespace

QString UsbUtil::getUsbMountPoint()
{
    QByteArray out;
    if (!readMountTable(quellmar::c_MountsFile, &out)) {
        LOGE << "Failed to read '" << quellmar::c_MountsFile << "'";
        return QString();
    }
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (line.contains(QLatin1String(quellmar::c_UsbPartitionNode)) && fields.size() == 6)
            return fields[1];
    }
    return QString();
}

bool UsbUtil::isUsbAttached()
{
    QByteArray out;
    if (!readMountTable(quellmar::c_MountInfoFile, &out)) {
        LOGE << "reading '" << quellmar::c_MountInfoFile << "' has failed";
        return false;
    }
    return QRegularExpression(QStringLiteral("sda\\d")).match(QString::fromUtf8(out)).hasMatch();
}

QString UsbUtil::getUsbUserDirPath(QString* errMsg)
{
    auto fail = [errMsg](const QString& text) {
        if (errMsg)
            *errMsg = text;
        return QString();
    };
    if (!isUsbAttached())
        return fail(QStringLiteral("No USB"));
    const QString mount = getUsbMountPoint();
    if (mount.isEmpty())
        return fail(QStringLiteral("USB is not mounted"));
    const QString path = QDir(mount).absoluteFilePath(c_UserDirPattern.arg(Settings::Instance()->getCurrentUserName()));
    if (!makeDirectoryBelow(mount, path))
        return fail(QStringLiteral("Failed to create user directory"));
    return path;
}

QString UsbUtil::readUsbDeviceId(const QString& devicePath)
{
    const std::string id = quellmar::readUsbDeviceId(devicePath.toStdString());
    return id.empty() ? QString() : QString::fromStdString(id);
}

int UsbUtil::findUsbIdsOnBus(const QStringList& ids, QStringList* found)
{
    std::vector<std::string> wanted;
    for (const QString& id : ids)
        wanted.push_back(id.toStdString());
    QStringList own;
    QStringList& collected = found ? *found : own;
    int count = 0;
    for (const std::string& present : quellmar::usbIdsOnBus(wanted)) {
        const QString id = QString::fromStdString(present);
        if (collected.contains(id))
            continue;
        collected << id;
        ++count;
    }
    return count;
}

bool UsbUtil::isHubOnBus()
{
    return quellmar::isOnBoardUsbHubOnBus();
}
