#include "settings/SettingsFiles.h"

#include "core/Log.h"
#include "core/StartNotices.h"
#include "platform/Root.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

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
    // Where it cannot be moved the file is never replaced, so nothing of
    // this run is saved to it: the operator is told that too.
    const QString notKept = QStringLiteral("%1 could not be read and could not be set aside: the settings changed "
                                           "until the next start will not be kept.")
                                .arg(QFileInfo(path).fileName());
    if (QFile::exists(target)) {
        LOGE << "Could not keep the unreadable file " << path << " aside as " << target << "! The name is taken";
        StartNotices::add(notKept);
        return QString();
    }
    // rename(2) itself, for its errno (Qt's rename says "Unknown error").
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        LOGE << "Could not keep the unreadable file " << path << " aside as " << target << "! "
             << QString::fromLocal8Bit(std::strerror(errno));
        StartNotices::add(notKept);
        return QString();
    }
    LOGE << "The file " << path << " cannot be used; kept aside as " << target << ", starting empty";
    // The operator is told at this start: the unit now runs on defaults,
    // and the old file is only kept, never read again or removed.
    const QString root = QFile::decodeName(quellmar::rootDir().c_str());
    const QString shown =
        !root.isEmpty() && target.startsWith(root + QLatin1Char('/')) ? target.mid(root.size()) : target;
    StartNotices::add(QStringLiteral("%1 was damaged and could not be read: its settings were reset to their "
                                     "defaults. The damaged file is kept as %2.")
                          .arg(QFileInfo(path).fileName(), shown));
    return target;
}

} // namespace SettingsFiles
