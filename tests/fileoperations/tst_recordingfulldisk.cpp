// A recording that meets a full disc, for real: the user's unassigned
// folder is a small tmpfs in the test's own mount namespace (CTest starts
// it under "unshare -m"), filled by another writer while the recorder
// writes into it. What the clip's last index names is kept, closed and
// tagged; a clip that had no index yet leaves nothing.
#include "RecordingBench.h"

#include "MissingPeer.h"
#include "patientdatabase/RecordingFolder.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

class TestRecordingFullDisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullDiscKeepsWhatTheIndexNames();
    void fullDiscBeforeTheFirstIndexLeavesNothing();

private:
    // Writes a file into the folder until the disc refuses (ENOSPC).
    static bool fill(const QString& folder);
    // The files below the tmpfs, by their names.
    QStringList filesOnTheDisc() const;

    std::unique_ptr<RecBench> m_Bench;
    QString m_Disc; // the tmpfs: the current user's unassigned folder
};

void TestRecordingFullDisk::initTestCase()
{
    // Only in a namespace of its own: never the machine's mounts.
    const QString own = QFileInfo("/proc/self/ns/mnt").symLinkTarget();
    const QString parent = QFileInfo(QString("/proc/%1/ns/mnt").arg(::getppid())).symLinkTarget();
    QUELLMAR_REQUIRE_PEER(own != parent, "not in a mount namespace of its own (run under unshare -m)");
}

void TestRecordingFullDisk::init()
{
    m_Bench = std::make_unique<RecBench>();
    m_Disc = Settings::Instance()->getCurrentUserDirPath() + "/Unassigned";
    QVERIFY(QDir().mkpath(m_Disc));
    // 8 MiB: a few seconds of the simulated board's image and the filler.
    QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8m", "tmpfs", m_Disc}), 0);
}

void TestRecordingFullDisk::cleanup()
{
    // Lazily: a recording a failed check left running still holds its file.
    QProcess::execute("umount", {"-l", m_Disc});
    m_Bench.reset();
}

bool TestRecordingFullDisk::fill(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler.bin").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(65536, 'f');
    ssize_t written = 0;
    while ((written = ::write(fd, block.constData(), size_t(block.size()))) > 0) { }
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

QStringList TestRecordingFullDisk::filesOnTheDisc() const
{
    QStringList names;
    QDirIterator it(m_Disc, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

// The disc fills seconds into a recording whose index is on it: the clip
// keeps what its last index names (the muxer rewrites it once a second),
// plays to its end, carries its tags, and the operator learns how much of
// it was kept.
void TestRecordingFullDisk::fullDiscKeepsWhatTheIndexNames()
{
    RecBench& bench = *m_Bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"); });
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy tags(&rec, &Recording::tagsWritten);
    QSignalSpy progress(&rec, &Recording::updateRecProg);
    LogCapture log;
    rec.startRecording(QString(), -1);
    // The clip has its name once its first index is on the disc; the disc
    // fills when two seconds are in it.
    QString clip;
    QTRY_VERIFY_WITH_TIMEOUT(!(clip = filesOnTheDisc().filter(QRegularExpression("\\.mp4$")).value(0)).isEmpty(),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last()[0].toFloat() >= 2.0f, 30000);
    const QString day = Quellmar::currentRecordingPath(nullptr);
    QVERIFY(fill(day));
    QVERIFY(bench.waitDone(done, 30000));
    QCOMPARE(done[0][0].toString(), QString("No space left on the Internal Storage"));
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.notices.size(), 1);
    const Notice told = bench.notices.notices[0];
    const QRegularExpressionMatch kept = QRegularExpression("^No space left on the Internal Storage: the first "
                                                            "(second|(\\d+) seconds) of the recording (was|were) kept$")
                                             .match(told.text);
    QVERIFY2(told.kind == "error" && kept.hasMatch(), qPrintable(told.text));
    QCOMPARE(told.msecs, 5000);
    QVERIFY(tags.size() > 0 || tags.wait(10000));
    QVERIFY(tags[0][1].toBool());

    QCOMPARE(filesOnTheDisc(), (QStringList{clip, "filler.bin"}));
    const QString path = day + "/" + clip;
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    // What the operator is told is what the clip holds.
    const int seconds = kept.captured(1) == "second" ? 1 : kept.captured(2).toInt();
    QVERIFY2(seconds >= 1 && qAbs(p.duration - seconds) <= 0.51,
             qPrintable(QString("told %1 s, the clip lasts %2 s").arg(seconds).arg(p.duration)));
    QVERIFY2(qAbs(p.frames - p.duration * 30) <= 2, qPrintable(QString::number(p.frames)));
    QCOMPARE(p.tags["description"].toString(), QString("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY(inOrder(frameIndices(path), log.count(c_StarvedRead)));
    // Closed: the file ends with its last whole frame.
    const QList<Packet> frames = packets(path);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(QFileInfo(path).size(), frames.last().pos + frames.last().size);
}

// A disc already full when the recording starts: the clip never gets an
// index, and neither it nor its unfinished name stays behind.
void TestRecordingFullDisk::fullDiscBeforeTheFirstIndexLeavesNothing()
{
    RecBench& bench = *m_Bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    QSignalSpy done(&rec, &Recording::recordingDone);
    const QString day = Quellmar::currentRecordingPath(nullptr);
    QVERIFY(fill(day));
    rec.startRecording(QString(), -1);
    QVERIFY(bench.waitDone(done, 30000));
    QCOMPARE(done[0][0].toString(), QString("No space left on the Internal Storage"));
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.texts(),
             QStringList{"error: No space left on the Internal Storage (the recording was removed)"});
    QCOMPARE(filesOnTheDisc(), QStringList{"filler.bin"});
}

QTEST_MAIN(TestRecordingFullDisk)
#include "tst_recordingfulldisk.moc"
