// Arrows and text labels on the drawing scene: following the cursor, the
// two steps of an arrow, the label's box, highlight colours, and the label
// keyboard applying its text by how the label came to be edited.
#include "measureItems/AnnotateItems.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measurement/AnnotateLabelKeyboard.h"
#include "widgets/KitResources.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A scene that offers a drawing configuration, as the measurement scene does.
class ConfigScene : public QGraphicsScene, public EditConfigScene {
public:
    ConfigScene() { setSceneRect(0, 0, 1024, 768); }
    // The pointer refers to the scene's own member, so it is valid only while the scene lives, and
    // a test that reads scene.config sees the same object the items are given.
    CaliperDrawingConfig* getEditConfig() const override { return const_cast<CaliperDrawingConfig*>(&config); }
    CaliperDrawingConfig config{nullptr};
};

// sendEvent delivers synchronously, through event filters installed on the scene first, so a test
// can check the outcome on its next line. Only a press carries the left button; a move carries
// none.
void mouse(QGraphicsScene& scene, QEvent::Type type, const QPointF& pos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(pos);
    event.setButton(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
    QCoreApplication::sendEvent(&scene, &event);
}

// Clear comes first so that an opening text such as OLD does not stay in front of the typed one.
// Works for the letters A to Z only: 'c' becomes 'C', 2 past 'A', hence Key_A + 2, which is Key_C.
// An empty text sends just the Clear.
void type(BaseKeyboard& keyboard, const QString& text)
{
    keyboard.buttonClicked(Qt::Key_Clear);
    for (const QChar c : text)
        keyboard.buttonClicked(Qt::Key_A + (c.toUpper().unicode() - 'A'));
}

} // namespace

class TestAnnotations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void arrowPlacedInTwoSteps();
    void labelFollowsAndIsFixed();
    void highlightTakesTheConfigurationsColour();
    void keyboardAppliesTheText_data();
    void keyboardAppliesTheText();
    void keyboardResumesAPausedArrow();
};

void TestAnnotations::arrowPlacedInTwoSteps()
{
    ConfigScene scene;
    auto* arrow = new AnnotateArrow();
    scene.addItem(arrow);
    QVERIFY(!arrow->isVisible());
    // A spy counts only what is emitted after it is made, so it has to exist before the first
    // press.
    QSignalSpy placed(arrow, &BaseAnnotateGraphics::notifyPlacedItem);
    arrow->handleStartTracking();
    QVERIFY(arrow->isVisible());
    arrow->suspendAngleTracking(); // nothing in the first step
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(100, 100));
    QCOMPARE(arrow->pos(), QPointF(100, 100));
    // The first press fixes the tip and turns the arrow over to following the cursor with its
    // angle. A second press, further down, ends the tracking.
    mouse(scene, QEvent::GraphicsSceneMousePress, QPointF(100, 100));
    QVERIFY(arrow->isAdjustingAngle());

    // Seen from the tip at (100, 100), a cursor straight below gives -360 and one to the right
    // gives -90. The values are compared as numbers, so 0 would not pass for -360. The last row
    // depends on the one before it: half a pixel away on both axes, the arrow keeps its -90.
    const struct {
        QPointF cursor;
        qreal rotation;
    } turns[] = {{{100, 200}, -360}, {{200, 100}, -90}, {{100.5, 100.5}, -90}}; // within a pixel: unchanged
    for (const auto& turn : turns) {
        mouse(scene, QEvent::GraphicsSceneMouseMove, turn.cursor);
        QCOMPARE(arrow->rotation(), turn.rotation);
        QCOMPARE(arrow->pos(), QPointF(100, 100)); // the tip stays
    }
    mouse(scene, QEvent::GraphicsSceneMousePress, QPointF(200, 100));
    // The spy has watched both presses, so a signal from each of them would make this 2.
    QCOMPARE(placed.count(), 1);
    QVERIFY(!arrow->isTracking());
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(300, 300)); // no longer follows
    QCOMPARE(arrow->pos(), QPointF(100, 100));

    // Moved in edit mode; destroyed while tracking leaves no filter behind.
    arrow->moveItemBy(QPointF(10, 0));
    QCOMPARE(arrow->pos(), QPointF(110, 100));
    auto* tracking = new AnnotateArrow();
    scene.addItem(tracking);
    tracking->handleStartTracking();
    // Deleting an item that is still in a scene is allowed: its destructor takes it out, so the
    // scene does not delete it a second time.
    delete tracking;
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(5, 5));
}

void TestAnnotations::labelFollowsAndIsFixed()
{
    ConfigScene scene;
    auto* label = new AnnotateLabel();
    scene.addItem(label);
    // Without text the box is exactly empty; the margin of 8 checked below is not added around
    // nothing.
    QCOMPARE(label->boundingRect(), QRectF(0, 0, 0, 0));
    QSignalSpy placed(label, &BaseAnnotateGraphics::notifyPlacedItem);
    label->handlePlaceAtCurrentPosition(); // not tracking: nothing
    QCOMPARE(placed.count(), 0);

    label->handleStartTracking(QStringLiteral("Cyst"));
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(300, 200));
    QCOMPARE(label->pos(), QPointF(300, 200));
    // The press lies 10 pixels off the last move in both directions, which shows that the label is
    // fixed where the press happens and not where the cursor was last seen. Unlike the arrow, it
    // needs one press only.
    mouse(scene, QEvent::GraphicsSceneMousePress, QPointF(310, 210));
    QCOMPARE(label->pos(), QPointF(310, 210));
    QCOMPARE(placed.count(), 1);

    // Measured with the label's own font, so the expected box holds whatever font the machine
    // provides.
    const QRectF text = QFontMetricsF(label->getFont()).boundingRect(QStringLiteral("Cyst"));
    QCOMPARE(label->boundingRect(), text.adjusted(-8, -8, 8, 8));
    label->decreaseFontSize();
    QCOMPARE(label->getFont().pixelSize(), 12);
    // The old box was the text's width plus 8 on either side, so a box not recalculated for the
    // smaller font would fail here.
    QVERIFY(label->boundingRect().width() < text.width() + 16);
    for (int i = 0; i < 20; ++i)
        label->increaseFontSize();
    QCOMPARE(label->getFont().pixelSize(), 32);

    label->handleHideItem();
    QVERIFY(!label->isVisible());
}

void TestAnnotations::highlightTakesTheConfigurationsColour()
{
    ConfigScene scene;
    auto* arrow = new AnnotateArrow();
    scene.addItem(arrow);
    arrow->setColor(Qt::cyan);
    QCOMPARE(arrow->getDrawingColor(), QColor(Qt::cyan));
    arrow->setEditHighlight(SceneEditItem::HOVER);
    QCOMPARE(arrow->getDrawingColor(), scene.config.getModeColor(CaliperDrawingConfig::Hover));
    arrow->setEditHighlight(SceneEditItem::SELECTED);
    QCOMPARE(arrow->getDrawingColor(), scene.config.getModeColor(CaliperDrawingConfig::Selected));

    // A bare QGraphicsScene is no EditConfigScene and has no colours to offer, so a highlighted
    // item keeps the colour it was set to.
    QGraphicsScene plain;
    auto* other = new AnnotateArrow();
    plain.addItem(other);
    other->setColor(Qt::cyan);
    other->setEditHighlight(SceneEditItem::HOVER);
    QCOMPARE(other->getDrawingColor(), QColor(Qt::cyan));
}

// A null string and an empty one are different cases here: null presses Escape, while empty clears
// the keyboard and presses Enter. Only a new label is announced as placed, and only a new one is
// dropped when no text is given. Existing labels keep OLD and go on tracking, or not, as before.
void TestAnnotations::keyboardAppliesTheText_data()
{
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("typed"); // on the keyboard (lower case); null: Escape
    QTest::addColumn<bool>("labelLives");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<int>("placedSignals");
    const int fresh = int(AnnotateLabelKeyboard::LabelContext::NewLabel);
    const int moving = int(AnnotateLabelKeyboard::LabelContext::MovingLabel);
    const int placed = int(AnnotateLabelKeyboard::LabelContext::PlacedLabel);
    QTest::newRow("new, typed") << fresh << QStringLiteral("cyst") << true << QStringLiteral("cyst") << true << 1;
    // The text and tracking columns are not compared when the label is gone, so their values in
    // this row and the next have no effect.
    QTest::newRow("new, empty") << fresh << QStringLiteral("") << false << QString() << false << 0;
    QTest::newRow("new, escape") << fresh << QString() << false << QString() << false << 0;
    QTest::newRow("moving, typed") << moving << QStringLiteral("sac") << true << QStringLiteral("sac") << true << 0;
    QTest::newRow("moving, empty") << moving << QStringLiteral("") << true << QStringLiteral("OLD") << true << 0;
    QTest::newRow("moving, escape") << moving << QString() << true << QStringLiteral("OLD") << true << 0;
    QTest::newRow("placed, typed") << placed << QStringLiteral("sac") << true << QStringLiteral("sac") << false << 0;
    QTest::newRow("placed, empty") << placed << QStringLiteral("") << true << QStringLiteral("OLD") << false << 0;
    QTest::newRow("placed, escape") << placed << QString() << true << QStringLiteral("OLD") << false << 0;
}

void TestAnnotations::keyboardAppliesTheText()
{
    QFETCH(int, context);
    QFETCH(QString, typed);
    QFETCH(bool, labelLives);
    QFETCH(QString, text);
    QFETCH(bool, tracking);
    QFETCH(int, placedSignals);
    ConfigScene scene;
    const auto labelContext = AnnotateLabelKeyboard::LabelContext(context);
    // The QPointer turns null when the label is destroyed, which is how the test learns whether
    // the keyboard disposed of it.
    QPointer<AnnotateLabel> label = new AnnotateLabel();
    // A new label stays out of the scene here; the slot connected below adds it once the keyboard
    // announces it.
    if (labelContext != AnnotateLabelKeyboard::LabelContext::NewLabel) {
        scene.addItem(label);
        label->setLabel(QStringLiteral("OLD"));
    }
    const QString opening =
        labelContext == AnnotateLabelKeyboard::LabelContext::NewLabel ? QString() : QStringLiteral("OLD");
    auto* keyboard = new AnnotateLabelKeyboard(label, labelContext, opening);
    QSignalSpy placedSpy(keyboard, &AnnotateLabelKeyboard::notifyLabelPlaced);
    QSignalSpy closed(keyboard, &AnnotateLabelKeyboard::notifyClosed);
    // The slot runs inside the emit, so the label is in the scene before the keyboard carries on.
    // It holds the local scene by reference, which is fine because the keyboard is deleted before
    // the scene goes.
    connect(keyboard, &AnnotateLabelKeyboard::notifyLabelPlaced, this,
            [&scene](AnnotateLabel* placed) { scene.addItem(placed); });
    keyboard->show();
    // Must be isNull and not isEmpty, or the empty rows would press Escape and never try Enter on
    // an empty text.
    if (typed.isNull()) {
        keyboard->buttonClicked(Qt::Key_Escape);
    } else {
        type(*keyboard, typed);
        keyboard->buttonClicked(Qt::Key_Enter);
    }
    QCOMPARE(closed.count(), 1);
    QCOMPARE(placedSpy.count(), placedSignals);
    delete keyboard; // holds nothing any more
    // Checked after the keyboard is gone, so a label that wrongly went down with it would be
    // noticed too.
    QCOMPARE(!label.isNull(), labelLives);
    if (!labelLives)
        return;
    QCOMPARE(label->getLabel(), text);
    QCOMPARE(label->isTracking(), tracking);
    delete label;
}

void TestAnnotations::keyboardResumesAPausedArrow()
{
    ConfigScene scene;
    auto* arrow = new AnnotateArrow();
    scene.addItem(arrow);
    arrow->handleStartTracking();
    mouse(scene, QEvent::GraphicsSceneMousePress, QPointF(100, 100)); // now setting its angle
    arrow->suspendAngleTracking();
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(100, 200));
    // While suspended, the arrow ignores a move that would otherwise turn it to -360, as the same
    // move does after the keyboard closes.
    QCOMPARE(arrow->rotation(), 0.0);

    auto* label = new AnnotateLabel();
    AnnotateLabelKeyboard keyboard(label, AnnotateLabelKeyboard::LabelContext::NewLabel, QString());
    keyboard.setPausedTracking(arrow, arrow);
    keyboard.show();
    keyboard.buttonClicked(Qt::Key_Escape); // not committed: resumed all the same
    mouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(100, 200));
    QCOMPARE(arrow->rotation(), -360.0);

    // A keyboard deleted before its new label was committed takes the label.
    QPointer<AnnotateLabel> orphan = new AnnotateLabel();
    // This keyboard is neither shown nor given a key, so only its destructor can free the label.
    delete new AnnotateLabelKeyboard(orphan, AnnotateLabelKeyboard::LabelContext::NewLabel, QString());
    QVERIFY(orphan.isNull());
}

// Supplies main() with the application object that the fonts and the keyboard widget need. The moc
// include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestAnnotations)
#include "tst_annotations.moc"
