#include "models/QyrProModel.h"

QyrProModel::QyrProModel(QObject* parent)
    : BaseModel(parent)
{
}

bool QyrProModel::setTriUpKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriUp = function;
    return true;
}

bool QyrProModel::setTriDnKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriDn = function;
    return true;
}

bool QyrProModel::setOblongKeyAction(Quellmar::ProgKeyFunc function)
{
    m_Oblong = function;
    return true;
}

void QyrProModel::setCursorTimeout(const int& seconds)
{
    BaseModel::setCursorTimeout(seconds);
}
