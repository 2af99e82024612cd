// Writes the three tags of an MP4 file (item atoms "desc", "©enc" and "cprt"
// below moov/udta/meta/ilst) without moving any media data, so that a kill
// or a power cut at any moment leaves the file playable with either its old
// or its new tags.
//
// A recording's index (moov) sits at the head of the file in the room the
// muxer reserves for it, between free boxes. The new index, the old one with
// its tag list replaced, is written into the free room beside the old one,
// where no reader looks, and then one 8-byte box header is rewritten: it
// turns the old index and the free room before the new one into a single
// free box (or, with the new index before the old one, makes the new one a
// box and covers the old one by the free box that follows it). An 8-byte
// write inside one 512-byte sector either happens or not, and the chunk
// offsets of the media data stay as they are. An index at the end of its
// file (files made by other writers) gets its new copy appended the same way;
// an index with no free room beside it (a file packed for streaming) is
// rewritten on a copy of the file that is synced and renamed over it. The
// same switch cuts the index of a clip whose writing was cut short.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Mp4TagWriter {
public:
    explicit Mp4TagWriter(const QString& path);

    // The description is always written; a null authors or copyright keeps
    // the file's value, an empty one removes it. The older description item
    // ("©des", which the muxer writes while recording) is removed once "desc"
    // holds the text. False, with errorText(), when the file is left as it
    // was.
    bool write(const QString& description, const QString& authors, const QString& copyright);
    QString errorText() const { return m_error; }
    // The last write failed before it changed anything: the file could not
    // be opened or is not an MP4 file this writer can read.
    bool unreadable() const { return m_unreadable; }

    // For a clip whose writing was cut short (the disc full) after its
    // index named frames whose bytes never reached the file: the index is
    // rewritten the same way to name only the frames wholly in the file
    // (with frames out of order, only up to the last key frame among them),
    // its durations cut with it. seconds: what it names then; mediaEnd:
    // where the last byte of those frames ends. False, with errorText(),
    // when the file is left as it was or holds no whole frame.
    bool keepWholeSamples(double* seconds, qint64* mediaEnd);

    // For the tests of what a kill leaves: the write stops, as if killed,
    // before its n-th change of the file (counted from 0); -1 never stops.
    void stopBeforeChange(int n) { m_stopBefore = n; }

private:
    bool fail(const QString& text);
    // Replaces the file's index by what rebuild makes of it (the old box,
    // its header's size, the file's size → the new box, empty to leave the
    // file as it is); false from rebuild: a malformed index.
    using IndexRebuild = std::function<bool(const QByteArray&, qint64, qint64, QByteArray&)>;
    bool rewriteIndex(const IndexRebuild& rebuild);

    QString m_path;
    QString m_error;
    int m_stopBefore = -1;
    bool m_unreadable = false;
};
