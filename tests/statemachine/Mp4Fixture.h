// Hand-made MP4 box trees: just the boxes the sequence-parameter-set search
// walks, with the payload sizes of the real records.
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace mp4 {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray box(const char* type, const QByteArray& payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// The 64-bit form: size 1, then the size after the type.
inline QByteArray box64(const char* type, const QByteArray& payload)
{
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + payload.size())) + payload;
}

// A sequence parameter set NAL unit (type 7) with some body bytes.
inline QByteArray sps()
{
    return QByteArray::fromHex("6764001eacd940a02ff9610000030001");
}

// "avcC": version, profile, compatibility, level, length size, then one set.
inline QByteArray avcC(const QByteArray& set, int count = 1)
{
    return box("avcC",
               QByteArray::fromHex("0164001eff") + char(0xe0 | count) + QByteArray(1, char(set.size() >> 8)) +
                   QByteArray(1, char(set.size() & 0xff)) + set);
}

// A sample entry of `format` with the 78 fixed bytes of a visual entry.
inline QByteArray sampleEntry(const char* format, const QByteArray& children)
{
    return box(format, QByteArray(78, '\0') + children);
}

// "stsd" with its version, flags and entry count, then the entry.
inline QByteArray stsd(const QByteArray& entry)
{
    return box("stsd", be32(0) + be32(1) + entry);
}

// "mdhd" version 0 with a time scale; "stts" with one (count, delta) entry.
inline QByteArray mdhd(quint32 timescale)
{
    return box("mdhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(0) + be32(0));
}
inline QByteArray stts(quint32 delta)
{
    return box("stts", be32(0) + be32(1) + be32(10) + be32(delta));
}

// moov/trak/mdia/(mdhd, minf/stbl/(stsd, stts)) around one sample entry.
inline QByteArray moov(const QByteArray& entry, quint32 timescale = 12800, quint32 delta = 512)
{
    const QByteArray stbl = box("stbl", stsd(entry) + stts(delta));
    return box("moov", box("trak", box("mdia", mdhd(timescale) + box("minf", stbl))));
}

inline QByteArray h264Moov(const QByteArray& set = sps())
{
    return moov(sampleEntry("avc1", avcC(set)));
}

} // namespace mp4
