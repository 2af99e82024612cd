// The beam former over the simulated board: the receive clock PLL's
// status decode and its start with the lock wait (bounded also without a
// time-out), profile views and the register dump; and the front end's
// power-up in the order the probe control drives it.
#include "FrontEndBench.h"
#include "platform/pl/BeamFormerBlock.h"

#include "varnisk/BeFoProfile.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

// Qt Test runs the private slots in the order declared and calls a slot with a matching _data slot
// once per row. Apart from the pure decode test, each test builds its own FrontEndBench, so no
// register, clock or log state passes from one row to the next. The tests act through the driver
// objects, then check the result on the simulated devices, the bench clock and the captured log.
class TestBeFo : public QObject {
    Q_OBJECT

private slots:
    void pllDecode_data();
    void pllDecode();
    void enableRxClock_data();
    void enableRxClock();
    void enableRxClockWhileRunning();
    void profiles();
    void registerDump();
    void frontEndPowerUpSequence();
};

void TestBeFo::pllDecode_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("status");
    // Bit 0 is set together with the lock bit 0x100, and power-down is reported.
    QTest::newRow("power-down wins over lock") << 0x101u << int(BeFo::PowerDown);
    QTest::newRow("not locked") << 0x008u << int(BeFo::NotLocked);
    // 0x908 is the 320 MHz value 0x900 plus bit 3, so the auto bit overrides the rate field.
    QTest::newRow("auto bit") << 0x908u << int(BeFo::RunAuto);
    QTest::newRow("160 MHz") << 0x500u << int(BeFo::Run160MHz);
    QTest::newRow("320 MHz") << 0x900u << int(BeFo::Run320MHz);
    // The rate sits in bits 10 and 11: 0xD00 >> 10 & 3 gives 3, 0x900 gives 2 and 0x500 gives 1.
    // Only 1 and 2 name a fixed rate.
    QTest::newRow("rate 3 is auto") << 0xD00u << int(BeFo::RunAuto);
    QTest::newRow("rate 0 is auto") << 0x100u << int(BeFo::RunAuto);
}

void TestBeFo::pllDecode()
{
    QFETCH(quint32, value);
    QFETCH(int, status);
    QCOMPARE(int(BeFo::decodeRxClock(value)), status);
}

void TestBeFo::enableRxClock_data()
{
    QTest::addColumn<qint64>("lockUs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("locks after 5 ms") << qint64(5000) << 1000 << true << 5 << QStringList{};
    QTest::newRow("locks at once") << qint64(0) << 1000 << true << 0 << QStringList{};
    QTest::newRow("never locks") << qint64(-1) << 1000 << false << 1000 << QStringList{};
    // The wait ends after one 1 ms sleep, well before the lock at 5 ms. A caller's own time-out
    // returns false without logging an error.
    QTest::newRow("time-out 1") << qint64(5000) << 1 << false << 1 << QStringList{};
    QTest::newRow("no time-out, locks") << qint64(3000) << 0 << true << 3 << QStringList{};
    // A time-out of 0 still gives up at the limit, and this is the one row that logs an error.
    QTest::newRow("no time-out, never locks is bounded") << qint64(-1) << 0 << false << BeFo::c_UnboundedLockLimitMs
                                                         << QStringList{"RX PLL did not lock within 5000 ms"};
}

void TestBeFo::enableRxClock()
{
    QFETCH(qint64, lockUs);
    QFETCH(int, timeoutMs);
    QFETCH(bool, locked);
    QFETCH(int, sleeps);
    QFETCH(QStringList, errors);

    FrontEndBench b;
    b.rxClock->setLockDelayUs(lockUs);
    QCOMPARE(b.befo->getRxClockStatus(), BeFo::PowerDown);
    QCOMPARE(b.befo->enableRxClock(timeoutMs), locked);
    QCOMPARE(int(b.clock.sleeps()), sleeps);
    // Each sleep lasts exactly 1 ms, so the sleep count equals the waited milliseconds.
    QCOMPARE(b.clock.sleptUs(), qint64(sleeps) * 1000);
    // Down, then started in automatic mode: two writes, one start.
    QCOMPARE(b.rxClock->writes(), 2);
    QCOMPARE(b.rxClock->starts(), 1);
    // A failed wait leaves the PLL powered up but unlocked; it takes disableRxClock to power it
    // down.
    QCOMPARE(b.befo->getRxClockStatus(), locked ? BeFo::RunAuto : BeFo::NotLocked);
    QCOMPARE(b.logged(qlog::error), errors);

    b.befo->disableRxClock();
    QCOMPARE(b.befo->getRxClockStatus(), BeFo::PowerDown);
    QVERIFY(b.rxClock->isPoweredDown());
}

void TestBeFo::enableRxClockWhileRunning()
{
    FrontEndBench b;
    b.rxClock->setRateCode(2);
    b.rxClock->forceLocked(false);
    QCOMPARE(b.befo->getRxClockStatus(), BeFo::Run320MHz);
    QVERIFY(b.befo->checkPllFlag(0x100));
    QVERIFY(b.befo->checkPllFlag(0));
    // Every bit of the mask must be set: 0x100 alone passes and an empty mask passes trivially,
    // but 0x101 fails because bit 0 is clear while running.
    QVERIFY(!b.befo->checkPllFlag(0x101));
    // A PLL that already runs is left as it is: success comes back with no register write and no
    // wait, so the 320 MHz rate is kept.
    QVERIFY(b.befo->enableRxClock(1000));
    QCOMPARE(b.rxClock->writes(), 0);
    QCOMPARE(b.clock.sleeps(), 0);
}

void TestBeFo::profiles()
{
    FrontEndBench b;
    QCOMPARE(b.befo->getProfileCount(), 32);
    // The record of profile 31 lies at window offset 0x47C0; its sample
    // rate word is word 11.
    b.befo->window().write32(0x47C0 + 11 * 4, 0);
    // The caller owns the returned profile view.
    std::unique_ptr<BeFoProfile> last(b.befo->getProfileConfig(31));
    QVERIFY(last);
    QCOMPARE(last->index(), 31);
    b.pl->poke32(0x100000 + 0x47C0 + 11 * 4, 1u << 25);
    // The view holds no copy of the rate: the same object must give another value once the word
    // behind it changes.
    const float rate = last->getSampleRate();
    b.pl->poke32(0x100000 + 0x47C0 + 11 * 4, 0);
    QVERIFY(last->getSampleRate() != rate); // reads this record's word

    // 32 equals the profile count, so it is the first id past the end.
    for (int id : {32, -1}) {
        b.capture.clear();
        QVERIFY(!b.befo->getProfileConfig(id));
        QCOMPARE(b.logged(qlog::error), QStringList{"ID is out of range 0..32"});
    }
}

void TestBeFo::registerDump()
{
    FrontEndBench b;
    b.befo->window().write32(quellmar::pl::befo::c_MuxCtrl, 0x111);
    QString text;
    QTextStream stream(&text);
    b.befo->dump(stream, 0, 4);
    // QTextStream buffers its output, so text is complete only after the flush.
    stream.flush();
    QVERIFY(text.startsWith("--- BeFo: 0x1***** "));
    QVERIFY(text.contains("0x10000C RxClkCtrl"));
    QVERIFY(text.contains(QRegularExpression("0x160000 MuxCtrl +0x00000111")));
    QVERIFY(text.contains("0x1F0014 TstSigChMask"));
    QVERIFY(text.contains("0x104000 BefoCfg"));
}

void TestBeFo::frontEndPowerUpSequence()
{
    // The scan set-up of the probe control: receive clock, pulsers, then
    // the front end unless aligned, and the DTGC restart before RUN.
    FrontEndBench b;
    b.txModel->injectThermalShutdown();
    QVERIFY(b.befo->enableRxClock(1000));
    // The pulsers are started only when they are not yet enabled, and must reach Enabled despite
    // the shutdown injected above.
    if (b.tx->getState() != TX7516::Enabled)
        b.tx->setEnabled(true);
    QCOMPARE(b.tx->getState(), TX7516::Enabled);
    QVERIFY(!b.afe->isAligned());
    QVERIFY(b.afe->enable());
    QCOMPARE(b.afe->getLvdsDelayTabCount(), 220u);
    b.afeModel->setChipRegister(0, 438, 0x0001);
    b.afe->resetDTGC();
    QCOMPARE(b.afeModel->modeSelToggles(), 2);
    QVERIFY(b.seq->setAcqState(Scan::RUN, 500));
    // The log is not cleared in this test, so this covers the whole sequence, including the
    // recovery from the thermal shutdown.
    QVERIFY(b.logged(qlog::error).isEmpty());

    // Deep power-down.
    b.afe->disable();
    // Power-down runs in reverse of the start: front end, pulsers, then the receive clock.
    b.tx->disable();
    b.befo->disableRxClock();
    // Disabling drops the alignment, so a set-up that skips an aligned front end will enable it
    // again.
    QVERIFY(!b.afe->isAligned());
    QCOMPARE(b.tx->getState(), TX7516::Disabled);
    QCOMPARE(b.befo->getRxClockStatus(), BeFo::PowerDown);
}

QTEST_GUILESS_MAIN(TestBeFo)
#include "tst_befo.moc"
