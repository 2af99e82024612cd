// Catalogue entries through the entry parser, as one table: each row is an
// entry and what the parse makes of it (validity, numbers, what is reported).
#include "LogCapture.h"
#include "core/Log.h"
#include "settings/SettingsObjectJsonInitializer.h"
#include "settings/StringSettingsObject.h"

#include <QJsonDocument>
#include <QTest>

// Feeds JSON entries to SettingsObjectJsonInitializer and its text counterpart, then checks the
// parsed result and what was reported. A table drives the main test: Qt Test runs entries() once
// per row of entries_data(), and each run parses with a fresh JsonPlog, so counts never carry over
// between rows. The other tests cover what the table leaves out: presets, the single getters, use
// before setup, parsing without a collector, text defaults and changing an existing setting.
// Problems are read from the JsonPlog where one is passed, otherwise from LogCapture.
class TestJsonInitializer : public QObject {
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void presetsAndKeys();
    void typedGetters();
    void notSetUp();
    void ownCollectorPrintsAtOnce();
    void textEntries();
    void setupReconfiguresSetting();
};

void TestJsonInitializer::entries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("valid");
    // min, max, step, default (checked only for valid entries)
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("warnings");
    // A text that must appear among the collector's messages; empty: none.
    QTest::addColumn<QString>("message");

    using L = QList<int>;
    // Rows that must fail carry an empty number list, because entries() compares the numbers of
    // valid entries only. The warning count is compared for failing rows too.
    QTest::newRow("no enabled") << QByteArray(R"({"default": 1})") << false << L{} << 0
                                << "Gain is missing key 'enabled' of type bool";
    QTest::newRow("enabled not bool") << QByteArray(R"({"enabled": 1})") << false << L{} << 0
                                      << "Wrong type of 'enabled' of Gain: is 'Double' expected bool";
    QTest::newRow("not an object") << QByteArray(R"([1])") << false << L{} << 0 << "expected object";
    QTest::newRow("disabled alone") << QByteArray(R"({"enabled": false})") << true << L{0, 0, 0, 0} << 0 << "";
    // With options the numbers are indexes, not option values: three options give min 0, max 2,
    // step 1. The missing default falls back to index 0, at the cost of one warning.
    QTest::newRow("options alone") << QByteArray(R"({"enabled": true, "options": [10, 20, 30]})") << true
                                   << L{0, 2, 1, 0} << 1 << "'Gain' missing 'default' defaults to '0'";
    // The default is written as an option's value but read back as its index, so 20 in [10, 20,
    // 30] becomes 1.
    QTest::newRow("option default") << QByteArray(R"({"enabled": true, "options": [10, 20, 30], "default": 20})")
                                    << true << L{0, 2, 1, 1} << 0 << "";
    // A default that matches no option makes the entry invalid. It is not moved to the nearest
    // one, unlike an out-of-range default in a min/max entry.
    QTest::newRow("default not an option")
        << QByteArray(R"({"enabled": true, "options": [10, 20, 30], "default": 25})") << false << L{} << 0
        << "Invalid default value for Gain: is '25' supported are [10,20,30]";
    // Unlike the row with three options, an empty list gives no warning for its missing default.
    QTest::newRow("empty options") << QByteArray(R"({"enabled": true, "options": []})") << true << L{0, 0, 0, 0} << 0
                                   << "";
    QTest::newRow("options not an array")
        << QByteArray(R"({"enabled": true, "options": 3})") << false << L{} << 0 << "expected Array";
    // A bool default alone makes the entry a 0 to 1 range with step 1, so true reads as 1.
    QTest::newRow("bool default") << QByteArray(R"({"enabled": true, "default": true})") << true << L{0, 1, 1, 1} << 0
                                  << "";
    // A bool entry takes a max only as a bool. The numeric 1 shows up as 0 in the expected
    // message, and the entry fails.
    QTest::newRow("bool with numeric max") << QByteArray(R"({"enabled": true, "default": true, "max": 1})") << false
                                           << L{} << 0 << "Invalid json setting Gain is 'bool' with max = 0 != 1";
    QTest::newRow("bool with bool max") << QByteArray(R"({"enabled": true, "default": false, "max": true})") << true
                                        << L{0, 1, 1, 0} << 0 << "";
    // A lone value pins the range: min, max and default all become 5, and the step is 0 because
    // there is nowhere to move.
    QTest::newRow("value alone") << QByteArray(R"({"enabled": true, "value": 5})") << true << L{5, 5, 0, 5} << 0 << "";
    // Adding a max opens the range upwards from the value, 5 to 9. Step 1 is filled in silently
    // here, while a min/max entry without a step is warned about.
    QTest::newRow("value and max") << QByteArray(R"({"enabled": true, "value": 5, "max": 9})") << true << L{5, 9, 1, 5}
                                   << 0 << "";
    // Both step and default are missing, so two warnings are counted although only the text for
    // the step is checked.
    QTest::newRow("step repaired") << QByteArray(R"({"enabled": true, "min": 0, "max": 10})") << true << L{0, 10, 1, 0}
                                   << 2 << "'Gain' missing 'step' defaults to '1'";
    QTest::newRow("max below min") << QByteArray(R"({"enabled": true, "min": 5, "max": 1})") << false << L{} << 0
                                   << "Invalid json setting Gain max = 1 < min = 5";
    // An out-of-range default is pulled to the nearer bound with a warning and the entry stays
    // valid: 12 becomes 10 here, and 0 becomes 2 in the next row. Only a contradictory range, as
    // in the row above, is an error.
    QTest::newRow("default above max") << QByteArray(
                                              R"({"enabled": true, "min": 0, "max": 10, "step": 1, "default": 12})")
                                       << true << L{0, 10, 1, 10} << 1
                                       << "Invalid json setting Gain def = 12 > max = 10";
    QTest::newRow("default below min") << QByteArray(
                                              R"({"enabled": true, "min": 2, "max": 10, "step": 1, "default": 0})")
                                       << true << L{2, 10, 1, 2} << 1 << "Invalid json setting Gain def = 0 < min = 2";
    QTest::newRow("min as text") << QByteArray(R"({"enabled": true, "min": "0", "max": 3})") << false << L{} << 0
                                 << "expected int";
    // QJsonValue::toInt() gives its fallback for a number that is not whole, so 2.5 ends up as 0
    // rather than 2, and nothing is reported.
    QTest::newRow("fractional min reads 0")
        << QByteArray(R"({"enabled": true, "min": 2.5, "max": 3, "step": 1, "default": 1})") << true << L{0, 3, 1, 1}
        << 0 << "";
    // Being disabled does not exempt an entry from checks on its other keys. The message is
    // matched as an exact substring, so the double space after "for" has to stay.
    QTest::newRow("unknown trackedBy") << QByteArray(R"({"enabled": false, "trackedBy": "everyone"})") << false << L{}
                                       << 0
                                       << "Invalid value for  Gain: is 'everyone' supported are [none,system,user]";
    QTest::newRow("unit not text") << QByteArray(R"({"enabled": false, "unit": 3})") << false << L{} << 0
                                   << "Wrong type of 'unit' of Gain: is 'Double' expected QString";
    QTest::newRow("wrap not bool") << QByteArray(R"({"enabled": false, "wrap": "yes"})") << false << L{} << 0
                                   << "Wrong type of 'wrap' of Gain: is 'String' expected bool";
}

void TestJsonInitializer::entries()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, valid);
    QFETCH(QList<int>, numbers);
    QFETCH(int, warnings);
    QFETCH(QString, message);

    const QJsonDocument document = QJsonDocument::fromJson(entry);
    // array() returns an empty array when the text did not parse, so a typo in a row's JSON
    // reaches the parser as a non-object instead of stopping the test here.
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    JsonPlog plog(QStringLiteral("catalogue"), false);
    SettingsObjectJsonInitializer initializer(QStringLiteral("Gain"), value, SettingsObject::TRACKED_BY_USER,
                                              SettingsObject::META_WHEN_ENABLED, &plog);
    QCOMPARE(initializer.isValid(), valid);
    if (valid) {
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE((QList<int>{initializer.getMin(), initializer.getMax(), initializer.getStep(), initializer.getDef()}),
                 numbers);
        // Warnings alone leave an entry valid; a valid entry must have no errors and an invalid
        // one at least one.
        QCOMPARE(plog.getErrorCount(), 0);
    } else {
        QVERIFY(plog.getErrorCount() > 0);
    }
    QCOMPARE(plog.getWaringCount(), warnings);
    if (!message.isEmpty())
        QVERIFY2(plog.getMessages().contains(message), qPrintable(plog.getMessages()));
}

void TestJsonInitializer::presetsAndKeys()
{
    JsonPlog plog(false);
    // Presets come through unless the entry names its own word.
    SettingsObjectJsonInitializer preset(QStringLiteral("A"), QJsonObject{{"enabled", true}, {"default", true}},
                                         SettingsObject::TRACKED_BY_SYSTEM, SettingsObject::META_NEVER, &plog);
    QCOMPARE(preset.getTrackedBy(), int(SettingsObject::TRACKED_BY_SYSTEM));
    QCOMPARE(preset.getMetaCtrl(), int(SettingsObject::META_NEVER));

    // Words in the entry win over the presets passed beside it: "none" replaces TRACKED_BY_SYSTEM
    // and "always" replaces META_NEVER.
    SettingsObjectJsonInitializer own(QStringLiteral("B"),
                                      QJsonObject{{"enabled", true},
                                                  {"default", true},
                                                  {"trackedBy", "none"},
                                                  {"includeInMeta", "always"},
                                                  {"unit", "dB"},
                                                  {"wrap", true}},
                                      SettingsObject::TRACKED_BY_SYSTEM, SettingsObject::META_NEVER, &plog);
    QVERIFY(own.isValid());
    QCOMPARE(own.getTrackedBy(), int(SettingsObject::TRACKED_BY_NONE));
    QCOMPARE(own.getMetaCtrl(), int(SettingsObject::META_ALWAYS));
    QCOMPARE(own.getUnit(), QStringLiteral("dB"));
    QVERIFY(own.hasUnit());
    QVERIFY(own.getWrap());
    QVERIFY(!preset.hasUnit());

    // The setting built from it does not take the wrap flag over.
    class Plain : public SettingsObject {
    public:
        using SettingsObject::SettingsObject;
        bool elaborateSet(int) override { return true; }
    } setting(&own, 0);
    QVERIFY(!setting.isWrapEnabled());
    QCOMPARE(setting.getUnit(), QStringLiteral("dB"));
    QCOMPARE(setting.getTrackedBy(), SettingsObject::TRACKED_BY_NONE);
}

void TestJsonInitializer::typedGetters()
{
    JsonPlog plog(false);
    // The getters read the object handed to each call, not the null value given here. The name
    // "Probe" matters because it appears in their messages.
    SettingsObjectJsonInitializer initializer(QStringLiteral("Probe"), QJsonValue(), 0, 0, &plog);
    const QJsonObject object{{"n", 3}, {"t", "x"}, {"f", 1.5}};
    int n = -1;
    QVERIFY(initializer.getInt(object, QStringLiteral("n"), &plog, n, false));
    QCOMPARE(n, 3);
    // The last argument says whether the key may be absent. With true the call succeeds and leaves
    // n at 3; with false the same missing key is an error.
    QVERIFY(initializer.getInt(object, QStringLiteral("missing"), &plog, n, true));
    QCOMPARE(n, 3);
    QVERIFY(!initializer.getInt(object, QStringLiteral("missing"), &plog, n, false));
    QVERIFY(plog.getMessages().contains("Probe is missing key 'missing' of type int"));
    QString text;
    // Qt's JSON has a single number type, so even the whole number 3 is named 'Double' in the
    // message.
    QVERIFY(!initializer.getString(object, QStringLiteral("n"), &plog, text, false));
    QVERIFY(plog.getMessages().contains("Wrong type of 'n' of Probe: is 'Double' expected QString"));
    double d = 0;
    QVERIFY(initializer.getDouble(object, QStringLiteral("f"), &plog, d, false));
    QCOMPARE(d, 1.5);
    QJsonObject sub;
    QVERIFY(!initializer.getObject(object, QStringLiteral("t"), &plog, sub, false));
    QVERIFY(plog.getMessages().contains("expected QJsonObject"));
}

void TestJsonInitializer::notSetUp()
{
    LogCapture log;
    SettingsObjectJsonInitializer initializer;
    QVERIFY(!initializer.isValid());
    QVERIFY(!initializer.isValid());
    // Two calls must give two messages: the complaint is repeated on each use, not made once per
    // object.
    QCOMPARE(log.messages().filter("try to use SettingsObjectJsonInitializer before it is setup").size(), 2);
}

void TestJsonInitializer::ownCollectorPrintsAtOnce()
{
    // The capture has to exist before the initializer is built, since without a collector the
    // problems go straight to the log.
    LogCapture log;
    SettingsObjectJsonInitializer initializer(QStringLiteral("Depth"), QJsonObject{{"enabled", true}, {"min", "x"}}, 0,
                                              0, nullptr);
    QVERIFY(!initializer.isValid());
    QVERIFY(log.all().contains("expected int"));
}

void TestJsonInitializer::textEntries()
{
    JsonPlog plog(false);
    StringSettingsObjectJsonInitializer initializer;
    initializer.setup(QStringLiteral("Zone"), QJsonObject{{"enabled", true}, {"default", "Europe/Zurich"}},
                      SettingsObject::TRACKED_BY_SYSTEM, SettingsObject::META_NEVER, &plog);
    StringSettingsObject text(&initializer, 0);
    QCOMPARE(text.toString(), QStringLiteral("Europe/Zurich"));
    QCOMPARE(plog.getWaringCount() + plog.getErrorCount(), 0);

    // A default that is no text becomes an empty option and fails.
    StringSettingsObjectJsonInitializer number;
    // This reuses the collector, so it must come after the check above that no warnings or errors
    // were counted.
    number.setup(QStringLiteral("Zone"), QJsonObject{{"enabled", true}, {"default", 3}}, 0, 0, &plog);
    QVERIFY(!number.isValid());
}

void TestJsonInitializer::setupReconfiguresSetting()
{
    // A probe file's entry changes only what it names.
    class Plain : public SettingsObject {
    public:
        using SettingsObject::SettingsObject;
        bool elaborateSet(int) override { return true; }
    } setting(QStringLiteral("Gain"), 3, 0, 10, 1, true, 0);
    JsonPlog plog(false);
    SettingsObjectJsonInitializer initializer;
    // The new default 12 lies above the old max of 10, so it can only be taken together with the
    // new max of 20. Min is not named and stays 0, while the current value moves to 12.
    QCOMPARE(int(initializer.setup(&setting, QJsonObject{{"enabled", true}, {"max", 20}, {"default", 12}}, &plog)),
             int(SettingsObject::SET_SUCC));
    QCOMPARE(setting.getMax(), 20);
    QCOMPARE(setting.getMin(), 0);
    QCOMPARE(setting.get(), 12);

    SettingsObjectJsonInitializer invalid;
    // Without 'enabled' the entry is invalid, so setup returns an error and the setting keeps the
    // value 12 from the call before.
    QCOMPARE(int(invalid.setup(&setting, QJsonObject{{"max", 20}}, &plog)), int(SettingsObject::SET_ERR_UNDEFINED));
    QCOMPARE(setting.get(), 12);
}

QTEST_GUILESS_MAIN(TestJsonInitializer)
#include "tst_jsoninitializer.moc"
