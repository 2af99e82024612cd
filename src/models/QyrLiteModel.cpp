#include "models/QyrLiteModel.h"

QyrLiteModel::QyrLiteModel(QObject* parent)
    : BaseModel(parent)
{
}

bool QyrLiteModel::setLeftRightFlipped(int flipped)
{
    m_LeftRightFlipped = flipped != 0;
    return true;
}

bool QyrLiteModel::setUpDownFlipped(int flipped)
{
    m_UpDownFlipped = flipped != 0;
    return true;
}

bool QyrLiteModel::setTriKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriKey = function;
    return true;
}

QList<Quellmar::ProgKeyFunc> QyrLiteModel::getSupportedProgKeyFuncs() const
{
    QList<Quellmar::ProgKeyFunc> functions = BaseModel::getSupportedProgKeyFuncs();
    functions.removeAll(Quellmar::ProgKeyFunc::KelbryPreg);
    functions.removeAll(Quellmar::ProgKeyFunc::KelbryAging);
    return functions;
}
