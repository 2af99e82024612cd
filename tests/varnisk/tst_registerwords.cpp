// The words the application's IP modules write, as the register space
// receives them on the simulated board, against the numbers of the
// register interface written out here: the code and the board share one
// register map, so only numbers stated apart from it catch a wrong one.
#include "FrontEndBench.h"

#include "varnisk/Host.h"

#include <QTest>

#include <vector>

namespace {
using Words = std::vector<uint64_t>;
} // namespace

class TestRegisterWords : public QObject {
    Q_OBJECT

private slots:
    void frontEndPowerUp();
    void frontEndDtgcRestart();
    void frontEndTestPattern();
    void receiveClockStart();
    void highVoltage();
    void wifiLed();
    void pulsers();
    void scanState();
};

// The control word of the power-up with the settings as they start, the
// trigger and ramp-checker bits around it.
void TestRegisterWords::frontEndPowerUp()
{
    FrontEndBench b;
    b.rxClock->forceLocked();
    b.pl->recordWrites(0x140000);
    b.pl->recordWrites(0x140014);
    b.pl->recordWrites(0x140018);
    QVERIFY(b.afe->enable());
    const Words ctrl = b.pl->writesTo(0x140000);
    QVERIFY(!ctrl.empty());
    QCOMPARE(ctrl.back(), uint64_t(0x8003110D));
    QCOMPARE(b.pl->peek32(0x140000), 0x8003110Du);
    QCOMPARE(b.pl->writesTo(0x140014), Words{0x1});
    // The checker on, then off again after the ramp check.
    const Words ramp = b.pl->writesTo(0x140018);
    QCOMPARE(ramp.size(), size_t(2));
    QCOMPARE(ramp.front() & 0x10000, uint64_t(0x10000));
    QCOMPARE(ramp.back() & 0x10000, uint64_t(0));

    // The settings reach the word at the next alignment: idle power-down
    // code 2, HPF codes 2 and 1, TX fast power-down, no automatic delay.
    b.afe->disable();
    b.afe->setIdlePowerDown(AFE5832::IdlePwrState::CompletePowerDown);
    b.afe->setHpfControl(AFE5832::HpfAssert::OnTransmitAndIdle, AFE5832::HpfRelease::AfterSettle);
    b.afe->setTxFastPowerDownEnabled(true);
    b.afe->setLvdsAutoDelayEnabled(false);
    QVERIFY(b.afe->waitLvdsAligned(1, 10, 100));
    QCOMPARE(b.pl->peek32(0x140000), 0x80031669u);
    b.afe->clearErrorFlags();
    QCOMPARE(b.pl->writesTo(0x140000).back(), uint64_t(0xC0031669));
}

// The digital TGC restart: MODE_SEL (438) with bits 14 and 15 inverted,
// then as it was, to both chips; the SPI command words in full.
void TestRegisterWords::frontEndDtgcRestart()
{
    FrontEndBench b;
    b.afeModel->setChipRegister(0, 438, 0x1234);
    b.afeModel->setChipRegister(1, 438, 0x1234);
    b.afe->resetDTGC();
    const std::vector<uint32_t> log = b.afeModel->commandLog();
    // Read on the even line, write both, write both.
    QCOMPARE(log, (std::vector<uint32_t>{0xC5B60000, 0x4DB6D234, 0x4DB61234}));
    QCOMPARE(b.afeModel->chipRegister(1, 438), uint16_t(0x1234));
}

// The ramp pattern on all channels: register 2 bits 7-9 set to 7 on the
// even line.
void TestRegisterWords::frontEndTestPattern()
{
    FrontEndBench b;
    b.afeModel->setChipRegister(0, 2, 0x0005);
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Ramp, 0xFFFF));
    const std::vector<uint32_t> log = b.afeModel->commandLog();
    QVERIFY(!log.empty());
    QCOMPARE(log.back(), 0x44020385u);
    // One channel: register 21 with the code in bits 6-8.
    QVERIFY(b.afe->setTestMode(AFE5832::TestMode::Sync, 0x0001));
    QCOMPARE(b.afeModel->chipRegister(0, 21), uint16_t(0x0040));
    QCOMPARE(b.afeModel->chipRegister(0, 4) & 0x100, 0x100);
}

// Power down, then automatic rate: bit 0, then bit 3.
void TestRegisterWords::receiveClockStart()
{
    FrontEndBench b;
    b.pl->recordWrites(0x10000C);
    QVERIFY(b.befo->enableRxClock(1000));
    QCOMPARE(b.pl->writesTo(0x10000C), (Words{0x1, 0x8}));
    b.befo->disableRxClock();
    QCOMPARE(b.pl->writesTo(0x10000C).back(), uint64_t(0x1));
}

// HvCtrl bits 0-1: 1 on, 0 off, 2 under system control; the state the
// application reads is bits 8-9.
void TestRegisterWords::highVoltage()
{
    FrontEndBench b;
    Host* host = b.ctrl->getHost();
    QVERIFY(host);
    b.pl->poke32(0x020, 0xA0);
    host->enableHighVoltage();
    QCOMPARE(b.pl->peek32(0x020) & 0xFF, 0xA1u);
    QCOMPARE(b.pl->peek32(0x020) >> 8 & 0x3, 1u);
    QCOMPARE(host->getHighVoltageState(), Host::HvState::On);
    host->setHighVoltageState(Host::HvState::SysCtrlOn);
    QCOMPARE(b.pl->peek32(0x020) & 0xFF, 0xA2u);
    host->disableHighVoltage();
    QCOMPARE(b.pl->peek32(0x020) & 0xFF, 0xA0u);
    QCOMPARE(host->getHighVoltageState(), Host::HvState::Off);
}

void TestRegisterWords::wifiLed()
{
    FrontEndBench b;
    Host* host = b.ctrl->getHost();
    host->blinkWifiLed(200, 0x3535);
    QCOMPARE(b.pl->peek32(0x004), 0x35350C84u);
    b.pl->recordWrites(0x004);
    host->switchWifiLedOn();
    QCOMPARE(b.pl->writesTo(0x004), (Words{0x35350C8C, 0x35350C88}));
    host->switchWifiLedOff();
    QCOMPARE(b.pl->peek32(0x004), 0x35350C80u);
}

// TxCtrl (16 bits): 1 enables, 3 enables with a reset of the pulsers, 0
// disables; a register write's command word.
void TestRegisterWords::pulsers()
{
    FrontEndBench b;
    b.pl->recordWrites(0x150000);
    b.tx->enable();
    b.tx->disable();
    b.txModel->injectThermalShutdown(true);
    b.tx->enable();
    QCOMPARE(b.pl->writesTo(0x150000), (Words{0x1, 0x0, 0x3}));
    QVERIFY(b.tx->writePulser(TX7516::PulserB, 0x07, 0x8));
    QCOMPARE(b.txModel->commandLog().back(), 0x2007u);
    QCOMPARE(b.pl->peek32(0x158004), 0x8u);
}

// ScanCtrl bits 0-3 the requested state, the rest of the low half kept.
void TestRegisterWords::scanState()
{
    FrontEndBench b;
    b.pl->poke32(0x200000, 0x1230);
    b.pl->recordWrites(0x200000);
    QVERIFY(b.seq->setAcqState(Scan::RUN, 0));
    QVERIFY(b.seq->setAcqState(Scan::FREEZE, 0));
    QCOMPARE(b.pl->writesTo(0x200000), (Words{0x1234, 0x1232}));
}

QTEST_GUILESS_MAIN(TestRegisterWords)
#include "tst_registerwords.moc"
