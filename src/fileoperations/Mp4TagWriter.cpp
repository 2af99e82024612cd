#include "fileoperations/Mp4TagWriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An index is a few hundred kilobytes even for an hour of video (about 140
// bytes a second); anything far larger is not one this writer should load.
constexpr qint64 c_MaxIndexBytes = 64 * 1024 * 1024;
constexpr qint64 c_HeaderBytes = 8;
// The type word of a UTF-8 text in an item's data box, then a locale of 0.
const char c_Utf8Data[8] = {0, 0, 0, 1, 0, 0, 0, 0};

const QByteArray c_Description("desc");
const QByteArray c_OldDescription("\251des");
const QByteArray c_EncodedBy("\251enc");
const QByteArray c_Copyright("cprt");

struct Box {
    qint64 offset = 0; // from the start of the file, or of the parent's bytes
    qint64 size = 0;
    qint64 header = c_HeaderBytes;
    QByteArray type;
};

quint64 readBe(const unsigned char* bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

QByteArray header(qint64 size, const QByteArray& type)
{
    return be32(quint32(size)) + type;
}

QByteArray box(const QByteArray& type, const QByteArray& body)
{
    return header(body.size() + c_HeaderBytes, type) + body;
}

bool isFree(const Box& b)
{
    return b.type == "free" || b.type == "skip";
}

bool preadAll(int fd, char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool pwriteAll(int fd, const QByteArray& bytes, qint64 offset)
{
    const char* data = bytes.constData();
    qint64 size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// The top-level boxes of a file; false unless they fill it exactly.
bool readTopLevel(int fd, qint64 fileSize, QVector<Box>& boxes)
{
    qint64 at = 0;
    while (at < fileSize) {
        unsigned char h[16];
        if (fileSize - at < c_HeaderBytes || !preadAll(fd, reinterpret_cast<char*>(h), c_HeaderBytes, at))
            return false;
        Box b;
        b.offset = at;
        b.type = QByteArray(reinterpret_cast<const char*>(h + 4), 4);
        quint64 size = readBe(h, 4);
        if (size == 1) {
            if (fileSize - at < 16 || !preadAll(fd, reinterpret_cast<char*>(h + 8), 8, at + 8))
                return false;
            size = readBe(h + 8, 8);
            b.header = 16;
        } else if (size == 0) {
            size = quint64(fileSize - at); // to the end of the file
        }
        if (size < quint64(b.header) || size > quint64(fileSize - at))
            return false;
        b.size = qint64(size);
        boxes.append(b);
        at += b.size;
    }
    return true;
}

// The boxes in bytes[begin, end); false unless they fill it exactly.
bool readChildren(const QByteArray& bytes, int begin, int end, QVector<Box>& children)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    int at = begin;
    while (at < end) {
        if (end - at < c_HeaderBytes)
            return false;
        quint64 size = readBe(data + at, 4);
        if (size == 0)
            size = quint64(end - at);
        if (size < quint64(c_HeaderBytes) || size > quint64(end - at))
            return false;
        Box b;
        b.offset = at;
        b.size = qint64(size);
        b.type = bytes.mid(at + 4, 4);
        children.append(b);
        at += int(size);
    }
    return true;
}

QByteArray textItem(const QByteArray& atom, const QString& text)
{
    return box(atom, box("data", QByteArray(c_Utf8Data, 8) + text.toUtf8()));
}

// The edits of one write.
struct Tags {
    QString description, authors, copyright;
};

bool rebuildIlst(const QByteArray& body, const Tags& tags, QByteArray& out)
{
    QVector<Box> items;
    if (!readChildren(body, 0, body.size(), items))
        return false;
    out.clear();
    for (const Box& item : items) {
        const bool replaced = item.type == c_Description || item.type == c_OldDescription ||
            (item.type == c_EncodedBy && !tags.authors.isNull()) ||
            (item.type == c_Copyright && !tags.copyright.isNull());
        if (!replaced)
            out += body.mid(int(item.offset), int(item.size));
    }
    out += textItem(c_Description, tags.description);
    if (!tags.authors.isEmpty())
        out += textItem(c_EncodedBy, tags.authors);
    if (!tags.copyright.isEmpty())
        out += textItem(c_Copyright, tags.copyright);
    return true;
}

// The handler box a tag list's meta box carries ("mdir", "appl").
QByteArray metadataHandler()
{
    QByteArray body(4 + 4, 0); // version and flags, pre-defined
    body += "mdir";
    body += "appl";
    body += QByteArray(8 + 1, 0); // reserved, an empty name
    return box("hdlr", body);
}

// Replaces the child of type `type` in the box body (from `first` on) by
// what edit makes of its body, or appends one made from an empty body.
template <typename Edit>
bool rebuildChild(const QByteArray& body, int first, const QByteArray& type, Edit edit, QByteArray& out)
{
    QVector<Box> children;
    if (!readChildren(body, first, body.size(), children))
        return false;
    out = body.left(first);
    bool found = false;
    for (const Box& child : children) {
        if (child.type == type && !found) {
            found = true;
            QByteArray rebuilt;
            if (!edit(body.mid(int(child.offset + c_HeaderBytes), int(child.size - c_HeaderBytes)), rebuilt))
                return false;
            out += box(type, rebuilt);
        } else {
            out += body.mid(int(child.offset), int(child.size));
        }
    }
    if (!found) {
        QByteArray made;
        if (!edit(QByteArray(), made))
            return false;
        out += box(type, made);
    }
    return true;
}

bool rebuildMeta(const QByteArray& body, const Tags& tags, QByteArray& out)
{
    // The ISO meta box starts with version and flags; an older QuickTime one
    // starts with its first child.
    QByteArray full = body;
    if (full.isEmpty())
        full = QByteArray(4, 0) + metadataHandler();
    const int first = full.mid(4, 4) == "hdlr" ? 0 : 4;
    return rebuildChild(
        full, first, "ilst",
        [&tags](const QByteArray& ilst, QByteArray& made) { return rebuildIlst(ilst, tags, made); }, out);
}

bool rebuildUdta(const QByteArray& body, const Tags& tags, QByteArray& out)
{
    return rebuildChild(
        body, 0, "meta", [&tags](const QByteArray& meta, QByteArray& made) { return rebuildMeta(meta, tags, made); },
        out);
}

// The whole new index box from the old one.
bool rebuildMoov(const QByteArray& moov, qint64 headerBytes, const Tags& tags, QByteArray& out)
{
    const QByteArray body = moov.mid(int(headerBytes));
    QByteArray rebuilt;
    if (!rebuildChild(
            body, 0, "udta",
            [&tags](const QByteArray& udta, QByteArray& made) { return rebuildUdta(udta, tags, made); }, rebuilt))
        return false;
    out = box("moov", rebuilt);
    return true;
}

QString cause()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Mp4TagWriter::Mp4TagWriter(const QString& path)
    : m_path(path)
{
}

bool Mp4TagWriter::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool Mp4TagWriter::write(const QString& description, const QString& authors, const QString& copyright)
{
    m_error.clear();
    m_unreadable = true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(m_path, cause()));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(QStringLiteral("not a regular file: %1").arg(m_path));
    const qint64 fileSize = info.st_size;

    QVector<Box> boxes;
    if (!readTopLevel(fd, fileSize, boxes))
        return fail(QStringLiteral("not an MP4 file: %1").arg(m_path));
    int i = -1;
    for (int k = 0; k < boxes.size(); ++k) {
        if (boxes[k].type == "moov") {
            if (i >= 0)
                return fail(QStringLiteral("two index boxes in %1").arg(m_path));
            i = k;
        }
    }
    if (i < 0)
        return fail(QStringLiteral("no index box in %1").arg(m_path));
    const Box moov = boxes[i];
    if (moov.size > c_MaxIndexBytes)
        return fail(QStringLiteral("index box of %1 bytes in %2").arg(moov.size).arg(m_path));
    QByteArray old(int(moov.size), 0);
    if (!preadAll(fd, old.data(), moov.size, moov.offset))
        return fail(QStringLiteral("cannot read %1: %2").arg(m_path, cause()));
    QByteArray fresh;
    if (!rebuildMoov(old, moov.header, Tags{description, authors, copyright}, fresh))
        return fail(QStringLiteral("malformed index box in %1").arg(m_path));
    m_unreadable = false;

    // The free room on either side of the index.
    const qint64 o = moov.offset;
    const qint64 m = moov.size;
    const qint64 n = fresh.size();
    int after = i + 1;
    while (after < boxes.size() && isFree(boxes[after]))
        ++after;
    int before = i;
    while (before > 0 && isFree(boxes[before - 1]))
        --before;
    const qint64 roomStart = boxes[before].offset;
    const qint64 roomEnd = after < boxes.size() ? boxes[after].offset : fileSize;
    const bool headersPlain = std::all_of(boxes.begin() + before, boxes.begin() + after,
                                          [](const Box& b) { return b.header == c_HeaderBytes; });

    int changes = 0;
    auto change = [&](qint64 offset, const QByteArray& bytes) {
        if (changes++ == m_stopBefore) {
            m_error = QStringLiteral("stopped");
            return false;
        }
        // Each change reaches the disk before the next one is made: the
        // switch must never overtake the new index.
        if (!pwriteAll(fd, bytes, offset) || ::fdatasync(fd) != 0) {
            m_error = QStringLiteral("cannot write %1: %2").arg(m_path, cause());
            return false;
        }
        return true;
    };

    if (headersPlain && roomEnd - (o + m) >= n + c_HeaderBytes) {
        // After the old index: one free box over the room, the new index at
        // its end, then the old index and the room before the new one become
        // one free box.
        const qint64 q = roomEnd - n;
        if (after != i + 2 && !change(o + m, header(roomEnd - (o + m), "free")))
            return false;
        return change(q, fresh) && change(o, header(q - o, "free"));
    }
    if (headersPlain && o - roomStart >= n + c_HeaderBytes) {
        // Before it: one free box over the room, the new index's body and a
        // free box over the rest up to the old index's end written inside
        // it, then the header that makes the new index a box.
        const qint64 a = roomStart;
        if (before != i - 1 && !change(a, header(o - a, "free")))
            return false;
        return change(a + c_HeaderBytes, fresh.mid(int(c_HeaderBytes)) + header(o + m - (a + n), "free")) &&
            change(a, fresh.left(int(c_HeaderBytes)));
    }

    // No room beside the index: a copy of the file, with the old index made
    // free and the new one appended, replaces it by a rename.
    if (moov.header != c_HeaderBytes)
        return fail(QStringLiteral("no room for the tags of %1").arg(m_path));
    const QByteArray temporary = path + ".XXXXXX";
    QByteArray name = temporary;
    const int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0)
        return fail(QStringLiteral("cannot create a copy of %1: %2").arg(m_path, cause()));
    auto abandon = [&](const QString& text) {
        m_error = text;
        ::close(out);
        ::unlink(name.constData());
        return false;
    };
    ::fchmod(out, info.st_mode & 07777);
    off_t inOffset = 0;
    while (inOffset < fileSize) {
        const ssize_t copied = ::copy_file_range(fd, &inOffset, out, nullptr, size_t(fileSize - inOffset), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            return abandon(QStringLiteral("cannot copy %1: %2").arg(m_path, cause()));
    }
    if (!pwriteAll(out, fresh, fileSize) || !pwriteAll(out, header(m, "free"), o) || ::fsync(out) != 0)
        return abandon(QStringLiteral("cannot write a copy of %1: %2").arg(m_path, cause()));
    if (changes++ == m_stopBefore) {
        ::close(out);
        return fail(QStringLiteral("stopped"));
    }
    if (::close(out) != 0 || std::rename(name.constData(), path.constData()) != 0) {
        const QString text = QStringLiteral("cannot replace %1: %2").arg(m_path, cause());
        ::unlink(name.constData());
        return fail(text);
    }
    const int dir =
        ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
