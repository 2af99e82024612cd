// The setting object: validated sets, locks, resets, options and texts, and
// the text and version settings built on it.
#include "LogCapture.h"
#include "core/Log.h"
#include "settings/SettingsObject.h"
#include "settings/StringSettingsObject.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// Records every value the framework asks it to apply.
class ProbeSetting : public SettingsObject {
public:
    using SettingsObject::SettingsObject;
    // Called by the framework once a value has passed its checks. The value is recorded before the
    // answer is given, so applied tells "refused by the hook" (one entry) from "stopped by a
    // check" (empty).
    bool elaborateSet(int value) override
    {
        applied.append(value);
        return accept;
    }
    QList<int> applied;
    // Cleared by a test to have the hook refuse; the setting then has to keep its old value.
    bool accept = true;
};

} // namespace

// Works on ProbeSetting objects built directly, without a catalogue or factory, so the results
// come from the setting's own rules. Slots ending in _data supply the rows for the slot of the
// same name.
class TestSettingsObject : public QObject {
    Q_OBJECT

private slots:
    void setResults_data();
    void setResults();
    void resultRemarks_data();
    void resultRemarks();
    void stepsAtTheIntLimits_data();
    void stepsAtTheIntLimits();
    void variantSets();
    void optionsAndTexts();
    void lockSequence();
    void lockNeedsSource();
    void resetAndReapply();
    void loadKeepsDisabledValue();
    void jsonWords();
    void textSetting();
    void versionSetting();
};

// The rows cover one gate after the other: enabled, locked, range or wrap, and last the hook. The
// applied column says whether the value got as far as the hook.
void TestSettingsObject::setResults_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stored"); // value afterwards (start 5)
    QTest::addColumn<bool>("applied");

    // Range 0..10, step 2, start 5.
    QTest::newRow("in range") << true << false << false << true << 7 << int(SettingsObject::SET_SUCC) << 7 << true;
    // Setting the current value again is not skipped: the hook runs and the signals are sent as
    // for a new value.
    QTest::newRow("same value again") << true << false << false << true << 5 << int(SettingsObject::SET_SUCC) << 5
                                      << true;
    // The step matters to incr() and decr() only. 3 is not a multiple of 2, yet set() stores it
    // unrounded.
    QTest::newRow("off step is kept") << true << false << false << true << 3 << int(SettingsObject::SET_SUCC) << 3
                                      << true;
    QTest::newRow("above max") << true << false << false << true << 11 << int(SettingsObject::SET_ERR_MAX) << 5
                               << false;
    QTest::newRow("below min") << true << false << false << true << -1 << int(SettingsObject::SET_ERR_MIN) << 5
                               << false;
    QTest::newRow("wrap above") << true << false << true << true << 11 << int(SettingsObject::SET_INFO_WRAP_MIN) << 0
                                << true;
    // Any value past the maximum goes to the minimum. Counting round the 11 values of the range
    // would give 25 mod 11 = 3 instead of 0.
    QTest::newRow("wrap far above is no modulo")
        << true << false << true << true << 25 << int(SettingsObject::SET_INFO_WRAP_MIN) << 0 << true;
    QTest::newRow("wrap below") << true << false << true << true << -1 << int(SettingsObject::SET_INFO_WRAP_MAX) << 10
                                << true;
    QTest::newRow("disabled") << false << false << false << true << 7 << int(SettingsObject::SET_ERR_DISABLED) << 5
                              << false;
    // Both conditions hold, and the result shows that the enabled check comes before the lock
    // check.
    QTest::newRow("disabled and locked") << false << true << false << true << 7 << int(SettingsObject::SET_ERR_DISABLED)
                                         << 5 << false;
    QTest::newRow("locked") << true << true << false << true << 7 << int(SettingsObject::SET_ERR_LOCKED) << 5 << false;
    // The one row where the value is applied but not stored: 7 reaches the hook, which refuses it,
    // and 5 stays.
    QTest::newRow("hook refuses") << true << false << false << false << 7 << int(SettingsObject::SET_ERR_UNDEFINED) << 5
                                  << true;
}

void TestSettingsObject::setResults()
{
    QFETCH(bool, enabled);
    QFETCH(bool, locked);
    QFETCH(bool, wrap);
    QFETCH(bool, accept);
    QFETCH(int, value);
    QFETCH(int, result);
    QFETCH(int, stored);
    QFETCH(bool, applied);

    // Default 5, range 0 to 10, step 2, as the rows assume.
    ProbeSetting setting(QStringLiteral("Gain"), 5, 0, 10, 2, enabled, 0);
    setting.setWrapEnabled(wrap);
    setting.accept = accept;
    // Holds the lock in the locked rows. Locks belong to an object and end with it, so the holder
    // has to live through the whole test.
    QObject holder;
    if (locked)
        setting.setLocked(true, &holder, QStringLiteral("busy"));
    // Attached after the setup, so that only signals of the set() below are counted.
    QSignalSpy valueSpy(&setting, &SettingsObject::valueChanged);
    QSignalSpy optionSpy(&setting, &SettingsObject::currentOptionChanged);

    QCOMPARE(int(setting.set(value)), result);
    QCOMPARE(setting.get(), stored);
    QCOMPARE(!setting.applied.isEmpty(), applied);
    // A wrapped value is a success as well: something was stored and both signals are due, even
    // though the result is not SET_SUCC.
    const bool success = result == SettingsObject::SET_SUCC || result == SettingsObject::SET_INFO_WRAP_MIN ||
        result == SettingsObject::SET_INFO_WRAP_MAX;
    QCOMPARE(valueSpy.count(), success ? 1 : 0);
    QCOMPARE(optionSpy.count(), success ? 1 : 0);
    // Without the check a failed row would read entry 0 of an empty spy.
    if (success)
        QCOMPARE(optionSpy.at(0).at(0).toInt(), stored);

    // incr/decr go through the same path with the step.
    if (result == SettingsObject::SET_SUCC && !wrap) {
        // A known start for the steps: 4 + 2 gives 6, and 6 - 2 gives 4 again. The spies are not
        // consulted any more, so the extra signals do no harm.
        setting.set(4);
        QCOMPARE(int(setting.incr()), int(SettingsObject::SET_SUCC));
        QCOMPARE(setting.get(), 6);
        QCOMPARE(int(setting.decr()), int(SettingsObject::SET_SUCC));
        QCOMPARE(setting.get(), 4);
    }
}

// The words the toasts and logs give a set's result: none where the value
// was stored, wrapped or not.
void TestSettingsObject::resultRemarks_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("remark");
    // A null string and not just an empty one; resultRemarks() checks the difference.
    QTest::newRow("stored") << int(SettingsObject::SET_SUCC) << QString();
    QTest::newRow("wrapped to min") << int(SettingsObject::SET_INFO_WRAP_MIN) << QString();
    QTest::newRow("wrapped to max") << int(SettingsObject::SET_INFO_WRAP_MAX) << QString();
    QTest::newRow("below min") << int(SettingsObject::SET_ERR_MIN) << "Min";
    QTest::newRow("above max") << int(SettingsObject::SET_ERR_MAX) << "Max";
    QTest::newRow("no options") << int(SettingsObject::SET_ERR_NO_OPT) << "no options!";
    QTest::newRow("not an option") << int(SettingsObject::SET_ERR_INV_OPT) << "Invalid index!";
    QTest::newRow("disabled") << int(SettingsObject::SET_ERR_DISABLED) << "setting is disabled!";
    QTest::newRow("refused") << int(SettingsObject::SET_ERR_UNDEFINED) << "undefined error!";
    // A lock has no words of its own here and shares the general remark with a refusal by the
    // hook.
    QTest::newRow("locked") << int(SettingsObject::SET_ERR_LOCKED) << "undefined error!";
    // A number that matches none of the results must still give a remark rather than none, as none
    // would read as success.
    QTest::newRow("outside the enum") << 12 << "undefined error!";
}

void TestSettingsObject::resultRemarks()
{
    QFETCH(int, result);
    QFETCH(QString, remark);
    const QString text = SettingsObject::setResultRemark(SettingsObject::SetResult(result));
    QCOMPARE(text, remark);
    // QString compares a null and an empty string as equal, so the line above would accept ""
    // where null is due.
    QCOMPARE(text.isNull(), remark.isNull());
}

void TestSettingsObject::stepsAtTheIntLimits_data()
{
    // A catalogue range that reaches an end of int: one step from there
    // leaves int, and must count as past the maximum (minimum), not wrap
    // around in the arithmetic.
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stored");
    const int top = std::numeric_limits<int>::max();
    const int bottom = std::numeric_limits<int>::min();
    // The start is one below the largest int and the step is 1000, so the sum does not fit an int.
    // It has to count as above the maximum and leave the value alone.
    QTest::newRow("up past int") << -10 << top << 1000 << top - 1 << true << false << true
                                 << int(SettingsObject::SET_ERR_MAX) << top - 1;
    // The same step with wrapping on: being past the maximum leads to the minimum, -10.
    QTest::newRow("up past int, wrapping")
        << -10 << top << 1000 << top - 1 << true << true << true << int(SettingsObject::SET_INFO_WRAP_MIN) << -10;
    QTest::newRow("down past int") << bottom << 10 << 1000 << bottom + 1 << false << false << true
                                   << int(SettingsObject::SET_ERR_MIN) << bottom + 1;
    QTest::newRow("down past int, wrapping")
        << bottom << 10 << 1000 << bottom + 1 << false << true << true << int(SettingsObject::SET_INFO_WRAP_MAX) << 10;
    // The largest step that still fits: 0 + top is exactly the maximum, so it succeeds. This
    // guards against a check that rejects big steps outright.
    QTest::newRow("largest step to the end")
        << 0 << top << top << 0 << true << false << true << int(SettingsObject::SET_SUCC) << top;
    // Already at the smallest int, so any step down is below the minimum, and this one is as large
    // as an int allows.
    QTest::newRow("largest step down from the end")
        << bottom << top << top << bottom << false << false << true << int(SettingsObject::SET_ERR_MIN) << bottom;
    // Wrapping is on and the step leaves int, but the disabled state is reported first and nothing
    // moves.
    QTest::newRow("disabled at the end") << -10 << top << 1000 << top - 1 << true << true << false
                                         << int(SettingsObject::SET_ERR_DISABLED) << top - 1;
}

void TestSettingsObject::stepsAtTheIntLimits()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(bool, wrap);
    QFETCH(bool, enabled);
    QFETCH(int, result);
    QFETCH(int, stored);
    ProbeSetting setting(QStringLiteral("Depth"), start, min, max, step, true, 0);
    // Done while the setting is still enabled, as it is constructed; the row's own state is
    // applied only afterwards. A disabled setting would refuse the start value.
    QCOMPARE(int(setting.set(start)), int(SettingsObject::SET_SUCC));
    setting.setWrapEnabled(wrap);
    setting.setEnabled(enabled);
    // Drops the start value applied above, so that the list holds only what the step itself
    // applies.
    setting.applied.clear();
    QCOMPARE(int(up ? setting.incr() : setting.decr()), result);
    QCOMPARE(setting.get(), stored);
    // No row steps back onto its own start, so an unchanged value means that the hook was not
    // called.
    QCOMPARE(setting.applied.isEmpty(), stored == start);
}

// A QVariant is read according to the setting: with options a text has to match one of them,
// without options it has to be a number.
void TestSettingsObject::variantSets()
{
    ProbeSetting options(QStringLiteral("Mode"), 0, 0, 1, 1, true,
                         QVariantList{QStringLiteral("a"), QStringLiteral("b")}, 0);
    // "b" is the second option, so index 1 is stored. The unknown "c" below fails and leaves that
    // index in place.
    QCOMPARE(int(options.set(QVariant(QStringLiteral("b")))), int(SettingsObject::SET_SUCC));
    QCOMPARE(options.get(), 1);
    QCOMPARE(int(options.set(QVariant(QStringLiteral("c")))), int(SettingsObject::SET_ERR_INV_OPT));
    QCOMPARE(options.get(), 1);

    ProbeSetting plain(QStringLiteral("Depth"), 0, 0, 20, 1, true, 0);
    QCOMPARE(int(plain.set(QVariant(QStringLiteral("12")))), int(SettingsObject::SET_SUCC));
    QCOMPARE(plain.get(), 12);
    // Text that is no number has nothing to match in a setting without options, hence
    // SET_ERR_NO_OPT and not SET_ERR_INV_OPT as above.
    QCOMPARE(int(plain.set(QVariant(QStringLiteral("twelve")))), int(SettingsObject::SET_ERR_NO_OPT));
    // A stored JSON number comes back as a double.
    QCOMPARE(int(plain.set(QVariant(7.0))), int(SettingsObject::SET_SUCC));
    QCOMPARE(plain.get(), 7);
}

void TestSettingsObject::optionsAndTexts()
{
    LogCapture log;
    // With a unit the text is the value, a space and the unit; the setting without one gives the
    // bare number.
    ProbeSetting unit(QStringLiteral("Gain"), 3, 0, 10, 1, true, QStringLiteral("dB"), 0);
    QCOMPARE(unit.toString(), QStringLiteral("3 dB"));
    ProbeSetting bare(QStringLiteral("Gain"), 3, 0, 10, 1, true, 0);
    QCOMPARE(bare.toString(), QStringLiteral("3"));
    QCOMPARE(bare.getOption(-5), QVariant(3)); // without options: the value
    QVERIFY(bare.getOptionsAsString().isNull());
    // Options cannot be added later to a setting built without them. The call fails and the log
    // names the setting.
    QVERIFY(!bare.setOptions({1}));
    QVERIFY(log.mentions(QStringLiteral("Setting Gain does not have options")));

    // The options 1 and 2 sit at the indexes 0 and 1, so value and index differ. A mix-up of the
    // two shows in the checks below: option value 2 has index 1, and index 2 is out of range.
    ProbeSetting mm(QStringLiteral("Depth"), 0, 0, 1, 1, true, QVariantList{1, 2}, QStringLiteral("mm"), 0);
    QCOMPARE(mm.getOptionsAsString(), QStringLiteral("1 mm,2 mm"));
    QVERIFY(!mm.getOption(-1).isValid());
    QVERIFY(!mm.getOption(2).isValid());
    QCOMPARE(mm.getOptionIndex(2), 1);

    QSignalSpy rangeSpy(&mm, &SettingsObject::rangeChanged);
    QSignalSpy optionsSpy(&mm, &SettingsObject::optionsChanged);
    QVERIFY(mm.setOptions({}));
    // The maximum is the last index, the number of options less one, so an empty list gives -1.
    QCOMPARE(mm.getMax(), -1);
    QCOMPARE(rangeSpy.count(), 0); // the base hook stores the maximum directly
    QCOMPARE(optionsSpy.count(), 1);
    // The value (an index) is not moved: it now points nowhere.
    QCOMPARE(mm.toString(), QStringLiteral(" mm"));
}

// Locks are kept per holder: the setting is free only when the last holder has let go. Taking a
// lock sends notifyLocked, also when the same holder repeats it; letting go sends it only when the
// last lock ends.
void TestSettingsObject::lockSequence()
{
    ProbeSetting setting(QStringLiteral("Workflow"), 0, 0, 3, 1, true, 0);
    QSignalSpy spy(&setting, &SettingsObject::notifyLocked);
    auto a = std::make_unique<QObject>();
    QObject b;

    setting.setLocked(true, a.get(), QStringLiteral("R1"));
    // The same holder again: the new reason is reported, but no second lock is counted, as one
    // release is enough for this holder further down.
    setting.setLocked(true, a.get(), QStringLiteral("R2"));
    setting.setLocked(true, &b, QString());
    // b still holds its lock, so no signal is sent and the count stays at 3.
    setting.setLocked(false, a.get());
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0), (QList<QVariant>{true, QStringLiteral("R1")}));
    QCOMPARE(spy.at(1), (QList<QVariant>{true, QStringLiteral("R2")}));
    QCOMPARE(spy.at(2), (QList<QVariant>{true, QString()}));
    // The last holder lets go: this is the fourth signal, and its first argument is false.
    setting.setLocked(false, &b);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(3).at(0).toBool(), false);
    QVERIFY(!setting.isLocked());

    // Destroying a holder releases its lock.
    setting.setLocked(true, a.get(), QStringLiteral("Loading..."));
    QCOMPARE(int(setting.set(1)), int(SettingsObject::SET_ERR_LOCKED));
    // Nobody calls setLocked(false) here. Without the automatic release, a holder deleted in the
    // middle of its work would block the setting for good.
    a.reset();
    QVERIFY(!setting.isLocked());
    QCOMPARE(int(setting.set(1)), int(SettingsObject::SET_SUCC));
}

void TestSettingsObject::lockNeedsSource()
{
    LogCapture log;
    ProbeSetting setting(QStringLiteral("Workflow"), 0, 0, 3, 1, true, 0);
    // A lock with no holder could never be released, so it is refused and logged instead of being
    // taken.
    setting.setLocked(true, nullptr, QStringLiteral("x"));
    QVERIFY(!setting.isLocked());
    QVERIFY(log.mentions(QStringLiteral("Workflow: a lock needs a source to hold it!")));
}

// Moves value, maximum and enabled state away from how the setting was built, then checks what
// reset() brings back and what reapply() pushes.
void TestSettingsObject::resetAndReapply()
{
    ProbeSetting setting(QStringLiteral("Gain"), 4, 0, 10, 1, true, 0);
    QObject holder;
    setting.set(8);
    setting.setMax(20);
    setting.setEnabled(false);
    setting.setLocked(true, &holder, QStringLiteral("x"));
    // Forgets the 8 from above, so that the list afterwards shows the reset's call alone.
    setting.applied.clear();

    // Disabled and locked: a reset still takes the baseline default.
    setting.reset();
    QCOMPARE(setting.get(), 4);
    QCOMPARE(setting.getMax(), 10);
    QVERIFY(setting.isEnabled());
    QVERIFY(setting.isLocked()); // locks are not reset
    // The default went to the hook exactly once, despite the lock.
    QCOMPARE(setting.applied, QList<int>{4});
    QCOMPARE(int(setting.getUpdatePhase()), int(SettingsObject::PHASE_READY));

    // A hook that refuses the default leaves the value and the phase ready.
    setting.setLocked(false, &holder);
    // Needs the unlock above and the enabled state that the reset restored; otherwise 6 would be
    // refused and the next check would be comparing 4.
    setting.set(6);
    setting.accept = false;
    setting.reset();
    QCOMPARE(setting.get(), 6);
    QCOMPARE(int(setting.getUpdatePhase()), int(SettingsObject::PHASE_READY));

    // reapply pushes the stored value again without checks.
    setting.accept = true;
    setting.setEnabled(false);
    QSignalSpy spy(&setting, &SettingsObject::valueChanged);
    setting.applied.clear();
    QVERIFY(setting.reapply());
    QCOMPARE(setting.applied, QList<int>{6});
    // The signal is sent although the value did not change. A refused reapply, below, sends none.
    QCOMPARE(spy.count(), 1);
    setting.accept = false;
    QVERIFY(!setting.reapply());
    QCOMPARE(spy.count(), 1);
}

void TestSettingsObject::loadKeepsDisabledValue()
{
    // load() keeps the enabled check: an entry that disables the setting
    // leaves the old value in place.
    ProbeSetting setting(QStringLiteral("Gain"), 4, 0, 10, 1, true, 0);
    setting.set(7);
    // The entry holds nothing but "enabled", so the other fields take what the initializer
    // supplies for missing keys.
    SettingsObjectJsonInitializer initializer(&setting, QJsonObject{{"enabled", false}}, nullptr);
    QCOMPARE(int(setting.load(&initializer)), int(SettingsObject::SET_ERR_DISABLED));
    QCOMPARE(setting.get(), 7);
    QVERIFY(!setting.isEnabled());
    // The rest of the entry is taken over even though its value was refused: without "max" the
    // maximum becomes 0, and the kept 7 now lies above it.
    QCOMPARE(setting.getMax(), 0);
}

void TestSettingsObject::jsonWords()
{
    QCOMPARE(SettingsObject::getTrackedByControlJsonOptions(), (QStringList{"none", "system", "user"}));
    QCOMPARE(SettingsObject::getMetadataControlJsonOptions(), (QStringList{"always", "never", "when enabled"}));
    QCOMPARE(SettingsObject::toTrackedByControlFromJson("system"), SettingsObject::TRACKED_BY_SYSTEM);
    // The words are case-sensitive. An unknown one gives the invalid enumerator and not a default,
    // so a reader of a catalogue can tell a slip from a choice.
    QCOMPARE(SettingsObject::toTrackedByControlFromJson("System"), SettingsObject::TRACKED_BY_INVALID);
    QCOMPARE(SettingsObject::toMetadataControlFromJson("sometimes"), SettingsObject::META_INVALID);
    QCOMPARE(SettingsObject::toStringFromMetadataControl(SettingsObject::META_WHEN_ENABLED),
             QStringLiteral("when enabled"));
    // The invalid enumerator has no word, so nothing can be written for it that would later be
    // read as a valid choice.
    QVERIFY(SettingsObject::toStringFromTrackedByControl(SettingsObject::TRACKED_BY_INVALID).isNull());

    ProbeSetting setting(QStringLiteral("Gain"), 0, 0, 1, 1, true, 0);
    setting.setMetaControl(SettingsObject::META_WHEN_ENABLED);
    // "When enabled" follows the enabled state. The setting is then left disabled, so that
    // "always" is seen to ignore that state.
    QVERIFY(setting.includeInMetadata());
    setting.setEnabled(false);
    QVERIFY(!setting.includeInMetadata());
    setting.setMetaControl(SettingsObject::META_ALWAYS);
    QVERIFY(setting.includeInMetadata());
    setting.setMetaControl(SettingsObject::META_NEVER);
    QVERIFY(!setting.includeInMetadata());
}

// A text setting keeps its text as its single option at index 0. A new text replaces that option,
// which is why setting a text also sends optionsChanged.
void TestSettingsObject::textSetting()
{
    StringSettingsObject text(QStringLiteral("TimeZone"), QStringLiteral("A"), 0, SettingsObject::TRACKED_BY_SYSTEM,
                              SettingsObject::META_NEVER);
    QCOMPARE(text.getCurrentOption().toString(), QStringLiteral("A"));
    QCOMPARE(text.toString(), QStringLiteral("A"));
    QCOMPARE(text.getTrackedBy(), SettingsObject::TRACKED_BY_SYSTEM);

    QSignalSpy optionsSpy(&text, &SettingsObject::optionsChanged);
    QSignalSpy currentSpy(&text, &SettingsObject::currentOptionChanged);
    QCOMPARE(int(text.set(QVariant(QStringLiteral("B")))), int(SettingsObject::SET_SUCC));
    QCOMPARE(text.toString(), QStringLiteral("B"));
    QCOMPARE(optionsSpy.count(), 1);
    // The signal carries the text itself and not the index, which is 0 for any text.
    QCOMPARE(currentSpy.at(0).at(0).toString(), QStringLiteral("B"));

    QObject holder;
    text.setLocked(true, &holder);
    QCOMPARE(int(text.set(QVariant(QStringLiteral("C")))), int(SettingsObject::SET_ERR_LOCKED));
    QCOMPARE(text.toString(), QStringLiteral("B"));
    QCOMPARE(optionsSpy.count(), 3); // new text, then the old one back
    // Released again, as the sets by index below would otherwise fail on the lock.
    text.setLocked(false, &holder);

    // An int is an index here too. There is one option, so 0 is accepted and 1 is already above
    // the maximum.
    QCOMPARE(int(text.set(1)), int(SettingsObject::SET_ERR_MAX));
    QCOMPARE(int(text.set(0)), int(SettingsObject::SET_SUCC));
    text.reset();
    QCOMPARE(text.toString(), QStringLiteral("A"));
}

// A read-only text. Another version fails because it is no option; the setting's own text is found
// but then refused when applied, hence two different errors. reapply() fails for the same reason,
// and reset() leaves the text as it was.
void TestSettingsObject::versionSetting()
{
    VersionSetting version(QStringLiteral("QuellmarVersion"), QStringLiteral("2.8.1"));
    QCOMPARE(version.toString(), QStringLiteral("2.8.1"));
    QCOMPARE(int(version.set(QVariant(QStringLiteral("3.0")))), int(SettingsObject::SET_ERR_INV_OPT));
    QCOMPARE(int(version.set(QVariant(QStringLiteral("2.8.1")))), int(SettingsObject::SET_ERR_UNDEFINED));
    QVERIFY(!version.reapply());
    QVERIFY(version.includeInMetadata());
    QCOMPARE(version.getTrackedBy(), SettingsObject::TRACKED_BY_NONE);
    QCOMPARE(version.getCategory(), 6);
    version.reset();
    QCOMPARE(version.toString(), QStringLiteral("2.8.1"));
}

QTEST_GUILESS_MAIN(TestSettingsObject)
#include "tst_settingsobject.moc"
