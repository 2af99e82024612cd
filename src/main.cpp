// Entry point of quellmar: identity, boot-time option defaults, command
// line, logs, GStreamer, post-upgrade migration, the main window and the
// event loop.
#include "MainWindow.h"
#include "StartupOptions.h"
#include "core/Log.h"
#include "core/LogSetup.h"
#include "core/RootPath.h"
#include "platform/GpiodGpio.h"
#include "utilities/PostUpgrade.h"
#include "utilities/UbootEnv.h"

#ifdef QUELLMAR_WITH_SIMBOARD
#include "simboard/SimBoard.h"
#include "simdisplay/SimDisplay.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <gst/gst.h>

int main(int argc, char* argv[])
{
    // GPIO lines through libgpiod, unless the simulated board takes them.
    quellmar::registerGpiodGpio();
#ifdef QUELLMAR_WITH_SIMBOARD
    // Used only when QUELLMAR_BOARD=sim selects it; refused without a root.
    if (!quellmar::sim::registerDefaultBoard())
        return 1;
#endif

    QApplication app(argc, argv);
    QApplication::setOrganizationName("Trevanne");
    QApplication::setApplicationName("quellmar");
    QApplication::setApplicationVersion(QString("%1.%2.%3").arg(2).arg(8).arg(1));

    QCommandLineParser parser;
    parser.setApplicationDescription("Quellmar Portable Ultrasound Application");
    parser.addHelpOption();
    parser.addVersionOption();

    const QList<QCommandLineOption> options =
        StartupOptions::buildOptions(UbootEnv::getVar("quellmar_args", QString()));
    parser.addOptions(options);
    parser.process(app);

    const qlog::Severity severity = StartupOptions::severityFromName(parser.value(options.at(2)));
    // The log directory is a device path like any other: below the root.
    QDir logDir(Quellmar::rootPath(parser.value(options.at(0))));
    if (!logDir.exists())
        QDir().mkpath(logDir.absolutePath());

    qlog::openLogs(logDir.absolutePath(), severity, parser.value(options.at(1)));

    qlog::setStartBanner(true);
    LOGI << "Starting quellmar version " << QApplication::applicationVersion();
    qlog::setStartBanner(false);

    gst_init(&argc, &argv);

    // The post-upgrade migration runs here, before the main window exists.
    PostUpgrade postUpgrade;
    postUpgrade.run();

#ifdef QUELLMAR_WITH_SIMBOARD
    quellmar::sim::prepareSimulatedMedia();
#endif
    MainWindow* window = MainWindow::Instance();
    app.setStyleSheet(window->getModelStyleSheet());
    window->resize(1024, 768);
    window->show();
#ifdef QUELLMAR_WITH_SIMBOARD
    // The desktop's stand-in for the compositor's output beneath the window.
    quellmar::sim::showSimulatedDisplay(window);
#endif

    const int code = app.exec();

    LOGD << "delete main window";
    MainWindow::setInstance(nullptr);
    return code;
}
