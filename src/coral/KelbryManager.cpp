#include "coral/KelbryManager.h"

KelbryManager::KelbryManager(QObject* parent)
    : QObject(parent)
{
}
