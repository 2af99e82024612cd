// What the shell hands the settings registry: the device's information
// texts on the simulated board, and the probe, the scan catalogue, the
// remote-control server and the restart that the registry drives without
// naming them.
#include "LogCapture.h"
#include "TestRoot.h"

#include "DeviceEnvironment.h"
#include "catalogues/ScanSettingsFactory.h"
#include "connectivity/IpcServer.h"
#include "core/Resources.h"
#include "probe/Probe.h"
#include "settings/ScanSetting.h"
#include "settings/Settings.h"
#include "settings/UserSettings.h"
#include "sighandler/SigHandler.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskBoard.h"
#include "varnisk/CtrlVarnisk.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace quellmar::sim;

namespace {

// A probe that reports its name and accepts every step.
class AttachedProbe : public Probe {
public:
    AttachedProbe() { Probe::setInstance(this); }
    ~AttachedProbe() override { Probe::setInstance(nullptr); }
    QString getAttachedProbe() override { return name; }
    bool applyFormat() override { return true; }
    bool setState(ScanState state, bool) override
    {
        states << state;
        return true;
    }
    bool resetIdleDetection() override { return true; }
    QString getLuaVersion() override { return QStringLiteral("scripts 7.1"); }
    int setAngleCompounding(float*, int count) override
    {
        compounding << count;
        return 0;
    }

    QString name;
    QList<int> states;
    QList<int> compounding;
};

struct Board {
    Board()
    {
        addVarniskDevices(board);
        board.install();
        board.prepareRoot();
        // fw_printenv as the boot environment's tool answers it.
        root.addFakeScript("fw_printenv",
                           "case \"$*\" in\n"
                           "*model_id*) echo model_id=PRO ;;\n"
                           "*serial*) echo serial=QYR-1234 ;;\n"
                           "*) exit 1 ;;\n"
                           "esac\n");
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

} // namespace

class TestWiring : public QObject {
    Q_OBJECT

private slots:
    void deviceEnvironmentTexts();
    void probeDrivesRegistry();
    void remoteControlServerStartsOnce();
    void removingCurrentUserRestarts();
    void configurationDumpReadsRegistry();
};

void TestWiring::deviceEnvironmentTexts()
{
    Board bench;
    AttachedProbe probe;
    probe.name = "L7.5";
    Settings settings(deviceSettingsEnvironment());
    // The simulated bitstream's stamp, in the registry's own format.
    QCOMPARE(settings.get("FpgaVersion").toString(), QString("07/30/2026 - 12:17:06"));
    // The probe scripts' texts wait for the scripts, which are deciphered
    // while the services are built: they come with the step made for them.
    QCOMPARE(settings.get("LuaVersion").toString(), QString());
    QCOMPARE(settings.get("ProbeName").toString(), QString("NoProbe"));
    QSignalSpy versionShown(settings.getSetting("LuaVersion"), &SettingsObject::currentOptionChanged);
    wireProbeTexts(&settings, &probe);
    QCOMPARE(settings.get("LuaVersion").toString(), QString("scripts 7.1"));
    QCOMPARE(settings.get("ProbeName").toString(), QString("L7.5"));
    QCOMPARE(versionShown.count(), 1);
    QCOMPARE(settings.get("ModelID").toString(), QString("PRO"));
    QCOMPARE(settings.get("SerialNumber").toString(), QString("QYR-1234"));
    QCOMPARE(settings.get("HardwareRev").toString(), QString("N/A"));
}

void TestWiring::probeDrivesRegistry()
{
    Board bench;
    AttachedProbe probe;
    // The simulated board's probe, described by its shipped file in the
    // folder the shell gives the registry.
    probe.name = "L7.5";
    Settings settings(Settings::Environment{});
    QVERIFY(settings.setProbeJsonDir(Quellmar::resourcePath(QStringLiteral("/json/"))));
    wireSettings(&settings, &probe);
    wireProbeTexts(&settings, &probe);
    // The scan catalogue the main window loads.
    const QString catalogue = Quellmar::cataloguePath(ScanSettingsFactory::SettingsFile);
    LogCapture log;
    QVERIFY2(settings.loadSettings(catalogue, std::make_unique<ScanSettingsFactory>(&probe)), qPrintable(log.all()));
    auto* depth = settings.getSetting("Depth");
    QVERIFY(depth);
    QCOMPARE(depth->getOptionsAsStringList().size(), 9);

    // The name follows the probe from the moment its texts are wired.
    QCOMPARE(settings.get("ProbeName").toString(), QString("L7.5"));
    QCOMPARE(settings.getProbeControl(), static_cast<ProbeControl*>(&probe));

    // An attach loads the probe file, which narrows the catalogue's depths
    // to the probe's, and restarts the scan: Update then Run.
    emit probe.probeChanged("L7.5");
    QCOMPARE(settings.getProbeName(), QString("L7.5"));
    QCOMPARE(probe.states, (QList<int>{Probe::Update, Probe::Run}));
    QCOMPARE(settings.getSetting("Depth")->getOptionsAsStringList(), (QStringList{"2", "3", "4", "5", "6", "8"}));
    // The multi-beam options are read by the scan catalogue's initializer
    // and applied to the probe: Wide compounds three angles.
    auto* multiBeam = qobject_cast<MBScanSetting*>(settings.getSetting("MultiBeam"));
    QVERIFY(multiBeam);
    QCOMPARE(multiBeam->getOptionsAsStringList(), (QStringList{"off", "Wide"}));
    probe.compounding.clear();
    QCOMPARE(multiBeam->set(1), SettingsObject::SET_SUCC);
    QCOMPARE(probe.compounding, QList<int>{3});
}

void TestWiring::remoteControlServerStartsOnce()
{
    Board bench;
    AttachedProbe probe;
    Settings settings(Settings::Environment{});
    LogCapture log;
    // Nothing registered: a clear refusal, no server.
    QVERIFY(!settings.startIpcServer(QHostAddress::LocalHost, 0));
    QVERIFY(log.contains("No remote-control server can be started: none was registered"));

    wireSettings(&settings, &probe);
    // A port that is taken fails and keeps no server; the next call builds
    // a new one.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QVERIFY(!settings.startIpcServer(QHostAddress::LocalHost, taken.serverPort()));
    QVERIFY(!settings.getIpcServer());
    QVERIFY(settings.startIpcServer(QHostAddress::LocalHost, 0));
    auto* server = qobject_cast<IpcServer*>(settings.getIpcServer());
    QVERIFY(server);
    QCOMPARE(server->parent(), &settings);
    // A second start keeps the running server.
    QVERIFY(settings.startIpcServer(QHostAddress::LocalHost, taken.serverPort()));
    QCOMPARE(settings.getIpcServer(), static_cast<QObject*>(server));
}

void TestWiring::removingCurrentUserRestarts()
{
    Board bench;
    AttachedProbe probe;
    Settings settings(Settings::Environment{});
    const QString users =
        bench.root.writeFile("/tmp/users.json", R"({"currentUser": "User1", "users": {"User1": {}, "User2": {}}})");
    QVERIFY(settings.loadUserSettings(users));
    LogCapture log;
    QVERIFY(!settings.getUserSetting()->removeUser("User1"));
    wireSettings(&settings, &probe);
    QVERIFY(settings.getUserSetting()->removeUser("User1"));
    QVERIFY(log.contains("Restart quellmar"));
}

void TestWiring::configurationDumpReadsRegistry()
{
    Board bench;
    AttachedProbe probe;
    const QString path = bench.root.path() + "/ip.cfgDmp";
    auto dumpText = [&path]() {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QCoreApplication::setApplicationVersion("2.8.1");
    {
        Settings settings(deviceSettingsEnvironment());
        wireProbeTexts(&settings, &probe);
        wireVarnisk(CtrlVarnisk::Instance(), &settings);
        QVERIFY(CtrlVarnisk::Instance()->dmpCfg(path));
        const QString text = dumpText();
        QVERIFY2(text.contains("Lua Version:        scripts 7.1\n"), qPrintable(text.left(600)));
        QVERIFY(text.contains("Quellmar Version:   2.8.1\n"));
    }
    // A registry that is gone leaves the lines without a value, not a crash.
    QVERIFY(CtrlVarnisk::Instance()->dmpCfg(path));
    QVERIFY(dumpText().contains("Quellmar Version:   N/A\n"));
}

QTEST_GUILESS_MAIN(TestWiring)
#include "tst_wiring.moc"
