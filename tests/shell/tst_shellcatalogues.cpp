// The catalogues the main window loads at start-up, from the resources as
// they are installed below the root, and the start-up re-apply that gives
// their objects the shipped values on the simulated board.
#include "LogCapture.h"
#include "TestRoot.h"

#include "ShellCatalogues.h"
#include "connectivity/DunlithStreamControl.h"
#include "fileoperations/Recording.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "simboard/SimBoard.h"
#include "simboard/VideoIpDevices.h"
#include "utilities/Battery.h"
#include "utilities/SystemMonitor.h"

#include <QTest>

class TestShellCatalogues : public QObject {
    Q_OBJECT

private slots:
    void loadsAndReappliesForEachVariant_data();
    void loadsAndReappliesForEachVariant();
};

void TestShellCatalogues::loadsAndReappliesForEachVariant_data()
{
    QTest::addColumn<QByteArray>("variant");
    QTest::newRow("Lite") << QByteArray("LITE");
    QTest::newRow("Pro") << QByteArray("PRO");
}

void TestShellCatalogues::loadsAndReappliesForEachVariant()
{
    QFETCH(QByteArray, variant);
    TestRoot root;
    using namespace quellmar::sim;
    SimBoard board;
    auto video = std::make_shared<RegisterWindowDevice>(quellmar::c_QyrVideoNode, c_VideoIpWindowSize);
    auto compositor = std::make_shared<CompositorDevice>();
    board.addDevice(video);
    board.addDevice(compositor);
    board.install();
    board.prepareRoot();
    root.addFakeScript("fw_printenv",
                       "case \"$*\" in\n*model_id*) echo model_id=" + variant + " ;;\n*) exit 1 ;;\nesac\n");
    root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray());

    Settings settings{Settings::Environment()};
    ShellCatalogues catalogues;
    LogCapture log;
    QVERIFY2(catalogues.load(&settings), qPrintable(log.all()));
    // The variant's own catalogue, and only that one.
    const bool pro = variant == "PRO";
    QCOMPARE(settings.contains(QStringLiteral("CursorTimeout")), pro);
    QCOMPARE(settings.contains(QStringLiteral("TriangleKeyMap")), !pro);
    for (const char* name : {"GoggleBrightness", "BluetoothTag", "RecordLength", "SystemMonitorUrl",
                             "ShutdownCriterion", "DunlithStream", "Workflow", "DeepPowerDownEnable"})
        QVERIFY2(settings.contains(QLatin1String(name)), name);

    // The variant's logo and state icons are not built yet, so its scale
    // settings refuse ("FSM is nullptr"; the battery's only warns); everything
    // else reaches its object.
    catalogues.reapply(&settings);
    QCOMPARE(log.messagesAt(qlog::error), (QStringList{"FSM is nullptr", "FSM is nullptr"}));
    QVERIFY(log.contains(QStringLiteral("Reapply settings done")));
    QCOMPARE(catalogues.battery()->shutdownCriterion(), Battery::BatLowOrLevel);
    QCOMPARE(catalogues.systemMonitor()->config().updateIntervalMs, 10000);
    QCOMPARE(catalogues.recording()->recordingLength(), 5);
    QVERIFY(catalogues.clockFormat24h());
    QCOMPARE(root.readFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click")), QByteArray("1"));
    // The backlight (80 %) in bits 16 to 24 of the LCD control word. The
    // chroma offsets are probe settings, set when a probe's are: red 20 as
    // 148 in bits 8 to 15 of the compositor's colour register.
    QCOMPARE((video->peek32(0x100) >> 16) & 0x1FF, uint32_t(80 * 256 / 100));
    QCOMPARE(settings.set(QStringLiteral("ChromaRed"), 20, false), Settings::SUCCESS);
    QCOMPARE((compositor->peek32(0x40) >> 8) & 0xFF, uint32_t(148));
    if (pro)
        QCOMPARE(qobject_cast<QyrProModel*>(catalogues.getModel())->cursorTimer().interval(), 5000);
    else
        QCOMPARE(qobject_cast<QyrLiteModel*>(catalogues.getModel())->triKeyAction(), Quellmar::ProgKeyFunc::Snapshot);
    board.uninstall();
}

QTEST_MAIN(TestShellCatalogues)
#include "tst_shellcatalogues.moc"
