// The keypad test on the shipped artwork: every tested key lights its
// layer once, repeats and second presses go nowhere, untested keys keep
// working, the second Freeze closes the test, and artwork that cannot be
// loaded leaves an error and every key working.
#include "EngineeringFixture.h"
#include "TestRoot.h"

#include "engineering/KeyPadTestDialog.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

namespace {

// Counts the key presses that reach the window past the application's filters.
struct KeyCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
    QList<int> keys;
};

void installArtwork(TestRoot& root)
{
    const QDir source(TestRoot::stagedResources() + QStringLiteral("/images"));
    for (const QString& name : source.entryList({QStringLiteral("*.svg")}))
        QVERIFY(TestRoot::copyFile(source.filePath(name), root.file("/usr/share/quellmar/resources/images/" + name)));
}

void press(QWidget* target, int key, bool repeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestKeypadTest : public QObject {
    Q_OBJECT

private slots:
    void litKeysOnBothProKeypads();
    void liteLetsUntestedKeysThrough();
    void secondFreezeCloses();
    void missingArtworkCatchesNothing();
};

void TestKeypadTest::litKeysOnBothProKeypads()
{
    TestRoot root;
    root.writeFile("/usr/share/quellmar/resources/images/.keep", "");
    installArtwork(root);
    EngineeringFixture kit;
    KeyCounter counter;
    kit.window.installEventFilter(&counter);
    KeyPadTestDialogQyrPro dialog(&kit.window);
    QCOMPARE(dialog.views().size(), 2);
    QVERIFY(!dialog.getBackButton()->isVisible() && dialog.getBackButton()->isHidden());
    const QImage before = dialog.views().at(1).label->pixmap(Qt::ReturnByValue).toImage();
    press(&kit.window, Quellmar::Key_Select);
    press(&kit.window, Quellmar::Key_Select);
    press(&kit.window, Quellmar::Key_F1, true); // a repeat before the first press: swallowed
    press(&kit.window, Quellmar::Key_F1);
    QCOMPARE(dialog.pressedKeys(), QSet<Quellmar::KeyCodes>({Quellmar::Key_Select, Quellmar::Key_F1}));
    QVERIFY(counter.keys.isEmpty());
    // Select is on both keypads, F1 only on the main one.
    QVERIFY(dialog.views().at(1).label->pixmap(Qt::ReturnByValue).toImage() != before);
    const QImage side = dialog.views().at(1).label->pixmap(Qt::ReturnByValue).toImage();
    press(&kit.window, Quellmar::Key_F2);
    QCOMPARE(dialog.views().at(1).label->pixmap(Qt::ReturnByValue).toImage(), side);
    // A key no keypad has goes on as usual; its repeats do not.
    press(&kit.window, Quellmar::Key_Record);
    press(&kit.window, Quellmar::Key_Record, true);
    QCOMPARE(counter.keys, QList<int>({Quellmar::Key_Record}));
}

void TestKeypadTest::liteLetsUntestedKeysThrough()
{
    TestRoot root;
    root.writeFile("/usr/share/quellmar/resources/images/.keep", "");
    installArtwork(root);
    EngineeringFixture kit;
    KeyCounter counter;
    kit.window.installEventFilter(&counter);
    KeyPadTestDialogQyrLite dialog(&kit.window);
    QCOMPARE(dialog.views().size(), 1);
    for (int key : {int(Quellmar::Key_Record), int(Quellmar::Key_F1), int(Quellmar::Key_FocusUp)})
        press(&kit.window, key);
    press(&kit.window, Quellmar::Key_GainPlus);
    QCOMPARE(counter.keys, QList<int>({Quellmar::Key_Record, Quellmar::Key_F1, Quellmar::Key_FocusUp}));
    QCOMPARE(dialog.pressedKeys(), QSet<Quellmar::KeyCodes>({Quellmar::Key_GainPlus}));
}

void TestKeypadTest::secondFreezeCloses()
{
    TestRoot root;
    root.writeFile("/usr/share/quellmar/resources/images/.keep", "");
    installArtwork(root);
    EngineeringFixture kit;
    kit.show();
    QPointer<KeyPadTestDialog> dialog = new KeyPadTestDialogQyrLite(&kit.window);
    dialog->show();
    press(&kit.window, Quellmar::Key_Freeze);
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->pressedKeys().contains(Quellmar::Key_Freeze));
    press(&kit.window, Quellmar::Key_Freeze);
    QTRY_VERIFY(dialog.isNull());
    // The filter went with it: keys reach the window again.
    KeyCounter counter;
    kit.window.installEventFilter(&counter);
    press(&kit.window, Quellmar::Key_Select);
    QCOMPARE(counter.keys, QList<int>({Quellmar::Key_Select}));
}

void TestKeypadTest::missingArtworkCatchesNothing()
{
    TestRoot root; // no artwork installed
    EngineeringFixture kit;
    KeyCounter counter;
    kit.window.installEventFilter(&counter);
    KeyPadTestDialogQyrPro dialog(&kit.window);
    QVERIFY(dialog.views().isEmpty());
    QVERIFY(!kit.sounds.beeps.isEmpty()); // the error view's sound
    bool shown = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        shown = shown || label->text() == QLatin1String("Failed to load keypad image");
    QVERIFY(shown);
    press(&kit.window, Quellmar::Key_Select);
    QCOMPARE(counter.keys, QList<int>({Quellmar::Key_Select}));
}

QTEST_MAIN(TestKeypadTest)
#include "tst_keypadtest.moc"
