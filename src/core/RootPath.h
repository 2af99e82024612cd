// Qt form of the root function: an absolute device path below QUELLMAR_ROOT.
#pragma once

#include "platform/Root.h"

#include <QString>

namespace Quellmar {

inline QString rootPath(const QString& absolutePath)
{
    return QString::fromStdString(quellmar::rootPath(absolutePath.toStdString()));
}

} // namespace Quellmar
