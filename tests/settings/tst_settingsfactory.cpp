// The factory base, the registration templates and the controlled setting
// templates they build: a small catalogue factory over a test object.
#include "LogCapture.h"
#include "core/Log.h"
#include "settings/SettingsFactory.h"
#include "settings/SmallSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// One option record: a label and a number, built from {"label": .., "n": ..}.
class TestRecord {
public:
    // Leaves m_Valid false, so a record that was not read from JSON reports itself as invalid. Qt
    // needs a public default constructor for a type declared as a metatype, as it hands back such
    // an empty record when a QVariant holds something else.
    TestRecord() = default;
    // Reads one element of an "options" array. A value that is no object converts to an empty
    // object, so it fails the label check like an object without a label. The plog may be null;
    // the failure then shows only through isValid().
    TestRecord(const QJsonValue& value, JsonPlog* plog)
    {
        const QJsonObject object = value.toObject();
        if (!object.value("label").isString()) {
            if (plog)
                plog->pushError(QStringLiteral("record without label"));
            return;
        }
        m_Label = object.value("label").toString();
        // A missing or non-numeric "n" reads as 0 and the record is still valid: {"label": "a"}
        // gives label a, number 0. Only the label is required.
        m_Number = object.value("n").toInt();
        // Set last, so the early return above leaves the record invalid.
        m_Valid = true;
    }
    bool isValid() const { return m_Valid; }
    QString getLabel() const { return m_Label; }
    int number() const { return m_Number; }

private:
    bool m_Valid = false;
    QString m_Label;
    int m_Number = 0;
};
// Lets a TestRecord travel inside a QVariant. The macro has to stand at global scope, outside any
// namespace and before the first use of the type with QVariant.
Q_DECLARE_METATYPE(TestRecord)

class Controlled : public QObject {
    Q_OBJECT

public:
    // The numbers run from 0 without a gap, so in the full list an option's index equals its
    // enumerator. In a subset they part: with the options Off and High, High is index 1 but still
    // number 2, which enumSubset() depends on. Q_ENUM makes the names readable at run time, and
    // these serve as option texts where no labels are given.
    enum Mode { Off = 0, Low = 1, High = 2, Auto = 3 };
    Q_ENUM(Mode)

    bool setLevel(int v)
    {
        // The call is recorded before accept is consulted, so a refused value leaves a trace too.
        // The "int refused" row needs this: it expects "level 4" in calls together with an error
        // result.
        calls << QStringLiteral("level %1").arg(v);
        return accept;
    }
    // A void setter has no way to refuse, so accept plays no part here: the "void bool 1" row
    // clears it and still expects SET_SUCC. The bool prints as 0 or 1.
    void setLight(bool b) { calls << QStringLiteral("light %1").arg(b); }
    // Takes its argument by const reference, unlike setLight(), so that the registration template
    // is also built for this signature.
    bool setFlag(const bool& b)
    {
        calls << QStringLiteral("flag %1").arg(b);
        return accept;
    }
    // The index is fixed when the setting is registered and only v comes from set(). Registered
    // with 3 and set to 7, the call reads "indexed 3 7".
    bool setIndexed(const int& index, const int& v)
    {
        calls << QStringLiteral("indexed %1 %2").arg(index).arg(v);
        return accept;
    }
    bool setMode(Mode m)
    {
        // Writes the enumerator's number and not the option index, so a test can tell which of the
        // two reached the setter.
        calls << QStringLiteral("mode %1").arg(int(m));
        return accept;
    }
    bool setRecord(const TestRecord& r)
    {
        calls << QStringLiteral("record %1").arg(r.number());
        return accept;
    }
    bool setFactor(const float& f)
    {
        // The tests use 0.5, which a float holds exactly, so the widening to double adds no digits
        // to the text that is compared.
        calls << QStringLiteral("factor %1").arg(double(f));
        return accept;
    }
    void setName(const QString& t) { calls << QStringLiteral("name %1").arg(t); }
    bool setPath(QString t)
    {
        calls << QStringLiteral("path %1").arg(t);
        return accept;
    }

    // One entry per setter call, in call order. Tests that use last() need at least one call
    // before it, since last() must not be used on an empty list.
    QStringList calls;
    // The answer of the setters that return bool. Clearing it plays a device that refuses a value.
    bool accept = true;

signals:
    // Registered as the lock source of "Level": true locks the setting, false releases it.
    void busy(bool on);
};

// Registers one setting for each signature and template under test. Nothing is registered by the
// constructor; the first query or create() leads to initFactory(), so a test can still add to
// extraRegistrations after building the factory.
class TestFactory : public SettingsFactory {
public:
    // The category applies to settings registered without one of their own or with -1. "Level"
    // therefore ends up in 4, while "Flag" keeps its 5.
    explicit TestFactory(Controlled* object, int category = 4)
        : SettingsFactory(SettingsObject::TRACKED_BY_USER, SettingsObject::META_NEVER, category)
        , m_Object(object)
    {
    }
    void initFactory() override
    {
        // Shows how often registration ran; registrationsAreLazyAndSorted() expects 0 before the
        // first query and 1 after any number of them.
        ++initCount;
        registerControlSetting("Level", m_Object, &Controlled::setLevel);
        registerControlSetting("Light", m_Object, &Controlled::setLight);
        // The trailing arguments are the optional flag and the category. With 5 given here, the
        // factory's own category is not used.
        registerControlSetting("Flag", m_Object, &Controlled::setFlag, false, 5);
        registerControlSetting("Indexed", 3, m_Object, &Controlled::setIndexed);
        registerEnumSetting<Controlled::Mode>("Mode", m_Object, &Controlled::setMode);
        // Same setter and enum as "Mode", but with explicit labels, which replace the enumerator
        // names as option texts. There must be one label for each enumerator, here four.
        registerEnumSetting<Controlled::Mode>("Labelled", QStringList{"off", "low", "high", "auto"}, m_Object,
                                              &Controlled::setMode);
        registerControlOptionsSetting("Record", m_Object, &Controlled::setRecord);
        registerSimpleOptionControlSetting("Factor", m_Object, &Controlled::setFactor);
        registerSimpleOptionControlSetting("Name", m_Object, &Controlled::setName);
        registerStringControlSetting("Path", m_Object, &Controlled::setPath);
        // Needs no object, so it stays available even when the factory was built with a null one.
        // nullObjectIsNotRegistered() uses it as the counterpart of "Level".
        registerSetting("Plain", false, -1);
        registerSettingsLock("Level", m_Object, &Controlled::busy, QStringLiteral("Loading..."));
        // The hook that is appended first writes 2 and the one prepended after it writes 1. A
        // result of {1, 2} thus shows that the list's order counts, not the order in which the
        // hooks were added.
        m_CreateHooks["Level"].append([this](SettingsObject*) { hookOrder << 2; });
        m_CreateHooks["Level"].prepend([this](SettingsObject*) { hookOrder << 1; });
        // Runs last, so an extra registration can replace a name from the block above, as the
        // second "Level" in registrationsAreLazyAndSorted() does.
        for (const auto& extra : extraRegistrations)
            extra(this);
    }

    // Not owned. The tests declare the object before the factory so that it is destroyed after it;
    // destroyedObject() alone deletes it earlier, and creates nothing more from the factory after
    // that.
    Controlled* m_Object;
    int initCount = 0;
    QList<int> hookOrder;
    // Has to be filled before the first query. initFactory() runs once, so an entry added later
    // would not be called.
    QList<std::function<void(TestFactory*)>> extraRegistrations;
};

namespace {

// Text that does not parse gives a null document and so an empty object, not an error. A typing
// slip in a test's JSON therefore shows up as an entry with its keys missing.
QJsonValue entry(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs each slot with the
// one of the same name ending in _data. The tests build their own object and factory, so they
// share no state and can be run singly.
class TestSettingsFactory : public QObject {
    Q_OBJECT

private slots:
    void registrationsAreLazyAndSorted();
    void createAndHooks();
    void nullObjectIsNotRegistered();
    void labelCountChecked();
    void controlSettingForms_data();
    void controlSettingForms();
    void destroyedObject();
    void enumSetting();
    void enumSubset();
    void recordSetting();
    void simpleOptions();
    void stringControl();
    void lockFromSignal();
    void optionalFlags();
    void enableCtrl();
};

void TestSettingsFactory::registrationsAreLazyAndSorted()
{
    Controlled object;
    TestFactory factory(&object);
    QCOMPARE(factory.initCount, 0);
    // The first query, which triggers the registration. The names are copied and sorted below, so
    // the comparison fails if the factory hands them out in the order of registration.
    const QStringList names = factory.getAvailableSettings();
    QCOMPARE(factory.initCount, 1);
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(names, sorted);
    QCOMPARE(factory.getAvailableSettingsCount(), names.size());
    // create() passes ownership to the caller, hence the delete. It is called here only to show
    // that creating a setting does not register everything again.
    delete factory.create("Plain", entry(R"({"enabled": true, "default": 1})"), nullptr);
    QCOMPARE(factory.initCount, 1);

    // A second registration of a name replaces the first.
    TestFactory twice(&object);
    // Optional and category 7, where the first registration of "Level" was neither. Both show
    // below, while the count stays the same because the name is already known.
    twice.extraRegistrations << [](TestFactory* f) { f->registerSetting("Level", true, 7); };
    QCOMPARE(twice.getAvailableSettingsCount(), names.size());
    QVERIFY(twice.isOptional("Level"));
    std::unique_ptr<SettingsObject> level(twice.create("Level", entry(R"({"enabled": true, "max": 3})"), nullptr));
    QCOMPARE(level->getCategory(), 7);
    // The creator was replaced too and not just the flags: the result is a GenericSetting, not the
    // control setting bound to setLevel().
    QVERIFY(dynamic_cast<GenericSetting*>(level.get()));
}

// Follows create() through its failures and then a success. The hooks come after a successful
// creation, so hookOrder has to be empty after the failed calls and hold one pass after the good
// one.
void TestSettingsFactory::createAndHooks()
{
    Controlled object;
    TestFactory factory(&object);
    JsonPlog plog(false);
    // Invalid entry: null, and no hook runs.
    QVERIFY(!factory.create("Level", entry(R"({"max": 3})"), &plog));
    QVERIFY(factory.hookOrder.isEmpty());
    // An undefined value (a required name missing from the file) is invalid.
    QVERIFY(!factory.create("Level", QJsonValue(QJsonValue::Undefined), &plog));
    QVERIFY(plog.getMessages().contains("expected object"));
    // A valid entry without creator gives null as well.
    QVERIFY(!factory.create("Unknown", entry(R"({"enabled": true})"), &plog));

    std::unique_ptr<SettingsObject> level(factory.create("Level", entry(R"({"enabled": true, "max": 9})"), &plog));
    QVERIFY(level);
    QCOMPARE(factory.hookOrder, (QList<int>{1, 2}));
    QCOMPARE(level->getCategory(), 4); // -1 at registration: the factory's
    QCOMPARE(level->getTrackedBy(), SettingsObject::TRACKED_BY_USER);
    std::unique_ptr<SettingsObject> flag(
        factory.create("Flag", entry(R"({"enabled": true, "default": false})"), &plog));
    // 5 was given at registration, so the factory's 4 is not applied.
    QCOMPARE(flag->getCategory(), 5);
    // Construction applies nothing.
    QVERIFY(object.calls.isEmpty());
}

void TestSettingsFactory::nullObjectIsNotRegistered()
{
    // Declared before the factory is queried, as the messages appear during registration, which
    // the first getAvailableSettings() below sets off.
    LogCapture log;
    TestFactory factory(nullptr);
    QVERIFY(!factory.getAvailableSettings().contains("Level"));
    QVERIFY(factory.getAvailableSettings().contains("Plain"));
    QVERIFY(!factory.isOptional("Level"));
    QVERIFY(log.all().contains("Controllable object for Level setting is nullptr!"));
    // Attributed to the registering line, not to the factory base.
    bool attributed = false;
    // Looks at the source file stored with the log record. A helper that logs on behalf of its
    // caller has to pass the caller's position on, or the record would name the helper's file.
    // Each match overwrites the flag, so the last matching record decides.
    for (const qlog::Record& record : log.records()) {
        if (QString::fromStdString(record.message).contains("Controllable object for Level"))
            attributed = QString::fromLatin1(record.file).contains("tst_settingsfactory");
    }
    QVERIFY(attributed);
}

void TestSettingsFactory::labelCountChecked()
{
    LogCapture log;
    Controlled object;
    TestFactory factory(&object);
    factory.extraRegistrations << [](TestFactory* f) {
        // Three labels for the four values of Mode. The lambda takes the object from the factory
        // it is handed, so it needs no capture.
        f->registerEnumSetting<Controlled::Mode>("Short", QStringList{"a", "b", "c"}, f->m_Object,
                                                 &Controlled::setMode);
    };
    // This query runs the registrations and so writes the message checked below. Only the faulty
    // name is dropped; "Labelled", with four labels, is still there.
    QVERIFY(!factory.getAvailableSettings().contains("Short"));
    QVERIFY(factory.getAvailableSettings().contains("Labelled"));
    QVERIFY(log.all().contains("Invalid number of labels specified for Short: got 3, expected 4"));
    QVERIFY(log.all().contains("[tst_settingsfactory::"));
}

// Each row gives the setting, the value to set, the answer of the setter, the expected result and
// the one call expected on the object.
void TestSettingsFactory::controlSettingForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("call");

    QTest::newRow("int") << "Level" << 4 << true << int(SettingsObject::SET_SUCC) << "level 4";
    QTest::newRow("int refused") << "Level" << 4 << false << int(SettingsObject::SET_ERR_UNDEFINED) << "level 4";
    QTest::newRow("void bool 1") << "Light" << 1 << false << int(SettingsObject::SET_SUCC) << "light 1";
    // Only 1 counts as true, unlike the C++ conversion, where any non-zero number does. The range
    // of the entry lets 2 through, so set() succeeds and get() returns 2 although the setter was
    // called with false.
    QTest::newRow("void bool 2 is false") << "Light" << 2 << true << int(SettingsObject::SET_SUCC) << "light 0";
    QTest::newRow("bool ref 0") << "Flag" << 0 << true << int(SettingsObject::SET_SUCC) << "flag 0";
    QTest::newRow("indexed") << "Indexed" << 7 << true << int(SettingsObject::SET_SUCC) << "indexed 3 7";
}

// Runs the same steps for each signature. The entry allows 0 to 9, wide enough for all rows, so a
// failure can only come from the setter and not from the range check.
void TestSettingsFactory::controlSettingForms()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    QFETCH(bool, accept);
    QFETCH(int, result);
    QFETCH(QString, call);

    Controlled object;
    object.accept = accept;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> setting(
        factory.create(name, entry(R"({"enabled": true, "min": 0, "max": 9, "step": 1, "default": 0})"), nullptr));
    QVERIFY(setting);
    QCOMPARE(int(setting->set(value)), result);
    // Compares the whole list: exactly one call, and none from creating the setting.
    QCOMPARE(object.calls, QStringList{call});
    // A refused value is not stored; the setting stays at the default 0 from the entry.
    QCOMPARE(setting->get(), result == SettingsObject::SET_SUCC ? value : 0);
}

void TestSettingsFactory::destroyedObject()
{
    LogCapture log;
    // On the heap, so that it can be destroyed while the settings bound to it live on.
    auto object = std::make_unique<Controlled>();
    TestFactory factory(object.get());
    std::unique_ptr<SettingsObject> level(factory.create("Level", entry(R"({"enabled": true, "max": 9})"), nullptr));
    std::unique_ptr<SettingsObject> path(
        factory.create("Path", entry(R"({"enabled": true, "default": "a"})"), nullptr));
    // Both settings were created while the object existed. From here on a set() has to notice that
    // it is gone instead of calling through a stale pointer.
    object.reset();
    QCOMPARE(int(level->set(2)), int(SettingsObject::SET_ERR_UNDEFINED));
    QVERIFY(log.all().contains("Level: Control object is null!"));
    QCOMPARE(int(path->set(QVariant(QStringLiteral("b")))), int(SettingsObject::SET_ERR_UNDEFINED));
    // The new text "b" could not be applied, so the old one is back.
    QCOMPARE(path->toString(), QStringLiteral("a"));
}

// An option of an enum setting can be chosen in two ways besides its index: by a QVariant holding
// the enumerator, or by the option's text.
void TestSettingsFactory::enumSetting()
{
    Controlled object;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> mode(
        factory.create("Mode", entry(R"({"enabled": true, "default": "High"})"), nullptr));
    QVERIFY(mode);
    QCOMPARE(mode->toString(), QStringLiteral("High"));
    QVERIFY(mode->useStringForTracker());
    // The variant holds the enum type itself, so it is matched as an enumerator. The setter
    // receives Low, number 1.
    QCOMPARE(int(mode->set(QVariant::fromValue(Controlled::Low))), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("mode 1"));
    QCOMPARE(int(mode->set(QVariant(QStringLiteral("Auto")))), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("mode 3"));
    // A text is an option text, never an enumerator number.
    QCOMPARE(int(mode->set(QVariant(QStringLiteral("2")))), int(SettingsObject::SET_ERR_INV_OPT));

    std::unique_ptr<SettingsObject> labelled(
        factory.create("Labelled", entry(R"({"enabled": true, "default": "low"})"), nullptr));
    QCOMPARE(labelled->toString(), QStringLiteral("low"));
    QCOMPARE(labelled->getOptionsAsStringList(), (QStringList{"off", "low", "high", "auto"}));
}

void TestSettingsFactory::enumSubset()
{
    Controlled object;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> mode(
        factory.create("Mode", entry(R"({"enabled": true, "options": ["Off", "High"], "default": "High"})"), nullptr));
    QVERIFY(mode);
    QCOMPARE(mode->getOptionsAsStringList(), (QStringList{"Off", "High"}));
    // The default stays selected at its place in the subset.
    QCOMPARE(mode->toString(), QStringLiteral("High"));
    QCOMPARE(int(mode->set(QVariant::fromValue(Controlled::High))), int(SettingsObject::SET_SUCC));
    // The index within the subset. High is enumerator 2 but stands second in the list, so get()
    // gives 1.
    QCOMPARE(mode->get(), 1);
    QCOMPARE(int(mode->set(QVariant::fromValue(Controlled::Low))), int(SettingsObject::SET_ERR_INV_OPT));

    // Dropping the current option (index above 0) resets to the enumerator 0.
    QCOMPARE(int(mode->set(1)), int(SettingsObject::SET_SUCC));
    // High, at index 1, is missing from the new list, so the selection moves to index 0.
    QVERIFY(mode->setOptions({QStringLiteral("Off")}));
    QCOMPARE(mode->toString(), QStringLiteral("Off"));
    // A text that names no record changes nothing.
    QVERIFY(!mode->setOptions({QStringLiteral("Nope")}));
    QCOMPARE(mode->getOptionsAsStringList(), QStringList{"Off"});
}

// Options that are whole records: texts and defaults go by the label, while the setter gets the
// complete record. The second half checks how a bad record fails the entry and how the initializer
// looks up an index.
void TestSettingsFactory::recordSetting()
{
    Controlled object;
    TestFactory factory(&object);
    JsonPlog plog(false);
    const QJsonValue records = entry(R"({"enabled": true, "unit": "x",
        "options": [{"label": "a", "n": 1}, {"label": "b", "n": 2}, {"label": "c", "n": 3}], "default": "b"})");
    std::unique_ptr<SettingsObject> record(factory.create("Record", records, &plog));
    QVERIFY2(record, qPrintable(plog.getMessages()));
    // The default "b" is matched by label, without the unit, and is the second record: index 1.
    QCOMPARE(record->get(), 1);
    QCOMPARE(record->toString(), QStringLiteral("b x"));
    // With a unit only the full option text matches.
    QCOMPARE(int(record->set(QVariant(QStringLiteral("c")))), int(SettingsObject::SET_ERR_INV_OPT));
    QCOMPARE(int(record->set(QVariant(QStringLiteral("c x")))), int(SettingsObject::SET_SUCC));
    // The number 3 comes from the third record, which shows that the setter was given the record
    // and not its index 2.
    QCOMPARE(object.calls.last(), QStringLiteral("record 3"));

    // Dropping the current record selects the first new one.
    QVERIFY(record->setOptions({QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(record->toString(), QStringLiteral("a x"));
    QCOMPARE(object.calls.last(), QStringLiteral("record 1"));

    // A record of the list invalid: the entry fails naming its index.
    JsonPlog bad(false);
    // The second record has no label, so it is invalid. Counting starts at 0, hence "option 1" in
    // the message.
    QVERIFY(!factory.create("Record", entry(R"({"enabled": true, "options": [{"label": "a"}, {"n": 2}]})"), &bad));
    QVERIFY(bad.getMessages().contains("option 1 is invalid"));

    ControlOptionSettingJsonInitializer<TestRecord> initializer;
    initializer.setup("Record", records, 0, 0, &plog);
    QVERIFY(initializer.isValid());
    // A string is looked up among the labels, a number is taken as the index itself. "c" and 2
    // both give 2; index 3 is one past the last of three records and label "d" is unknown, so both
    // give -1.
    QCOMPARE(initializer.getOptionIndex(QJsonValue("c")), 2);
    QCOMPARE(initializer.getOptionIndex(QJsonValue(2)), 2);
    QCOMPARE(initializer.getOptionIndex(QJsonValue(3)), -1);
    QCOMPARE(initializer.getOptionIndex(QJsonValue("d")), -1);
}

void TestSettingsFactory::simpleOptions()
{
    Controlled object;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> factor(
        factory.create("Factor", entry(R"({"enabled": true, "options": [0.5, 1.5, "x"], "default": 1.5})"), nullptr));
    QVERIFY(factor);
    // An int is an index and not a factor: 2 selects the third option.
    QCOMPARE(int(factor->set(2)), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("factor 0")); // "x" reads as 0
    QCOMPARE(int(factor->set(0)), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("factor 0.5"));

    JsonPlog plog(false);
    // A nested array cannot become a float. One such option fails the whole entry, while the
    // string "x" above was accepted.
    QVERIFY(!factory.create("Factor", entry(R"({"enabled": true, "options": [[1], 2]})"), &plog));
    QVERIFY(plog.getMessages().contains("failed to convert to"));

    std::unique_ptr<SettingsObject> name(
        factory.create("Name", entry(R"({"enabled": true, "options": ["a", "b"]})"), nullptr));
    QCOMPARE(int(name->set(1)), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("name b"));

    // A plain initializer cannot re-configure it; its values stay.
    SettingsObjectJsonInitializer plain;
    plain.setup("Name", entry(R"({"enabled": true})"), 0, 0, nullptr);
    // The plain initializer carries no option values, so load() fails. The next set() succeeds
    // only because the two names from the first entry are still in place.
    QCOMPARE(int(name->load(&plain)), int(SettingsObject::SET_ERR_INV_OPT));
    QCOMPARE(int(name->set(1)), int(SettingsObject::SET_SUCC));
}

// The text is passed to the setter first and is kept only if that accepts it: "/b" is stored,
// while the refused "/c" leaves "/b" in place.
void TestSettingsFactory::stringControl()
{
    Controlled object;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> path(
        factory.create("Path", entry(R"({"enabled": true, "default": "/a"})"), nullptr));
    QVERIFY(path);
    QCOMPARE(int(path->set(QVariant(QStringLiteral("/b")))), int(SettingsObject::SET_SUCC));
    QCOMPARE(object.calls.last(), QStringLiteral("path /b"));
    object.accept = false;
    QCOMPARE(int(path->set(QVariant(QStringLiteral("/c")))), int(SettingsObject::SET_ERR_UNDEFINED));
    QCOMPARE(path->toString(), QStringLiteral("/b"));
}

// The lock set up in the factory acts on a setting made by create(). Signal and setting live in
// one thread and the lock is checked right after the emit, so the test needs no event loop.
void TestSettingsFactory::lockFromSignal()
{
    Controlled object;
    TestFactory factory(&object);
    std::unique_ptr<SettingsObject> level(factory.create("Level", entry(R"({"enabled": true, "max": 9})"), nullptr));
    emit object.busy(true);
    QVERIFY(level->isLocked());
    // The reason is the text given to registerSettingsLock(); the signal itself carries just the
    // bool.
    QCOMPARE(level->getLockReason(), QStringLiteral("Loading..."));
    QCOMPARE(int(level->set(1)), int(SettingsObject::SET_ERR_LOCKED));
    emit object.busy(false);
    QVERIFY(!level->isLocked());
}

void TestSettingsFactory::optionalFlags()
{
    LogCapture log;
    Controlled object;
    TestFactory factory(&object);
    // Registers the settings first, so that "Level" exists when its flag is changed.
    factory.getAvailableSettings();
    QVERIFY(!factory.isOptional("Level"));
    factory.setOptional("Level", true);
    QVERIFY(factory.isOptional("Level"));
    // An unknown name is logged and not added, so isOptional() still answers false.
    factory.setOptional("Missing", true);
    QVERIFY(!factory.isOptional("Missing"));
    QVERIFY(log.all().contains("No setting name 'Missing' exists!"));
}

void TestSettingsFactory::enableCtrl()
{
    Controlled object;
    SettingsObjectJsonInitializer initializer("Enable", entry(R"({"enabled": true, "default": true})"), 0, 0, nullptr);
    // SLOT() only makes a string, so a missing slot goes unnoticed until connect() runs. The
    // creation has to fail with null then, and not return a setting that switches nothing.
    QVERIFY(
        !SettingsFactory::createEnableCtrlSetting(&initializer, &object, SLOT(noSuchSlot(bool)), Qt::DirectConnection));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsFactory)
#include "tst_settingsfactory.moc"
