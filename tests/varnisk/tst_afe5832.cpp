// The receive front end over the simulated board: SPI command words, the
// register bank and line-selection rules, transfers that hold a running
// acquisition in UPDATE, engine time-outs, the power-up with LVDS alignment
// and ramp check, test patterns, the DTGC restart and the DCLK report.
#include "FrontEndBench.h"
#include "platform/pl/AfeBlock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using quellmar::sim::AfeBlockModel;

namespace {

// Control word the driver composes from its default settings. powerUp expects it in the AfeCtrl
// register after enable(), and controlWordSettings expects it from controlWord() before any setter
// has been accepted.
constexpr uint32_t c_InitialControlWord = 0x8003110D;

// Reads through the driver's own register window, so a test sees what the block holds rather than
// what the driver remembers having set.
uint32_t afeReg(const FrontEndBench& b, uint32_t offset)
{
    return b.afe->window().read32(offset);
}

// Builds a full DCLK sweep of 512 words: the given head, then the filler value up to the end.
// sweepOf({2, 1}, 2) gives 2, 1 and then 510 twos.
QList<uint32_t> sweepOf(std::initializer_list<uint32_t> head, uint32_t rest)
{
    QList<uint32_t> sweep(head);
    while (sweep.size() < 512)
        sweep.append(rest);
    return sweep;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. The class
// holds no state. A test that needs the board builds its own FrontEndBench, so settings, counters
// and captured log start afresh for each row, and the bench's destructor resets the controller
// instance. Only one bench should therefore be alive at a time.
class TestAfe5832 : public QObject {
    Q_OBJECT

private slots:
    void commandWords_data();
    void commandWords();
    void accessRules_data();
    void accessRules();
    void registersReachTheirLines();
    void acquisitionHeldInUpdate_data();
    void acquisitionHeldInUpdate();
    void engineTimeouts_data();
    void engineTimeouts();
    void powerUp_data();
    void powerUp();
    void powerUpAlreadyAligned();
    void alignmentWaitLimits();
    void controlWordSettings();
    void lvdsDelayTaps_data();
    void lvdsDelayTaps();
    void testPatterns();
    void resetDtgc();
    void dclkReport_data();
    void dclkReport();
    void frontEndMemoryDump();
};

// The rows together fix the layout of a command: value in bits 0..15, address in bits 16..25, line
// selection in bits 26 and 27, last marker in bit 30, read marker in bit 31. For example
// 0x89BA0000 is read (0x80000000), odd line (0x08000000) and address 442 = 0x1BA (0x01BA0000).
void TestAfe5832::commandWords_data()
{
    QTest::addColumn<int>("sen");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("last");
    QTest::addColumn<quint32>("word");
    QTest::newRow("write even") << 1 << 5 << 0xBEEF << false << false << 0x0405BEEFu;
    QTest::newRow("write odd last") << 2 << 192 << 0x0001 << false << true << 0x48C00001u;
    QTest::newRow("write both global") << 3 << 0 << 0x0001 << false << true << 0x4C000001u;
    // Addresses above 255 are the reason for this row: 442 needs bit 24, which sits directly below
    // the selection bits and would be lost with an address field of eight bits.
    QTest::newRow("read odd dtgc") << 2 << 442 << 0 << true << false << 0x89BA0000u;
    QTest::newRow("read even last") << 1 << 438 << 0 << true << true << 0xC5B60000u;
}

// commandWord() is static, so the encoding is checked without a board.
void TestAfe5832::commandWords()
{
    QFETCH(int, sen);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(bool, read);
    QFETCH(bool, last);
    QFETCH(quint32, word);
    QCOMPARE(AFE5832::commandWord(AFE5832::AfeSEN(sen), uint16_t(address), uint16_t(value), read, last), word);
}

// Each refusal has its exact log text, because the test compares the whole error list. The rows
// sit on the edges of the banks: 67 is the last ADC address, 192 and 230 bound the VCA bank, 257
// and 442 the DTGC bank.
void TestAfe5832::accessRules_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("sen");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error"); // empty: accepted

    QTest::newRow("global needs both") << true << 1 << 0 << 1 << "AFE5832 Global register requires sen = BOTH!";
    QTest::newRow("global with both") << true << 3 << 0 << 1 << "";
    // Reading register 0 is refused whichever line is chosen; this row selects a single line so
    // that the refusal cannot come from the rule against simultaneous reads.
    QTest::newRow("global is write-only") << false << 1 << 0 << 1 << "AFE5832 Global register is write-only!";
    QTest::newRow("adc written with both") << true << 3 << 5 << 1 << "";
    // The wording speaks of reading, but the same message is expected when an ADC register is
    // written through the odd line alone. Writing it with BOTH is accepted.
    QTest::newRow("adc written odd") << true << 2 << 5 << 1 << "AFE5832 ADC register can only be read using SENe!";
    QTest::newRow("simultaneous read before address")
        << false << 3 << 5 << 1 << "AFE5832 simultaneous read is not allowed!";
    QTest::newRow("adc read odd") << false << 2 << 67 << 1 << "AFE5832 ADC register can only be read using SENe!";
    QTest::newRow("vca read odd") << false << 2 << 192 << 1 << "";
    QTest::newRow("invalid sen on read") << false << 0 << 5 << 1 << "Invalid SEN 0!";
    QTest::newRow("invalid sen on write") << true << 0 << 5 << 1 << "Invalid SEN 0!";
    // Every address of the run is checked, not just the first: 66 and 67 exist, 68 = 0x044 does
    // not, and the whole write is refused.
    QTest::newRow("write runs into hole (3 digits)")
        << true << 1 << 66 << 3 << "Address 0x044 is undefined in AFE5832!";
    QTest::newRow("first address undefined") << false << 1 << 191 << 1 << "Address 0x0bf is undefined in AFE5832!";
    // 257 + 186 - 1 = 442, so this is the longest read that stays inside the bank. One register
    // more from the same start would end at 443, the address the next row is refused for.
    QTest::newRow("whole dtgc bank") << false << 1 << 257 << 186 << "";
    QTest::newRow("past the dtgc bank (4 digits)")
        << false << 2 << 442 << 2 << "Address 0x01bb is undefined in AFE5832!";
    QTest::newRow("last vca") << false << 1 << 230 << 1 << "";
    QTest::newRow("between vca and dtgc") << true << 3 << 256 << 1 << "Address 0x100 is undefined in AFE5832!";
}

// Runs one call on a fresh bench and checks the result, the log, the number of transfers and, for
// reads, the caller's list.
void TestAfe5832::accessRules()
{
    QFETCH(bool, write);
    QFETCH(int, sen);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QString, error);

    FrontEndBench b;
    QList<unsigned short> values;
    bool ok;
    if (write) {
        for (int i = 0; i < count; ++i)
            values << uint16_t(0x100 + i);
        ok = b.afe->writeAfe(AFE5832::AfeSEN(sen), uint16_t(address), values);
    } else {
        // A marker already in the list shows that a read adds behind existing content instead of
        // replacing it, and that a refused read leaves the list alone.
        values << 0x1234; // reads append
        ok = b.afe->readAfe(AFE5832::AfeSEN(sen), uint16_t(address), count, values);
    }
    if (error.isEmpty()) {
        QVERIFY(ok);
        QVERIFY(b.logged(qlog::error).isEmpty());
        // One call is one transfer whatever its length: the read of 186 registers counts 1, just
        // like a single write.
        QCOMPARE(b.afeModel->transfers(), 1);
        if (!write) {
            QCOMPARE(values.size(), 1 + count);
            QCOMPARE(values.first(), uint16_t(0x1234));
        }
    } else {
        QVERIFY(!ok);
        QCOMPARE(b.logged(qlog::error), QStringList{error});
        // A refusal sends nothing to the front end.
        QCOMPARE(b.afeModel->transfers(), 0);
        if (!write)
            QCOMPARE(values.size(), 1);
    }
}

// Chip index 0 in the model is the one on SENe, index 1 the one on SENo. The test follows values
// from a write on one or both lines to the registers of each chip and back through reads.
void TestAfe5832::registersReachTheirLines()
{
    FrontEndBench b;
    QList<unsigned short> vca{0x1111, 0x2222, 0x3333};
    QVERIFY(b.afe->writeAfe(AFE5832::BOTH, 192, vca));
    // Overwrites register 193 on the odd chip only. The even chip must keep the 0x2222 from the
    // write with BOTH, so the two chips can be told apart in the reads below.
    QVERIFY(b.afe->writeAfe(AFE5832::SENo, 193, uint16_t(0xABCD)));
    QVERIFY(b.afe->writeAfe(AFE5832::SENe, 5, uint16_t(0x0F0F)));
    QCOMPARE(b.afeModel->chipRegister(0, 193), uint16_t(0x2222));
    QCOMPARE(b.afeModel->chipRegister(1, 193), uint16_t(0xABCD));
    QCOMPARE(b.afeModel->chipRegister(1, 5), uint16_t(0));

    // The last command carries bit 30 and no other does.
    const std::vector<uint32_t> commands = b.afeModel->lastCommands();
    QCOMPARE(commands.size(), size_t(1));
    QCOMPARE(commands[0], 0x44050F0Fu);

    QList<unsigned short> even;
    QList<unsigned short> odd;
    QVERIFY(b.afe->readAfe(AFE5832::SENe, 192, 3, even));
    QVERIFY(b.afe->readAfe(AFE5832::SENo, 192, 3, odd));
    QCOMPARE(even, (QList<unsigned short>{0x1111, 0x2222, 0x3333}));
    QCOMPARE(odd, (QList<unsigned short>{0x1111, 0xABCD, 0x3333}));
    uint16_t single = 0;
    QVERIFY(b.afe->readAfe(AFE5832::SENe, 5, single));
    QCOMPARE(single, uint16_t(0x0F0F));

    // Bit 4 of the even chip stuck high and bit 0 stuck low: every register
    // it reads back carries them, its register file and the odd chip keep
    // what was written.
    b.afeModel->setStuckBit(0, 4, true);
    // The expected reads follow from setting bit 4 and clearing bit 0: 0x1111 already has bit 4
    // and becomes 0x1110, 0x2222 becomes 0x2232, 0x3333 becomes 0x3332.
    b.afeModel->setStuckBit(0, 0, false);
    // Reads append, so without clearing both lists the comparison would also see the three values
    // of the first round.
    even.clear();
    odd.clear();
    QVERIFY(b.afe->readAfe(AFE5832::SENe, 192, 3, even));
    QVERIFY(b.afe->readAfe(AFE5832::SENo, 192, 3, odd));
    QCOMPARE(even, (QList<unsigned short>{0x1110, 0x2232, 0x3332}));
    QCOMPARE(odd, (QList<unsigned short>{0x1111, 0xABCD, 0x3333}));
    QCOMPARE(b.afeModel->chipRegister(0, 192), uint16_t(0x1111));
    b.afeModel->clearStuckBits();
    QVERIFY(b.afe->readAfe(AFE5832::SENe, 5, single));
    QCOMPARE(single, uint16_t(0x0F0F));

    // A dead odd chip: its reads give what the line floats to.
    b.afeModel->setDeadLine(1, true, 0xFFFF);
    // The read still succeeds. A dead chip gives no error on this path, only the floating value,
    // so a caller has to judge the data itself.
    QVERIFY(b.afe->readAfe(AFE5832::SENo, 193, single));
    QCOMPARE(single, uint16_t(0xFFFF));
}

// The time-out rows matter most: the acquisition has to be put back to RUN on the failure path as
// well, otherwise a hanging engine would leave the scan parked in UPDATE.
void TestAfe5832::acquisitionHeldInUpdate_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("engineHangs");
    QTest::addColumn<bool>("read");
    QTest::newRow("run, write") << int(Scan::RUN) << false << false;
    QTest::newRow("run, read") << int(Scan::RUN) << false << true;
    QTest::newRow("run, write times out") << int(Scan::RUN) << true << false;
    QTest::newRow("run, read times out") << int(Scan::RUN) << true << true;
    QTest::newRow("freeze untouched") << int(Scan::FREEZE) << false << false;
    QTest::newRow("off untouched, read") << int(Scan::OFF) << false << true;
}

// Sets the state the sequencer reports, makes one transfer, then checks that the state is the same
// again and how many requests it took.
void TestAfe5832::acquisitionHeldInUpdate()
{
    QFETCH(int, initial);
    QFETCH(bool, engineHangs);
    QFETCH(bool, read);

    FrontEndBench b;
    b.scan->setReported(uint32_t(initial));
    QCOMPARE(int(b.seq->getAcqState()), initial);
    // The engine runs far longer than the caller waits (but is idle when
    // the call starts).
    if (engineHangs)
        b.afeModel->setTransferTimeUs(5000000, 0);
    // Requests are counted as a difference, so anything written while the bench was set up does
    // not disturb the result.
    const int writesBefore = b.scan->controlWrites();

    bool ok;
    if (read) {
        QList<unsigned short> values;
        ok = b.afe->readAfe(AFE5832::SENe, 200, 1, values);
    } else {
        ok = b.afe->writeAfe(AFE5832::SENe, 200, uint16_t(7));
    }
    QCOMPARE(ok, !engineHangs);
    QCOMPARE(int(b.seq->getAcqState()), initial);
    // RUN is moved to UPDATE and back: two requests; other states none.
    QCOMPARE(b.scan->controlWrites() - writesBefore, initial == Scan::RUN ? 2 : 0);
}

// The transfers column separates two kinds of time-out. With the engine stuck the call gives up
// while waiting for it to become free and starts nothing (0); otherwise the transfer is started
// (1) and its end is not seen in time. The limit is 100 ms, but 1 s for the end of a read.
void TestAfe5832::engineTimeouts_data()
{
    QTest::addColumn<bool>("stuck");
    QTest::addColumn<qint64>("transferUs");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("transfers");
    QTest::addColumn<qint64>("sleptUs");

    QTest::newRow("busy before a write") << true << qint64(5) << false << "The AFE5832 is still busy after 100ms 0x20"
                                         << 0 << qint64(100000);
    QTest::newRow("busy before a read") << true << qint64(5) << true << "The AFE5832 is still busy after 100ms 0x20"
                                        << 0 << qint64(100000);
    QTest::newRow("write not finished") << false << qint64(150000) << false
                                        << "The AFE5832 is still busy after 100ms 0x20" << 1 << qint64(100000);
    QTest::newRow("read not finished") << false << qint64(1500000) << true << "The AFE5832 is still busy after 1s 0x20"
                                       << 1 << qint64(1000000);
    // 900 ms is beyond the 100 ms limit yet below the 1 s allowed for a read, so it must succeed
    // and return the register.
    QTest::newRow("slow read in time") << false << qint64(900000) << true << "" << 1 << qint64(900000);
}

// Checks both the outcome and the virtual time spent, so a change to a poll count or poll interval
// shows up here.
void TestAfe5832::engineTimeouts()
{
    QFETCH(bool, stuck);
    QFETCH(qint64, transferUs);
    QFETCH(bool, read);
    QFETCH(QString, error);
    QFETCH(int, transfers);
    QFETCH(qint64, sleptUs);

    FrontEndBench b;
    b.afeModel->setChipRegister(0, 200, 0x5A5A);
    b.afeModel->setTransferTimeUs(transferUs, 0);
    b.afeModel->setStuckBusy(stuck);

    QList<unsigned short> values{0x1};
    const bool ok =
        read ? b.afe->readAfe(AFE5832::SENe, 200, 1, values) : b.afe->writeAfe(AFE5832::SENe, 200, uint16_t(3));
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(b.afeModel->transfers(), transfers);
    if (error.isEmpty()) {
        QCOMPARE(values, (QList<unsigned short>{0x1, 0x5A5A}));
    } else {
        QCOMPARE(b.logged(qlog::error), QStringList{error});
        // A read that times out appends nothing.
        QCOMPARE(values, QList<unsigned short>{0x1});
    }
    // The waits are bounded by their poll counts (100 us each).
    QVERIFY(b.clock.sleptUs() >= sleptUs && b.clock.sleptUs() <= sleptUs + 200);

    // After the reset only the two calls below are counted. A limit of 0 polls fails without
    // sleeping, even in the last row where the engine is idle by now; a state the driver does not
    // know uses up all 5 polls and fails.
    b.clock.resetCounters();
    QVERIFY(!b.afe->waitSpi(AFE5832::NotBusy, 0));
    QVERIFY(!b.afe->waitSpi(AFE5832::SpiState(7), 5));
    QCOMPARE(b.clock.sleeps(), 5);
}

// A lock delay of -1 means the PLL never locks, and restartsToAlign of 0 that the link never
// aligns. badLanes is a mask of lanes that fail the ramp check.
void TestAfe5832::powerUp_data()
{
    QTest::addColumn<qint64>("pllLockUs");
    QTest::addColumn<int>("restartsToAlign");
    QTest::addColumn<int>("badLanes");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("retryLines");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("aligned at once") << qint64(3000) << 1 << 0 << true << 0 << QStringList{};
    QTest::newRow("aligned after restarts") << qint64(3000) << 4 << 0 << true << 3 << QStringList{};
    // A retry line is logged before each restart except the first of an attempt. Ten attempts of
    // ten restarts therefore give 10 * 9 = 90 lines; the row above aligns on restart 4 and gives
    // 3.
    QTest::newRow("never aligned") << qint64(3000) << 0 << 0 << false << 90
                                   << QStringList{"AFE LVDS alignment has failed!", "DCLK is NOT aligned",
                                                  "FCLK is NOT aligned"};
    // The reported mask has a bit for each part that passed: 0x1FFFF without 0x0100 is 0x1FEFF. No
    // retry lines appear, because each attempt aligns on its first restart and only then fails the
    // ramp check.
    QTest::newRow("a lane without ramp") << qint64(3000) << 1 << 0x0100 << false << 0
                                         << QStringList{"Some channels are not properly aligned 0x1FEFF",
                                                        "AFE LVDS alignment has failed!"};
    QTest::newRow("PLL never locks") << qint64(-1) << 1 << 0 << false << 0
                                     << QStringList{"RX PLL failed to lock after 1sec!"};
}

// Runs enable() end to end, then checks the signal, the log and the state left in the block, with
// separate expectations for no clock, success, no alignment and a failed ramp check.
void TestAfe5832::powerUp()
{
    QFETCH(qint64, pllLockUs);
    QFETCH(int, restartsToAlign);
    QFETCH(int, badLanes);
    QFETCH(bool, expected);
    QFETCH(int, retryLines);
    QFETCH(QStringList, errors);

    FrontEndBench b;
    b.rxClock->setLockDelayUs(pllLockUs);
    b.afeModel->setRestartsToAlign(restartsToAlign);
    b.afeModel->setBadLanes(uint16_t(badLanes));
    QSignalSpy changed(b.afe, &AFE5832::enableChanged);

    QCOMPARE(b.afe->enable(), expected);
    // enable() may go through ten attempts internally, but listeners get a single signal carrying
    // the final result.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), expected);
    // A failed ramp check leaves the link itself aligned.
    QCOMPARE(b.afe->isAligned(), expected || badLanes != 0);

    // The listed errors have to be present; others may be logged beside them, as the uninitialised
    // sweep is when the link never aligns.
    for (const QString& e : errors)
        QVERIFY2(b.loggedError(e), qPrintable(e));
    const int retries = b.logged(qlog::debug).filter("AFE LVDS alignment retry ").size();
    QCOMPARE(retries, retryLines);

    if (pllLockUs < 0) {
        // Nothing of the front end is touched without its clock.
        QCOMPARE(b.afeModel->restarts(), 0);
        QCOMPARE(b.afeModel->transfers(), 0);
        QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeTxTrigCtrl), 0u);
        return;
    }
    QVERIFY(b.befo->getRxClockStatus() == BeFo::RunAuto);
    // The control word and the trigger enable below are expected after a failed alignment too;
    // only a missing receive clock keeps them from being written.
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeCtrl), c_InitialControlWord);
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeTxTrigCtrl) & 1u, 1u);
    // Afterwards the ramp checker is off and the ADCs send data again.
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeRampCtrl) & 0x10000u, 0u);
    // Bits 7..9 of ADC register 2 hold the global test pattern, which has to be off again after
    // the ramp check. This is checked only in rows where the link aligned.
    if (restartsToAlign > 0)
        QCOMPARE((b.afeModel->chipRegister(0, 2) >> 7) & 0x7, 0);
    if (expected) {
        QVERIFY(b.logged(qlog::error).isEmpty());
        QVERIFY(b.logged(qlog::debug).contains("AFE Ramp test passed on all channels: 0x1FFFF"));
        QVERIFY(b.logged(qlog::debug).contains("Status: 0x00DC0007"));
        QVERIFY(b.logged(qlog::debug).contains("LVDS delay: 220"));
        QVERIFY(b.logged(qlog::debug).contains("DClk edges: 159..281"));
        // 220 is the middle of the reported edge window, (159 + 281) / 2, and it is also the upper
        // half of the status word, 0x00DC.
        QCOMPARE(b.afe->getLvdsDelayTabCount(), 220u);
        QVERIFY(b.afe->isLvdsAutoDelayEnabled());
        QCOMPARE(b.afeModel->restarts(), restartsToAlign);
    } else if (restartsToAlign == 0) {
        // 10 attempts of 10 restarts each, the sweep never taken.
        QCOMPARE(b.afeModel->restarts(), 100);
        QVERIFY(b.loggedError("Uninitialized DClk sweep!"));
    } else {
        // The row with the bad lane: ten attempts, each aligned by one restart and each rejected
        // by the ramp check.
        QCOMPARE(b.afeModel->restarts(), 10);
    }

    // disable() has to leave the link unaligned and signal false even when the enable before it
    // had failed.
    b.afe->disable();
    QVERIFY(!b.afe->isAligned());
    QCOMPARE(changed.last().first().toBool(), false);
}

// A second enable() on an aligned link takes a short cut. It must not restart the link or touch
// the PLL, which would disturb a working front end, but it still signals true so listeners stay in
// step.
void TestAfe5832::powerUpAlreadyAligned()
{
    FrontEndBench b;
    b.rxClock->forceLocked();
    QVERIFY(b.afe->enable());
    const int restarts = b.afeModel->restarts();
    const int pllWrites = b.rxClock->writes();
    // The log is cleared and the spy created after the first enable(), so the exact comparisons
    // below see the second call alone.
    b.capture.clear();

    QSignalSpy changed(b.afe, &AFE5832::enableChanged);
    QVERIFY(b.afe->enable());
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed.first().first().toBool());
    QCOMPARE(b.logged(qlog::debug), QStringList{"AFE is already aligned!"});
    QCOMPARE(b.afeModel->restarts(), restarts);
    QCOMPARE(b.rxClock->writes(), pllWrites);

    // setEnabled(false) and setDisabled(false) reach disable and enable.
    b.afe->setEnabled(false);
    QVERIFY(!b.afe->isAligned());
    b.afe->setDisabled(false);
    QVERIFY(b.afe->isAligned());
}

// Drives waitLvdsAligned() directly. The first argument limits the restarts; the product of the
// other two is the waiting time in microseconds for each restart.
void TestAfe5832::alignmentWaitLimits()
{
    FrontEndBench b;
    b.rxClock->forceLocked();
    b.afeModel->setRestartsToAlign(0);
    // With no restarts allowed the call fails before touching the block: nothing is restarted and
    // the control register keeps its 0.
    QVERIFY(!b.afe->waitLvdsAligned(0, 100, 100));
    QCOMPARE(b.afeModel->restarts(), 0);
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeCtrl), 0u);

    QVERIFY(!b.afe->waitLvdsAligned(1, 100, 100));
    QCOMPARE(b.afeModel->restarts(), 1);
    QVERIFY(b.logged(qlog::debug).filter("retry").isEmpty());
    // One restart that never aligns costs the full wait of 100 * 100 us = 10 ms, and no retry is
    // logged since none follows.
    QCOMPARE(b.clock.sleptUs(), qint64(100 * 100));

    // Restart 1 is behind us; 2 and 3 fail, 4 aligns.
    b.afeModel->setRestartsToAlign(4);
    // The model counts restarts across calls, so this call makes numbers 2, 3 and 4 and stops
    // there, with two of its five tries unused.
    QVERIFY(b.afe->waitLvdsAligned(5, 10, 100));
    QCOMPARE(b.logged(qlog::debug).filter("retry"),
             (QStringList{"AFE LVDS alignment retry 1", "AFE LVDS alignment retry 2"}));

    b.afe->clearErrorFlags();
    // The total is 1, so the alignment calls above did not clear the error flags themselves.
    QCOMPARE(b.afeModel->errorClears(), 1);
}

// Settings are collected in the driver and composed by controlWord(). Refused values must leave
// the word as it was, and accepted ones wait there until enable() writes them to the block.
void TestAfe5832::controlWordSettings()
{
    FrontEndBench b;
    QCOMPARE(b.afe->controlWord(), c_InitialControlWord);

    // The Clear values exist in the enumerations but are refused from callers. In the two calls
    // for the filter, one Clear argument is enough to have the call logged as an error, whichever
    // position it is in.
    b.afe->setIdlePowerDown(AFE5832::IdlePwrState::Clear);
    b.afe->setHpfControl(AFE5832::HpfAssert::Clear, AFE5832::HpfRelease::AfterTransmit);
    b.afe->setHpfControl(AFE5832::HpfAssert::Never, AFE5832::HpfRelease::Clear);
    QCOMPARE(b.logged(qlog::error),
             (QStringList{"IdlePwrState::Clear is for internal use only!", "HpfAssert::Clear is for internal use only!",
                          "HpfRelease::Clear is for internal use only!"}));
    QCOMPARE(b.afe->controlWord(), c_InitialControlWord);

    b.afe->setIdlePowerDown(AFE5832::IdlePwrState::CompletePowerDown);
    b.afe->setHpfControl(AFE5832::HpfAssert::OnTransmitAndIdle, AFE5832::HpfRelease::AfterSettle);
    b.afe->setTxFastPowerDownEnabled(true);
    b.afe->setLvdsAutoDelayEnabled(false);
    QCOMPARE(b.afe->controlWord(), 0x80031669u);

    // The settings reach the block only with the next alignment.
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeCtrl), 0u);
    b.rxClock->forceLocked();
    QVERIFY(b.afe->enable());
    QCOMPARE(afeReg(b, quellmar::pl::afe::c_AfeCtrl), 0x80031669u);
    QVERIFY(!b.afe->isLvdsAutoDelayEnabled());
}

// One tap is 52.083 ps, and the request is rounded to the nearest tap: 26 / 52.083 = 0.499 gives
// 0, 27 / 52.083 = 0.518 gives 1. A request of 600000 ps would need 11520 taps and is limited to
// 511. The message states the delay of the chosen taps, not the requested one.
void TestAfe5832::lvdsDelayTaps_data()
{
    QTest::addColumn<int>("picoseconds");
    QTest::addColumn<int>("taps");
    QTest::addColumn<QString>("message");
    QTest::newRow("limit") << 600000 << 511 << "Set LVDS delay to 511 tabs => 26614.583ps";
    QTest::newRow("rounds down") << 26 << 0 << "Set LVDS delay to 0 tabs => 0.000ps";
    QTest::newRow("rounds up") << 27 << 1 << "Set LVDS delay to 1 tabs => 52.083ps";
    QTest::newRow("initial value") << 11458 << 220 << "Set LVDS delay to 220 tabs => 11458.333ps";
}

void TestAfe5832::lvdsDelayTaps()
{
    QFETCH(int, picoseconds);
    QFETCH(int, taps);
    QFETCH(QString, message);
    FrontEndBench b;
    b.afe->setLvdsDelay(picoseconds);
    QCOMPARE(int(b.afe->lvdsDelayTaps()), taps);
    QCOMPARE(b.logged(qlog::debug), QStringList{message});
}

// Patterns can be set globally in register 2 or per channel. The channel mask decides: 0xFFFF uses
// the global field, a partial mask clears that field and uses the channel registers.
void TestAfe5832::testPatterns()
{
    FrontEndBench b;
    // Global ramp with the individual select clear: read 2..4, write 2.
    b.afeModel->setChipRegister(0, 2, 0x0003);
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Ramp, 0xFFFF));
    // The pattern code goes into bits 7..9 and the rest of the register is kept: 0x0003 | 7 << 7 =
    // 0x0383.
    QCOMPARE(b.afeModel->chipRegister(0, 2), uint16_t(0x0383));
    QCOMPARE(b.afeModel->transfers(), 2);
    QCOMPARE(b.logged(qlog::debug).last(), QString("Global test mode set to Ramp"));

    // Sync on channel 0 only: global off, select on, register 21 gets the
    // code in bits 6..8 and its odd channel cleared; the others cleared.
    const int regs[] = {21, 23, 33, 35, 45, 47, 57, 59};
    for (int r : regs)
        b.afeModel->setChipRegister(0, r, 0x01DC); // both fields 7, other bits set
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Sync, 0x0001));
    QCOMPARE(b.afeModel->chipRegister(0, 2), uint16_t(0x0003));
    QCOMPARE(b.afeModel->chipRegister(0, 4) & 0x100, 0x100);
    QCOMPARE(b.afeModel->chipRegister(0, 21), uint16_t(0x01C0));
    for (int r : regs)
        if (r != 21)
            QCOMPARE(b.afeModel->chipRegister(0, r), uint16_t(0x0000));
    QCOMPARE(b.logged(qlog::debug).last(), QString("Enabled test mode Sync for individual channels"));

    // Channel 3 is the odd channel of register 23; channel 14 the even one of 59.
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Toggle, 0x4008));
    QCOMPARE(b.afeModel->chipRegister(0, 23), uint16_t(5 << 2));
    QCOMPARE(b.afeModel->chipRegister(0, 59), uint16_t(5 << 6));
    QCOMPARE(b.afeModel->chipRegister(0, 21), uint16_t(0));

    // Back to the global pattern: register G loses bits 0..5, G + 2 keeps
    // bits 2..7 only, and the individual select goes off.
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Off, 0xFFFF));
    QCOMPARE(b.afeModel->chipRegister(0, 4) & 0x100, 0);
    QCOMPARE(b.afeModel->chipRegister(0, 23), uint16_t(0x14));
    QCOMPARE(b.afeModel->chipRegister(0, 59), uint16_t(0x40));
    QCOMPARE((b.afeModel->chipRegister(0, 2) >> 7) & 0x7, 0);

    // An engine that hangs: the first read fails and nothing is written.
    b.afeModel->setStuckBusy(true);
    QVERIFY(!b.afe->setTestMode(AFE5832::TestMode::Ramp, 0xFFFF));
    QVERIFY(b.loggedError("Failed to read ADC Test control registers"));
}

// resetDTGC() changes the MODE_SEL part of register 438 and puts it back; the change itself is
// what restarts the DTGC. Both chips therefore have to end with the value they started with, here
// 0x4123.
void TestAfe5832::resetDtgc()
{
    FrontEndBench b;
    b.afeModel->setChipRegister(0, 438, 0x4123);
    b.afeModel->setChipRegister(1, 438, 0x4123);
    b.afe->resetDTGC();
    QCOMPARE(b.afeModel->modeSelToggles(), 2); // changed, then restored
    QCOMPARE(b.afeModel->chipRegister(0, 438), uint16_t(0x4123));
    QCOMPARE(b.afeModel->chipRegister(1, 438), uint16_t(0x4123));
    QVERIFY(b.logged(qlog::error).isEmpty());

    // A failing read writes nothing.
    b.afeModel->setTransferTimeUs(2000000, 0);
    const int transfers = b.afeModel->transfers();
    b.afe->resetDTGC();
    // The 2 s transfer outlasts the 1 s limit for reads. Just the failed read is counted; writing
    // after it would put back a value that was never obtained.
    QCOMPARE(b.afeModel->transfers(), transfers + 1);
    QVERIFY(b.loggedError("Failed to read MODE_SEL"));
}

// A window runs from the last word before a run of ones to the first word after it, or starts at 0
// if the sweep opens with ones. In 2, 1, 2, 2, 1, 1, 2 the runs at 1 and at 4..5 give 0..2 and
// 3..6. A step between two other values gives a window of just those two words.
void TestAfe5832::dclkReport_data()
{
    QTest::addColumn<QList<uint32_t>>("sweep");
    QTest::addColumn<QString>("report"); // empty: uninitialised
    QTest::newRow("no edges") << sweepOf({}, 2) << "DClk edges: ";
    QTest::newRow("ones at the start") << sweepOf({1, 1}, 2) << "DClk edges: 0..2";
    QTest::newRow("ones after a two") << sweepOf({2, 1, 1}, 2) << "DClk edges: 0..3";
    QTest::newRow("step between other values") << sweepOf({2}, 3) << "DClk edges: 0..1";
    QTest::newRow("two windows") << sweepOf({2, 1, 2, 2, 1, 1}, 2) << "DClk edges: 0..2 3..6";
    // A zero marks a word the sweep has not filled in, so one zero makes the whole report empty
    // instead of producing a misleading window.
    QTest::newRow("zero inside") << sweepOf({2, 2, 0}, 2) << "";
    QTest::newRow("zero first") << sweepOf({0}, 2) << "";
    QList<uint32_t> lastZero = sweepOf({}, 2);
    lastZero[511] = 0;
    // The last word is the exception: a zero there does not void the sweep but counts as an
    // ordinary step from word 510 to 511.
    QTest::newRow("zero only in the last word") << lastZero << "DClk edges: 510..511";
}

void TestAfe5832::dclkReport()
{
    QFETCH(QList<uint32_t>, sweep);
    QFETCH(QString, report);
    QCOMPARE(AFE5832::dclkEdges(sweep), report);
}

// The second argument is the indentation of the outer line and the third the step per level: 2 and
// 4 put group names at column 6 and registers at column 10.
void TestAfe5832::frontEndMemoryDump()
{
    FrontEndBench b;
    b.afeModel->setChipRegister(0, 1, 0xabcd);
    b.afeModel->setChipRegister(1, 442, 0x00fe);
    QString text;
    QTextStream stream(&text);
    b.afe->dumpAfeMem(stream, 2, 4);
    stream.flush();
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.first(), QString("  --- AFE5832 --- {"));
    QCOMPARE(lines.at(1), QString("      ADC {"));
    QCOMPARE(lines.at(2), QString("          01: ABCD"));
    QVERIFY(lines.contains("          1BA: 00FE"));
    // One line per readable register: 67 for the ADC (1..67, even chip only), then 39 for the VCA
    // (192..230) and 186 for the DTGC (257..442), each of these once per chip.
    QCOMPARE(lines.filter(QRegularExpression("^ {10}[0-9A-F]+: [0-9A-F]{4}$")).size(), 67 + 39 + 39 + 186 + 186);
    QVERIFY(text.endsWith("      }\n  }\n"));

    // A group whose read fails keeps only its braces.
    b.afeModel->setStuckBusy(true);
    text.clear();
    b.afe->dumpAfeMem(stream, 0, 4);
    stream.flush();
    QCOMPARE(text,
             QString("--- AFE5832 --- {\n    ADC {\n    }\n    VCAe {\n    }\n    VCAo {\n    }\n"
                     "    DTGCe {\n    }\n    DTGCo {\n    }\n}\n"));

    // The window's register dump lists addresses of the register space.
    text.clear();
    b.afe->dump(stream, 0, 4);
    stream.flush();
    QVERIFY(text.startsWith("--- AFE5832 Control: 0x14**** "));
    QVERIFY(text.contains("0x149000 AfeSpiCtrl"));
    QVERIFY(text.contains("0x14A000 AfeDClkMonitor"));
}

// The test needs an event-loop application object but no GUI. The class is declared in this source
// file, so its generated moc code has to be included here as well.
QTEST_GUILESS_MAIN(TestAfe5832)
#include "tst_afe5832.moc"
