// Entry point of quellmar: identity, boot-time option defaults, command
// line, logs, GStreamer, post-upgrade migration, the main window and the
// event loop.
#include "DisplaySetUp.h"
#include "MainWindow.h"
#include "StartupOptions.h"
#include "core/Log.h"
#include "core/LogSetup.h"
#include "core/RootPath.h"
#include "gpiod/GpiodGpio.h"
#include "gstreamer/GStreamerAhead.h"
#include "platform/MallocArenas.h"
#include "probe/Probe.h"
#include "utilities/PostUpgrade.h"
#include "utilities/UbootEnv.h"

#ifdef QUELLMAR_WITH_SIMBOARD
#include "simboard/SimBoard.h"
#include "simdisplay/SimDisplay.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace {

// The application and its window, held here so that an exit() can end them.
std::unique_ptr<QApplication> s_App;
MainWindow* s_Window = nullptr;
quellmar::GStreamerAhead* s_GStreamerAhead = nullptr;

// The shutdown steps in order, the probe with its deciphered scripts, and
// the end of the process without the static destruction.
[[noreturn]] void endInOrder(const char* starting, const char* ended)
{
    LOGW << starting;
    MainWindow* window = s_Window;
    s_Window = nullptr;
    window->prepareForShutdown();
    window->shutdown();
    LOGD << "Destroy Probe";
    Probe::setInstance(nullptr);
    LOGW << ended;
    std::_Exit(EXIT_FAILURE);
}

// What was begun beside the start (the simulated board, GStreamer's
// registry), ended; an exit() before the window waits for it.
void endAheadWork()
{
    if (s_GStreamerAhead)
        s_GStreamerAhead->wait();
#ifdef QUELLMAR_WITH_SIMBOARD
    quellmar::sim::awaitDefaultBoardAhead();
#endif
}

// A way out through exit() from inside the event loop skips the end of main
// (Qt's xcb plugin calls exit(1) when the display connection is lost, which
// endOnLostDisplay ends before). The
// objects Qt and this program made on first use during the run are gone by
// the time this handler runs (their destructors were registered after it),
// so the window and the process-wide objects cannot be released safely any
// more: the shutdown steps run in order, the probe goes with its deciphered
// scripts, and the process ends without the static destruction that would
// release the rest.
void endOnExit()
{
    if (!s_Window) {
        // Before the window (the parser's --help and --version) nothing is
        // to end, and the application is not destroyed after Qt's own
        // statics: it is left to the process's end.
        (void)s_App.release();
        endAheadWork();
        return;
    }
    endInOrder("Leaving through exit(): the shutdown steps run now", "Ended after exit()");
}

// Qt's X11 plug-in says so just before it calls exit(1) when the display
// connection breaks. By then a workflow's widgets in the scene (the phone's)
// could not be destroyed any more (Qt's statics are gone), so the shutdown
// steps run here, while everything is still there, on the GUI thread, and
// the process ends with exit()'s status.
void endOnLostDisplay(const QString& message)
{
    if (!message.startsWith(QLatin1String("The X11 connection broke")) || !s_Window ||
        QThread::currentThread() != s_Window->thread())
        return;
    endInOrder("The display is gone: the shutdown steps run now", "Ended after the display was lost");
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread: the recording threads' arenas would grow with
    // every clip.
    quellmar::boundMallocArenas();
    // GPIO lines through libgpiod, unless the simulated board takes them.
    quellmar::registerGpiodGpio();
#ifdef QUELLMAR_WITH_SIMBOARD
    // Used only when QUELLMAR_BOARD=sim selects it; refused without a root.
    if (!quellmar::sim::registerDefaultBoard())
        return 1;
#endif

    // Before any thread: the environment is the main thread's alone here.
    // Set beside a thread that reads it (GStreamer's set-up, the board's,
    // the font configuration's), a new variable can free the array that
    // thread's getenv is reading.
    quellmar::launchNoSessionBus();
#ifdef QUELLMAR_WITH_SIMBOARD
    quellmar::sim::prepareSimulatedMedia();
#endif
    // The boot environment's listing (6-7 ms of fw_printenv) runs beside the
    // connection to the display; the start options below take it.
    UbootEnv::readAhead();
    // Beside the rest of the start, from before the application is made
    // (neither uses Qt), so that both overlap the connection to the display
    // too: the simulated hardware, as the real one is there before the
    // program runs, and GStreamer's registry (some 35 ms to read here).
    // Begun after the application, the start waited 8-15 ms for the
    // registry and the window's construction up to 20 ms for the board.
#ifdef QUELLMAR_WITH_SIMBOARD
    quellmar::sim::buildDefaultBoardAhead();
#endif
    quellmar::GStreamerAhead gstreamerAhead;
    s_GStreamerAhead = &gstreamerAhead;
    // Not waited for here: GStreamer's first users wait in their own
    // gst_init (GStreamerAhead.h), and the window comes without the
    // registry.
    gstreamerAhead.start();
    // No GL driver for windows that paint without it (DisplaySetUp.h).
    quellmar::useRasterWindows();
    s_App = std::make_unique<QApplication>(argc, argv);
    QApplication& app = *s_App;
    std::atexit(endOnExit);
    qlog::setQtWarningHook(endOnLostDisplay);
    // While the process is small: the bridge's search for a session bus may
    // fork (DisplaySetUp.h).
    quellmar::askAccessibilityNow();
    QApplication::setOrganizationName("Trevanne");
    QApplication::setApplicationName("quellmar");
    QApplication::setApplicationVersion(QString("%1.%2.%3").arg(2).arg(8).arg(1));

    QCommandLineParser parser;
    parser.setApplicationDescription("Quellmar Portable Ultrasound Application");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    const QList<QCommandLineOption> options =
        StartupOptions::buildOptions(UbootEnv::getVar("quellmar_args", QString()));
    parser.addOptions(options);
    // The parser ends the process itself for the help, the version and a
    // wrong option. What was begun beside the start ends before that exit()
    // destroys the statics it may still be making or using.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (!parsed || parser.isSet(helpOption) || parser.isSet(versionOption) ||
        parser.optionNames().contains(QStringLiteral("help-all")))
        endAheadWork();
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

    // The post-upgrade migration runs here, before the main window exists.
    PostUpgrade postUpgrade;
    postUpgrade.run();

    MainWindow* window = MainWindow::Instance();
    s_Window = window;
    QObject::connect(window, &MainWindow::shutdownDone, &app, &QCoreApplication::quit);
    app.setStyleSheet(window->getModelStyleSheet());
    window->resize(1024, 768);
    window->show();
#ifdef QUELLMAR_WITH_SIMBOARD
    // The desktop's stand-in for the compositor's output beneath the window.
    quellmar::sim::showSimulatedDisplay(window);
#endif

    const int code = app.exec();

    LOGD << "delete main window";
    s_Window = nullptr;
    MainWindow::setInstance(nullptr);
    s_GStreamerAhead = nullptr;
    s_App.reset();
    return code;
}
