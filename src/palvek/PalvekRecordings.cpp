/*
 * Decides which names in one folder may be listed, read or deleted. The checks build on each
 * other: isOffered asks isComplete, which asks isInFolder, which asks isPlainName. Marked
 * recordings are kept as cleaned paths in a set under a mutex, while the file system and
 * ClipsInProgress are asked anew at each call.
 */
#include "palvek/PalvekRecordings.h"

#include "core/ClipsInProgress.h"

#include <QDir>
#include <QFileInfo>

PalvekRecordings::PalvekRecordings(const QString& directory)
    : m_directory(QDir::cleanPath(directory))
{
}

bool PalvekRecordings::isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String(".."));
}

QString PalvekRecordings::pathOf(const QString& name) const
{
    return QStringLiteral("%1/%2").arg(m_directory, name);
}

bool PalvekRecordings::isInFolder(const QString& name) const
{
    if (!isPlainName(name) || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    const QFileInfo info(pathOf(name));
    if (!info.exists() || !info.isFile())
        return false;
    // isFile() follows links, so a link needs its target checked. Both sides are canonical, so a
    // folder that is itself reached through a link still matches; a target in a subfolder does
    // not.
    if (info.isSymLink()) {
        const QString folder = QFileInfo(m_directory).canonicalFilePath();
        if (QFileInfo(info.canonicalFilePath()).absolutePath() != folder)
            return false;
    }
    return true;
}

bool PalvekRecordings::isComplete(const QString& name) const
{
    return isInFolder(name) && !isInProgress(pathOf(name));
}

bool PalvekRecordings::isOffered(const QString& name) const
{
    return name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) && isComplete(name);
}

QStringList PalvekRecordings::offeredNames() const
{
    QStringList names;
    // Files and links to files, no directories, no hidden entries; the
    // wildcard ignores letter case.
    const QStringList entries =
        QDir(m_directory).entryList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : entries)
        if (isOffered(name))
            names << name;
    return names;
}

void PalvekRecordings::markInProgress(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // Cleaned here, on removal and on lookup, so that "/a//x.mp4" and "/a/x.mp4" are one entry.
    m_inProgress.insert(QDir::cleanPath(path));
}

void PalvekRecordings::markComplete(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_inProgress.remove(QDir::cleanPath(path));
}

bool PalvekRecordings::isInProgress(const QString& path) const
{
    // Also any clip the recorder writes here that the workflow did not
    // mark (one it started by hand, or before the workflow came).
    if (ClipsInProgress::Instance()->contains(path))
        return true;
    QMutexLocker lock(&m_mutex);
    return m_inProgress.contains(QDir::cleanPath(path));
}
