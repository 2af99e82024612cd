// Values read from the system bus come from other programs (the Wi-Fi
// daemon, BlueZ) and may have any type. Qt streams a QDBusArgument on the
// word of the reader: read as another type than it holds, it ends the
// process inside libdbus. So every structured value is checked against the
// signature it must have before it is read; a value of another type is
// logged once per place and type and is treated as missing (an empty
// result). A missing value (an invalid variant) is missing without a log.
#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The Wi-Fi daemon's record lists (aa{sv}).
typedef QList<QVariantMap> QVariantMapList;
Q_DECLARE_METATYPE(QVariantMapList)

namespace DBusValues {

// The D-Bus signature a value carries: a QDBusArgument's current one, else
// the one of its Qt type (empty when it has none).
QString signatureOf(const QVariant& value);
// True when the argument's current element has this signature; otherwise
// logs it once for this place and type. what names the value in the log.
bool hasSignature(const QDBusArgument& argument, const char* signature, const QString& what);

// True when a signal from another program has exactly this signature;
// otherwise logs it once for this signal and signature. Qt hands a
// signal's arguments to a slot of typed parameters by demarshalling each,
// and ends the process when one holds another type: every signal from
// the Wi-Fi daemon or BlueZ reaches a slot that takes the raw message and
// asks this first.
bool hasSignalSignature(const QDBusMessage& message, const char* signature);

// a{sv}
QVariantMap toVariantMap(const QVariant& value, const QString& what);
// aa{sv}
QVariantMapList toVariantMapList(const QVariant& value, const QString& what);
// a{sa{sv}}: interface name to its properties.
QMap<QString, QVariantMap> toInterfaceMap(const QVariant& value, const QString& what);
// a{oa{sa{sv}}}: object path to its interfaces.
QMap<QString, QMap<QString, QVariantMap>> toObjectMap(const QVariant& value, const QString& what);

} // namespace DBusValues
