// The outside programs that judge stored media: ffprobe and ffmpeg, the
// GStreamer demuxer, rdjpgcom and exiftool. Each runs with a watchdog.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

struct PeerRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline PeerRun runPeer(const QString& program, const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    PeerRun run;
    if (!process.waitForStarted(5000))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// ffprobe's view of the file's first video stream and its container tags.
struct Probed {
    bool ok = false;
    double duration = 0;
    int frames = 0;
    QString profile, colorRange, colorSpace, colorTransfer, colorPrimaries;
    QJsonObject tags;
};

inline Probed ffprobe(const QString& path)
{
    const PeerRun run = runPeer("ffprobe",
                                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=profile,nb_read_frames,color_range,color_space,color_transfer,"
                                 "color_primaries:format=duration:format_tags",
                                 "-of", "json", path});
    Probed p;
    if (run.exitCode != 0)
        return p;
    const QJsonObject root = QJsonDocument::fromJson(run.out).object();
    const QJsonObject stream = root["streams"].toArray().at(0).toObject();
    const QJsonObject format = root["format"].toObject();
    p.ok = !stream.isEmpty();
    p.duration = format["duration"].toString().toDouble();
    p.frames = stream["nb_read_frames"].toString().toInt();
    p.profile = stream["profile"].toString();
    p.colorRange = stream["color_range"].toString();
    p.colorSpace = stream["color_space"].toString();
    p.colorTransfer = stream["color_transfer"].toString();
    p.colorPrimaries = stream["color_primaries"].toString();
    p.tags = format["tags"].toObject();
    return p;
}

// The frames of the file's first video stream in the order they are
// stored, as ffprobe finds them: where each stands, its size, whether it is
// a key frame. Empty when ffprobe fails.
struct Packet {
    qint64 pos = 0;
    qint64 size = 0;
    bool key = false;
};

inline QList<Packet> packets(const QString& path)
{
    const PeerRun run = runPeer(
        "ffprobe",
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size,flags", "-of", "csv=p=0", path});
    QList<Packet> found;
    if (run.exitCode != 0)
        return found;
    for (const QByteArray& line : run.out.trimmed().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 3)
            found.append({fields[1].toLongLong(), fields[0].toLongLong(), fields[2].startsWith('K')});
    }
    return found;
}

// The GStreamer demuxer and decoder read the file to its end.
inline bool qtdemuxPlays(const QString& path)
{
    return runPeer("gst-launch-1.0",
                   {"-q", "filesrc", "location=" + path, "!", "qtdemux", "!", "h264parse", "!", "avdec_h264", "!",
                    "fakesink"})
               .exitCode == 0;
}

// Every frame of a 1024 x 768 clip in a raw pixel format of ffmpeg's
// (bytes a pixel: "gray" 1, "rgb24" 3).
inline QList<QByteArray> decodeFrames(const QString& path, const QString& format, int bytesPerPixel)
{
    const PeerRun run =
        runPeer("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", format, "-"}, 60000);
    QList<QByteArray> frames;
    const int size = 1024 * 768 * bytesPerPixel;
    for (int at = 0; run.exitCode == 0 && at + size <= run.out.size(); at += size)
        frames << run.out.mid(at, size);
    return frames;
}

// The luminance of every frame, 1024 x 768 bytes each.
inline QList<QByteArray> decodeLuma(const QString& path)
{
    return decodeFrames(path, QStringLiteral("gray"), 1);
}
