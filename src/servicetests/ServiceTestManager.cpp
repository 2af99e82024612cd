#include "servicetests/ServiceTestManager.h"

#include <QWidget>

ServiceTestManager::ServiceTestManager(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_DialogParent(dialogParent)
{
}
