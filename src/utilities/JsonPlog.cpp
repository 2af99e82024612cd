/*
 * Collects errors, warnings and infos in three lists and renders them for the log or as one
 * string. The push methods build a text, stamp it with the caller's position, append it to its
 * list and, for errors and warnings, may print at once. print() and getMessages() share
 * composition() for the headline and line prefix, so both show the same layout. Neither clears the
 * lists, so a second call shows the entries again. The static print functions bypass the
 * collection and log JSON directly.
 */
#include "utilities/JsonPlog.h"

#include "core/Log.h"

#include <QRegularExpression>
#include <QVariant>

#include <cstring>

QString sourceLocationPrefix(const JsonSourceLocation& location)
{
    // Base name: strip the directory, then everything from the first dot
    // ("src/settings/Settings.cpp" -> "Settings").
    const char* file = location.file ? location.file : "";
    // The directory goes first, so that dots in it, as in "../src/Reader.cpp", cannot cut the name
    // short.
    const char* slash = std::strrchr(file, '/');
    QString base = QString::fromUtf8(slash ? slash + 1 : file);
    const int dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    // Null pointers are replaced by empty text here and above, so a hand-filled location may leave
    // them unset.
    return QStringLiteral("[%1::%2@%3] ")
        .arg(base)
        .arg(QString::fromUtf8(location.function ? location.function : ""))
        .arg(location.line);
}

// The stamp is added once, when the entry is stored; later printing only puts the line prefix in
// front of it.
void JsonPlog::JsonLogMessage::add(const QString& text, const JsonSourceLocation& location)
{
    append(sourceLocationPrefix(location) + text);
}

JsonPlog::JsonPlog(bool printOnPush)
    : m_PrintOnPush(printOnPush)
{
}

JsonPlog::JsonPlog(const QString& name, bool printOnPush)
    : m_Name(name)
    , m_PrintOnPush(printOnPush)
{
}

JsonPlog::~JsonPlog() = default;

// Prints the whole collection and not just the newest entry: with m_PrintOnPush set, a second push
// logs the first entry again. The explicit this-> is needed because the parameter hides the method
// of the same name.
void JsonPlog::printIf(bool print) const
{
    if (print || m_PrintOnPush)
        this->print();
}

// NoError is ignored, so the outcome of a parse can be passed in without testing it first. Only
// the error's description is kept, not its offset in the input.
void JsonPlog::pushError(const QJsonParseError& error, bool print, const JsonSourceLocation& location)
{
    if (error.error == QJsonParseError::NoError)
        return;
    m_Errors.add(error.errorString(), location);
    printIf(print);
}

void JsonPlog::pushError(const QString& text, bool print, const JsonSourceLocation& location)
{
    m_Errors.add(text, location);
    printIf(print);
}

// The location has to be handed on; left to its default, the entry would name this overload and
// not the caller.
void JsonPlog::pushError(const char* text, bool print, const JsonSourceLocation& location)
{
    pushError(QString::fromUtf8(text), print, location);
}

void JsonPlog::pushWarning(const QString& text, bool print, const JsonSourceLocation& location)
{
    m_Warnings.add(text, location);
    printIf(print);
}

void JsonPlog::pushWarning(const char* text, bool print, const JsonSourceLocation& location)
{
    pushWarning(QString::fromUtf8(text), print, location);
}

// Unlike the other pushes this skips printIf(), so even with m_PrintOnPush an info waits for the
// next print.
void JsonPlog::pushInfo(const QString& text, const JsonSourceLocation& location)
{
    m_Infos.add(text, location);
}

// Objects have no variant text and come out empty; the type named beside the value in a type error
// still tells them apart.
static QString valueText(const QJsonValue& value)
{
    return value.toVariant().toString();
}

// %3 stands without quotes in the pattern because jsonType() supplies its own.
void JsonPlog::pushTypeError(const QString& name, const QJsonValue& value, const QString& expected, bool print,
                             const JsonSourceLocation& location)
{
    pushError(QStringLiteral("Invalid type of '%1' = '%2' is %3 expected %4")
                  .arg(name)
                  .arg(valueText(value))
                  .arg(QString::fromLatin1(jsonType(value)))
                  .arg(expected),
              print, location);
}

void JsonPlog::pushInvalidOption(const QString& owner, const QString& key, const QJsonValue& value,
                                 const QStringList& supported, bool print, const JsonSourceLocation& location)
{
    pushError(QStringLiteral("%1 %2: is '%3' supported are [%4]")
                  .arg(owner)
                  .arg(key)
                  .arg(valueText(value))
                  .arg(supported.join(QLatin1Char(','))),
              print, location);
}

// The quote opened before the key is closed by the last append, whichever path is taken: "Missing
// key 'a'" for a null type, "Missing key 'a' of type 'int'" otherwise.
QString JsonPlog::missingKeyText(const QString& key, const QString& type)
{
    QString text = QStringLiteral("Missing key '") + key;
    if (!type.isNull())
        text += QStringLiteral("' of type '") + type;
    return text + QLatin1Char('\'');
}

void JsonPlog::pushMissingKeyError(const QString& key, const QString& type, bool print,
                                   const JsonSourceLocation& location)
{
    pushError(missingKeyText(key, type), print, location);
}

void JsonPlog::pushMissingKeyWarning(const QString& key, const QString& type, bool print,
                                     const JsonSourceLocation& location)
{
    // Checked before anything is stored, so a muted warning is neither counted nor printed, even
    // with `print` set. Missing-key errors are not affected.
    if (m_NoMissingKeyWarnings)
        return;
    pushWarning(missingKeyText(key, type), print, location);
}

void JsonPlog::pushMissingKeyWarning(const QString& key, const QString& type, const QString& defaultValue, bool print,
                                     const JsonSourceLocation& location)
{
    if (m_NoMissingKeyWarnings)
        return;
    QString text = QStringLiteral("Missing key '") + key;
    if (!type.isNull())
        text += QStringLiteral("' of type '") + type;
    // Begins with the quote that closes the key or the type, so it fits after either form.
    text += QStringLiteral("' defaults to '") + defaultValue + QLatin1Char('\'');
    pushWarning(text, print, location);
}

// Without a name both results stay null. With a name, errors or warnings give a headline and a
// three-space indent for every line, infos included; a collection of infos alone gets no headline
// and carries the name on each line instead, as in "name: ".
void JsonPlog::composition(QString& headline, QString& linePrefix) const
{
    headline = QString();
    linePrefix = QString();
    if (m_Name.isNull())
        return;
    const bool errors = !m_Errors.isEmpty();
    const bool warnings = !m_Warnings.isEmpty();
    if (errors || warnings) {
        linePrefix = QStringLiteral("   ");
        headline = m_Name + QStringLiteral(" contains ");
        if (errors && warnings)
            headline += QStringLiteral("errors and warnings:");
        else if (errors)
            headline += QStringLiteral("errors:");
        else
            headline += QStringLiteral("warnings:");
    } else {
        linePrefix = m_Name + QStringLiteral(": ");
    }
}

// Entries are grouped by severity, so the order in which errors and warnings arrived relative to
// each other is not visible.
void JsonPlog::print() const
{
    if (m_Errors.isEmpty() && m_Warnings.isEmpty() && m_Infos.isEmpty())
        return;
    QString headline;
    QString linePrefix;
    composition(headline, linePrefix);
    if (!headline.isNull()) {
        // A headline over errors is an error; over warnings alone a warning.
        if (m_Errors.isEmpty()) {
            LOGW << headline;
        } else {
            LOGE << headline;
        }
    }
    for (const QString& text : m_Errors)
        LOGE << linePrefix + text;
    for (const QString& text : m_Warnings)
        LOGW << linePrefix + text;
    for (const QString& text : m_Infos)
        LOGI << linePrefix + text;
}

// Follows the same order as print(): errors, warnings, infos. Severity is not marked on the single
// lines, since only the log levels carry it.
QString JsonPlog::getMessages() const
{
    if (m_Errors.isEmpty() && m_Warnings.isEmpty() && m_Infos.isEmpty())
        return QString();
    QString headline;
    QString linePrefix;
    composition(headline, linePrefix);
    QStringList lines;
    if (!headline.isNull())
        lines << headline;
    for (const JsonLogMessage* list : {&m_Errors, &m_Warnings, &m_Infos}) {
        for (const QString& text : *list)
            lines << linePrefix + text;
    }
    return lines.join(QLatin1Char('\n'));
}

// The results are string literals, so the pointer stays valid and is never freed. The default
// branch covers Undefined, which Qt returns for an absent key or index.
const char* JsonPlog::jsonType(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "'Null'";
    case QJsonValue::Bool:
        return "'Bool'";
    case QJsonValue::Double:
        return "'Double'";
    case QJsonValue::String:
        return "'String'";
    case QJsonValue::Array:
        return "'Array'";
    case QJsonValue::Object:
        return "'Object'";
    default:
        return "'Undefined'";
    }
}

// Uses a short-lived, unnamed collection, so exactly one line without headline is logged. The
// location is passed through to keep the caller's position.
void JsonPlog::printTypeError(const QString& name, const QJsonValue& value, const QString& expected,
                              const JsonSourceLocation& location)
{
    JsonPlog plog(false);
    plog.pushTypeError(name, value, expected, true, location);
}

void JsonPlog::printMissingKeyError(const QString& key, const QString& type, const JsonSourceLocation& location)
{
    JsonPlog plog(false);
    plog.pushMissingKeyError(key, type, true, location);
}

void JsonPlog::print(const QJsonDocument& document, const JsonSourceLocation& location)
{
    // Tested first so that a large document is not rendered and split when info output is off.
    if (!qlog::isEnabled(qlog::c_MainInstance, qlog::info))
        return;
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
    const QString text = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    const QString prefix = sourceLocationPrefix(location);
    // Skipping empty parts drops the one after the final line break. Line breaks inside JSON
    // strings are escaped by toJson(), so no value is torn apart.
    const QStringList lines = text.split(lineEnd, Qt::SkipEmptyParts);
    for (const QString& line : lines)
        LOGI << prefix + line;
}

void JsonPlog::print(const QJsonObject& object, const JsonSourceLocation& location)
{
    print(QJsonDocument(object), location);
}

// Arrays are refused as well, since only an object is passed on. The refusal is logged as an error
// without the caller's position.
void JsonPlog::print(const QJsonValue& value, const JsonSourceLocation& location)
{
    if (!value.isObject()) {
        LOGE << "Not a json object!";
        return;
    }
    print(value.toObject(), location);
}
