// Not a test: draws the AI set-up wizard at each of its steps on a
// 1024 x 768 main window and saves a picture of the screen for each, for a
// person to look at. Run it under Xvfb:
//   xvfb-run -s "-screen 0 1024x768x24" ai_gallery <folder>
#include "FakeWifi.h"
#include "KitFixture.h"
#include "RegistryFixture.h"
#include "TestBus.h"

#include "aidialogs/AiDialogServices.h"
#include "aidialogs/AiSetupDialog.h"
#include "connectivity/ConnectivityServices.h"
#include "settings/BuiltInSettings.h"
#include "widgets/KitResources.h"
#include "wireless/WifiStationWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QThread>

// The reachability check runs "/bin/ping" below the root: the fake one.
inline void fakePing(TestRoot& root, int exitCode, double seconds = 0)
{
    root.addFakeProgram("ping", exitCode, QByteArray(), seconds);
    QDir().mkpath(root.file("/bin"));
    QFile::remove(root.file("/bin/ping"));
    QFile::link(root.fakeBinDir() + "/ping", root.file("/bin/ping"));
}

namespace {

QString g_Folder;

void snap(const QString& name, int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(g_Folder + "/" + name + ".png");
}

struct GalleryHost : AiSetupHost {
    bool isDisplayPresent() const override { return display; }
    void blinkWifiLed(int, uint16_t) override { }
    bool display = true;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A private system bus for the fake Wi-Fi daemon, before anything asks for one.
    TestBus bus;
    g_Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_Folder);
    initKitResources();
    QFile sheet(":/qss/base_style.qss");
    sheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    KitFixture kit;
    RegistryFixture registry;
    // The check takes a while, so that its step can be seen.
    fakePing(registry.root(), 0, 2.0);
    kit.window.setStyleSheet("background-color: black;");
    kit.show();
    FakeWifi wifi(bus.address());
    wifi.reportMode(WifiCommon::AP);
    GalleryHost host;
    AiDialogServices::Instance()->setSetupHost(&host);
    Settings::Instance()->getSetting(DataPolicySetting::Identifier)->set(0);

    auto* wizard = new AiSetupDialog(&kit.window);
    wizard->open();
    snap("01-data-policy");

    Settings::Instance()->getSetting(DataPolicySetting::Identifier)->set(1);
    wizard->close();
    wizard = new AiSetupDialog(&kit.window);
    wizard->open();
    wifi.scan({"Barn", "Office"});
    snap("02-wifi-station");

    wifi.joined("Barn");
    snap("03-internet-check");
    snap("04-done", 250);
    wizard->close();

    host.display = false;
    wifi.left();
    wizard = new AiSetupDialog(&kit.window);
    wizard->open();
    snap("05-wifi-form");
    wizard->close();
    snap("06-closed");
    return 0;
}
