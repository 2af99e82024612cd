// Names that become one component of a file or folder path (a user's folder
// below the users directory, a probe's description file in the probe-file
// directory). A name from a users file, a probe EEPROM or a remote client
// must not reach outside its folder, so anything that is not one plain
// component is refused.
#pragma once

#include <QString>

namespace Quellmar {

// False, with the reason in `why` when given, for an empty name, "." or
// "..", and any name holding "/" (which also covers an absolute name) or a
// NUL character.
inline bool isSafeFileName(const QString& name, QString* why = nullptr)
{
    QString reason;
    if (name.isEmpty())
        reason = QStringLiteral("the name is empty");
    else if (name == QLatin1String(".") || name == QLatin1String(".."))
        reason = QStringLiteral("'%1' names a directory, not an entry of it").arg(name);
    else if (name.contains(QLatin1Char('/')))
        reason = QStringLiteral("'%1' holds a path separator").arg(name);
    else if (name.contains(QChar(0)))
        reason = QStringLiteral("the name holds a NUL character");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

} // namespace Quellmar
