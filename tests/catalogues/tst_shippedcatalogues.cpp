// Every shipped catalogue file loads through its real factory without a
// problem, every name the factory registers exists afterwards, and every
// setting applies its shipped value.
#include "CatalogueFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "settings/Settings.h"
#include "settings/TrackingPause.h"

#include <QDir>
#include <QTest>

class TestShippedCatalogues : public QObject {
    Q_OBJECT

private slots:
    void everyFileIsInTheTable();
    void loadsCleanly_data();
    void loadsCleanly();
    void shippedValuesReachTheirObjects();
};

void TestShippedCatalogues::everyFileIsInTheTable()
{
    QStringList known;
    for (const ShippedCatalogue& catalogue : shippedCatalogues())
        known << catalogue.file;
    // The scan catalogue is read by the probe's own test.
    known << QStringLiteral("scanSettings.jsonc");
    const QStringList files = QDir(shippedJsonDir()).entryList({QStringLiteral("*Settings*.jsonc")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& file : files)
        QVERIFY2(known.contains(file), qPrintable(file + " has no factory in the table"));
}

void TestShippedCatalogues::loadsCleanly_data()
{
    QTest::addColumn<int>("row");
    const std::vector<ShippedCatalogue> catalogues = shippedCatalogues();
    for (int i = 0; i < int(catalogues.size()); ++i)
        QTest::newRow(qPrintable(catalogues[size_t(i)].file)) << i;
}

void TestShippedCatalogues::loadsCleanly()
{
    QFETCH(int, row);
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    const ShippedCatalogue catalogue = shippedCatalogues()[size_t(row)];
    const QString path = shippedJsonDir() + QLatin1Char('/') + catalogue.file;

    // The names the factory looks up, taken from a factory of its own.
    std::unique_ptr<SettingsFactory> names(catalogue.factory(host));
    const QStringList expected = names->getAvailableSettings();
    QVERIFY(!expected.isEmpty());

    LogCapture log;
    const bool loaded = settings.loadSettings(path, std::unique_ptr<SettingsFactory>(catalogue.factory(host)));
    QVERIFY2(loaded, qPrintable(log.all()));
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
    QCOMPARE(log.messagesAt(qlog::warning), QStringList());
    for (const QString& name : expected) {
        QVERIFY2(settings.contains(name), qPrintable(name));
        // The shipped default is one the bound object takes.
        SettingsObject* setting = settings.getSetting(name);
        QVERIFY2(setting->get() >= setting->getMin() && setting->get() <= setting->getMax(), qPrintable(name));
    }
}

void TestShippedCatalogues::shippedValuesReachTheirObjects()
{
    TestRoot root;
    root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray());
    FakeHost host;
    Settings settings{Settings::Environment()};
    QStringList names;
    for (const ShippedCatalogue& catalogue : shippedCatalogues()) {
        std::unique_ptr<SettingsFactory> factory(catalogue.factory(host));
        names << factory->getAvailableSettings();
        QVERIFY(settings.loadSettings(shippedJsonDir() + QLatin1Char('/') + catalogue.file,
                                      std::unique_ptr<SettingsFactory>(catalogue.factory(host))));
    }
    // The LCD backlight asks the boot environment; a unit without it
    // refuses, which is the setting's own answer, not the file's.
    names.removeAll(QStringLiteral("LCDBrightness"));
    // As the shell re-applies at start-up: nothing is stored meanwhile.
    const TrackingPause pause(settings.getUserSetting(),
                              TrackingPause::UserScan | TrackingPause::UserSystem | TrackingPause::System,
                              settings.getSystemSettingsTracker());
    LogCapture log;
    for (const QString& name : names)
        QVERIFY2(settings.getSetting(name)->reapply(), qPrintable(name + "\n" + log.all()));
    QVERIFY2(log.messagesAt(qlog::error).isEmpty(), qPrintable(log.all()));

    QCOMPARE(host.battery.shutdownCriterion(), Battery::BatLowOrLevel);
    QCOMPARE(host.battery.firstStage().message, QStringLiteral("Less than 5 minutes remaining"));
    QCOMPARE(host.outputs.nv12Label, QStringLiteral("BT.601 Limited"));
    QCOMPARE(host.recording.recordingLength(), 5);
    QCOMPARE(host.recording.bitrate(), 16384);
    QCOMPARE(host.grid.gridType(), GridItem::TICKS);
    QCOMPARE(host.icon.scale(), 1.0);
    QCOMPARE(host.monitor.config().updateIntervalMs, 10000);
    QVERIFY(host.clock24h);
    QCOMPARE(host.lite.triKeyAction(), Quellmar::ProgKeyFunc::Snapshot);
    QCOMPARE(host.pro.oblongKeyAction(), Quellmar::ProgKeyFunc::KelbryToggle);
    QCOMPARE(host.pro.cursorTimer().interval(), 5000);
    // The key-lock icon's own designed size (the fake scales by 1 + 70 / 100).
    QCOMPARE(host.modelHost.keyLockIcon.scale(), 1.7);
    QCOMPARE(root.readFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click")), QByteArray("1"));
    QVERIFY(host.ai.upload);
    QCOMPARE(host.ai.models.value(0), Quellmar::KelbryModel::None);
    QCOMPARE(host.review->imageDuration, 5);
    QCOMPARE(host.review->statusEnabled, 1);
}

QTEST_MAIN(TestShippedCatalogues)
#include "tst_shippedcatalogues.moc"
