// Where the current user's recordings go: "Patients/<name>/<yyyyMMdd>" for
// a running exam, "Unassigned/<yyyyMMdd>" otherwise, below the current
// user's folder, for today's local date. A patient's name becomes a folder
// name, so it is checked as a file name is: an empty name, "." or "..", a
// name holding "/" or a control character gets no folder, and nothing
// outside the user's recordings is ever created.
#pragma once

#include <QDir>
#include <QString>

namespace Quellmar {

// The directory of today's recordings of a named patient (nothing is
// created): a null path, with the reason in `why`, when the name cannot be
// a folder name; getPatientDir then answers the user's folder itself.
QString getPatientDirPath(const QString& name, QString* why = nullptr);
QDir getPatientDir(const QString& name);
// The directory of today's recordings outside an exam (nothing created).
QDir getUnassignedDir();
// The directory a recording made now belongs in, created with its parents
// when missing; null when it cannot be created or the patient's name is
// refused (logged).
QString recordingPath(bool examActive, const QString& patientName);

} // namespace Quellmar
