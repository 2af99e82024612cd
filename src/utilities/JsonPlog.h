// Collector of the problems found while one JSON source (a catalogue, a probe
// description file, a user file, one catalogue entry) is read. Every text is
// stamped with the position in our own code that found the problem, and the
// owner prints the whole collection once under a headline naming the source.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// A position in the program's source: file path, plain function name (no
// class, no parameters) and line. C++17 has no std::source_location; GCC and
// Clang evaluate __builtin_FILE/FUNCTION/LINE in a default argument at the
// call site, so `JsonSourceLocation::current()` used as a default argument
// names the line of the caller.
struct JsonSourceLocation {
    const char* file = "";
    const char* function = "";
    int line = 0;

    static constexpr JsonSourceLocation current(const char* file = __builtin_FILE(),
                                                const char* function = __builtin_FUNCTION(),
                                                int line = __builtin_LINE())
    {
        return JsonSourceLocation{file, function, line};
    }
};

// "[<file base name>::<function>@<line>] ", the base name being the file name
// without directory and without everything from its first dot.
QString sourceLocationPrefix(const JsonSourceLocation& location);

class JsonPlog {
public:
    // The texts of one severity; each entry already starts with its
    // location prefix.
    class JsonLogMessage : public QStringList {
    public:
        void add(const QString& text, const JsonSourceLocation& location = JsonSourceLocation::current());
    };

    explicit JsonPlog(bool printOnPush = false);
    explicit JsonPlog(const QString& name, bool printOnPush = false);
    ~JsonPlog();

    int getErrorCount() const { return m_Errors.size(); }
    int getWaringCount() const { return m_Warnings.size(); }
    int getInfoCount() const { return m_Infos.size(); }
    // The collection as one text, as print() would log it; null when empty.
    QString getMessages() const;
    void dontPrintMissingKeyWarning() { m_NoMissingKeyWarnings = true; }

    void pushError(const QJsonParseError& error, bool print = false,
                   const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushError(const QString& text, bool print = false,
                   const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushError(const char* text, bool print = false,
                   const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushWarning(const QString& text, bool print = false,
                     const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushWarning(const char* text, bool print = false,
                     const JsonSourceLocation& location = JsonSourceLocation::current());
    // Infos never print on their own.
    void pushInfo(const QString& text, const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushTypeError(const QString& name, const QJsonValue& value, const QString& expected, bool print = false,
                       const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushInvalidOption(const QString& owner, const QString& key, const QJsonValue& value,
                           const QStringList& supported, bool print = false,
                           const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushMissingKeyError(const QString& key, const QString& type, bool print = false,
                             const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushMissingKeyWarning(const QString& key, const QString& type, bool print = false,
                               const JsonSourceLocation& location = JsonSourceLocation::current());
    void pushMissingKeyWarning(const QString& key, const QString& type, const QString& defaultValue, bool print = false,
                               const JsonSourceLocation& location = JsonSourceLocation::current());
    // A string literal as default value would otherwise convert to the bool
    // of the overload above and lose the default.
    void pushMissingKeyWarning(const QString& key, const QString& type, const char* defaultValue, bool print = false,
                               const JsonSourceLocation& location = JsonSourceLocation::current())
    {
        pushMissingKeyWarning(key, type, QString::fromUtf8(defaultValue), print, location);
    }

    // Logs the whole collection; the entries stay.
    void print() const;

    static const char* jsonType(const QJsonValue& value);
    static void printTypeError(const QString& name, const QJsonValue& value, const QString& expected,
                               const JsonSourceLocation& location = JsonSourceLocation::current());
    static void printMissingKeyError(const QString& key, const QString& type,
                                     const JsonSourceLocation& location = JsonSourceLocation::current());
    // Log a JSON document line by line at severity info.
    static void print(const QJsonDocument& document,
                      const JsonSourceLocation& location = JsonSourceLocation::current());
    static void print(const QJsonObject& object, const JsonSourceLocation& location = JsonSourceLocation::current());
    static void print(const QJsonValue& value, const JsonSourceLocation& location = JsonSourceLocation::current());

private:
    void printIf(bool print) const;
    static QString missingKeyText(const QString& key, const QString& type);
    // Headline (null when there is none) and the prefix of every line.
    void composition(QString& headline, QString& linePrefix) const;

    QString m_Name;
    bool m_PrintOnPush = false;
    bool m_NoMissingKeyWarnings = false;
    JsonLogMessage m_Errors;
    JsonLogMessage m_Warnings;
    JsonLogMessage m_Infos;
};
