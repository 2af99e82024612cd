// Recordings the scan state starts on the AI path, with their sidecar and
// the AI volume's reserve, and stills of the NV12 frame written last, on
// the simulated board.
#include "RecordingBench.h"

#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"

#include <atomic>

#include <QDate>
#include <QFileInfo>
#include <QTest>

class TestAutoRecording : public QObject {
    Q_OBJECT

private slots:
    void automaticAiRecordingWithSidecar();
    void aiRecordingKeepsTheReserve();
    void stillConvertsTheLatestNv12Frame();
    void stillMetadataAndWriteFailures();
    void stillCutShortLeavesTheOldFile();
    void stickFolderLinkingOutIsRefused();
    void stillGoesToTheRecordingFolder_data();
    void stillGoesToTheRecordingFolder();
};

void TestAutoRecording::automaticAiRecordingWithSidecar()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.enableIdleBinRecording(true);
    rec.setAutoRecordingEnabled(true);
    rec.setForceAiRecordingPath(true);
    QSignalSpy started(&rec, &Recording::aiRecordingStarted);
    QSignalSpy aiDone(&rec, &Recording::aiRecordingDone);
    Probe* probe = Probe::Instance();
    // Before the state machine reports Normal nothing starts.
    emit probe->scanStateChanged(Probe::RunIdle);
    emit probe->scanStateChanged(Probe::Run);
    QCOMPARE(rec.state(), Recording::Idle);
    rec.systemStateChanged(Quellmar::Normal);
    emit probe->scanStateChanged(Probe::RunIdle);
    emit probe->scanStateChanged(Probe::Run);
    QCOMPARE(rec.state(), Recording::AiStarting);
    QCOMPARE(bench.notices.beeps, 1);
    QVERIFY(started.wait(30000));
    QCOMPARE(rec.state(), Recording::AiRunning);
    const QString path = started[0][0].toString();
    QVERIFY(path.startsWith(Quellmar::rootPath("/home/dunlith/data/")));
    QVERIFY(path.endsWith(".mp4"));
    // Update and Run keep it; RunIdle ends it, once 0.6 s of frames are in.
    std::atomic<int> frames{0};
    const QMetaObject::Connection counting = QObject::connect(
        &rec, &Recording::updateRecProg, &rec, [&frames] { ++frames; }, Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(frames.load() >= 18, 30000);
    QObject::disconnect(counting);
    emit probe->scanStateChanged(Probe::RunIdle);
    QCOMPARE(rec.state(), Recording::Stopping);
    QVERIFY(aiDone.wait(30000));
    QCOMPARE(aiDone[0][0].toString(), QString());
    const Probed p = ffprobe(path);
    QVERIFY(p.ok);
    QVERIFY(p.frames > 10);
    QVERIFY(qtdemuxPlays(path));

    // The sidecar read by an independent reader: one record per MP4 frame.
    const QString reader = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, cols, rows, rate, start, reserved = struct.unpack_from('<IIIIIqI', data, 0)
size = 20 + 4 * cols * rows
count = (len(data) - 32) // size
indices = [struct.unpack_from('<I', data, 32 + i * size)[0] for i in range(count)]
print(hex(magic), version, cols, rows, rate, reserved, count, (len(data) - 32) % size, indices == list(range(count)))
)");
    const PeerRun run = runPeer("python3", {"-c", reader, path + ".bin"});
    QCOMPARE(run.exitCode, 0);
    // A record for every frame pushed; the end of stream may overtake the
    // last one on its way to the file.
    const QString line = QString::fromLatin1(run.out).trimmed();
    QVERIFY2(line == QString("0x4e49425a 1 32 32 30 0 %1 0 True").arg(p.frames) ||
                 line == QString("0x4e49425a 1 32 32 30 0 %1 0 True").arg(p.frames + 1),
             qPrintable(line + " / " + QString::number(p.frames)));
}

// The AI data volume keeps its reserve: no start without space (told once
// until the reserve is set again), and a running AI recording stops itself
// when the space runs out.
void TestAutoRecording::aiRecordingKeepsTheReserve()
{
    RecBench bench;
    bench.run();
    Recording& rec = *bench.recording;
    rec.setAutoRecordingEnabled(true);
    rec.setAIRecording(true);
    rec.systemStateChanged(Quellmar::Normal);
    Probe* probe = Probe::Instance();
    auto startAutomatically = [&] {
        emit probe->scanStateChanged(Probe::RunIdle);
        emit probe->scanStateChanged(Probe::Run);
    };
    const int everything = std::numeric_limits<int>::max(); // MB: more than any disk
    rec.setUserSpaceReserve(everything);
    QVERIFY(rec.getAvailableAiSpace() < 0);
    startAutomatically();
    QCOMPARE(rec.state(), Recording::Idle);
    startAutomatically();
    QCOMPARE(bench.notices.texts(), QStringList{"box Auto Recording: Not enough space for AI recording"});
    rec.setUserSpaceReserve(everything);
    startAutomatically();
    QCOMPARE(bench.notices.texts().size(), 2);

    bench.notices.notices.clear();
    rec.setUserSpaceReserve(50);
    QSignalSpy started(&rec, &Recording::aiRecordingStarted);
    QSignalSpy aiDone(&rec, &Recording::aiRecordingDone);
    startAutomatically();
    QVERIFY(started.wait(30000));
    rec.setUserSpaceReserve(everything);
    QVERIFY(aiDone.wait(30000));
    QCOMPARE(aiDone[0][0].toString(), QString());
    QCOMPARE(rec.state(), Recording::Idle);
    QCOMPARE(bench.notices.notices.last().kind, QString("warning"));
    QCOMPARE(bench.notices.notices.last().text, QString("AI recording stopped: storage limit reached"));
    QCOMPARE(bench.notices.notices.last().msecs, 5000);
    QVERIFY(qtdemuxPlays(started[0][0].toString()));
}

// The still is the NV12 frame written last, converted with the matrix and
// offsets, truncated and clamped.
void TestAutoRecording::stillConvertsTheLatestNv12Frame()
{
    RecBench bench;
    bench.chain->step();
    const int buffer = int(bench.mfb->getNV12BufferID());
    uint8_t* frame = bench.nv12->memory() + size_t(buffer) * Recording::c_Nv12FrameBytes;
    const int w = 1024;
    struct Block {
        int x, y, luma, u, v;
        QRgb rgb;
    };
    const QList<Block> blocks = {{0, 0, 100, 128, 128, qRgb(97, 97, 97)},
                                 {2, 0, 235, 128, 128, qRgb(255, 255, 255)},
                                 {4, 0, 16, 128, 128, qRgb(0, 0, 0)},
                                 {6, 0, 81, 240, 90, qRgb(11, 79, 255)}};
    for (const Block& b : blocks) {
        for (int dy = 0; dy < 2; ++dy)
            std::memset(frame + (b.y + dy) * w + b.x, b.luma, 2);
        frame[w * 768 + (b.y / 2) * w + b.x] = uint8_t(b.u);
        frame[w * 768 + (b.y / 2) * w + b.x + 1] = uint8_t(b.v);
    }
    bench.recording->enableIdleBinRecording(false);
    const QString path = bench.dir + "/still.png";
    QCOMPARE(bench.recording->takeSnapshot(path), path);
    QImage image(path);
    QCOMPARE(image.size(), QSize(1024, 768));
    for (const Block& b : blocks) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                QCOMPARE(image.pixel(b.x + dx, b.y + dy), b.rgb);
    }
    QCOMPARE(bench.notices.texts(), QStringList{"success: Image saved"});

    LogCapture log;
    QVERIFY(!bench.recording->setNV12Coefficients({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0}));
    QVERIFY(log.contains("Invalid size of offsets requires 3, got 2"));
    QVERIFY(!bench.recording->setNV12Coefficients({{1, 0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}));
    QVERIFY(log.contains("Invalid size of yuv2rgb requires 3x3"));
    // The identity without offsets: the luminance itself.
    QVERIFY(bench.recording->setNV12Coefficients({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {0, 128, 128}));
    QCOMPARE(bench.recording->takeSnapshot(path), path);
    QCOMPARE(QImage(path).pixel(0, 0), qRgb(100, 100, 100));
}

void TestAutoRecording::stillMetadataAndWriteFailures()
{
    RecBench bench;
    bench.chain->step();
    Recording& rec = *bench.recording;
    rec.setMetadataProvider([] { return QStringLiteral("MetadataCURRENT_TIME=x`Scaling=7"); });
    const QString jpeg = bench.dir + "/still.jpg";
    QCOMPARE(rec.takeSnapshot(jpeg), jpeg);
    const PeerRun comments = runPeer("rdjpgcom", {jpeg});
    QCOMPARE(comments.exitCode, 0);
    QVERIFY2(comments.out.contains("Description: MetadataCURRENT_TIME=x`Scaling=7"), comments.out.constData());
    QVERIFY(comments.out.contains("Authors: Trevanne"));
    QCOMPARE(JpegMediaMetadataUpdater(jpeg).getMetadata("Scaling"), QString("7"));
    // The still carries the frame's index in its bottom lines.
    QImage still(jpeg);
    QVERIFY(qGray(still.pixel(16, 760)) < 40);

    const QString bmp = bench.dir + "/still.bmp";
    QCOMPARE(rec.takeSnapshot(bmp), bmp);
    QVERIFY(QImage(bmp).textKeys().isEmpty());

    bench.notices.notices.clear();
    QCOMPARE(rec.takeSnapshot("/dev/full"), QString());
    QCOMPARE(bench.notices.texts(), QStringList{"error: No space left on the Internal Storage"});
    QVERIFY(isFullDevice());
    bench.notices.notices.clear();
    QCOMPARE(rec.takeSnapshot(bench.dir + "/missing/dir/still.jpg"), QString());
    QCOMPARE(bench.notices.texts().size(), 1);
    // The file by its name, the cause after it; its folder would run the
    // line past the screen.
    QCOMPARE(bench.notices.texts()[0],
             QString("error: Failed to write the image to the Internal Storage: Could not open still.jpg! No such file "
                     "or directory"));
}

// A still that cannot be written whole (here no file may grow past 8 kB)
// leaves the still that had the name as it was, and nothing beside it.
void TestAutoRecording::stillCutShortLeavesTheOldFile()
{
    RecBench bench;
    bench.chain->step();
    Recording& rec = *bench.recording;
    const QString png = bench.dir + "/still.bmp"; // 2.3 MB whatever the frame
    QFile old(png);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the still taken before");
    old.close();
    {
        FileSizeLimit limit(8 * 1024);
        QCOMPARE(rec.takeSnapshot(png), QString());
    }
    QCOMPARE(bench.notices.texts().size(), 1);
    QVERIFY2(bench.notices.texts()[0].startsWith("error: Failed to write the image to the Internal Storage: "),
             qPrintable(bench.notices.texts()[0]));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the still taken before"));
    QCOMPARE(QDir(bench.dir).entryList(QDir::Files), QStringList{"still.bmp"});
}

// A stick whose user folder is a link to a folder outside it: nothing is
// written through the link; a real folder on the stick takes the still.
void TestAutoRecording::stickFolderLinkingOutIsRefused()
{
    RecBench bench;
    bench.chain->step();
    Recording& rec = *bench.recording;
    const QString stick = bench.root.path() + "/run/media/sda1"; // where the device mounts it
    const QString outside = bench.root.path() + "/etc-like";
    QVERIFY(QDir().mkpath(stick));
    QVERIFY(QDir().mkpath(outside));
    bench.root.writeFile(quellmar::c_MountsFile,
                         QString("%1 %2 vfat rw,relatime 0 0\n").arg(quellmar::c_UsbPartitionNode, stick).toUtf8());
    bench.root.writeFile(quellmar::c_MountInfoFile,
                         QString("36 25 8:1 / %1 rw - vfat /dev/sda1 rw\n").arg(stick).toUtf8());
    QVERIFY(QFile::link(outside, stick + "/dunlithQYR"));
    rec.setSaveToUsb(1);
    QCOMPARE(rec.takeSnapshot(QString()), QString());
    QCOMPARE(bench.notices.texts(), QStringList{"error: Failed to create user directory"});
    QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // A link further down, inside the user folder, is refused as well.
    QVERIFY(QFile::remove(stick + "/dunlithQYR"));
    QVERIFY(QDir().mkpath(stick + "/dunlithQYR"));
    const QString user =
        QDir(stick).absoluteFilePath(UsbUtil::c_UserDirPattern.arg(Settings::Instance()->getCurrentUserName()));
    if (QFileInfo(user).fileName() != "dunlithQYR") {
        QVERIFY(QFile::link(outside, user));
        bench.notices.notices.clear();
        QCOMPARE(rec.takeSnapshot(QString()), QString());
        QCOMPARE(bench.notices.texts(), QStringList{"error: Failed to create user directory"});
        QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(QFile::remove(user));
    }
    bench.notices.notices.clear();
    const QString saved = rec.takeSnapshot(QString());
    QVERIFY2(!saved.isEmpty(), qPrintable(bench.notices.texts().join("; ")));
    QVERIFY(saved.startsWith(stick + "/dunlithQYR/"));
    QVERIFY(QFileInfo(saved).isFile());
}

// A still without a file name goes to today's recording folder: the folder
// of the patient's name while an exam runs (never the record's key, which
// the patient and review dialogs would not find), else the unassigned one.
void TestAutoRecording::stillGoesToTheRecordingFolder_data()
{
    QTest::addColumn<QVariantMap>("exam");
    QTest::addColumn<QString>("folder");
    QTest::newRow("exam, key beside the name") << QVariantMap{{"Name", "Bella"}, {"Owner", "Ann"}} << "Patients/Bella";
    QTest::newRow("no exam") << QVariantMap() << "Unassigned";
}

void TestAutoRecording::stillGoesToTheRecordingFolder()
{
    QFETCH(QVariantMap, exam);
    QFETCH(QString, folder);
    RecBench bench;
    bench.chain->step();
    PatientDatabaseManager patients;
    QString key;
    if (!exam.isEmpty()) {
        key = startExamOf(patients, PatientDatabaseManager::Record(exam.begin(), exam.end()));
        QVERIFY(!key.isNull());
    }
    bench.recording->setPatientDatabase(&patients);
    const QString path = bench.recording->takeSnapshot(QString());
    QVERIFY2(!path.isNull(), qPrintable(bench.notices.texts().join("\n")));
    QVERIFY(QFileInfo(path).isFile());
    const QDir user(Settings::Instance()->getCurrentUserDirPath());
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QCOMPARE(QFileInfo(path).absolutePath(), user.absoluteFilePath(folder + "/" + day));
    if (!key.isNull())
        QVERIFY(!QFileInfo::exists(user.absoluteFilePath("Patients/" + key)));
}

QTEST_MAIN(TestAutoRecording)
#include "tst_autorecording.moc"
