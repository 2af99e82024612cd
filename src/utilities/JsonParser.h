// Typed access to one JSON object or array. The getters check presence (or
// range) and JSON type, convert into the caller's variable and return whether
// that worked; every problem becomes one error in the source's JsonPlog,
// stamped with the position of the caller's call.
#pragma once

#include "utilities/JsonPlog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class JsonArrayParser;

class JsonObjectParser {
public:
    JsonObjectParser() = default;
    JsonObjectParser(const QString& name, const QJsonObject& json, JsonPlog* logger);
    JsonObjectParser(const QJsonObject& json, JsonPlog* logger);

    // A missing key returns false with `out` untouched; it is recorded unless
    // `optional`. A wrong type returns false with `out` untouched, except for
    // int and float, which take Qt's variant conversion and receive 0 when it
    // fails.
    bool get(const QString& key, QJsonObject& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, JsonObjectParser& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, QString& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, int& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, float& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, double& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, bool& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, QJsonArray& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(const QString& key, JsonArrayParser& out, bool optional = false,
             const JsonSourceLocation& location = JsonSourceLocation::current());

    // Presence check of get(): records a missing required key.
    bool contains(const QString& key, const QString& expectedType, bool optional = false,
                  const JsonSourceLocation& location = JsonSourceLocation::current());
    bool contains(const QString& key) const { return m_Json.contains(key); }

    QStringList keys() const { return m_Json.keys(); }
    void remove(const QString& key) { m_Json.remove(key); }
    QJsonObject getJson() const { return m_Json; }
    JsonPlog* getLogger() const { return m_Logger; }
    QString getName() const { return m_Name; }

    // Logs the object line by line at severity info.
    void printObject() const;

    void pushMissingKeyError(const QString& key, const QString& expectedType,
                             const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushWrongTypeError(const QString& key, const QString& expectedType,
                            const JsonSourceLocation& location = JsonSourceLocation::current());

private:
    // Shared path of the getters whose target demands one JSON type.
    bool getValue(const QString& key, QJsonValue::Type type, const char* expected, QJsonValue& value, bool optional,
                  const JsonSourceLocation& location);

    QString m_Name;
    QJsonObject m_Json;
    JsonPlog* m_Logger = nullptr; // not owned
};

class JsonArrayParser {
public:
    JsonArrayParser() = default;
    JsonArrayParser(const QString& name, const QJsonArray& array, JsonPlog* logger);
    JsonArrayParser(const QJsonArray& array, JsonPlog* logger);

    bool get(int index, QJsonObject& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, JsonObjectParser& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, QString& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, int& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, float& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, double& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, bool& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, QJsonArray& out, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool get(int index, JsonArrayParser& out, const JsonSourceLocation& location = JsonSourceLocation::current());

    bool checkRange(int index, const JsonSourceLocation& location = JsonSourceLocation::current());
    int count() const { return m_Array.count(); }
    // Unchecked; Undefined beyond the array.
    QJsonValue operator[](int index) const { return m_Array.at(index); }
    QJsonArray getArray() const { return m_Array; }
    JsonPlog* getLogger() const { return m_Logger; }
    QString getName() const { return m_Name; }

    // The element's variant text; null when the index is out of range.
    QString toString(int index, const JsonSourceLocation& location = JsonSourceLocation::current());
    // Every element's text joined with the separator.
    QString toString(char separator, const JsonSourceLocation& location = JsonSourceLocation::current());

    void pushWrongTypeError(int index, const QString& expectedType,
                            const JsonSourceLocation& location = JsonSourceLocation::current());

private:
    bool getValue(int index, QJsonValue::Type type, const char* expected, QJsonValue& value,
                  const JsonSourceLocation& location);
    QString elementName(int index) const;

    QString m_Name;
    QJsonArray m_Array;
    JsonPlog* m_Logger = nullptr; // not owned
};
