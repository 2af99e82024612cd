/*
 * Builds the recording folders' paths from the current user's folder, a checked patient name and
 * the local date. Only recordingPath creates a directory: it settles the path first, then makes it
 * if missing. Nothing is cached, so a recording started after midnight goes to a new folder.
 */
#include "settings/RecordingDirs.h"

#include "core/Log.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"

#include <QDate>

namespace Quellmar {

namespace {

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

QDir userDir()
{
    return QDir(Settings::Instance()->getCurrentUserDirPath());
}

} // namespace

QString getPatientDirPath(const QString& name, QString* why)
{
    // The check must come before the joining, since a name such as "../x" would otherwise lead out
    // of "Patients".
    if (!isSafeFileName(name, why))
        return QString();
    return userDir().absoluteFilePath(QStringLiteral("Patients/") + name + QLatin1Char('/') + today());
}

QDir getPatientDir(const QString& name)
{
    const QString path = getPatientDirPath(name);
    // A refused name gives the user's folder itself, never a place outside.
    return path.isNull() ? userDir() : QDir(path);
}

QDir getUnassignedDir()
{
    return QDir(userDir().absoluteFilePath(QStringLiteral("Unassigned/") + today()));
}

QString recordingPath(bool examActive, const QString& patientName)
{
    // With an empty user path QDir would stand for the working directory, and recordings would
    // land there.
    if (Settings::Instance()->getCurrentUserDirPath().isEmpty())
        return QString();
    QString path;
    if (examActive) {
        QString why;
        path = getPatientDirPath(patientName, &why);
        if (path.isNull()) {
            LOGE << "Refused patient folder name '" << patientName << "': " << why;
            return QString();
        }
    } else {
        path = getUnassignedDir().absolutePath();
    }
    if (QDir(path).exists())
        return path;
    if (!QDir().mkpath(path)) {
        LOGE << "Failed to create user directory " << path;
        return QString();
    }
    LOGI << "Successfully created user directory " << path;
    return path;
}

} // namespace Quellmar
