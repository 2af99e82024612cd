/*
 * Reads and replaces the descriptive texts of one media file, with a subclass each for MP4, JPEG
 * and PNG behind a shared lookup by key. The lookups split what readMetadata() returns into
 * key=value elements; nothing is cached, so each call reads the file again. The two still writers
 * load the whole file, have insertJpegComments or replacePngTexts build the new one in memory, and
 * put it in place of the old. Both builders drop the old texts, so values to be kept must be read
 * first. pngChunksFitFile has to pass before a QImageReader is asked for texts.
 */
#include "fileoperations/MediaMetadataUpdater.h"

#include "core/Log.h"
#include "core/Modules.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/Mp4TagModule.h"
#include "fileoperations/Mp4TagWriter.h"
#include "utilities/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <array>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A segment's length field has 16 bits and counts its own two bytes, which leaves 0xFFFF - 2 =
// 65533 bytes for the payload.
constexpr int c_MaxComPayload = 0xFFFD;

// TagLib's reader of the MP4 tags, from its module; null (and said once)
// when the module is missing.
Mp4TagModule::ReadDescription mp4DescriptionReader()
{
    // Looked up on the first call and then kept, a null result included: a module that was missing
    // then is not tried again while the program runs.
    static const auto reader =
        quellmar::moduleFunction<Mp4TagModule::ReadDescription>(Mp4TagModule::c_Module, Mp4TagModule::c_ReadFunction);
    return reader;
}

// The whole of a still before its text is replaced; false (and the log
// line) when it cannot be opened.
bool readWhole(const QString& path, QByteArray& contents)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        LOGE << "failed to open: " << path;
        return false;
    }
    contents = in.readAll();
    return true;
}

} // namespace

MediaMetadataUpdater::MediaMetadataUpdater(const QString& filePath)
    : m_filePath(filePath)
{
}

MediaMetadataUpdater::~MediaMetadataUpdater() = default;

QString MediaMetadataUpdater::getMetadata(const QString& key) const
{
    // With the '=' in the prefix, the key "Name" does not match an element "NameType=x". The first
    // matching element wins; without one the result is a null string.
    const QString prefix = key + QLatin1Char('=');
    const QStringList elements = readMetadata().split(MediaMetadata::getMetadataDelimiter(), Qt::KeepEmptyParts);
    for (const QString& element : elements) {
        if (element.startsWith(prefix))
            return element.mid(prefix.size());
    }
    return QString();
}

// Reads the file once for the whole list, where the single-key overload reads it at each call. A
// key the text does not hold gets no entry in the map, so callers can tell it from one with an
// empty value.
QMap<QString, QString> MediaMetadataUpdater::getMetadata(const QStringList& keys) const
{
    QMap<QString, QString> values;
    if (keys.isEmpty())
        return values;
    const QStringList elements = readMetadata().split(MediaMetadata::getMetadataDelimiter(), Qt::KeepEmptyParts);
    for (const QString& element : elements) {
        for (const QString& key : keys) {
            const QString prefix = key + QLatin1Char('=');
            // The first element for a key wins, as in the single-key overload; a later duplicate
            // does not overwrite it.
            if (element.startsWith(prefix) && !values.contains(key)) {
                values[key] = element.mid(prefix.size());
                break;
            }
        }
    }
    return values;
}

void MediaMetadataUpdater::printMetadataForDebug(const QString& first, const QString& second, const QString& text) const
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The length is that of the text before escaping, so it can be smaller than the chunks add up
    // to: 130 characters with one line feed log len=130 but 131 characters, in chunks of 64, 64
    // and 3.
    LOGD << first << " metadata " << second << " for: " << m_filePath << " len=" << text.size();
    if (text.isEmpty()) {
        LOGD << first << " metadata " << second << " chunk[0]: <empty>";
        return;
    }
    for (int k = 0; k * 64 < escaped.size(); ++k)
        LOGD << first << " metadata " << second << " chunk[" << k << "]: " << escaped.mid(k * 64, 64);
}

// MP4: the tags are item atoms below moov/udta/meta/ilst, read through
// TagLib (Mp4TagModule.h) and written by Mp4TagWriter.

QString Mp4MediaMetadataUpdater::readMetadata() const
{
    const Mp4TagModule::ReadDescription read = mp4DescriptionReader();
    QString text;
    // Without the module the case is Unreadable, which lands in the default branch like a file
    // that did not open. An empty text is accepted from the newer item but logged as an error for
    // the older one.
    switch (read ? read(&m_filePath, &text) : Mp4TagModule::Unreadable) {
    case Mp4TagModule::Description:
        return text;
    case Mp4TagModule::OldDescription:
        if (text.isEmpty()) {
            LOGE << "atom size too small (8) for file: " << m_filePath;
            return QString();
        }
        return text;
    case Mp4TagModule::None:
        return QString();
    default:
        LOGE << "failed to open file: " << m_filePath;
        return QString();
    }
}

bool Mp4MediaMetadataUpdater::writeMetadata(const QString& description, const QString& authors,
                                            const QString& copyright)
{
    // Written beside the index, never by moving the media data: see
    // Mp4TagWriter.
    Mp4TagWriter writer(m_filePath);
    if (!writer.write(description, authors, copyright)) {
        LOGE << (writer.unreadable() ? "failed to open file for modification: " : "failed to store tags for file: ")
             << m_filePath << " (" << writer.errorText() << ")";
        return false;
    }
    return true;
}

QByteArray insertJpegComments(const QByteArray& jpeg, const QList<QByteArray>& payloads, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    int payloadBytes = 0;
    for (const QByteArray& payload : payloads) {
        // Checked before anything is built: a larger payload would overflow the two length bytes
        // written below.
        if (payload.size() > c_MaxComPayload)
            return fail(QStringLiteral("COM marker payload too large"));
        payloadBytes += payload.size();
    }
    const int size = jpeg.size();
    auto byte = [&jpeg](int i) { return uint8_t(jpeg[i]); };
    if (size <= 3 || byte(0) != 0xFF || byte(1) != 0xD8)
        return fail(QStringLiteral("not a valid JPEG"));
    QByteArray out;
    // Four bytes per payload are for its marker and its length field.
    out.reserve(size + payloadBytes + 4 * payloads.size());
    out.append(char(0xFF)).append(char(0xD8));
    int i = 2;
    for (;;) {
        if (i + 1 >= size)
            return fail(QStringLiteral("no SOS marker found in"));
        if (byte(i) != 0xFF)
            return fail(QStringLiteral("malformed JPEG at byte %1").arg(i));
        const uint8_t marker = byte(i + 1);
        // Restart markers, SOI and EOI have no length field; reading one here would take the
        // following bytes for a length and lose the segment boundaries.
        if (marker >= 0xD0 && marker <= 0xD9) {
            out.append(jpeg.mid(i, 2));
            i += 2;
            continue;
        }
        if (i + 3 >= size)
            return fail(QStringLiteral("truncated marker segment at byte %1").arg(i));
        // The length counts its own two bytes but not the marker's two: a segment at byte 2 with
        // length 16 ends at 2 + 2 + 16 = 20, where the next marker must stand.
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        const int end = i + 2 + length;
        if (end > size)
            return fail(QStringLiteral("marker segment extends past end of file at byte %1").arg(i));
        // The scan header is the last point where segments can be walked one by one, as compressed
        // data follows it. The new comments go in front, and the rest of the file is copied
        // unparsed.
        if (marker == 0xDA) {
            for (const QByteArray& payload : payloads) {
                // A payload of 300 bytes gives 302 = 0x012E, written as FF FE 01 2E before the
                // payload.
                const int segment = payload.size() + 2;
                out.append(char(0xFF)).append(char(0xFE)).append(char(segment >> 8)).append(char(segment & 0xFF));
                out.append(payload);
            }
            out.append(jpeg.mid(i));
            return out;
        }
        if (marker != 0xFE)
            out.append(jpeg.mid(i, end - i));
        i = end;
    }
}

QString JpegMediaMetadataUpdater::readMetadata() const
{
    // A PNG under a .jpg name reaches the PNG reader by its content.
    if (!pngChunksFitFile(m_filePath))
        return QString(QLatin1String(""));
    QImageReader reader(m_filePath);
    if (!reader.canRead()) {
        LOGE << "failed to read: " << m_filePath << " error: " << reader.errorString();
        return QString(QLatin1String(""));
    }
    // The exact key is tried first; only then does the loop accept another spelling in upper or
    // lower case, and only with a non-empty value.
    const QString text = reader.text(QStringLiteral("Description"));
    if (!text.isEmpty())
        return text;
    for (const QString& key : reader.textKeys()) {
        if (key.compare(QLatin1String("Description"), Qt::CaseInsensitive) == 0 && !reader.text(key).isEmpty())
            return reader.text(key);
    }
    return QString(QLatin1String(""));
}

// JPEG: one comment segment per value ("Description: ", "Authors: ",
// "Copyright: " and the UTF-8 text), as Qt's JPEG writer stores text keys.
bool JpegMediaMetadataUpdater::writeMetadata(const QString& description, const QString& authors,
                                             const QString& copyright)
{
    QString authorsValue = authors;
    QString copyrightValue = copyright;
    // insertJpegComments drops the old comment segments ahead of the scan, so a value to be kept
    // has to be fetched now and written again. An empty value is not fetched and gets no segment
    // below, which removes it.
    if (authors.isNull() || copyright.isNull()) {
        if (!pngChunksFitFile(m_filePath))
            return false;
        QImageReader reader(m_filePath);
        if (authors.isNull())
            authorsValue = reader.text(QStringLiteral("Authors"));
        if (copyright.isNull())
            copyrightValue = reader.text(QStringLiteral("Copyright"));
    }
    QList<QByteArray> payloads;
    // Written even when the description is empty, unlike the two values after it. The 13 bytes of
    // the prefix count towards the limit, leaving 65520 bytes of UTF-8 text.
    payloads << QByteArray("Description: ") + description.toUtf8();
    if (!authorsValue.isEmpty())
        payloads << QByteArray("Authors: ") + authorsValue.toUtf8();
    if (!copyrightValue.isEmpty())
        payloads << QByteArray("Copyright: ") + copyrightValue.toUtf8();
    for (const QByteArray& payload : payloads) {
        if (payload.size() > c_MaxComPayload) {
            LOGE << "COM marker payload too large for: " << m_filePath;
            return false;
        }
    }

    QByteArray old;
    if (!readWhole(m_filePath, old))
        return false;
    QString error;
    const QByteArray out = insertJpegComments(old, payloads, &error);
    if (out.isEmpty()) {
        LOGE << error << ": " << m_filePath;
        return false;
    }

    // The new file replaces the old one by a rename over it: at every moment
    // one complete file is at the path.
    const QFileInfo info(m_filePath);
    // Created in the target's own directory because a rename cannot cross file systems. Until
    // auto-removal is switched off, each early return deletes the file through the destructor.
    QTemporaryFile temp(info.absoluteDir().absolutePath() + QLatin1Char('/') + info.fileName() +
                        QStringLiteral(".XXXXXX.meta_tmp.jpg"));
    if (!temp.open()) {
        LOGE << "failed to create temp file for: " << m_filePath;
        return false;
    }
    // The original's permissions, before the new file takes its place.
    struct stat original;
    if (::stat(QFile::encodeName(m_filePath).constData(), &original) == 0)
        ::fchmod(temp.handle(), original.st_mode & 07777);
    // flush() hands Qt's buffer to the system and fsync() takes it to the disk; both must come
    // before the rename, or the path could name a file whose data is not stored yet.
    if (temp.write(out) != out.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        LOGE << "failed to write temp file: " << temp.fileName();
        return false;
    }
    temp.close();
    // QFile's own rename refuses a target that exists, while std::rename replaces it in one step.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        LOGE << "rename failed for: " << m_filePath;
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

namespace {

// The first chunk starts right behind these eight bytes.
const QByteArray c_PngSignature("\x89PNG\r\n\x1a\n", 8);

quint32 crc32(const QByteArray& bytes)
{
    // Entry n is the remainder of the single byte n after eight shifts. For n = 128, seven shifts
    // bring the bit down to 1 and the eighth yields 0xEDB88320.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // PNG's CRC starts with all bits set and is inverted at the end.
    quint32 c = 0xFFFFFFFFu;
    for (char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, quint32(data.size()));
    // The CRC covers type and data but not the length. A chunk is thus 12 bytes longer than its
    // data: four each for length, type and CRC.
    const QByteArray body = type + data;
    chunk.append(body);
    appendBigEndian(chunk, crc32(body));
    return chunk;
}

} // namespace

bool pngChunksFitFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the image library fails to open it as well
    if (file.read(c_PngSignature.size()) != c_PngSignature)
        return true;
    const qint64 size = file.size();
    qint64 at = c_PngSignature.size();
    // length, type, the data, its CRC
    while (at + 8 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return false;
        // Put together in 64 bits, so that a claimed length of 2 GiB or more stays positive in the
        // comparison below.
        const qint64 length = (qint64(quint8(head[0])) << 24) | (qint64(quint8(head[1])) << 16) |
            (qint64(quint8(head[2])) << 8) | qint64(quint8(head[3]));
        // Subtracting on the file's side avoids an overflow. In a file of 1000 bytes a chunk at
        // byte 33 may hold up to 1000 - 33 - 12 = 955 bytes; with fewer than 12 bytes left the
        // right side is negative and even length 0 is refused.
        if (length > size - at - 12) {
            LOGE << "a PNG chunk at byte " << at << " claims " << length
                 << " bytes, more than the file holds: " << path;
            return false;
        }
        if (head.mid(4) == "IEND")
            break;
        at += 12 + length;
    }
    return true;
}

QByteArray replacePngTexts(const QByteArray& png, const QList<QPair<QByteArray, QString>>& texts, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (!png.startsWith(c_PngSignature))
        return fail(QStringLiteral("not a valid PNG"));
    // Keywords with an empty value are listed too: their old chunks are dropped and no new one is
    // written, which is how a text is removed.
    QList<QByteArray> keywords;
    for (const auto& text : texts)
        keywords << text.first;
    QByteArray out = c_PngSignature;
    bool inserted = false;
    qint64 i = c_PngSignature.size();
    const qint64 size = png.size();
    auto word = [&png](qint64 at) {
        return (quint32(quint8(png[int(at)])) << 24) | (quint32(quint8(png[int(at + 1)])) << 16) |
            (quint32(quint8(png[int(at + 2)])) << 8) | quint32(quint8(png[int(at + 3)]));
    };
    for (;;) {
        // The smallest chunk takes 12 bytes; this check also keeps word() inside the array.
        if (i + 12 > size)
            return fail(QStringLiteral("truncated PNG chunk at byte %1").arg(i));
        const qint64 length = word(i);
        if (length > size - i - 12)
            return fail(QStringLiteral("PNG chunk extends past end of file at byte %1").arg(i));
        const QByteArray type = png.mid(int(i + 4), 4);
        const QByteArray data = png.mid(int(i + 8), int(length));
        const qint64 end = i + 12 + length;
        // Image data may be split over several IDAT chunks, so the flag limits the insertion to
        // the first.
        if (type == "IDAT" && !inserted) {
            for (const auto& text : texts) {
                if (text.second.isEmpty())
                    continue;
                // keyword, NUL, no compression (flag 0, method 0), no
                // language tag, no translated keyword, then the UTF-8 text
                out.append(pngChunk("iTXt", text.first + QByteArray(5, '\0') + text.second.toUtf8()));
            }
            inserted = true;
        }
        // In all three text chunk types the keyword comes first and ends at a NUL, so one
        // comparison serves them all. Old texts behind the image data are dropped as well.
        const bool isText = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (!(isText && keywords.contains(data.left(data.indexOf('\0')))))
            out.append(png.mid(int(i), int(end - i)));
        i = end;
        // Bytes after IEND are not carried over.
        if (type == "IEND")
            break;
    }
    // Without an IDAT the new texts were never placed, so this fails instead of returning an image
    // that lost its old ones.
    if (!inserted)
        return fail(QStringLiteral("no image data found in PNG"));
    return out;
}

QString PngMediaMetadataUpdater::readMetadata() const
{
    if (!pngChunksFitFile(m_filePath))
        return QString(QLatin1String(""));
    QImageReader reader(m_filePath, "png");
    if (!reader.canRead()) {
        LOGE << "failed to read: " << m_filePath << " error: " << reader.errorString();
        return QString(QLatin1String(""));
    }
    return reader.text(QStringLiteral("Description"));
}

bool PngMediaMetadataUpdater::writeMetadata(const QString& description, const QString& authors,
                                            const QString& copyright)
{
    QByteArray old;
    if (!readWhole(m_filePath, old) || !pngChunksFitFile(m_filePath))
        return false;
    QImageReader reader(m_filePath, "png");
    // All three keywords are passed on below, which drops their old chunks; a null argument is
    // therefore replaced by the file's present value first.
    const QString authorsValue = authors.isNull() ? reader.text(QStringLiteral("Authors")) : authors;
    const QString copyrightValue = copyright.isNull() ? reader.text(QStringLiteral("Copyright")) : copyright;
    QString error;
    const QByteArray out = replacePngTexts(
        old, {{"Copyright", copyrightValue}, {"Authors", authorsValue}, {"Description", description}}, &error);
    if (out.isEmpty()) {
        LOGE << error << ": " << m_filePath;
        return false;
    }
    // Renamed over the still: at every moment one whole image is at the path.
    AtomicFile file(m_filePath);
    // A result other than Failed counts as written.
    return file.write(out, false) != AtomicFile::Result::Failed;
}
