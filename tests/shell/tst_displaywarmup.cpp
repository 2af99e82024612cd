// The display's GL set-up beside the start: on an X server it loads the GL
// driver for Qt's own display before any window exists, and the window shown
// after it is painted; with the GL integration switched off, or on a
// platform without X, it starts nothing. Run once under Xvfb and once
// offscreen, the same cases each time.
#include "DisplayWarmUp.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace {

bool glDriverMapped()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    // Mesa's vendor library of GLX and its drivers' folder.
    return text.contains("libGLX_mesa") || text.contains("/dri/");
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

// The set-up runs on X with Qt's GLX integration, nowhere else.
bool setUpExpected()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && qgetenv("QT_XCB_GL_INTEGRATION") != "none";
}

} // namespace

class TestDisplayWarmUp : public QObject {
    Q_OBJECT

private slots:
    void loadsTheDriverBeforeTheFirstWindow();
    void secondStartAndWaitWithoutStart();
};

void TestDisplayWarmUp::loadsTheDriverBeforeTheFirstWindow()
{
    const bool onX = setUpExpected();
    QVERIFY2(!glDriverMapped(), "the GL driver was loaded before the set-up");

    // Asking for the accessibility bridge early changes nothing visible.
    quellmar::DisplayWarmUp::askAccessibilityNow();

    quellmar::DisplayWarmUp warmUp;
    QCOMPARE(warmUp.start(), onX);
    warmUp.wait();
    QCOMPARE(glDriverMapped(), onX);

    PaintedWindow window;
    window.resize(320, 240);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.painted, 5000);
}

void TestDisplayWarmUp::secondStartAndWaitWithoutStart()
{
    quellmar::DisplayWarmUp idle;
    idle.wait(); // nothing runs: returns at once

    quellmar::DisplayWarmUp warmUp;
    const bool onX = setUpExpected();
    QCOMPARE(warmUp.start(), onX);
    // One set-up at a time: a second start while one runs or has run starts
    // nothing more.
    QVERIFY(!warmUp.start() || !onX);
    warmUp.wait();
    warmUp.wait();
}

QTEST_MAIN(TestDisplayWarmUp)
#include "tst_displaywarmup.moc"
