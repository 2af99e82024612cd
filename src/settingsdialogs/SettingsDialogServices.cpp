#include "settingsdialogs/SettingsDialogServices.h"

#include "models/BaseModel.h"

BaseModel* SettingsDialogServices::model() const
{
    return qobject_cast<BaseModel*>(m_Model.data());
}

void SettingsDialogServices::setModel(BaseModel* model)
{
    m_Model = model;
}
