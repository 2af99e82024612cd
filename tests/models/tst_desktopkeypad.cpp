// The desktop keys that stand for the keypad keys a desktop keyboard lacks
// reach the variant as those keypad keys.
#include "FakeModelHost.h"

#include "core/Quellmar.h"
#include "models/QyrLiteModel.h"
#include "simdisplay/DesktopKeypad.h"

#include <QKeyEvent>
#include <QTest>

class TestDesktopKeypad : public QObject {
    Q_OBJECT

private slots:
    void desktopKeysBecomeKeypadKeys_data()
    {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<int>("keypad");
        QTest::newRow("Insert is Record") << int(Qt::Key_Insert) << int(Quellmar::Key_Record);
        QTest::newRow("Home is Caliper") << int(Qt::Key_Home) << int(Quellmar::Key_Caliper);
        QTest::newRow("Escape stays Freeze") << int(Qt::Key_Escape) << int(Quellmar::Key_Freeze);
        QTest::newRow("F12 stays Save") << int(Qt::Key_F12) << int(Quellmar::Key_Save);
    }
    void desktopKeysBecomeKeypadKeys()
    {
        QFETCH(int, desktop);
        QFETCH(int, keypad);
        FakeModelHost host;
        QyrLiteModel model(&host);
        // Installed after the variant, as on the desktop: it sees keys first.
        quellmar::sim::DesktopKeypad keypadFilter(nullptr);
        QKeyEvent press(QEvent::KeyPress, desktop, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.window, &press);
        QCOMPARE(host.window.keys, QList<int>{keypad});
    }
    void recordReachesTheMainWindowFromElsewhere()
    {
        // The Lite variant hands Record on to the main window: the desktop's
        // Insert pressed on another widget arrives there as Record.
        FakeModelHost host;
        QyrLiteModel model(&host);
        quellmar::sim::DesktopKeypad keypadFilter(nullptr);
        KeyLogWidget other;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
        QCoreApplication::sendEvent(&other, &press);
        QVERIFY(other.keys.isEmpty());
        QCOMPARE(host.window.keys, QList<int>{Quellmar::Key_Record});
    }
};

QTEST_MAIN(TestDesktopKeypad)
#include "tst_desktopkeypad.moc"
