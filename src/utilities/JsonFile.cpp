#include "utilities/JsonFile.h"

#include "core/Log.h"
#include "utilities/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

QJsonParseError noParseError()
{
    QJsonParseError error;
    error.offset = 0;
    error.error = QJsonParseError::NoError;
    return error;
}

} // namespace

JsonFile::JsonFile(const QString& path)
    : m_Path(path)
    , m_Error(noParseError())
{
    if (QFile::exists(path))
        load();
}

JsonFile::~JsonFile() = default;

void JsonFile::load()
{
    // Read without QIODevice::Text: Qt's text mode deletes every carriage
    // return, so a file whose lines end in a lone CR would collapse into one
    // line. The split below handles CR LF, LF CR, CR and LF itself.
    QFile file(m_Path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE << "Could not open " << m_Path << "!";
        m_Valid = false;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // Leading "//" lines are the header; empty lines before and between
    // them are skipped, and the first other line starts the JSON text,
    // which is parsed where it lies: a users file is ~500 kB, and splitting
    // it into lines and joining them again cost more than the parse.
    // Line ends may be CR LF, LF CR, CR or LF.
    const int size = bytes.size();
    int pos = 0;
    for (;;) {
        while (pos < size && (bytes.at(pos) == '\r' || bytes.at(pos) == '\n'))
            ++pos;
        if (pos + 1 >= size || bytes.at(pos) != '/' || bytes.at(pos + 1) != '/')
            break;
        int end = pos;
        while (end < size && bytes.at(end) != '\r' && bytes.at(end) != '\n')
            ++end;
        m_HeaderLines.append(QString::fromUtf8(bytes.constData() + pos, end - pos));
        pos = end;
    }

    const QJsonDocument document = QJsonDocument::fromJson(pos == 0 ? bytes : bytes.mid(pos), &m_Error);
    m_Json = document.object();
    m_IsObject = document.isObject();
    m_Valid = m_Error.error == QJsonParseError::NoError;
}

QByteArray JsonFile::contents() const
{
    QByteArray bytes;
    if (!m_HeaderLines.isEmpty())
        bytes = m_HeaderLines.join(QLatin1Char('\n')).toUtf8() + '\n';
    bytes += QJsonDocument(m_Json).toJson(QJsonDocument::Indented);
    return bytes;
}

bool JsonFile::save(bool createDirectory)
{
    return saveJsonText(m_Path, contents(), createDirectory);
}

bool JsonFile::saveJsonText(const QString& path, const QByteArray& bytes, bool createDirectory)
{
    // The users' settings live in these files: a failed write or a power cut
    // must leave the old file whole. A save whose directory sync failed has
    // put the new content in place (and said so): it is no failed save.
    AtomicFile file(path);
    return file.write(bytes, createDirectory) != AtomicFile::Result::Failed;
}

JsonFile::ObjectRead JsonFile::readObjectFile(const QString& path, QJsonObject& json, QString* problem)
{
    auto say = [problem](const QString& text) {
        if (problem)
            *problem = text;
    };
    say(QString());
    if (!QFileInfo::exists(path))
        return ObjectRead::Missing;
    const JsonFile file(path);
    if (file.m_Error.error != QJsonParseError::NoError) {
        say(QStringLiteral("%1 at offset %2").arg(file.m_Error.errorString()).arg(file.m_Error.offset));
        return ObjectRead::Unparsable;
    }
    if (!file.isValid()) {
        say(QStringLiteral("Could not open '%1' for read!").arg(path));
        return ObjectRead::Unreadable;
    }
    if (!file.m_IsObject) {
        say(QStringLiteral("the file holds no JSON object"));
        return ObjectRead::Unparsable;
    }
    json = file.m_Json;
    return ObjectRead::Read;
}

bool JsonFile::readJsonFile(const QString& path, QJsonObject& json, QJsonParseError* error, QStringList* headerLines)
{
    const JsonFile file(path);
    if (error) {
        *error = file.m_Error;
    } else if (file.m_Error.error != QJsonParseError::NoError) {
        LOGE << QStringLiteral("Error in %1: %2").arg(path).arg(file.m_Error.errorString());
    }
    if (!file.isValid())
        return false;
    if (headerLines)
        headerLines->append(file.m_HeaderLines);
    json = file.m_Json;
    return true;
}

bool JsonFile::readJsonFile(const QString& path, JsonObjectParser& parser, JsonPlog* logger,
                            const JsonSourceLocation& location)
{
    QJsonObject json;
    QJsonParseError error = noParseError();
    if (readJsonFile(path, json, &error, nullptr)) {
        parser = JsonObjectParser(json, logger);
        return true;
    }

    if (error.error != QJsonParseError::NoError) {
        if (logger) {
            logger->pushError(error, false, location);
        } else {
            LOGE << QStringLiteral("Error in file '%1': '%2'").arg(path).arg(error.errorString());
        }
        return false;
    }
    // An existing file that did not parse was not readable; load() has
    // logged the open failure already.
    const QString text = QFile::exists(path) ? QStringLiteral("Could not open '%1' for read!").arg(path)
                                             : QStringLiteral("File '%1' does not exists!").arg(path);
    if (logger) {
        logger->pushError(text, false, location);
    } else {
        LOGE << text;
    }
    return false;
}

bool JsonFile::saveJsonFile(const QString& path, const QJsonObject& json, const QStringList& headerLines)
{
    // Replaces the whole file: reading and parsing the old one first (as the
    // path constructor does) would only be thrown away. On a 500 kB users
    // file that read was a third of every saved change.
    JsonFile file{QString()};
    file.m_Path = path;
    file.setJson(json);
    file.setHeader(headerLines);
    return file.save(true);
}
