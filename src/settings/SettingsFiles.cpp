#include "settings/SettingsFiles.h"

#include "core/Log.h"

#include <QDateTime>
#include <QFile>

namespace SettingsFiles {

QString keepAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 1; QFile::exists(target) && n < 1000; ++n)
        target = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    if (QFile::exists(target) || !QFile::rename(path, target)) {
        LOGE << "Could not keep the unreadable file " << path << " aside as " << target << "!";
        return QString();
    }
    LOGE << "The file " << path << " cannot be parsed; kept aside as " << target << ", starting empty";
    return target;
}

} // namespace SettingsFiles
