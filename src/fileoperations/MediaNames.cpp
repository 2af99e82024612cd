/*
 * Builds a media file's name from the current settings and the local time, and looks for a variant
 * of it that is not in use; no file is created here.
 */
#include "fileoperations/MediaNames.h"

#include "fileoperations/InterruptedWrites.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace quellmar {

QString defaultMediaName()
{
    const QDateTime now = QDateTime::currentDateTime();
    QString name = QStringLiteral("%1-%2-%3-%4")
                       .arg(Settings::Instance()->getProbeName())
                       .arg(Settings::Instance()->getExamTypeName())
                       .arg(now.toString(QStringLiteral("yyyyMMdd")))
                       .arg(now.toString(QStringLiteral("hh.mm.ss")));
    name.replace(QRegularExpression(QStringLiteral("[^a-zA-Z0-9]")), QStringLiteral("-"));
    return name;
}

QString freeMediaPath(const QString& directory, const QString& suffix)
{
    const QString base = QDir(directory).absoluteFilePath(defaultMediaName());
    // lstat() does not follow links, so a link whose target is gone still counts as taken.
    auto taken = [](const QString& path) {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ||
            ::lstat(QFile::encodeName(path + QLatin1String(InterruptedWrites::c_UnfinishedClipSuffix)).constData(),
                    &info) == 0;
    };
    QString path = QStringLiteral("%1.%2").arg(base, suffix);
    // With x.mp4 and x-2.mp4 taken, the loop ends at x-3.mp4; the number is appended to the base
    // each time, not to the previous try.
    for (int n = 2; taken(path); ++n)
        path = QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
    return path;
}

} // namespace quellmar
