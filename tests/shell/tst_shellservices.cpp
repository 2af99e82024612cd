// The shell's services on the simulated board without any window: what
// they build, the order in which they stop, and what a missed preparation
// leaves for the destructor.
#include "LogCapture.h"
#include "TestRoot.h"

#include "DeviceEnvironment.h"
#include "ShellServices.h"
#include "catalogues/CatalogueHost.h"
#include "catalogues/NV12OptionCfg.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "coral/KelbryManager.h"
#include "fileoperations/Backup.h"
#include "fileoperations/Recording.h"
#include "fileoperations/Restore.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "platform/DevicePaths.h"
#include "platform/Gpio.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "simboard/ImageChain.h"
#include "simboard/SimBoard.h"
#include "simboard/SimGpio.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VideoIpDevices.h"
#include "varnisk/CtrlVarnisk.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace quellmar::sim;

namespace {

// The simulated board of a Pro unit with its lid open.
struct Bench {
    Bench()
    {
        board.gpio().addChip(quellmar::c_GpioChip1Node).setLevel(quellmar::c_LidSensorLine, 0);
        board.addDevice(std::make_shared<RegisterWindowDevice>(quellmar::c_QyrVideoNode, c_VideoIpWindowSize));
        board.addDevice(std::make_shared<CompositorDevice>());
        addVarniskDevices(board);
        // The rings and frame buffers the recorder's stills are taken from.
        chain = addImageChain(board);
        board.install();
        board.prepareRoot();
        root.addFakeScript("fw_printenv", "case \"$*\" in\n*model_id*) echo model_id=PRO ;;\n*) exit 1 ;;\nesac\n");
        // The probe scripts' package, which the probe deciphers.
        TestRoot::copyFile(QStringLiteral(QUELLMAR_LUA_PACKAGE), root.file("/usr/share/quellmar/resources/lua.tare"));
        // The charger's supply as the unit has it, on mains power: the
        // battery's reader, whose first reading may fall within a check of
        // the log, finds what it reads.
        const QString charger = QStringLiteral("/sys/class/power_supply/fennsk_ac/");
        root.writeFile(charger + "present", "1\n");
        root.writeFile(charger + "online", "1\n");
        root.writeFile(charger + "status", "Charging\n");
    }
    ~Bench()
    {
        Settings::setInstance(nullptr);
        CtrlVarnisk::setInstance(nullptr);
        SigHandler::setInstance(nullptr);
        chain.reset();
        board.uninstall();
    }

    TestRoot root;
    SimBoard board;
    std::unique_ptr<ImageChain> chain;
};

// The messages of `wanted` in the order they were logged.
QStringList inLoggedOrder(const QStringList& messages, const QStringList& wanted)
{
    QStringList found;
    for (const QString& message : messages)
        if (wanted.contains(message))
            found << message;
    return found;
}

} // namespace

class TestShellServices : public QObject {
    Q_OBJECT

private slots:
    void buildAndStopInOrderWithoutAWindow();
    void destructorStopsWhatPreparationMissed();
    void startFinishesAnInterruptedRestoreBeforeTheStoresOpen();
    void startRemovesWhatInterruptedWritesLeft();
};

void TestShellServices::buildAndStopInOrderWithoutAWindow()
{
    Bench bench;
    auto services = std::make_unique<ShellServices>(ShellServices::Hosts{});

    // Every subsystem that needs no widget is there; without the widgets'
    // host there is no state machine, and the recorder is there all the same.
    QVERIFY(services->getPatientDB());
    QVERIFY(services->getEeprom());
    QVERIFY(services->getKelbryManager());
    QVERIFY(services->getWorkflowManager());
    QVERIFY(services->getUpdateFlowController());
    QVERIFY(services->getServiceTestManager());
    QVERIFY(services->getSystemMonitor());
    QVERIFY(services->getBattery());
    QVERIFY(services->getMultiFB());
    QVERIFY(services->getVideoIP());
    QVERIFY(services->getDisplayOutputs());
    QVERIFY(services->getCaliperConfig());
    QVERIFY(services->getBluetoothRelayService());
    QVERIFY(!services->getStateMachine());
    QPointer<Recording> recorder = services->getRecording();
    QVERIFY(recorder);
    Settings* settings = Settings::Instance();
    // The probe scripts, deciphered while the services were built, give
    // the registry their version when asked (the composition asks once the
    // window is built).
    wireProbeTexts(settings, Probe::Instance());
    QCOMPARE(settings->get("LuaVersion").toString(), QString("1.0.0"));
    // The colour conversion reaches every output, the recorder's too.
    {
        LogCapture nv12;
        const NV12OptionCfg full(QJsonObject{{"label", "BT.601 Full"},
                                             {"Kb", 0.114},
                                             {"Kr", 0.299},
                                             {"Gy", 1.0},
                                             {"Guv", 1.0},
                                             {"OffsetY", 0},
                                             {"OffsetUV", 128}},
                                 nullptr);
        QVERIFY(full.isValid());
        QVERIFY(services->getDisplayOutputs()->setNV12Config(full));
        QCOMPARE(nv12.messagesAt(qlog::error).join(QStringLiteral(" | ")), QString());
        QCOMPARE(recorder->nv12Matrix(), full.getYUV2RGB());
        QCOMPARE(recorder->nv12Offsets(), full.getOffsets());
    }
    // A still through the services' recorder, of the compositor's frame, in
    // today's unassigned folder of the current user.
    {
        bench.chain->step();
        LogCapture written;
        const QString still = recorder->takeSnapshot(QString());
        QVERIFY2(!still.isEmpty(), qPrintable(written.all()));
        QVERIFY(QFileInfo(still).isFile() && QFileInfo(still).size() > 0);
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        QCOMPARE(QFileInfo(still).absolutePath(),
                 QDir(settings->getCurrentUserDirPath()).absoluteFilePath("Unassigned/" + day));
    }
    QCOMPARE(ConnectivityServices::Instance()->wifiManager(), services->getWifiManager());
    // The Pro id with its lid open: the lid is watched.
    QVERIFY(services->isProVariant());
    QPointer<LidSensorMonitor> lid = services->getLidSensorMonitor();
    QPointer<PowerButtonMonitor> button = services->getPowerButtonMonitor();
    QVERIFY(lid && lid->isRunning());
    QVERIFY(button && button->isRunning());
    // The settings bound to the services' objects are loaded.
    for (const char* name : {"SystemMonitorUrl", "ShutdownCriterion", "DunlithStream"})
        QVERIFY2(settings->contains(QLatin1String(name)), name);

    // The remote-control server closes with the preparation: nothing
    // reaches the registry while the system goes down.
    QVERIFY(settings->startIpcServer(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    const quint16 port = [&] {
        for (QTcpServer* server : settings->getIpcServer()->findChildren<QTcpServer*>())
            return server->serverPort();
        return quint16(0);
    }();
    QVERIFY(port);

    LogCapture log;
    services->prepareForShutdown();
    const QStringList order = {
        "Prepare for shutdown",       "Quit power button monitor", "Power button monitor stopped",
        "Quit lid sensor monitor",    "Lid sensor stopped",        "Shutdown WiFi manager",
        "Deactivate active workflow", "Stop Zerad manager",        "Destroy recorder",
        "Destroy WiFi manager",       "WiFi manager destroyed",    "Shutdown Bluetooth relay service"};
    QCOMPARE(inLoggedOrder(log.messages(), order), order);
    QVERIFY(!settings->getIpcServer());
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!client.waitForConnected(2000));
    QVERIFY(!services->getWifiManager());
    QVERIFY(!ConnectivityServices::Instance()->wifiManager());
    QVERIFY(!services->getBluetoothRelayService());
    QVERIFY(!recorder && !services->getRecording());
    // The colour conversion still reaches the display and the compositor,
    // and says which output it missed.
    {
        LogCapture nv12;
        const NV12OptionCfg limited(QJsonObject{{"label", "BT.709"},
                                                {"Kb", 0.0722},
                                                {"Kr", 0.2126},
                                                {"Gy", 1.0},
                                                {"Guv", 1.0},
                                                {"OffsetY", 16},
                                                {"OffsetUV", 128}},
                                    nullptr);
        QVERIFY(limited.isValid());
        QVERIFY(services->getDisplayOutputs()->setNV12Config(limited));
        QCOMPARE(nv12.messagesAt(qlog::error), QStringList{"Recording is NULL"});
    }
    // The ended monitors delete themselves once the loop runs.
    QTRY_VERIFY(!lid && !button);

    services->shutdown();
    QVERIFY(!services->getPatientDB());
    QVERIFY(!services->getEeprom());
    // A second preparation and shutdown find nothing more to stop.
    LogCapture again;
    services->prepareForShutdown();
    services->shutdown();
    QCOMPARE(inLoggedOrder(again.messages(), order),
             (QStringList{"Prepare for shutdown", "Deactivate active workflow", "Stop Zerad manager"}));

    QPointer<KelbryManager> kelbry = services->getKelbryManager();
    services.reset();
    QVERIFY(!kelbry);
    QVERIFY2(!log.contains(QStringLiteral("Missed prepare for shutdown!")), qPrintable(log.all()));
    QCOMPARE(inLoggedOrder(log.messages(), {"System monitor thread stopped", "Destroy Probe"}).mid(0, 2),
             (QStringList{"System monitor thread stopped", "Destroy Probe"}));
}

void TestShellServices::destructorStopsWhatPreparationMissed()
{
    Bench bench;
    auto services = std::make_unique<ShellServices>(ShellServices::Hosts{});
    LogCapture log;
    services.reset();
    // The relay, the power button, the lid monitor, the recorder and Wi-Fi
    // were running (no model runs, no state machine without its host): each
    // is stopped and said so once, then the system monitor and the probe go.
    QCOMPARE(log.messagesAt(qlog::error).count(QStringLiteral("Missed prepare for shutdown!")), 5);
    const QStringList order = {"Shutdown BluetoothRelayService", "Quit power button monitor",
                               "Quit lid sensor monitor",        "Quit system monitor thread",
                               "System monitor thread stopped",  "Destroy recorder",
                               "Destroy WiFi manager",           "Destroy Probe"};
    QCOMPARE(inLoggedOrder(log.messages(), order).mid(0, order.size()), order);
    QVERIFY(!ConnectivityServices::Instance()->wifiManager());
    QVERIFY(!ConnectivityServices::Instance()->bluetoothRelay());
}

// A restore killed after its mark, with the restored database still in
// the staging folder: the services' start puts it in place before the
// patient database opens, which then reads the restored patients.
void TestShellServices::startFinishesAnInterruptedRestoreBeforeTheStoresOpen()
{
    Bench bench;
    const QString table = "CREATE TABLE patients (keyId INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Owner TEXT, "
                          "Rfid TEXT, Species TEXT, Gender TEXT, Neutered TEXT, Birthdate TEXT, Weight REAL);";
    const QString live = bench.root.file(PatientDatabaseManager::c_DatabaseFile);
    const QString staged = bench.root.file(Restore::c_StagingDir + "/new/users/patientdatabase.sqlite");
    QDir().mkpath(QFileInfo(live).absolutePath());
    QDir().mkpath(QFileInfo(staged).absolutePath());
    QCOMPARE(QProcess::execute("sqlite3", {live, table + "INSERT INTO patients (Name, Owner) VALUES ('Old', 'A');"}),
             0);
    QCOMPARE(
        QProcess::execute("sqlite3", {staged, table + "INSERT INTO patients (Name, Owner) VALUES ('Restored', 'B');"}),
        0);
    bench.root.writeFile(Restore::c_StagingDir + "/complete", "/home/dunlith");
    LogCapture log;
    auto services = std::make_unique<ShellServices>(ShellServices::Hosts{});
    QVERIFY(log.contains("An interrupted restore was finished."));
    const auto rows = services->getPatientDB()->listAllItems("Name");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("Name").toString(), QString("Restored"));
    QVERIFY(!QFileInfo::exists(bench.root.file(Restore::c_StagingDir)));
    services->prepareForShutdown();
    services->shutdown();
}

// A run killed while the recorder wrote a still, the beef store a proof
// image, the tag writer a clip, the recorder a clip before its first index,
// the pairing the clients' table (token hashes in it), the settings their
// files and the backup its archive: the next start removes each temporary,
// a clip of an older release left without an index and the unfinished
// backup, and nothing else (the Wi-Fi daemon's folder is its own).
void TestShellServices::startRemovesWhatInterruptedWritesLeft()
{
    Bench bench;
    const QString day = "/home/dunlith/users/Vet/Unassigned/20260102/";
    const QStringList left{day + "still-1.png.Ab12Cd",
                           day + "clip-1.mp4.x9Y8z7",
                           day + "clip-2.mp4.record",
                           day + "clip-3.mp4",
                           day + "still-2.jpg.qW3eR4.meta_tmp.jpg",
                           QString(quellmar::c_ProofImageDir) + "beef-20260101-080002000.jpg.Zz00Aa",
                           QString(quellmar::c_AiDataDir) + "/beef-20260101-080003000.jpg.Bb11Cc",
                           "/home/dunlith/users/ipc-known-clients.json.Qx7Lm2",
                           "/home/dunlith/users/systemSettings.json.p0O9i8"};
    const QStringList kept{day + "still-1.png",
                           day + "clip-1.mp4",
                           day + "notes.txt.abcdef",
                           day + "still.png.old",
                           QString(quellmar::c_ProofImageDir) + "beef-20260101-080002000.jpg",
                           "/home/dunlith/users/ipc-known-clients.json",
                           "/home/dunlith/users/ipc-known-clients.json.old",
                           "/home/dunlith/users/kerlind/kerlind.json.Kk55Jj"};
    for (const QString& file : left + kept)
        bench.root.writeFile(file, "bytes");
    // The table itself as the store reads it (an unreadable one goes).
    bench.root.writeFile("/home/dunlith/users/ipc-known-clients.json", "[]");
    // A clip with its index: a sample table that names one frame.
    auto box = [](const QByteArray& type, const QByteArray& content) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(8 + content.size()), bytes.data());
        return bytes + type + content;
    };
    const QByteArray stsz = box("stsz",
                                QByteArray::fromHex("00000000"
                                                    "00000000"
                                                    "00000001"
                                                    "00000010"));
    bench.root.writeFile(day + "clip-1.mp4",
                         box("ftyp", "isom") + box("moov", box("trak", box("mdia", box("minf", box("stbl", stsz))))) +
                             box("mdat", QByteArray(16, 'f')));
    const QString stick = bench.root.path() + "/run/media/sda1";
    bench.root.writeFile("/proc/self/mounts", "/dev/sda1 " + stick.toUtf8() + " vfat rw 0 0\n");
    bench.root.writeFile("/run/media/sda1/" + Backup::c_PartialFolder + "/backup_20260101-080000.zip", "PK half");
    bench.root.writeFile("/run/media/sda1/backup_20251201-080000.zip", "an earlier backup");
    auto services = std::make_unique<ShellServices>(ShellServices::Hosts{});
    for (const QString& file : left)
        QVERIFY2(!QFileInfo::exists(bench.root.file(file)), qPrintable(file));
    for (const QString& file : kept)
        QVERIFY2(QFileInfo::exists(bench.root.file(file)), qPrintable(file));
    QVERIFY(!QFileInfo::exists(stick + "/" + Backup::c_PartialFolder));
    QVERIFY(QFileInfo::exists(stick + "/backup_20251201-080000.zip"));
    services->prepareForShutdown();
    services->shutdown();
}

QTEST_MAIN(TestShellServices)
#include "tst_shellservices.moc"
