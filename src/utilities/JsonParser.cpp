/*
 * Looks up members of a JSON object or elements of an array and hands them over as typed values,
 * turning problems into error texts. A strict getter goes through getValue(), which tests presence
 * or range first and the JSON type second; the int and float getters make only the first test and
 * leave the rest to Qt's variant conversion. Parsers created for nested values receive the same
 * logger pointer, so the errors of a whole tree gather in one JsonPlog, which must outlive them.
 * Without a logger the return values are the same and nothing is recorded.
 */
#include "utilities/JsonParser.h"

#include <QVariant>

namespace {
// These names appear only as the expected type in messages. The actual type comes from
// JsonPlog::jsonType(), which has its own spelling and quotes, so a text reads "is 'String'
// expected object".
const char* const c_ObjectType = "object";
const char* const c_StringType = "string";
const char* const c_IntType = "int";
const char* const c_FloatType = "float";
const char* const c_DoubleType = "double";
const char* const c_BoolType = "bool";
const char* const c_ArrayType = "array";
} // namespace

// ---------------------------------------------------------------- object

JsonObjectParser::JsonObjectParser(const QString& name, const QJsonObject& json, JsonPlog* logger)
    : m_Name(name)
    , m_Json(json)
    , m_Logger(logger)
{
}

// Leaves m_Name null, and that is what selects the shorter messages below. The test is isNull(),
// so an empty but non-null name still counts as a name.
JsonObjectParser::JsonObjectParser(const QJsonObject& json, JsonPlog* logger)
    : m_Json(json)
    , m_Logger(logger)
{
}

// `optional` silences only the record; the return value is false for an absent key either way. A
// key whose value is JSON null counts as present here.
bool JsonObjectParser::contains(const QString& key, const QString& expectedType, bool optional,
                                const JsonSourceLocation& location)
{
    if (m_Json.contains(key))
        return true;
    if (!optional)
        pushMissingKeyError(key, expectedType, location);
    return false;
}

void JsonObjectParser::pushMissingKeyError(const QString& key, const QString& expectedType,
                                           const JsonSourceLocation& location)
{
    // A default-constructed parser has no logger and an empty object, so its lookups fail silently
    // instead of dereferencing null.
    if (!m_Logger)
        return;
    // Each arg() fills the lowest marker number still left, so the arguments follow the numbers
    // and not the reading order: the object's name is passed last because it is %3, although it
    // opens the sentence.
    if (m_Name.isNull())
        m_Logger->pushError(QStringLiteral("Missing key '%1' of type %2").arg(key).arg(expectedType), false, location);
    else
        m_Logger->pushError(
            QStringLiteral("Json object %3 is missing key '%1' of type %2").arg(key).arg(expectedType).arg(m_Name),
            false, location);
}

void JsonObjectParser::pushWrongTypeError(const QString& key, const QString& expectedType,
                                          const JsonSourceLocation& location)
{
    if (!m_Logger)
        return;
    // The value is read again from the stored object, so a caller passes only the key. For a key
    // that is absent the reported type is 'Undefined'.
    const QString actual = QString::fromLatin1(JsonPlog::jsonType(m_Json.value(key)));
    if (m_Name.isNull())
        m_Logger->pushError(
            QStringLiteral("Wrong type of '%1': is %2 expected %3").arg(key).arg(actual).arg(expectedType), false,
            location);
    else
        m_Logger->pushError(QStringLiteral("Wrong type of '%1' in %2: is %3 expected %4")
                                .arg(key)
                                .arg(m_Name)
                                .arg(actual)
                                .arg(expectedType),
                            false, location);
}

// `optional` forgives absence but not a wrong type: for {"a": null} an optional string lookup of
// "a" passes contains(), then fails the type test and records an error.
bool JsonObjectParser::getValue(const QString& key, QJsonValue::Type type, const char* expected, QJsonValue& value,
                                bool optional, const JsonSourceLocation& location)
{
    const QString expectedType = QString::fromLatin1(expected);
    if (!contains(key, expectedType, optional, location))
        return false;
    // `value` is overwritten before its type is known. The getters therefore pass a local variable
    // and copy into `out` only after true, which keeps the caller's variable unchanged on failure.
    value = m_Json.value(key);
    if (value.type() != type) {
        pushWrongTypeError(key, expectedType, location);
        return false;
    }
    return true;
}

bool JsonObjectParser::get(const QString& key, QJsonObject& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Object, c_ObjectType, value, optional, location))
        return false;
    out = value.toObject();
    return true;
}

// The nested parser replaces `out` completely, including its name and logger, so whatever `out`
// was bound to before is dropped.
bool JsonObjectParser::get(const QString& key, JsonObjectParser& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Object, c_ObjectType, value, optional, location))
        return false;
    // Named by the key alone: the parent's name is not prepended.
    out = JsonObjectParser(key, value.toObject(), m_Logger);
    return true;
}

bool JsonObjectParser::get(const QString& key, QString& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::String, c_StringType, value, optional, location))
        return false;
    out = value.toString();
    return true;
}

// Does not use getValue(), because several JSON types are acceptable here. A default the caller
// has preset survives a missing key but not a failed conversion: with `out` at 5, an absent key
// leaves 5, while the text "abc" stores 0 and records an error.
bool JsonObjectParser::get(const QString& key, int& out, bool optional, const JsonSourceLocation& location)
{
    const QString expectedType = QString::fromLatin1(c_IntType);
    if (!contains(key, expectedType, optional, location))
        return false;
    // Qt's variant conversion: numbers round, booleans give 0/1, numeric
    // strings are read; the result (0 on failure) is always stored.
    bool ok = false;
    // For example 2.6 gives 3, true gives 1 and the text "12" gives 12.
    out = m_Json.value(key).toVariant().toInt(&ok);
    if (!ok)
        pushWrongTypeError(key, expectedType, location);
    return ok;
}

// Follows the int getter, including the 0 left behind by a failed conversion, but keeps fractions:
// the text "1.5" is read as 1.5.
bool JsonObjectParser::get(const QString& key, float& out, bool optional, const JsonSourceLocation& location)
{
    const QString expectedType = QString::fromLatin1(c_FloatType);
    if (!contains(key, expectedType, optional, location))
        return false;
    bool ok = false;
    out = m_Json.value(key).toVariant().toFloat(&ok);
    if (!ok)
        pushWrongTypeError(key, expectedType, location);
    return ok;
}

// Stricter than the float getter: only a JSON number passes, so the text "1.5" is a type error
// here. Switching a caller's variable between float and double changes which input is accepted.
bool JsonObjectParser::get(const QString& key, double& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Double, c_DoubleType, value, optional, location))
        return false;
    out = value.toDouble();
    return true;
}

// Only true and false pass; the numbers 0 and 1 are type errors, although the int getter accepts
// booleans in the other direction.
bool JsonObjectParser::get(const QString& key, bool& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Bool, c_BoolType, value, optional, location))
        return false;
    out = value.toBool();
    return true;
}

bool JsonObjectParser::get(const QString& key, QJsonArray& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Array, c_ArrayType, value, optional, location))
        return false;
    out = value.toArray();
    return true;
}

// The key becomes the array's name, so later errors about its elements read like "key[2]".
bool JsonObjectParser::get(const QString& key, JsonArrayParser& out, bool optional, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(key, QJsonValue::Array, c_ArrayType, value, optional, location))
        return false;
    out = JsonArrayParser(key, value.toArray(), m_Logger);
    return true;
}

// Needs no logger, since JsonPlog::print() is static here. No location is passed on, so the lines
// carry the position of this method and not that of its caller.
void JsonObjectParser::printObject() const
{
    JsonPlog::print(m_Json);
}

// ---------------------------------------------------------------- array

JsonArrayParser::JsonArrayParser(const QString& name, const QJsonArray& array, JsonPlog* logger)
    : m_Name(name)
    , m_Array(array)
    , m_Logger(logger)
{
}

// With a null name, messages and elementName() identify an element by its bare index.
JsonArrayParser::JsonArrayParser(const QJsonArray& array, JsonPlog* logger)
    : m_Array(array)
    , m_Logger(logger)
{
}

// Must come before an element is converted, because QJsonArray::at() answers a bad index with an
// Undefined value and not with a failure. In an array of 3 named "list", index 3 gives "list[3] is
// out of range 0..2". An empty array refuses every index.
bool JsonArrayParser::checkRange(int index, const JsonSourceLocation& location)
{
    if (index >= 0 && index < count())
        return true;
    if (m_Logger) {
        if (m_Name.isNull())
            m_Logger->pushError(QStringLiteral("index %1 is out of range 0..%2").arg(index).arg(count() - 1), false,
                                location);
        else
            m_Logger->pushError(QStringLiteral("%1[%2] is out of range 0..%3").arg(m_Name).arg(index).arg(count() - 1),
                                false, location);
    }
    return false;
}

void JsonArrayParser::pushWrongTypeError(int index, const QString& expectedType, const JsonSourceLocation& location)
{
    if (!m_Logger)
        return;
    // Callers inside this class have already passed checkRange(); called directly with a bad
    // index, this reports the type 'Undefined'.
    const QString actual = QString::fromLatin1(JsonPlog::jsonType(m_Array.at(index)));
    if (m_Name.isNull())
        m_Logger->pushError(
            QStringLiteral("Wrong type of the %1. element: is %2 expected %3").arg(index).arg(actual).arg(expectedType),
            false, location);
    else
        m_Logger->pushError(QStringLiteral("Wrong type of %1[%2]: is %3 expected %4")
                                .arg(m_Name)
                                .arg(index)
                                .arg(actual)
                                .arg(expectedType),
                            false, location);
}

// Builds the name handed to a nested parser, so that array positions add up: element 2 of "list"
// is "list[2]", and element 0 of an array found there is "list[2][0]". An object member breaks the
// chain, as it is named by its key alone.
QString JsonArrayParser::elementName(int index) const
{
    if (m_Name.isNull())
        return QString::number(index);
    return QStringLiteral("%1[%2]").arg(m_Name).arg(index);
}

// Array counterpart of the object's getValue(). There is no `optional` flag, so a bad index is
// recorded whenever a logger is set; callers that probe for an element should compare with count()
// first.
bool JsonArrayParser::getValue(int index, QJsonValue::Type type, const char* expected, QJsonValue& value,
                               const JsonSourceLocation& location)
{
    if (!checkRange(index, location))
        return false;
    value = m_Array.at(index);
    if (value.type() != type) {
        pushWrongTypeError(index, QString::fromLatin1(expected), location);
        return false;
    }
    return true;
}

bool JsonArrayParser::get(int index, QJsonObject& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Object, c_ObjectType, value, location))
        return false;
    out = value.toObject();
    return true;
}

// The child is named through elementName(), so a missing key in it is reported against "list[2]"
// and can be traced to the element.
bool JsonArrayParser::get(int index, JsonObjectParser& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Object, c_ObjectType, value, location))
        return false;
    out = JsonObjectParser(elementName(index), value.toObject(), m_Logger);
    return true;
}

bool JsonArrayParser::get(int index, QString& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::String, c_StringType, value, location))
        return false;
    out = value.toString();
    return true;
}

// Only the range is tested beforehand, because the conversion accepts more than JSON numbers. A
// bad index leaves `out` alone, whereas a failed conversion has already stored 0 when the error is
// recorded.
bool JsonArrayParser::get(int index, int& out, const JsonSourceLocation& location)
{
    if (!checkRange(index, location))
        return false;
    bool ok = false;
    out = m_Array.at(index).toVariant().toInt(&ok);
    if (!ok)
        pushWrongTypeError(index, QString::fromLatin1(c_IntType), location);
    return ok;
}

// Same contract as the int getter: `out` is unchanged for a bad index and 0 after a failed
// conversion.
bool JsonArrayParser::get(int index, float& out, const JsonSourceLocation& location)
{
    if (!checkRange(index, location))
        return false;
    bool ok = false;
    out = m_Array.at(index).toVariant().toFloat(&ok);
    if (!ok)
        pushWrongTypeError(index, QString::fromLatin1(c_FloatType), location);
    return ok;
}

bool JsonArrayParser::get(int index, double& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Double, c_DoubleType, value, location))
        return false;
    out = value.toDouble();
    return true;
}

bool JsonArrayParser::get(int index, bool& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Bool, c_BoolType, value, location))
        return false;
    out = value.toBool();
    return true;
}

bool JsonArrayParser::get(int index, QJsonArray& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Array, c_ArrayType, value, location))
        return false;
    out = value.toArray();
    return true;
}

// `out` is assigned only after the child parser has been fully built from the local value, so a
// failed lookup leaves the previous array in place.
bool JsonArrayParser::get(int index, JsonArrayParser& out, const JsonSourceLocation& location)
{
    QJsonValue value;
    if (!getValue(index, QJsonValue::Array, c_ArrayType, value, location))
        return false;
    out = JsonArrayParser(elementName(index), value.toArray(), m_Logger);
    return true;
}

// No type is demanded and no type error is recorded: 5 becomes "5" and true becomes "true", while
// an object has no variant text and gives an empty string.
QString JsonArrayParser::toString(int index, const JsonSourceLocation& location)
{
    if (!checkRange(index, location))
        return QString();
    return m_Array.at(index).toVariant().toString();
}

// A character literal such as ',' selects this overload, while an int selects the single-element
// one. The indices stay below count(), so the range check in the inner call cannot record
// anything. Elements without text still take a place: "a", {} and "b" joined with ',' give "a,,b".
QString JsonArrayParser::toString(char separator, const JsonSourceLocation& location)
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << toString(i, location);
    return texts.join(QLatin1Char(separator));
}
