// Every name the code reads through SettingName is registered on the
// variants it is listed for: by the shipped catalogues that variant loads,
// through their real factories, or by the registry itself. A name that the
// catalogue files spell differently, or no longer carry, is a look-up that
// finds nothing on the unit; here it is a failed row naming it.
#include "CatalogueFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/ScanSettingsFactory.h"
#include "probe/Probe.h"
#include "settings/SettingName.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskBoard.h"
#include "varnisk/CtrlVarnisk.h"

#include <QTest>

#include <vector>

using namespace quellmar::sim;

namespace {

// The scan catalogue binds its settings to the probe's setters, and the
// probe asks the programmable logic for its modules: the simulated board
// stands for both, with no probe plugged in.
struct Board {
    Board()
    {
        addVarniskDevices(board);
        board.install();
        board.prepareRoot();
    }
    ~Board()
    {
        CtrlVarnisk::setInstance(nullptr);
        SigHandler::setInstance(nullptr);
        board.uninstall();
    }

    TestRoot root;
    SimBoard board;
};

class UnpluggedProbe : public Probe {
public:
    UnpluggedProbe() = default;
};

#define QUELLMAR_SETTING_KEY(name) SettingName::name,
const std::vector<SettingKey> c_Common{QUELLMAR_SETTING_NAMES(QUELLMAR_SETTING_KEY)};
const std::vector<SettingKey> c_LiteOnly{QUELLMAR_LITE_SETTING_NAMES(QUELLMAR_SETTING_KEY)};
const std::vector<SettingKey> c_ProOnly{QUELLMAR_PRO_SETTING_NAMES(QUELLMAR_SETTING_KEY)};
#undef QUELLMAR_SETTING_KEY

} // namespace

class TestSettingNames : public QObject {
    Q_OBJECT

private slots:
    void everyNameIsRegistered_data();
    void everyNameIsRegistered();
};

void TestSettingNames::everyNameIsRegistered_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("the Lite variant registers the shared names and its own") << false;
    QTest::newRow("the Pro variant registers the shared names and its own") << true;
}

void TestSettingNames::everyNameIsRegistered()
{
    QFETCH(bool, pro);
    Board bench;
    FakeHost host;
    UnpluggedProbe probe;
    LogCapture log;
    Settings settings{Settings::Environment()};
    // Each variant loads the other catalogues and its own model catalogue.
    const QString otherModel =
        pro ? ModelSettingsFactoryQyrLite::SettingsFile : ModelSettingsFactoryQyrPro::SettingsFile;
    for (const ShippedCatalogue& catalogue : shippedCatalogues()) {
        if (catalogue.file == otherModel)
            continue;
        QVERIFY2(settings.loadSettings(shippedJsonDir() + QLatin1Char('/') + catalogue.file,
                                       std::unique_ptr<SettingsFactory>(catalogue.factory(host))),
                 qPrintable(catalogue.file + "\n" + log.all()));
    }
    settings.loadSettings(shippedJsonDir() + QLatin1Char('/') + ScanSettingsFactory::SettingsFile,
                          std::make_unique<ScanSettingsFactory>(&probe));

    std::vector<SettingKey> expected = c_Common;
    const std::vector<SettingKey>& own = pro ? c_ProOnly : c_LiteOnly;
    expected.insert(expected.end(), own.begin(), own.end());
    QStringList missing;
    for (const SettingKey& name : expected)
        if (!settings.contains(name))
            missing << name.toString();
    QVERIFY2(missing.isEmpty(), qPrintable("Not registered: " + missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestSettingNames)
#include "tst_settingnames.moc"
