// The application's JSON files: catalogues and probe description files may
// begin with "//" comment lines, which are kept apart as a header and written
// back only when a header is given; the rest is strict JSON holding one object.
#pragma once

#include "utilities/JsonParser.h"
#include "utilities/JsonPlog.h"

#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringList>

class JsonFile {
public:
    // Loads the file when it exists.
    explicit JsonFile(const QString& path);
    virtual ~JsonFile();

    // Appends the header lines found to those already kept.
    void load();
    // Replaces the file atomically: a failed save leaves the old file whole.
    bool save(bool createDirectory = false);

    bool isValid() const { return m_Valid; }
    QJsonParseError getError() const { return m_Error; }
    QJsonObject getJson() const { return m_Json; }
    void setJson(const QJsonObject& json) { m_Json = json; }
    QStringList getHeaderLines() const { return m_HeaderLines; }
    QString getHeaderString() const { return m_HeaderLines.join(QLatin1Char('\n')); }
    // Neither adds nor checks the "//".
    void setHeader(const QStringList& lines) { m_HeaderLines = lines; }
    void setHeader(const QString& text) { m_HeaderLines = text.split(QLatin1Char('\n')); }
    QString path() const { return m_Path; }

    // Without `error` a parse error is logged. A missing or unreadable file
    // returns false and leaves `json` and `headerLines` untouched.
    static bool readJsonFile(const QString& path, QJsonObject& json, QJsonParseError* error = nullptr,
                             QStringList* headerLines = nullptr);
    // Problems go to `logger` (or the log without one) with the caller's
    // position.
    static bool readJsonFile(const QString& path, JsonObjectParser& parser, JsonPlog* logger,
                             const JsonSourceLocation& location = JsonSourceLocation::current());
    // Creates missing directories; an empty header list writes no header.
    static bool saveJsonFile(const QString& path, const QJsonObject& json,
                             const QStringList& headerLines = QStringList());
    // The same atomic replace for text that is already the file's JSON
    // (for writers that keep their serialized form up to date themselves).
    static bool saveJsonText(const QString& path, const QByteArray& text, bool createDirectory = true);

    // The users and system settings files, which must hold one object: a
    // text that parses to an array or a number is as good as one that does
    // not parse (the caller keeps it aside). `problem` says what was wrong;
    // `json` is set only for Read.
    enum class ObjectRead { Read, Missing, Unreadable, Unparsable };
    static ObjectRead readObjectFile(const QString& path, QJsonObject& json, QString* problem = nullptr);

private:
    QByteArray contents() const;

    QString m_Path;
    bool m_Valid = false;
    bool m_IsObject = false;
    QJsonObject m_Json;
    QStringList m_HeaderLines;
    QJsonParseError m_Error;
};
