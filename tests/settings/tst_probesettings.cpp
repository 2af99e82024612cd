// Probe description files: loading (the good file and each error path), the
// exam types and their order, applying values with every refusal, the
// probe restart chain, and that scan-setting tracking comes back as it was.
#include "RegistryTestSupport.h"

#include "settings/ExamTypeSetting.h"
#include "settings/ProbeSettingsLoader.h"
#include "settings/UserSettings.h"

#include <QJsonArray>
#include <QTest>

namespace {

// A registry with the scan catalogue of the fixtures and the fixture folder
// as probe-file directory.
struct ProbeRig {
    ProbeRig()
        : settings(testEnvironment())
    {
        settings.setProbeControl(&probe);
        settings.loadSettings(
            fixture("catalogue-scan.jsonc"),
            std::make_unique<TestFactory>(Quellmar::ScanSetting,
                                          QStringList{"Gain", "Depth", "Frequency", "Synthetic", "Power", "MultiBeam"},
                                          QStringList(), nullptr, &probe));
        settings.setProbeJsonDir(fixture(QString()));
        // What the shell's scan catalogue does: create the probe file's
        // multi-beam setting with its own initializer, bound to the probe.
        settings.getProbeSettingsLoader()->setScanSettingsFactory([this]() -> std::unique_ptr<SettingsFactory> {
            return std::make_unique<TestFactory>(Quellmar::ScanSetting, QStringList{"MultiBeam"}, QStringList{},
                                                 nullptr, &probe);
        });
    }
    int value(const QString& name) { return settings.getSetting(name)->get(); }
    QVariant option(const QString& name) { return settings.get(name); }

    TestRoot root;
    FakeProbe probe;
    Settings settings;
};

} // namespace

class TestProbeSettings : public QObject {
    Q_OBJECT

private slots:
    void loadsGoodFile();
    void loadErrors_data();
    void loadErrors();
    void refusalsAreReported();
    void examTypeOrdering();
    void probeChangeSelectsDefaultAndRestarts();
    void scanResetEndsWithFormatsApplied();
    void restartStopsAtFirstFailure();
    void trackingRestored_data();
    void trackingRestored();
    void dummyLoaderAppliesNothing();
    void multiBeamOptions();
};

void TestProbeSettings::loadsGoodFile()
{
    ProbeRig rig;
    LogCapture log;
    QVERIFY(rig.settings.getProbeSettingsLoader()->loadSettings("L7-4"));

    QCOMPARE(rig.settings.getProbeName(), QString("L7-4"));
    QVERIFY(log.mentions("\"Name\": \"L7\" but should be L7-4"));
    QVERIFY(log.contains("Probe version is 1.5"));
    QCOMPARE(rig.value("Gain"), 20);
    QCOMPARE(rig.option("Depth").toInt(), 6);
    QCOMPARE(rig.settings.getSetting("Depth")->getOptionsAsStringList(), (QStringList{"4", "6", "8", "10"}));
    // The implicit entries replace the file's own "Frequency".
    QCOMPARE(rig.settings.getSetting("Frequency")->getOptionsAsStringList(), (QStringList{"Pen", "Gen", "Res"}));
    QCOMPARE(rig.option("Frequency").toString(), QString("Pen"));
    QCOMPARE(rig.settings.getSetting("Synthetic")->getMax(), 3);
    const QStringList categories = log.messages().filter(QRegularExpression("^Category "));
    QCOMPARE(categories, (QStringList{"Category Author", "Category Notes"}));
}

void TestProbeSettings::loadErrors_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "NoSuchProbe" << false << "does not exists!";
    QTest::newRow("malformed") << "Malformed" << false << "Malformed.jsonc";
    QTest::newRow("no version") << "NoVersion" << true << "Probe version is -1";
    QTest::newRow("no scan settings") << "NoScan" << true << "Category ProbeConfig";
    QTest::newRow("climbs out") << "../registry/L7-4" << false << "Refusing to load probe settings";
    QTest::newRow("absolute") << "/etc/passwd" << false << "Refusing to load probe settings";
    QTest::newRow("empty") << "" << false << "Refusing to load probe settings";
    QTest::newRow("dot dot") << ".." << false << "Refusing to load probe settings";
}

void TestProbeSettings::loadErrors()
{
    QFETCH(QString, probe);
    QFETCH(bool, result);
    QFETCH(QString, message);

    ProbeRig rig;
    QVERIFY(rig.settings.getProbeSettingsLoader()->loadSettings("L7-4"));
    LogCapture log;
    QCOMPARE(rig.settings.getProbeSettingsLoader()->loadSettings(probe), result);
    QVERIFY2(log.mentions(message), qPrintable(log.messages().join('\n')));
    if (!result) {
        // A failed load leaves the previous probe in place.
        QCOMPARE(rig.settings.getProbeName(), QString("L7-4"));
        QCOMPARE(rig.settings.getExamTypeSetting()->getOptionsAsStringList().size(), 4);
        QCOMPARE(rig.value("Gain"), 20);
    }
    if (probe == "NoVersion")
        QVERIFY(log.mentions("Version"));
    if (probe == "NoScan")
        QCOMPARE(rig.value("Gain"), 20); // nothing applied
}

void TestProbeSettings::refusalsAreReported()
{
    ProbeRig rig;
    LogCapture log;
    QVERIFY(!rig.settings.getProbeSettingsLoader()->loadSettings("BadValues"));
    QVERIFY(log.contains("Setting Gain to 250 failed due to overflow"));
    QVERIFY(log.contains("Setting Depth to 5 failed due to invalid option"));
    QVERIFY(log.contains("Settings Missing does not exist!"));
    QVERIFY(log.contains("Setting Power is disabled"));
    // An empty "BMode" leaves "Frequency" disabled.
    QVERIFY(!rig.settings.getSetting("Frequency")->isEnabled());
    // Every other entry was still applied.
    QCOMPARE(rig.value("Gain"), 10);
}

void TestProbeSettings::examTypeOrdering()
{
    ProbeRig rig;
    LogCapture log;
    QVERIFY(rig.settings.getProbeSettingsLoader()->loadSettings("L7-4"));
    ExamTypeSetting* examType = rig.settings.getExamTypeSetting();
    // Indexed ones first by index, then the rest by name; "Broken" is no
    // object and an "index" written as text is no index.
    QCOMPARE(examType->getOptionsAsStringList(), (QStringList{"Cow", "Heifer", "Bull", "Calf"}));
    QCOMPARE(examType->getDefaultExamType(), QString("Calf"));
    QCOMPARE(examType->getDefault(), 3);
    QVERIFY(examType->isWrapEnabled());
    QVERIFY(log.contains("Remove invalid Exam type Broken"));
    QVERIFY(log.contains("Remove non-setting 'Colour' from Exam type 'Cow'"));
    QVERIFY(!log.mentions("Remove non-setting 'index'"));
    QVERIFY(!rig.settings.getProbeSettingsLoader()->getExamTypes().value("Heifer").contains("index"));

    ExamTypeCompare compare(QJsonObject{{"A", QJsonObject{{"index", 2}}},
                                        {"B", QJsonObject{{"index", 2}}},
                                        {"C", QJsonObject{{"index", 1.5}}},
                                        {"D", QJsonObject{{"index", 1e300}}},
                                        {"E", QJsonObject{{"index", 2147483648.0}}},
                                        {"F", QJsonObject{{"index", -1e300}}}});
    QVERIFY(compare.compare("A", "B"));
    QVERIFY(!compare.compare("B", "A"));
    QVERIFY(compare.compare("B", "C"));
    // Numbers beyond int are no index either: they sort by name after the
    // indexed ones.
    for (const char* outside : {"D", "E", "F"}) {
        QVERIFY(compare.compare("B", outside));
        QVERIFY(!compare.compare(outside, "B"));
    }
    QVERIFY(compare.compare("D", "E"));
    QVERIFY(compare.compare("E", "F"));

    // Setting by name applies the exam type after a reset and the probe's
    // scan settings; wrapping past the end selects the first.
    QCOMPARE(rig.settings.setExamType("Heifer"), Settings::SUCCESS);
    QCOMPARE(rig.value("Gain"), 40);
    QCOMPARE(rig.settings.getExamTypeName(), QString("Heifer"));
    QCOMPARE(examType->set(4), SettingsObject::SET_INFO_WRAP_MIN);
    QCOMPARE(rig.settings.getExamTypeName(), QString("Cow"));
    QCOMPARE(rig.value("Gain"), 30);
    QCOMPARE(rig.settings.setExamType("Pony"), Settings::SET_FAILED);
}

void TestProbeSettings::probeChangeSelectsDefaultAndRestarts()
{
    ProbeRig rig;
    rig.probe.setAutoApplyFormat(true);
    LogCapture log;
    rig.settings.probeChanged("L7-4");
    QVERIFY(log.contains("Apply default exam type Calf"));
    QCOMPARE(rig.settings.getExamTypeName(), QString("Calf"));
    QCOMPARE(rig.value("Gain"), 50);
    QCOMPARE(rig.probe.calls, QStringList{"restart user-switch"});
    QVERIFY(rig.probe.getAutoApplyFormat());

    // Without automatic format application no scan state changes.
    rig.probe.calls.clear();
    rig.probe.setAutoApplyFormat(false);
    rig.settings.probeChanged("L7-4");
    QVERIFY(rig.probe.calls.isEmpty());
    QVERIFY(!rig.probe.getAutoApplyFormat());
}

void TestProbeSettings::scanResetEndsWithFormatsApplied()
{
    // The reset re-applies the format through the probe-change handling
    // even when automatic application was off when it began.
    ProbeRig rig;
    rig.probe.attached = "L7-4";
    rig.probe.setAutoApplyFormat(false);
    rig.settings.resetCurrentUserScanSettings();
    QVERIFY(rig.probe.getAutoApplyFormat());
    QCOMPARE(rig.probe.calls, QStringList{"restart user-switch"});
}

void TestProbeSettings::restartStopsAtFirstFailure()
{
    // A failed restart leaves the settings applied and the flag as found;
    // the exam-type change names its own occasion.
    ProbeRig rig;
    rig.probe.restartOk = false;
    rig.settings.probeChanged("L7-4");
    QCOMPARE(rig.probe.calls, QStringList{"restart user-switch"});
    QVERIFY(rig.probe.getAutoApplyFormat());
    QCOMPARE(rig.settings.getExamTypeName(), QString("Calf"));

    rig.probe.calls.clear();
    QCOMPARE(rig.settings.setExamType("Cow"), Settings::SUCCESS);
    QCOMPARE(rig.probe.calls, QStringList{"restart exam-type change"});
    QVERIFY(rig.probe.getAutoApplyFormat());

    // A registry without a probe applies the settings and restarts nothing.
    Settings alone(testEnvironment());
    alone.setProbeJsonDir(fixture(QString()));
    alone.probeChanged("L7-4");
    QCOMPARE(alone.getProbeName(), QString("L7-4"));
}

void TestProbeSettings::trackingRestored_data()
{
    QTest::addColumn<bool>("trackingBefore");
    QTest::newRow("off stays off") << false;
    QTest::newRow("on stays on") << true;
}

void TestProbeSettings::trackingRestored()
{
    QFETCH(bool, trackingBefore);
    ProbeRig rig;
    UserSettings* user = rig.settings.getUserSetting();
    if (trackingBefore)
        user->enableScanSettingsTracking();
    else
        user->disableScanSettingsTracking();

    rig.settings.probeChanged("L7-4");
    QCOMPARE(user->isScanSettingsTrackingEnabled(), trackingBefore);
    QCOMPARE(rig.settings.setExamType("Cow"), Settings::SUCCESS);
    QCOMPARE(user->isScanSettingsTrackingEnabled(), trackingBefore);
    QVERIFY(rig.settings.getProbeSettingsLoader()->loadSettings("L7-4"));
    QCOMPARE(user->isScanSettingsTrackingEnabled(), trackingBefore);
    QVERIFY(user->isExamTypeSettingsTrackingEnabled());
}

void TestProbeSettings::dummyLoaderAppliesNothing()
{
    ProbeRig rig;
    DummyProbeSettingsLoader dummy(&rig.settings);
    dummy.setJsonPath(fixture(QString()));
    QVERIFY(dummy.loadSettings("L7-4"));
    QCOMPARE(rig.value("Gain"), 10);
    QCOMPARE(rig.settings.getSetting("Depth")->getOptionsAsStringList(), (QStringList{"4", "6"}));
    QCOMPARE(rig.settings.getExamTypeSetting()->getOptionsAsStringList(),
             (QStringList{"Cow", "Heifer", "Bull", "Calf"}));
}

void TestProbeSettings::multiBeamOptions()
{
    ProbeRig rig;
    QVERIFY(rig.settings.getProbeSettingsLoader()->loadSettings("L7-4"));
    auto* multiBeam = qobject_cast<MBScanSetting*>(rig.settings.getSetting("MultiBeam"));
    QVERIFY(multiBeam);
    QCOMPARE(multiBeam->getOptionsAsStringList(), (QStringList{"off", "Wide"}));
    rig.probe.angles.clear();
    QCOMPARE(multiBeam->set(1), SettingsObject::SET_SUCC);
    QCOMPARE(multiBeam->set(0), SettingsObject::SET_SUCC);
    QCOMPARE(rig.probe.angles, (QList<QVector<float>>{{-10.f, 0.f, 10.f}, {}}));
    QCOMPARE(multiBeam->set(2), SettingsObject::SET_ERR_MAX);

    // Option lists that do not match the option objects are refused.
    LogCapture log;
    QVERIFY(!multiBeam->elaborateOptions(QVariantList{"Wide", "off"}));
    QVERIFY(log.contains("MB Options [0] mismatch: is Wide expected off"));
    QVERIFY(multiBeam->elaborateOptions(QVariantList{}));
    QVERIFY(multiBeam->getMBOptions().isEmpty());

    // A type that differs only in case makes the whole entry fail.
    MBScanSettingsInitializer bad;
    QVERIFY(bad.setup(multiBeam,
                      QJsonObject{{"enabled", true},
                                  {"options",
                                   QJsonArray{QJsonObject{{"MBType", "off"}},
                                              QJsonObject{{"MBType", "anglecompounding"}, {"Name", "N"}}}}},
                      nullptr) != SettingsObject::SET_ERR_INV_OPT);
    QVERIFY(multiBeam->getMBOptions().isEmpty());
    QVERIFY(log.mentions("Invalid multi-beam option at (1): 'Name'"));
}

QTEST_GUILESS_MAIN(TestProbeSettings)
#include "tst_probesettings.moc"
