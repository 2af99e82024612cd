// The windowing system's share of the start: with the program's set-up a
// window is a raster surface, painted without the GL driver ever loaded,
// and the accessibility bridge asked for early changes nothing visible and,
// with no session bus named, launches none (libdbus's autolaunch under X
// would start one for the display). Run under Xvfb, where Qt would load the
// driver for the first window and libdbus would autolaunch, and offscreen;
// the set-up is made before the application, as main() makes it.
#include "DisplaySetUp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

bool glDriverMapped()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    // Qt's GLX plug-in, Mesa's vendor library of GLX and its drivers' folder.
    return text.contains("glx-integration") || text.contains("libGLX_mesa") || text.contains("/dri/");
}

class PaintedWindow : public QWidget {
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::darkGray);
        painted = true;
    }
};

} // namespace

class TestDisplaySetUp : public QObject {
    Q_OBJECT

private slots:
    void noSessionBusLaunched();
    void windowsPaintWithoutTheGlDriver();
};

void TestDisplaySetUp::noSessionBusLaunched()
{
    quellmar::askAccessibilityNow();
    // A widget shown asks the bridge again, as the first window does.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(!QDBusConnection::sessionBus().isConnected(), "a session bus was launched for the bridge");
}

void TestDisplaySetUp::windowsPaintWithoutTheGlDriver()
{
    quellmar::askAccessibilityNow();

    PaintedWindow window;
    window.resize(320, 240);
    auto* child = new QWidget(&window);
    child->setGeometry(10, 10, 100, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.painted, 30000);

    QVERIFY(window.windowHandle());
    QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
    QVERIFY2(!glDriverMapped(), "the GL driver was loaded for a raster window");
    const QImage grabbed = window.grab().toImage();
    QCOMPARE(grabbed.pixelColor(300, 220), QColor(Qt::darkGray));
}

int main(int argc, char* argv[])
{
    // No session bus, as on the scanner and under the start-up benchmark.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    quellmar::launchNoSessionBus();
    quellmar::useRasterWindows();
    QApplication app(argc, argv);
    TestDisplaySetUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaysetup.moc"
