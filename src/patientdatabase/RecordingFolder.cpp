/*
 * Asks the manager whether an exam runs, and passes the patient's name to recordingPath() only
 * when one does.
 */
#include "patientdatabase/RecordingFolder.h"

#include "patientdatabase/PatientDatabaseManager.h"
#include "settings/RecordingDirs.h"

namespace Quellmar {

QString currentRecordingPath(const PatientDatabaseManager* patients)
{
    const bool exam = patients && patients->isExamActive();
    return recordingPath(exam, exam ? patients->getPatientName() : QString());
}

} // namespace Quellmar
