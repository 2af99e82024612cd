#include "settings/SettingsFiles.h"

#include "core/Log.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace SettingsFiles {

QString keepAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 1; QFile::exists(target) && n < 1000; ++n)
        target = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    if (QFile::exists(target)) {
        LOGE << "Could not keep the unreadable file " << path << " aside as " << target << "! The name is taken";
        return QString();
    }
    // rename(2) itself, for its errno (Qt's rename says "Unknown error").
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        LOGE << "Could not keep the unreadable file " << path << " aside as " << target << "! "
             << QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    LOGE << "The file " << path << " cannot be used; kept aside as " << target << ", starting empty";
    return target;
}

} // namespace SettingsFiles
