#include "fileoperations/UsbUtil.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "platform/UsbBus.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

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
    if (!QDir().mkpath(path))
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
