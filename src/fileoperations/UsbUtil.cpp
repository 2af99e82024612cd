#include "fileoperations/UsbUtil.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QRegularExpression>

const QString UsbUtil::c_UserDirPattern = QStringLiteral("dunlithQYR/%1");

QString UsbUtil::getUsbMountPoint()
{
    QByteArray out;
    const auto result = SafeProcess::execute(QStringLiteral("cat"), {QStringLiteral("/proc/self/mounts")}, &out,
                                             nullptr, 1000, 0, true);
    if (result.state != SafeProcess::SuccessfulExit) {
        LOGE << "Failed to read '/proc/self/mounts'";
        return QString();
    }
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (line.contains(QLatin1String("/dev/sda1")) && fields.size() == 6)
            return fields[1];
    }
    return QString();
}

bool UsbUtil::isUsbAttached()
{
    QByteArray out;
    const auto result = SafeProcess::execute(QStringLiteral("cat"), {QStringLiteral("/proc/self/mountinfo")}, &out,
                                             nullptr, 1000, 0, true);
    if (result.state != SafeProcess::SuccessfulExit) {
        LOGE << "reading '/proc/self/mountinfo' has failed";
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
