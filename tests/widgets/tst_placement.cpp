// Where top-level windows of the kit land on the 1024 x 768 screen: the
// keyboards by their placement beside the edited window, clamped to the
// main window. Runs under Xvfb (the offscreen screen is 800 x 600).
#include "KitFixture.h"
#include "MissingPeer.h"

#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "widgets/KitResources.h"

#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

// The expected places are worked out from the actual sizes of keyboard and window, so a keyboard
// of another size does not need new numbers here.
class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keyboardPlacement_data();
    void keyboardPlacement();
};

void TestPlacement::initTestCase()
{
    initKitResources();
    // The window positions in the rows and the numbers 511, 767 and 1023 below hold only for a
    // screen of this size.
    QUELLMAR_REQUIRE_PEER(QGuiApplication::primaryScreen()->size() == QSize(1024, 768),
                          "needs the 1024 x 768 screen of Xvfb");
}

void TestPlacement::keyboardPlacement_data()
{
    // The placement alone does not settle the result, as Right appears twice with different
    // outcomes. The expect column therefore picks the formula.
    QTest::addColumn<int>("placement");
    QTest::addColumn<QPoint>("window");
    QTest::addColumn<QString>("expect");
    QTest::newRow("default") << int(BaseKeyboard::Placement::Default) << QPoint(300, 200) << "default";
    QTest::newRow("left") << int(BaseKeyboard::Placement::Left) << QPoint(820, 100) << "left";
    QTest::newRow("right") << int(BaseKeyboard::Placement::Right) << QPoint(100, 100) << "right";
    QTest::newRow("above") << int(BaseKeyboard::Placement::Above) << QPoint(300, 600) << "above";
    QTest::newRow("below") << int(BaseKeyboard::Placement::Below) << QPoint(300, 50) << "below";
    // The window covers x 800 to 999, so the keyboard would start at 999 + 9 = 1008. That leaves
    // 16 columns up to 1023, and a wider keyboard has to move back to the left.
    QTest::newRow("right, clamped at the edge") << int(BaseKeyboard::Placement::Right) << QPoint(800, 100) << "clamped";
}

void TestPlacement::keyboardPlacement()
{
    QFETCH(int, placement);
    QFETCH(QPoint, window);
    QFETCH(QString, expect);
    KitFixture kit;
    kit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
    // Without a frame, frameGeometry() equals the geometry set below, so the gaps are measured
    // from the edges the test chose.
    QWidget edited(nullptr, Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&edited);
    auto* field = new BaseLineEdit("text");
    layout->addWidget(field);
    edited.setGeometry(QRect(window, QSize(200, 100)));
    edited.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edited));
    // The placement is chosen before the keyboard is shown, so its first position is already the
    // one under test.
    field->setKeyboardPlacement(BaseKeyboard::Placement(placement));
    BaseKeyboard* keyboard = field->getKeyboard();
    keyboard->show();
    QVERIFY(QTest::qWaitForWindowExposed(keyboard));
    // QRect::right() and bottom() name the last pixel inside. A window ending at x 299 gives a
    // keyboard starting at 308, which leaves 8 free columns between them; the left side works the
    // same way.
    const QRect k = keyboard->geometry();
    const QRect f = edited.frameGeometry();
    // This is 737, the last row the keyboard may cover.
    const int bottom = 767 - 30; // above the soft-key bar
    if (expect == "default") {
        // 511 is the middle column of 0 to 1023 in whole numbers.
        QCOMPARE(k.left(), 511 - k.width() / 2);
        QCOMPARE(k.bottom(), bottom);
    } else if (expect == "left") {
        QCOMPARE(k.right(), f.left() - 9);
    } else if (expect == "right") {
        QCOMPARE(k.left(), f.right() + 9);
    } else if (expect == "above") {
        // For the window at y 600 this is 591, well above the limit of 737.
        QCOMPARE(k.bottom(), qMin(f.top() - 9, bottom));
    } else if (expect == "below") {
        // The window ends at row 149, so the keyboard starts at 158 unless it is taller than 580
        // rows; then its last row is held at 737 and its top moves up.
        QCOMPARE(k.top(), qMin(f.bottom() + 9, bottom - k.height() + 1));
    } else {
        QCOMPARE(k.right(), 1023); // never past the main window
    }
    QVERIFY(k.top() >= 0 && k.bottom() <= bottom);
    keyboard->hide();
}

QUELLMAR_PEER_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
