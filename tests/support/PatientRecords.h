// A patient stored through the real patient database (below the test's
// root) and its exam started: what the patient dialog does.
#pragma once

#include "patientdatabase/PatientDatabaseManager.h"

#include <QString>

// The new patient's key; null when it could not be stored or its exam not
// started.
inline QString startExamOf(PatientDatabaseManager& patients, const PatientDatabaseManager::Record& record)
{
    if (!patients.insertPatient(record))
        return QString();
    const QString key = patients.getLastIdKey().toString();
    return patients.startExam(key) ? key : QString();
}
