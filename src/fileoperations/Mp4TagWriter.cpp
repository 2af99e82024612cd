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

// Trimming the index of a clip cut short to the samples wholly in its file.

quint32 get32(const QByteArray& bytes, int at)
{
    return quint32(readBe(reinterpret_cast<const unsigned char*>(bytes.constData()) + at, 4));
}

quint64 get64(const QByteArray& bytes, int at)
{
    return readBe(reinterpret_cast<const unsigned char*>(bytes.constData()) + at, 8);
}

void put32(QByteArray& bytes, int at, quint64 value)
{
    bytes.replace(at, 4, be32(quint32(value)));
}

void put64(QByteArray& bytes, int at, quint64 value)
{
    put32(bytes, at, value >> 32);
    put32(bytes, at + 4, value & 0xFFFFFFFFu);
}

// The duration field of a full box whose version 0 has 32-bit times and
// version 1 64-bit ones (mvhd, mdhd: the time scale before it; tkhd: the
// track id and a reserved word before it).
struct DurationField {
    int at = 0;
    bool wide = false;
};

DurationField durationField(const QByteArray& body, const QByteArray& type)
{
    const bool wide = !body.isEmpty() && body[0] == 1;
    if (type == "tkhd")
        return {wide ? 28 : 20, wide};
    return {wide ? 24 : 16, wide};
}

void writeDuration(QByteArray& body, const QByteArray& type, quint64 value)
{
    const DurationField f = durationField(body, type);
    if (body.size() < f.at + (f.wide ? 8 : 4))
        return;
    if (f.wide)
        put64(body, f.at, value);
    else
        put32(body, f.at, qMin<quint64>(value, 0xFFFFFFFFu));
}

// The time scale of an mvhd or mdhd body (after the two times, 32 or 64
// bits each by version); 0 when the box is too short to hold it.
quint32 timeScale(const QByteArray& body)
{
    const int at = !body.isEmpty() && body[0] == 1 ? 20 : 12;
    return body.size() >= at + 8 ? get32(body, at) : 0;
}

// Rebuilds each child of body (from `first` on) through edit(type, child's
// body, rebuilt body), which leaves the body as it is unless it changes it.
template <typename Edit>
bool editChildren(const QByteArray& body, int first, Edit edit, QByteArray& out)
{
    QVector<Box> children;
    if (!readChildren(body, first, body.size(), children))
        return false;
    out = body.left(first);
    for (const Box& child : children) {
        QByteArray content = body.mid(int(child.offset + c_HeaderBytes), int(child.size - c_HeaderBytes));
        if (!edit(child.type, content))
            return false;
        out += box(child.type, content);
    }
    return true;
}

QByteArray childBody(const QByteArray& body, const QByteArray& type)
{
    QVector<Box> children;
    if (!readChildren(body, 0, body.size(), children))
        return QByteArray();
    for (const Box& child : children)
        if (child.type == type)
            return body.mid(int(child.offset + c_HeaderBytes), int(child.size - c_HeaderBytes));
    return QByteArray();
}

// One track's sample table as far as the cut needs it.
struct Samples {
    QVector<quint32> sizes;
    QVector<qint64> offsets; // each sample's place in the file
    QVector<quint32> chunkFirst; // each chunk's first sample (from 0)
    QVector<quint32> chunkDescription; // each chunk's sample description index
    bool reordered = false; // composition offsets (ctts): frames out of order
    bool allSync = true; // no stss: every sample a key frame
    QVector<quint32> syncs; // 1-based
};

bool readSamples(const QByteArray& stbl, Samples& t)
{
    const QByteArray stsz = childBody(stbl, "stsz");
    const QByteArray stsc = childBody(stbl, "stsc");
    QByteArray offsets = childBody(stbl, "stco");
    const bool wide = offsets.isEmpty();
    if (wide)
        offsets = childBody(stbl, "co64");
    if (stsz.size() < 12 || stsc.size() < 8 || offsets.size() < 8)
        return false;
    const quint32 fixed = get32(stsz, 4);
    const quint32 count = get32(stsz, 8);
    // 2^24 samples are 155 hours at 30 frames a second: anything more is
    // no index of this recorder's.
    if (count > (1u << 24) || (fixed == 0 && quint64(stsz.size()) < 12 + 4 * quint64(count)))
        return false;
    for (quint32 i = 0; i < count; ++i)
        t.sizes.append(fixed ? fixed : get32(stsz, 12 + 4 * int(i)));
    const quint32 chunks = get32(offsets, 4);
    const quint32 runs = get32(stsc, 4);
    if (quint64(offsets.size()) < 8 + (wide ? 8u : 4u) * quint64(chunks) ||
        quint64(stsc.size()) < 8 + 12 * quint64(runs))
        return false;
    quint32 sample = 0;
    for (quint32 run = 0; run < runs; ++run) {
        const quint32 firstChunk = get32(stsc, 8 + 12 * int(run));
        const quint32 perChunk = get32(stsc, 12 + 12 * int(run));
        const quint32 description = get32(stsc, 16 + 12 * int(run));
        const quint32 next = run + 1 < runs ? get32(stsc, 8 + 12 * int(run + 1)) : chunks + 1;
        if (firstChunk < 1 || next < firstChunk || next > chunks + 1)
            return false;
        for (quint32 chunk = firstChunk; chunk < next; ++chunk) {
            qint64 at =
                wide ? qint64(get64(offsets, 8 + 8 * int(chunk - 1))) : qint64(get32(offsets, 8 + 4 * int(chunk - 1)));
            t.chunkFirst.append(sample);
            t.chunkDescription.append(description);
            for (quint32 i = 0; i < perChunk && sample < count; ++i, ++sample) {
                t.offsets.append(at);
                at += t.sizes[int(sample)];
            }
        }
    }
    if (sample != count)
        return false;
    t.reordered = !childBody(stbl, "ctts").isEmpty();
    const QByteArray stss = childBody(stbl, "stss");
    t.allSync = stss.size() < 8;
    if (!t.allSync) {
        const quint32 entries = get32(stss, 4);
        if (quint64(stss.size()) < 8 + 4 * quint64(entries))
            return false;
        for (quint32 i = 0; i < entries; ++i)
            t.syncs.append(get32(stss, 8 + 4 * int(i)));
    }
    return true;
}

// How many samples to keep: those wholly below limit; with frames out of
// order only up to the last key frame among them, as a frame after it may
// refer to one that is missing.
int samplesToKeep(const Samples& t, qint64 limit)
{
    int whole = 0;
    while (whole < t.sizes.size() && t.offsets[whole] + t.sizes[whole] <= limit)
        ++whole;
    if (whole == t.sizes.size() || !t.reordered)
        return whole;
    int keep = 0;
    for (quint32 sync : t.syncs)
        if (int(sync) - 1 <= whole)
            keep = qMax(keep, int(sync) - 1);
    return t.allSync ? whole : keep;
}

// The sample table body with only the first n samples, and their duration
// in the track's time scale.
bool trimSampleTable(const QByteArray& stbl, const Samples& t, int n, QByteArray& out, quint64& duration)
{
    duration = 0;
    return editChildren(
        stbl, 0,
        [&](const QByteArray& type, QByteArray& body) {
            if (body.size() < 8)
                return true;
            const QByteArray head = body.left(4);
            if (type == "stts" || type == "ctts") {
                // Runs of (count, value) up to n samples.
                QByteArray runs;
                quint32 entries = 0;
                quint32 left = quint32(n);
                const quint32 count = get32(body, 4);
                for (quint32 i = 0; i < count && left > 0 && 16 + 8 * int(i) <= body.size(); ++i) {
                    const quint32 take = qMin(left, get32(body, 8 + 8 * int(i)));
                    const quint32 value = get32(body, 12 + 8 * int(i));
                    if (type == "stts")
                        duration += quint64(take) * value;
                    runs += be32(take) + be32(value);
                    ++entries;
                    left -= take;
                }
                body = head + be32(entries) + runs;
            } else if (type == "stss") {
                QByteArray kept;
                quint32 entries = 0;
                for (quint32 sync : t.syncs)
                    if (int(sync) <= n) {
                        kept += be32(sync);
                        ++entries;
                    }
                body = head + be32(entries) + kept;
            } else if (type == "stsz") {
                const quint32 fixed = get32(body, 4);
                body = head + be32(fixed) + be32(quint32(n)) + (fixed ? QByteArray() : body.mid(12, 4 * n));
            } else if (type == "sdtp") {
                body = body.left(4 + n); // a byte per sample
            } else if (type == "stsc" || type == "stco" || type == "co64") {
                int chunks = 0;
                while (chunks < t.chunkFirst.size() && int(t.chunkFirst[chunks]) < n)
                    ++chunks;
                if (type == "stsc") {
                    QByteArray runs;
                    quint32 entries = 0;
                    quint32 lastCount = 0;
                    quint32 lastDescription = 0;
                    for (int c = 0; c < chunks; ++c) {
                        const int end = c + 1 < t.chunkFirst.size() ? int(t.chunkFirst[c + 1]) : t.sizes.size();
                        const quint32 inChunk = quint32(qMin(end, n) - int(t.chunkFirst[c]));
                        if (entries == 0 || inChunk != lastCount || t.chunkDescription[c] != lastDescription) {
                            runs += be32(quint32(c + 1)) + be32(inChunk) + be32(t.chunkDescription[c]);
                            ++entries;
                            lastCount = inChunk;
                            lastDescription = t.chunkDescription[c];
                        }
                    }
                    body = head + be32(entries) + runs;
                } else {
                    const int width = type == "co64" ? 8 : 4;
                    body = head + be32(quint32(chunks)) + body.mid(8, width * chunks);
                }
            }
            return true;
        },
        out);
}

// The edits that show media (not the empty ones) end with the track
// (elst entries: duration, media time, rate; 32- or 64-bit by version).
void trimEdits(QByteArray& elst, quint64 trackDuration)
{
    if (elst.size() < 8)
        return;
    const bool wide = elst.at(0) == 1;
    const int entry = wide ? 20 : 12;
    const quint32 entries = get32(elst, 4);
    quint64 start = 0;
    for (quint32 i = 0; i < entries && 8 + entry * int(i + 1) <= elst.size(); ++i) {
        const int at = 8 + entry * int(i);
        const quint64 span = wide ? get64(elst, at) : get32(elst, at);
        const qint64 media = wide ? qint64(get64(elst, at + 8)) : qint64(qint32(get32(elst, at + 4)));
        if (media >= 0) {
            const quint64 cut = trackDuration > start ? qMin(span, trackDuration - start) : 0;
            if (wide)
                put64(elst, at, cut);
            else
                put32(elst, at, cut);
        }
        start += span;
    }
}

struct TrimmedIndex {
    QByteArray moov;
    bool changed = false;
    int samples = 0; // kept, of every track
    double seconds = 0;
    qint64 mediaEnd = 0; // where the last kept sample ends
};

// The index box with each track cut to its samples wholly below limit (the
// file's size), its durations (track, media, edit, movie) cut with it.
bool trimMoov(const QByteArray& moov, qint64 headerBytes, qint64 limit, TrimmedIndex& trimmed)
{
    const QByteArray body = moov.mid(int(headerBytes));
    const quint32 movieScale = timeScale(childBody(body, "mvhd"));
    if (movieScale == 0)
        return false;
    quint64 movieDuration = 0;
    QByteArray rebuilt;
    const bool ok = editChildren(
        body, 0,
        [&](const QByteArray& type, QByteArray& trak) {
            if (type != "trak")
                return true;
            const QByteArray mdia = childBody(trak, "mdia");
            const QByteArray mdhd = childBody(mdia, "mdhd");
            const QByteArray stbl = childBody(childBody(mdia, "minf"), "stbl");
            Samples samples;
            const quint32 mediaScale = timeScale(mdhd);
            if (mediaScale == 0 || !readSamples(stbl, samples))
                return false;
            const int keep = samplesToKeep(samples, limit);
            trimmed.samples += keep;
            for (int i = 0; i < keep; ++i)
                trimmed.mediaEnd = qMax(trimmed.mediaEnd, samples.offsets[i] + samples.sizes[i]);
            trimmed.changed = trimmed.changed || keep < samples.sizes.size();
            QByteArray newStbl;
            quint64 mediaDuration = 0;
            if (!trimSampleTable(stbl, samples, keep, newStbl, mediaDuration))
                return false;
            const quint64 trackDuration = mediaDuration * movieScale / mediaScale;
            movieDuration = qMax(movieDuration, trackDuration);
            auto editMedia = [&](const QByteArray& mediaType, QByteArray& content) {
                if (mediaType == "mdhd") {
                    writeDuration(content, mediaType, mediaDuration);
                } else if (mediaType == "minf") {
                    QByteArray minf;
                    if (!editChildren(
                            content, 0,
                            [&](const QByteArray& minfType, QByteArray& child) {
                                if (minfType == "stbl")
                                    child = newStbl;
                                return true;
                            },
                            minf))
                        return false;
                    content = minf;
                }
                return true;
            };
            QByteArray newTrak;
            if (!editChildren(
                    trak, 0,
                    [&](const QByteArray& trakType, QByteArray& content) {
                        if (trakType == "tkhd") {
                            writeDuration(content, trakType, trackDuration);
                        } else if (trakType == "edts") {
                            QByteArray edts;
                            if (!editChildren(
                                    content, 0,
                                    [&](const QByteArray& edtsType, QByteArray& elst) {
                                        if (edtsType == "elst")
                                            trimEdits(elst, trackDuration);
                                        return true;
                                    },
                                    edts))
                                return false;
                            content = edts;
                        } else if (trakType == "mdia") {
                            QByteArray newMdia;
                            if (!editChildren(content, 0, editMedia, newMdia))
                                return false;
                            content = newMdia;
                        }
                        return true;
                    },
                    newTrak))
                return false;
            trak = newTrak;
            return true;
        },
        rebuilt);
    if (!ok)
        return false;
    QByteArray out;
    if (!editChildren(
            rebuilt, 0,
            [&](const QByteArray& type, QByteArray& content) {
                if (type == "mvhd")
                    writeDuration(content, type, movieDuration);
                return true;
            },
            out))
        return false;
    trimmed.moov = box("moov", out);
    trimmed.seconds = double(movieDuration) / movieScale;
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
    return rewriteIndex([&](const QByteArray& old, qint64 header, qint64, QByteArray& fresh) {
        return rebuildMoov(old, header, Tags{description, authors, copyright}, fresh);
    });
}

bool Mp4TagWriter::keepWholeSamples(double* seconds, qint64* mediaEnd)
{
    bool none = false;
    const bool ok = rewriteIndex([&](const QByteArray& old, qint64 header, qint64 fileSize, QByteArray& fresh) {
        TrimmedIndex trimmed;
        if (!trimMoov(old, header, fileSize, trimmed))
            return false;
        none = trimmed.samples == 0;
        *seconds = trimmed.seconds;
        *mediaEnd = trimmed.mediaEnd;
        fresh = trimmed.changed ? trimmed.moov : QByteArray();
        return !none;
    });
    if (!ok && none)
        m_error = QStringLiteral("no whole frame in %1").arg(m_path);
    return ok;
}

bool Mp4TagWriter::rewriteIndex(const IndexRebuild& rebuild)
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
    if (!rebuild(old, moov.header, fileSize, fresh))
        return fail(QStringLiteral("malformed index box in %1").arg(m_path));
    m_unreadable = false;
    if (fresh.isEmpty())
        return true; // nothing to change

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
