// The MP4 box walk that finds a recording's sequence parameter set and
// frame rate: hand-made box trees with each form of box size, a first track
// that is not H.264, truncated and malformed records, and large sparse files
// whose reads must not grow with their size.
#include "LogCapture.h"
#include "Mp4Fixture.h"
#include "TestRoot.h"

#include "gstreamer/MediaPipelineFactory.h"

#include <QFile>
#include <QTest>

using namespace mp4;

class TestMp4Boxes : public QObject {
    Q_OBJECT

private slots:
    void findsTheSequenceParameterSet_data();
    void findsTheSequenceParameterSet();
    void readsDoNotGrowWithTheFile_data();
    void readsDoNotGrowWithTheFile();
    void missingFileIsLimitedRange();

private:
    QString write(TestRoot& root, const QByteArray& bytes)
    {
        return root.writeFile(QStringLiteral("/media/clip.mp4"), bytes);
    }
};

void TestMp4Boxes::findsTheSequenceParameterSet_data()
{
    const QByteArray ftyp = box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41");
    const QByteArray mdat = box("mdat", QByteArray(1000, 'x'));
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("fps");
    QTest::newRow("moov at the front") << ftyp + h264Moov() + mdat << true << 25.0;
    QTest::newRow("moov after the media data") << ftyp + mdat + h264Moov() << true << 25.0;
    QTest::newRow("64-bit media data size") << ftyp + box64("mdat", QByteArray(300, 'x')) + h264Moov() << true << 25.0;
    QTest::newRow("moov of size 0 runs to the end")
        << ftyp + mdat + be32(0) + QByteArray("moov") + h264Moov().mid(8) << true << 25.0;
    QTest::newRow("first track is audio") << ftyp + moov(box("mp4a", QByteArray(28, '\0'))) + mdat << false << 25.0;
    QTest::newRow("truncated moov") << ftyp + h264Moov().left(60) << false << 0.0;
    QTest::newRow("box smaller than its header") << ftyp + be32(4) + QByteArray("free") + h264Moov() << false << 0.0;
    QTest::newRow("no parameter set") << ftyp + moov(sampleEntry("avc1", avcC(sps(), 0))) << false << 25.0;
    QTest::newRow("set is not an SPS") << ftyp + h264Moov(QByteArray::fromHex("68ee3cb0")) << false << 25.0;
    QTest::newRow("set longer than the record")
        << ftyp + moov(sampleEntry("avc1", avcC(sps()).left(12) + QByteArray::fromHex("00ff"))) << false << 25.0;
    QTest::newRow("not an MP4") << QByteArray("just some text, no boxes at all") << false << 0.0;
}

void TestMp4Boxes::findsTheSequenceParameterSet()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, found);
    QFETCH(double, fps);
    TestRoot root;
    const QString path = write(root, file);
    QCOMPARE(MediaPipelineFactory::readSps(path), found ? sps() : QByteArray());
    QCOMPARE(MediaPipelineFactory::readFrameRate(path), fps);
}

void TestMp4Boxes::readsDoNotGrowWithTheFile_data()
{
    QTest::addColumn<qint64>("mediaBytes");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1 MB") << qint64(1) << false;
    QTest::newRow("1 MB, 64-bit size") << qint64(1) << true;
    QTest::newRow("4 GB") << qint64(4096) << false;
    QTest::newRow("5 GB, 64-bit size") << qint64(5120) << true;
}

// The media data is a hole in a sparse file: a walk that read it would be
// slow, and one that counted on 32-bit sizes would never reach the moov.
void TestMp4Boxes::readsDoNotGrowWithTheFile()
{
    QFETCH(qint64, mediaBytes);
    QFETCH(bool, wide);
    const qint64 payload = mediaBytes * 1024 * 1024 - 16;
    TestRoot root;
    const QString path = root.file(QStringLiteral("/media/long.mp4"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray ftyp = box("ftyp", "isom" + be32(512));
    file.write(ftyp);
    if (wide) {
        file.write(be32(1) + QByteArray("mdat") + be64(quint64(payload + 16)));
    } else {
        if (payload + 8 > 0xffffffffLL)
            QSKIP("no 32-bit size for this length");
        file.write(be32(quint32(payload + 8)) + QByteArray("mdat"));
    }
    const qint64 moovAt = ftyp.size() + (wide ? 16 : 8) + payload;
    QVERIFY(file.resize(moovAt));
    QVERIFY(file.seek(moovAt));
    file.write(h264Moov());
    file.close();

    int reads = 0;
    QCOMPARE(MediaPipelineFactory::readSps(path, &reads), sps());
    // The headers of ftyp, mdat (and its wide size) and moov, one per level
    // of the track (two where "mdhd" comes before "minf"), the record's
    // count and length and the set itself: the same handful whatever the
    // media data's length.
    QCOMPARE(reads, wide ? 15 : 14);
}

void TestMp4Boxes::missingFileIsLimitedRange()
{
    TestRoot root;
    LogCapture log;
    const QString path = root.file(QStringLiteral("/media/none.mp4"));
    QVERIFY(!MediaPipelineFactory::isFullRangeRecording(path));
    QVERIFY(log.contains(QStringLiteral("Failed to open ") + path));
    QVERIFY(log.contains(QStringLiteral("No sequence parameter set found in ") + path +
                         QStringLiteral(", assuming limited range")));
    QVERIFY(!MediaPipelineFactory::buildMp4Pipeline(path).contains(QStringLiteral("capssetter")));
}

QTEST_MAIN(TestMp4Boxes)
#include "tst_mp4boxes.moc"
