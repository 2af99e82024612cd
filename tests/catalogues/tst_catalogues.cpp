// The catalogue factories, the setting classes that apply themselves and
// the NV12 option record.
#include "CatalogueFixture.h"
#include "FakeDBusService.h"
#include "FakeTimedate.h"
#include "LogCapture.h"
#include "TestBus.h"
#include "TestRoot.h"

#include "catalogues/GoggleBrightnessSetting.h"
#include "catalogues/MiscSettings.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"
#include "simboard/SimBoard.h"
#include "simboard/SimDevice.h"
#include "utilities/JsonFile.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

// Checks the catalogue factories and the self-applying settings from the JSON entry to the object
// they control. A test either sets up one setting from a single entry, or loads a whole catalogue
// into Settings with a factory bound to fakes, then sets values and reads the fakes back.
// Hardware, helper programs, the time service and the file system are replaced by a simulated
// board, fake programs, a private bus and a test root. The bus is shared by the whole run and has
// to exist before the first system-bus call; the other fixtures are local to a test. Expected log
// texts are part of the checks.
QJsonObject object(const char* json)
{
    // Text that does not parse gives an empty object without a message, so a typing error in a
    // test entry shows up only as missing keys.
    return QJsonDocument::fromJson(json).object();
}

// An entry of a shipped catalogue, as the device has it below the root.
QJsonObject shipped(const TestRoot& root, const QString& catalogue, const QString& name)
{
    // An unreadable file and a missing name both end in an empty object. Callers that depend on
    // the entry therefore check isEmpty() first.
    QJsonObject json;
    if (!JsonFile::readJsonFile(root.file("/usr/share/quellmar/resources/json/" + catalogue), json))
        return QJsonObject();
    return json.value(name).toObject();
}

// Writes a catalogue file below the test root and returns its path.
QString catalogue(TestRoot& root, const char* json)
{
    return root.writeFile(QStringLiteral("/json/test.jsonc"), json);
}

// A key-switch controller's key_click attribute: takes "0" and "1" and
// refuses any other text in the write, as the driver does.
class KeyClickAttribute : public quellmar::sim::SimDevice {
public:
    // Registered under the very path the setting writes to, so the setting's own open and write
    // end up in this object.
    KeyClickAttribute()
        : SimDevice(KeyClicksMiscSetting::c_Attribute, 0)
    {
    }
    // Keeps the contract of write(2): the byte count on success, -1 with errno set on refusal.
    ssize_t onWrite(quellmar::sim::SimOpenFile&, const void* buffer, size_t count) override
    {
        // The buffer carries no terminating null, so the length has to come from count. The
        // comparison is exact; "1" followed by a new line would be refused.
        const std::string text(static_cast<const char*>(buffer), count);
        if (text != "0" && text != "1") {
            errno = EINVAL;
            return -1;
        }
        written += text;
        return ssize_t(count);
    }
    // The accepted texts joined in order, with refused ones left out. Setting 1 and then 0 leaves
    // "10".
    std::string written;
};

} // namespace

// Qt Test calls the private slots in order. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestCatalogues : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void nv12Parse_data();
    void nv12Parse();
    void nv12CoefficientsAndPrint();
    void nv12ZeroDivisorIsRefused_data();
    void nv12ZeroDivisorIsRefused();

    void batteryChecks_data();
    void batteryChecks();

    void keyClicksReportTheWrite();
    void menuTimeoutAndRecordLength();
    void optionSettingsWithoutOptions();
    void debugModeLogsRefusals();
    void startUpFlagsGoToZeroOnce();
    void timeZoneThroughTimeDate();
    void timeZoneStallIsBounded();

    void goggleBrightness();
    void displayWithoutCompositorOrWindow();
    void displayValuesReachTheOutputs();

    void bluetoothWithoutIcon();
    void miscWithoutGrid();
    void miscBindings();
    void miscWorkflowAndDeepPowerDown();

    void variantCatalogues();
    void progKeyOptionsFollowTheVariant_data();
    void progKeyOptionsFollowTheVariant();
    void variantDisplaySettings();

    void systemMonitorUrl_data();
    void systemMonitorUrl();
    void systemMonitorWarnsBelowTenSeconds();
    void streamFollowsWishAndWifi();

private:
    // Owned by the test object so that the bus outlives all the tests. The time zone tests
    // register their fake service at its address.
    std::unique_ptr<TestBus> m_Bus;
};

void TestCatalogues::initTestCase()
{
    // Before any system-bus call: Qt keeps the first system bus for good.
    m_Bus = std::make_unique<TestBus>();
    // A failure in initTestCase makes Qt Test skip the remaining tests, so none of them runs
    // without the private bus.
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
    qRegisterMetaType<NV12OptionCfg>("NV12OptionCfg");
}

// Each row gives one JSON value, whether it makes a valid record, and the message parts to expect.
// The number of parts is also the exact number of errors and warnings allowed.
void TestCatalogues::nv12Parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("errors"); // parts of the error texts, in order
    QTest::addColumn<QStringList>("warnings"); // parts of the warning texts

    // Two identity matrices as bare members without braces, so that rows can join them with a
    // label and offsets into one object.
    const QByteArray matrices = R"("rgb2yuv": [[1,0,0],[0,1,0],[0,0,1]], "yuv2rgb": [[1,0,0],[0,1,0],[0,0,1]])";
    // A plain string is no record, but it is not reported either: invalid with no error at all.
    QTest::newRow("text") << QByteArray(R"("BT.601")") << false << QStringList() << QStringList();
    QTest::newRow("no label") << "{" + matrices + R"(, "offsets": [16,128,128]})" << false
                              << QStringList{"Missing key 'label' of type 'string'"} << QStringList();
    QTest::newRow("rows of two") << QByteArray(R"({"label": "A", "rgb2yuv": [[1,0],[0,1],[0,0]]})") << false
                                 << QStringList{"Matrix rgb2yuv has the wrong size, expected 3x3!"} << QStringList();
    // Two errors for one key: first the type, naming the key, then the size, because no 3x3 matrix
    // could be read.
    QTest::newRow("matrix as text") << QByteArray(R"({"label": "A", "rgb2yuv": "identity"})") << false
                                    << QStringList{"rgb2yuv", "Matrix rgb2yuv has the wrong size, expected 3x3!"}
                                    << QStringList();
    // A coefficient has to be a real number. The error names its place by row and column from
    // zero, so [0][1] is the second value of the first row.
    QTest::newRow("text coefficient") << QByteArray(R"({"label": "A", "rgb2yuv": [[1,"0.5",0],[0,1,0],[0,0,1]]})")
                                      << false << QStringList{"rgb2yuv[0][1]"} << QStringList();
    // Offsets are more lenient than coefficients: the text "128" is converted and the record stays
    // valid without a message.
    QTest::newRow("text offset") << "{\"label\": \"A\", " + matrices + R"(, "offsets": [16,"128",128]})" << true
                                 << QStringList() << QStringList();
    QTest::newRow("two offsets") << "{\"label\": \"A\", " + matrices + R"(, "offsets": [16,128]})" << false
                                 << QStringList{"offsets has the wrong size, expected 3!"} << QStringList();
    // When matrices are given they win. The extra Kr only causes a warning.
    QTest::newRow("matrix and Kr") << "{\"label\": \"A\", " + matrices + R"(, "offsets": [16,128,128], "Kr": 0.3})"
                                   << true << QStringList() << QStringList{"Kr"};
    // Guv and OffsetUV are missing as well, but only Kr is reported: the reading stops at the
    // first missing key.
    QTest::newRow("no Kr, no Guv") << QByteArray(R"({"label": "A", "Kb": 0.114, "Gy": 1, "OffsetY": 16})") << false
                                   << QStringList{"Missing key 'Kr' of type 'double'"} << QStringList();
    // The reverse case: coefficients win and the offsets list is ignored with a warning. OffsetY
    // given as the text "16" is still accepted.
    QTest::newRow("coefficients and offsets")
        << QByteArray(R"({"label": "A", "Kb": 0.114, "Kr": 0.299, "Gy": 1, "Guv": 1, "OffsetY": "16",
                          "OffsetUV": 128, "offsets": [1,2,3]})")
        << true << QStringList() << QStringList{"Key offsets is not supported for coefficient mode"};
}

void TestCatalogues::nv12Parse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, warnings);

    JsonPlog plog;
    // QJsonDocument expects an object or an array at the top, so a bare string could not be parsed
    // alone. Wrapping the row in an array and taking element 0 lets every row through the same
    // path.
    const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
    const NV12OptionCfg record(value, &plog);
    QCOMPARE(record.isValid(), valid);
    // Comparing the counts catches additional messages, which the search below would not notice.
    QCOMPARE(plog.getErrorCount(), errors.size());
    QCOMPARE(plog.getWaringCount(), warnings.size());
    const QString text = plog.getMessages();
    int from = 0;
    // Errors are sought before warnings, and each part from where the previous one was found, so
    // the order of the messages matters as well.
    for (const QString& part : errors + warnings) {
        const int at = text.indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part + " not in order in:\n" + text));
        // Set to the start of the match and not past it, so the next part may overlap this one.
        from = at;
    }
    // Holds for the invalid rows too: a refused record still has three matrix rows and three
    // offsets.
    QCOMPARE(record.getRGB2YUV().size(), 3);
    QCOMPARE(record.getOffsets().size(), 3);
}

void TestCatalogues::nv12CoefficientsAndPrint()
{
    JsonPlog plog;
    // Only Kb and Kr are given; the weight of green follows as 1 - 0.299 - 0.114 = 0.587.
    const NV12OptionCfg record(
        object(R"({"label": "BT.601", "Kb": 0.114, "Kr": 0.299, "Gy": 1, "Guv": 1, "OffsetY": 16, "OffsetUV": 128})"),
        &plog);
    QVERIFY(record.isValid());
    // The first row holds the three weights. In the second, red is -0.299 / (2 * (1 - 0.114)) =
    // -0.299 / 1.772 = -0.168736; in the third, green is -0.587 / 1.402 = -0.418688.
    const double rgb2yuv[3][3] = {{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312}};
    // The inverse uses the same factors: 2 * (1 - 0.299) = 1.402 and 2 * (1 - 0.114) = 1.772. In
    // the green row, -0.114 * 1.772 / 0.587 = -0.344136.
    const double yuv2rgb[3][3] = {{1, 0, 1.402}, {1, -0.344136, -0.714136}, {1, 1.772, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The expected numbers are rounded to six decimals, so half a unit of the sixth is the
            // largest difference rounding can explain.
            QVERIFY(qAbs(record.getRGB2YUV()[i][j] - rgb2yuv[i][j]) < 5e-7);
            QVERIFY(qAbs(record.getYUV2RGB()[i][j] - yuv2rgb[i][j]) < 5e-7);
        }
    }
    // The single OffsetUV fills both chroma places.
    QCOMPARE(record.getOffsets(), (QVector<int>{16, 128, 128}));
    const QStringList lines = record.printLines();
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(0), QStringLiteral("BT.601 RGB->YUV:"));
    QCOMPARE(lines.at(1), QStringLiteral("|Y|   |  0.2990  0.5870  0.1140|   |R|   | 16|"));
    QCOMPARE(lines.at(4), QStringLiteral("BT.601 YUV->RGB:"));
    QCOMPARE(lines.at(6), QStringLiteral("|G| = |  1.0000 -0.3441 -0.7141| * |U'|"));
    // A number instead of an object, and no log to report to: the record has to cope with both and
    // print a single line.
    QCOMPARE(NV12OptionCfg(QJsonValue(3), nullptr).printLines(), QStringList{QStringLiteral(" INVALID")});
}

// Each row makes at least one divisor of the derivation zero: Gy, Guv, 1 - Kb, 1 - Kr, or the
// green weight 1 - Kb - Kr.
void TestCatalogues::nv12ZeroDivisorIsRefused_data()
{
    QTest::addColumn<QByteArray>("coefficients");
    QTest::newRow("Gy 0") << QByteArray(R"("Kb": 0.114, "Kr": 0.299, "Gy": 0, "Guv": 1)");
    QTest::newRow("Guv 0") << QByteArray(R"("Kb": 0.114, "Kr": 0.299, "Gy": 1, "Guv": 0)");
    QTest::newRow("Kb 1") << QByteArray(R"("Kb": 1, "Kr": 0, "Gy": 1, "Guv": 1)");
    QTest::newRow("Kr 1") << QByteArray(R"("Kb": 0, "Kr": 1, "Gy": 1, "Guv": 1)");
    // The only row where green alone is at fault: 1 - 0.5 - 0.5 = 0, while 1 - Kb and 1 - Kr are
    // both 0.5.
    QTest::newRow("Kg 0") << QByteArray(R"("Kb": 0.5, "Kr": 0.5, "Gy": 1, "Guv": 1)");
}

void TestCatalogues::nv12ZeroDivisorIsRefused()
{
    QFETCH(QByteArray, coefficients);
    JsonPlog plog;
    const NV12OptionCfg record(object("{\"label\": \"A\", " + coefficients + R"(, "OffsetY": 16, "OffsetUV": 128})"),
                               &plog);
    QVERIFY(!record.isValid());
    // One error even where two divisors vanish: with Kb 1 and Kr 0, both 1 - Kb and the green
    // weight are 0.
    QCOMPARE(plog.getErrorCount(), 1);
    QVERIFY(plog.getMessages().contains(QLatin1String("is 0, the coefficients cannot be derived")));
}

// The entries are fragments that end in a comma; batteryChecks adds a last entry and the closing
// brace. A row without messages also states that none may appear.
void TestCatalogues::batteryChecks_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QStringList>("messages");

    const QByteArray first = R"("ShutdownCriterion": {"enabled": true, "default": "BatLow"}, )";
    // BatLow does not use a level, so the missing ShutdownThreshold is not reported.
    QTest::newRow("BatLow without threshold") << first << QStringList();
    QTest::newRow("BatLowAndLevel without threshold")
        << QByteArray(R"("ShutdownCriterion": {"enabled": true, "default": "BatLowAndLevel"}, )")
        << QStringList{"Missing 'ShutdownThreshold' which is required for 'ShutdownCriterion' = 'BatLowAndLevel'"};
    // The limit itself passes: a hysteresis of 10 with a threshold of 10 gives no message, while 9
    // in the next row does.
    QTest::newRow("capacity equal") << first + R"("1stWarningCriterion": {"enabled": true, "default": "Capacity"},
                      "1stWarnCapacityThreshold": {"enabled": true, "default": 10, "max": 90},
                      "1stWarnCapacityHysteresis": {"enabled": true, "default": 10, "max": 90}, )"
                                    << QStringList();
    QTest::newRow("capacity hysteresis below")
        << first + R"("1stWarningCriterion": {"enabled": true, "default": "Capacity"},
                      "1stWarnCapacityThreshold": {"enabled": true, "default": 10, "max": 90},
                      "1stWarnCapacityHysteresis": {"enabled": true, "default": 9, "max": 90}, )"
        << QStringList{"1stWarnCapacityHysteresis = 9 needs to be greater than 1stWarnCapacityThreshold = 10"};
    // Both missing values are named in one load; the first does not end the check.
    QTest::newRow("remaining missing")
        << first + R"("2ndWarningCriterion": {"enabled": true, "default": "TimeRemaining"}, )"
        << QStringList{"Missing '2ndWarnRemainingThreshold' which is required for '2ndWarningCriterion' = "
                       "'TimeRemaining'",
                       "Missing '2ndWarnRemainingHysteresis' which is required for '2ndWarningCriterion' = "
                       "'TimeRemaining'"};
    // Without its criterion, a threshold on its own is not checked for a missing hysteresis.
    QTest::newRow("no criterion") << first +
            R"("1stWarnCapacityThreshold": {"enabled": true, "default": 50, "max": 90}, )"
                                  << QStringList();
    // Fixes the order of the messages: shutdown, first warning, second warning, and within each
    // warning the threshold before the hysteresis.
    QTest::newRow("order") << QByteArray(R"("ShutdownCriterion": {"enabled": true, "default": "Level"},
                         "1stWarningCriterion": {"enabled": true, "default": "Capacity"},
                         "2ndWarningCriterion": {"enabled": true, "default": "Capacity"}, )")
                           << QStringList{"'ShutdownThreshold'", "'1stWarnCapacityThreshold'",
                                          "'1stWarnCapacityHysteresis'", "'2ndWarnCapacityThreshold'",
                                          "'2ndWarnCapacityHysteresis'"};
}

void TestCatalogues::batteryChecks()
{
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, messages);
    TestRoot root;
    Settings settings{Settings::Environment()};
    Battery battery;
    // The DebugLog entry has no trailing comma, which completes the object whatever the row put in
    // front of it.
    const QString path = catalogue(root, "{" + entries + R"("DebugLog": {"enabled": true, "default": 0, "max": 1}})");
    LogCapture log;
    // The checks log while the file is loaded, so the capture above has to exist before this call.
    settings.loadSettings(path, std::make_unique<BatterySettingsFactory>(&battery));
    const QString text = log.all();
    int from = 0;
    for (const QString& message : messages) {
        const int at = text.indexOf(message, from);
        QVERIFY2(at >= 0, qPrintable(message + " not in order in:\n" + text));
        // One past the start of the match, so two expected messages can never be satisfied by the
        // same place in the log.
        from = at + 1;
    }
    // Counts every line of the two kinds the checks write, so an unexpected message fails the row
    // too.
    QCOMPARE(text.count(QLatin1String("Missing '")) + text.count(QLatin1String("needs to be greater")),
             messages.size());
    // Nothing is refused or disabled by the checks.
    QVERIFY(settings.contains(QStringLiteral("ShutdownCriterion")));
    // The rows give no ShutdownThreshold, so reporting it as missing must not have created one.
    QVERIFY(!settings.contains(QStringLiteral("ShutdownThreshold")) || entries.contains("ShutdownThreshold"));
}

void TestCatalogues::keyClicksReportTheWrite()
{
    TestRoot root;
    quellmar::sim::SimBoard board;
    auto attribute = std::make_shared<KeyClickAttribute>();
    // The board and the test share the attribute, which lets the test read what was written and
    // make an open fail.
    board.addDevice(attribute);
    // From here on, device access goes to the simulated board, until the matching uninstall at the
    // end.
    board.install();
    SettingsObjectJsonInitializer init;
    // The shipped entry, up to 2: the driver, not the range, refuses 2.
    QJsonObject entry = shipped(root, "miscSettings.jsonc", "KeyClicks");
    QVERIFY(!entry.isEmpty());
    // With the range widened, 2 passes the setting's own check and reaches the driver, whose
    // refusal is what this test is about.
    entry.insert("max", 2);
    init.setup(QStringLiteral("KeyClicks"), entry, 1, 0, nullptr);
    KeyClicksMiscSetting clicks(&init, 0);

    QCOMPARE(clicks.set(1), SettingsObject::SET_SUCC);
    QCOMPARE(clicks.set(0), SettingsObject::SET_SUCC);
    QCOMPARE(attribute->written, std::string("10"));
    // The driver refuses 2 in the write: the set fails although the open
    // succeeded.
    QCOMPARE(clicks.set(2), SettingsObject::SET_ERR_UNDEFINED);
    // Neither a refused write nor its value is kept: the setting still holds the last accepted 0.
    QCOMPARE(clicks.get(), 0);
    // Now the open fails instead of the write. The caller gets the same result code for both.
    attribute->failNextOpen(ENODEV);
    QCOMPARE(clicks.set(1), SettingsObject::SET_ERR_UNDEFINED);
    board.uninstall();
}

// Both settings turn an option text into seconds but treat unreadable text differently: the menu
// timeout refuses it, the record length takes it as 0.
void TestCatalogues::menuTimeoutAndRecordLength()
{
    SettingsObjectJsonInitializer menuInit;
    menuInit.setup(QStringLiteral("MenuTimeout"),
                   object(R"({"enabled": true, "options": [0, 30, 60, "soon"], "default": 0,
                                                              "unit": "s"})"),
                   1, 0, nullptr);
    MenuTimeoutMiscSetting menu(&menuInit, 0);
    // Zero is shown as a word without the unit; the others get the unit appended, even the text
    // that is no number.
    QCOMPARE(menu.getOptionsAsStringList(), (QStringList{"Off", "30 s", "60 s", "soon s"}));
    QCOMPARE(menu.toString(), QStringLiteral("Off"));
    // set() takes the index of the option and not its value, so 1 selects 30 seconds.
    QCOMPARE(menu.set(1), SettingsObject::SET_SUCC);
    QCOMPARE(menu.toString(), QStringLiteral("30 s"));
    LogCapture log;
    QCOMPARE(menu.set(3), SettingsObject::SET_ERR_UNDEFINED);
    QVERIFY(log.contains(QStringLiteral("Cannot convert soon to int")));

    Recording recording;
    // Each row gives an entry, the texts to be shown, the index to choose and the seconds that
    // should arrive. In [10, 0, 0] only the first zero becomes "Start/Stop", and without a unit 10
    // stays plain "10".
    struct {
        const char* entry;
        QStringList list;
        int choose;
        int seconds;
    } rows[] = {
        {R"({"enabled": true, "options": [0, 30, 60], "default": 30, "unit": "s"})",
         {"Start/Stop", "30 s", "60 s"},
         0,
         0},
        {R"({"enabled": true, "options": [10, 0, 0], "default": 10})", {"10", "Start/Stop", "0"}, 0, 10},
        {R"({"enabled": true, "options": [30, "long"], "default": 30, "unit": "s"})", {"30 s", "long s"}, 1, 0},
    };
    for (const auto& row : rows) {
        SettingsObjectJsonInitializer init;
        init.setup(QStringLiteral("RecordLength"), object(row.entry), 1, 0, nullptr);
        // The setting gets the object and the member function to call, so applying it ends in
        // setRecordingLength.
        RecordingLengthMiscSetting length(&init, &recording, &Recording::setRecordingLength, 0);
        QCOMPARE(length.getOptionsAsStringList(), row.list);
        // A value no row expects. Two rows expect 0, and a set that never reached the recording
        // would otherwise go unnoticed.
        recording.setRecordingLength(-1);
        QCOMPARE(length.set(row.choose), SettingsObject::SET_SUCC);
        QCOMPARE(recording.recordingLength(), row.seconds);
    }
}

// The list is emptied after construction, so the settings begin with valid options and lose them
// later. Both the re-apply and a set to index 0 then have to fail.
void TestCatalogues::optionSettingsWithoutOptions()
{
    // An option setting whose list was emptied (as a probe file's empty
    // list may leave it) refuses every apply instead of indexing the list.
    TestRoot root;
    Recording recording;
    SettingsObjectJsonInitializer init;
    init.setup(QStringLiteral("RecordLength"), shipped(root, "miscSettings.jsonc", "RecordLength"), 1, 0, nullptr);
    RecordingLengthMiscSetting length(&init, &recording, &Recording::setRecordingLength, 0);
    SettingsObjectJsonInitializer menuInit;
    menuInit.setup(QStringLiteral("MenuTimeout"), shipped(root, "miscSettings.jsonc", "MenuTimeout"), 1, 0, nullptr);
    MenuTimeoutMiscSetting menu(&menuInit, 0);

    LogCapture log;
    // The casts give both pointers the common base type, which the braced list needs.
    for (SettingsObject* setting : {static_cast<SettingsObject*>(&length), static_cast<SettingsObject*>(&menu)}) {
        QVERIFY(setting->setOptions(QVariantList()));
        QVERIFY(setting->getOptions().isEmpty());
        QVERIFY(!setting->reapply());
        QVERIFY(setting->set(0) != SettingsObject::SET_SUCC);
    }
    QVERIFY(log.contains(QStringLiteral("Something went totally wrong, the RecordLength has no options!")));
    QVERIFY(log.contains(QStringLiteral("Something went totally wrong, the MenuTimeout has no options!")));
}

void TestCatalogues::debugModeLogsRefusals()
{
    TestRoot root;
    SettingsObjectJsonInitializer init;
    init.setup(QStringLiteral("DebugMode"), shipped(root, "miscSettings.jsonc", "DebugMode"), 1, 0, nullptr);
    DebugModeSetting debug(&init, 0);
    LogCapture log;
    // The result of set() is not looked at here; this setting writes its refusals to the log, and
    // that is what is compared.
    debug.set(true);
    QCOMPARE(debug.get(), 1);
    QCOMPARE(log.messagesAt(qlog::error), QStringList());

    QObject holder;
    // The holder identifies who locked. The same object has to be passed again to release the
    // lock.
    debug.setLocked(true, &holder, QStringLiteral("test"));
    debug.set(false);
    debug.setLocked(false, &holder, QString());
    debug.setEnabled(false);
    debug.set(true);
    // A lock is logged with the general text, a disabled setting with its own. The comparison is
    // exact, so the accepted set and the lock changes themselves must log no error.
    QCOMPARE(log.messagesAt(qlog::error),
             (QStringList{"Failed to set DebugMode to 0: undefined error!",
                          "Failed to set DebugMode to 1: setting is disabled!"}));
}

// The flag starts at 1 and goes one way: it can be cleared, but setting it back is refused and it
// stays 0. Nor can the initial value be re-applied.
void TestCatalogues::startUpFlagsGoToZeroOnce()
{
    ShowWelcomeDialogSetting welcome;
    QCOMPARE(welcome.get(), 1);
    QVERIFY(!welcome.reapply());
    QCOMPARE(welcome.set(0), SettingsObject::SET_SUCC);
    QCOMPARE(welcome.set(1), SettingsObject::SET_ERR_UNDEFINED);
    QCOMPARE(welcome.get(), 0);
}

void TestCatalogues::timeZoneThroughTimeDate()
{
    // Exists from the start but is not on the bus until it is registered further down, so the
    // first set finds no service.
    FakeTimedate fake;
    TimeZoneSetting zone;
    {
        // No service on the bus: refused, text unchanged.
        const QString before = zone.toString();
        LogCapture log;
        QVERIFY(zone.set(QVariant(QStringLiteral("UTC"))) != SettingsObject::SET_SUCC);
        QCOMPARE(zone.toString(), before);
        // Only the beginning of the text is compared; what follows is the bus's own error and may
        // vary.
        QVERIFY(log.mentions(QStringLiteral("Failed to set time zone to 'UTC': ")));
    }
    FakeDBusService service(m_Bus->address(), QStringLiteral("org.freedesktop.timedate1"),
                            QStringLiteral("/org/freedesktop/timedate1"), &fake);
    QVERIFY(service.isRegistered());
    QCOMPARE(zone.set(QVariant(QStringLiteral("Europe/Zurich"))), SettingsObject::SET_SUCC);
    // The new zone becomes the setting's text only after the service has accepted it; the refused
    // one below leaves it as it was.
    QCOMPARE(zone.toString(), QStringLiteral("Europe/Zurich"));
    LogCapture log;
    QVERIFY(zone.set(QVariant(QStringLiteral("Mars/Olympus"))) != SettingsObject::SET_SUCC);
    QCOMPARE(zone.toString(), QStringLiteral("Europe/Zurich"));
    QVERIFY(log.contains(QStringLiteral(
        "Failed to set time zone to 'Mars/Olympus': Invalid or not installed time zone 'Mars/Olympus'")));
    // The first attempt with UTC is not in the list, because at that time there was no service to
    // receive it.
    QCOMPARE(fake.calls(), (QStringList{"SetTimezone Europe/Zurich 0", "SetTimezone Mars/Olympus 0"}));
}

void TestCatalogues::timeZoneStallIsBounded()
{
    // A time service that stalls holds the GUI thread for the call's limit
    // of 5 s, not D-Bus's default 25 s; the zone then counts as refused.
    FakeTimedate fake;
    FakeDBusService service(m_Bus->address(), QStringLiteral("org.freedesktop.timedate1"),
                            QStringLiteral("/org/freedesktop/timedate1"), &fake);
    QVERIFY(service.isRegistered());
    TimeZoneSetting zone;
    // An accepted zone first, which gives the later check a known old value to find unchanged.
    QCOMPARE(zone.set(QVariant(QStringLiteral("UTC"))), SettingsObject::SET_SUCC);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    // Switched on only now, so the set above was answered normally.
    fake.stallZone = true;
    QVERIFY(zone.set(QVariant(QStringLiteral("Stall/Forever"))) != SettingsObject::SET_SUCC);
    // Taken before any checks, so that only the call itself is measured.
    const qint64 elapsed = clock.elapsed();
    // With the limit of 5000 ms, the call has to take between 4500 and 15000 ms. The lower bound
    // shows that it waited, the upper that it did not run into the bus's own 25 s.
    QVERIFY2(elapsed >= TimeZoneSetting::c_TimeDateTimeoutMs - 500 && elapsed < 15000,
             qPrintable(QString::number(elapsed)));
    QCOMPARE(zone.toString(), QStringLiteral("UTC"));
    QVERIFY(log.mentions(QStringLiteral("Failed to set time zone to 'Stall/Forever': ")));
    // The request did arrive, so it was the missing answer and not a missing service that ended
    // the call.
    QCOMPARE(fake.calls().last(), QStringLiteral("SetTimezone Stall/Forever 0"));
}

void TestCatalogues::goggleBrightness()
{
    TestRoot root;
    quellmar::sim::SimBoard board;
    board.install();
    // Replaces the program that sends the brightness and records each call's arguments for
    // fakeCalls().
    root.addFakeProgram(QStringLiteral("goggle-command"));
    SettingsObjectJsonInitializer init;
    const QJsonObject entry = shipped(root, "displaySettings.jsonc", "GoggleBrightness");
    QVERIFY(!entry.isEmpty());
    init.setup(QStringLiteral("GoggleBrightness"), entry, 1, 0, nullptr);
    // The test root has no /dev/ttyACM0 yet, so the setting starts out disabled although its entry
    // enables it.
    GoggleBrightnessSetting goggles(&init, 0);

    // Away: stored, nothing sent, offered as disabled.
    QCOMPARE(goggles.set(7), SettingsObject::SET_SUCC);
    QVERIFY(!goggles.isEnabled());
    // The value 7 is only stored for now; the empty call list shows that nothing was started for
    // it.
    QVERIFY(root.fakeCalls(QStringLiteral("goggle-command")).isEmpty());

    // Plugged in: the stored value goes out once per add event.
    root.writeFile(QStringLiteral("/dev/ttyACM0"), QByteArray());
    // Connected before the event is sent, so the change it causes cannot be missed.
    QSignalSpy config(&goggles, &SettingsObject::configChanged);
    board.netlink().sendUevent("add", "/devices/platform/usb/tty/ttyACM0", "tty", {});
    // The event is taken in the event loop, which QTRY_COMPARE keeps running while it waits.
    QTRY_COMPARE(config.count(), 1);
    QVERIFY(goggles.isEnabled());
    QCOMPARE(root.fakeCalls(QStringLiteral("goggle-command")), QStringList{"-b 7"});
    QCOMPARE(goggles.set(2), SettingsObject::SET_SUCC);
    QCOMPARE(root.fakeCalls(QStringLiteral("goggle-command")), (QStringList{"-b 7", "-b 2"}));
    // Another device's event is not ours: the events are read in order, so
    // once the removal of ours further on has been taken, this one has, and
    // it counted for nothing.
    LogCapture events;
    board.netlink().sendUevent("add", "/devices/platform/usb/tty/ttyUSB0", "tty", {});

    // A failing or hanging program keeps the old value.
    root.addFakeProgram(QStringLiteral("goggle-command"), 1);
    // The fake now exits with 1, which has to count as a failed set.
    QCOMPARE(goggles.set(3), SettingsObject::SET_ERR_UNDEFINED);
    // This time the exit code would be 0 but the program takes too long, so only the limit on
    // waiting can make the set fail.
    root.addFakeProgram(QStringLiteral("goggle-command"), 0, QByteArray(), 3);
    QCOMPARE(goggles.set(3), SettingsObject::SET_ERR_UNDEFINED);
    QCOMPARE(goggles.get(), 2);

    // The node goes before the event is sent, so both agree that the device is gone.
    QFile::remove(root.file(QStringLiteral("/dev/ttyACM0")));
    board.netlink().sendUevent("remove", "/devices/platform/usb/tty/ttyACM0", "tty", {});
    QTRY_VERIFY(events.contains(QStringLiteral("ACM Device removed, disabling setting")));
    // One change for adding ours and one for removing it; the ttyUSB0 event in between added none.
    QCOMPARE(config.count(), 2);
    // This capture began after our own add event, so such a line could only have come from
    // ttyUSB0.
    QVERIFY(!events.contains(QStringLiteral("ACM Device added, setting brightness")));
    QVERIFY(!goggles.isEnabled());

    // Disabled by its entry: stays disabled with goggles attached.
    root.writeFile(QStringLiteral("/dev/ttyACM0"), QByteArray());
    SettingsObjectJsonInitializer off;
    QJsonObject switchedOff = entry;
    switchedOff.insert("enabled", false); // the one value this case is about
    off.setup(QStringLiteral("GoggleBrightness"), switchedOff, 1, 0, nullptr);
    GoggleBrightnessSetting disabled(&off, 0);
    QVERIFY(!disabled.isEnabled());
    // Unlike goggles that are merely away, where a set stores the value and succeeds, a setting
    // disabled by its entry refuses it.
    QCOMPARE(disabled.set(4), SettingsObject::SET_ERR_DISABLED);

    // No netlink socket: disabled for good.
    board.netlink().failNextSocket(EMFILE);
    LogCapture log;
    // The entry is enabled and the device node exists, so the missing socket is the only thing
    // that can disable this one.
    GoggleBrightnessSetting noSocket(&init, 0);
    QVERIFY(log.contains(QStringLiteral("Failed to open netlink socket, setting disabled!")));
    QVERIFY(!noSocket.isEnabled());
    board.uninstall();
}

// Two degrees of absence: without a compositor only the chroma settings drop out, without the
// outputs object the colour conversion goes as well.
void TestCatalogues::displayWithoutCompositorOrWindow()
{
    TestRoot root;
    const QString path = shippedJsonDir() + QStringLiteral("/displaySettings.jsonc");
    {
        FakeHost host;
        host.outputs.compositor = false;
        Settings settings{Settings::Environment()};
        LogCapture log;
        settings.loadSettings(path, std::make_unique<DisplaySettingsFactory>(&host.outputs));
        QCOMPARE(log.count(QStringLiteral("Frame buffer composite IP is NULL!")), 1);
        QVERIFY(settings.contains(QStringLiteral("NV12ColorConversion")));
        QVERIFY(!settings.contains(QStringLiteral("ChromaRed")));
        QVERIFY(!settings.contains(QStringLiteral("ChromaBlue")));
    }
    Settings settings{Settings::Environment()};
    LogCapture log;
    settings.loadSettings(path, std::make_unique<DisplaySettingsFactory>(nullptr));
    QCOMPARE(log.count(QStringLiteral("MainWindow is NULL!")), 1);
    QVERIFY(settings.contains(QStringLiteral("GoggleBrightness")));
    QVERIFY(settings.contains(QStringLiteral("LCDBrightness")));
    QVERIFY(!settings.contains(QStringLiteral("NV12ColorConversion")));
    // Registered is not the same as usable: with no outputs object behind it, the backlight
    // setting exists but its set fails.
    QCOMPARE(settings.set(QStringLiteral("LCDBrightness"), 50, false), Settings::SET_FAILED);
}

void TestCatalogues::displayValuesReachTheOutputs()
{
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedJsonDir() + QStringLiteral("/displaySettings.jsonc"),
                                  std::make_unique<DisplaySettingsFactory>(&host.outputs)));
    // "lcd_en" decides whether the built-in LCD's backlight is offered.
    SettingsObject* lcd = settings.getSetting(QStringLiteral("LCDBrightness"));
    // The lcd object stays the same while the fake program changes, so isEnabled() has to ask for
    // the variable again and not remember an earlier answer.
    root.addFakeProgram(QStringLiteral("fw_printenv"), 0, "lcd_en=0\n");
    QVERIFY(!lcd->isEnabled());
    QCOMPARE(lcd->set(50), SettingsObject::SET_ERR_DISABLED);
    root.addFakeProgram(QStringLiteral("fw_printenv"), 0, "lcd_en=1\n");
    QVERIFY(lcd->isEnabled());
    QCOMPARE(lcd->set(100), SettingsObject::SET_SUCC);
    QCOMPARE(host.outputs.lcd, 100);
    // A hanging fw_printenv costs a bounded wait and reads as "not set".
    root.addFakeProgram(QStringLiteral("fw_printenv"), 0, "lcd_en=1\n", 10);
    QElapsedTimer timer;
    timer.start();
    // The output would say 1, but it comes too late, so the setting reads as disabled.
    QVERIFY(!lcd->isEnabled());
    QVERIFY(timer.elapsed() < 5000);

    QCOMPARE(settings.set(QStringLiteral("ChromaRed"), 20, false), Settings::SUCCESS);
    QCOMPARE(host.outputs.chromaRed, 20);
    // The option is chosen by its label, and the same label has to come out at the output and from
    // the stored record.
    QCOMPARE(settings.set(QStringLiteral("NV12ColorConversion"), QVariant(QStringLiteral("BT.709 Limited")), false),
             Settings::SUCCESS);
    QCOMPARE(host.outputs.nv12Label, QStringLiteral("BT.709 Limited"));
    QCOMPARE(settings.get(QStringLiteral("NV12ColorConversion")).value<NV12OptionCfg>().getLabel(),
             QStringLiteral("BT.709 Limited"));
    // A probe change returns the chroma to its default, not the backlight.
    settings.resetScanSettings();
    QCOMPARE(settings.getSetting(QStringLiteral("ChromaRed"))->get(), 0);
    // The backlight keeps the 100 set above, while the chroma has gone from 20 back to 0.
    QCOMPARE(lcd->get(), 100);
}

void TestCatalogues::bluetoothWithoutIcon()
{
    TestRoot root;
    const QString path = shippedJsonDir() + QStringLiteral("/bluetoothSettings.jsonc");
    Settings settings{Settings::Environment()};
    LogCapture log;
    // No icon object is given. The tag and the relay settings need none, so only the three icon
    // settings have to be left out, each with a log line.
    settings.loadSettings(path, std::make_unique<BluetoothSettingsFactory>(nullptr));
    for (const char* name : {"BluetoothTag", "RelayUpstreamAddress", "RelayUpstreamName"}) {
        QVERIFY(settings.contains(QLatin1String(name)));
        // The category marks these three as internal system settings.
        QCOMPARE(settings.getSetting(QLatin1String(name))->getCategory(), int(Quellmar::InternalSysSetting));
    }
    for (const char* name : {"BluetoothIconX", "BluetoothIconY", "BluetoothIconScale"}) {
        QVERIFY(!settings.contains(QLatin1String(name)));
        QVERIFY(log.mentions(QStringLiteral("Controllable object for %1 setting is nullptr!").arg(name)));
    }
    QCOMPARE(settings.set(QStringLiteral("BluetoothTag"), QVariant(QStringLiteral("982 000123456789")), false),
             Settings::SUCCESS);
    // An empty text is accepted, which is how a stored tag is cleared again.
    QCOMPARE(settings.set(QStringLiteral("BluetoothTag"), QVariant(QString()), false), Settings::SUCCESS);
    QCOMPARE(settings.get(QStringLiteral("BluetoothTag")).toString(), QString());
}

void TestCatalogues::miscWithoutGrid()
{
    TestRoot root;
    FakeHost host;
    // Called without a recording here and with the grid removed below, so both groups of settings
    // lose their object in one load.
    MiscSettingsFactory::Targets targets = host.misc(nullptr);
    targets.grid = nullptr;
    Settings settings{Settings::Environment()};
    LogCapture log;
    settings.loadSettings(shippedJsonDir() + QStringLiteral("/miscSettings.jsonc"),
                          std::make_unique<MiscSettingsFactory>(targets));
    QCOMPARE(log.count(QStringLiteral("Failed to get gridItem from MainWindow")), 1);
    // The first five belong to the grid, the other four to the recording.
    for (const char* name : {"Grid", "GridMmPerTick", "GridBrightness", "ClipGrid", "GridShowBoundPoly", "RecordLength",
                             "VideoBitrate", "AutoRecord", "SnapshotFormat"})
        QVERIFY2(!settings.contains(QLatin1String(name)), name);
    QVERIFY(settings.contains(QStringLiteral("TagIdScale")));
    QVERIFY(settings.contains(QStringLiteral("StreamBitrate")));
}

void TestCatalogues::miscBindings()
{
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedJsonDir() + QStringLiteral("/miscSettings.jsonc"),
                                  std::make_unique<MiscSettingsFactory>(host.misc(&host.recording))));
    // The rows share one Settings and run in order. The two TimeFormat rows depend on it: they
    // expect the first and then the second clock call.
    struct {
        const char* name;
        QVariant value;
        // The lambdas capture the host by reference and run after the set, so they see its state
        // at that moment. UserSpaceReserve, for example, turns 50 into 50 * 1048576 = 52428800
        // bytes.
        std::function<bool()> check;
    } rows[] = {
        {"AutoRecord", 1, [&] { return host.recording.autoRecording(); }},
        {"IdleSidecarRecording", 1, [&] { return host.recording.idleBinRecording(); }},
        {"UserSpaceReserve", 50, [&] { return host.recording.userSpaceReserveBytes() == 50 * 1048576; }},
        {"SnapshotFormat", QStringLiteral("jpg"), [&] { return host.recording.snapshotFormat() == "jpg"; }},
        {"VideoBitrate", 4096, [&] { return host.recording.bitrate() == 4096; }},
        {"Grid", QStringLiteral("FULL"), [&] { return host.grid.gridType() == GridItem::FULL; }},
        {"GridBrightness", 50, [&] { return host.grid.penColor() == QColor(255, 115, 45); }},
        {"ClipGrid", 0, [&] { return !host.grid.clipGrid(); }},
        {"SaveButtonAction", QStringLiteral("Video"),
         [&] { return host.model.getSaveKeyAction() == BaseModel::SaveBtnAction::Video; }},
        {"TagIdScale", 30, [&] { return host.tagItem.tagIdSize() == 30; }},
        {"ShowTagId", 0, [&] { return !host.tagItem.isVisible(); }},
        // A number, as files written before the options hold it, is the
        // option's index.
        {"TimeFormat", 0, [&] { return !host.clock24h && host.clockCalls == 1; }},
        {"TimeFormat", QStringLiteral("24h"), [&] { return host.clock24h && host.clockCalls == 2; }},
    };
    for (const auto& row : rows) {
        // A text selects an option by its name; a number is the value or the index of the option.
        QCOMPARE(settings.set(QLatin1String(row.name), row.value, false), Settings::SUCCESS);
        QVERIFY2(row.check(), row.name);
    }
    // The entry may offer fewer grid types than these four, but none besides them.
    for (const QString& name : settings.getSetting(QStringLiteral("Grid"))->getOptionsAsStringList())
        QVERIFY(QStringList({"TICKS", "CIRCLES", "FULL", "NONE"}).contains(name));
    QCOMPARE(settings.getSetting(QStringLiteral("SaveButtonAction"))->getOptionsAsStringList(),
             (QStringList{"Image", "Video"}));
    QCOMPARE(settings.getSetting(QStringLiteral("RecordLength"))->getOptionsAsStringList().first(),
             QStringLiteral("Start/Stop"));
}

void TestCatalogues::miscWorkflowAndDeepPowerDown()
{
    TestRoot root;
    const QString path = shippedJsonDir() + QStringLiteral("/miscSettings.jsonc");
    {
        FakeHost host;
        Settings settings{Settings::Environment()};
        QVERIFY(settings.loadSettings(path, std::make_unique<MiscSettingsFactory>(host.misc(&host.recording))));
        // These are the texts shown to the user. The stored option also has a key, which differs:
        // "Dudav Workflow" has the key BeefWorkflow.
        QCOMPARE(settings.getSetting(QStringLiteral("Workflow"))->getOptionsAsStringList(),
                 (QStringList{"None", "Dudav Workflow", "Ferrowyn"}));

        // A model starting locks the choice; ready again, it is free.
        emit host.kelbry.notifyModelInitializing(true);
        QCOMPARE(settings.getSetting(QStringLiteral("Workflow"))->set(QVariant(1)), SettingsObject::SET_ERR_LOCKED);
        emit host.kelbry.notifyModelInitializing(false);
        QCOMPARE(settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Dudav Workflow")), false),
                 Settings::SUCCESS);
        // The set returns before the workflow is active, so its id is awaited with the event loop
        // running.
        QTRY_COMPARE_WITH_TIMEOUT(host.workflows.getActiveWorkflowId(), Quellmar::WorkflowId::BeefWorkflow, 30000);
        // Not registered with the manager: refused, the old choice stays.
        QCOMPARE(settings.set(QStringLiteral("Workflow"), QVariant(QStringLiteral("Ferrowyn")), false),
                 Settings::SET_FAILED);
        // The failed change must not leave Ferrowyn behind as the stored choice.
        QCOMPARE(settings.get(QStringLiteral("Workflow")).value<EnumOption>().getKey(), QStringLiteral("BeefWorkflow"));

        QCOMPARE(settings.set(QStringLiteral("DeepPowerDownTimeout"), QVariant(2.5), false), Settings::SUCCESS);
        // 2.5 is exact in float as well as in double, so the minutes can be compared without a
        // tolerance.
        QCOMPARE(host.normal->minutes, 2.5f);
        QCOMPARE(settings.set(QStringLiteral("DeepPowerDownEnable"), 1, false), Settings::SUCCESS);
        QVERIFY(host.normal->enabled);
        QCOMPARE(settings.set(QStringLiteral("DeepPowerDownEnable"), 0, false), Settings::SUCCESS);
        QVERIFY(!host.normal->enabled);
    }
    FakeHost host;
    MiscSettingsFactory::Targets targets = host.misc(&host.recording);
    // Without this object the Workflow setting is still registered, with one log line; without the
    // deep power-down object both of its settings are left out.
    targets.kelbry = nullptr;
    targets.deepPowerDown = nullptr;
    Settings settings{Settings::Environment()};
    LogCapture log;
    settings.loadSettings(path, std::make_unique<MiscSettingsFactory>(targets));
    QCOMPARE(log.count(QStringLiteral("NormalState is nullptr, DeepPowerDown settings not registered")), 1);
    QCOMPARE(log.count(QStringLiteral("Kelbry manager is a nullptr!")), 1);
    QVERIFY(!settings.contains(QStringLiteral("DeepPowerDownTimeout")));
    QVERIFY(!settings.contains(QStringLiteral("DeepPowerDownEnable")));
    QVERIFY(settings.contains(QStringLiteral("Workflow")));
}

// Each variant offers its own fixed list of ten settings, and the names come back sorted.
void TestCatalogues::variantCatalogues()
{
    TestRoot root;
    FakeHost host;
    QCOMPARE(ModelSettingsFactoryQyrLite(&host.lite).getAvailableSettings(),
             (QStringList{"BatteryIconScale", "IdleIconScale", "KeyFlipRightLeft", "KeyFlipUpDown", "KeyLockIconScale",
                          "LogoScale", "SideInfo", "StateIconScale", "TopInfo", "TriangleKeyMap"}));
    ModelSettingsFactoryQyrPro pro(&host.pro);
    QCOMPARE(pro.getAvailableSettings(),
             (QStringList{"BatteryIconScale", "CursorTimeout", "IdleIconScale", "LogoScale", "OblongKeyMap", "SideInfo",
                          "StateIconScale", "TopInfo", "TriangleDnKeyMap", "TriangleUpKeyMap"}));
    // None of the pro variant's settings may be optional.
    for (const QString& name : pro.getAvailableSettings())
        QVERIFY(!pro.isOptional(name));
    // The variants name the same settings for the re-apply after start.
    QStringList liteNames, proNames;
    host.lite.appendReapplySettings(liteNames);
    host.pro.appendReapplySettings(proNames);
    // The variant appends its names in an order of its own, so they are sorted before being
    // compared with the factory's sorted list.
    liteNames.sort();
    proNames.sort();
    QCOMPARE(liteNames, ModelSettingsFactoryQyrLite(&host.lite).getAvailableSettings());
    QCOMPARE(proNames, pro.getAvailableSettings());

    LogCapture log;
    ModelSettingsFactoryQyrLite none(nullptr);
    QVERIFY(none.getAvailableSettings().isEmpty());
    // One error for each of the ten settings of this variant, none of which can be built without
    // the object.
    QCOMPARE(log.messagesAt(qlog::error).filter(QStringLiteral("setting is nullptr!")).size(), 10);
}

// The options come from the variant and not from the entry, so the expected index is a position in
// the variant's list. The last column is the function that has to reach the key.
void TestCatalogues::progKeyOptionsFollowTheVariant_data()
{
    QTest::addColumn<bool>("lite");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("function");

    const QStringList five{"None", "Caliper", "Snapshot", "Tag", "Kelbry Toggle"};
    const QStringList seven{"None", "Caliper", "Snapshot", "Tag", "Kelbry Preg", "Kelbry Aging", "Kelbry Toggle"};
    QTest::newRow("lite, all keys") << true << QByteArray(R"({"enabled": true, "default": "KelbryToggle"})") << five
                                    << 4 << int(Quellmar::ProgKeyFunc::KelbryToggle);
    // Tag is at position 1 in the entry but at 3 in the full list of five.
    QTest::newRow("lite, three keys")
        << true << QByteArray(R"({"enabled": true, "options": ["None", "Tag", "Caliper"], "default": "Tag"})") << five
        << 3 << int(Quellmar::ProgKeyFunc::Tag);
    // The lite variant has no KelbryPreg, so the default falls back to index 0, None, rather than
    // failing the load.
    QTest::newRow("lite, function it lacks") << true << QByteArray(R"({"enabled": true, "default": "KelbryPreg"})")
                                             << five << 0 << int(Quellmar::ProgKeyFunc::None);
    QTest::newRow("pro, all keys") << false << QByteArray(R"({"enabled": true, "default": "KelbryToggle"})") << seven
                                   << 6 << int(Quellmar::ProgKeyFunc::KelbryToggle);
    // Tag is first in this entry, yet its index is 3 among the seven.
    QTest::newRow("pro, subset") << false << QByteArray(R"({"enabled": true, "options": ["Tag", "KelbryAging"],
                                                    "default": "Tag"})")
                                 << seven << 3 << int(Quellmar::ProgKeyFunc::Tag);
}

void TestCatalogues::progKeyOptionsFollowTheVariant()
{
    QFETCH(bool, lite);
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, options);
    QFETCH(int, index);
    QFETCH(int, function);
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    // Each variant is tested through a key setting of its own, and the catalogue written below
    // contains only that one.
    const QString name = lite ? QStringLiteral("TriangleKeyMap") : QStringLiteral("OblongKeyMap");
    const QString path =
        root.writeFile(QStringLiteral("/json/keys.jsonc"), "{\"" + name.toUtf8() + "\": " + entry + "}");
    std::unique_ptr<SettingsFactory> factory;
    if (lite)
        factory = std::make_unique<ModelSettingsFactoryQyrLite>(&host.lite);
    else
        factory = std::make_unique<ModelSettingsFactoryQyrPro>(&host.pro);
    settings.loadSettings(path, std::move(factory));
    SettingsObject* key = settings.getSetting(name);
    QVERIFY(key);
    QCOMPARE(key->getOptionsAsStringList(), options);
    QCOMPARE(key->get(), index);
    // Re-applying passes the stored option to the variant, whose key action is then read back.
    QVERIFY(key->reapply());
    QCOMPARE(int(lite ? host.lite.triKeyAction() : host.pro.oblongKeyAction()), function);
}

void TestCatalogues::variantDisplaySettings()
{
    TestRoot root;
    FakeHost host;
    FakeModelHost& items = host.modelHost;
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedJsonDir() + QStringLiteral("/modelSettingsQyrLite.jsonc"),
                                  std::make_unique<ModelSettingsFactoryQyrLite>(&host.lite)));
    // The variant catalogue is applied before the battery exists: the scale
    // fails cleanly and the later re-apply sets it.
    items.withBattery = false;
    // A scale that none of the sets below would produce, so an untouched icon can be told from one
    // that was set.
    items.batteryIcon.setScale(3);
    {
        LogCapture log;
        QCOMPARE(settings.set(QStringLiteral("BatteryIconScale"), 20, false), Settings::SET_FAILED);
        QVERIFY(log.contains(QStringLiteral("Battery is nullptr")));
    }
    QCOMPARE(items.batteryIcon.scale(), 3.0);
    items.withBattery = true;
    QStringList names;
    host.lite.appendReapplySettings(names);
    QVERIFY(names.contains(QStringLiteral("BatteryIconScale")));
    QVERIFY(settings.getSetting(QStringLiteral("BatteryIconScale"))->reapply());
    // The refused 20 was not stored: the re-apply uses the value 0, which gives 1 + 0 / 100 = 1.0;
    // 20 would have given 1.2.
    QCOMPARE(items.batteryIcon.scale(), 1.0);

    QCOMPARE(settings.set(QStringLiteral("LogoScale"), 50, false), Settings::SUCCESS);
    // The value is a change in percent: 1 + 50 / 100 = 1.5, and -50 gives 0.5.
    QCOMPARE(items.logo.scale(), 1.5);
    QCOMPARE(settings.set(QStringLiteral("LogoScale"), -50, false), Settings::SUCCESS);
    QCOMPARE(items.logo.scale(), 0.5);
    QCOMPARE(settings.set(QStringLiteral("KeyLockIconScale"), 100, false), Settings::SUCCESS);
    QCOMPARE(items.keyLockIcon.scale(), 2.0);

    // The top bar is 40 pixels high, the side bar 120 wide; the variant
    // starts with both counted hidden. Each change gives the probe the area
    // the visible bars leave; the same value again changes nothing.
    const QList<QPair<QString, int>> steps{{"TopInfo", 1}, {"SideInfo", 1}, {"TopInfo", 0}, {"TopInfo", 0}};
    for (const auto& step : steps)
        QCOMPARE(settings.set(step.first, step.second, false), Settings::SUCCESS);
    // Four steps, three areas. On 1024 x 768 the top bar leaves 768 - 40 = 728 rows, the side bar
    // then 1024 - 120 = 904 columns, and hiding the top bar brings back the full height. The
    // repeated last step reports nothing.
    QCOMPARE(items.probeAreas, (QList<QRect>{QRect(0, 40, 1024, 728), QRect(0, 40, 904, 728), QRect(0, 0, 904, 768)}));
    QVERIFY(items.topInfo.isHidden());

    // Before the state machine exists the state icons cannot be scaled.
    items.withFsm = false;
    // The logo is taken away too, so its setting has to fail in the same way as the state icons.
    items.withLogo = false;
    LogCapture log;
    QCOMPARE(settings.set(QStringLiteral("StateIconScale"), 10, false), Settings::SET_FAILED);
    QVERIFY(log.contains(QStringLiteral("FSM is nullptr")));
    QCOMPARE(settings.set(QStringLiteral("LogoScale"), 10, false), Settings::SET_FAILED);

    Settings proSettings{Settings::Environment()};
    QVERIFY(proSettings.loadSettings(shippedJsonDir() + QStringLiteral("/modelSettingsQyrPro.jsonc"),
                                     std::make_unique<ModelSettingsFactoryQyrPro>(&host.pro)));
    QCOMPARE(proSettings.set(QStringLiteral("CursorTimeout"), QVariant(10), false), Settings::SUCCESS);
    QCOMPARE(host.pro.cursorTimer().interval(), 10000);
    // The setting is in seconds and the timer in milliseconds. Changing the interval of an idle
    // timer must not start it.
    QVERIFY(!host.pro.cursorTimer().isActive());
    host.pro.cursorTimer().start();
    QCOMPARE(proSettings.set(QStringLiteral("CursorTimeout"), QVariant(30), false), Settings::SUCCESS);
    // A running timer takes the new interval and keeps running.
    QVERIFY(host.pro.cursorTimer().isActive());
    QCOMPARE(host.pro.cursorTimer().interval(), 30000);
}

// An accepted address uses plain http, names a host without a user part, has exactly the path
// /write and a db that is not empty. Blanks, line breaks and a leading dash make it unacceptable.
void TestCatalogues::systemMonitorUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("influx") << "http://10.0.0.5:8086/write?db=quellmar" << true;
    // The port may be left out and further query items may follow the db.
    QTest::newRow("host name") << "http://monitor.local/write?db=power&precision=s" << true;
    QTest::newRow("https") << "https://10.0.0.5/write?db=quellmar" << false;
    QTest::newRow("no db") << "http://10.0.0.5/query?q=1" << false;
    QTest::newRow("empty db") << "http://10.0.0.5/write?db=" << false;
    QTest::newRow("other path") << "http://10.0.0.5/x/write?db=a" << false;
    QTest::newRow("option") << "-Khttp://10.0.0.5/write?db=a" << false;
    QTest::newRow("blank option") << "http://10.0.0.5/write?db=a -o /etc/passwd" << false;
    QTest::newRow("new line") << "http://10.0.0.5/write?db=a\n-o x" << false;
    QTest::newRow("user part") << "http://me:pw@10.0.0.5/write?db=a" << false;
    // The text contains both "http" and "/write?db=", but the scheme is what counts, and here it
    // is file.
    QTest::newRow("file") << "file:///etc/passwd?http:///write?db=" << false;
}

void TestCatalogues::systemMonitorUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    TestRoot root;
    SystemMonitor monitor;
    // An accepted address comes first, so that a refused one can be seen to leave the earlier
    // target in place.
    QVERIFY(monitor.setUrl(QStringLiteral("http://10.0.0.1/write?db=first")));
    // Every text is taken by the setting; only an accepted one posts.
    QVERIFY(monitor.setUrl(url));
    // The setter returns true either way; whether the address was accepted shows only here.
    QCOMPARE(monitor.config().posting, accepted);
    const QStringList arguments = monitor.postArguments(QStringLiteral("power,serial=1 v=1"));
    if (!accepted) {
        // While posting is off no arguments are built at all, so the kept first target is not
        // posted to either.
        QVERIFY(arguments.isEmpty());
        QCOMPARE(monitor.config().target.toString(), QStringLiteral("http://10.0.0.1/write?db=first"));
        return;
    }
    // The target comes only after "--url", so it is never an option.
    QCOMPARE(arguments.at(arguments.size() - 2), QStringLiteral("--url"));
    QCOMPARE(arguments.last(), url);
}

void TestCatalogues::systemMonitorWarnsBelowTenSeconds()
{
    TestRoot root;
    SystemMonitor monitor;
    LogCapture log;
    monitor.setUpdateFrequency(5);
    // The frequency is given in seconds and kept in milliseconds.
    QCOMPARE(monitor.config().updateIntervalMs, 5000);
    QVERIFY(log.contains(
        QStringLiteral("Update frequency 5s is below 10s; battery charging may be affected by I2C bus traffic")));
    log.clear();
    monitor.setUpdateFrequency(10);
    // The limit itself is allowed: 10 gives no warning, 5 did. The log was cleared in between so
    // that the first warning does not count here.
    QCOMPARE(log.messagesAt(qlog::warning), QStringList());
    monitor.setTempMonitoringEnabled(2);
    QVERIFY(!monitor.config().supervision);
}

// The server runs only when the user wants it and Wi-Fi is up. The wish comes first here: its set
// succeeds, but nothing is streamed until there is an address.
void TestCatalogues::streamFollowsWishAndWifi()
{
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedJsonDir() + QStringLiteral("/dunlithStreamSettings.jsonc"),
                                  std::make_unique<DunlithStreamSettingsFactory>(&host.stream)));
    LogCapture log;
    QCOMPARE(settings.set(QStringLiteral("DunlithStream"), 1, false), Settings::SUCCESS);
    QVERIFY(!host.stream.isStreaming());
    host.stream.setWifiState(true, QStringLiteral("192.168.4.2"));
    QCOMPARE(host.stream.serverAddress(), QStringLiteral("192.168.4.2"));
    QCOMPARE(settings.set(QStringLiteral("DunlithStream"), 1, false), Settings::SUCCESS);
    // One start, although the wish was given twice and the Wi-Fi came in between. Asking again for
    // a running stream does not start another.
    QCOMPARE(host.stream.serverStarts(), 1);
    host.stream.setWifiState(true, QStringLiteral("192.168.4.3"));
    // The server is bound to its address, so a new one while streaming causes a second start.
    QCOMPARE(host.stream.serverStarts(), 2);
    QCOMPARE(settings.set(QStringLiteral("DunlithStream"), 0, false), Settings::SUCCESS);
    QVERIFY(!host.stream.isStreaming());
    // The change of address logs a second start but no stop; the only stop line comes from the
    // user's switching off.
    QCOMPARE(log.messagesAt(qlog::info).filter(QStringLiteral("dunlithStream")),
             (QStringList{"Starting dunlithStream on 192.168.4.2", "Starting dunlithStream on 192.168.4.3",
                          "Stopping dunlithStream"}));
}

// Generates main() for this test program. The moc output has to follow in this file because the
// Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
