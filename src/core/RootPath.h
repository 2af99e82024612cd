// Qt form of the root function: an absolute device path below QUELLMAR_ROOT.
#pragma once

#include "platform/Root.h"

#include <QFile>
#include <QString>

namespace Quellmar {

// File names in the local 8-bit encoding, as the file system sees them.
inline QString rootPath(const QString& absolutePath)
{
    return QFile::decodeName(quellmar::rootPath(QFile::encodeName(absolutePath).toStdString()).c_str());
}

inline QString rootPath(const char* absolutePath)
{
    return QFile::decodeName(quellmar::rootPath(absolutePath).c_str());
}

} // namespace Quellmar
