// The idle-detection sidecar against the simulated R5: each record takes the
// ring slot whose matrix belongs to its frame (cine-loop ids wrapped around
// the loop), or zeros with the no-match value, as an independent reader of
// the file sees it.
#include "LogCapture.h"
#include "VarniskBench.h"

#include "fileoperations/IdleBinMatrixSidecarWriter.h"
#include "platform/SennicIoctl.h"
#include "simboard/SennicDevices.h"
#include "varnisk/Proc.h"

#include <QFile>
#include <QObject>
#include <QTest>

#include <cstring>

using namespace quellmar::sim;
namespace sn = quellmar::sennic;

namespace {

// A record is five 32-bit fields and then the matrix as 1024 words: 20 + 4096 = 4116 bytes.
// Records follow the 32-byte header back to back.
constexpr int c_Record = 20 + 4 * 1024;

// Only the two ends of the matrix are kept: the first test fills each ring slot with one value, so
// they tell which slot was copied and that the copy reaches the end.
struct Record {
    uint32_t index = 0;
    int32_t cineLoopId = 0;
    uint32_t sequence = 0;
    int32_t diff = 0;
    uint32_t firstWord = 0, lastWord = 0;
};

uint32_t u32(const QByteArray& data, int at)
{
    // Copied bytewise, so the offset needs no alignment; the value is taken in the host's byte
    // order. The caller keeps at + 4 within the data.
    uint32_t value;
    std::memcpy(&value, data.constData() + at, 4);
    return value;
}

QList<Record> readRecords(const QString& path, QByteArray* header = nullptr)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    if (header)
        *header = data.left(32);
    QList<Record> records;
    // Counts whole records only; a cut-off tail is dropped. A file of 4148 bytes gives one record:
    // 32 + 4116 fits, the next would end at 8264.
    for (int at = 32; at + c_Record <= data.size(); at += c_Record) {
        Record r;
        r.index = u32(data, at);
        r.cineLoopId = int32_t(u32(data, at + 4));
        r.sequence = u32(data, at + 8);
        // The word at offset 12 is passed over. The difference is signed, and INT32_MIN in it
        // stands for no match.
        r.diff = int32_t(u32(data, at + 16));
        r.firstWord = u32(data, at + 20);
        r.lastWord = u32(data, at + c_Record - 4);
        records << r;
    }
    return records;
}

} // namespace

class TestSidecar : public QObject {
    Q_OBJECT

private slots:
    void recordsMatchTheirSlots();
    void withoutTelemetryZerosAndNoMatch();
    void secondOpenIsRefused();
};

void TestSidecar::recordsMatchTheirSlots()
{
    VarniskBench bench;
    auto* telemetry = bench.board.deviceAs<SennicTelemetryDevice>(sn::c_TelemetryNode);
    QVERIFY(telemetry);
    // Slot k of the ring holds words 100 + k; the detector's last publish
    // was ring slot 0 at cine-loop id 0.
    for (unsigned slot = 0; slot < 4; ++slot)
        for (unsigned w = 0; w < 1024; ++w)
            telemetry->poke32(sn::c_RingOffset + sn::c_SlotBytes * slot + 4 * w, 100 + slot);
    const QString path = bench.root.path() + "/clip.mp4.bin";
    LogCapture log;
    {
        // The inner scope ends the writer before the file is read; with no close() here, its
        // destruction has to bring all eight records to the disc.
        IdleBinMatrixSidecarWriter writer(CtrlVarnisk::Instance()->getProc());
        QVERIFY(writer.open(path, 30));
        QVERIFY(writer.isOpen());
        // With 8 buffers: ids 0, 1, 7 (-1 after wrapping), 6 (-2) are the
        // detector's own frames; 2 and 5 (-3) are not, nor is 4.
        for (int id : {0, 1, 7, 6, 2, 2, 5, 0})
            writer.appendFrame(id, 8);
    }
    QByteArray header;
    const QList<Record> records = readRecords(path, &header);
    QCOMPARE(header.left(4), QByteArray("ZBIN"));
    // Only the product of the two dimensions is checked: it must give the 1024 words that c_Record
    // reckons with, or the reader's stride would not fit the file.
    QCOMPARE(u32(header, 8) * u32(header, 12), 1024u);
    QCOMPARE(u32(header, 16), 30u);
    QCOMPARE(records.size(), 8);
    // Four slots allow four differences, -2 to 1. One further would land on a slot already taken:
    // 2 on slot 1, which belongs to -2, and -3 on slot 0, which belongs to 1. Those frames get
    // zeros instead of another frame's matrix.
    const QList<int32_t> diffs = {0, 1, -1, -2, INT32_MIN, INT32_MIN, INT32_MIN, 0};
    // Slot (publish slot + d - 1) mod 4: d 0 -> 3, 1 -> 0, -1 -> 2, -2 -> 1.
    const QList<uint32_t> words = {103, 100, 102, 101, 0, 0, 0, 103};
    for (int i = 0; i < records.size(); ++i) {
        // Frames without a match are numbered too, so record i stays with frame i of the clip.
        QCOMPARE(records[i].index, uint32_t(i));
        QCOMPARE(records[i].diff, diffs[i]);
        QCOMPARE(records[i].firstWord, words[i]);
        QCOMPARE(records[i].lastWord, words[i]);
    }
    // The out-of-range diff is logged once per value, and the recovery once.
    QCOMPARE(log.messagesAt(qlog::error).size(), 2);
    // The log names the real difference where the record holds INT32_MIN. Frame 5 repeats the 2 of
    // frame 4 and adds no line.
    QVERIFY(log.mentions("diff=2 out of ring range (-3,1] at mp4_frame_idx=4"));
    QVERIFY(log.mentions("diff=-3 out of ring range (-3,1] at mp4_frame_idx=6"));
    QVERIFY(log.mentions("diff recovered to 0 at mp4_frame_idx=7 (was diff=-3)"));
}

void TestSidecar::withoutTelemetryZerosAndNoMatch()
{
    VarniskBench bench;
    auto* telemetry = bench.board.deviceAs<SennicTelemetryDevice>(sn::c_TelemetryNode);
    const QString path = bench.root.path() + "/clip.mp4.bin";
    IdleBinMatrixSidecarWriter writer(CtrlVarnisk::Instance()->getProc());
    QVERIFY(writer.open(path, 30));
    // Armed after open, so that the append meets the failure. Id 0 finds its slot in the test
    // above, so the zeros here come from the failed read, not from the id.
    telemetry->failNext(SimOp::Read, EIO);
    writer.appendFrame(0, 8);
    // The writer is still in scope when the file is read, so it is closed by hand.
    writer.close();
    const QList<Record> records = readRecords(path);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].sequence, 0u);
    QCOMPARE(records[0].diff, INT32_MIN);
    QCOMPARE(records[0].firstWord, 0u);
}

void TestSidecar::secondOpenIsRefused()
{
    VarniskBench bench;
    IdleBinMatrixSidecarWriter writer(CtrlVarnisk::Instance()->getProc());
    const QString first = bench.root.path() + "/a.bin";
    QVERIFY(writer.open(first, 30));
    LogCapture log;
    QVERIFY(!writer.open(bench.root.path() + "/b.bin", 30));
    QVERIFY(log.contains("open called while file is already open"));
    // Appended after the refusal, to show that the first file is still the one written: header and
    // one record, 4148 bytes.
    writer.appendFrame(0, 8);
    writer.close();
    QCOMPARE(QFileInfo(first).size(), 32 + c_Record);
    QVERIFY(!QFileInfo::exists(bench.root.path() + "/b.bin"));
    // A missing folder makes open fail; it is not created on the way.
    QVERIFY(
        !IdleBinMatrixSidecarWriter(CtrlVarnisk::Instance()->getProc()).open(bench.root.path() + "/no/dir.bin", 30));
}

QTEST_GUILESS_MAIN(TestSidecar)
#include "tst_sidecar.moc"
