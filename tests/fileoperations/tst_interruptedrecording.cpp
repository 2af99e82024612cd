// Recordings cut off before their end: the recording process killed with no
// chance to finish its file, and an open-ended recording about to outgrow the
// room kept for its index.
#include "RecordingBench.h"

#include "fileoperations/MediaMetadata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include <QTest>

namespace {

// The child that records until it is killed reads its file's path here.
const char* const c_KilledChildVariable = "QUELLMAR_TEST_RECORD_UNTIL_KILLED";
const char* const c_RunningMarker = "recording-is-running";
// Printed once the recorder has taken 2.5 s of frames.
const char* const c_RecordedMarker = "recorded-two-and-a-half-seconds";

// The child's stale reads, each reported to the parent as the recorder
// logs it: the child is killed, so no report may wait in a buffer.
class StarvedReadReporter : public qlog::Appender {
public:
    void write(const qlog::Record& record) override
    {
        if (record.message.find(c_StarvedRead) == std::string::npos)
            return;
        const std::string line = std::string(c_StarvedRead) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
            return;
    }
};

// The child: a start/stop recording on a board of its own, announced once
// it runs, and never stopped; it ends itself after 20 s should nobody kill
// it.
int recordUntilKilled(const QString& path)
{
    StarvedReadReporter reporter;
    qlog::init(qlog::c_MainInstance, qlog::verbose).addAppender(&reporter);
    RecBench bench;
    bench.run();
    PatientDatabaseManager patients;
    if (startExamOf(patients, {{"Name", "Bella"}, {"Owner", "Ann"}}).isNull())
        return 4;
    bench.recording->setPatientDatabase(&patients);
    bench.recording->setRecordingLength(0);
    static std::atomic<bool> recorded{false};
    QObject::connect(
        bench.recording.get(), &Recording::updateRecProg, bench.recording.get(),
        [](float seconds, int) {
            // On the streaming thread, as the frames come.
            if (seconds >= 2.5f && !recorded.exchange(true)) {
                std::fprintf(stdout, "%s\n", c_RecordedMarker);
                std::fflush(stdout);
            }
        },
        Qt::DirectConnection);
    bench.recording->startRecording(path, -1);
    if (!QTest::qWaitFor([&] { return bench.recording->state() == Recording::ManualRunning; }, 5000))
        return 2;
    std::fprintf(stdout, "%s\n", c_RunningMarker);
    std::fflush(stdout);
    // The kill ends it; the time-out only keeps an orphan from staying.
    QEventLoop untilKilled;
    QTimer::singleShot(20000, &untilKilled, &QEventLoop::quit);
    untilKilled.exec();
    qlog::get(qlog::c_MainInstance)->removeAppender(&reporter);
    return 3;
}

} // namespace

class TestInterruptedRecording : public QObject {
    Q_OBJECT

private slots:
    void killedMidStreamLeavesAPlayableFile();
    void openEndedRecordingStopsBeforeItsIndexRoomRunsOut();
};

// The recording process killed outright: the index rewritten while it ran
// still makes the file play, up to a second before the end, and holds the
// metadata of the start (calibration and the patient's fields).
void TestInterruptedRecording::killedMidStreamLeavesAPlayableFile()
{
    TestRoot root;
    const QString path = root.path() + "/killed.mp4";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(c_KilledChildVariable, path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(c_RecordedMarker) && waited.elapsed() < 15000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    QVERIFY2(out.contains(c_RunningMarker), child.readAllStandardError().right(2000).constData());
    QVERIFY2(out.contains(c_RecordedMarker), child.readAllStandardError().right(2000).constData());
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const int starved = QString::fromLocal8Bit(out + child.readAllStandardOutput() + child.readAllStandardError())
                            .count(QLatin1String(c_StarvedRead));

    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY2(p.frames >= 30, qPrintable(QString::number(p.frames)));
    QVERIFY2(qAbs(p.duration - p.frames / 30.0) < 0.1, qPrintable(QString::number(p.duration)));
    QCOMPARE(p.profile, QString("High"));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY(inOrder(frameIndices(path), starved));
    const Mp4MediaMetadataUpdater tags(path);
    QVERIFY(MediaMetadata::parseCalibration(tags.readMetadata()).valid);
    QCOMPARE(tags.getMetadata("PatientName"), QString("Bella"));
}

// A recording that runs until stopped keeps room for its index at the head
// of the file; when that room is nearly used up it stops itself and the file
// is finished (here with room for a few seconds, not the hour it keeps).
void TestInterruptedRecording::openEndedRecordingStopsBeforeItsIndexRoomRunsOut()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    rec.setOpenEndedIndexSeconds(3);
    // The room grows by what the tags take: a short text adds a second.
    rec.setMetadataProvider([] { return QStringLiteral("MetadataScaling=1"); });
    QSignalSpy done(&rec, &Recording::recordingDone);
    const QString path = bench.dir + "/long.mp4";
    LogCapture log;
    rec.startRecording(path, -1);
    QVERIFY(bench.waitDone(done, 15000));
    QCOMPARE(done[0][0].toString(), QString());
    QVERIFY(log.mentions("Recording reached the room for its index"));
    QCOMPARE(bench.notices.texts(), QStringList{"success: Recording saved"});
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY2(p.frames >= 4 * 30 && p.frames <= 8 * 30, qPrintable(QString::number(p.frames)));
    QVERIFY(qtdemuxPlays(path));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString killedChild = qEnvironmentVariable(c_KilledChildVariable);
    if (!killedChild.isEmpty())
        return recordUntilKilled(killedChild);
    TestInterruptedRecording test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interruptedrecording.moc"
