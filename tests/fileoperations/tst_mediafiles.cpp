// The metadata inside stored files, read back by programs that are not ours:
// MP4 tags by ffprobe (and the file still plays in qtdemux, its media data
// where it was, whatever moment a write is cut off at), JPEG comment
// segments by rdjpgcom and exiftool; the JPEG rewrite replaces the file by a
// rename and refuses what it cannot parse, leaving the file as it was.
#include "LogCapture.h"
#include "MediaPeers.h"
#include "TestRoot.h"

#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/Mp4TagWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

namespace {

const QString c_Text = QStringLiteral("MetadataCURRENT_TIME=Dec/14/2026-16:22:59-UTC`GUID=abc`Scaling=250000`GUID=zzz");

// A clip as the muxer lays it out with the given options (none: the index
// at the end; the recorder's: the index at the head in reserved room).
QString makeMp4(const QString& dir, const QStringList& muxOptions = {}, int frames = 5,
                const QStringList& encoderOptions = {})
{
    const QString path = dir + "/clip.mp4";
    const PeerRun run = runPeer("gst-launch-1.0",
                                QStringList{"-q", "videotestsrc", QString("num-buffers=%1").arg(frames), "!",
                                            "video/x-raw,width=64,height=48", "!", "x264enc"} +
                                    encoderOptions + QStringList{"!", "mp4mux"} + muxOptions +
                                    QStringList{"!", "filesink", "location=" + path});
    return run.exitCode == 0 ? path : QString();
}

const QStringList c_ReservedIndex = {"reserved-max-duration=20000000000", "reserved-moov-update-period=1000000000",
                                     "reserved-bytes-per-sec=300"};

// The top-level boxes of a file: type, offset and size.
struct TopBox {
    QByteArray type;
    qint64 offset, size;
};

QList<TopBox> topBoxes(const QByteArray& file)
{
    QList<TopBox> boxes;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const auto* p = reinterpret_cast<const uchar*>(file.constData() + at);
        qint64 size = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (size == 0)
            size = file.size() - at;
        if (size < 8)
            break;
        boxes.append({file.mid(int(at) + 4, 4), at, size});
        at += size;
    }
    return boxes;
}

// The media data box, where it stands and what it holds.
QPair<qint64, QByteArray> mediaData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    for (const TopBox& b : topBoxes(bytes)) {
        if (b.type == "mdat")
            return {b.offset, bytes.mid(int(b.offset), int(b.size))};
    }
    return {};
}

QString makeJpeg(const QString& dir, const QString& name = "still.jpg")
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 160));
    const QString path = dir + "/" + name;
    QImageWriter writer(path);
    writer.setText("Copyright", "Clinic");
    writer.setText("Authors", "Trevanne");
    writer.setText("Description", "MetadataCURRENT_TIME=old`Scaling=1");
    return writer.write(image) ? path : QString();
}

struct Segment {
    uint8_t marker;
    QByteArray payload;
};

// The marker segments before the start of scan, in order, and the offset of
// the start of scan.
QList<Segment> segmentsBeforeScan(const QByteArray& jpeg, int* scan = nullptr)
{
    QList<Segment> segments;
    int i = 2;
    while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        const int length = (uint8_t(jpeg[i + 2]) << 8) | uint8_t(jpeg[i + 3]);
        if (marker == 0xDA) {
            if (scan)
                *scan = i;
            break;
        }
        segments.append({marker, jpeg.mid(i + 4, length - 2)});
        i += 2 + length;
    }
    return segments;
}

int segmentsBeforeScanOffset(const QByteArray& jpeg)
{
    int scan = 0;
    segmentsBeforeScan(jpeg, &scan);
    return scan;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray comSegment(const QByteArray& payload)
{
    const int length = payload.size() + 2;
    return QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + payload;
}

} // namespace

class TestMediaFiles : public QObject {
    Q_OBJECT

private slots:
    void mp4TagsAsOtherProgramsSeeThem();
    void mp4OlderDescriptionAtom_data();
    void mp4OlderDescriptionAtom();
    void mp4TagsNeverMoveTheMediaData_data();
    void mp4TagsNeverMoveTheMediaData();
    void mp4TagWriteCutOffAtAnyStepLeavesOldOrNew();
    void mp4IndexCutToTheFramesInTheFile_data();
    void mp4IndexCutToTheFramesInTheFile();
    void jpegCommentsRewritten();
    void jpegRewriteRefusals_data();
    void jpegRewriteRefusals();
};

void TestMediaFiles::mp4TagsAsOtherProgramsSeeThem()
{
    QTemporaryDir dir;
    const QString path = makeMp4(dir.path());
    QVERIFY(!path.isEmpty());
    Mp4MediaMetadataUpdater mp4(path);
    QCOMPARE(mp4.readMetadata(), QString());
    QVERIFY(mp4.writeMetadata(c_Text, "Trevanne", QString::fromUtf8("Tierklinik Zürich")));
    Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QCOMPARE(p.tags["description"].toString(), c_Text);
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
    QCOMPARE(p.tags["copyright"].toString(), QString::fromUtf8("Tierklinik Zürich"));
    QVERIFY(qtdemuxPlays(path));
    QCOMPARE(mp4.readMetadata(), c_Text);
    // The first occurrence counts, for one key and for a list of keys.
    QCOMPARE(mp4.getMetadata("GUID"), QString("abc"));
    QCOMPARE(mp4.getMetadata(QStringList{"GUID", "Scaling"}),
             (QMap<QString, QString>{{"GUID", "abc"}, {"Scaling", "250000"}}));
    QVERIFY(mp4.getMetadata("CURRENT_TIME").isNull());
    QVERIFY(mp4.getMetadata("Missing").isNull());

    // Null keeps the file's values, empty removes them.
    QVERIFY(mp4.writeMetadata("MetadataB=2", QString(), QString()));
    p = ffprobe(path);
    QCOMPARE(p.tags["description"].toString(), QString("MetadataB=2"));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
    QCOMPARE(p.tags["copyright"].toString(), QString::fromUtf8("Tierklinik Zürich"));
    QVERIFY(mp4.writeMetadata("MetadataC=3", "", ""));
    p = ffprobe(path);
    QCOMPARE(p.tags["description"].toString(), QString("MetadataC=3"));
    // What is left is the muxer's own encoding tool.
    QCOMPARE(p.tags["encoder"].toString(), QString("x264"));
    QVERIFY(!p.tags.contains("copyright"));
    QCOMPARE(runPeer("exiftool", {"-s3", "-EncodedBy", path}).out.trimmed(), QByteArray());
    QVERIFY(qtdemuxPlays(path));

    LogCapture log;
    Mp4MediaMetadataUpdater missing(dir.path() + "/none.mp4");
    QVERIFY(!missing.writeMetadata("x", "y", "z"));
    QVERIFY(log.mentions("failed to open file for modification: "));
}

// Files of older releases hold the text in the "\251des" atom: it is read
// when no "desc" atom is there, and an empty one is told as too small.
void TestMediaFiles::mp4OlderDescriptionAtom_data()
{
    QTest::addColumn<QString>("desc"); // null: no such atom
    QTest::addColumn<QString>("oldDesc");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("tooSmall");
    QTest::newRow("older atom only") << QString() << c_Text << c_Text << false;
    QTest::newRow("the current atom wins") << QString("MetadataA=1") << c_Text << QString("MetadataA=1") << false;
    QTest::newRow("empty older atom") << QString() << QString("") << QString() << true;
}

void TestMediaFiles::mp4OlderDescriptionAtom()
{
    QFETCH(QString, desc);
    QFETCH(QString, oldDesc);
    QFETCH(QString, expected);
    QFETCH(bool, tooSmall);
    QTemporaryDir dir;
    const QString path = makeMp4(dir.path());
    QVERIFY(!path.isEmpty());
    {
        TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
        QVERIFY(file.isValid());
        auto item = [](const QString& text) {
            return TagLib::MP4::Item(
                TagLib::StringList(TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8)));
        };
        if (!desc.isNull())
            file.tag()->setItem("desc", item(desc));
        file.tag()->setItem("\251des", item(oldDesc));
        QVERIFY(file.save());
    }
    LogCapture log;
    Mp4MediaMetadataUpdater mp4(path);
    QCOMPARE(mp4.readMetadata(), expected);
    QCOMPARE(log.mentions("atom size too small (8) for file: "), tooSmall);
}

// Whatever the layout, the tags are written without moving a byte of the
// media data, and every reader sees them; the clip plays as before.
void TestMediaFiles::mp4TagsNeverMoveTheMediaData_data()
{
    QTest::addColumn<QStringList>("muxOptions");
    QTest::addColumn<bool>("sameSize"); // written in the room beside the index
    QTest::newRow("index at the head, in reserved room") << c_ReservedIndex << true;
    QTest::newRow("index at the end") << QStringList() << false;
    QTest::newRow("index at the head, packed") << QStringList{"faststart=true"} << false;
}

void TestMediaFiles::mp4TagsNeverMoveTheMediaData()
{
    QFETCH(QStringList, muxOptions);
    QFETCH(bool, sameSize);
    QTemporaryDir dir;
    const QString path = makeMp4(dir.path(), muxOptions, 30);
    QVERIFY(!path.isEmpty());
    const QPair<qint64, QByteArray> media = mediaData(path);
    QVERIFY(!media.second.isEmpty());
    const qint64 size = QFileInfo(path).size();
    Mp4MediaMetadataUpdater mp4(path);
    // Three writes in a row: the index goes back and forth in its room.
    for (const QString& text : {c_Text, QString("MetadataA=1`PatientName=Bella"), c_Text + "`PatientName=Max"}) {
        QVERIFY(mp4.writeMetadata(text, "Trevanne", "Clinic"));
        QCOMPARE(mp4.readMetadata(), text);
        const Probed p = ffprobe(path);
        QVERIFY(p.ok);
        QCOMPARE(p.frames, 30);
        QCOMPARE(p.tags["description"].toString(), text);
        QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
        QCOMPARE(p.tags["copyright"].toString(), QString("Clinic"));
        QVERIFY(mediaData(path) == media);
        if (sameSize)
            QCOMPARE(QFileInfo(path).size(), size);
    }
    QVERIFY(qtdemuxPlays(path));
    // Nothing is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"clip.mp4"});
}

// A write stopped before each of its changes of the file (as a kill would
// stop it) leaves a clip that plays and holds the old tags or the new ones.
void TestMediaFiles::mp4TagWriteCutOffAtAnyStepLeavesOldOrNew()
{
    QTemporaryDir dir;
    const QString fixture = makeMp4(dir.path(), c_ReservedIndex, 30);
    QVERIFY(!fixture.isEmpty());
    QVERIFY(Mp4MediaMetadataUpdater(fixture).writeMetadata("MetadataOld=1", "Trevanne", "Clinic"));
    const QString path = dir.path() + "/cut.mp4";
    // From the first write (the index after its room) and from the second
    // (before it): each has its own steps.
    for (int writesBefore = 0; writesBefore < 2; ++writesBefore) {
        int stopped = 0;
        for (int step = 0;; ++step) {
            QFile::remove(path);
            QVERIFY(TestRoot::copyFile(fixture, path));
            for (int k = 0; k < writesBefore; ++k)
                QVERIFY(Mp4TagWriter(path).write("MetadataOld=1", "Trevanne", "Clinic"));
            Mp4TagWriter writer(path);
            writer.stopBeforeChange(step);
            const QString fresh = "MetadataNew=2`" + QString(600, 'x');
            const bool done = writer.write(fresh, "Trevanne", "Clinic");
            const QString seen = Mp4MediaMetadataUpdater(path).readMetadata();
            QVERIFY2(seen == "MetadataOld=1" || seen == fresh, qPrintable(QString("step %1").arg(step)));
            const Probed p = ffprobe(path);
            QVERIFY2(p.ok && p.frames == 30, qPrintable(QString("step %1").arg(step)));
            if (done) {
                QCOMPARE(seen, fresh);
                break;
            }
            ++stopped;
            QVERIFY(step < 10);
        }
        QVERIFY(stopped >= 2); // the new index, then the switch
    }
}

void TestMediaFiles::mp4IndexCutToTheFramesInTheFile_data()
{
    QTest::addColumn<QStringList>("encoderOptions");
    QTest::addColumn<int>("cutInFrame"); // -1: the file holds every frame
    QTest::newRow("frames in order, cut inside frame 35") << QStringList{"bframes=0", "key-int-max=10"} << 35;
    QTest::newRow("frames reordered, cut inside frame 35") << QStringList{"bframes=2", "key-int-max=10"} << 35;
    QTest::newRow("every frame in the file") << QStringList{"bframes=2", "key-int-max=10"} << -1;
}

// A disc that filled under the recorder leaves an index (rewritten in its
// room at the head) that names frames whose bytes never reached the file,
// and a media box that runs to the end of the file. The index is cut to the
// frames wholly there, back to a key frame when frames are reordered (a
// frame after it may refer to one that is missing), and the clip decodes
// without an error.
void TestMediaFiles::mp4IndexCutToTheFramesInTheFile()
{
    QFETCH(QStringList, encoderOptions);
    QFETCH(int, cutInFrame);
    QTemporaryDir dir;
    const QString path = makeMp4(dir.path(), c_ReservedIndex, 60, encoderOptions);
    QVERIFY(!path.isEmpty());
    const QList<Packet> frames = packets(path);
    QCOMPARE(frames.size(), 60);
    int expected = 60;
    QByteArray file = readAll(path);
    if (cutInFrame >= 0) {
        file.truncate(int(frames[cutInFrame].pos + frames[cutInFrame].size / 2));
        for (const TopBox& b : topBoxes(file))
            if (b.type == "mdat")
                file.replace(int(b.offset), 4, QByteArray(4, '\0'));
        writeAll(path, file);
        expected = cutInFrame;
        if (encoderOptions.contains("bframes=2")) {
            while (expected > 0 && !frames[expected].key)
                --expected;
            QVERIFY(expected < cutInFrame); // the fixture cuts inside a group of frames
        }
    }

    double seconds = 0;
    qint64 mediaEnd = 0;
    Mp4TagWriter index(path);
    QVERIFY2(index.keepWholeSamples(&seconds, &mediaEnd), qPrintable(index.errorText()));
    QVERIFY2(qAbs(seconds - expected / 30.0) < 0.01, qPrintable(QString::number(seconds)));
    QCOMPARE(mediaEnd, frames[expected - 1].pos + frames[expected - 1].size);
    if (cutInFrame < 0)
        QCOMPARE(readAll(path), file);
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QCOMPARE(p.frames, expected);
    QVERIFY2(qAbs(p.duration - expected / 30.0) < 0.01, qPrintable(QString::number(p.duration)));
    const PeerRun decoded = runPeer("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    QCOMPARE(decoded.exitCode, 0);
    QVERIFY2(decoded.err.isEmpty(), decoded.err.constData());
    QVERIFY(qtdemuxPlays(path));
}

void TestMediaFiles::jpegCommentsRewritten()
{
    QTemporaryDir dir;
    const QString path = makeJpeg(dir.path());
    QVERIFY(!path.isEmpty());
    // A comment before the tables and bytes after the end of the image.
    QByteArray original = readAll(path);
    original.insert(2, comSegment("stray comment"));
    const QByteArray tail = comSegment("after the scan");
    original.append(tail);
    writeAll(path, original);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    JpegMediaMetadataUpdater jpeg(path);
    QCOMPARE(jpeg.readMetadata(), QString("MetadataCURRENT_TIME=old`Scaling=1"));
    const QString text = QString::fromUtf8("MetadataCURRENT_TIME=new`Scaling=2`PatientName=Zoë");
    QVERIFY(jpeg.writeMetadata(text, QString(), QString()));

    const QByteArray rewritten = readAll(path);
    int scan = 0;
    const QList<Segment> segments = segmentsBeforeScan(rewritten, &scan);
    QList<QByteArray> comments;
    for (const Segment& s : segments) {
        if (s.marker == 0xFE)
            comments << s.payload;
    }
    QCOMPARE(comments, (QList<QByteArray>{"Description: " + text.toUtf8(), "Authors: Trevanne", "Copyright: Clinic"}));
    // The comments sit right before the start of scan.
    QCOMPARE(segments.size() >= 3, true);
    QCOMPARE(segments[segments.size() - 1].marker, uint8_t(0xFE));
    QCOMPARE(segments[segments.size() - 3].marker, uint8_t(0xFE));
    QVERIFY(rewritten.endsWith(tail));
    QCOMPARE(rewritten.mid(scan), original.mid(segmentsBeforeScanOffset(original)));

    const PeerRun rdjpgcom = runPeer("rdjpgcom", {"-raw", path});
    QCOMPARE(rdjpgcom.exitCode, 0);
    QVERIFY2(rdjpgcom.out.contains("Description: " + text.toUtf8()), rdjpgcom.out.constData());
    QVERIFY(!rdjpgcom.out.contains("stray comment"));
    const PeerRun exif = runPeer("exiftool", {"-a", "-s", "-s", "-s", "-Comment", path});
    QCOMPARE(exif.exitCode, 0);
    QCOMPARE(exif.out.split('\n').first(), "Description: " + text.toUtf8());
    QImageReader reader(path);
    QCOMPARE(reader.text("Description"), text);
    QCOMPARE(reader.text("Copyright"), QString("Clinic"));
    QVERIFY(!reader.read().isNull());

    // Replaced by a rename over the old file: a new inode, the old
    // permissions, nothing left beside it.
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_mode & 0777, before.st_mode & 0777);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"still.jpg"});

    // Empty authors and copyright remove them.
    QVERIFY(jpeg.writeMetadata("MetadataX=1", "", ""));
    const PeerRun only = runPeer("rdjpgcom", {"-raw", path});
    QCOMPARE(only.out.trimmed(), QByteArray("Description: MetadataX=1"));
}

void TestMediaFiles::jpegRewriteRefusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("payloadBytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("three bytes") << QByteArray("\xFF\xD8\xFF", 3) << 10 << "not a valid JPEG: ";
    QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1A\n....") << 10 << "not a valid JPEG: ";
    QTest::newRow("no start of scan") << QByteArray("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) << 10
                                      << "no SOS marker found in: ";
    QTest::newRow("segment past the end") << QByteArray("\xFF\xD8\xFF\xE0\x40\x00\x00\x00", 8) << 10
                                          << "marker segment extends past end of file at byte 2: ";
    QTest::newRow("garbage between segments")
        << QByteArray("\xFF\xD8\x12\x34\x56\x78", 6) << 10 << "malformed JPEG at byte 2: ";
    QTest::newRow("payload over 65533 bytes") << QByteArray() << 65534 - 13 << "COM marker payload too large for: ";
}

void TestMediaFiles::jpegRewriteRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(int, payloadBytes);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString path = dir.path() + "/bad.jpg";
    if (content.isEmpty())
        path = makeJpeg(dir.path(), "bad.jpg");
    else
        writeAll(path, content);
    const QByteArray before = readAll(path);
    LogCapture log;
    JpegMediaMetadataUpdater jpeg(path);
    QVERIFY(!jpeg.writeMetadata(QString(payloadBytes, 'x'), "", ""));
    QVERIFY2(log.mentions(error), qPrintable(log.all()));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"bad.jpg"});
    // One byte less fits a segment of 0xFFFF.
    if (content.isEmpty()) {
        QVERIFY(jpeg.writeMetadata(QString(payloadBytes - 1, 'x'), "", ""));
        QCOMPARE(jpeg.readMetadata().size(), payloadBytes - 1);
    }
}

QTEST_MAIN(TestMediaFiles)
#include "tst_mediafiles.moc"
