#include "utilities/JsonFile.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QJsonParseError noParseError()
{
    QJsonParseError error;
    error.offset = 0;
    error.error = QJsonParseError::NoError;
    return error;
}

// Makes a finished rename durable: without it a power cut right after the
// save can bring back the old directory entry.
bool syncDirectory(const QString& directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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

bool JsonFile::save(bool createDirectory) { return saveJsonText(m_Path, contents(), createDirectory); }

bool JsonFile::saveJsonText(const QString& path, const QByteArray& bytes, bool createDirectory)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (createDirectory && !QDir(directory).exists() && !QDir().mkpath(directory)) {
        LOGE << "Failed to create director " << directory << "!";
        return false;
    }

    // The users' settings live in these files: write a temporary file next to
    // the old one, force it to disk and only then rename it over the old one,
    // so that a failed write or a power cut leaves the old file whole. The
    // temporary file is removed when anything fails (QSaveFile's destructor).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOGE << "Could not open " << path << "!";
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        LOGE << "Could not write " << path << ": " << file.errorString();
        file.cancelWriting();
        return false;
    }
    // QSaveFile::commit syncs too but ignores the result; a failed fsync
    // means the data may never reach the disk.
    if (::fsync(file.handle()) != 0) {
        LOGE << "Could not sync " << path << ": " << std::strerror(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        LOGE << "Could not replace " << path << ": " << file.errorString();
        return false;
    }
    if (!syncDirectory(directory)) {
        LOGE << "Could not sync directory " << directory << ": " << std::strerror(errno);
        return false;
    }
    return true;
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
