// The program itself on the simulated board under Xvfb, driven from outside
// the process with xdotool as a user drives the keypad, on both variants:
// through Welcome into live scanning, Freeze and back, the Pro's own
// Patient and Review keys, a still and a clip stored from the Save and
// Record keys, the settings menu and a settings page, and the orderly end on
// SIGTERM. Every step is checked on a screenshot of the X screen (kept in
// QUELLMAR_SCREENSHOTS when that is set).
#include "MissingPeer.h"
#include "TestRoot.h"

#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include <sched.h>
#include <unistd.h>

#ifndef QUELLMAR_BINARY
#error "QUELLMAR_BINARY names the program under test"
#endif
#ifndef QUELLMAR_SIM_BIN
#error "QUELLMAR_SIM_BIN names the simulated board's stand-in programs"
#endif

namespace {

// The part of the screen where the linear probe's image lies.
const QRect c_ImageRegion(330, 120, 360, 520);

struct Stats {
    double mean = 0;
    double deviation = 0;
};

Stats measure(const QImage& image, const QRect& region)
{
    double sum = 0;
    double squares = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const int v = qGray(image.pixel(x, y));
            sum += v;
            squares += double(v) * v;
            ++count;
        }
    }
    Stats stats;
    stats.mean = sum / count;
    stats.deviation = std::sqrt(std::max(0.0, squares / count - stats.mean * stats.mean));
    return stats;
}

// Pixels of the region whose grey level differs by more than 8.
int changedPixels(const QImage& a, const QImage& b, const QRect& region)
{
    int changed = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 8)
                ++changed;
    return changed;
}

// Pixels of the kit's orange (soft-key texts, page headers, highlights).
int orangePixels(const QImage& image, const QRect& region)
{
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 70 && qGreen(p) < 170 && qBlue(p) < 90)
                ++count;
        }
    }
    return count;
}

// Pixels that are not black.
int litPixels(const QImage& image, const QRect& region)
{
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) > 16)
                ++count;
    return count;
}

// The first stored file below dir whose name ends in suffix, or null.
QString storedFile(const QString& dir, const QString& suffix)
{
    QDirIterator it(dir, {"*." + suffix}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The clip's length as ffprobe reads it, 0 when it cannot.
double clipSeconds(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return 0;
    return probe.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void welcomeLiveFreezeMenuAndShutdown_data();
    void welcomeLiveFreezeMenuAndShutdown();
    void displayLostEndsInOrder();
    void init();
    void cleanup();

private:
    bool startDisplay();
    // The variant's boot environment ("LITE" or "PRO"), the probe scripts'
    // package, a display and the program on it.
    bool startApp(const QByteArray& modelId = "LITE");
    QImage grab(const QString& name);
    // Grabs the screen until it shows what the check wants or the time is
    // up (generous for a loaded machine), and returns the last grab.
    QImage grabUntil(const QString& name, const std::function<bool(const QImage&)>& check, int ms = 20000);
    void key(const QString& name);
    // Holds the key down for ms, as a hand holds a button.
    void holdKey(const QString& name, int ms);
    // Presses the key until the log shows one more line holding text (a
    // key that arrives before the window has the input focus is lost).
    bool keyUntil(const QString& name, const QByteArray& text);
    void focusWindow();
    QByteArray log() const;
    // The test function and row, for the names of what a run keeps.
    QString runName() const;
    bool waitForLog(const QByteArray& text, int ms);

    std::unique_ptr<TestRoot> m_Root; // one per run, made in init()
    QProcess m_Xvfb;
    QProcess m_App;
    QString m_Display;
    int m_Shot = 0;
};

void TestEndToEnd::initTestCase()
{
    for (const char* tool : {"Xvfb", "xdotool", "import", "mkenvimage"})
        QUELLMAR_REQUIRE_PEER(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                              QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));
    // The unit's network is loopback of its own, as in the desktop run: the
    // remote-control port another test's unit holds is then free here, and
    // no warning of it covers the screen the walk looks at.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        qWarning("no network namespace of the walk's own: %s", strerror(errno));
        return;
    }
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    QVERIFY2(ip.waitForFinished(60000) && ip.exitCode() == 0, ip.readAllStandardError().constData());
}

void TestEndToEnd::init()
{
    m_Root = std::make_unique<TestRoot>();
}

void TestEndToEnd::cleanup()
{
    if (qEnvironmentVariableIsSet("QUELLMAR_SCREENSHOTS")) {
        const QString prefix = qEnvironmentVariable("QUELLMAR_SCREENSHOTS") + QLatin1Char('/') + runName();
        QFile file(prefix + QStringLiteral("quellmar.log"));
        if (file.open(QIODevice::WriteOnly))
            file.write(log());
        QFile trace(prefix + QStringLiteral("backtrace.log"));
        if (trace.open(QIODevice::WriteOnly))
            trace.write(m_Root->readFile(QStringLiteral("/home/dunlith/logs/backtrace.log")));
    }
    if (m_App.state() != QProcess::NotRunning) {
        m_App.kill();
        m_App.waitForFinished(5000);
    }
    if (m_Xvfb.state() != QProcess::NotRunning) {
        m_Xvfb.terminate();
        if (!m_Xvfb.waitForFinished(5000))
            m_Xvfb.kill();
    }
    m_Root.reset();
}

QString TestEndToEnd::runName() const
{
    const char* tag = QTest::currentDataTag();
    return QString::fromLatin1(QTest::currentTestFunction()) +
        (tag ? QLatin1Char('-') + QLatin1String(tag) : QString()) + QLatin1Char('-');
}

bool TestEndToEnd::startDisplay()
{
    // The server runs in this test's network namespace, where the abstract
    // sockets of the other tests' servers are not seen: a number of its own
    // choosing (-displayfd) took a display another test's server held and
    // put its own socket file in /tmp/.X11-unix, which every namespace
    // shares, in that server's place, and the other test's tools, which
    // reach their server by that file from a namespace of their own, then
    // reached this one (a window test's keys went to this test's program).
    // The lock file decides, as for the walks: the first number from 100
    // that no server holds, whose lock file names this server (from
    // $QUELLMAR_TEST_DISPLAY where the user chose another first number).
    bool chosen = false;
    const int first = qEnvironmentVariableIntValue("QUELLMAR_TEST_DISPLAY", &chosen);
    const int from = chosen ? first : 100;
    for (int number = from; number < from + 300; ++number) {
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (QFileInfo::exists(lock) || QFileInfo::exists(socket))
            continue;
        m_Xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral(":%1").arg(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!m_Xvfb.waitForStarted(5000))
            return false;
        const auto holds = [this, &lock, &socket] {
            QFile file(lock);
            return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == m_Xvfb.processId() &&
                QFileInfo::exists(socket);
        };
        QElapsedTimer timer;
        timer.start();
        while (m_Xvfb.state() == QProcess::Running && !holds() && timer.elapsed() < 20000)
            m_Xvfb.waitForFinished(50);
        if (m_Xvfb.state() == QProcess::Running && holds()) {
            m_Display = QStringLiteral(":%1").arg(number);
            return true;
        }
        // Another server took the number first: the next one.
        m_Xvfb.kill();
        m_Xvfb.waitForFinished(5000);
    }
    return false;
}

QImage TestEndToEnd::grab(const QString& name)
{
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_Display);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"), {"-window", "root", "png:-"});
    if (!import.waitForFinished(10000))
        return QImage();
    const QImage image = QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    // QUELLMAR_SCREENSHOTS keeps them for a look after the test.
    const QString dir = qEnvironmentVariableIsSet("QUELLMAR_SCREENSHOTS") ? qEnvironmentVariable("QUELLMAR_SCREENSHOTS")
                                                                          : m_Root->file("/screens");
    QDir().mkpath(dir);
    image.save(QStringLiteral("%1/%2%3-%4.png").arg(dir, runName()).arg(++m_Shot, 2, 10, QLatin1Char('0')).arg(name));
    return image;
}

QImage TestEndToEnd::grabUntil(const QString& name, const std::function<bool(const QImage&)>& check, int ms)
{
    QImage image = grab(name);
    if (!check(image))
        (void)QTest::qWaitFor(
            [&] {
                image = grab(name);
                return check(image);
            },
            ms);
    return image;
}

void TestEndToEnd::key(const QString& name)
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_Display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), {"key", "--delay", "50", name});
    xdotool.waitForFinished(60000);
    // The program is another process: what a key did shows only on its
    // screen and in its log, and keys come no faster than a hand gives them.
    QTest::qWait(400);
}

void TestEndToEnd::holdKey(const QString& name, int ms)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_Display);
    for (const char* step : {"keydown", "keyup"}) {
        QProcess xdotool;
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QLatin1String(step), name});
        xdotool.waitForFinished(60000);
        if (QLatin1String(step) == QLatin1String("keydown"))
            QTest::qWait(ms); // the hold itself, as long as the hand holds it
    }
}

void TestEndToEnd::focusWindow()
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_Display);
    xdotool.setProcessEnvironment(env);
    // No window manager here: the input focus is set directly.
    xdotool.start(QStringLiteral("xdotool"),
                  {"search", "--sync", "--onlyvisible", "--name", "^quellmar$", "windowfocus", "--sync"});
    xdotool.waitForFinished(60000);
}

bool TestEndToEnd::keyUntil(const QString& name, const QByteArray& text)
{
    const int before = log().count(text);
    for (int attempt = 0; attempt < 3; ++attempt) {
        key(name);
        // Long enough that a slow answer is not taken for a lost key: a
        // second press would undo a toggle such as Freeze.
        if (QTest::qWaitFor([&] { return log().count(text) > before; }, 6000))
            return true;
        focusWindow();
    }
    return false;
}

QByteArray TestEndToEnd::log() const
{
    return m_Root->readFile(QStringLiteral("/home/dunlith/logs/quellmar.log"));
}

bool TestEndToEnd::waitForLog(const QByteArray& text, int ms)
{
    (void)QTest::qWaitFor([&] { return m_App.state() != QProcess::Running || log().contains(text); }, ms);
    return log().contains(text);
}

bool TestEndToEnd::startApp(const QByteArray& modelId)
{
    // The boot environment names the variant: the Lite's image area is the
    // whole screen whatever the lid does; the Pro is chosen with the
    // simulated board's lid open.
    // A unit set up before, on this version: the first-start welcome and
    // tutorial pages (tests of their own) are not shown again.
    const QString text = m_Root->writeFile(
        "/tmp/env.txt", "serial=SIM000001\nmodel_id=" + modelId + "\nquellmar_version=" QUELLMAR_APP_VERSION "\n");
    m_Root->writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n");
    m_Root->writeFile("/etc/fw_env.config", QByteArray());
    const QString image = m_Root->file("/etc/uboot-env.bin");
    if (QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", image, text}) != 0)
        return false;
    m_Root->writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    // The probe scripts' package beside the data files the root has.
    const QString package = m_Root->file("/usr/share/quellmar/resources/lua.tare");
    if (!QFileInfo::exists(package) &&
        !TestRoot::copyFile(QStringLiteral(QUELLMAR_RESOURCES_STAGE "/lua.tare"), package))
        return false;
    if (!startDisplay())
        return false;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELLMAR_ROOT", m_Root->path());
    env.insert("QUELLMAR_BOARD", "sim");
    env.insert("DISPLAY", m_Display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PATH", QStringLiteral(QUELLMAR_SIM_BIN ":") + env.value("PATH"));
    // The display's count of live frames shown, which the running
    // program's benchmark divides the GUI thread's CPU by.
    env.insert("QUELLMAR_SIM_COUNT_FRAMES", "1");
    m_App.setProcessEnvironment(env);
    m_App.setProcessChannelMode(QProcess::MergedChannels);
    // The power commands' stand-in ends the program as the service manager
    // would: QUELLMAR_SIM_PID names it (sh gives its pid to the program).
    m_App.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("QUELLMAR_SIM_PID=$$ exec \"$0\""), QStringLiteral(QUELLMAR_BINARY)});
    return m_App.waitForStarted(10000);
}

void TestEndToEnd::welcomeLiveFreezeMenuAndShutdown_data()
{
    QTest::addColumn<QByteArray>("modelId");
    // Down presses from the settings menu's top to its Video entry: the
    // Pro's menu starts with System Info.
    QTest::addColumn<int>("downsToVideo");
    // How the run ends: SIGTERM as the service manager sends it, or the
    // power button held (End on the desktop), whose power-off prepares the
    // shutdown and has the service manager's SIGTERM follow.
    QTest::addColumn<bool>("powerButton");
    QTest::newRow("Lite") << QByteArray("LITE") << 4 << false;
    QTest::newRow("Pro") << QByteArray("PRO") << 5 << true;
}

void TestEndToEnd::welcomeLiveFreezeMenuAndShutdown()
{
    QFETCH(QByteArray, modelId);
    QFETCH(int, downsToVideo);
    QFETCH(bool, powerButton);
    const bool pro = modelId == "PRO";
    QVERIFY(startApp(modelId));
    QVERIFY2(waitForLog(pro ? "Lid open, use PRO model" : "Use LITE model", 40000), log().right(2000).constData());

    // Welcome: the machine starts in it and leaves it for live scanning
    // (Select answers any welcome step that asks).
    QVERIFY2(waitForLog("Current state: 'Welcome'", 40000), log().right(2000).constData());
    (void)QTest::qWaitFor(
        [&] {
            if (log().contains("Compositor in dual mode"))
                return true;
            if (!log().contains("Current state: 'Normal'"))
                key("Return");
            return false;
        },
        30000);
    QVERIFY2(log().contains("Compositor in dual mode"), m_App.readAll().right(3000).constData());
    QVERIFY(waitForLog("Current state: 'Normal'", 30000));
    focusWindow();

    // Live: speckle in the image area, changing from frame to frame.
    const auto speckled = [](const QImage& image) {
        const Stats stats = measure(image, c_ImageRegion);
        return stats.mean > 20 && stats.deviation > 10;
    };
    const QImage live1 = grabUntil("live", speckled);
    const Stats liveStats = measure(live1, c_ImageRegion);
    QVERIFY2(speckled(live1), qPrintable(QStringLiteral("%1 %2").arg(liveStats.mean).arg(liveStats.deviation)));
    const auto changedFrom = [](const QImage& before) {
        return [before](const QImage& image) { return changedPixels(before, image, c_ImageRegion) > 100; };
    };
    QVERIFY(changedFrom(live1)(grabUntil("live-again", changedFrom(live1))));
    // The display says its live frames shown every 30 of them, in order,
    // each count once.
    QByteArray said;
    const auto counts = [&said] {
        QList<int> numbers;
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("Simulated display: ") && line.endsWith(" live frames shown"))
                numbers << line.mid(19, line.size() - 19 - 18).toInt();
        return numbers;
    };
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     said += m_App.readAll();
                     return counts().size() >= 2;
                 },
                 30000),
             said.right(2000).constData());
    const QList<int> shownCounts = counts();
    for (int i = 0; i < shownCounts.size(); ++i)
        QCOMPARE(shownCounts.at(i), shownCounts.first() + 30 * i);
    QCOMPARE(shownCounts.first() % 30, 0);
    // Its windows are raster surfaces: the X server's GL driver is never
    // loaded for them.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_App.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(!mapped.contains("glx-integration") && !mapped.contains("libGLX_mesa") && !mapped.contains("/dri/"),
             "the GL driver is loaded");
    // Nor is the media player made before a first replay (its media
    // service and pipeline).
    QVERIFY2(!mapped.contains("libgstmediaplayer"), "the media player was made on the way to live scanning");
    // Nor are the libraries of the program's modules, which come with
    // their first use: the AI engine's, the clips' tag reader's and the
    // remote control's pairing cryptography. (OpenSSL's own library may be
    // there: Qt's TLS brings it for the update check once the Wi-Fi is up,
    // and the Review decoders' preload maps it.)
    for (const char* library : {"/libarmnn.so", "/libquellmar_armnn.so", "/libtag.so", "/libquellmar_mp4tags.so",
                                "/libquellmar_pairingcrypto.so"})
        QVERIFY2(!mapped.contains(library), library);

    // Freeze: the image stays as it is, and it is still there. A frame on
    // its way when the key came may still land: the image settles first.
    QVERIFY(keyUntil("Escape", "Current state: 'Cineloop'"));
    QImage frozen1 = grab("frozen");
    frozen1 = grabUntil("frozen", [&frozen1](const QImage& image) {
        const bool still = changedPixels(frozen1, image, c_ImageRegion) == 0;
        frozen1 = image;
        return still;
    });
    // Still after a while of the program's own time, which the test cannot
    // move: the frames of another process.
    QTest::qWait(500);
    const QImage frozen2 = grab("frozen-again");
    QCOMPARE(changedPixels(frozen1, frozen2, c_ImageRegion), 0);
    QVERIFY(measure(frozen1, c_ImageRegion).mean > 20);

    // The desktop's automatic update check (its clock counts as set a
    // moment into the start) runs once live scanning has begun, not on the
    // way to the first frame.
    QVERIFY2(waitForLog("Checking for update at", 15000), log().right(2000).constData());
    QVERIFY(log().indexOf("Checking for update at") > log().indexOf("Compositor in dual mode"));

    // Freeze again: live once more.
    QVERIFY(keyUntil("Escape", "Current state: 'Normal'"));
    const QImage back1 = grabUntil("live-back", changedFrom(frozen2));
    const QImage back2 = grabUntil("live-back-again", changedFrom(back1));
    QVERIFY(changedFrom(back1)(back2));

    // The simulated board's frame index in the frame's bottom lines stays
    // off the display: nothing bright at the bottom left, beside the image.
    const QRect stampCorner(0, 752, 240, 16);
    int bright = 0;
    for (int y = stampCorner.top(); y <= stampCorner.bottom(); ++y)
        for (int x = stampCorner.left(); x <= stampCorner.right(); ++x)
            bright += qGray(back2.pixel(x, y)) > 150 ? 1 : 0;
    QCOMPARE(bright, 0);

    const QRect bar(640, 742, 90, 24);
    if (pro) {
        // Patient: the patient database opens with its soft-key bar, and
        // the key again takes both down; no error is logged (checked at
        // the end) and the image goes on.
        key("F8");
        const QImage database =
            grabUntil("patient-database", [&](const QImage& image) { return orangePixels(image, bar) > 60; });
        QVERIFY2(orangePixels(database, bar) > 60, qPrintable(QString::number(orangePixels(database, bar))));
        key("F8");
        const QImage patient = grabUntil("patient-key", [&](const QImage& image) {
            return orangePixels(image, bar) < 100 && changedFrom(back2)(image);
        });
        QVERIFY(orangePixels(patient, bar) < 100);
        // Review and back, from the Pro's own key, to live scanning.
        QVERIFY(keyUntil("F6", "Current state: 'Review'"));
        QVERIFY(keyUntil("F6", "Current state: 'Normal'"));
        const QImage reviewed = grabUntil("review-left", changedFrom(patient));
        // The image goes on: a screen unlike both. The window first paints
        // the frame it showed before Review again (the one of "patient" when
        // no frame came between), so a grab in that moment is not yet the
        // live image; a frozen one never is.
        const auto moved = [&](const QImage& image) {
            return changedFrom(patient)(image) && changedFrom(reviewed)(image);
        };
        QVERIFY(moved(grabUntil("review-left-again", moved)));
    }

    // Save (F12) stores a still; Record (F13, Insert on a desktop keyboard)
    // a clip of the catalogue's length, which ffprobe plays.
    const QString stored = m_Root->file("/home/dunlith/users");
    for (int attempt = 0; attempt < 3 && storedFile(stored, "png").isEmpty(); ++attempt) {
        key("F12");
        if (QTest::qWaitFor([&] { return !storedFile(stored, "png").isEmpty(); }, 3000))
            break;
        focusWindow();
    }
    QVERIFY(!storedFile(stored, "png").isEmpty());
    QVERIFY(keyUntil("Insert", "Recording to: "));
    QVERIFY(waitForLog("mp4-rec-pipeline received EOS", 60000));
    const QString clip = storedFile(stored, "mp4");
    QVERIFY(!clip.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(clipSeconds(clip) >= 1.0, 30000);

    // Select: the menu mode with the soft-key bar at the bottom.
    // The Settings button (F4); the patient tag beside the bar stays out.
    QVERIFY(orangePixels(back2, bar) < 100);
    QVERIFY(keyUntil("Return", "Current state: 'Menu'"));
    const QImage menuMode = grabUntil("menu-mode", [&](const QImage& image) { return orangePixels(image, bar) > 60; });
    QVERIFY2(orangePixels(menuMode, bar) > 60, qPrintable(QString::number(orangePixels(menuMode, bar))));
    // No tag was read and no exam runs: no empty patient tag line above
    // the bar (once the recording's toast there has gone).
    const QRect aboveBar(380, 700, 260, 36);
    QTRY_VERIFY_WITH_TIMEOUT(orangePixels(grab("menu-mode-no-tag"), aboveBar) == 0, 30000);

    // The settings menu on its soft key (F4), above the key, where the
    // screen beside the image is black without it.
    const QRect besideImage(720, 600, 40, 130);
    QCOMPARE(litPixels(menuMode, besideImage), 0);
    key("F4");
    const QImage menu =
        grabUntil("settings-menu", [&](const QImage& image) { return litPixels(image, besideImage) > 1500; });
    QVERIFY2(litPixels(menu, besideImage) > 1500, qPrintable(QString::number(litPixels(menu, besideImage))));

    // A settings page from it: Video (after System, Clock and Audio, and
    // on the Pro System Info first).
    const QRect pageSide(0, 100, 240, 630);
    QVERIFY(orangePixels(menu, pageSide) < 100);
    for (int down = 0; down < downsToVideo; ++down)
        key("Down");
    key("Return");
    const QImage page =
        grabUntil("video-page", [&](const QImage& image) { return orangePixels(image, pageSide) > 1000; });
    QVERIFY2(orangePixels(page, pageSide) > 1000, qPrintable(QString::number(orangePixels(page, pageSide))));
    // Back closes it.
    key("Escape");
    const QImage closed =
        grabUntil("page-closed", [&](const QImage& image) { return orangePixels(image, pageSide) < 100; });
    QVERIFY(orangePixels(closed, pageSide) < 100);

    // The scan page on F1.
    key("F1");
    const QImage scan =
        grabUntil("scan-page", [&](const QImage& image) { return orangePixels(image, pageSide) > 1000; });
    QVERIFY(orangePixels(scan, pageSide) > 1000);
    key("Escape");

    if (powerButton) {
        // The button held past its second: the orderly power-off, whose
        // "sudo /sbin/poweroff" the simulated board's stand-in answers as
        // the service manager would, with SIGTERM.
        // A hold that reached no window (the input focus fell to the root
        // window) is held again.
        for (int attempt = 0; attempt < 3 && !log().contains("Prepare for shutdown"); ++attempt) {
            focusWindow();
            holdKey("End", 1600);
            waitForLog("Prepare for shutdown", 3000);
        }
        // It may have ended while the hold's answer was waited for.
        QVERIFY2(m_App.state() == QProcess::NotRunning || m_App.waitForFinished(60000), log().right(900).constData());
        QVERIFY(m_App.readAll().contains("simulated board: /sbin/poweroff"));
    } else {
        // SIGTERM: the orderly end, in the service manager's 2 s.
        m_App.terminate();
        QVERIFY(m_App.waitForFinished(10000));
    }
    // A crash on the way down ends the program with 255 and its line last.
    QVERIFY2(m_App.exitStatus() == QProcess::NormalExit && m_App.exitCode() == 0,
             log().right(900).prepend("exit code " + QByteArray::number(m_App.exitCode()) + ": ").constData());
    const QByteArray end = log();
    QVERIFY(end.contains("Received SIGTERM"));
    QVERIFY(end.contains("Quit Application"));
    // The EEPROM object stored the run-time counter on its way out.
    // It logs the total when built and when destroyed; the second is what
    // the board EEPROM holds now (bytes 256 to 263, little-endian), the
    // seconds this run added included.
    const QList<QByteArray> totals = [&] {
        QList<QByteArray> found;
        for (const QByteArray& line : end.split('\n'))
            if (line.contains("Total runtime: "))
                found << line.mid(line.indexOf("Total runtime: ") + 15).trimmed();
        return found;
    }();
    QCOMPARE(totals.size(), 2);
    QVERIFY2(totals[1].toULongLong() > totals[0].toULongLong(), (totals[0] + " " + totals[1]).constData());
    const QByteArray eeprom = m_Root->readFile(QStringLiteral("/sys/bus/i2c/devices/0-0050/eeprom"));
    QVERIFY(eeprom.size() >= 264);
    quint64 counter = 0;
    for (int i = 7; i >= 0; --i)
        counter = (counter << 8) | quint8(eeprom[256 + i]);
    QCOMPARE(counter, totals[1].toULongLong());
    QVERIFY(end.contains("Destroy Probe"));
    // No error from start to end but the destructor's own: a plain SIGTERM
    // skips the preparation, so it stops the relay, the monitors, the state
    // machine and the Wi-Fi manager itself, one message each; the power-off
    // prepares the shutdown first, so nothing is missed. The loopback IPC
    // port may be held by another instance on this machine, and the update
    // check at start finds no update service from here.
    QStringList errors;
    for (const QByteArray& line : end.split('\n')) {
        if (line.contains(" ERROR ") || line.contains(" FATAL "))
            errors << QString::fromUtf8(line);
    }
    QCOMPARE(errors.filter(QStringLiteral("Missed prepare for shutdown!")).isEmpty(), powerButton);
    for (const QString& line : errors) {
        QVERIFY2(line.contains(QStringLiteral("Missed prepare for shutdown!")) ||
                     line.contains(QStringLiteral("Unable to start IPC Server")) ||
                     line.contains(QStringLiteral("Remote control is off: port 49152 is taken")) ||
                     line.contains(QStringLiteral("Failed to check for update")),
                 qPrintable(line));
    }
}

void TestEndToEnd::displayLostEndsInOrder()
{
    // A run that crashed left its deciphered scripts: one directory still
    // linked, one without its link.
    m_Root->writeFile("/tmp/decLua.crash1/init.lua", "-- left");
    m_Root->writeFile("/tmp/decLua.crash2/init.lua", "-- left");
    QFile::remove(m_Root->file("/tmp/lua"));
    QVERIFY(QFile::link(m_Root->file("/tmp/decLua.crash1"), m_Root->file("/tmp/lua")));
    // This run's log alone.
    QFile::remove(m_Root->file("/home/dunlith/logs/quellmar.log"));
    QVERIFY(startApp());
    // Generous for a loaded machine.
    QVERIFY2(waitForLog("Current state: 'Welcome'", 40000), log().right(2000).constData());
    QVERIFY(log().contains("Linked lua"));
    for (const char* left : {"/tmp/decLua.crash1", "/tmp/decLua.crash2"})
        QVERIFY2(!QFileInfo::exists(m_Root->file(QLatin1String(left))), left);

    // The display goes away under the program: Qt says so, then ends it
    // through exit().
    m_Xvfb.kill();
    QVERIFY(m_App.waitForFinished(30000));
    const QByteArray end = log();
    // A sanitizer's finding also ends the program with 1: its report is in
    // the program's output.
    const QByteArray output = m_App.readAll().right(6000);
    // It ends with exit()'s code, not in a crash, after the shutdown steps.
    QVERIFY2(m_App.exitStatus() == QProcess::NormalExit && m_App.exitCode() == 1, end.right(3000).constData());
    QVERIFY2(end.contains("The display is gone: the shutdown steps run now"), end.right(3000).constData());
    for (const char* step : {"Prepare for shutdown", "Destroy system state machine", "Destroy EEPROM", "Destroy Probe",
                             "Unlinked lua", "Ended after the display was lost"})
        QVERIFY2(end.contains(step), (QByteArray(step) + " missing; the program's output:\n" + output).constData());
    for (const char* fault : {"SIGSEGV", "Falied to remove", "Missed prepare for shutdown!"})
        QVERIFY2(!end.contains(fault), fault);
    // Nothing deciphered outlives the program.
    QVERIFY(!QFileInfo(m_Root->file("/tmp/lua")).isSymLink());
    QVERIFY(!QFileInfo::exists(m_Root->file("/tmp/lua")));
    QVERIFY(QDir(m_Root->file("/tmp")).entryList({"decLua.*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

QUELLMAR_PEER_TEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
