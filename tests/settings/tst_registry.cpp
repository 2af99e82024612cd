// The settings registry: registration and lookup, setting by name with the
// three result codes, catalogue loading with file-wide defaults, the
// worker-thread resets, user folders and persistence across a restart.
#include "RegistryTestSupport.h"
#include "settings/ProbeNameSetting.h"

#include "settings/EnumSettingsObjectJsonInitializer.h"
#include "settings/SafeName.h"
#include "settings/SmallSettings.h"
#include "settings/SystemSettingsTracker.h"
#include "settings/TrackingPause.h"
#include "settings/UserSettings.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Accepts every value, so the outcome of a set on a setting built with it depends on the setting's
// own checks: range, wrap and the enabled flag.
bool noApply(SettingsObject*, int)
{
    return true;
}

// A plain catalogue-style setting of a category, made in code.
SettingsObject* makeSetting(const QString& name, int category, int min = 0, int max = 10, bool wrap = false,
                            bool enabled = true)
{
    // The default is the minimum, so a new setting holds 0 with the standard arguments, and a
    // refused set can be recognised by the value still being 0. The initializer is a local object:
    // the setting can use the pointer during construction but not after this function returns.
    SettingsObjectJsonInitializer init(
        name, QJsonObject{{"enabled", enabled}, {"min", min}, {"max", max}, {"step", 1}, {"default", min}},
        SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER, nullptr);
    auto* setting = new GenericSetting(&init, &noApply, category);
    setting->setWrapEnabled(wrap);
    return setting;
}

// Plain concatenation, so the file lands inside the users folder only if usersDirPath() ends with
// a separator. unsafeNamesRefused builds its paths the same way.
QString systemFile()
{
    return Settings::usersDirPath() + "systemSettings.json";
}

// Records every value it is asked to apply, as "name=value", into a list
// the test shares; refuses one value.
class Recorder : public SettingsObject {
public:
    // Range 0 to 10, step 1 and enabled are fixed for all recorders, so a test has to pick its
    // values in that range. The tracker is set afterwards because the base constructor used here
    // takes no tracking argument.
    Recorder(const QString& name, int category, int def, QStringList* applied,
             TrackedByControl trackedBy = TRACKED_BY_NONE)
        : SettingsObject(name, def, 0, 10, 1, true, category)
        , m_Applied(applied)
    {
        setTrackedBy(trackedBy);
    }
    Recorder(const QString& name, int def, const QString& unit, QStringList* applied)
        : SettingsObject(name, def, 0, 10, 1, true, unit, Quellmar::NormalSetting)
        , m_Applied(applied)
    {
    }
    // The value is recorded before it is judged, so a refused value still shows up in the list.
    // bulkResetsAndApplies depends on that: with refused at 8 it still expects "D=8" among the
    // applied values.
    bool elaborateSet(int value) override
    {
        *m_Applied << QStringLiteral("%1=%2").arg(getName()).arg(value);
        return value != refused;
    }
    // Public so that a test can switch the refusal on and off midway. The starting value -1 lies
    // outside the range 0 to 10, so no value in that range is refused until a test changes it.
    int refused = -1;

private:
    // Borrowed, not owned: the list must be alive whenever a value is applied. Several recorders
    // write into one list, which is how a test sees the order across settings.
    QStringList* m_Applied;
};

} // namespace

// Each test builds its own TestRoot before any Settings, so the root is destroyed after the
// registry that works in it and no test sees the files of another. Qt Test runs the slots in the
// order declared here and feeds a test from the slot of the same name ending in _data.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void builtInSettings();
    void registrationAndOrder();
    void setByName_data();
    void setByName();
    void suspendedSetRestoresTrackers();
    void toggleTrackersRejectsWrongLength();
    void pausesRestoreWhatTheyFound_data();
    void pausesRestoreWhatTheyFound();
    void templateGetWithEnumOption();
    void connectToSettingCallsNow();
    void catalogueWithFileWideDefaults();
    void catalogueWithInvalidWords();
    void catalogueMissingEntries();
    void catalogueUnreadableDeletesFactory();
    void resetsRunOnGuiThreadForWorkers();
    void bulkResetsAndApplies();
    void restoreDefaultsRemovesStoredValues();
    void printSettingsTable();
    void userDirectory();
    void unsafeNamesRefused_data();
    void unsafeNamesRefused();
    void systemValueSurvivesRestart();
    void metadataText();
};

void TestRegistry::builtInSettings()
{
    TestRoot root;
    // Written before the registry is constructed, so the file is there whenever the registry reads
    // it. The padding and the second line are deliberate: the expected value further down is the
    // first line alone, without its surrounding blanks.
    root.writeFile("/build_timestamp", "  2024-01-05 14:03  \nsecond line\n");
    Settings settings(testEnvironment());

    // The names come category by category in the order the categories are asked for, and within a
    // category unsorted: QuellmarVersion stands before BuildTimeStamp. The comparison is exact, so
    // a built-in setting added to one of these four categories must be entered here at its right
    // place.
    QCOMPARE(
        settings.getSettingsNames(QList<Quellmar::SettingsCategory>{
            Quellmar::ExamTypeSetting, Quellmar::UserSetting, Quellmar::VersionSetting, Quellmar::InternalSysSetting}),
        (QStringList{"ExamType", "User", "QuellmarVersion", "QuellmarGitHash", "BuildTimeStamp", "FpgaVersion",
                     "LuaVersion", "ShowWelcomeDialog", "ShowKelbryDisclaimer", "DataPolicy", "Country", "TimeZone",
                     "UpdateDeferredInstallPending", "UpdateDeferredInstallPath", "ModelID", "SerialNumber",
                     "HardwareRev", "ManufactureID", "ProbeName"}));
    QCOMPARE(settings.get("BuildTimeStamp").toString(), QString("2024-01-05 14:03"));
    // The build writes the source revision it was built from.
    const QString hash = settings.get("QuellmarGitHash").toString();
    // Twelve lower-case hexadecimal digits, optionally marked as dirty: "0123456789ab-dirty"
    // matches, a full hash of 40 digits does not. The value is passed as the failure text, since a
    // bare false would not show what was found.
    QVERIFY2(QRegularExpression("^[0-9a-f]{12}(-dirty)?$").match(hash).hasMatch(), qPrintable(hash));
    QCOMPARE(settings.get("FpgaVersion").toString(), QString("01/02/2024 - 03:04:05"));
    QCOMPARE(settings.get("SerialNumber").toString(), QString("QYR-0042"));
    QCOMPARE(settings.get("HardwareRev").toString(), QString("N/A"));
    QCOMPARE(settings.get("ProbeName").toString(), QString("NoProbe"));
    QCOMPARE(settings.getSetting("UpdateDeferredInstallPending")->getTrackedBy(), SettingsObject::TRACKED_BY_SYSTEM);
    QVERIFY(!settings.getSetting("UpdateDeferredInstallPath")->includeInMetadata());
    // Information settings refuse every value.
    QCOMPARE(settings.set("ProbeName", QVariant("NoProbe")), Settings::SET_FAILED);
    // The refusal does not depend on the value offered: ProbeName was just given the very text it
    // already holds and still had to answer SET_FAILED.
    QCOMPARE(settings.set("ModelID", QVariant("LITE")), Settings::SET_FAILED);

    // The countries: that of every locale the library knows, each once, in
    // code-unit order, the whole range of the setting; United States first.
    SettingsObject* country = settings.getSetting("Country");
    QVERIFY(country);
    // Computed from the same Qt library instead of being written out, because the set of countries
    // and their spelling can differ between Qt releases.
    QStringList expected;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry))
        expected << QLocale::countryToString(locale.country());
    // Many locales share a country, for example German and French in Switzerland, so the raw list
    // repeats names. Without this step its size would be too large for the maximum checked below.
    expected.removeDuplicates();
    // Comparing QStrings with operator< goes by code units and ignores the system's language, so
    // the expected order is the same on every machine.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(country->getOptionsAsStringList(), expected);
    QCOMPARE(country->getMin(), 0);
    // The stored value is an index into the options, so with n countries the last valid value is n
    // - 1.
    QCOMPARE(country->getMax(), expected.size() - 1);
    QCOMPARE(country->getDefaultOption().toString(), QString("United States"));
    QCOMPARE(country->getCurrentOption().toString(), QString("United States"));

    // The shell connects the probe's probeChanged to the name setting.
    auto* probeName = qobject_cast<ProbeNameSetting*>(settings.getSetting("ProbeName"));
    QVERIFY(probeName);
    // This call changes a value that set() refuses to touch, so it is the route by which the
    // probe's name gets in. An empty name, as in the second call, is turned back into "NoProbe"
    // and not stored as empty text.
    probeName->handleProbeNameChanged("L7-4");
    QCOMPARE(settings.get("ProbeName").toString(), QString("L7-4"));
    probeName->handleProbeNameChanged(QString());
    QCOMPARE(settings.get("ProbeName").toString(), QString("NoProbe"));
}

void TestRegistry::registrationAndOrder()
{
    TestRoot root;
    Settings settings(testEnvironment());
    LogCapture log;

    // The three names are registered as b, A, a so that the two orders can be told apart:
    // getSettingsNames() keeps the order of registration, while getSettings() returns them sorted
    // as A, a, b.
    SettingsObject* b = makeSetting("b", Quellmar::NormalSetting);
    SettingsObject* upperA = makeSetting("A", Quellmar::NormalSetting);
    SettingsObject* a = makeSetting("a", Quellmar::NormalSetting);
    QVERIFY(settings.addSetting(b));
    QVERIFY(settings.addSetting(upperA));
    QVERIFY(settings.addSetting(a));
    QCOMPARE(b->getOwner(), &settings);

    // A refused setting stays with the caller, which is why this one is held in a unique_ptr. The
    // missing owner checked below confirms that the registry did not take it; if it had, the
    // object could be deleted twice.
    std::unique_ptr<SettingsObject> duplicate(makeSetting("b", Quellmar::NormalSetting));
    QVERIFY(!settings.addSetting(duplicate.get()));
    QVERIFY(log.contains("Setting b already exists!"));
    QCOMPARE(settings.getSetting("b"), b);
    QVERIFY(!duplicate->getOwner());

    QCOMPARE(settings.getSettingsNames(Quellmar::NormalSetting), (QStringList{"b", "A", "a"}));
    // Naming a category twice must not list its settings twice: the result is the same three names
    // as for a single mention.
    QCOMPARE(
        settings.getSettingsNames(QList<Quellmar::SettingsCategory>{Quellmar::NormalSetting, Quellmar::NormalSetting}),
        (QStringList{"b", "A", "a"}));
    QCOMPARE(settings.getSettings(Quellmar::NormalSetting), (QList<SettingsObject*>{upperA, a, b}));

    log.clear();
    // contains() is the silent way to ask, getSetting() the one that logs an error. The log is
    // cleared first so that the empty check covers this call alone and the later count of 1
    // belongs to getSetting().
    QVERIFY(!settings.contains("nothing"));
    QVERIFY(log.messages().isEmpty());
    QVERIFY(!settings.getSetting("nothing"));
    QCOMPARE(log.count("No setting with name nothing found!"), 1);
    QVERIFY(!settings.get("nothing").isValid());
}

void TestRegistry::setByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // The result code travels as a plain int, a type Qt Test can store and print without further
    // registration. In the last column, -1 marks the row whose setting does not exist and
    // therefore has no value to read back.
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("stored");

    QTest::newRow("in range") << "Plain" << QVariant(7) << int(Settings::SUCCESS) << 7;
    QTest::newRow("number as text") << "Plain" << QVariant("3") << int(Settings::SUCCESS) << 3;
    QTest::newRow("below minimum") << "Plain" << QVariant(-1) << int(Settings::SET_FAILED) << 0;
    QTest::newRow("not a number") << "Plain" << QVariant("abc") << int(Settings::SET_FAILED) << 0;
    // Both wrapping rows leave the range 0 to 10 by one step and come out at the opposite end: 11
    // becomes 0 and -1 becomes 10. Wrapping counts as SUCCESS, while the same -1 on "Plain" is a
    // failure.
    QTest::newRow("wraps to minimum") << "Wrapping" << QVariant(11) << int(Settings::SUCCESS) << 0;
    QTest::newRow("wraps to maximum") << "Wrapping" << QVariant(-1) << int(Settings::SUCCESS) << 10;
    // The value offered is 0, which is in range and already held, so being disabled is the one
    // reason left for the failure.
    QTest::newRow("disabled") << "Disabled" << QVariant(0) << int(Settings::SET_FAILED) << 0;
    QTest::newRow("unknown name") << "Nothing" << QVariant(1) << int(Settings::SETTING_DOES_NOT_EXISTS) << -1;
}

void TestRegistry::setByName()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    QFETCH(int, stored);

    TestRoot root;
    Settings settings(testEnvironment());
    settings.addSetting(makeSetting("Plain", Quellmar::NormalSetting));
    settings.addSetting(makeSetting("Wrapping", Quellmar::NormalSetting, 0, 10, true));
    settings.addSetting(makeSetting("Disabled", Quellmar::NormalSetting, 0, 10, false, false));
    LogCapture log;

    QCOMPARE(int(settings.set(name, value)), expected);
    // Integer rows are set a second time through the variant that suspends tracking and must give
    // the same code. By then the setting already holds the value, for example 7, so setting an
    // unchanged value has to count as a success too. The text rows "3" and "abc" skip this call.
    if (value.type() == QVariant::Int)
        QCOMPARE(int(settings.set(name, value.toInt(), true)), expected);
    // Checked after both calls. For the failing rows the expected 0 is the default from
    // makeSetting(), which shows that a refused set leaves the old value alone.
    if (stored >= 0)
        QCOMPARE(settings.getSetting(name)->get(), stored);
    else
        QVERIFY(log.contains("No settings with name 'Nothing' exists!"));
}

void TestRegistry::suspendedSetRestoresTrackers()
{
    TestRoot root;
    Settings settings(testEnvironment());
    settings.addSetting(makeSetting("Plain", Quellmar::NormalSetting));
    UserSettings* user = settings.getUserSetting();
    SystemSettingsTracker* system = settings.getSystemSettingsTracker();

    // Starting states: user scan tracking off, user system tracking on,
    // system tracker on. Each comes back as it was.
    QVERIFY(!user->isScanSettingsTrackingEnabled());
    // The capture starts after the registry is built and the setting is added, so messages from
    // that stage cannot enter the exact list compared below.
    LogCapture log;
    QCOMPARE(settings.set("Plain", 4, true), Settings::SUCCESS);
    QVERIFY(!user->isScanSettingsTrackingEnabled());
    QVERIFY(user->isSystemSettingsTrackingEnabled());
    QVERIFY(system->isTrackingEnabled());
    // Comparing the whole list, not just looking for the two texts, also rules out a second pause,
    // a missing resume or the two in the wrong order.
    QCOMPARE(log.messages().filter("Settings tracker"),
             (QStringList{"Disable Settings tracker", "Reenable Settings tracker"}));

    // An unknown name touches no tracker.
    system->disableSettingsTracking();
    // Cleared after the tracker was switched off by hand, so whatever that step logs is not blamed
    // on the set that follows. With the tracker off beforehand, a set that wrongly resumed
    // tracking would be noticed at the end.
    log.clear();
    QCOMPARE(settings.set("Nothing", 1, true), Settings::SETTING_DOES_NOT_EXISTS);
    QVERIFY(log.messages().filter("Settings tracker").isEmpty());
    QVERIFY(!system->isTrackingEnabled());
}

void TestRegistry::toggleTrackersRejectsWrongLength()
{
    TestRoot root;
    Settings settings(testEnvironment());
    // Everything is switched off first. The rejected lists are full of true, so had one been
    // applied even in part, the two checks at the end would find a tracker running.
    settings.disableSettingsTracking();
    LogCapture log;
    // Two and four entries sit directly on either side of the three that are expected, so both a
    // short and a long list are covered. The empty list returned is the sign of refusal.
    for (QList<bool> list : {QList<bool>{true, true}, QList<bool>{true, true, true, true}}) {
        QVERIFY(settings.toggleTrackers(&list).isEmpty());
        QVERIFY(log.contains(QStringLiteral("Invalid number of elements in the list %1 expected 3!").arg(list.size())));
    }
    QVERIFY(!settings.getSystemSettingsTracker()->isTrackingEnabled());
    QVERIFY(!settings.getUserSetting()->isSystemSettingsTrackingEnabled());
}

void TestRegistry::pausesRestoreWhatTheyFound_data()
{
    // Starting state of the four trackers (scan, exam type, user system,
    // system file) and which of them are paused.
    QTest::addColumn<unsigned>("initial");
    QTest::addColumn<unsigned>("paused");
    // The enumerators combine as bits of one mask. They are converted to unsigned here and in the
    // rows because Qt Test insists that the data has exactly the type its column was declared
    // with.
    const unsigned all =
        TrackingPause::UserScan | TrackingPause::UserExamType | TrackingPause::UserSystem | TrackingPause::System;
    QTest::newRow("all on, scan paused") << all << unsigned(TrackingPause::UserScan);
    QTest::newRow("all on, exam type paused") << all << unsigned(TrackingPause::UserExamType);
    QTest::newRow("all on, all paused") << all << all;
    QTest::newRow("all off, all paused") << 0u << all;
    QTest::newRow("mixed, all paused") << unsigned(TrackingPause::UserScan | TrackingPause::System) << all;
    // Pausing a tracker that is already off: the state must stay at UserSystem both during and
    // after the pause.
    QTest::newRow("mixed, system paused") << unsigned(TrackingPause::UserSystem) << unsigned(TrackingPause::System);
}

void TestRegistry::pausesRestoreWhatTheyFound()
{
    QFETCH(unsigned, initial);
    QFETCH(unsigned, paused);
    TestRoot root;
    Settings settings(testEnvironment());
    UserSettings* user = settings.getUserSetting();
    SystemSettingsTracker* system = settings.getSystemSettingsTracker();
    // Reads the four trackers back into the same bit layout as the test data, so each stage can be
    // checked with one comparison and simple mask arithmetic.
    auto state = [&]() {
        return (user->isScanSettingsTrackingEnabled() ? unsigned(TrackingPause::UserScan) : 0u) |
            (user->isExamTypeSettingsTrackingEnabled() ? unsigned(TrackingPause::UserExamType) : 0u) |
            (user->isSystemSettingsTrackingEnabled() ? unsigned(TrackingPause::UserSystem) : 0u) |
            (system->isTrackingEnabled() ? unsigned(TrackingPause::System) : 0u);
    };
    // Brings all four trackers to a known off state whatever the registry starts with; the exam
    // type is switched off by a call of its own. From there the bits of the row are switched on
    // one by one.
    settings.disableSettingsTracking();
    user->disableExamTypeSettingsTracking();
    if (initial & TrackingPause::UserScan)
        user->enableScanSettingsTracking();
    if (initial & TrackingPause::UserExamType)
        user->enableExamTypeSettingsTracking();
    if (initial & TrackingPause::UserSystem)
        user->enableSystemSettingsTracking();
    if (initial & TrackingPause::System)
        system->enableSettingsTracking();
    QCOMPARE(state(), initial);

    {
        TrackingPause outer(user, paused, system);
        // For "mixed, system paused" this is UserSystem without System, which is UserSystem
        // unchanged; for "all on, all paused" it is 0.
        QCOMPARE(state(), initial & ~paused);
        // wasOn() is true for a tracker that was both running and part of the pause. In the row
        // "all on, exam type paused" scan tracking was running but not paused, so the answer
        // expected is false.
        QCOMPARE(outer.wasOn(TrackingPause::UserScan), bool(initial & paused & TrackingPause::UserScan));
        {
            // A pause inside a pause finds them off and leaves them off.
            const TrackingPause inner(user, paused, system);
            QVERIFY(!inner.wasOn(TrackingPause::UserScan));
        }
        // The inner pause has just been destroyed. Had it switched on everything it covers, and
        // not just what it found running, the trackers would be back on while the outer pause
        // still lasts.
        QCOMPARE(state(), initial & ~paused);
        outer.restore();
        QCOMPARE(state(), initial);
        // Restoring is done once: what changed since stays.
        settings.disableSettingsTracking();
        user->disableExamTypeSettingsTracking();
    }
    // The outer pause is gone by now. It was already restored by hand and the trackers were
    // switched off afterwards, so a destructor that restored again would bring the initial bits
    // back and fail here in every row that started with one on.
    QCOMPARE(state(), 0u);

    // The registry's own pause around a set touches neither the exam type
    // nor anything it did not find on.
    settings.addSetting(makeSetting("Plain", Quellmar::NormalSetting));
    user->enableExamTypeSettingsTracking();
    system->enableSettingsTracking();
    QCOMPARE(settings.set("Plain", 2, true), Settings::SUCCESS);
    // Scan and user system tracking were off before the set and stay off; the system tracker was
    // on and is resumed. A pause that switched everything on afterwards would show up as extra
    // bits.
    QCOMPARE(state(), unsigned(TrackingPause::UserExamType | TrackingPause::System));
}

void TestRegistry::templateGetWithEnumOption()
{
    TestRoot root;
    Settings settings(testEnvironment());
    // The options come from the enum's meta-object, which is why the entry names its default by
    // the key "Aging" and gives neither options nor a range.
    EnumSettingsObjectJsonInitializer init(QMetaEnum::fromType<Quellmar::KelbryModel>());
    init.setup("Model", QJsonObject{{"enabled", true}, {"default", "Aging"}}, SettingsObject::TRACKED_BY_NONE,
               SettingsObject::META_NEVER, nullptr);
    settings.addSetting(new GenericSetting(&init, &noApply, Quellmar::NormalSetting));
    settings.addSetting(makeSetting("Plain", Quellmar::NormalSetting));
    settings.set("Plain", 6);

    // Starts on another enumerator than the expected one, so a get that reported success without
    // writing anything would be caught.
    Quellmar::KelbryModel model = Quellmar::KelbryModel::None;
    QVERIFY(settings.get("Model", model));
    QCOMPARE(model, Quellmar::KelbryModel::Aging);

    LogCapture log;
    // A value the call could not plausibly produce: finding -5 again afterwards proves that a
    // refused get leaves the caller's variable untouched.
    int number = -5;
    QVERIFY(!settings.get("Model", number));
    QCOMPARE(number, -5);
    QVERIFY(log.contains("Value must be of enum type to retrieve the current value of Model"));

    QVERIFY(settings.get("Plain", number));
    QCOMPARE(number, 6);
    // The result is converted to the type of the variable: the same stored 6 is read once as a
    // number and once as text.
    QString text;
    QVERIFY(settings.get("Plain", text));
    QCOMPARE(text, QString("6"));
    QVERIFY(!settings.get("Nothing", number));
}

void TestRegistry::connectToSettingCallsNow()
{
    TestRoot root;
    Settings settings(testEnvironment());
    settings.addSetting(makeSetting("Plain", Quellmar::NormalSetting));

    // The connection is made with a pointer to a member function, so the receiver needs no
    // Q_OBJECT, which a class local to a function could not have anyway. It is declared after the
    // registry and so destroyed first, and QObject then drops its connections.
    struct Receiver : QObject {
        QVariantList seen;
        void take(QVariant value) { seen << value; }
    } receiver;
    // The last argument asks for an immediate call with the current value, hence the 0 before
    // anything was set. The later set must add exactly one more entry, 3.
    QVERIFY(settings.connectToSetting("Plain", &receiver, &Receiver::take, true));
    QCOMPARE(receiver.seen, QVariantList{QVariant(0)});
    settings.set("Plain", 3);
    QCOMPARE(receiver.seen, (QVariantList{QVariant(0), QVariant(3)}));

    LogCapture log;
    QVERIFY(!settings.connectToSetting("Nothing", &receiver, &Receiver::take));
    // The error is attributed to this test, the caller.
    bool attributed = false;
    // The record's source file is compared by its ending, since the folder in front of it depends
    // on how the program was built. Both text and file must match in the same record.
    for (const qlog::Record& record : log.records())
        attributed |=
            record.message == "Setting Nothing not found!" && QString(record.file).endsWith("tst_registry.cpp");
    QVERIFY(attributed);
}

void TestRegistry::catalogueWithFileWideDefaults()
{
    TestRoot root;
    Settings settings(testEnvironment());
    bool deleted = false;
    QVERIFY(settings.loadSettings(
        fixture("catalogue-tracked.jsonc"),
        std::make_unique<TestFactory>(0, QStringList{"Brightness", "Contrast"}, QStringList(), &deleted)));
    // The registry takes ownership through the unique_ptr, and the flag shows that the factory is
    // already gone when loadSettings() returns. Nothing created from it may therefore keep a
    // pointer to it.
    QVERIFY(deleted);

    SettingsObject* brightness = settings.getSetting("Brightness");
    SettingsObject* contrast = settings.getSetting("Contrast");
    QVERIFY(brightness && contrast);
    // This name is not among those the factory was given, so no setting may be registered under
    // it.
    QVERIFY(!settings.contains("NotOffered"));
    QCOMPARE(brightness->get(), 5);
    QCOMPARE(brightness->getTrackedBy(), SettingsObject::TRACKED_BY_SYSTEM);
    QCOMPARE(brightness->getMetaControl(), SettingsObject::META_ALWAYS);
    // The entry's own word wins over the file-wide one.
    QCOMPARE(contrast->getTrackedBy(), SettingsObject::TRACKED_BY_NONE);
    QCOMPARE(contrast->getMetaControl(), SettingsObject::META_ALWAYS);

    // Loaded twice: nothing new is registered, the first objects stay.
    LogCapture log;
    settings.loadSettings(fixture("catalogue-tracked.jsonc"), std::make_unique<TestFactory>());
    QVERIFY(log.contains("Setting Brightness already exists!"));
    // Compared by address: code that obtained the pointer earlier must still be looking at the
    // registered object after a repeated load.
    QCOMPARE(settings.getSetting("Brightness"), brightness);
}

void TestRegistry::catalogueWithInvalidWords()
{
    TestRoot root;
    Settings settings(testEnvironment());
    LogCapture log;
    // The load still succeeds: an unknown word is reported and passed over, and the setting is
    // created regardless.
    QVERIFY(settings.loadSettings(fixture("catalogue-badwords.jsonc"), std::make_unique<TestFactory>()));
    QVERIFY(log.mentions("Invalid value for trackedBy: is 'always' supported are [none,system,user]"));
    QVERIFY(log.mentions("Invalid value for includeInMeta: is 'sometimes' supported are [always,never,when enabled]"));
    // The factory's own defaults stay in force.
    QCOMPARE(settings.getSetting("Brightness")->getTrackedBy(), SettingsObject::TRACKED_BY_NONE);
    QCOMPARE(settings.getSetting("Brightness")->getMetaControl(), SettingsObject::META_NEVER);
}

void TestRegistry::catalogueMissingEntries()
{
    TestRoot root;
    Settings settings(testEnvironment());
    LogCapture log;
    // "Sharpness" is required and absent: created from a null entry, which
    // no setting can be made of; "Hue" is optional and absent: skipped.
    QVERIFY(
        !settings.loadSettings(fixture("catalogue-tracked.jsonc"),
                               std::make_unique<TestFactory>(
                                   0, QStringList{"Brightness", "Contrast", "Hue", "Sharpness"}, QStringList{"Hue"})));
    QVERIFY(log.contains("Failed to create the setting Sharpness of the catalogue catalogue-tracked.jsonc"));
    QVERIFY(!log.mentions("Failed to create the setting Hue"));
    // A failed load is not rolled back. One entry that cannot be created makes the result false,
    // yet the settings that could be created stay registered and usable.
    QVERIFY(settings.contains("Brightness"));
    QVERIFY(settings.contains("Contrast"));
    QVERIFY(!settings.contains("Hue"));
}

void TestRegistry::catalogueUnreadableDeletesFactory()
{
    TestRoot root;
    Settings settings(testEnvironment());
    // One file exists but cannot be parsed, the other does not exist. Both must fail alike and
    // leave nothing registered.
    for (const QString& path : {fixture("Malformed.jsonc"), fixture("does-not-exist.jsonc")}) {
        bool deleted = false;
        QVERIFY(!settings.loadSettings(
            path, std::make_unique<TestFactory>(0, QStringList{"Brightness"}, QStringList(), &deleted)));
        QVERIFY(deleted);
        deleted = false;
        // The overload taking a reference leaves the factory with the caller, so the flag must
        // still be false after the call. The flag is declared before the factory and therefore
        // still exists when the factory's destructor sets it at the end of the round.
        TestFactory kept(0, {"Brightness"}, {}, &deleted);
        QVERIFY(!settings.loadSettings(path, kept));
        QVERIFY(!deleted);
    }
    QVERIFY(!settings.contains("Brightness"));
}

void TestRegistry::resetsRunOnGuiThreadForWorkers()
{
    TestRoot root;
    Settings settings(testEnvironment());
    LogCapture log;
    // Test functions run on the thread of main(), so its id stands for the GUI thread when the log
    // records are compared.
    const unsigned guiThread = qlog::currentThreadId();

    // No users file is loaded, so restoreDefaults fails at its first step
    // and resetUser refuses; both log, and the log record says which thread
    // did the work.
    std::atomic<int> done{0};
    bool restored = true;
    bool reset = true;
    // The two results are plain variables. The worker writes them before the atomic flag, and this
    // thread reads them after the join, so there is no race on them.
    std::thread worker([&]() {
        restored = settings.restoreDefaults();
        reset = settings.resetUser("Nobody");
        done = 1;
    });
    // Waits while processing events. The worker's calls are carried out on this thread, so joining
    // straight away would block the very thread the worker is waiting for, and neither could go
    // on.
    QTRY_VERIFY_WITH_TIMEOUT(done.load() == 1, 30000);
    worker.join();

    QVERIFY(!restored);
    QVERIFY(!reset);
    bool seen = false;
    for (const qlog::Record& record : log.records()) {
        if (record.message == "Fail to delete the user settings json file") {
            seen = true;
            QCOMPARE(record.tid, guiThread);
        }
    }
    // Without this check the thread comparison in the loop would pass unnoticed if the message had
    // not been logged at all.
    QVERIFY(seen);
}

void TestRegistry::bulkResetsAndApplies()
{
    TestRoot root;
    Settings settings(testEnvironment());
    QStringList applied;
    // The defaults 1 to 4 all differ, so a value tells both which setting it belongs to and
    // whether it was reset. One setting each is of the scan and the probe category; A and D are
    // normal ones.
    auto* a = new Recorder("A", Quellmar::NormalSetting, 1, &applied);
    auto* b = new Recorder("B", Quellmar::ScanSetting, 2, &applied);
    auto* c = new Recorder("C", Quellmar::ProbeSetting, 3, &applied);
    auto* d = new Recorder("D", Quellmar::NormalSetting, 4, &applied);
    // Registered in reverse, so a result in the order A, B, C, D can come from sorting by name but
    // not from the order of registration.
    for (SettingsObject* s : std::initializer_list<SettingsObject*>{d, c, b, a})
        settings.addSetting(s);
    auto values = [&]() { return QList<int>{a->get(), b->get(), c->get(), d->get()}; };
    // Moves every value 4 above its default, to 5, 6, 7 and 8, and then empties the list so that
    // it holds just what the following call applies.
    auto setAll = [&]() {
        a->set(5);
        b->set(6);
        c->set(7);
        d->set(8);
        applied.clear();
    };
    LogCapture log;

    // By name: an unknown name is logged and skipped.
    setAll();
    settings.resetSettings(QStringList{"A", "Nothing", "C"});
    QCOMPARE(values(), (QList<int>{1, 6, 3, 8}));
    QCOMPARE(applied, (QStringList{"A=1", "C=3"}));
    QVERIFY(log.contains("No setting with name Nothing found!"));

    // Scan and probe settings only.
    setAll();
    // B and C fall back to 2 and 3, while the normal settings A and D keep the 5 and 8 given to
    // them.
    settings.resetScanSettings();
    QCOMPARE(values(), (QList<int>{5, 2, 3, 8}));

    // Everything, in name order.
    setAll();
    settings.resetAllSettings();
    QCOMPARE(values(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(applied.filter(QRegularExpression("^[ABCD]=")), (QStringList{"A=1", "B=2", "C=3", "D=4"}));

    // Re-applying sends the current values again; one refusal makes the
    // result false but the others are still applied.
    setAll();
    // Three rules in one call: the settings are applied in the order of the list and not by name,
    // the unknown name is skipped, and skipping it does not turn the result false.
    QVERIFY(settings.applySettings(QStringList{"D", "Nothing", "A"}));
    QCOMPARE(applied, (QStringList{"D=8", "A=5"}));
    d->refused = 8;
    applied.clear();
    QVERIFY(!settings.applySettings(QStringList{"D", "A"}));
    QCOMPARE(applied, (QStringList{"D=8", "A=5"}));
    applied.clear();
    QVERIFY(!settings.applyAllSettings());
    QCOMPARE(applied, (QStringList{"A=5", "B=6", "C=7", "D=8"}));
    // A refusal while re-applying changes no stored value: D still holds the 8 that it has just
    // refused.
    QCOMPARE(values(), (QList<int>{5, 6, 7, 8}));

    // Through a factory's names; the caller keeps the factory.
    bool deleted = false;
    {
        TestFactory names(0, {"B", "D"}, {}, &deleted);
        // Resets B and D, the names the factory offers. D's reset goes through although it still
        // refuses 8, because the value applied is its default 4.
        settings.resetSettings(names);
        QVERIFY(!deleted);
    }
    QCOMPARE(values(), (QList<int>{5, 2, 7, 4}));
    // Lifts the refusal so that the last call can succeed. It sends D=4, the value left by the
    // reset just above, and C=7, which has not been touched since setAll().
    d->refused = -1;
    applied.clear();
    TestFactory kept(0, {"C", "D"}, {}, &deleted);
    QVERIFY(settings.applySettings(kept));
    QCOMPARE(applied, (QStringList{"C=7", "D=4"}));
}

void TestRegistry::restoreDefaultsRemovesStoredValues()
{
    TestRoot root;
    Settings settings(testEnvironment());
    QStringList applied;
    settings.addSetting(
        new Recorder("Contrast", Quellmar::NormalSetting, 1, &applied, SettingsObject::TRACKED_BY_USER));
    settings.addSetting(
        new Recorder("Brightness", Quellmar::NormalSetting, 5, &applied, SettingsObject::TRACKED_BY_SYSTEM));
    const QString users = Settings::usersDirPath() + "users.json";
    // Gives the user and the system tracker their files. Without a loaded users file
    // restoreDefaults() fails at its first step, as resetsRunOnGuiThreadForWorkers shows.
    QVERIFY(settings.loadUserSettings(users));
    QVERIFY(settings.loadSystemSettings(systemFile()));
    QCOMPARE(settings.set("Contrast", 8), Settings::SUCCESS); // tracked by user
    QCOMPARE(settings.set("Brightness", 1), Settings::SUCCESS); // tracked by system
    // Saves are not written at the moment of the set, so the pending ones must be forced out
    // before the files are looked for.
    QVERIFY(settings.flushSaves());
    QVERIFY(QFile::exists(users));
    QVERIFY(QFile::exists(systemFile()));
    QVERIFY(settings.isModified(settings.getSetting("Contrast")));
    QVERIFY(settings.isModified(settings.getSetting("Brightness")));

    // A change still on its way to the disk must not bring a file back.
    QCOMPARE(settings.set("Brightness", 0), Settings::SUCCESS);
    QCOMPARE(settings.set("Contrast", 9), Settings::SUCCESS);
    QVERIFY(settings.restoreDefaults());
    // Flushed after the restore on purpose: a save left over from the two sets would be written
    // now and recreate a file. Without this call the files could be missing merely because the
    // write had not happened yet.
    QVERIFY(settings.flushSaves());
    QVERIFY(!QFile::exists(users));
    QVERIFY(!QFile::exists(systemFile()));
    QVERIFY(!settings.isModified(settings.getSetting("Contrast")));
    QVERIFY(!settings.isModified(settings.getSetting("Brightness")));
    QVERIFY(settings.getSystemSettingsTracker()->getTracked().isEmpty());
    // The objects keep their values until the next start.
    QCOMPARE(settings.get("Contrast").toInt(), 9);
    // The last values set, 9 and 0, and not the defaults 1 and 5: restoring removes what is stored
    // but resets no object in the running program.
    QCOMPARE(settings.get("Brightness").toInt(), 0);
}

void TestRegistry::printSettingsTable()
{
    TestRoot root;
    Settings settings(testEnvironment());
    QStringList applied;
    auto* zoom = new Recorder("Zoom", 3, "x", &applied);
    settings.addSetting(zoom);
    // Moves the current value away from the default 3, so that the two columns cannot be mistaken
    // for each other.
    zoom->set(5);
    LogCapture log;
    settings.printSettings();
    const QStringList lines = log.messagesAt(qlog::info);
    // A heading and one row per setting, in the columns Name, Enabled,
    // Default, Minimum, Maximum, Step, Current, Unit and Options, each
    // as wide as its widest entry and a blank.
    QCOMPARE(lines.size(), settings.getAllSettings().size() + 1);
    const QString heading = lines.first();
    QVERIFY2(heading.startsWith("Name "), qPrintable(heading));
    const QStringList columns{"Enabled", "Default", "Minimum", "Maximum", "Step", "Current", "Unit", "Options"};
    QList<int> at;
    for (const QString& column : columns) {
        // Finds where each column starts. The name must follow a blank and end at a word boundary,
        // so a match inside a longer word does not count.
        at << heading.indexOf(QRegularExpression(QStringLiteral("(?<= )%1\\b").arg(column)));
        // Each column must begin to the right of the one before it, and the first to the right of
        // position 0, where Name stands. A column that is not found gives -1 and fails as well.
        QVERIFY2(at.last() > (at.size() > 1 ? at.at(at.size() - 2) : 0), qPrintable(heading));
    }
    QString row;
    for (const QString& line : lines)
        if (line.startsWith("Zoom "))
            row = line;
    QVERIFY2(!row.isEmpty(), qPrintable(lines.join('\n')));
    const QStringList expected{"true", "3", "0", "10", "1", "5", "x"};
    // Cuts the row at the column's start and takes the text up to the next blank, for example "10"
    // under Maximum. A value out of line with its heading gives a blank or a fragment and fails.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(row.mid(at.at(i)).section(' ', 0, 0), expected.at(i));
    QVERIFY(row.mid(at.last()).trimmed().isEmpty()); // no options
    // A row of a setting with options ends with them.
    bool optionsSeen = false;
    for (const QString& line : lines)
        optionsSeen = optionsSeen || (line.startsWith("User ") && line.mid(at.last()).startsWith("User1"));
    QVERIFY2(optionsSeen, qPrintable(lines.join('\n')));

    // Nothing at all below the info threshold.
    qlog::Logger* logger = qlog::get(qlog::c_MainInstance);
    // The threshold belongs to a logger that outlives this test, so it is remembered here and put
    // back at the end; otherwise later tests would run with info messages suppressed.
    const qlog::Severity saved = logger->getMaxSeverity();
    logger->setMaxSeverity(qlog::warning);
    log.clear();
    settings.printSettings();
    QCOMPARE(log.count(), 0);
    logger->setMaxSeverity(saved);
}

void TestRegistry::userDirectory()
{
    TestRoot root;
    Settings settings(testEnvironment());
    LogCapture log;
    const QString name = settings.getCurrentUserName();
    QVERIFY(!name.isEmpty());
    const QString path = settings.getCurrentUserDirPath();
    QCOMPARE(path, QDir(Settings::usersDirPath()).absoluteFilePath(name));
    QVERIFY(QDir(path).exists());
    QCOMPARE(settings.getCurrentUserDirPath(), path);
    // Asking for the path creates the folder when needed. The path was requested twice but the
    // message may appear once, so the second call has to find the existing folder.
    QCOMPARE(log.count("Successfully created user directory " + path), 1);
}

void TestRegistry::unsafeNamesRefused_data()
{
    // Safe as a file name (a probe's), and safe as a user's folder name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<bool>("userSafe");
    QTest::newRow("plain") << "Anna" << true << true;
    QTest::newRow("dots inside") << "L7-4.v2" << true << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("dot") << "." << false << false;
    QTest::newRow("dot dot") << ".." << false << false;
    QTest::newRow("slash") << "/" << false << false;
    QTest::newRow("absolute") << "/etc/passwd" << false << false;
    QTest::newRow("climbs") << "../../etc" << false << false;
    QTest::newRow("inner part") << "a/../b" << false << false;
    // Put together from pieces because a string literal converted to QString would end at the NUL,
    // leaving just "a", which is a safe name.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false << false;
    QTest::newRow("line feed") << "Anna\nBob" << false << false;
    QTest::newRow("tab") << "Anna\t" << false << false;
    QTest::newRow("escape") << "\x1b[2J" << false << false;
    QTest::newRow("delete") << "An\x7fna" << false << false;
    // Given as a QChar because a lone byte 0x85 in a literal is not valid UTF-8 and would not
    // arrive as this character.
    QTest::newRow("C1 control") << QString("An") + QChar(0x85) + "na" << false << false;
    QTest::newRow("accents") << QString::fromUtf8("J\xc3\xb6rg") << true << true;
    // Qt reads a leading ':' as a resource path.
    QTest::newRow("leading colon") << ":x" << false << false;
    QTest::newRow("resource path") << ":/users" << false << false;
    QTest::newRow("colon inside") << "Dr:Vet" << true << true;
    // The users directory's own entries and the names they take for a while.
    QTest::newRow("users file") << "users.json" << true << false;
    QTest::newRow("system file") << "systemSettings.json" << true << false;
    QTest::newRow("proof folder") << "beef-proofs" << true << false;
    QTest::newRow("beef database") << "beef.sqlite" << true << false;
    QTest::newRow("patient database") << "patientdatabase.sqlite" << true << false;
    QTest::newRow("statistics database") << "ai_stats.sqlite" << true << false;
    QTest::newRow("known clients") << "ipc-known-clients.json" << true << false;
    // SQLite keeps its log and journal beside the database under the database's name plus a
    // suffix, so a name built that way is as reserved as the database itself.
    QTest::newRow("write-ahead log") << "beef.sqlite-wal" << true << false;
    QTest::newRow("journal") << "patientdatabase.sqlite-journal" << true << false;
    QTest::newRow("save temporary") << "users.json.Ab3xY9" << true << false;
    QTest::newRow("kept aside") << "systemSettings.json.unreadable-20240101-120000" << true << false;
    // The last three rows mark the limits of the reservation: a reserved name that merely
    // continues with other text is allowed, and upper and lower case are told apart.
    QTest::newRow("longer word") << "beef.sqlite2" << true << true;
    QTest::newRow("other case") << "Users.json" << true << true;
    QTest::newRow("proofs prefix") << "beef-proofs-2" << true << true;
}

void TestRegistry::unsafeNamesRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QFETCH(bool, userSafe);
    QString why;
    // The reason must be filled exactly when the name is refused. Both checks share one variable
    // without clearing it in between; that works because no row is unsafe as a file name yet safe
    // as a user name, so an old reason cannot reach a check that expects none.
    QCOMPARE(Quellmar::isSafeFileName(name, &why), safe);
    QCOMPARE(why.isEmpty(), safe);
    QCOMPARE(Quellmar::isSafeUserName(name, &why), userSafe);
    QCOMPARE(why.isEmpty(), userSafe);

    // A user of that name is refused; its folder is never made.
    TestRoot root;
    Settings settings(testEnvironment());
    settings.loadUserSettings(Settings::usersDirPath() + "users.json");
    LogCapture log;
    QCOMPARE(settings.getUserSetting()->addUser(name), userSafe);
    QCOMPARE(settings.getUserSetting()->getOptionsAsStringList().contains(name), userSafe);
    if (!userSafe)
        QVERIFY(log.mentions("Refused user name"));
    // Limited to names that are a single plain entry. For an empty name or ".." the joined path
    // would be the users folder itself or its parent, which exist anyway and would fail the check
    // for the wrong reason.
    if (safe && !userSafe)
        QVERIFY(!QFileInfo(Settings::usersDirPath() + name).isDir());
}

void TestRegistry::systemValueSurvivesRestart()
{
    TestRoot root;
    {
        // The inner block stands for one run of the program. Nothing flushes the saves by hand, so
        // the file found after the block must have been written by the time the registry was
        // destroyed.
        Settings settings(testEnvironment());
        QVERIFY(settings.loadSettings(fixture("catalogue-tracked.jsonc"), std::make_unique<TestFactory>()));
        settings.loadSystemSettings(systemFile());
        QCOMPARE(settings.set("Brightness", 8), Settings::SUCCESS);
        QCOMPARE(settings.set("Contrast", 3), Settings::SUCCESS); // tracked by none
        QCOMPARE(settings.set("DataPolicy", 1), Settings::SUCCESS);
        // Applied but not saved.
        QCOMPARE(settings.set("UpdateDeferredInstallPending", 1, true), Settings::SUCCESS);
    }
    QVERIFY(QFile::exists(systemFile()));
    {
        Settings settings(testEnvironment());
        QVERIFY(settings.loadSettings(fixture("catalogue-tracked.jsonc"), std::make_unique<TestFactory>()));
        QStringList applied;
        // The catalogue is loaded first, so Brightness is registered when its stored value
        // arrives. The optional list receives the names of the settings that were given a value
        // from the file.
        QVERIFY(settings.loadSystemSettings(systemFile(), &applied));
        QCOMPARE(settings.getSetting("Brightness")->get(), 8);
        // Contrast was set to 3 in the first run but is tracked by none, so it starts again at 1.
        QCOMPARE(settings.getSetting("Contrast")->get(), 1);
        QCOMPARE(settings.getSetting("DataPolicy")->get(), 1);
        // This setting is tracked by the system, yet its 1 was set with tracking suspended. It
        // took effect in the first run and left no trace in the file, so the second run begins
        // with 0.
        QCOMPARE(settings.getSetting("UpdateDeferredInstallPending")->get(), 0);
        QVERIFY(applied.contains("Brightness"));
        QVERIFY(settings.isModified(settings.getSetting("Brightness")));
        QVERIFY(!settings.isModified(settings.getSetting("Contrast")));
    }
}

void TestRegistry::metadataText()
{
    TestRoot root;
    Settings settings(testEnvironment());
    settings.addSetting(makeSetting("Zoom", Quellmar::NormalSetting));
    SettingsObject* shown = makeSetting("Shown", Quellmar::NormalSetting);
    // makeSetting() gives every setting META_NEVER, so a setting has to be opted in to appear.
    // Zoom is left as it was and serves as the counter-check.
    shown->setMetaControl(SettingsObject::META_WHEN_ENABLED);
    settings.addSetting(shown);
    // A name with the delimiter or "=" stays one key.
    SettingsObject* odd = makeSetting("Depth=cm`Scaling", Quellmar::NormalSetting);
    odd->setMetaControl(SettingsObject::META_WHEN_ENABLED);
    settings.addSetting(odd);

    const QString text = settings.getMetaDataString('`', "Metadata", QString());
    const QStringList parts = text.split('`');
    // The title runs straight into CURRENT_TIME with no delimiter between them. The time has the
    // form Jan/05/2024-14:03:00, followed by a dash and some further text that may not be empty.
    QVERIFY(QRegularExpression("^MetadataCURRENT_TIME=[A-Z][a-z]{2}/\\d\\d/\\d{4}-\\d\\d:\\d\\d:\\d\\d-.+$")
                .match(parts.first())
                .hasMatch());
    QStringList names;
    // The first part holds the title and the time and is skipped. From the others the text before
    // the first "=" is the key.
    for (const QString& part : parts.mid(1))
        names << part.section('=', 0, 0);
    // The keys are sorted by name and not listed as registered: builtInSettings shows User
    // registered before BuildTimeStamp, whereas here it has to come after FpgaVersion.
    QVERIFY(names.indexOf("BuildTimeStamp") < names.indexOf("FpgaVersion"));
    QVERIFY(names.indexOf("FpgaVersion") < names.indexOf("User"));
    QVERIFY(names.contains("Shown"));
    QVERIFY(names.contains("Depth_cm_Scaling"));
    // Had the delimiter inside the name been kept, splitting the text would have cut the name in
    // two and produced this word as a key of its own.
    QVERIFY(!names.contains("Scaling"));
    QVERIFY(!names.contains("Zoom"));
    QVERIFY(!names.contains("TimeZone"));
    shown->setEnabled(false);
    // The search text starts with the delimiter so that it matches the whole key and not the end
    // of a longer one. Disabling alone must remove the entry, as the setting is included just
    // while it is enabled.
    QVERIFY(!settings.getMetaDataString('`', "Metadata", QString()).contains("`Shown="));
}

// Runs the tests with a QCoreApplication: no display is needed, but there is an event loop, which
// the worker-thread test relies on.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
