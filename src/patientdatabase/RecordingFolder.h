// The one answer to "where does a recording made now go", for the recorder
// and whoever else asks: while an exam runs, today's folder of the
// patient's name ("Patients/<Name>/<yyyyMMdd>", the Name column alone,
// never the record's key); otherwise today's unassigned folder. Created
// with its parents when missing.
#pragma once

#include <QString>

class PatientDatabaseManager;

namespace Quellmar {

// A null path when the folder cannot be created or the name is not one
// plain folder name (settings/RecordingDirs.h); no manager means no exam.
QString currentRecordingPath(const PatientDatabaseManager* patients);

} // namespace Quellmar
