// Separate programs on one root share the simulated board as they share
// the device: what kestrin left running (the front-end link, the receive
// clock, the sequencer's state, the pulsers) is what pexor then reads, and
// a fresh root already holds the folders the tools write to.
#include "TestRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

QByteArray readWord(const TestRoot& root, const QString& address)
{
    const ProgramRun run = root.runProgram(PEXOR_BINARY, {"-rz", address}, true, 20000);
    if (run.exitCode != 0)
        return "exit " + QByteArray::number(run.exitCode) + ": " + run.err;
    return run.out.trimmed().split(' ').value(1);
}

} // namespace

class TestSharedBoard : public QObject {
    Q_OBJECT

private slots:
    void stateLeftByOneProgramIsReadByTheNext();
};

void TestSharedBoard::stateLeftByOneProgramIsReadByTheNext()
{
    TestRoot root;
    root.writeFile("/etc/quellmar-sim/scenario", "clock=virtual\n");
    QVERIFY(!QFileInfo::exists(root.file("/tmp"))); // made by the board, not here

    const ProgramRun kestrin = root.runProgram(KESTRIN_BINARY, {"-c", "-j", "--keep-running", "--tx-case=+"});
    QVERIFY2(kestrin.exitCode == 0, kestrin.out + kestrin.err);
    QVERIFY(kestrin.out.contains("!!! System is still running !!!"));
    // The report went to the root's /tmp.
    QVERIFY(QFileInfo(root.file("/tmp/fe-channel-report.json")).isFile());

    // The link aligned at 220 taps with the receive clock locked, and both
    // clocks aligned.
    QCOMPARE(readWord(root, "0x140004"), QByteArray("0x00DC0007"));
    // The receive clock: locked (bit 8), automatic rate (bit 3), bit 31
    // from kestrin's lock wait, at 320 MHz (bits 10-11 = 2).
    QCOMPARE(readWord(root, "0x10000C"), QByteArray("0x80000908"));
    // The sequencer reports the acquisition kestrin left requested.
    QCOMPARE(readWord(root, "0x200000"), QByteArray("0x00040004"));
    // The pulsers are enabled and their status is clear.
    QCOMPARE(readWord(root, "0x150000"), QByteArray("0x00000001"));
    QCOMPARE(readWord(root, "0x150004"), QByteArray("0x00000000"));

    // A second kestrin finds the link up and says so.
    const ProgramRun again = root.runProgram(KESTRIN_BINARY, {"-c", "-v", "--tx-case=+"});
    QVERIFY2(again.exitCode == 0, again.out + again.err);
    QVERIFY2(again.out.contains("Already running"), again.out);
    QVERIFY(again.out.contains("PLL is already locked") || !again.out.contains("Enabling RX MMCM failed"));
    // That one switched everything off at its end.
    QCOMPARE(readWord(root, "0x140004").right(1), QByteArray("1")); // only the PLL lock
    QCOMPARE(readWord(root, "0x200000"), QByteArray("0x00000000"));
}

QTEST_GUILESS_MAIN(TestSharedBoard)
#include "tst_sharedboard.moc"
