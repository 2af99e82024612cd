// The scan catalogue over the probe on the simulated board: the shipped
// "scanSettings.jsonc" creates every setting, the settings reach the probe
// scripts, the wavelet stage and the scan converter, the frame-rate limits
// are linked, and a null probe registers nothing.
#include "ProbeBench.h"

#include "catalogues/ScanSettingsFactory.h"

#include "core/RootPath.h"
#include "settings/SettingsObject.h"
#include "varnisk/ScanConverter.h"

#include <QTest>

namespace {

// The load test looks up each of these names, so a setting that goes missing from the catalogue or
// the factory fails by name. The check runs one way: a setting added to the catalogue but not to
// this list goes unnoticed.
const QStringList c_Names = {"AdvancedScanSettings",
                             "MultiBeam",
                             "Depth",
                             "Frequency",
                             "LineDensity",
                             "ScanDirection",
                             "UltraSoundAlignment",
                             "MinFrameRate",
                             "MaxFrameRate",
                             "ExtendedFieldOfView",
                             "THI",
                             "Gain",
                             "NearGain",
                             "FarGain",
                             "TGC1",
                             "TGC2",
                             "TGC3",
                             "TGC4",
                             "TGC5",
                             "TGC6",
                             "TGC7",
                             "TGC8",
                             "Enhance",
                             "SoundVelocity",
                             "Persistence",
                             "TxFocus",
                             "Synthetic",
                             "IdleDetectEnable",
                             "IdleDetectNllThreshold",
                             "IdleDetectFramesIdle",
                             "IdleDetectFramesAnatomy",
                             "IdleDetectFrameRate",
                             "Wavelet",
                             "Contrast",
                             "Gamma",
                             "Sigmoid"};

QString catalogue()
{
    return Quellmar::rootPath("/usr/share/quellmar/resources/json/" + ScanSettingsFactory::SettingsFile);
}

} // namespace

// Qt Test runs the private slots in the order of declaration. Each one builds its own ProbeBench,
// so no test relies on settings loaded by an earlier one.
class TestScanSettings : public QObject {
    Q_OBJECT

private slots:
    void shippedCatalogueLoads();
    void settingsReachTheirTargets();
    void nullProbeRegistersNothing();
};

void TestScanSettings::shippedCatalogueLoads()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    // The factory is handed over by unique_ptr, while the probe stays a plain pointer. If the load
    // fails, the captured log becomes the failure text.
    QVERIFY2(bench.settings.loadSettings(catalogue(), std::make_unique<ScanSettingsFactory>(probe)),
             qPrintable(bench.capture.all()));
    for (const QString& name : c_Names)
        QVERIFY2(bench.settings.getSetting(name), qPrintable(name));
}

void TestScanSettings::settingsReachTheirTargets()
{
    ProbeBench bench;
    Probe* probe = bench.attached();
    QVERIFY(probe);
    QVERIFY(bench.settings.loadSettings(catalogue(), std::make_unique<ScanSettingsFactory>(probe)));
    // TGC3 is the probe's TGC index 2, the third slider register.
    QCOMPARE(bench.settings.getSetting("TGC3")->set(12), SettingsObject::SET_SUCC);
    // Index 2 lies 8 bytes past the first slider register, so the registers are 4 bytes apart:
    // 0x100200 + 2 * 4 = 0x100208.
    QCOMPARE(ProbeBench::reg(0x100200 + 8), 12u);
    QCOMPARE(bench.settings.getSetting("Gain")->set(33), SettingsObject::SET_SUCC);
    QCOMPARE(ProbeBench::reg(0x100014), 33u);
    // The scripts refuse a gain above 90: the setting keeps its value.
    QVERIFY(bench.settings.getSetting("Gain")->set(95) != SettingsObject::SET_SUCC);
    // Still 33 from the accepted set, which rules out both 95 written through and a clamp to 90.
    QCOMPARE(ProbeBench::reg(0x100014), 33u);
    // The minimum frame rate's option 15 makes 16 the lowest maximum.
    SettingsObject* minimum = bench.settings.getSetting("MinFrameRate");
    QCOMPARE(minimum->set(QVariant(15)), SettingsObject::SET_SUCC);
    // Nothing sets MaxFrameRate here: its lower bound moves through the link alone, to 15 + 1 =
    // 16.
    QCOMPARE(bench.settings.getSetting("MaxFrameRate")->getMin(), 16);
    // Gray map: Gamma 50 hands 1.5, Contrast 50 0.5, Sigmoid 25 2.5.
    QCOMPARE(bench.settings.getSetting("Gamma")->set(50), SettingsObject::SET_SUCC);
    QCOMPARE(bench.settings.getSetting("Contrast")->set(50), SettingsObject::SET_SUCC);
    QCOMPARE(bench.settings.getSetting("Sigmoid")->set(25), SettingsObject::SET_SUCC);
    QList<unsigned char> map;
    // The converter is reached through the process-wide instance, not through the bench. The map
    // is read only after all three sets, since it depends on each of them.
    CtrlVarnisk::Instance()->getScanConverter()->getGrayMap(map);
    // The arguments run contrast, gamma, sigmoid, not in the order set above. The three values
    // differ, so a setting wired to the wrong parameter would not pass unnoticed.
    QCOMPARE(map, ScanConverter::grayTable(0.5f, 1.5f, 2.5f));
}

void TestScanSettings::nullProbeRegistersNothing()
{
    // Built before the factory, so that its capture is already in place when the message about
    // Depth is logged.
    ProbeBench bench;
    ScanSettingsFactory factory(nullptr);
    const QStringList available = factory.getAvailableSettings();
    QVERIFY(bench.capture.contains("Controllable object for Depth setting is nullptr!"));
    QVERIFY(!available.contains("Depth"));
    QVERIFY(!available.contains("TGC8"));
    // Contrast and Wavelet do not need the probe, so they stay available without one.
    QVERIFY(available.contains("Contrast"));
    QVERIFY(available.contains("Wavelet"));
}

QTEST_MAIN(TestScanSettings)
#include "tst_scansettings.moc"
