// What the patient dialogs need of the application above them: the one
// patient database and the device variant (the Pro puts the dialogs'
// commands on the soft keys). The shell hands them in; tests install their
// own with the setters.
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QPointer>

class BaseModel;
class PatientDatabaseManager;

class PatientDialogServices : public QObject, public quellmar::Singleton<PatientDialogServices> {
    Q_OBJECT

public:
    PatientDialogServices() = default;

    // Null while none has been made.
    PatientDatabaseManager* patientDatabase() const;
    void setPatientDatabase(PatientDatabaseManager* patients);
    BaseModel* model() const;
    void setModel(BaseModel* model);
    // Whether the variant is the Pro (its dialogs use the soft-key bar).
    bool isPro() const;

private:
    friend class quellmar::Singleton<PatientDialogServices>;
    static PatientDialogServices* createInstance() { return new PatientDialogServices; }

    QPointer<QObject> m_Patients;
    QPointer<QObject> m_Model;
};
