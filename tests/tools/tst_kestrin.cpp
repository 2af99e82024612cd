// kestrin run as a program on the simulated board (command line, summary,
// exit codes, reports and dumps against fault scenarios), and its
// evaluation, hints and drivers in process on a board of its own.
#include "ChannelTest.h"
#include "Drivers.h"
#include "Logger.h"
#include "Options.h"
#include "ProbeTest.h"
#include "ZbtTest.h"
#include "platform/DevicePaths.h"

#include "TestRoot.h"
#include "platform/DeviceIo.h"
#include "simboard/AfeBlockModel.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Run = ProgramRun;

// Runs kestrin on the desktop board of root; scenario lines go into the
// board's scenario file (virtual clock always, so time-outs are instant).
Run runKestrin(TestRoot& root, const QStringList& args, const QByteArray& scenario = QByteArray(), bool simBoard = true)
{
    // The clock line comes first and the caller's lines follow it, each with its own newline.
    root.writeFile("/etc/quellmar-sim/scenario", "clock=virtual\n" + scenario);
    // Reports and dumps go to /tmp below the root, a directory that TestRoot does not make.
    QDir().mkpath(root.file("/tmp"));
    return root.runProgram(KESTRIN_BINARY, args, simBoard); // watchdog: a hanging run fails
}

// Packs a run into one failure message. Each stream is cut to 3000 bytes, so that a long verbose
// log does not bury the exit code.
QByteArray describe(const Run& run)
{
    return "exit " + QByteArray::number(run.exitCode) + "\n--- stdout\n" + run.out.left(3000) + "\n--- stderr\n" +
        run.err.left(3000);
}

// The in-process board: /dev/varnisk_pl with every block model, installed
// as the device seam and register bus, on virtual time.
struct Board {
    // Members are built in the order of their declaration, so the root exists and the clock's
    // scope is in force before the board is made. The node is opened after install(), because
    // deviceIo() leads to the simulated device only from then on.
    Board()
        : scope(clock)
    {
        QDir().mkpath(root.file("/tmp")); // the dumps land below the root
        quellmar::sim::addVarniskDevices(board);
        board.install();
        fd = quellmar::deviceIo().open(quellmar::c_VarniskPlNode, O_RDWR);
        // From here on log text collects in capture. Tests compare it with exact strings and clear
        // it with str("") before the step they look at.
        setLogger(&log);
        log.pushCapture(capture);
    }
    // Runs the constructor's steps backwards: the global logger is cleared before log is
    // destroyed, and the descriptor is closed while the board it was opened on is still installed.
    ~Board()
    {
        log.popCapture();
        setLogger(nullptr);
        quellmar::deviceIo().close(fd);
        board.uninstall();
    }
    template <typename T>
    T* model()
    {
        // Reaches the block model behind the simulated node, so a test can set or read register
        // state without going through the driver it is testing.
        return board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode)->template modelAs<T>();
    }
    // Declared first and so destroyed last: the directory outlives the board and the log. clock
    // has to stay ahead of scope, which is built from it.
    TestRoot root;
    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope scope;
    quellmar::sim::SimBoard board;
    Logger log{false};
    std::stringstream capture;
    int fd = -1;
};

// A channel test whose evaluation runs on given values; no hardware.
struct Evaluator {
    // The order matters: board opens the descriptor that the drivers are given, and befo must
    // exist before afe, which takes it as an argument.
    Board board;
    BeFoDriver befo{board.fd};
    Afe5832Driver afe{board.fd, befo};
    Tx7516Driver tx{board.fd};
    HostDriver host{board.fd};
};

} // namespace

class TestKestrin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
    // table of rows for the function it is named after.
    void commandLine_data();
    void commandLine();
    void wholeNumbersAccepted();
    void missingDevice();
    void defaultRunAndSummary();
    void selection();
    void faults_data();
    void faults();
    void spiStuckDataBits_data();
    void spiStuckDataBits();
    void powerDown();
    void channelReport();
    void probeReport();
    void reportDoesNotFollowSymlink();
    void zbtErrorRegionMayEndAtLastWord();
    void randomWordsCoverBit31();
    void evaluation();
    void probeHints_data();
    void probeHints();
    void probeRegistersRestored();
    void channelTestWords();
    void probeTestWords();
    void hostWords();
    void afeAccessRules();
    void txTimedOutReadIsFailure();
    void formatting();
};

// Each row is a command line that must end in the usage text, with a piece of the expected error
// text. For -h that piece is empty, which any output contains, so the row checks the usage and the
// exit code alone.
void TestKestrin::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("help") << QStringList{"-h"} << QByteArray();
    QTest::newRow("ta-dly too large") << QStringList{"--ta-dly", "4096"}
                                      << QByteArray("Invalid argument for option --ta-dly '4096' (expects 0..4095)\n");
    // 0 and 9 are the nearest values outside 1..8, so these two rows pin both ends of the range.
    QTest::newRow("ap-shift 0") << QStringList{"--tx-ap-shift=0"}
                                << QByteArray("Invalid argument for option --tx-ap-shift '0' (expects 1..8)\n");
    QTest::newRow("ap-shift 9") << QStringList{"--tx-ap-shift=9"} << QByteArray(" (expects 1..8)\n");
    QTest::newRow("tx-pd 40") << QStringList{"--tx-pd=3,40"}
                              << QByteArray("Invalid argument for option --tx-pd '3,40'\n"
                                            "Channel index '40' is out of range 0..31\n");
    QTest::newRow("tx-pd -1") << QStringList{"--tx-pd=-1"} << QByteArray("Channel index '-1' is out of range 0..31\n");
    // The trailing comma leaves an empty last piece, which is refused in the same words as a piece
    // that is no number at all.
    QTest::newRow("tx-pd trailing comma")
        << QStringList{"--tx-pd=3,"} << QByteArray("Invalid argument for option --tx-pd '3,'\nstoi\n");
    QTest::newRow("tx-pd word") << QStringList{"--tx-pd=x"} << QByteArray("\nstoi\n");
    QTest::newRow("tx-case") << QStringList{"--tx-case=x+"} << QByteArray("Invalid option for tx-case 'x+'\n");
    // One character exactly: the first alone does not count.
    QTest::newRow("tx-case ++") << QStringList{"--tx-case=++"} << QByteArray("Invalid option for tx-case '++'\n");
    QTest::newRow("tx-case -x") << QStringList{"--tx-case", "-x"} << QByteArray("Invalid option for tx-case '-x'\n");
    QTest::newRow("tx-case empty") << QStringList{"--tx-case="} << QByteArray("Invalid option for tx-case ''\n");
    QTest::newRow("mode") << QStringList{"--mode=slow"}
                          << QByteArray("Invalid argument for option --mode 'slow'\nExpects 'fast', or 'full'\n");
    QTest::newRow("zbt-err") << QStringList{"--zbt-err=16"} << QByteArray("Expects '<start>:<size>'\n");
    // Numbers that are not numbers are refused, not read as 0.
    QTest::newRow("ch-min word") << QStringList{"--ch-min=abc"}
                                 << QByteArray("Invalid argument for option --ch-min 'abc'\n");
    QTest::newRow("el-max trailing") << QStringList{"--el-max=12x"}
                                     << QByteArray("Invalid argument for option --el-max '12x'\n");
    QTest::newRow("rel-lo word") << QStringList{"--rel-lo=low"}
                                 << QByteArray("Invalid argument for option --rel-lo 'low'\n");
    QTest::newRow("ta-dly word") << QStringList{"--ta-dly=soon"}
                                 << QByteArray("Invalid argument for option --ta-dly 'soon'\n");
    // A numeric option takes a whole number and nothing else.
    QTest::newRow("ch-min 1x") << QStringList{"--ch-min=1x"}
                               << QByteArray("Invalid argument for option --ch-min '1x'\n");
    QTest::newRow("ch-max blank") << QStringList{"--ch-max= 5"}
                                  << QByteArray("Invalid argument for option --ch-max ' 5'\n");
    QTest::newRow("ta-dly 1.5") << QStringList{"--ta-dly=1.5"}
                                << QByteArray("Invalid argument for option --ta-dly '1.5'\n");
    QTest::newRow("ap-shift ++") << QStringList{"--tx-ap-shift=++"}
                                 << QByteArray("Invalid argument for option --tx-ap-shift '++'\n");
    QTest::newRow("ap-shift +2") << QStringList{"--tx-ap-shift=+2"}
                                 << QByteArray("Invalid argument for option --tx-ap-shift '+2'\n");
    QTest::newRow("tx-pd 1.5") << QStringList{"--tx-pd=1.5"}
                               << QByteArray("Invalid argument for option --tx-pd '1.5'\nstoi\n");
    QTest::newRow("tx-pd 2x") << QStringList{"--tx-pd=1,2x"}
                              << QByteArray("Invalid argument for option --tx-pd '1,2x'\nstoi\n");
    QTest::newRow("zbt-err size") << QStringList{"--zbt-err=16:8x"}
                                  << QByteArray("Invalid argument for option --zbt-err '16:8x'\nstoi\n");
    QTest::newRow("zbt-err start") << QStringList{"--zbt-err=1.5:8"}
                                   << QByteArray("Invalid argument for option --zbt-err '1.5:8'\nstoi\n");
    // The region lies within the 0x100000 words and holds one at least.
    QTest::newRow("zbt-err negative start")
        << QStringList{"--zbt-err=-5:10"}
        << QByteArray("Invalid argument for option --zbt-err '-5:10'\nThe region -5:10 is not within the 1048576 "
                      "words of the memory\n");
    QTest::newRow("zbt-err negative size")
        << QStringList{"--zbt-err=0:-1"} << QByteArray("The region 0:-1 is not within the 1048576 words");
    QTest::newRow("zbt-err empty") << QStringList{"--zbt-err=16:0"}
                                   << QByteArray("The region 16:0 is not within the 1048576 words");
    QTest::newRow("zbt-err past the memory")
        << QStringList{"--zbt-err=0:99999999"} << QByteArray("The region 0:99999999 is not within the 1048576 words");
    // 1048575 is the last word of the memory, so a size of 2 reaches one word too far: 1048575 + 2
    // = 1048577, and there are 1048576 words.
    QTest::newRow("zbt-err over the last word")
        << QStringList{"--zbt-err=1048575:2"} << QByteArray("The region 1048575:2 is not within the 1048576 words");
    // -a takes no value, so the word after it is left over and refused instead of being ignored.
    QTest::newRow("extra argument") << QStringList{"-a", "fast"} << QByteArray("Unexpected argument 'fast'\n");
    QTest::newRow("extra before options") << QStringList{"stray", "-v"} << QByteArray("Unexpected argument 'stray'\n");
    QTest::newRow("unknown") << QStringList{"--bogus"} << QByteArray("bogus");
    QTest::newRow("missing argument") << QStringList{"--ch-min"} << QByteArray("ch-min");
}

void TestKestrin::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    TestRoot root;
    const Run run = runKestrin(root, args);
    // 255 stands for a run that did not get as far as testing, and missingDevice expects it too. A
    // test that ran and failed gives 1, as faults() checks.
    QVERIFY2(run.exitCode == 255, describe(run));
    QVERIFY2(run.err.contains(err), describe(run));
    QVERIFY2(run.out.startsWith("Runs the frontend test, used to test the AFE5832,TX7516, and ZBT of the Varnisk\n"
                                "Usage: " KESTRIN_BINARY "[OPTIONS]...\n\n  -h | --help     print help\n"),
             describe(run));
    QVERIFY(run.out.contains("   --ta-dly <n>       override the TX turnaround delay (0..4095 ticks) placing\n"));
    QVERIFY(run.out.endsWith("Sets a ZBT error region defined by start address and size\n\n"));
    // Refused before the device is opened: nothing ran.
    QVERIFY(!run.out.contains("passed") && !run.err.contains("FAILED"));
}

// The strict numbers still take what is meant: signs, list pieces and both
// sides of the ZBT region.
void TestKestrin::wholeNumbersAccepted()
{
    // Both spellings are mixed on purpose: --ch-max has its value in the next word, the others
    // have it after an equals sign.
    std::vector<std::string> words = {"kestrin",        "--ch-min=-5", "--ch-max",        "4000",        "--tx-pd=3,20",
                                      "--zbt-err=16:8", "--ta-dly=0",  "--tx-ap-shift=8", "--rel-lo=0.5"};
    // parseOptions takes writable arguments as main does, so each pointer leads into the buffer of
    // a string in words. Those strings must stay as they are and where they are until the parse is
    // over.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    Options options;
    QVERIFY(parseOptions(int(argv.size()), argv.data(), options));
    QCOMPARE(options.chMin, -5);
    QCOMPARE(options.chMax, 4000);
    // One option yields two results here: the list 3,20 becomes two channels, and below it 16:8
    // becomes start 16 and size 8.
    QCOMPARE(options.powerDown, (std::vector<int>{3, 20}));
    QCOMPARE(options.zbtErrStart, 16);
    QCOMPARE(options.zbtErrSize, 8);
    // 0 is the lower end of 0..4095, and the 8 below is the upper end of 1..8. Both ends belong to
    // their ranges, while commandLine_data refuses the values just outside.
    QCOMPARE(options.turnaroundDelay, 0);
    QCOMPARE(options.apertureShift, 8);
    QCOMPARE(options.relLo, 0.5f);
}

void TestKestrin::missingDevice()
{
    TestRoot root;
    // The last argument removes QUELLMAR_BOARD, so there is no simulated node and the open fails.
    // The exit code is the same with and without -v, but the reason is printed just with it.
    Run run = runKestrin(root, {}, QByteArray(), false);
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), describe(run));
    run = runKestrin(root, {"-v"}, QByteArray(), false);
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(run.err, QByteArray("Failed to open dev/varnisk_pl!\n"));
}

void TestKestrin::defaultRunAndSummary()
{
    TestRoot root;
    const Run run = runKestrin(root, {});
    QVERIFY2(run.exitCode == 0, describe(run));
    QVERIFY(run.err.isEmpty());
    // The output starts with an empty line, so the three summary lines have the indexes 1 to 3.
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.value(0), QByteArray());
    QVERIFY2(lines.value(1).startsWith("AFE5832 SPI access ("), describe(run));
    QVERIFY(lines.value(2).startsWith("TX7516 SPI access  ("));
    QVERIFY(lines.value(3).startsWith("Channel Test       ("));
    // The durations may differ in their number of digits, yet the columns must line up. The
    // closing bracket of the first line therefore sets the position for all three.
    const int close = lines.value(1).indexOf(')');
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(lines.value(i).indexOf(')'), close);
        QVERIFY(lines.value(i).endsWith(" msec) passed"));
    }
    QVERIFY(run.out.endsWith("\nAll tests passed\n\n"));
    // Without a selection the two SPI checks and the channel test run; the probe and ZBT tests
    // have to be asked for with -p and -z.
    QVERIFY(!run.out.contains("Probe Test") && !run.out.contains("ZBT Test"));
    // The dumps of the three cases.
    for (const char* suffix : {"p", "n", "pn"}) {
        const QByteArray bmp = root.readFile(QString("/tmp/sldump-%1.bmp").arg(suffix));
        // Each dump has a fixed size, 36 * 128 + 1078 = 5686 bytes, so a file cut short shows up
        // without decoding the picture. BM is how a bitmap file begins.
        QCOMPARE(bmp.size(), 36 * 128 + 1078);
        QVERIFY(bmp.startsWith("BM"));
    }
    // No report without the option.
    QVERIFY(!QFile::exists(root.file("/tmp/fe-channel-report.json")));
}

void TestKestrin::selection()
{
    TestRoot root;
    Run run = runKestrin(root, {"-z", "-a", "--mode=fast"});
    QVERIFY2(run.exitCode == 0, describe(run));
    // The ZBT test prints its own line while it runs, ahead of the summary. The summary then lists
    // AFE5832 before ZBT, although -z was given first.
    QVERIFY(run.out.startsWith("Passed ? 1\n\nAFE5832 SPI access ("));
    QVERIFY(run.out.contains("\nZBT Test           ("));
    QVERIFY(!run.out.contains("TX7516") && !run.out.contains("Channel"));

    run = runKestrin(root, {"-p", "-v", "--ta-dly=0"});
    QVERIFY2(run.exitCode == 0, describe(run));
    QVERIFY(run.out.contains("=== Probe Test ===="));
    QVERIFY(run.out.contains("TX turnaround delay set to 0\n"));
    QVERIFY(run.out.contains("Acquire probe data for TX +/-...\n"));
    // By default the probe test measures the combined case alone, so an acquisition for TX + by
    // itself must not be announced.
    QVERIFY(!run.out.contains("Acquire probe data for TX +...") && !run.out.contains("Channel Test"));
    // The name column is as wide as the longest name in the summary. Alone, Probe Test has a
    // single blank before the bracket, while ZBT Test above is padded to the width of AFE5832 SPI
    // access.
    QVERIFY(run.out.contains("\nProbe Test ("));
    const QByteArray bmp = root.readFile("/tmp/sldump-probe-pn.bmp");
    // The same kind of dump with a larger picture: 84 * 512 + 1078 = 44086 bytes.
    QCOMPARE(bmp.size(), 84 * 512 + 1078);
}

// A row holds the arguments, the fault lines for the scenario file, and the pieces of text
// expected on standard error and standard output. An empty list asks nothing more of that stream.
void TestKestrin::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArrayList>("err");
    QTest::addColumn<QByteArrayList>("out");

    QTest::newRow("AFE odd chip dead") << QStringList{"-a"} << QByteArray("afe.dead=o:0xFFFF\n")
                                       << QByteArrayList{"AFE5832 SPI access (", " FAILED:\n",
                                                         "   AFE SPI access to DTGCo has failed!\n"
                                                         "   AFE SPI access to VCAo has failed!\n"
                                                         "   Check AFE supply rails!\n"}
                                       << QByteArrayList{};
    // When every check fails, one text takes the place of the register names and the supply hint
    // of the row above.
    QTest::newRow("AFE both chips dead") << QStringList{"-a"} << QByteArray("afe.dead=o:0xFFFF\nafe.dead=e:0xFFFF\n")
                                         << QByteArrayList{" FAILED:\n   All register access checks have failed!\n"}
                                         << QByteArrayList{};
    QTest::newRow("AFE engine busy") << QStringList{"-a"} << QByteArray("afe.busy=stuck\n")
                                     << QByteArrayList{"   The AFE5832 is still busy after 100ms: status = 0x000000"}
                                     << QByteArrayList{};
    QTest::newRow("TX engine busy") << QStringList{"-t"} << QByteArray("tx.busy=stuck\n")
                                    << QByteArrayList{"TX7516 SPI access (",
                                                      "   TX7516 SPI is still busy after 100ms!\n"}
                                    << QByteArrayList{};
    // The transfer takes 1.5 s and so outlasts the driver's wait of 1 s. It passes in virtual
    // time, so the test itself does not wait for it.
    QTest::newRow("TX slow read") << QStringList{"-t"} << QByteArray("tx.busy-us=1500000\n")
                                  << QByteArrayList{"   TX7516 SPI read access timed out after 1ms!\n"
                                                    "   TX7516 SPI read failed\n"}
                                  << QByteArrayList{};
    QTest::newRow("TX chip B dead") << QStringList{"-t"} << QByteArray("tx.dead=B\n")
                                    << QByteArrayList{"   TX7516 SPI error occurred!"} << QByteArrayList{};
    // Bit 4 stuck high in every bank of chip B: 33 words read back, so a
    // run where all patterns carry a 1 there (2^-33) cannot pass by chance.
    QTest::newRow("TX chip B stuck bit") << QStringList{"-t"} << QByteArray("tx.stuck-bit=B:*:4:1\n")
                                         << QByteArrayList{"TX7516 SPI access (",
                                                           " FAILED:\n   TX7516 SPI access has failed!\n"}
                                         << QByteArrayList{};
    QTest::newRow("PLL never locks") << QStringList{"-c"} << QByteArray("pll.never-locks=1\n")
                                     << QByteArrayList{"Channel Test (", "   Enabling RX MMCM failed: status = 0x",
                                                       "PLL Failed to lock!\n"}
                                     << QByteArrayList{};
    QTest::newRow("link never up") << QStringList{"-c"} << QByteArray("afe.link-never-up=1\n")
                                   << QByteArrayList{"   Failed to start AFE5832 LVDS link: status = 0x"}
                                   << QByteArrayList{};
    // The line is expected three times in a row, because the channel test goes on to its other
    // cases after one has stalled.
    QTest::newRow("acquisition stalls") << QStringList{"-c"} << QByteArray("acq.stall=2\n")
                                        << QByteArrayList{"   Data acquisition timed out: acquired frames = 2\n"
                                                          "   Data acquisition timed out: acquired frames = 2\n"
                                                          "   Data acquisition timed out: acquired frames = 2\n"}
                                        << QByteArrayList{};
    QTest::newRow("dead channel") << QStringList{"-c", "--tx-case=-"} << QByteArray("acq.channel-gain=5:0\n")
                                  << QByteArrayList{"   Invalid channels of test case TX negative only: 5\n"
                                                    "   Debug hint: channel(s) 5 read below the window: channel "
                                                    "powered down or open path at the TX7516 output / AFE input\n"}
                                  << QByteArrayList{};
    // Channel 2 hangs on TX7516 A and channel 20 on B, so the hint has to name both chips.
    QTest::newRow("hot channels") << QStringList{"-c", "--tx-case=+"} << QByteArray("acq.channel-gain=2,20:2500\n")
                                  << QByteArrayList{"   Invalid channels of test case TX positive only: 2, 20\n",
                                                    "   Debug hint: channel(s) 2, 20 read above the window on TX7516 "
                                                    "A+B (U24/U14): power-cycle the unit first"}
                                  << QByteArrayList{};
    QTest::newRow("pulser flags") << QStringList{"-c", "--tx-case=s"} << QByteArray("tx.crc-error=1\ntx.error-b=0x40\n")
                                  << QByteArrayList{"   TX7516 error flags set: CRC_ERR ERR_B=0x00000040\n"}
                                  << QByteArrayList{};
    QTest::newRow("pulser timing error") << QStringList{"-c", "--tx-case=s"} << QByteArray("tx.timing-error=1\n")
                                         << QByteArrayList{"   TX7516 error flags set: TIMING_ERR\n"}
                                         << QByteArrayList{};
    QTest::newRow("pulser T/R switch error")
        << QStringList{"-c", "--tx-case=+"} << QByteArray("tx.trsw-error=1\n")
        << QByteArrayList{"   TX7516 error flags set: TRSW_ERR\n"} << QByteArrayList{};
    // Flags that are set together share one line: CRC_ERR, then TRSW_ERR, then the value of ERR_B
    // with eight digits.
    QTest::newRow("pulser CRC and T/R switch flags")
        << QStringList{"-c", "--tx-case=-"} << QByteArray("tx.crc-error=1\ntx.trsw-error=1\ntx.error-b=0x40\n")
        << QByteArrayList{"   TX7516 error flags set: CRC_ERR TRSW_ERR ERR_B=0x00000040\n"} << QByteArrayList{};
    QTest::newRow("probe test pulser errors")
        << QStringList{"-p"} << QByteArray("tx.timing-error=1\ntx.trsw-error=1\n")
        << QByteArrayList{"Probe Test (", "   TX7516 error flags set: TIMING_ERR TRSW_ERR\n"} << QByteArrayList{};
    // The failure shows on both streams: the test's own line with 0 on standard output, the
    // details on standard error.
    QTest::newRow("ZBT stuck bit, fast") << QStringList{"-z", "--mode=fast"} << QByteArray("zbt.stuck-bit=31:1\n")
                                         << QByteArrayList{"ZBT Test (", " => FAILED\n"}
                                         << QByteArrayList{"Passed ? 0\n"};
    QTest::newRow("ZBT aliased line") << QStringList{"-z", "--mode=fast"} << QByteArray("zbt.alias-bit=3\n")
                                      << QByteArrayList{"   Address: 0x00000000 read "}
                                      << QByteArrayList{"Passed ? 0\n"};
    // The region is given as start and size but printed as first and last word: 4096 is 0x1000,
    // and 16 words from there end at 0x100F.
    QTest::newRow("ZBT bad region") << QStringList{"-z"} << QByteArray("zbt.bad-region=4096:16\n")
                                    << QByteArrayList{"   Region 0x00001000..0x0000100F FAILED\n"
                                                      "   LSB Region 0x00001000..0x0000100F FAILED\n"}
                                    << QByteArrayList{};
    QTest::newRow("no probe") << QStringList{"-p"} << QByteArray("probe.connected=0\n")
                              << QByteArrayList{"   Debug hint: (nearly) all elements failed: no probe connected, no "
                                                "acoustic coupling, or MUX not programmed\n"}
                              << QByteArrayList{};
    // The four elements lie 32 apart (20, 52, 84, 116), so they are the taps of one channel. The
    // hint then names the line they share instead of four single elements.
    QTest::newRow("open MUX line")
        << QStringList{"-p"} << QByteArray("probe.element-gain=20,52,84,116:0\n")
        << QByteArrayList{"   Debug hint: all 4 MUX taps of channel 20 failed: open G21 line "
                          "towards the MUX board (49R9 series pack at the TX7516 B output, "
                          "J8 pin 26)\n"}
        << QByteArrayList{};
    QTest::newRow("MUX latch error") << QStringList{"-p"} << QByteArray("probe.mux-latch-error=1\n")
                                     << QByteArrayList{"   MUX latch error detected!\n"} << QByteArrayList{};
}

void TestKestrin::faults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArrayList, err);
    QFETCH(QByteArrayList, out);
    TestRoot root;
    // The same selection passes on a healthy board ...
    Run run = runKestrin(root, args);
    QVERIFY2(run.exitCode == 0, describe(run));
    // ... and fails with the texts on the faulty one.
    TestRoot faulty;
    run = runKestrin(faulty, args, scenario);
    QVERIFY2(run.exitCode == 1, describe(run));
    // No message marked quellmar-sim: may appear, so that the failure comes from kestrin's own
    // checks.
    QVERIFY2(!run.err.contains("quellmar-sim:"), describe(run));
    for (const QByteArray& text : err)
        QVERIFY2(run.err.contains(text), text + "\n" + describe(run));
    for (const QByteArray& text : out)
        QVERIFY2(run.out.contains(text), text + "\n" + describe(run));
    QVERIFY(!run.out.contains("All tests passed"));
}

// A stuck data bit fails a register check only when the random pattern
// has the other level there, so each faulty run is checked line by line:
// the words read from the faulty bank carry the forced bit, all others
// read back what was written, and the verdict and its texts follow from
// exactly the lines that differ. Runs repeat until one fails; kestrin
// seeds its patterns with the time in seconds, so a repeat first waits for
// the next second (a one-word bank passes a run by chance half the time:
// about two runs on average, 2^-40 to pass all 40).
void TestKestrin::spiStuckDataBits_data()
{
    QTest::addColumn<bool>("afe");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("faultyBank"); // part of the check lines it concerns
    // mask selects the stuck bit. high is that same bit if it is stuck at 1, and 0 if it is stuck
    // at 0.
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<quint32>("high");
    QTest::newRow("AFE odd chip bit 3 high")
        << true << QByteArray("afe.stuck-bit=o:3:1\n") << QByteArray("(SENo:") << 0x8u << 0x8u;
    QTest::newRow("AFE even chip bit 15 low")
        << true << QByteArray("afe.stuck-bit=e:15:0\n") << QByteArray("(SENe:") << 0x8000u << 0u;
    // The text " (SEN" is common to the lines of the odd and the even chip, so the lines of both
    // count as faulty here.
    QTest::newRow("AFE both chips bit 0 high")
        << true << QByteArray("afe.stuck-bit=e:0:1\nafe.stuck-bit=o:0:1\n") << QByteArray(" (SEN") << 0x1u << 0x1u;
    QTest::newRow("TX chip A global bit 31 high")
        << false << QByteArray("tx.stuck-bit=A:0:31:1\n") << QByteArray("TX7516 A TR_SW_DIS|PDn ") << 0x80000000u
        << 0x80000000u;
    QTest::newRow("TX chip B page 16 bit 0 low")
        << false << QByteArray("tx.stuck-bit=B:16:0:0\n") << QByteArray("TX7516 B Pattern Page 16 ") << 0x1u << 0u;
    QTest::newRow("TX chip B delay page bit 9 high")
        << false << QByteArray("tx.stuck-bit=b:17:9:1\n") << QByteArray("TX7516 B Delay Page ") << 0x200u << 0x200u;
}

void TestKestrin::spiStuckDataBits()
{
    QFETCH(bool, afe);
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, faultyBank);
    QFETCH(quint32, mask);
    QFETCH(quint32, high);
    // With -v each register check prints a line with the word read, the word expected and the
    // verdict, which is what the loop below parses.
    const QStringList args{afe ? "-a" : "-t", "-v"};
    const QByteArray testName = afe ? "AFE5832 SPI access (" : "TX7516 SPI access (";
    // The two tests word their lines differently: AFE words have four hex digits and end in
    // failed, TX words have eight and end in FAILED.
    const QRegularExpression lineRe(
        afe ? "^(AFE5832 .*) read 0x([0-9A-F]{4}) expected 0x([0-9A-F]{4}) => (passed|failed)$"
            : "^(TX7516 .*) read 0x([0-9A-F]{8}) expected 0x([0-9A-F]{8}) => (passed|FAILED)$");
    const QRegularExpression nameRe("^AFE5832 (\\S+) ");

    TestRoot healthy;
    Run run = runKestrin(healthy, args);
    QVERIFY2(run.exitCode == 0 && run.out.contains(testName), describe(run));

    bool sawFailure = false;
    for (int attempt = 0; attempt < 40 && !sawFailure; ++attempt) {
        TestRoot faulty;
        run = runKestrin(faulty, args, scenario);
        // Taken after the run has ended, so it cannot be earlier than the second kestrin used as
        // its seed. Waiting until this second is over gives the next run other patterns.
        const qint64 seedSecond = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(!run.err.contains("quellmar-sim:"), describe(run));
        QStringList failedNames;
        int lines = 0;
        int faultyLines = 0;
        // Both streams are searched, so the count of lines is complete whichever stream a line
        // went to.
        for (const QByteArray& line : (run.out + run.err).split('\n')) {
            const QRegularExpressionMatch m = lineRe.match(QString::fromLatin1(line));
            if (!m.hasMatch())
                continue;
            ++lines;
            const quint32 read = m.captured(2).toUInt(nullptr, 16);
            const quint32 expected = m.captured(3).toUInt(nullptr, 16);
            const bool inFaultyBank = line.contains(faultyBank);
            faultyLines += inFaultyBank ? 1 : 0;
            // For bit 15 stuck low (mask 0x8000, high 0) an expected 0x9234 must read 0x1234 and
            // fail, while an expected 0x1234 reads back unchanged and passes. Lines of other banks
            // must match exactly, which shows that the fault does not spread.
            QVERIFY2(read == (inFaultyBank ? (expected & ~mask) | high : expected), line.constData());
            QCOMPARE(m.captured(4) == "passed", read == expected);
            // nameRe matches AFE lines. A TX line adds an empty name, which still counts as a
            // failure, and the TX text below needs no names.
            if (read != expected)
                failedNames << nameRe.match(m.captured(1)).captured(1);
        }
        // Five AFE checks, or 2 + 8 * 8 = 66 TX words, 33 for each chip. Without the exact count,
        // a line that the expression fails to match would be passed over in silence.
        QCOMPARE(lines, afe ? 5 : 2 + 8 * 8);
        QVERIFY(faultyLines > 0);
        if (failedNames.isEmpty()) {
            // Every pattern happened to have the forced level already, so the fault was invisible
            // and the run as a whole must pass.
            QVERIFY2(run.exitCode == 0 && run.out.contains("All tests passed"), describe(run));
            while (QDateTime::currentSecsSinceEpoch() <= seedSecond)
                QThread::msleep(20);
            continue;
        }
        sawFailure = true;
        QVERIFY2(run.exitCode == 1 && run.err.contains(testName), describe(run));
        QByteArray text;
        // The TX test has one text however many words differ. The AFE test names each failed
        // register on a line of its own, in the order of the checks, unless all five failed. With
        // two names the join gives two such lines and then the supply hint.
        if (!afe)
            text = "   TX7516 SPI access has failed!\n";
        else if (failedNames.size() == 5)
            text = "   All register access checks have failed!\n";
        else
            text = "   AFE SPI access to " + failedNames.join(" has failed!\n   AFE SPI access to ").toLatin1() +
                " has failed!\n   Check AFE supply rails!\n";
        // Compared at the end of the stream, so no further text may follow the verdict.
        QVERIFY2(run.err.endsWith(" FAILED:\n" + text), text + "\n" + describe(run));
    }
    QVERIFY(sawFailure);
}

void TestKestrin::powerDown()
{
    TestRoot root;
    // The option is given twice, once in each spelling, and the channels add up instead of the
    // second replacing the first.
    const Run run = runKestrin(root, {"-c", "-v", "--tx-case=+", "--tx-pd=3", "--tx-pd", "20"});
    QVERIFY2(run.exitCode == 1, describe(run));
    // Each chip has a mask of its own. Channel 3 is bit 3 of chip A, which gives 0x08; channel 20
    // is bit 20 - 16 = 4 of chip B, which gives 0x10.
    QVERIFY(run.out.contains("TX7516 A: power down 0x00000008\n"));
    QVERIFY(run.out.contains("TX7516 B: power down 0x00000010\n"));
    QVERIFY2(run.err.contains("   Invalid channels of test case TX positive only: 3, 20\n"
                              "   Debug hint: channel(s) 3, 20 read below the window"),
             describe(run));
}

void TestKestrin::channelReport()
{
    TestRoot root;
    const Run run = runKestrin(root, {"-c", "-j", "-v"}, "acq.channel-gain=7:50\n");
    QVERIFY2(run.exitCode == 1, describe(run));
    // With the report on, no bar chart.
    QVERIFY(!run.out.contains(" passed\n 1: "));
    const QByteArray text = root.readFile("/tmp/fe-channel-report.json");
    // The whole report is a single line of JSON with a newline at its end.
    QVERIFY(text.endsWith("}\n") && text.count('\n') == 1);
    // Compared as text because a parsed QJsonObject does not show the order in which the keys were
    // written. The relative limits are the centre times the factors: 1536 * 0.5 = 768 and 1536 *
    // 1.6 = 2457.6, rounded to 2458.
    QVERIFY(text.startsWith("{\"test\":\"Channel Test\",\"cases\":[{\"label\":\"TX +\",\"window\":{\"min\":300,"
                            "\"max\":3000},\"relative\":{\"centre\":1536,\"lo\":768,\"hi\":2458,\"slope\":0},"
                            "\"channels\":[{\"index\":0,\"value\":1536,\"passed\":true,\"waived\":false},"));
    QJsonParseError error{};
    const QJsonObject doc = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray cases = doc["cases"].toArray();
    QCOMPARE(cases.size(), 3);
    QCOMPARE(cases[1].toObject()["label"].toString(), QString("TX -"));
    QCOMPARE(cases[2].toObject()["label"].toString(), QString("TX +/-"));
    for (const QJsonValue& c : cases) {
        const QJsonArray channels = c.toObject()["channels"].toArray();
        QCOMPARE(channels.size(), 32);
        const QJsonObject seven = channels[7].toObject();
        QCOMPARE(seven["passed"].toBool(), false);
        QCOMPARE(seven["waived"].toBool(), false);
        const QJsonArray hints = c.toObject()["hints"].toArray();
        // Hints belong to their case: each has exactly one, so they do not pile up from one case
        // to the next.
        QCOMPARE(hints.size(), 1);
        QVERIFY(hints[0].toString().startsWith("Debug hint: channel(s) 7 read below the window"));
    }
}

void TestKestrin::probeReport()
{
    TestRoot root;
    // A dead edge element is waived: the test passes and the report says so.
    const Run run = runKestrin(root, {"-p", "-j", "-v"}, "probe.element-gain=1:0\n");
    QVERIFY2(run.exitCode == 0, describe(run));
    QVERIFY(run.out.contains("Dead edge element(s) 1 waived (probe spec allows up to 3 dead on either edge"));
    const QJsonObject doc = QJsonDocument::fromJson(root.readFile("/tmp/fe-probe-report.json")).object();
    QCOMPARE(doc["test"].toString(), QString("Probe Test"));
    const QJsonArray cases = doc["cases"].toArray();
    QCOMPARE(cases.size(), 1);
    const QJsonObject c = cases[0].toObject();
    QCOMPARE(c["label"].toString(), QString("TX +/-"));
    QCOMPARE(c["window"].toObject()["min"].toInt(), 5000);
    const QJsonObject relative = c["relative"].toObject();
    QCOMPARE(relative["lo"].toInt(), 0);
    QCOMPARE(relative["hi"].toInt(), 0);
    const QJsonArray elements = c["channels"].toArray();
    QCOMPARE(elements.size(), 128);
    // The element is still reported as not passed. waived is a separate mark, so the report shows
    // the dead element although the run exits with 0.
    QCOMPARE(elements[1].toObject()["passed"].toBool(), false);
    QCOMPARE(elements[1].toObject()["waived"].toBool(), true);
    QCOMPARE(elements[2].toObject()["waived"].toBool(), false);
    // A waived element gets no debug hint either.
    QCOMPARE(c["hints"].toArray().size(), 0);
}

void TestKestrin::reportDoesNotFollowSymlink()
{
    TestRoot root;
    const QString victim = root.writeFile("/victim", "keep me");
    QDir().mkpath(root.file("/tmp"));
    // Both output names lead to the same file before the run, so an ordinary open for writing
    // would go through the link and overwrite /victim.
    QVERIFY(QFile::link(victim, root.file("/tmp/fe-channel-report.json")));
    QVERIFY(QFile::link(victim, root.file("/tmp/sldump-p.bmp")));
    const Run run = runKestrin(root, {"-c", "-j", "--tx-case=+"});
    QVERIFY2(run.exitCode == 0, describe(run));
    QCOMPARE(root.readFile("/victim"), QByteArray("keep me"));
    const QFileInfo report(root.file("/tmp/fe-channel-report.json"));
    // The link has been replaced by a regular file, not just left alone with the report missing.
    QVERIFY(!report.isSymLink() && report.isFile());
    QVERIFY(root.readFile("/tmp/fe-channel-report.json").startsWith("{\"test\":\"Channel Test\""));
    QVERIFY(!QFileInfo(root.file("/tmp/sldump-p.bmp")).isSymLink());
    // No temporary files are left behind.
    QCOMPARE(QDir(root.file("/tmp")).entryList(QDir::Files).size(), 2);
}

void TestKestrin::zbtErrorRegionMayEndAtLastWord()
{
    Board board;
    HostDriver host(board.fd);
    ZbtDriver zbt(board.fd, host);
    ZbtTest test(zbt);
    // 0xFFFF0 + 16 = 0x100000, which is the number of words, so this is the largest size that fits
    // from this start.
    test.setErrorRegion(0xFFFF0, 16); // ends at the last word 0xFFFFF
    QCOMPARE(test.errorStart(), 0xFFFF0);
    QCOMPARE(test.errorSize(), 16);
    // A region that does not fit leaves the former one in place, so the size is still 16
    // afterwards.
    test.setErrorRegion(0xFFFF0, 17); // one past the memory: ignored
    QCOMPARE(test.errorSize(), 16);
    test.setMode(1);
    // The region makes a healthy memory fail, and the text must name it with the last word
    // included.
    QVERIFY(!test.execute());
    QVERIFY2(QByteArray::fromStdString(test.error()).contains("Region 0x000FFFF0..0x000FFFFF FAILED\n"),
             test.error().c_str());
    QVERIFY(!QByteArray::fromStdString(test.error()).contains("LSB Region"));
    // The setter takes the mode without complaint; the refusal comes from execute(), as a failure
    // and a line in the log.
    test.setMode(2);
    QVERIFY(!test.execute());
    QVERIFY(QByteArray::fromStdString(board.capture.str()).contains("Invalid ZBT Test mode 2\n"));
}

void TestKestrin::randomWordsCoverBit31()
{
    // ones gathers the bits that were 1 at some time, zeros those that were 0. Both end up full
    // just when each of the 32 bits has had both levels. A source of 31 random bits would leave
    // bit 31 out of ones. With even chances, a given bit keeps one level through 256 words with a
    // probability of 2^-255.
    uint32_t ones = 0;
    uint32_t zeros = 0;
    for (int i = 0; i < 256; ++i) {
        const uint32_t w = uint32_t(randomWord());
        ones |= w;
        zeros |= ~w;
    }
    QCOMPARE(ones, 0xFFFFFFFFu);
    QCOMPARE(zeros, 0xFFFFFFFFu);
}

void TestKestrin::evaluation()
{
    Evaluator e;
    ChannelTest test(e.afe, e.tx, e.host, e.board.fd);
    std::stringstream failures;

    // A trend from 100 to 255 across the array: 2.55:1 is outside the 2:1
    // envelope, so the flat centre with an upper factor of 1.4 is used.
    std::vector<int> trend;
    for (int i = 0; i < 32; ++i)
        trend.push_back(100 + 5 * i);
    // The absolute window is made so wide that the relative limits alone decide.
    test.setWindow(0, 100000);
    test.setRelativeLow(0.5f);
    test.setRelativeHigh(1.6f);
    test.evaluate(trend, 0, "channel", failures);
    QVERIFY(QByteArray::fromStdString(e.board.capture.str())
                .contains("Level trend 2.55:1 exceeds the healthy 2.0:1 envelope - checking against the flat centre "
                          "with the 1.4 upper factor\n"));
    std::vector<int> sorted(trend);
    std::sort(sorted.begin(), sorted.end());
    // The middle sixteen values run from 140 to 215 and average 177.5, so the expected limit is
    // worked out from the function's own result instead of a number that would depend on rounding.
    // It needs sorted input, hence the copy: trend must keep its channel order.
    const int centre = interquartileMean(sorted);
    QCOMPARE(test.reportHigh(), int(std::lround(centre * 1.4f)));
    // Against a flat centre there is no trend to follow, so the slope is reported as 0.
    QCOMPARE(test.reportSlope(), 0.0f);

    // All values equal: limits are the factors times the value; a value on
    // a limit passes, one beyond fails.
    std::vector<int> flat(32, 1000);
    // After sorting, the four changed values lie at the two ends, outside the middle sixteen, so
    // they do not move the centre they are measured against.
    flat[3] = 500; // == lower limit 0.5 * 1000 (centre stays 1000)
    flat[4] = 499; // below
    flat[5] = 1600; // == upper limit
    flat[6] = 1601; // above
    failures.str("");
    // The 1 is the test case, which the text below names as TX negative only.
    QVERIFY(!test.evaluate(flat, 1, "channel", failures));
    QCOMPARE(test.lowLimits().front(), 500);
    QCOMPARE(test.highLimits().front(), 1600);
    // 54 characters are the whole first line, its newline and the D that opens the hint. Channels
    // 3 and 5, which lie exactly on a limit, would change this text if they were listed.
    QCOMPARE(failures.str().substr(0, 54),
             std::string("Invalid channels of test case TX negative only: 4, 6\n"
                         "Debug")
                 .substr(0, 54));

    // Both factors off: no relative limits, no "Centre:" line.
    test.setRelativeLow(0);
    test.setRelativeHigh(0);
    e.board.capture.str("");
    failures.str("");
    QVERIFY(test.evaluate(std::vector<int>(32, 700), 0, "channel", failures));
    QVERIFY(test.lowLimits().empty() && test.highLimits().empty());
    QCOMPARE(test.reportLow(), 0);
    // With no upper limit the report value is INT_MAX, while the lower one falls back to 0.
    QCOMPARE(test.reportHigh(), INT_MAX);
    const QByteArray log = QByteArray::fromStdString(e.board.capture.str());
    QVERIFY(log.startsWith("Min: 700 Max: 700 Median: 700 Window: 0..100000\n"));
    QVERIFY(!log.contains("Centre:"));

    // Median of the 16th and 17th smallest, centre of sorted[8..23].
    std::vector<int> ramp;
    // The last value is 100310, far from the others. A plain mean would rise from 155 to 3280, but
    // the median of 150 and 160 and the mean of 80 to 230 both stay at 155. That value is also
    // outside the window, so the verdict of evaluate is not looked at.
    for (int i = 0; i < 32; ++i)
        ramp.push_back(i * 10 + (i == 31 ? 100000 : 0));
    e.board.capture.str("");
    test.evaluate(ramp, 0, "channel", failures);
    QVERIFY(QByteArray::fromStdString(e.board.capture.str()).contains(" Median: 155 "));
    std::vector<int> rampSorted(ramp);
    std::sort(rampSorted.begin(), rampSorted.end());
    QCOMPARE(interquartileMean(rampSorted), 155);

    // Quotes and backslashes get a backslash in front, the tab and the carriage return are
    // dropped, and the byte 0x80 passes through unchanged.
    QCOMPARE(jsonEscape("a\"b\\c\td\re\x80"), std::string("a\\\"b\\\\cde\x80"));
}

void TestKestrin::probeHints_data()
{
    QTest::addColumn<QList<int>>("low");
    QTest::addColumn<QByteArrayList>("hints");
    // 10 and 42 are 32 apart and share a MUX chip channel. The hint counts taps from 1, so they
    // appear as X11 and X43.
    QTest::newRow("U3") << QList<int>{10, 42}
                        << QByteArrayList{"Debug hint: elements 10 and 42 share one MUX chip channel: check U3 on the "
                                          "MUX board (taps X11/X43, solder)\n"};
    // 74 and 106 are the other two taps of channel 10 (10 + 64 and 10 + 96), but they sit on
    // another chip, U1 instead of U3.
    QTest::newRow("U1") << QList<int>{74, 106}
                        << QByteArrayList{"Debug hint: elements 74 and 106 share one MUX chip channel: check U1 on the "
                                          "MUX board (taps X75/X107, solder)\n"};
    QTest::newRow("all taps") << QList<int>{5, 37, 69, 101}
                              << QByteArrayList{"Debug hint: all 4 MUX taps of channel 5 failed: open G6 line towards "
                                                "the MUX board (49R9 series pack at the TX7516 A output, J8 pin 7)\n"};
    // The six neighbours 50..55 are reported as a block, while the three neighbours 60..62 are
    // listed singly. A short run of failed elements therefore does not count as a damaged region.
    QTest::newRow("block and singles")
        << QList<int>{50, 51, 52, 53, 54, 55, 60, 61, 62}
        << QByteArrayList{"Debug hint: elements 50..55 failed as a block: probe aperture region damaged/worn (or poor "
                          "coupling)\nDebug hint: element(s) 60, 61, 62: open probe element or single MUX tap\n"};
}

void TestKestrin::probeHints()
{
    QFETCH(QList<int>, low);
    QFETCH(QByteArrayList, hints);
    Evaluator e;
    BeFoDriver befo(e.board.fd);
    ProbeTest test(e.afe, e.tx, e.host, befo, e.board.fd);
    std::vector<int> values(128, 8000);
    std::vector<int> failed;
    // Values and list have to agree: 100 is below the window set further down and 8000 is inside
    // it, so exactly the listed elements have failed.
    for (int i : low) {
        values[size_t(i)] = 100;
        failed.push_back(i);
    }
    test.setWindow(5000, 12000);
    std::stringstream out;
    // Called directly and without execute(), so no acquisition takes place and the hints depend on
    // nothing but these two vectors.
    test.addDebugHints(values, failed, out);
    const QByteArray text = QByteArray::fromStdString(out.str());
    // The whole text is compared, so a hint too many fails the row just as a missing one does.
    QCOMPARE(text, hints.join());

    // 96 failures: only the "(nearly) all" hint.
    std::vector<int> many;
    for (int i = 0; i < 96; ++i)
        many.push_back(i);
    std::stringstream all;
    test.addDebugHints(std::vector<int>(128, 0), many, all);
    const std::string allText = all.str();
    // With 0 as the position, rfind tests for a prefix. The single newline counted below then
    // shows that no hint for a block or a single element follows.
    QVERIFY(allText.rfind("Debug hint: (nearly) all elements failed", 0) == 0);
    QCOMPARE(std::count(allText.begin(), allText.end(), '\n'), 1L);

    // An edge element above the window is not waived.
    std::vector<int> hot(128, 8000);
    hot[1] = 20000;
    std::vector<int> edge{1};
    // The list is handed over so that waived elements can be taken out. Element 1 stays in it
    // because 20000 is above the window; in probeReport the same element with a gain of 0 is
    // waived.
    test.waiveFailures(hot, edge);
    QCOMPARE(edge, std::vector<int>{1});
}

void TestKestrin::probeRegistersRestored()
{
    Evaluator e;
    BeFoDriver befo(e.board.fd);
    // Puts recognisable values into the registers the probe test changes. Most of them include the
    // profile number, so a restore that mixed up two profiles would show.
    auto seed = [&befo] {
        befo.writeMuxCtrl(0x5);
        befo.writeProbeDef(0x123456DD);
        for (int i = 0; i < 3; ++i) {
            befo.writeProfileWord(i, 0xABCDE000u | uint32_t(i));
            befo.writeProfilePairA(i, 0x1111u + uint32_t(i), 0xF0F0F0F0u);
            befo.writeProfilePairB(i, 0x2222u + uint32_t(i), 0x0F0F0F0Fu);
        }
    };
    auto* tx = e.board.model<quellmar::sim::TxBlockModel>();

    // Keep running: the test values stay in place.
    seed();
    {
        // The inner scope ends the ProbeTest before the registers are read, so its destructor has
        // had its turn as well.
        ProbeTest test(e.afe, e.tx, e.host, befo, e.board.fd);
        test.setTurnaroundDelay(300);
        test.setApertureShift(2);
        test.setKeepRunning();
        QVERIFY2(test.execute(), test.error().c_str());
    }
    QCOMPARE(befo.readMuxCtrl(), 0x111u);
    // The low byte alone is replaced, DD by 80; the upper three bytes belong to other settings and
    // must survive.
    QCOMPARE(befo.readProbeDef(), 0x12345680u);
    for (int i = 0; i < 3; ++i) {
        // The delay replaces the low 12 bits and is not merged into them. Profile 1 was seeded
        // with 0xABCDE001 and must read 0xABCDE12C (300 is 0x12C), not 0xABCDE12D.
        QCOMPARE(befo.readProfileWord(i), 0xABCDE000u | 300u);
        uint32_t lo = 0, hi = 0;
        befo.readProfilePairA(i, lo, hi);
        QCOMPARE(lo, 0x1111u + uint32_t(i));
        // The aperture shift acts on the high word of a pair: 0xF0F0F0F0 >> 2 is 0x3C3C3C3C. The
        // low word checked above keeps its seed.
        QCOMPARE(hi, 0xF0F0F0F0u >> 2);
        befo.readProfilePairB(i, lo, hi);
        QCOMPARE(hi, 0x0F0F0F0Fu >> 2);
    }

    // A normal run restores everything, power-down registers included,
    // even when the test fails (channel 3 powered down).
    seed();
    {
        ProbeTest test(e.afe, e.tx, e.host, befo, e.board.fd);
        test.setTurnaroundDelay(300);
        test.setPowerDownChannels({3});
        // Channel 3 serves elements 3, 35, 67 and 99, so turning it off brings about a failure the
        // test can count on, along with the hint for all four taps.
        QVERIFY(!test.execute());
        QVERIFY2(QByteArray::fromStdString(test.error()).contains("Debug hint: all 4 MUX taps of channel 3 failed"),
                 test.error().c_str());
    }
    QCOMPARE(befo.readMuxCtrl(), 0x5u);
    QCOMPARE(befo.readProbeDef(), 0x123456DDu);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(befo.readProfileWord(i), 0xABCDE000u | uint32_t(i));
        uint32_t lo = 0, hi = 0;
        befo.readProfilePairA(i, lo, hi);
        QCOMPARE(hi, 0xF0F0F0F0u);
        befo.readProfilePairB(i, lo, hi);
        QCOMPARE(lo, 0x2222u + uint32_t(i));
    }
    // Read from the chip model and not through the driver, so the check does not rest on the
    // driver's own idea of the register.
    QCOMPARE(tx->chipRegister(1, 0x07), 0u);
    // The dump is written although the test failed, which is when it is needed.
    QVERIFY(QFile::exists(e.board.root.file("/tmp/sldump-probe-pn.bmp")));
}

// The words kestrin writes, as the register space receives them, against
// the numbers of its register interface written out here (the tool and the
// board share one register map, so only these catch a wrong one).
void TestKestrin::channelTestWords()
{
    Evaluator e;
    auto* pl = e.board.board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode);
    using Words = std::vector<uint64_t>;
    // Recording starts before the ChannelTest is made, so writes from its set-up are caught too
    // and the exact sequences below can be complete.
    for (uint64_t offset :
         {0x000000, 0x10000C, 0x140000, 0x140008, 0x150000, 0x150004, 0x200000, 0x200004, 0x20000C, 0xC00000})
        pl->recordWrites(offset);
    ChannelTest test(e.afe, e.tx, e.host, e.board.fd);
    test.setTestCase(2);
    test.setKeepRunning();
    QVERIFY2(test.execute(), test.error().c_str());

    QCOMPARE(pl->writesTo(0x000000), Words{0x30000}); // probe interface on
    // The receive clock: power down, up, automatic rate, then bit 31 after
    // the lock wait.
    const Words clock = pl->writesTo(0x10000C);
    QCOMPARE(clock.size(), size_t(4));
    QCOMPARE(Words(clock.begin(), clock.begin() + 3), (Words{0x1, 0x0, 0x8}));
    // Just the bits in 0x80000009 are compared: bits 31 and 3 must be set and bit 0 clear. The
    // rest of the word is left open.
    QCOMPARE(clock[3] & 0x80000009, uint64_t(0x80000008));
    // The link: set-up 220 taps, then the start word.
    QCOMPARE(pl->writesTo(0x140008), Words{0xDC});
    QCOMPARE(pl->writesTo(0x140000), Words{0x1105});
    QCOMPARE(pl->writesTo(0x150000), Words{0x1}); // pulsers enabled
    QCOMPARE(pl->writesTo(0x150004), Words{0x80000000}); // their status cleared
    // Acquire, hold for reading, and acquire again to keep running.
    QCOMPARE(pl->writesTo(0x200000), (Words{4, 3, 4}));
    QCOMPARE(pl->writesTo(0x200004), Words{0}); // both pulse shapes
    QCOMPARE(pl->writesTo(0x20000C), Words{0x80000000});
    QCOMPARE(pl->writesTo(0xC00000), (Words{0xC0000000, 0x80000000}));

    // Without keep running the front end goes off at the end.
    ChannelTest again(e.afe, e.tx, e.host, e.board.fd);
    again.setTestCase(0);
    QVERIFY2(again.execute(), again.error().c_str());
    // The recordings now hold the words of both runs, so back() picks the last word the second run
    // wrote.
    QCOMPARE(pl->writesTo(0x000000).back(), uint64_t(0));
    QCOMPARE(pl->writesTo(0x140000).back(), uint64_t(0));
    // The pulsers restart from 0 (enable without keeping the state).
    const Words pulsers = pl->writesTo(0x150000);
    // The first run wrote a lone 0x1 here. The second adds 0x0 before its 0x1, hence the look at
    // the last two words.
    QCOMPARE(Words(pulsers.end() - 2, pulsers.end()), (Words{0x0, 0x1}));
    QCOMPARE(pl->writesTo(0x200000).back(), uint64_t(0));
    QCOMPARE(pl->writesTo(0x200004).back(), uint64_t(8)); // positive only
}

// The probe test's profile, probe-definition, MUX and beam-axis words, at
// their addresses in the register space.
void TestKestrin::probeTestWords()
{
    Evaluator e;
    auto* pl = e.board.board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode);
    BeFoDriver befo(e.board.fd);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t profile = 0x104000 + 64 * i;
        // The seeds go straight into the register space by number. probeRegistersRestored writes
        // and reads through BeFoDriver, so a wrong address used both ways would go unnoticed
        // there; here it shows.
        pl->poke32(profile + 0x10, 0xABCDE000u | i);
        pl->poke32(profile + 0x14, 0x1111u + i);
        pl->poke32(profile + 0x18, 0xF0F0F0F0u);
        pl->poke32(profile + 0x1C, 0x2222u + i);
        pl->poke32(profile + 0x20, 0x0F0F0F0Fu);
    }
    pl->poke32(0x100000, 0x123456DD);
    pl->poke32(0x160000, 0x5);
    pl->poke32(0x210408, 0x12345ABC);
    ProbeTest test(e.afe, e.tx, e.host, befo, e.board.fd);
    test.setTurnaroundDelay(300);
    test.setApertureShift(2);
    test.setKeepRunning();
    QVERIFY2(test.execute(), test.error().c_str());
    for (uint32_t i = 0; i < 3; ++i) {
        // The profiles lie 64 bytes apart: 0x104000, 0x104040 and 0x104080.
        const uint64_t profile = 0x104000 + 64 * i;
        QCOMPARE(pl->peek32(profile + 0x10), 0xABCDE12Cu);
        QCOMPARE(pl->peek32(profile + 0x14), 0x1111u + i);
        QCOMPARE(pl->peek32(profile + 0x18), 0x3C3C3C3Cu);
        QCOMPARE(pl->peek32(profile + 0x1C), 0x2222u + i);
        QCOMPARE(pl->peek32(profile + 0x20), 0x03C3C3C3u);
    }
    QCOMPARE(pl->peek32(0x100000), 0x12345680u);
    QCOMPARE(pl->peek32(0x160000), 0x111u);
    // 3 * 64 is 0xC0, and 0x2BC + 0xC0 = 0x37C. Bit 11 of the seed stays set, so the word ends in
    // B7C, and the upper part 0x12345 is kept.
    QCOMPARE(pl->peek32(0x210408), 0x12345B7Cu); // the fourth tap: 0x2BC + 3 * 64
}

// High voltage is bit 1 of HvCtrl; the ZBT test modes bits 0 and 24 of
// ZbtCtrl; the MUX latch error is acknowledged as bit 8.
void TestKestrin::hostWords()
{
    Evaluator e;
    auto* pl = e.board.board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode);
    pl->recordWrites(0x020);
    pl->recordWrites(0x03C);
    pl->recordWrites(0x200);
    // Bit 6 is set beforehand to see whether the driver keeps the bits it does not own: switching
    // on must give 0x42 and not 0x02, and switching off 0x40 again.
    pl->poke32(0x020, 0x40);
    e.host.setHighVoltageEnabled(true);
    e.host.setHighVoltageEnabled(false);
    const std::vector<uint64_t> hv = pl->writesTo(0x020);
    QCOMPARE(hv.size(), size_t(2));
    QCOMPARE(hv[0], uint64_t(0x42));
    QCOMPARE(hv[1] & 0xFF, uint64_t(0x40));
    e.host.acknowledgeIrq(0x100);
    QCOMPARE(pl->writesTo(0x03C), std::vector<uint64_t>{0x100});

    ZbtDriver zbt(e.board.fd, e.host);
    ZbtTest test(zbt);
    test.setMode(0);
    QVERIFY2(test.execute(), test.error().c_str());
    const std::vector<uint64_t> ctrl = pl->writesTo(0x200);
    QVERIFY(!ctrl.empty());
    // The first word sets bit 0 alone, bit 24 joins it later in the run, and the last word is 0,
    // so the memory is not left in a test mode.
    QCOMPARE(ctrl.front(), uint64_t(0x1));
    QVERIFY(std::find(ctrl.begin(), ctrl.end(), uint64_t(0x1000001)) != ctrl.end());
    QCOMPARE(ctrl.back(), uint64_t(0));
}

void TestKestrin::afeAccessRules()
{
    Board board;
    BeFoDriver befo(board.fd);
    Afe5832Driver afe(board.fd, befo);
    auto* model = board.model<quellmar::sim::AfeBlockModel>();
    QVERIFY(model);
    uint16_t v = 0;
    std::vector<uint16_t> three(3);
    struct Case {
        int sen;
        uint16_t address;
        int count;
        const char* text;
    };
    // Each refused read comes with the exact log text. In the row with address 66 and count 3 the
    // start is accepted, but 68 (0x44) is not, so the whole range is checked and the text names
    // the address that is wrong.
    const Case refused[] = {
        {SENe, 0, 1, "AFE5832 Global register is write-only!"},
        {SENo, 0, 1, "AFE5832 Global register is write-only!"},
        {SENo, 5, 1, "AFE5832 ADC register can only be read using SENe!"},
        {BOTH, 200, 1, "AFE5832 simultaneous read is not allowed!\n"},
        {3, 200, 1, "Invalid SEN 3!\n"},
        {SENe, 191, 1, "Address 0x000000BF is undefined in AFE5832!\n"},
        {SENe, 66, 3, "Address 0x00000044 is undefined in AFE5832!\n"},
        {SENe, 443, 1, "Address 0x000001BB is undefined in AFE5832!\n"},
    };
    for (const Case& c : refused) {
        board.capture.str("");
        QVERIFY(!afe.readAfe(c.sen, c.address, c.count, three));
        QCOMPARE(board.capture.str(), std::string(c.text));
    }
    QCOMPARE(model->transfers(), 0); // none of them started the engine
    // 192 and 442 are the direct neighbours of 191 and 443, which were refused above, so the
    // borders of the defined range are tested from both sides.
    for (uint16_t a : {uint16_t(5), uint16_t(192), uint16_t(230), uint16_t(257), uint16_t(442)})
        QVERIFY(afe.readAfe(SENe, a, v));
    // Register 0 is written through both chips at once; the same write to one chip alone is
    // refused.
    QVERIFY(afe.writeAfe(BOTH, 0, uint16_t(0)));
    QVERIFY(!afe.writeAfe(SENe, 0, uint16_t(1)));
    // Written to both chips but read back through SENe, since the table above shows that SENo may
    // not read this register.
    QVERIFY(afe.writeAfe(BOTH, 5, uint16_t(0x1234)));
    QVERIFY(afe.readAfe(SENe, 5, v));
    QCOMPARE(v, uint16_t(0x1234));
}

void TestKestrin::txTimedOutReadIsFailure()
{
    Board board;
    Tx7516Driver tx(board.fd);
    auto* model = board.model<quellmar::sim::TxBlockModel>();
    QVERIFY(model);
    model->setChipRegister(1, 0x07, 0x1111);
    uint32_t value = 0;
    // This successful read is needed first: it leaves a finished result in the engine, which the
    // late read below could mistake for its own.
    QVERIFY(tx.readPulser(1, 0x07, value));
    QCOMPARE(value, 0x1111u);
    // The next read outlasts the 1 s wait while the engine still shows the
    // previous read's valid bit: that is no result.
    model->setChipRegister(1, 0x07, 0x2222);
    model->setValidClearedOnStart(false);
    model->setTransferTimeUs(1500000, 0);
    board.capture.str("");
    // A marker that matches neither register value. It must still be there afterwards, so a failed
    // read leaves the caller's variable alone.
    value = 0xDEAD;
    QVERIFY(!tx.readPulser(1, 0x07, value));
    QCOMPARE(value, 0xDEADu);
    QCOMPARE(board.capture.str(), std::string("TX7516 SPI read access timed out after 1ms!\nTX7516 SPI read failed\n"));
    // Limits refuse without touching the engine.
    const int before = model->transfers();
    std::vector<uint32_t> many(129);
    // 129 words to read, 127 to write and the chip number 3 are all refused. The unchanged
    // transfer count tells this from a transfer that was started and then failed.
    QVERIFY(!tx.readPulser(1, 0, 129, many));
    QVERIFY(!tx.writePulser(1, 0, std::vector<uint32_t>(127)));
    QVERIFY(!tx.readPulser(3, 0, value));
    QCOMPARE(model->transfers(), before);
}

void TestKestrin::formatting()
{
    QCOMPARE(toHex(uint32_t(10), 2), std::string("0x0A"));
    // The width is a minimum: -1 as a 32-bit value keeps its eight digits although 3 were asked
    // for, while 10 with width 2 is filled up to 0x0A.
    QCOMPARE(toHex(int32_t(-1), 3), std::string("0xFFFFFFFF"));
    QCOMPARE(toHex(uint16_t(0x3FA), 3), std::string("0x3FA"));
    QCOMPARE(toDec(5, 3), std::string("  5"));
    // The third argument moves the number to the left, with the blanks after it.
    QCOMPARE(toDec(5, 3, true), std::string("5  "));
    struct Timed : Test {
        Timed()
            : Test("t")
        {
        }
        bool run() override
        {
            // 999600 us are 999.6 ms. The expected text is 999 msec, so a duration is cut and not
            // rounded up to 1000.
            quellmar::sleepUs(999600);
            return true;
        }
    };
    quellmar::sim::SimClock clock;
    // The scope is in force before the test runs, so sleepUs moves the virtual clock and the
    // measured time is exact.
    quellmar::sim::SimClock::Scope scope(clock);
    Timed t;
    QVERIFY(t.execute());
    QCOMPARE(t.durationText(), std::string("999 msec"));
}

QTEST_GUILESS_MAIN(TestKestrin)
#include "tst_kestrin.moc"
