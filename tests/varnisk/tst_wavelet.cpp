// The wavelet stage: tap conversion and derivation of the filter sets, the
// coefficient file's reader (the shipped file included), the level
// registers, the option records and the stage over the simulated IP.
#include "VarniskBench.h"

#include "utilities/JsonFile.h"
#include "utilities/JsonPlog.h"
#include "varnisk/Wavelet.h"
#include "varnisk/WaveletFilter.h"
#include "varnisk/WaveletLevelCfg.h"
#include "varnisk/WaveletOptionCfg.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace {

// Start of the stage's registers in the simulated address space. The tests reach the rest by
// offset: the control word at +0, the level registers from +0x100 in steps of 0x20 per level, the
// taps from +0x1000 in steps of 0x100 per level and 0x40 per set, and the debug words from
// +0xF0000.
constexpr uint64_t c_Base = 0x600000;

// Parses any JSON value, also a bare string or number, which QJsonDocument does not take at the
// top level. The brackets make it the one element of an array. Text that does not parse gives an
// undefined value instead of a failure here, so a typo in a literal shows up only in the test that
// uses it.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Builds a full set of 16 taps from (index, value) pairs, with zero wherever no pair is given.
// Indexes must lie in 0..15, and taps({}) is an all-zero set, not an empty vector.
QVector<int> taps(std::initializer_list<std::pair<int, int>> set)
{
    QVector<int> result(16, 0);
    for (const auto& tap : set)
        result[tap.first] = tap.second;
    return result;
}

// One level's registers in plain memory: 8 control words, 64 taps.
struct LevelMemory {
    // The cfg object works straight on these two arrays, so a test can plant bits here before a
    // call and look at the raw words after it. The taps lie as four runs of 16: analysis low,
    // analysis high, synthesis low, synthesis high.
    unsigned int control[8] = {};
    int coefficients[64] = {};
    WaveletLevelCfg cfg{2, control, coefficients};
};

// Text of one level that parses, with mixed case in the modes to show that case does not matter.
// Overrides go in after the last key and so must begin with a comma. A key given again there
// replaces the earlier one, because Qt's parser keeps the last of two equal keys; that is how a
// single field is changed.
QString validLevel(const char* overrides = "")
{
    return QString("{\"filter\": \"db2\", \"edge-preserve-th\": 10, \"edge-enhance-th\": 20, "
                   "\"edge-enhance-coeff\": 30, \"lh-th\": 1, \"lh-th-mode\": \"Hard\", \"hl-th\": 2, "
                   "\"hl-th-mode\": \"soft\", \"hh-th\": 3, \"hh-th-mode\": \"SOFT\"%1}")
        .arg(overrides);
}

} // namespace

// Qt Test calls the private slots in the order declared, and runs a slot once for each row of its
// _data twin. The tap, level register and option record tests need plain objects only. From
// shippedCoefficientFileLoads on, each test builds a VarniskBench first and only then asks for
// CtrlVarnisk::Instance(), since files and registers have to be in place when the stage is
// constructed.
class TestWavelet : public QObject {
    Q_OBJECT

private slots:
    void tapConversion_data();
    void tapConversion();
    void shortArraysAreCentred();
    void singleLowPassDerivesTheOtherThree();
    void brokenSets_data();
    void brokenSets();
    void indexIsCheckedButKept();
    void dumpPrintsTwentyEightBitTaps();

    void levelTapsSignExtend();
    void levelThresholdsAndModes();
    void levelEdgeParameters();
    void levelRefusesWrongFilterSizes();

    void optionRecords_data();
    void optionRecords();
    void optionGettersOutOfRange();

    void shippedCoefficientFileLoads();
    void missingOrEmptyFileLeavesTheIpNotReady_data();
    void missingOrEmptyFileLeavesTheIpNotReady();
    void controlWordFollowsEnableAndLevels();
    void filtersProgramAndAreRecognised();
    void applyConfigStopsAtAMissingFilter();
    void applyConfigEdgeCounts();
    void dumpListsEveryBlock();
};

void TestWavelet::tapConversion_data()
{
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<int>("tap");
    // A tap counts steps of 2^-26, so 1.0 becomes 67108864 or 0x4000000.
    QTest::newRow("1.0") << 1.0 << 0x4000000;
    QTest::newRow("0.5") << 0.5 << 33554432;
    QTest::newRow("-0.5") << -0.5 << -33554432;
    // Half a step: 2^-27 times 2^26 is 0.5, which rounds away from zero to 1, and to -1 in the
    // next row. With the factor 0.99 the product is 0.495 and drops to 0.
    QTest::newRow("2^-27 rounds up") << std::ldexp(1.0, -27) << 1;
    QTest::newRow("-2^-27 rounds away") << -std::ldexp(1.0, -27) << -1;
    QTest::newRow("just under half a step") << std::ldexp(0.99, -27) << 0;
    // 64 times 2^26 is 2^32, more than an int can hold, so the result has to be clamped before the
    // conversion to int; an out of range cast would be undefined behaviour.
    QTest::newRow("saturates high") << 64.0 << INT_MAX;
    QTest::newRow("saturates low") << -64.0 << INT_MIN;
}

void TestWavelet::tapConversion()
{
    QFETCH(double, coefficient);
    QFETCH(int, tap);
    QCOMPARE(WaveletFilter::toTap(coefficient), tap);
}

void TestWavelet::shortArraysAreCentred()
{
    const struct {
        int length;
        // First slot used, (16 - length) / 2 rounded down: 9 numbers start at 7 / 2 = 3 and a
        // single one at 15 / 2 = 7. With an odd length the spare zero therefore ends up behind the
        // numbers.
        int first;
    } cases[] = {{9, 3}, {2, 7}, {1, 7}, {15, 0}, {16, 0}};
    for (const auto& c : cases) {
        QJsonArray array;
        // Each element has its own value and none is zero, so a shifted, reversed or dropped
        // element cannot pass for a correct one.
        for (int k = 0; k < c.length; ++k)
            array.append(0.25 + k / 1024.0);
        WaveletFilter filter;
        int out[16];
        // Filled with a value that no case expects, so that slots outside the given numbers must
        // really be written as zero and not just be left alone.
        std::fill(std::begin(out), std::end(out), -7);
        QVERIFY(filter.parseJson(array, out));
        for (int j = 0; j < 16; ++j) {
            const int k = j - c.first;
            const int expected = k >= 0 && k < c.length ? WaveletFilter::toTap(0.25 + k / 1024.0) : 0;
            QVERIFY2(out[j] == expected, qPrintable(QString("length %1 tap %2").arg(c.length).arg(j)));
        }
    }
}

void TestWavelet::singleLowPassDerivesTheOtherThree()
{
    const WaveletFilter unit("unit", json("{\"coefficients\": [1.0]}"));
    QVERIFY(unit.isValid());
    QCOMPARE(unit.getAnalysisL(), taps({{7, 0x4000000}}));
    QCOMPARE(unit.getSynthesisL(), taps({{7, 0x4000000}}));
    // The derived high-pass is the low-pass reversed with alternating signs. Only L[7] is set
    // here, so only k = 15 - 7 = 8 is non-zero, and its sign is (-1)^9 = -1.
    QCOMPARE(unit.getAnalysisH(), taps({{8, -0x4000000}}));
    QCOMPARE(unit.getSynthesisH(), taps({{8, -0x4000000}}));

    // high-pass[k] = (-1)^(k+1) L[15 - k]; "coefficients" wins over the four arrays.
    const WaveletFilter pair("pair",
                             json("{\"coefficients\": [0.5, 0.25], \"AnalysisL\": [0.125], "
                                  "\"AnalysisH\": [0.125], \"SynthesisL\": [0.125], \"SynthesisH\": [0.125]}"));
    QVERIFY(pair.isValid());
    QCOMPARE(pair.getAnalysisL(), taps({{7, 33554432}, {8, 16777216}}));
    // Traced: H[7] = +L[8] = 0.25, which is 16777216, and H[8] = -L[7] = -0.5, which is -33554432.
    // Had the 0.125 arrays been used, 8388608 would stand here.
    QCOMPARE(pair.getAnalysisH(), taps({{7, 16777216}, {8, -33554432}}));
    QCOMPARE(pair.getSynthesisH(), pair.getAnalysisH());

    // Equality is of the taps only.
    const WaveletFilter renamed("other", json("{\"index\": 3, \"coefficients\": [1.0]}"));
    QVERIFY(unit == renamed);
    QVERIFY(!(unit == pair));
    // Filters without taps do not compare equal even to each other, so equality also implies that
    // there is a set to compare.
    QVERIFY(!(WaveletFilter() == WaveletFilter()));
}

void TestWavelet::brokenSets_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an object") << "[1]"
                                   << "Invalid filter configuration of set!";
    QTest::newRow("coefficients not an array") << "{\"coefficients\": 1}"
                                               << "Invalid coefficients for set requires array!";
    // A set takes 1 to 16 numbers. This row and the next lie just outside the two ends and share
    // one message.
    QTest::newRow("17 numbers") << "{\"coefficients\": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}"
                                << "Invalid filter definition set!";
    QTest::newRow("empty") << "{\"coefficients\": []}"
                           << "Invalid filter definition set!";
    // Elements must be JSON numbers; a string is not converted, even when its text is a number.
    QTest::newRow("string spelling a number") << "{\"coefficients\": [0.5, \"0.5\"]}"
                                              << "Invalid filter definition set!";
    // SynthesisL is missing as well, but the check ends at the first missing key, so exactly one
    // message is expected.
    QTest::newRow("only AnalysisH missing is named") << "{\"AnalysisL\": [0.5], \"SynthesisH\": [0.5]}"
                                                     << "set missing AnalysisH in json!";
    QTest::newRow("four arrays, one not an array")
        << "{\"AnalysisH\": [0.5], \"AnalysisL\": {}, \"SynthesisH\": [0.5], \"SynthesisL\": [0.5]}"
        << "set AnalysisL is not a json array!";
    QTest::newRow("four arrays, one bad element")
        << "{\"AnalysisH\": [0.5], \"AnalysisL\": [0.5], \"SynthesisH\": [true], \"SynthesisL\": [0.5]}"
        << "Invalid filter definition set:SynthesisH!";
}

void TestWavelet::brokenSets()
{
    QFETCH(QString, value);
    QFETCH(QString, message);
    // The capture has to exist before the filter, because the constructor does the parsing and
    // logs the error.
    LogCapture capture;
    const WaveletFilter filter("set", json(value.toUtf8().constData()));
    QVERIFY(!filter.isValid());
    // The whole list is compared, so a second error message from the same broken set fails the
    // test too.
    QCOMPARE(capture.messagesAt(qlog::error), QStringList{message});
}

// A bad index is reported but does not make the set invalid. A negative integer is kept as given,
// a fraction reads back as -1, and a good index logs nothing, which is why two messages are
// expected for three filters.
void TestWavelet::indexIsCheckedButKept()
{
    LogCapture capture;
    const WaveletFilter negative("n", json("{\"index\": -2, \"coefficients\": [0.5]}"));
    QVERIFY(negative.isValid());
    QCOMPARE(negative.getIndex(), -2);
    const WaveletFilter fraction("f", json("{\"index\": 1.5, \"coefficients\": [0.5]}"));
    QVERIFY(fraction.isValid());
    QCOMPARE(fraction.getIndex(), -1);
    const WaveletFilter good("g", json("{\"index\": 4, \"coefficients\": [0.5]}"));
    QCOMPARE(good.getIndex(), 4);
    QCOMPARE(capture.messagesAt(qlog::error),
             (QStringList{"Invalid filter index (-2) for n", "Invalid filter index (1.5) for f"}));
}

void TestWavelet::dumpPrintsTwentyEightBitTaps()
{
    LogCapture capture;
    const WaveletFilter filter(taps({{0, -1}, {1, -33554432}}), taps({}), taps({}), taps({{15, 1}}), -1);
    filter.dump();
    const QStringList lines = capture.messagesAt(qlog::debug);
    QCOMPARE(lines.size(), 4);
    // Negative taps print as the low 28 bits of their two's complement: -1 gives 0xfffffff, and
    // -33554432, which is -0x2000000, gives 0x10000000 - 0x2000000 = 0xe000000.
    QVERIFY(lines[0].startsWith("Analysis-L 0xfffffff 0xe000000 0x0000000 "));
    QVERIFY(lines[1].startsWith("Analysis-H 0x0000000"));
    QVERIFY(lines[3].endsWith(" 0x0000000 0x0000001"));
    QCOMPARE(lines[3].count(" 0x"), 16);
}

void TestWavelet::levelTapsSignExtend()
{
    LevelMemory m;
    QVERIFY(m.cfg.setCoefficient(taps({{0, -5}}), taps({}), taps({}), taps({})));
    // Bit 26 is the sign of a 27-bit register, so this pattern must read back as -67108864, while
    // the one below it, with all lower bits set, is the largest positive tap, 67108863. That is
    // one step short of 1.0.
    m.coefficients[16 + 1] = 1 << 26;
    m.coefficients[32 + 2] = (1 << 26) - 1;
    QCOMPARE(m.cfg.getCoefficient(WaveletLevelCfg::AnalyzeL), taps({{0, -5}}));
    QCOMPARE(m.cfg.getCoefficient(WaveletLevelCfg::AnalyzeH), taps({{1, -67108864}}));
    QCOMPARE(m.cfg.getCoefficient(WaveletLevelCfg::SynthesizeL), taps({{2, 67108863}}));
    LogCapture capture;
    // An unknown set gives an empty vector and an error, not 16 zeros, so a caller can tell it
    // from a set that was never programmed.
    QVERIFY(m.cfg.getCoefficient(WaveletLevelCfg::CoeffId(7)).isEmpty());
    QCOMPARE(capture.messagesAt(qlog::error), QStringList{"Unknown coefficient ID (null)"});
}

void TestWavelet::levelThresholdsAndModes()
{
    LevelMemory m;
    // Bits outside the mode field are planted in the shared word; every mode change below has to
    // leave them as they are.
    m.control[0] = 0xFFFFFF20;
    LogCapture capture;
    QVERIFY(m.cfg.setBandThreshold(WaveletLevelCfg::LH, 300));
    // Band thresholds are cut to 8 bits, not clamped: 300 - 256 = 44, and -1 becomes 0xFF. Unlike
    // the edge thresholds, -1 does not mean off here.
    QCOMPARE(m.control[1], 44u);
    QVERIFY(m.cfg.setBandThreshold(WaveletLevelCfg::HH, -1));
    QCOMPARE(m.control[3], 0xFFu);
    QVERIFY(m.cfg.setBandThresholdMode(WaveletLevelCfg::HL, WaveletLevelCfg::Soft));
    // Soft sets the band's bit and hard clears it. For HL that is bit 1, which turns 0x20 into
    // 0x22; the HH bit is clear already, so the later call for hard changes nothing.
    QCOMPARE(m.control[0], 0xFFFFFF22u);
    QCOMPARE(m.cfg.getBandThresholdMode(WaveletLevelCfg::HL), WaveletLevelCfg::Soft);
    QVERIFY(m.cfg.setBandThresholdMode(WaveletLevelCfg::HH, WaveletLevelCfg::Hard));
    QCOMPARE(m.control[0], 0xFFFFFF22u);
    QVERIFY(!m.cfg.setBandThreshold(WaveletLevelCfg::LL, 10));
    QVERIFY(!m.cfg.setBandThreshold(WaveletLevelCfg::LL, 10, WaveletLevelCfg::Soft));
    // The mode is checked before anything is written, so a refused call does not leave a new
    // threshold with an old mode.
    QVERIFY(!m.cfg.setBandThreshold(WaveletLevelCfg::LH, 10, WaveletLevelCfg::ThresholdMode(2)));
    QCOMPARE(m.control[1], 44u); // the refused mode left the threshold alone
    // LL has no threshold. Setting one is refused with an error, while the getters quietly answer
    // -1 and Hard; the list of messages below holds nothing from them.
    QCOMPARE(m.cfg.getBandThreshold(WaveletLevelCfg::LL), -1);
    QCOMPARE(m.cfg.getBandThresholdMode(WaveletLevelCfg::LL), WaveletLevelCfg::Hard);
    QCOMPARE(capture.messagesAt(qlog::error),
             (QStringList{"Cannot set threshold for band LL", "Cannot set threshold for band LL",
                          "Invalid Threshold mode (null)"}));
}

void TestWavelet::levelEdgeParameters()
{
    LevelMemory m;
    m.control[4] = 0xABC00000 | 77;
    m.cfg.setEdgePreserveThreshold(5000);
    // Edge values are 12 bits wide: 5000 - 4096 = 904. The planted upper bits of the word stay,
    // and the old 77 is fully replaced.
    QCOMPARE(m.control[4], 0xABC00000u | 904);
    QVERIFY(m.cfg.isEdgePreservationEnabled());
    // A negative threshold only clears the enable bit in control[0]. The stored value is not
    // touched and still reads 904 afterwards.
    m.cfg.setEdgePreserveThreshold(-1);
    QVERIFY(!m.cfg.isEdgePreservationEnabled());
    QCOMPARE(m.cfg.getEdgePreserveThreshold(), 904);
    m.cfg.setEdgeEnhanceThreshold(12);
    QCOMPARE(m.control[0], 1u << 4);
    m.cfg.setEdgeEnhaceCoefficient(-1);
    // With no enable bit to clear, -1 is simply cut to 12 bits and reads back as 4095.
    QCOMPARE(m.cfg.getEdgeEnhaceCoefficient(), 4095);
    QCOMPARE(m.control[0], 1u << 4); // the coefficient has no enable bit
}

void TestWavelet::levelRefusesWrongFilterSizes()
{
    LevelMemory m;
    m.coefficients[0] = 99;
    LogCapture capture;
    // All four sizes are checked before the first write. The analysis low set is good here, and
    // still its first register must keep the 99.
    QVERIFY(!m.cfg.setCoefficient(taps({}), QVector<int>(15), taps({}), taps({})));
    QCOMPARE(m.coefficients[0], 99);
    QCOMPARE(capture.messagesAt(qlog::error),
             QStringList{"Invalid number of filter coefficients, required 16, got: A-L 16 A-H 15 S-L 16 S-H 16"});
}

void TestWavelet::optionRecords_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("levels");
    // An empty text means that no error may be counted, and any other text means exactly one. The
    // first row is invalid without a report, so a caller cannot rely on the problem log alone and
    // has to ask isValid().
    QTest::addColumn<QString>("problem"); // the one reported text, without its location
    QTest::newRow("string") << "\"x\"" << false << 0 << "";
    QTest::newRow("no label") << "{\"levels\": 5}" << false << 0 << "Missing key 'label' of type 'string'";
    QTest::newRow("levels an object") << "{\"label\": \"a\", \"levels\": {}}" << false << 0
                                      << "Invalid type of 'levels' = '' is 'Object' expected array";
    QTest::newRow("empty levels") << "{\"label\": \"a\", \"levels\": []}" << true << 0 << "";
    QTest::newRow("levels of a number") << "{\"label\": \"a\", \"levels\": [5]}" << false << 0
                                        << "Invalid type of 'levels[0]' = '5' is 'Double' expected object";
    // QString::arg fills every %1 with the same text, so one argument gives two equal levels.
    QTest::newRow("two good levels") << QString("{\"label\": \"a\", \"levels\": [%1, %1]}").arg(validLevel()) << true
                                     << 2 << "";
    QTest::newRow("edge off")
        << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"edge-preserve-th\": -1")) << true << 1
        << "";
    // For the edge values -1 is accepted and means off, while anything lower is refused. The band
    // thresholds below start at 0, so there -1 is refused already.
    QTest::newRow("edge -2")
        << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"edge-preserve-th\": -2")) << false << 0
        << "Invalid type of 'edge-preserve-th' = '-2' is 'Double' expected int";
    QTest::newRow("edge fraction")
        << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"edge-enhance-coeff\": 1.5")) << false
        << 0 << "Invalid type of 'edge-enhance-coeff' = '1.5' is 'Double' expected int";
    QTest::newRow("band -1") << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"hl-th\": -1"))
                             << false << 0 << "Invalid type of 'hl-th' = '-1' is 'Double' expected int";
    // The record sets no upper limit. A threshold of 300 is kept as it is, and is cut to 8 bits
    // only when a level register is written.
    QTest::newRow("band 300") << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"hl-th\": 300"))
                              << true << 1 << "";
    QTest::newRow("mode medium")
        << QString("{\"label\": \"a\", \"levels\": [%1]}").arg(validLevel(", \"lh-th-mode\": \"medium\"")) << false << 0
        << "Invalid threshold mode medium for lh-th-mode, supports Hard,Soft";
    // Levels read before the failing one still count, so getActiveLevels() can be above 0 on an
    // invalid record. Several keys are missing in the second level, and only the first one looked
    // for is reported.
    QTest::newRow("second level fails")
        << QString("{\"label\": \"a\", \"levels\": [%1, {\"filter\": \"x\"}]}").arg(validLevel()) << false << 1
        << "Missing key 'edge-preserve-th' of type 'int'";
}

void TestWavelet::optionRecords()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(int, levels);
    QFETCH(QString, problem);
    JsonPlog problems;
    const WaveletOptionCfg cfg(json(value.toUtf8().constData()), &problems);
    QCOMPARE(cfg.isValid(), valid);
    QCOMPARE(cfg.getActiveLevels(), levels);
    QCOMPARE(problems.getErrorCount(), problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty())
        QVERIFY2(problems.getMessages().contains(problem), qPrintable(problems.getMessages()));
}

// Getters take any level number. Outside the record they return a null string or -1, the same -1
// that the LL band gives, and the null problem log shows that reporting is optional.
void TestWavelet::optionGettersOutOfRange()
{
    const WaveletOptionCfg cfg(json(QString("{\"label\": \"L\", \"levels\": [%1]}").arg(validLevel()).toUtf8()),
                               nullptr);
    QVERIFY(cfg.isValid());
    QCOMPARE(cfg.getLabel(), QString("L"));
    QCOMPARE(cfg.getFilter(0), QString("db2"));
    QVERIFY(cfg.getFilter(-1).isNull());
    QVERIFY(cfg.getFilter(1).isNull());
    QCOMPARE(cfg.getBandThreshold(0, WaveletLevelCfg::HH), 3);
    QCOMPARE(cfg.getBandThresholdMode(0, WaveletLevelCfg::HH), WaveletLevelCfg::Soft);
    QCOMPARE(cfg.getBandThreshold(0, WaveletLevelCfg::LL), -1);
    QCOMPARE(cfg.getBandThresholdMode(0, WaveletLevelCfg::LL), WaveletLevelCfg::Hard);
    QCOMPARE(cfg.getEdgeEnhanceCoefficient(1), -1);
    const QVariant carried = QVariant::fromValue(cfg);
    // Both sides are char pointers, for which QCOMPARE compares the text and not the addresses.
    QCOMPARE(QMetaType::typeName(carried.userType()), "WaveletOptionCfg");
}

void TestWavelet::shippedCoefficientFileLoads()
{
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    QVERIFY(ctrl->isReady());
    Wavelet* wavelet = ctrl->getWavelet();
    QVERIFY(wavelet);
    QVERIFY2(bench.logged(qlog::error).isEmpty(), qPrintable(bench.logged(qlog::error).join('\n')));
    // Every set of the shipped file is valid, and each survives the 27-bit
    // registers unchanged.
    QJsonObject file;
    QVERIFY(JsonFile::readJsonFile(Wavelet::coefficientFile(), file));
    QCOMPARE(wavelet->getFilterNames(), file.keys());
    for (const QString& name : wavelet->getFilterNames()) {
        // The name is found again by comparing the taps in the registers with the loaded sets.
        // This also demands that no two shipped sets have equal taps: one name would come back for
        // both, and the loop would fail on the other.
        QVERIFY(wavelet->setFilter(3, name));
        QCOMPARE(wavelet->getFilterName(3), name);
    }
}

void TestWavelet::missingOrEmptyFileLeavesTheIpNotReady_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << "Fail to load filter coefficients from ";
    // This file parses, comments included, but holds no set, so it is told apart from one that
    // cannot be read. The cut-off text in the next row gets the same message as a missing file.
    QTest::newRow("comments and an empty object") << QByteArray("// none\n{}\n") << " is empty";
    QTest::newRow("not JSON") << QByteArray("{\"a\": ") << "Fail to load filter coefficients from ";
}

void TestWavelet::missingOrEmptyFileLeavesTheIpNotReady()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    VarniskBench bench;
    // Must happen before Instance(), as the file is read while the stage is built. A null content
    // leaves the file out altogether, which an empty array would not express.
    QFile::remove(Wavelet::coefficientFile());
    if (!content.isNull())
        bench.root.writeFile("/usr/share/quellmar/resources/json/waveletFilterCoefficients.jsonc", content);
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    QVERIFY(!ctrl->isReady());
    QVERIFY(!ctrl->getWavelet());
    QVERIFY(bench.capture.mentions(message));
}

void TestWavelet::controlWordFollowsEnableAndLevels()
{
    VarniskBench bench;
    // Planted before Instance() so that the clearing done during construction can be seen.
    bench.pl->poke32(c_Base, 0xF8);
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(wavelet);
    QCOMPARE(bench.pl->peek32(c_Base), 0u); // the constructor clears the whole word
    // Bits the stage does not own. From here on each write must keep them and change only the
    // level count in the low bits.
    bench.pl->poke32(c_Base, 0xF0);
    QVERIFY(wavelet->setEnabled(true));
    QCOMPARE(bench.pl->peek32(c_Base), 0xF0u); // 0 levels: bypassed
    QVERIFY(wavelet->setActiveLevels(3));
    QCOMPARE(bench.pl->peek32(c_Base), 0xF3u);
    QVERIFY(!wavelet->setActiveLevels(7));
    // The count may be 0 to 6. A refused number leaves the earlier one in force, so 3 is still
    // reported.
    QVERIFY(!wavelet->setActiveLevels(-1));
    QCOMPARE(wavelet->getActiveLevels(), 3);
    QVERIFY(wavelet->setEnabled(false));
    QCOMPARE(bench.pl->peek32(c_Base), 0xF0u);
    // The count is accepted and remembered while the stage is off, and reaches the register with
    // the next setEnabled(true), giving 0xF6.
    QVERIFY(wavelet->setActiveLevels(6));
    QCOMPARE(bench.pl->peek32(c_Base), 0xF0u); // disabled: nothing written
    QVERIFY(wavelet->setEnabled(true));
    QCOMPARE(bench.pl->peek32(c_Base), 0xF6u);

    // Synthesis is disabled by bit 16. It is already set in 0x12345, so disabling leaves the word
    // as it is, and enabling clears just that bit and gives 0x02345.
    bench.pl->poke32(c_Base + 0xF0004, 0x12345);
    QVERIFY(wavelet->setSynthesisDisabled(true));
    QCOMPARE(bench.pl->peek32(c_Base + 0xF0004), 0x12345u | 0x10000u);
    QVERIFY(wavelet->isSynthesisDisabled());
    QVERIFY(wavelet->setSynthesisDisabled(false));
    QCOMPARE(bench.pl->peek32(c_Base + 0xF0004), 0x02345u);
}

void TestWavelet::filtersProgramAndAreRecognised()
{
    VarniskBench bench;
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(wavelet);
    QVERIFY(wavelet->getFilterName(0).isNull()); // never programmed, all taps 0
    QVERIFY(wavelet->setFilter(5, "haar"));
    const uint64_t level5 = c_Base + 0x1000 + 0x500;
    QCOMPARE(int(bench.pl->peek32(level5 + 4 * 7)), WaveletFilter::toTap(0.7071067811865476));
    // The second set starts 16 words, 0x40 bytes, after the first. Its tap 8 is the negated
    // low-pass tap 7. The cast to int works because the negative tap is written sign-extended to
    // the full 32 bits.
    QCOMPARE(int(bench.pl->peek32(level5 + 0x40 + 4 * 8)), -WaveletFilter::toTap(0.7071067811865476));
    QCOMPARE(wavelet->getFilterName(5), QString("haar"));
    QVERIFY(wavelet->getFilterName(6).isNull());

    bench.capture.clear();
    QVERIFY(!wavelet->setFilter(6, "haar"));
    // Level 9 is out of range too, yet only the name is reported: the filter is looked up before
    // the level is checked.
    QVERIFY(!wavelet->setFilter(9, "no such"));
    QCOMPARE(bench.logged(qlog::error), (QStringList{"Level 6 is out of range 0..6", "Filter no such not found!"}));
}

void TestWavelet::applyConfigStopsAtAMissingFilter()
{
    VarniskBench bench;
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(wavelet);
    const QString level = validLevel();
    const QString missing = validLevel(", \"filter\": \"absent\"");
    const WaveletOptionCfg bad(
        json(QString("{\"label\": \"x\", \"levels\": [%1, %1, %2]}").arg(level, missing).toUtf8()), nullptr);
    // The record is valid although the filter does not exist; names are looked up only when the
    // record is applied.
    QVERIFY(bad.isValid());
    QVERIFY(!wavelet->applyConfig(bad));
    QCOMPARE(wavelet->getFilterName(0), QString("db2"));
    QCOMPARE(wavelet->getFilterName(1), QString("db2"));
    QCOMPARE(wavelet->getLevelConfig(1)->getEdgeEnhaceCoefficient(), 30);
    // Levels are programmed in order and nothing is rolled back. Levels 0 and 1 keep their new
    // values, while level 2 has none of its registers written, because its filter is needed first.
    // The stage stays off with a count of 0.
    QCOMPARE(wavelet->getLevelConfig(2)->getEdgeEnhaceCoefficient(), 0);
    QVERIFY(!wavelet->isEnabled());
    QCOMPARE(wavelet->getActiveLevels(), 0);
    QCOMPARE(bench.pl->peek32(c_Base), 0u);

    const WaveletOptionCfg good(json(QString("{\"label\": \"x\", \"levels\": [%1, %1]}").arg(level).toUtf8()), nullptr);
    QVERIFY(wavelet->applyConfig(good));
    QVERIFY(wavelet->isEnabled());
    QCOMPARE(bench.pl->peek32(c_Base), 2u);
    WaveletLevelCfg* cfg = wavelet->getLevelConfig(1);
    QCOMPARE(cfg->getBandThreshold(WaveletLevelCfg::HL), 2);
    QCOMPARE(cfg->getBandThresholdMode(WaveletLevelCfg::LH), WaveletLevelCfg::Hard);
    QCOMPARE(cfg->getBandThresholdMode(WaveletLevelCfg::HH), WaveletLevelCfg::Soft);
    // First control word of level 1, 0x20 bytes into the level registers. LH is hard and adds no
    // bit, soft HL gives bit 1, enhancement gives bit 4, and soft HH together with edge
    // preservation give bits 2 and 3.
    QCOMPARE(bench.pl->peek32(c_Base + 0x100 + 0x20), (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4));
}

void TestWavelet::applyConfigEdgeCounts()
{
    VarniskBench bench;
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(wavelet);
    QVERIFY(!wavelet->applyConfig(WaveletOptionCfg()));
    QVERIFY(wavelet->setEnabled(true));
    // A valid record with no levels is a request to switch off: it succeeds and disables the
    // stage. The default-built record above is not valid and is refused.
    QVERIFY(wavelet->applyConfig(WaveletOptionCfg(json("{\"label\": \"off\", \"levels\": []}"), nullptr)));
    QVERIFY(!wavelet->isEnabled());
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << validLevel();
    const WaveletOptionCfg tooMany(json(QString("{\"label\": \"x\", \"levels\": [%1]}").arg(seven.join(',')).toUtf8()),
                                   nullptr);
    QVERIFY(tooMany.isValid());
    bench.capture.clear();
    // The record itself has no limit on levels, so the stage checks the number, and does so before
    // it programs anything: level 0 still has no recognisable filter afterwards.
    QVERIFY(!wavelet->applyConfig(tooMany));
    QCOMPARE(bench.logged(qlog::error), QStringList{"Invalid number of levels in config 7 out of range 0..6"});
    QVERIFY(wavelet->getFilterName(0).isNull());
}

void TestWavelet::dumpListsEveryBlock()
{
    VarniskBench bench;
    Wavelet* wavelet = CtrlVarnisk::Instance()->getWavelet();
    QVERIFY(wavelet);
    QString text;
    QTextStream stream(&text);
    wavelet->dump(stream, 0, 4);
    stream.flush();
    QVERIFY(text.contains("Wavelet: 0x6*****"));
    QVERIFY(text.contains("0x600000 Control"));
    QVERIFY(text.contains("0x600100 Level Config"));
    QVERIFY(text.contains("0x601000 Level 0: Analysis-L"));
    QVERIFY(text.contains("0x6015C0 Level 5: Synthesis-H"));
    QVERIFY(text.contains("0x6F0000 Edge Debug"));
    QVERIFY(text.contains("0x6F0004 Debug"));
    // Six levels with four sets each make 24 lines, and the control word, the level registers and
    // the two debug words add four. The multiline option lets ^ match at every line start, so a
    // new block in the dump changes this number.
    QCOMPARE(text.count(QRegularExpression("^    0x6[0-9A-F]{5} ", QRegularExpression::MultilineOption)), 28);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWavelet)
#include "tst_wavelet.moc"
