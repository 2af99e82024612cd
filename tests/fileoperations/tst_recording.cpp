// Clips recorded by hand on the simulated board, judged by ffprobe, qtdemux
// and ffmpeg: timed and start/stop recordings, a full disk, a shutdown and
// an element's failure mid-stream, a file that cannot be written on, a stream
// that never starts (a recording
// process killed outright: tst_interruptedrecording).
#include "FakeFileJobUi.h"
#include "RecordingBench.h"

#include "core/ClipsInProgress.h"
#include "fileoperations/DeleteFilesWorker.h"
#include "fileoperations/ExportFiles.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/TransferFilesWorker.h"

#include <atomic>

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <QTest>

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    void timedRecordingPlaysWithItsTags();
    void startStopRecordingCountsUp();
    void fullDiskIsToldAndNothingIsKept();
    void shutdownMidStreamLeavesAPlayableFile();
    void elementErrorMidStreamKeepsWhatWasRecorded();
    void sinkFailureRemovesTheUnfinishedFile();
    void streamThatNeverStartsTimesOut();
    void clipBeingRecordedIsTakenByNoJob();
    void clipGoneFromItsFolderIsNotReportedSaved_data();
    void clipGoneFromItsFolderIsNotReportedSaved();
};

void TestRecording::timedRecordingPlaysWithItsTags()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(1);
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"); });
    rec.setPerformanceLog(1);
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy tags(&rec, &Recording::tagsWritten);
    QSignalSpy progress(&rec, &Recording::updateRecProg);
    const QString path = bench.dir + "/timed.mp4";
    LogCapture log;
    rec.startRecording(path, -1);
    QCOMPARE(rec.state(), Recording::ManualStarting);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress[0][0].toFloat(), 1.0f);
    QCOMPARE(progress[0][1].toInt(), 30);
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString());
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.texts(), QStringList{"success: Recording saved"});
    // The performance log: its header, then a line for every second frame
    // (average frame time in us, ring distance, high-water mark, waited,
    // dirty pages, seconds).
    const QStringList debug = log.messagesAt(qlog::debug);
    QVERIFY(debug.contains("Avg Frame Time, Buffers Behind, HWM, PS+, Dirty Pages, Runtime (s)"));
    const QRegularExpression line(QStringLiteral("^ *\\d+, +\\d+, +\\d+, [01], +\\d+, \\d+$"));
    const int lines =
        int(std::count_if(debug.begin(), debug.end(), [&](const QString& m) { return line.match(m).hasMatch(); }));
    QVERIFY2(lines >= 14 && lines <= 16,
             qPrintable(QString::number(lines) + "\n" + debug.filter(", ").mid(0, 4).join("\n")));
    // The final tags follow on the recorder's own thread.
    QVERIFY(tags.size() > 0 || tags.wait(10000));
    QCOMPARE(tags[0][0].toString(), path);
    QVERIFY(tags[0][1].toBool());

    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    // One second: the end-of-stream identity stops it after 31 buffers.
    QVERIFY2(p.frames >= 30 && p.frames <= 31, qPrintable(QString::number(p.frames)));
    QVERIFY2(qAbs(p.duration - p.frames / 30.0) < 0.05, qPrintable(QString::number(p.duration)));
    QCOMPARE(p.profile, QString("High"));
    QCOMPARE(p.colorRange, QString("pc"));
    QCOMPARE(p.colorSpace, QString("bt709"));
    QCOMPARE(p.colorTransfer, QString("bt709"));
    QCOMPARE(p.tags["description"].toString(), QString("MetadataCURRENT_TIME=x`Scaling=250000`Gain=3"));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY2(inOrder(frameIndices(path), log.count(c_StarvedRead)), "the clip holds the acquisition frames in order");
}

void TestRecording::startStopRecordingCountsUp()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    PatientDatabaseManager patients; // no exam runs
    rec.setPatientDatabase(&patients);
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy tags(&rec, &Recording::tagsWritten);
    QSignalSpy progress(&rec, &Recording::updateRecProg);
    const QString path = bench.dir + "/open.mp4";
    LogCapture log;
    rec.startRecording(path, -1);
    QCOMPARE(progress[0][0].toFloat(), 0.0f);
    QTRY_COMPARE_WITH_TIMEOUT(rec.state(), Recording::ManualRunning, 30000);
    QVERIFY(rec.isManualRecording());
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 20, 30000);
    // The key again while running stops it (the start toggles).
    rec.startRecording(path, -1);
    QCOMPARE(rec.state(), Recording::Stopping);
    rec.stopRecording();
    QVERIFY(log.contains("Recording is stopping"));
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString());
    const float last = progress.last()[0].toFloat();
    QVERIFY(last > 0.5f);
    QVERIFY(tags.size() > 0 || tags.wait(10000));
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY(qAbs(p.frames - int(last * 30)) <= 2);
    // The text built at the start: time, settings, geometry, and the
    // patient section, empty without an exam.
    const QString description = p.tags["description"].toString();
    QVERIFY2(description.startsWith("MetadataCURRENT_TIME="), qPrintable(description));
    QVERIFY(description.contains("`Scaling="));
    QVERIFY(description.endsWith("`"));
    QCOMPARE(description.section('`', -2, -2).section('=', 0, 0), QString("SectorR2"));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY(inOrder(frameIndices(path), log.count(c_StarvedRead)));
    rec.stopRecording();
    QVERIFY(log.contains("Recording is already stopped!"));
}

void TestRecording::fullDiskIsToldAndNothingIsKept()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    QSignalSpy done(&rec, &Recording::recordingDone);
    QVERIFY(isFullDevice());
    rec.setRecordingLength(1);
    rec.startRecording("/dev/full", -1);
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString("No space left on the Internal Storage"));
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.notices.size(), 1);
    QCOMPARE(bench.notices.notices[0].kind, QString("error"));
    QVERIFY(bench.notices.notices[0].text.startsWith("No space left on the Internal Storage"));
    QVERIFY(isFullDevice()); // a device is never removed
}

// At shutdown a recording under way is finished with its end of stream, so
// the file has its index and plays, and it gets the final tags its own end
// would write: the maker, and the metadata text of its start with the AI's
// last ageing result.
void TestRecording::shutdownMidStreamLeavesAPlayableFile()
{
    RecBench bench;
    bench.run();
    bench.recording->setRecordingLength(0);
    bench.recording->setAIRecording(true);
    const QString path = bench.dir + "/cut.mp4";
    QSignalSpy progress(bench.recording.get(), &Recording::updateRecProg);
    bench.recording->startRecording(path, -1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.recording->state(), Recording::ManualRunning, 30000);
    AgingProgress settled;
    settled.showAge = true;
    settled.age = 40.f;
    settled.delta = 4.f;
    settled.status = AgingDiagnosticResult::HighConfidence;
    bench.recording->handleAiResult(QVariant::fromValue(settled));
    // Well into the stream, however slowly a loaded machine gets there.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last()[0].toFloat() >= 0.7f, 30000);
    bench.recording.reset();
    QVERIFY(!ClipsInProgress::Instance()->contains(path));
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY2(p.frames >= 15, qPrintable(QString::number(p.frames)));
    QVERIFY(qtdemuxPlays(path));
    const QString description = p.tags["description"].toString();
    QVERIFY2(description.startsWith("MetadataCURRENT_TIME="), qPrintable(description));
    QVERIFY2(description.endsWith("`Age=40.0`AgeDelta=4.0`AgeConfidence=" +
                                  AgingDiagnosticResult::statusName(AgingDiagnosticResult::HighConfidence)),
             qPrintable(description));
    QCOMPARE(p.tags["encoder"].toString(), QString("Trevanne"));
}

// An element failing mid-stream for real (the identity before the encoder
// stops the stream, and the source follows with an error of its own) ends
// the recording with its error; what was recorded is kept, finished with its
// index, and holds the metadata written at the start. That is every frame
// the encoder was given, those the queue before the muxer still held at the
// error (a muxer and a disc slower than the encoder) among them.
void TestRecording::elementErrorMidStreamKeepsWhatWasRecorded()
{
    RecBench bench;
    bench.run();
    FaultyRecording& rec = *bench.recording;
    rec.setRecordingLength(0);
    QSignalSpy done(&rec, &Recording::recordingDone);
    const QString path = bench.dir + "/failed.mp4";
    std::atomic<int> frames{0};
    const QMetaObject::Connection counting = QObject::connect(
        &rec, &Recording::updateRecProg, &rec, [&frames] { ++frames; }, Qt::DirectConnection);
    rec.startRecording(path, -1);
    QTRY_COMPARE_WITH_TIMEOUT(rec.state(), Recording::ManualRunning, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(frames.load() >= 18, 30000); // 0.6 s of frames
    LogCapture log;
    holdTheQueueUntilEndOfStream(rec.chainIdentity());
    failAfterBuffers(rec.chainIdentity(), 3);
    QVERIFY(bench.waitDone(done));
    QObject::disconnect(counting);
    QCOMPARE(done[0][0].toString(), QString("the encoder stopped"));
    QCOMPARE(rec.state(), Recording::Idle);
    QVERIFY(log.mentions("ERROR from element identity: the encoder stopped"));
    QVERIFY(log.mentions("Recording finished after an error: "));
    QCOMPARE(bench.notices.texts(), QStringList{"error: the encoder stopped"});
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    // The parser keeps the last frame until the next one's start shows it
    // whole; the end of stream that finishes the file comes after it.
    QVERIFY2(p.frames >= frames.load() - 1, qPrintable(QString("%1 of %2").arg(p.frames).arg(frames.load())));
    QVERIFY(qtdemuxPlays(path));
    QVERIFY(MediaMetadata::parseCalibration(Mp4MediaMetadataUpdater(path).readMetadata()).valid);
}

// A file that cannot be written any further (here it may grow only a few
// kB past what it held when its first bytes were there) is not finished:
// what there is of it is removed.
void TestRecording::sinkFailureRemovesTheUnfinishedFile()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    rec.setOpenEndedIndexSeconds(20);
    QSignalSpy done(&rec, &Recording::recordingDone);
    const QString path = bench.dir + "/unfinished.mp4";
    {
        rec.startRecording(path, -1);
        // The limit follows the file, not a size fixed in advance: on two
        // cores the encoder writes a few kB a second.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 30000);
        FileSizeLimit limit(rlim_t(QFileInfo(path).size()) + 8 * 1024);
        QVERIFY(bench.waitDone(done, 30000));
    }
    QVERIFY2(done[0][0].toString().startsWith("Failed to write the recording to the Internal Storage: "),
             qPrintable(done[0][0].toString()));
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.notices.size(), 1);
    QVERIFY2(bench.notices.notices[0].text.endsWith(" (the recording was removed)"),
             qPrintable(bench.notices.notices[0].text));
    QVERIFY(!QFile::exists(path));
}

// Without frame buffers the stream never begins: the start gives up after
// its time-out and the recorder is idle again.
void TestRecording::streamThatNeverStartsTimesOut()
{
    RecBench bench(false);
    Recording& rec = *bench.recording;
    rec.setStartTimeout(500);
    QSignalSpy done(&rec, &Recording::recordingDone);
    LogCapture log;
    rec.startRecording(bench.dir + "/never.mp4", -1);
    QVERIFY(bench.waitDone(done, 5000));
    QCOMPARE(done[0][0].toString(), QString("Failed to start the pipeline!"));
    QCOMPARE(rec.state(), Recording::Idle);
    QVERIFY(log.contains("Recording did not start within 500 ms"));
    QCOMPARE(bench.notices.texts().value(0).left(35), QString("error: Failed to start the pipeline"));
}

// From the moment the clip takes its name (its first index is on the disc)
// to the moment its final tags are in, Delete, Export and Move refuse it
// and leave no part of it anywhere; once it is saved they take it whole.
void TestRecording::clipBeingRecordedIsTakenByNoJob()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0); // runs until stopped: nothing ends it under the test
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Gain=3"); });
    QSignalSpy done(&rec, &Recording::recordingDone);
    QSignalSpy tags(&rec, &Recording::tagsWritten);
    const QString path = bench.dir + "/long.mp4";
    const QString stick = bench.root.path() + "/stick/user";
    QVERIFY(QDir().mkpath(stick));
    FakeFileJobUi ui;
    rec.startRecording(path, -1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).isFile(), 30000);
    QVERIFY(done.isEmpty());
    const QString refused = "long.mp4: still being recorded; try again once it is saved";

    auto* deleter = new DeleteFilesWorker({QFileInfo(path)}, bench.dir);
    QSignalSpy deleteErrors(deleter, &DeleteFilesWorker::error);
    bool deleted = false;
    connect(
        deleter, &DeleteFilesWorker::finished, this, [&deleted] { deleted = true; }, Qt::QueuedConnection);
    deleter->run();
    QTRY_VERIFY_WITH_TIMEOUT(deleted, 30000);
    QCOMPARE(deleteErrors.size(), 1);
    QCOMPARE(deleteErrors[0][0].toStringList(), QStringList{refused});
    QVERIFY(QFileInfo(path).isFile());

    QString error;
    ExportFiles job(QDir(bench.dir), {QFileInfo(path)}, QDir(stick), static_cast<QWidget*>(nullptr));
    QVERIFY(!job.start(error, ExportFiles::AskUser));
    QCOMPARE(error, "Failed to export " + refused);
    QCOMPARE(QDir(stick).entryList(QDir::Files | QDir::Hidden), QStringList());

    TransferFilesWorker move({path}, bench.root.path() + "/patient", TransferFilesWorker::Move);
    QSignalSpy moved(&move, &TransferFilesWorker::finished);
    QSignalSpy moveReports(&move, &TransferFilesWorker::progress);
    move.run();
    QCOMPARE(moved.size(), 1);
    QVERIFY(!moved[0][0].toBool());
    QStringList reported;
    for (const QList<QVariant>& report : moveReports)
        reported << report[2].toString();
    QCOMPARE(reported, QStringList({"Initializing transfer", refused, "Transfer completed with errors"}));
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(bench.root.path() + "/patient/long.mp4"));

    QVERIFY(ClipsInProgress::Instance()->contains(path));
    rec.stopRecording();
    QVERIFY(bench.waitDone(done));
    QCOMPARE(done[0][0].toString(), QString());
    QVERIFY(tags.size() > 0 || tags.wait(10000));
    QVERIFY(tags[0][1].toBool());
    QVERIFY(!ClipsInProgress::Instance()->contains(path));
    QCOMPARE(bench.notices.texts(), QStringList{"success: Recording saved"});

    // Saved, it goes out whole, tags and all.
    ExportFiles whole(QDir(bench.dir), {QFileInfo(path)}, QDir(stick), static_cast<QWidget*>(nullptr));
    QVERIFY2(whole.start(error, ExportFiles::AskUser), qPrintable(error));
    QFile original(path), copy(stick + "/long.mp4");
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    QVERIFY(original.readAll() == copy.readAll());
    QCOMPARE(ffprobe(copy.fileName()).tags["description"].toString(), QString("MetadataCURRENT_TIME=x`Gain=3"));
}

void TestRecording::clipGoneFromItsFolderIsNotReportedSaved_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::newRow("deleted behind the recorder") << false;
    QTest::newRow("renamed behind the recorder") << true;
}

// Something that did not ask (a shell on the unit, a program of its own)
// takes the clip away while it is written: the recorder writes on into the
// file it has open, and at the end says the clip is not saved instead of
// "Recording saved", and writes no tags into a file that is not there.
void TestRecording::clipGoneFromItsFolderIsNotReportedSaved()
{
    QFETCH(bool, renamed);
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setRecordingLength(0);
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x"); });
    QSignalSpy done(&rec, &Recording::recordingDone);
    const QString path = bench.dir + "/gone.mp4";
    rec.startRecording(path, -1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).isFile(), 30000);
    if (renamed)
        QVERIFY(QFile::rename(path, bench.dir + "/other.mp4"));
    else
        QVERIFY(QFile::remove(path));
    rec.stopRecording();
    QVERIFY(bench.waitDone(done));
    QCOMPARE(bench.notices.texts(), QStringList{"error: Recording not saved: gone.mp4 no longer exists"});
    // No tag writer holds it: nothing is written after the end.
    QVERIFY(!ClipsInProgress::Instance()->contains(path));
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
