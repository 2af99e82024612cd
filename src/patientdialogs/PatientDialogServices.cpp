/*
 * Keeps guarded pointers to the patient database and the model without owning them, so a getter
 * returns null once its object is destroyed.
 */
#include "patientdialogs/PatientDialogServices.h"

#include "models/BaseModel.h"
#include "patientdatabase/PatientDatabaseManager.h"

PatientDatabaseManager* PatientDialogServices::patientDatabase() const
{
    return qobject_cast<PatientDatabaseManager*>(m_Patients.data());
}

void PatientDialogServices::setPatientDatabase(PatientDatabaseManager* patients)
{
    m_Patients = patients;
}

BaseModel* PatientDialogServices::model() const
{
    return qobject_cast<BaseModel*>(m_Model.data());
}

void PatientDialogServices::setModel(BaseModel* model)
{
    m_Model = model;
}

bool PatientDialogServices::isPro() const
{
    BaseModel* variant = model();
    // Without a model the answer is false, so callers fall back to the full-screen layout.
    return variant && variant->getModelId() == BaseModel::PRO;
}
