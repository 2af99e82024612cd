// The transmit pulsers over the simulated board: command words, state and
// enable with reset, chunked reads and writes, the register pages, the
// engine's busy, error and time-out paths, and the register dumps.
#include "FrontEndBench.h"
#include "platform/pl/TxBlock.h"

#include <QTest>

using quellmar::sim::TxBlockModel;

class TestTx7516 : public QObject {
    Q_OBJECT

private slots:
    void commandWords_data();
    void commandWords();
    void state_data();
    void state();
    void enable_data();
    void enable();
    void chunkedReads();
    void chunkedWrites();
    void pages();
    void engineFailures_data();
    void engineFailures();
    void readTimeoutNeverGivesStaleData();
    void pageDump();
};

void TestTx7516::commandWords_data()
{
    QTest::addColumn<int>("chip");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("read");
    QTest::addColumn<quint32>("word");
    // The word holds the address in bits 0 to 9, the read flag in bit 11, chip A in bit 12, chip B
    // in bit 13 and the count less one from bit 16. Here 7, 0x800 for a read and 0x1000 for chip A
    // make 0x1807, with a count field of 0.
    QTest::newRow("read A one") << 1 << 7 << 1 << true << 0x00001807u;
    QTest::newRow("read B 128") << 2 << 64 << 128 << true << 0x007F2840u;
    QTest::newRow("write both 126") << 3 << 0x3F8 << 126 << false << 0x007D33F8u;
    // 0x7FF is cut to 0x3FF, so bit 10 of the address does not get into the word above its field.
    QTest::newRow("address truncated to 10 bits") << 1 << 0x7FF << 2 << false << 0x000113FFu;
}

void TestTx7516::commandWords()
{
    QFETCH(int, chip);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(bool, read);
    QFETCH(quint32, word);
    QCOMPARE(TX7516::commandWord(TX7516::PulserID(chip), uint16_t(address), count, read), word);
}

void TestTx7516::state_data()
{
    QTest::addColumn<int>("ctrl");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("thermal");
    QTest::addColumn<int>("otherErrors"); // status bits 2 (timing) and 3 (T/R switch)
    QTest::addColumn<int>("state");
    // With control 0 the state is Disabled whatever the status says. The status bits themselves
    // can still be read with checkStatusFlag.
    QTest::newRow("disabled hides errors") << 0 << true << true << 0 << int(TX7516::Disabled);
    QTest::newRow("enabled") << 1 << false << false << 0 << int(TX7516::Enabled);
    QTest::newRow("crc") << 1 << true << false << 0 << int(TX7516::ErrorCRC);
    QTest::newRow("thermal") << 1 << false << true << 0 << int(TX7516::ErrorTSHUT);
    QTest::newRow("both errors report crc") << 1 << true << true << 0 << int(TX7516::ErrorCRC);
    // Only bits 0 and 1 make an error state.
    QTest::newRow("timing and T/R switch errors") << 1 << false << false << 0xC << int(TX7516::Enabled);
    QTest::newRow("thermal with timing error") << 1 << false << true << 0x4 << int(TX7516::ErrorTSHUT);
}

void TestTx7516::state()
{
    QFETCH(int, ctrl);
    QFETCH(bool, crc);
    QFETCH(bool, thermal);
    QFETCH(int, otherErrors);
    QFETCH(int, state);
    FrontEndBench b;
    if (crc)
        b.txModel->injectCrcError();
    if (thermal)
        b.txModel->injectThermalShutdown();
    if (otherErrors & 0x4)
        b.txModel->injectTimingError();
    if (otherErrors & 0x8)
        b.txModel->injectTrSwitchError();
    // The control register is written directly, because setEnabled would reset the pulsers on a
    // thermal shutdown and so clear the injected fault.
    b.tx->window().write32(quellmar::pl::tx::c_TxCtrl, uint32_t(ctrl));
    QCOMPARE(int(b.tx->getState()), state);
    // isEnabled follows the control bit and not the state: in the crc row it is true although the
    // state is ErrorCRC.
    QCOMPARE(b.tx->isEnabled(), ctrl == 1);
    // checkStatusFlag asks for every bit of its mask: a CRC error alone is 0x1 and does not
    // satisfy 0x3.
    QCOMPARE(b.tx->checkStatusFlag(0x3), crc && thermal);
    QCOMPARE(b.tx->checkStatusFlag(0xC), otherErrors == 0xC);
    QVERIFY(b.tx->checkCtrlFlag(0));
}

void TestTx7516::enable_data()
{
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("thermal");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<int>("otherErrors"); // status bits 2 (timing) and 3 (T/R switch)
    QTest::addColumn<int>("resets");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("stateAfter");

    QTest::newRow("disabled") << false << false << false << false << 0 << 0 << "" << int(TX7516::Enabled);
    // The shutdown bit is looked at even while disabled and brings a reset, but no warning: the
    // state at that time is Disabled, which hides the error.
    QTest::newRow("disabled after shutdown") << false << false << true << false << 0 << 1 << "" << int(TX7516::Enabled);
    QTest::newRow("thermal shutdown") << true << false << true << false << 0 << 1
                                      << "TX7516 Pulsers are in thermal shutdown!" << int(TX7516::Enabled);
    // One reset is tried, not a loop: a fault that comes back leaves the pulsers in ErrorTSHUT.
    QTest::newRow("shutdown that persists") << true << false << true << true << 0 << 1
                                            << "TX7516 Pulsers are in thermal shutdown!" << int(TX7516::ErrorTSHUT);
    // A warning is all that a CRC error gets; no reset is made and the state stays ErrorCRC.
    QTest::newRow("crc gets no reset") << true << true << false << false << 0 << 0
                                       << "TX7516 Pulsers are in CRC error state!" << int(TX7516::ErrorCRC);
    QTest::newRow("enabled writes nothing") << true << false << false << false << 0 << 0 << "" << int(TX7516::Enabled);
    // Timing and T/R switch errors are no reason for a reset or a warning.
    QTest::newRow("timing and T/R switch errors get no reset")
        << false << false << false << false << 0xC << 0 << "" << int(TX7516::Enabled);
}

void TestTx7516::enable()
{
    QFETCH(bool, enabledBefore);
    QFETCH(bool, crc);
    QFETCH(bool, thermal);
    QFETCH(bool, persistent);
    QFETCH(int, otherErrors);
    QFETCH(int, resets);
    QFETCH(QString, warning);
    QFETCH(int, stateAfter);

    FrontEndBench b;
    if (enabledBefore)
        b.tx->window().write32(quellmar::pl::tx::c_TxCtrl, 1);
    if (crc)
        b.txModel->injectCrcError(persistent);
    if (thermal)
        b.txModel->injectThermalShutdown(persistent);
    if (otherErrors & 0x4)
        b.txModel->injectTimingError(persistent);
    if (otherErrors & 0x8)
        b.txModel->injectTrSwitchError(persistent);

    b.tx->setEnabled(true);
    QCOMPARE(b.txModel->pulserResets(), resets);
    QCOMPARE(b.logged(qlog::warning), warning.isEmpty() ? QStringList{} : QStringList{warning});
    QCOMPARE(b.logged(qlog::debug).contains("Reset Pulsers"), resets > 0);
    QCOMPARE(int(b.tx->getState()), stateAfter);

    b.tx->setDisabled(true);
    // Disabling ends in Disabled even with a persistent fault, as control 0 hides the errors.
    QCOMPARE(int(b.tx->getState()), int(TX7516::Disabled));
    QCOMPARE(b.tx->window().read32(quellmar::pl::tx::c_TxCtrl) & 0xFFFF, 0u);
}

void TestTx7516::chunkedReads()
{
    FrontEndBench b;
    // Registers 64 to 363 of chip B get running values on page index 3, so a word from a wrong
    // address or page shows.
    for (int i = 0; i < 300; ++i)
        b.txModel->setChipRegister(2, 64 + i, 0xB0000000u + i, 3);
    // Register 2 selects the page by a single bit: bit 3 is page index 3. This write is the first
    // command in the log, which is why the first chunk below is log[1].
    QVERIFY(b.tx->writePulser(TX7516::PulserB, 2, 1u << 3));

    // readPulser appends to the list: the 42 in front has to stay, which makes 301 entries out of
    // 300 words.
    QList<unsigned int> values{42};
    QVERIFY(b.tx->readPulser(TX7516::PulserB, 64, 300, values));
    QCOMPARE(values.size(), 301);
    QCOMPARE(values.at(1), 0xB0000000u);
    QCOMPARE(values.last(), 0xB0000000u + 299);
    std::vector<uint32_t> log = b.txModel->commandLog();
    // A read transfer carries at most 128 words: 300 becomes 128, 128 and 44, at addresses 64, 192
    // and 320, behind the page select.
    QCOMPARE(log.size(), size_t(4));
    QCOMPARE(log[1], TX7516::commandWord(TX7516::PulserB, 64, 128, true));
    QCOMPARE(log[2], TX7516::commandWord(TX7516::PulserB, 192, 128, true));
    QCOMPARE(log[3], TX7516::commandWord(TX7516::PulserB, 320, 44, true));

    // The second chunk fails: the first chunk's values stay, no third.
    values.clear();
    // The count starts at this call: transfer 1 is the first chunk and goes through, transfer 2
    // fails. The log grows from 4 to 6.
    b.txModel->failTransfer(2);
    QVERIFY(!b.tx->readPulser(TX7516::PulserB, 64, 300, values));
    // After a failure the list holds the chunks read so far, so a caller must go by the return
    // value and not by the list being filled.
    QCOMPARE(values.size(), 128);
    QCOMPARE(b.txModel->commandLog().size(), size_t(6));
    QCOMPARE(b.logged(qlog::error), QStringList{"TX7516 SPI error occurred!"});

    // One chip answers a read at a time.
    unsigned int single = 7;
    // PulserBoth is refused before any command is sent: the log stays at 6 and the variable keeps
    // its 7.
    QVERIFY(!b.tx->readPulser(TX7516::PulserBoth, 1, single));
    QCOMPARE(single, 7u);
    QCOMPARE(b.txModel->commandLog().size(), size_t(6));
}

void TestTx7516::chunkedWrites()
{
    FrontEndBench b;
    QList<unsigned int> values;
    // 127 words are one more than the 126 a write transfer takes, so the last one goes out alone
    // to address 127.
    for (int i = 0; i < 127; ++i)
        values << 0xA000u + i;
    QVERIFY(b.tx->writePulser(TX7516::PulserBoth, 1, values));
    std::vector<uint32_t> log = b.txModel->commandLog();
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(log[0], TX7516::commandWord(TX7516::PulserBoth, 1, 126, false));
    // This transfer has one data word, at index 1 of the SPI memory, so the closing 0 lies at
    // index 2, over the 0xA001 that the first chunk left there.
    QCOMPARE(log[1], TX7516::commandWord(TX7516::PulserBoth, 127, 1, false));
    // A word of 0 follows the last data word of a transfer.
    QCOMPARE(b.tx->window().read32(quellmar::pl::tx::c_TxSpiMem + 4 * 2), 0u);
    QCOMPARE(b.txModel->chipRegister(1, 7), 0xA006u);
    QCOMPARE(b.txModel->chipRegister(2, 7), 0xA006u);

    values.removeLast();
    QVERIFY(b.tx->writePulser(TX7516::PulserA, 1, values));
    QCOMPARE(b.txModel->commandLog().size(), size_t(3));
}

void TestTx7516::pages()
{
    FrontEndBench b;
    // The pattern page 15 of chip A and the delay page (17) of chip B, as the
    // front-end test tool selects them.
    QList<unsigned int> pattern{1, 2, 3, 4, 5, 6, 7, 8};
    // Bit 14 selects page 15, as pages are counted from 1 and bits from 0.
    QVERIFY(b.tx->writePulser(TX7516::PulserA, 2, 1u << 14));
    QVERIFY(b.tx->writePulser(TX7516::PulserA, 0x3F8, pattern));
    QVERIFY(b.tx->writePulser(TX7516::PulserB, 2, 1u << 16));
    // The first word differs from the pattern, so data sent to the wrong chip shows.
    QList<unsigned int> delays = QList<unsigned int>{9} + pattern.mid(1);
    QVERIFY(b.tx->writePulser(TX7516::PulserB, 0x3F8, delays));
    QCOMPARE(b.txModel->chipRegister(1, 0x3F8, 14), 1u);
    QCOMPARE(b.txModel->chipRegister(1, 0x3F8, 13), 0u);
    QCOMPARE(b.txModel->chipRegister(2, 0x3F8, 16), 9u);

    QList<unsigned int> back;
    QVERIFY(b.tx->readPulser(TX7516::PulserA, 0x3F8, 8, back));
    QCOMPARE(back, pattern);
    // Another page selected: other contents.
    QVERIFY(b.tx->writePulser(TX7516::PulserA, 2, 1u << 1));
    back.clear();
    QVERIFY(b.tx->readPulser(TX7516::PulserA, 0x3F8, 8, back));
    QCOMPARE(back, (QList<unsigned int>{0, 0, 0, 0, 0, 0, 0, 0}));

    // Bit 0 of chip A's page 14 stuck low: the words read from that page
    // lose it; the register file, the global page and chip B keep theirs.
    b.txModel->setStuckBit(1, 14, 0, false);
    QVERIFY(b.tx->writePulser(TX7516::PulserA, 2, 1u << 14));
    back.clear();
    QVERIFY(b.tx->readPulser(TX7516::PulserA, 0x3F8, 8, back));
    // Odd words lose bit 0 and even ones have none to lose: 1 becomes 0, 3 becomes 2, and 2 stays.
    QCOMPARE(back, (QList<unsigned int>{0, 2, 2, 4, 4, 6, 6, 8}));
    QCOMPARE(b.txModel->chipRegister(1, 0x3F8, 14), 1u);
    unsigned int select = 0;
    QVERIFY(b.tx->readPulser(TX7516::PulserA, 2, select));
    QCOMPARE(select, 1u << 14);
    back.clear();
    // Each chip has its own page select: B is still on page 17 from above, whatever was selected
    // on A since.
    QVERIFY(b.tx->readPulser(TX7516::PulserB, 0x3F8, 8, back));
    QCOMPARE(back, delays);
}

void TestTx7516::engineFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("transfers");

    // No transfer starts while the engine is busy, hence the 0 in the last column.
    QTest::newRow("busy before a read") << "stuck" << true << QStringList{"TX7516 SPI is still busy after 100ms!"} << 0;
    QTest::newRow("busy before a write") << "stuck" << false << QStringList{"TX7516 SPI is still busy after 100ms!"}
                                         << 0;
    // The command went out before the wait failed, so it counts as one transfer: "slow" takes 200
    // ms against a wait of 100 ms.
    QTest::newRow("write not finished") << "slow" << false << QStringList{"TX7516 SPI is still busy after 100ms!"} << 1;
    QTest::newRow("read error") << "error" << true << QStringList{"TX7516 SPI error occurred!"} << 1;
    QTest::newRow("write error") << "error" << false << QStringList{"TX7516 SPI error occurred!"} << 1;
    QTest::newRow("dead chip read") << "dead" << true << QStringList{"TX7516 SPI error occurred!"} << 1;
    // A read waits longer than a write does, so the 200 ms of "slow" would not do, and "veryslow"
    // takes 3 s. Two lines follow: the time-out of the poll, then the read given up.
    QTest::newRow("read not finished") << "veryslow" << true
                                       << QStringList{"TX7516 SPI read access timed out after 1ms!",
                                                      "TX7516 SPI read failed"}
                                       << 1;
}

void TestTx7516::engineFailures()
{
    QFETCH(QString, fault);
    QFETCH(bool, read);
    QFETCH(QStringList, errors);
    QFETCH(int, transfers);

    FrontEndBench b;
    b.txModel->setChipRegister(1, 5, 0x55);
    if (fault == "stuck")
        b.txModel->setStuckBusy(true);
    else if (fault == "slow")
        b.txModel->setTransferTimeUs(200000, 0);
    else if (fault == "veryslow")
        b.txModel->setTransferTimeUs(3000000, 0);
    else if (fault == "error")
        b.txModel->failTransfer(1);
    else if (fault == "dead")
        b.txModel->setDeadChip(1, true);

    // 0x77 is neither the register's 0x55 nor the written 0x99, so it shows if a failed read puts
    // something in the variable.
    unsigned int value = 0x77;
    const bool ok = read ? b.tx->readPulser(TX7516::PulserA, 5, value) : b.tx->writePulser(TX7516::PulserA, 5, 0x99u);
    QVERIFY(!ok);
    QCOMPARE(value, 0x77u);
    QCOMPARE(b.logged(qlog::error), errors);
    QCOMPARE(b.txModel->transfers(), transfers);
    if (!read && fault == "error")
        QCOMPARE(b.txModel->chipRegister(1, 5), 0x55u);
}

void TestTx7516::readTimeoutNeverGivesStaleData()
{
    unsigned int value = 0;
    {
        FrontEndBench b;
        b.txModel->setChipRegister(1, 5, 0x1111);
        b.txModel->setChipRegister(1, 6, 0x2222);
        // An engine that leaves the previous read's valid bit while busy.
        b.txModel->setValidClearedOnStart(false);
        QVERIFY(b.tx->readPulser(TX7516::PulserA, 5, value));
        QCOMPARE(value, 0x1111u);

        b.txModel->setTransferTimeUs(3000000, 0);
        // The valid bit left from the read before would offer 0x1111 as the content of register 6.
        // The call has to fail, as that bit means nothing while the engine is still busy.
        QVERIFY(!b.tx->readPulser(TX7516::PulserA, 6, value));
        QCOMPARE(value, 0x1111u);
        QCOMPARE(b.logged(qlog::error),
                 (QStringList{"TX7516 SPI read access timed out after 1ms!", "TX7516 SPI read failed"}));
    }

    // Finished after the last poll but before the status is read again:
    // the data is this read's and is taken, after the time-out line.
    FrontEndBench c;
    c.txModel->setChipRegister(1, 6, 0x2222);
    // The transfer ends 50 µs short of one second. A read can therefore log a time-out and still
    // return true, so the error line alone does not mean that the data is missing.
    c.txModel->setTransferTimeUs(999950, 0);
    QVERIFY(c.tx->readPulser(TX7516::PulserA, 6, value));
    QCOMPARE(value, 0x2222u);
    QCOMPARE(c.logged(qlog::error), QStringList{"TX7516 SPI read access timed out after 1ms!"});
}

void TestTx7516::pageDump()
{
    FrontEndBench b;
    b.txModel->setChipRegister(1, 1, 0xdeadbeef);
    // Register 64 on the first page and 1023 on the last are the two far corners of the dumped
    // table.
    b.txModel->setChipRegister(1, 64, 0xabc, 0);
    b.txModel->setChipRegister(1, 1023, 0x123, 16);
    b.txModel->setDeadChip(2, true);

    QString text;
    QTextStream stream(&text);
    b.tx->dumpTxMem(stream, 0, 4);
    stream.flush();
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.at(0), QString("--- TX7516 A --- {"));
    QCOMPARE(lines.at(1), QString("GBL Page {"));
    QCOMPARE(lines.at(2), QString("01: DEADBEEF"));
    QCOMPARE(lines.at(64), QString("}"));
    QString header = "     ";
    for (int j = 1; j <= 17; ++j)
        header += QString(" Page %1 ").arg(j, 2);
    QCOMPARE(lines.at(65), header);
    QVERIFY(header.startsWith("      Page  1  Page  2 "));
    QVERIFY(lines.at(66).startsWith("0040 00000ABC 00000000 "));
    // Row n shows register 64 + n: n = 959 is 1023, or 0x3ff. The 960 rows are the 1024 addresses
    // less the first 64, which belong to the global page.
    QVERIFY(lines.at(66 + 959).startsWith("03ff 00000000 "));
    QVERIFY(lines.at(66 + 959).endsWith(" 00000123 "));
    QCOMPARE(lines.at(66 + 960), QString("}"));
    // Chip B does not answer: its global page is empty, its pages fail.
    QCOMPARE(lines.mid(66 + 961, 5),
             (QStringList{"--- TX7516 B --- {", "GBL Page {", "}", "Failed reading page memory", ""}));
    // Register 2 of chip A selects the last page dumped.
    QCOMPARE(b.txModel->chipRegister(1, 2), 1u << 16);

    // The stream keeps writing to the same string, so clearing the string is enough to start the
    // second dump.
    text.clear();
    b.tx->dump(stream, 0, 4);
    stream.flush();
    QVERIFY(text.startsWith("--- TX7516 Control: 0x15**** "));
    QCOMPARE(text.count("TxDelayMon"), 4);
    QVERIFY(text.contains("0x150020 TxDelayMon"));
    QVERIFY(text.contains("0x150F00 TxSpiTrig"));
}

QTEST_GUILESS_MAIN(TestTx7516)
#include "tst_tx7516.moc"
