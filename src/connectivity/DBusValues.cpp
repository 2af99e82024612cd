#include "connectivity/DBusValues.h"

#include <QDBusMessage>

#include "core/Log.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMutex>
#include <QSet>

namespace {

const char* const c_Map = "a{sv}";
const char* const c_MapList = "aa{sv}";
const char* const c_InterfaceMap = "a{sa{sv}}";
const char* const c_ObjectMap = "a{oa{sa{sv}}}";
// A peer that keeps inventing types cannot fill the log.
constexpr int c_MaxLoggedKinds = 256;

void logOnce(const QString& what, const QString& expected, const QString& got)
{
    static QMutex s_Mutex;
    static QSet<QString> s_Logged;
    const QString key = what + QLatin1Char('|') + got;
    {
        QMutexLocker lock(&s_Mutex);
        if (s_Logged.contains(key) || s_Logged.size() >= c_MaxLoggedKinds)
            return;
        s_Logged.insert(key);
    }
    LOGE << "D-Bus value " << what << " has the type \"" << got << "\", not \"" << expected << "\"; ignored";
}

// Whether the variant holds an argument of this signature. A variant of
// another type is logged; an invalid one is just missing.
bool holdsArgument(const QVariant& value, const char* signature, const QString& what)
{
    if (!value.isValid())
        return false;
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        logOnce(what, QString::fromLatin1(signature), DBusValues::signatureOf(value));
        return false;
    }
    return DBusValues::hasSignature(value.value<QDBusArgument>(), signature, what);
}

QMap<QString, QVariantMap> readInterfaces(const QDBusArgument& argument)
{
    QMap<QString, QVariantMap> interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        interfaces.insert(name, properties);
    }
    argument.endMap();
    return interfaces;
}

} // namespace

namespace DBusValues {

QString signatureOf(const QVariant& value)
{
    if (!value.isValid())
        return QString();
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.userType());
    return signature ? QString::fromLatin1(signature) : QString::fromLatin1(value.typeName());
}

bool hasSignature(const QDBusArgument& argument, const char* signature, const QString& what)
{
    const QString got = argument.currentSignature();
    if (got == QLatin1String(signature))
        return true;
    logOnce(what, QString::fromLatin1(signature), got);
    return false;
}

bool hasSignalSignature(const QDBusMessage& message, const char* signature)
{
    if (message.type() == QDBusMessage::SignalMessage && message.signature() == QLatin1String(signature))
        return true;
    logOnce(QStringLiteral("signal %1.%2").arg(message.interface(), message.member()), QString::fromLatin1(signature),
            message.signature());
    return false;
}

QVariantMap toVariantMap(const QVariant& value, const QString& what)
{
    // Qt hands a top-level a{sv} over as a map already.
    if (value.userType() == QMetaType::QVariantMap)
        return value.toMap();
    if (!holdsArgument(value, c_Map, what))
        return {};
    // Read through a const argument: its non-const members write.
    const QDBusArgument argument = value.value<QDBusArgument>();
    QVariantMap map;
    argument >> map;
    return map;
}

QVariantMapList toVariantMapList(const QVariant& value, const QString& what)
{
    if (value.userType() == qMetaTypeId<QVariantMapList>())
        return value.value<QVariantMapList>();
    if (!holdsArgument(value, c_MapList, what))
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QVariantMapList list;
    argument >> list;
    return list;
}

QMap<QString, QVariantMap> toInterfaceMap(const QVariant& value, const QString& what)
{
    if (!holdsArgument(value, c_InterfaceMap, what))
        return {};
    return readInterfaces(value.value<QDBusArgument>());
}

QMap<QString, QMap<QString, QVariantMap>> toObjectMap(const QVariant& value, const QString& what)
{
    if (!holdsArgument(value, c_ObjectMap, what))
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QMap<QString, QMap<QString, QVariantMap>> objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        objects.insert(path.path(), readInterfaces(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return objects;
}

} // namespace DBusValues
