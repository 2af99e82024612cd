// The overlay items over the image: binding to the scene's probe format,
// and where each item stands and what it shows for linear and curved,
// plain and flipped formats.
#include "Contrast.h"
#include "FormatScene.h"
#include "LogCapture.h"

#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/OverlayResources.h"
#include "graphicsItems/RangeIndicatorItem.h"
#include "graphicsItems/RecordingStatusItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "graphicsItems/ScalableGraphicsItem.h"
#include "monitoring/Battery.h"
#include "monitoring/SystemMonitor.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>
#include <QTest>
#include <QtMath>

#include <functional>

namespace {

// A reference icon of a given scene rectangle.
class Box : public QGraphicsObject {
public:
    // The place is kept in pos() and the local rectangle starts at (0, 0), so a test moves the box
    // with setPos() alone.
    explicit Box(const QRectF& rect)
        : m_Size(rect.size())
    {
        setPos(rect.topLeft());
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_Size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override { }

private:
    QSizeF m_Size;
};

QPixmap filled(int w, int h)
{
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::black);
    return pixmap;
}

// A battery that has had its first status from its monitor; send() hands
// it another.
struct FedBattery {
    // The battery is connected before the first status goes out, since a signal without a receiver
    // is lost.
    FedBattery(bool present, bool charging, int capacity)
    {
        battery.connectSysMon(&monitor);
        send(present, charging, capacity);
    }
    void send(bool present, bool charging, int capacity)
    {
        BatteryStatus status;
        status.batteryPresent = present;
        status.charging = charging;
        status.capacity = capacity;
        emit monitor.notifyBatteryStatusUpdated(status);
    }
    // Declared before the battery, so it is built before it and destroyed after it.
    SystemMonitor monitor;
    Battery battery;
};

// How many pixels an item paints on a transparent scene.
int paintedPixels(QGraphicsScene& scene)
{
    // The image and the scene part have the same size, so the scene is drawn unscaled. Pixels that
    // are only partly covered count too, as any alpha above 0 does.
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 64, 48), QRectF(0, 0, 64, 48));
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Compares within a hundredth of a pixel, for positions that come from scaled sizes or square
// roots. A NaN coordinate fails, because a comparison with NaN is false.
bool near(const QPointF& a, const QPointF& b)
{
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01;
}

} // namespace

// Puts the items into a FormatScene, sends formats and checks position, visibility, text or
// painted pixels. Most expected positions are plain sums of the image rectangle, the item's size
// and a fixed gap. The settings object is shared by the whole process, so a tag left in it by one
// test is seen by the next.
class TestOverlayItems : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other functions, and those in the order they are declared
    // here.
    void initTestCase();
    void bindsToTheScenesFormat();
    void logoStandsInTheFirstCorner_data();
    void logoStandsInTheFirstCorner();
    void logoOnACurvedImage();
    void logoResizeKeepsItsCorner();
    void keyLockBesideItsReference();
    void bluetoothIconBesideItsReference();
    void batteryTint_data();
    void batteryTint();
    void batteryIconFollowsItsBattery();
    void batteryLevelFill();
    void batteryAtTheSecondCorner_data();
    void batteryAtTheSecondCorner();
    void recordingTime_data();
    void recordingTime();
    void recordingDotBlinksAndHides();
    void recordingStandsBesideTheLogo();
    void overlayTextReadsOnAnyImage_data();
    void overlayTextReadsOnAnyImage();
    void tagLabelPlacementAndText();
    void tagLabelShowsPlainText();
    void focusArrowOnTheLeftEdge();
    void focusLineOfACurvedImage();
    void gridFollowsTheScaling();
    void gridTicksAtTheSpacing();
    void gridWithoutAUsableSpacingDrawsNothing_data();
    void gridWithoutAUsableSpacingDrawsNothing();
    void gridBrightness_data();
    void gridBrightness();
    void rangeBarBands_data();
    void rangeBarBands();
    void rangeBarPlacementAndNames();
    void rangeBarClearOfTheBattery_data();
    void rangeBarClearOfTheBattery();
    void scalableItemSizes();
    void stackShowsOneItem();

private:
    Settings* m_Settings = nullptr;
};

void TestOverlayItems::initTestCase()
{
    initOverlayResources();
    m_Settings = Settings::Instance();
    // The tag tests look this setting up by name and set it to imitate a tag reader, so it has to
    // be registered before them.
    m_Settings->addSetting(new StringSettingsObject(QStringLiteral("BluetoothTag"), QString(), 0,
                                                    SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
}

void TestOverlayItems::bindsToTheScenesFormat()
{
    FormatScene scene;
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600)));
    auto* logo = new LogoItem(filled(60, 30));
    // The spy is set up before the item enters the scene; otherwise the placement made during
    // addItem would go uncounted.
    QSignalSpy placed(logo, &LogoItem::changed);
    scene.addItem(logo);
    QCOMPARE(placed.count(), 1); // during the addition
    QCOMPARE(logo->pos(), QPointF(100, 50));

    // A plain scene tells it nothing; entering a format scene does at once.
    QGraphicsScene plain;
    auto* other = new LogoItem(filled(60, 30));
    QSignalSpy otherPlaced(other, &LogoItem::changed);
    plain.addItem(other);
    QCOMPARE(otherPlaced.count(), 0);
    // Adding an item to another scene takes it out of the one it is in, so no removeItem is needed
    // first.
    scene.addItem(other);
    QCOMPARE(otherPlaced.count(), 1);

    // An item before the scene's first format gets it with that format.
    FormatScene second;
    auto* early = new LogoItem(filled(60, 30));
    QSignalSpy earlyPlaced(early, &LogoItem::changed);
    second.addItem(early);
    QCOMPARE(earlyPlaced.count(), 0);

    // Moved to the second scene, only that scene's formats reach it.
    second.addItem(logo);
    // The second scene has no format yet, so the move by itself places nothing and the count
    // stays.
    QCOMPARE(placed.count(), 1);
    scene.sendFormat(linearFormat(QRectF(200, 50, 400, 600)));
    // The connection to the former scene must be gone, or this format would place the logo a
    // second time.
    QCOMPARE(placed.count(), 1);
    second.sendFormat(linearFormat(QRectF(300, 50, 400, 600)));
    QCOMPARE(placed.count(), 2);
    QCOMPARE(earlyPlaced.count(), 1);
    QCOMPARE(logo->pos(), QPointF(300, 50));
}

void TestOverlayItems::logoStandsInTheFirstCorner_data()
{
    QTest::addColumn<bool>("flipX");
    QTest::addColumn<bool>("flipY");
    QTest::addColumn<QPointF>("pos");
    // The alignment adds 1 for a left-right flip and 2 for an upside-down one, so both make 3.
    QTest::addColumn<int>("alignment");
    // Image (100, 50, 400, 600), logo 60 x 30.
    QTest::newRow("plain") << false << false << QPointF(100, 50) << 0;
    // The first corner is now the image's right edge at 500, and the logo hangs inwards from it:
    // 500 - 60 = 440.
    QTest::newRow("left-right") << true << false << QPointF(440, 50) << 1;
    // The image's bottom is at 650, so the logo's top is at 650 - 30 = 620.
    QTest::newRow("upside down") << false << true << QPointF(100, 620) << 2;
    QTest::newRow("both") << true << true << QPointF(440, 620) << 3;
}

void TestOverlayItems::logoStandsInTheFirstCorner()
{
    QFETCH(bool, flipX);
    QFETCH(bool, flipY);
    QFETCH(QPointF, pos);
    QFETCH(int, alignment);
    FormatScene scene;
    auto* logo = new LogoItem(filled(60, 30));
    scene.addItem(logo);
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600), flipX, flipY));
    QCOMPARE(logo->pos(), pos);
    QCOMPARE(logo->getAlignment(), alignment);

    // A corner outside the active area is pulled in.
    ProbeFormat off = linearFormat(QRectF(100, 50, 400, 600), flipX, flipY);
    // The area is 50 smaller than the image on the left, top and bottom and 50 on the right, so
    // the logo has to move whichever corner it stands in.
    off.activeArea = QRectF(150, 100, 300, 500);
    scene.sendFormat(off);
    QVERIFY(off.activeArea.contains(logo->sceneBoundingRect()));
}

void TestOverlayItems::logoOnACurvedImage()
{
    FormatScene scene;
    auto* logo = new LogoItem(filled(60, 30));
    scene.addItem(logo);
    ProbeFormat f;
    // The logo's left edge takes its x from here, but its height comes from the arc: the inner
    // corner is 40 from the origin's x, so y is -100 + sqrt(200² - 40²), about 95.96, and not 20.
    f.edgeStart = QPointF(400, 20);
    f.sectorOrigin = QPointF(500, -100);
    f.sectorR1 = 200;
    f.activeArea = QRectF(0, 0, 1024, 768);
    scene.sendFormat(f);
    // The inner top corner (x 460) lies on the near arc.
    QVERIFY(near(logo->pos(), QPointF(400, -100 + qSqrt(200.0 * 200 - 40 * 40))));

    // A logo wider than the arc allows stays level with the arc's apex
    // rather than at an undefined height.
    f.sectorR1 = 20;
    // The inner corner is still 40 from the origin's x but the radius is 20, so the value under
    // the root is 400 - 1600, which has no real square root.
    scene.sendFormat(f);
    QVERIFY(near(logo->pos(), QPointF(400, -100)) || logo->pos().y() >= 0);
    QVERIFY(!qIsNaN(logo->pos().y()));
}

void TestOverlayItems::logoResizeKeepsItsCorner()
{
    FormatScene scene;
    auto* logo = new LogoItem(filled(60, 30));
    scene.addItem(logo);
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600)));
    QSignalSpy changed(logo, &LogoItem::changed);
    // The argument is a percentage on top of the original size: 100 doubles 60 x 30 to 120 x 60.
    logo->changeSize(100);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(logo->boundingRect().size(), QSizeF(120, 60));
    QCOMPARE(logo->pos(), QPointF(100, 50));
}

void TestOverlayItems::keyLockBesideItsReference()
{
    FormatScene scene;
    auto* reference = new Box(QRectF(900, 20, 40, 20));
    scene.addItem(reference);
    auto* icon = new KeyLockIconItem(reference);
    scene.addItem(icon);
    icon->changeSize(100);
    // For this icon the argument is a share of the full scale and not an addition to it, so 0
    // makes it vanish, as the end of the test checks.
    QCOMPARE(icon->scale(), double(0.05f)); // 0.05 taken in single precision
    QCOMPARE(icon->pos(), QPointF(0, 0)); // no format yet

    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600)));
    const QSizeF size = icon->sceneBoundingRect().size();
    // The icon stands 3 to the right of the reference, 900 + 40 + 3 = 943, and is centred on its
    // middle at y 30.
    QVERIFY(near(icon->pos(), QPointF(943, 30 - size.height() / 2)));

    // Beside the reference would leave the area: below it instead.
    LogCapture log;
    // At this place the icon would start at 1043, past the area's right edge at 1024.
    reference->setPos(1000, 20);
    icon->changeSize(100);
    // Below means 3 under the reference's lower edge: 20 + 20 + 3 = 43.
    QVERIFY(near(icon->pos(), QPointF(1020, 43)));
    QVERIFY(log.contains(QStringLiteral("KeyLockIcon not in active area, moving.")));

    icon->changeSize(0);
    QCOMPARE(icon->scale(), 0.0);
}

void TestOverlayItems::bluetoothIconBesideItsReference()
{
    FormatScene scene;
    auto* reference = new Box(QRectF(900, 20, 20, 20));
    scene.addItem(reference);
    auto* icon = new BluetoothIconItem();
    icon->setReferenceIcon(reference);
    // This setter takes thousandths, so 1000 is the natural size.
    icon->setScale(1000);
    QCOMPARE(icon->scale(), 1.0);
    icon->setPositionX(500);
    QCOMPARE(icon->pos(), QPointF(0, 0)); // stored, not applied
    scene.addItem(icon);

    LogCapture log;
    // Moving the reference makes the icon place itself, which shows what it does while no format
    // is known.
    reference->setPos(900, 25);
    QCOMPARE(icon->pos(), QPointF(500, 0)); // no format: the fallback
    QVERIFY(log.mentions(QStringLiteral("Position bluetooth icon with no reference or format: (500, 0)")));

    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600)));
    const QSizeF size = icon->sceneBoundingRect().size();
    // 900 + 20 + 3 = 923, with the icon's middle at the reference's, 25 + 10 = 35.
    QVERIFY(near(icon->pos(), QPointF(923, 35 - size.height() / 2)));
    reference->setPos(900, 20); // follows the reference
    QVERIFY(near(icon->pos(), QPointF(923, 30 - size.height() / 2)));
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600), true));
    // In a flipped image the icon changes to the other side: its right edge is 3 left of the
    // reference, at 897.
    QVERIFY(near(icon->pos(), QPointF(897 - size.width(), 30 - size.height() / 2)));

    QCOMPARE(icon->color(), QColor(Qt::red));
    icon->handleWandConnected(QStringLiteral("wand"), QBluetoothAddress());
    // Connected twice and disconnected once must end in red: the icon keeps a state and does not
    // count the connections.
    icon->handleWandConnected(QStringLiteral("wand"), QBluetoothAddress());
    QCOMPARE(icon->color(), QColor(Qt::green));
    icon->handleWandDisconnected(QStringLiteral("wand"), QBluetoothAddress());
    QCOMPARE(icon->color(), QColor(Qt::red));
}

void TestOverlayItems::batteryTint_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QColor>("tint");
    const QColor orange(255, 165, 0);
    // The rows stand on both sides of the limits: below 15 orange, from 15 yellow, from 50 green.
    // A missing reading, -1, falls into the lowest band.
    QTest::newRow("14") << 14 << orange;
    QTest::newRow("15") << 15 << QColor(Qt::yellow);
    QTest::newRow("49") << 49 << QColor(Qt::yellow);
    QTest::newRow("50") << 50 << QColor(Qt::green);
    QTest::newRow("99") << 99 << QColor(Qt::green);
    QTest::newRow("100") << 100 << QColor(Qt::green);
    QTest::newRow("no reading") << -1 << orange;
}

void TestOverlayItems::batteryTint()
{
    QFETCH(int, capacity);
    QFETCH(QColor, tint);
    FedBattery at(true, false, capacity);
    // The tint has to be right from construction, as this battery sends nothing further.
    BatteryIconItem built(&at.battery);
    QCOMPARE(built.tint(), tint);
    // A present battery keeps its last reading over a missing one, so only
    // readings reach an icon that is already there.
    if (capacity < 0)
        return;
    // Starts at 75, which is green, so the orange and yellow rows prove that the update changed
    // the tint.
    FedBattery changing(true, false, 75);
    BatteryIconItem updated(&changing.battery);
    changing.send(true, false, capacity);
    QCOMPARE(updated.tint(), tint);
}

void TestOverlayItems::batteryIconFollowsItsBattery()
{
    FedBattery fed(false, false, -1);
    // One icon per battery, made by the maker on the first request.
    int made = 0;
    // The battery does not build its icon itself; it calls this maker and keeps the result for
    // later requests, which the counter proves.
    fed.battery.setIconMaker([&made](Battery* battery) {
        ++made;
        return new BatteryIconItem(battery);
    });
    // The icon is in no scene that would delete it, so the test owns it. Declared after the
    // battery, it is destroyed before it.
    std::unique_ptr<BatteryIconItem> icon(fed.battery.getIcon());
    QVERIFY(icon);
    QCOMPARE(fed.battery.getIcon(), icon.get());
    QCOMPARE(made, 1);
    QCOMPARE(icon->getBattery(), &fed.battery);

    // Absent at construction: hidden until the battery is there.
    QVERIFY(!icon->isVisible());
    // The element "cap" is in the normal picture and not in the charging one, so the checks below
    // use it to tell which picture is loaded.
    QVERIFY(icon->renderer()->elementExists(QStringLiteral("cap")));
    fed.send(true, false, 30);
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->tint(), QColor(Qt::yellow));
    // Charging: the charging picture, whole; the level still tints it.
    fed.send(true, true, 30);
    QVERIFY(icon->charging());
    QVERIFY(!icon->renderer()->elementExists(QStringLiteral("cap")));
    fed.send(true, true, 60);
    QCOMPARE(icon->tint(), QColor(Qt::green));
    fed.send(true, false, 60);
    QVERIFY(icon->renderer()->elementExists(QStringLiteral("cap")));
    fed.send(false, false, 60);
    QVERIFY(!icon->isVisible());

    // A battery made while charging gives the charging picture at once.
    FedBattery charging(true, true, 90);
    BatteryIconItem built(&charging.battery);
    QVERIFY(built.isVisible());
    QVERIFY(!built.renderer()->elementExists(QStringLiteral("cap")));

    // Without a maker there is no icon, and the caller gets a null pointer.
    Battery noMaker;
    QVERIFY(!noMaker.getIcon());
}

void TestOverlayItems::batteryLevelFill()
{
    // The fill grows with the charge; at 0 only the outline is drawn.
    FedBattery fed(true, false, 0);
    // The scene is as large as the part that paintedPixels draws, and the icon stands at its
    // origin, so all of it is counted.
    QGraphicsScene scene(0, 0, 64, 48);
    auto* icon = new BatteryIconItem(&fed.battery);
    scene.addItem(icon);
    // At a charge of 0 this is the base count that the fill has to add to.
    const int outline = paintedPixels(scene);
    QVERIFY(outline > 0);
    fed.send(true, false, 50);
    const int half = paintedPixels(scene);
    fed.send(true, false, 100);
    const int full = paintedPixels(scene);
    QVERIFY2(outline < half && half < full, qPrintable(QStringLiteral("%1 %2 %3").arg(outline).arg(half).arg(full)));
}

void TestOverlayItems::batteryAtTheSecondCorner_data()
{
    QTest::addColumn<bool>("flipX");
    QTest::addColumn<bool>("flipY");
    QTest::addColumn<QPointF>("pos");
    // The same sum as for the logo, but at the other end of the edge, so the left-right part is
    // turned round: 1 when plain and 0 when flipped.
    QTest::addColumn<int>("alignment");
    // Second corner (700, 100); icon 24 x 18 (16 x 12 at scale 1.5).
    QTest::newRow("plain") << false << false << QPointF(700, 100) << 1;
    // The icon ends at the corner: 700 - 24 = 676.
    QTest::newRow("left-right") << true << false << QPointF(676, 100) << 0;
    // The icon stands above the corner: 100 - 18 = 82.
    QTest::newRow("upside down") << false << true << QPointF(700, 82) << 3;
    QTest::newRow("both") << true << true << QPointF(676, 82) << 2;
}

void TestOverlayItems::batteryAtTheSecondCorner()
{
    QFETCH(bool, flipX);
    QFETCH(bool, flipY);
    QFETCH(QPointF, pos);
    QFETCH(int, alignment);
    FormatScene scene;
    // An icon without a battery still has its size and finds its place.
    auto* icon = new BatteryIconItem(nullptr);
    QCOMPARE(icon->sceneBoundingRect().size(), QSizeF(24, 18));
    icon->changeSize(50); // no format yet: does not move
    QCOMPARE(icon->pos(), QPointF(0, 0));
    scene.addItem(icon);
    ProbeFormat f;
    f.edgeEnd = QPointF(700, 100);
    f.flippedX = flipX;
    f.flippedY = flipY;
    f.activeArea = QRectF(0, 0, 1024, 768);
    QSignalSpy changed(icon, &BatteryIconItem::changed);
    scene.sendFormat(f);
    QCOMPARE(icon->pos(), pos);
    QCOMPARE(icon->getAlignment(), alignment);
    QCOMPARE(changed.count(), 1);

    // A curved image steps the icon out by its side edge's slope.
    f.sectorAngle = M_PI / 2;
    scene.sendFormat(f);
    QVERIFY(near(icon->pos(), pos + QPointF(flipX ? -18 : 18, 0)));

    // Resizing keeps the corner.
    f.sectorAngle = 0;
    scene.sendFormat(f);
    icon->changeSize(100);
    QCOMPARE(icon->sceneBoundingRect().size(), QSizeF(32, 24));
    // The size is now 32 x 24, so the flipped places are 700 - 32 = 668 and 100 - 24 = 76. The
    // plain ones stay at the corner.
    QCOMPARE(icon->pos(), QPointF(flipX ? 668 : 700, flipY ? 76 : 100));

    auto* logo = new Box(QRectF(20, 30, 100, 40));
    scene.addItem(logo);
    icon->setPosToLogo(logo, true, false);
    // Under the logo with the gap of 3: 30 + 40 + 3 = 73, with the left edges in line.
    QCOMPARE(icon->pos(), QPointF(20, 73));
}

void TestOverlayItems::recordingTime_data()
{
    QTest::addColumn<float>("rem");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0.0f << QStringLiteral("0");
    QTest::newRow("7 s") << 7.0f << QStringLiteral("7");
    // The seconds are cut, not rounded, so the display does not reach a minute early.
    QTest::newRow("59.97 s") << 59.97f << QStringLiteral("59");
    QTest::newRow("a minute") << 60.0f << QStringLiteral("1:00");
    QTest::newRow("65 s") << 65.0f << QStringLiteral("1:05");
    QTest::newRow("an hour") << 3600.0f << QStringLiteral("1:00:00");
    // 3725 = 1 x 3600 + 2 x 60 + 5. Minutes and seconds get two digits once a larger unit stands
    // before them.
    QTest::newRow("3725 s") << 3725.0f << QStringLiteral("1:02:05");
}

void TestOverlayItems::recordingTime()
{
    QFETCH(float, rem);
    QFETCH(QString, text);
    RecordingStatusItem status(nullptr);
    // The first call starts the recording display, and the second brings the time under test.
    status.updateRecProg(0, 30);
    status.updateRecProg(rem, 30);
    QCOMPARE(status.text(), text);
}

void TestOverlayItems::recordingDotBlinksAndHides()
{
    FormatScene scene;
    auto* status = new RecordingStatusItem(nullptr);
    scene.addItem(status);
    QVERIFY(!status->isVisible());
    QVERIFY(!status->dot()->isVisible());
    status->updateRecProg(0, 30);
    QVERIFY(status->isVisible());
    QVERIFY(status->dot()->isVisible());
    // The blinking counts calls and not seconds. The call above that started the display is not
    // one of the ten, so after these nine the dot is still on.
    for (int i = 1; i <= 9; ++i)
        status->updateRecProg(0, 30); // same seconds: still counts down
    QVERIFY(status->dot()->isVisible());
    status->updateRecProg(0, 30); // the tenth after the start toggles
    QVERIFY(!status->dot()->isVisible());

    status->recordingDone(QStringLiteral("disk full"));
    QVERIFY(!status->isVisible());
    QVERIFY(!status->dot()->isVisible());
    // A new recording starts with the dot shown, although the last one ended in the dark half of a
    // blink.
    status->updateRecProg(0, 30);
    QVERIFY(status->isVisible());
    QVERIFY(status->dot()->isVisible());
}

void TestOverlayItems::overlayTextReadsOnAnyImage_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QColor>("image");
    // Two items over three greys give six rows; the item's name also chooses the branch in the
    // test.
    for (const char* item : {"recording time", "tag line"}) {
        QTest::addRow("%s on white", item) << QString(item) << QColor(Qt::white);
        QTest::addRow("%s on mid grey", item) << QString(item) << QColor(128, 128, 128);
        QTest::addRow("%s on black", item) << QString(item) << QColor(Qt::black);
    }
}

void TestOverlayItems::overlayTextReadsOnAnyImage()
{
    // The overlay's texts stand out from the image under them at 4.5:1
    // whatever its grey; the recording dot has a dark rim that parts it
    // from a bright image.
    QFETCH(QString, item);
    QFETCH(QColor, image);
    FormatScene scene;
    scene.setSceneRect(0, 0, 400, 200);
    scene.setBackgroundBrush(image);
    // Switches the text on and off without moving anything, so two renderings differ in the text's
    // pixels alone.
    std::function<void(bool)> showText;
    QRectF area;
    if (item == "recording time") {
        auto* status = new RecordingStatusItem(nullptr);
        scene.addItem(status);
        status->updateRecProg(125, 30);
        status->setPos(40, 10);
        QVERIFY(status->dot()->pen().color().lightness() < 64);
        // Kept so that the text can be switched on again with the very brush the item chose.
        const QBrush brush = status->brush();
        showText = [status, brush](bool on) { status->setBrush(on ? brush : QBrush(Qt::NoBrush)); };
        area = status->sceneBoundingRect();
    } else {
        auto* tag = new RfidTagItem();
        scene.addItem(tag);
        tag->setShowTagId(1);
        QCOMPARE(m_Settings->getSetting(QStringLiteral("BluetoothTag"))->set(QVariant(QStringLiteral("982000123"))),
                 SettingsObject::SET_SUCC);
        QVERIFY(tag->isVisible());
        tag->setPos(20, 20);
        QList<QLabel*> labels = tag->widget()->findChildren<QLabel*>();
        // The sheets are saved in the order of the labels, so the same index restores each label's
        // own.
        QStringList sheets;
        for (QLabel* label : labels)
            sheets << label->styleSheet();
        showText = [labels, sheets](bool on) {
            // The text colour is replaced by a fully transparent one. The pattern wants "color" at
            // the start or after "; ", so "background-color" is not matched and the ground under
            // the text stays.
            for (int i = 0; i < labels.size(); ++i)
                labels[i]->setStyleSheet(on ? sheets[i]
                                            : QString(sheets[i]).replace(QRegularExpression("(^|; )color: [^;]*"),
                                                                         "\\1color: rgba(0, 0, 0, 0)"));
        };
        area = tag->sceneBoundingRect();
    }
    const auto render = [&] {
        QImage out(400, 200, QImage::Format_RGB32);
        QPainter painter(&out);
        scene.render(&painter, QRectF(0, 0, 400, 200), QRectF(0, 0, 400, 200));
        // The rectangle is rounded outwards, so partly covered pixels at the item's edge are kept.
        return out.copy(area.toAlignedRect());
    };
    const QImage with = render();
    showText(false);
    const QImage without = render();
    showText(true);
    // The setting outlives this test, and tagLabelPlacementAndText starts from no tag read. It is
    // emptied before the checks because a failed check returns at once.
    m_Settings->getSetting(QStringLiteral("BluetoothTag"))->set(QVariant(QString()));
    // If switching the text off changed nothing, there would be no text to measure.
    QVERIFY(with != without);
    const contrast::Measured m = contrast::measureText(with, without);
    QVERIFY2(m.contrast >= 4.5,
             qPrintable(QString("%1 on %2, %3:1 over %4")
                            .arg(m.text.name(), m.background.name())
                            .arg(m.contrast, 0, 'f', 2)
                            .arg(image.name())));
}

void TestOverlayItems::recordingStandsBesideTheLogo()
{
    FormatScene scene;
    auto* logo = new LogoItem(filled(100, 40));
    scene.addItem(logo);
    scene.sendFormat(linearFormat(QRectF(20, 30, 400, 600)));
    auto* status = new RecordingStatusItem(nullptr);
    scene.addItem(status);
    status->setLogo(logo);
    status->updateRecProg(0, 30);
    status->handleLogoChanged(logo);
    QCOMPARE(status->dot()->boundingRect().size(), QSizeF(11, 11));
    // The logo ends at 120 and the gap is 3, so x is 123. Its middle is at y 50, and half of the
    // dot's 11 above that is 44.5.
    QCOMPARE(status->dot()->pos(), QPointF(123, 44.5));
    // The time follows the dot with the same gap: 123 + 11 + 3 = 137.
    QCOMPARE(status->pos().x(), 137.0);

    // A visible icon in the dot's place pushes it on; a grid or a hidden
    // item there does not.
    auto* grid = new GridItem(290000, QRectF(0, 0, 1024, 768));
    scene.addItem(grid);
    auto* hidden = new QGraphicsRectItem(0, 0, 30, 20);
    // This rectangle would cover the dot's place if it were visible.
    hidden->setPos(118, 40);
    hidden->hide();
    scene.addItem(hidden);
    status->updatePosition();
    QCOMPARE(status->dot()->pos(), QPointF(123, 44.5));
    auto* icon = new QGraphicsRectItem(0, 0, 30, 20);
    // A pen would widen the item's bounding rectangle beyond 30 x 20 and shift the expected place.
    icon->setPen(Qt::NoPen);
    icon->setPos(125, 40);
    scene.addItem(icon);
    status->updatePosition();
    // The icon reaches from 125 to 155, so the dot goes to 155 + 3 = 158.
    QCOMPARE(status->dot()->pos(), QPointF(158, 44.5));

    // On the right the order turns round: time, dot, logo.
    scene.removeItem(icon);
    // After removeItem the scene no longer owns the item, so the test has to delete it.
    delete icon;
    scene.sendFormat(linearFormat(QRectF(400, 30, 400, 600), true));
    QCOMPARE(logo->getAlignment(), 1);
    // 14 is the dot's 11 and the gap of 3, now to the left of the logo.
    QCOMPARE(status->dot()->pos().x(), logo->pos().x() - 14);
    QVERIFY(status->pos().x() + status->text().size() <= status->dot()->pos().x());

    status->changeSize(50);
    // rect() leaves out the rim that boundingRect() includes: 10 enlarged by 50 percent is 15.
    QCOMPARE(status->dot()->rect().width(), 15.0);
    QCOMPARE(status->font().pixelSize(), 22);
}

void TestOverlayItems::tagLabelPlacementAndText()
{
    FormatScene scene;
    auto* tag = new RfidTagItem();
    scene.addItem(tag);
    QVERIFY(!tag->isVisible());
    tag->setShowTagId(1);
    QVERIFY(!tag->isVisible()); // no tag read yet: no empty "Patient RFID:" line
    QCOMPARE(m_Settings->getSetting(QStringLiteral("BluetoothTag"))->set(QVariant(QStringLiteral("A1"))),
             SettingsObject::SET_SUCC);
    QCOMPARE(tag->tagText(), QStringLiteral("Patient RFID: A1"));
    QVERIFY(tag->isVisible());

    scene.sendFormat(linearFormat(QRectF(312, 40, 400, 600)));
    const QSizeF size = tag->boundingRect().size();
    // Centred on the image, 312 + 400 / 2 = 512, and 10 above the lower edge of the active area at
    // 768.
    QVERIFY(near(tag->pos(), QPointF(512 - size.width() / 2, 768 - size.height() - 10)));
    QWidget bar;
    // The bar has to be shown to count: with it the label keeps 40 from the bottom and not 10.
    bar.show();
    tag->setBottomButtonBar(&bar);
    tag->refreshPosition();
    QVERIFY(near(tag->pos(), QPointF(512 - size.width() / 2, 768 - size.height() - 40)));
    scene.sendFormat(linearFormat(QRectF(312, 40, 400, 600), false, true));
    // In an upside-down image the label changes to the top, 10 below the image's upper edge at 40,
    // and the button bar no longer matters.
    QVERIFY(near(tag->pos(), QPointF(512 - size.width() / 2, 50)));

    // An exam, told in the patient database's order: the patient's tag
    // replaces the reader's, stays through a read, and the second row shows.
    tag->setPatientName(QStringLiteral("Daisy"));
    tag->setPatientOwner(QStringLiteral("Hill Farm"));
    tag->setPatientRfid(QStringLiteral("900111"));
    tag->setExamActive(true);
    QCOMPARE(tag->tagText(), QStringLiteral("Patient RFID: 900111"));
    // A tag read during the exam is stored in the setting, but the label keeps the patient's.
    m_Settings->getSetting(QStringLiteral("BluetoothTag"))->set(QVariant(QStringLiteral("B2")));
    QCOMPARE(tag->tagText(), QStringLiteral("Patient RFID: 900111"));
    QVERIFY(tag->patientRowShown());
    QCOMPARE(tag->patientText(), QStringLiteral("Hill Farm / Daisy"));

    // Its end takes the patient's tag off the image; the next read shows.
    tag->setPatientName(QString());
    tag->setPatientOwner(QString());
    tag->setPatientRfid(QString());
    tag->setExamActive(false);
    QVERIFY(!tag->patientRowShown());
    // Neither the patient's tag nor the B2 read during the exam comes back; the line is empty and
    // so the item hides until a new read.
    QCOMPARE(tag->tagText(), QStringLiteral("Patient RFID: "));
    QVERIFY(!tag->isVisible());
    m_Settings->getSetting(QStringLiteral("BluetoothTag"))->set(QVariant(QStringLiteral("C3")));
    QCOMPARE(tag->tagText(), QStringLiteral("Patient RFID: C3"));
    QVERIFY(tag->isVisible());
    tag->setShowTagId(2); // only 1 shows the tag line
    QVERIFY(!tag->isVisible());
    tag->setTagIdSize(24);
    QCOMPARE(tag->tagIdSize(), 24);
}

void TestOverlayItems::tagLabelShowsPlainText()
{
    RfidTagItem tag;
    // A QLabel guesses the format of its text by default and would show this as bold text and an
    // image; the tags have to appear as typed.
    const QString markup = QStringLiteral("<b>Daisy</b><img src=\"x\">");
    tag.setPatientName(markup);
    tag.setExamActive(true);
    // The owner is not set, but the separator stays in front of the name.
    QCOMPARE(tag.patientText(), QStringLiteral(" / ") + markup);
    const QList<QLabel*> labels = tag.widget()->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 4);
    for (const QLabel* label : labels)
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestOverlayItems::focusArrowOnTheLeftEdge()
{
    FormatScene scene;
    auto* arrow = new FocusArrowItem(nullptr);
    scene.addItem(arrow);
    QCOMPARE(arrow->boundingRect().size(), QSizeF(20, 10));
    ProbeFormat f = linearFormat(QRectF(0, 0, 400, 600));
    scene.sendFormat(f);
    // The focus line is the image's left edge from top to bottom, and the focus is a fraction of
    // the way along it.
    QCOMPARE(arrow->focusLine(), QLineF(0, 0, 0, 600));
    QVERIFY(!arrow->isVisible());
    arrow->setTxFocus(0.5);
    QVERIFY(arrow->isVisible());
    // Half of 600 is 300, less half the arrow's height of 10, gives 295.
    QCOMPARE(arrow->pos(), QPointF(0, 295)); // (-20, 295) pulled into the area

    // A plain scene has no active area to pull the arrow into, so here its true place shows: its
    // full width of 20 to the left of the edge.
    QGraphicsScene plain;
    auto* loose = new FocusArrowItem(nullptr);
    plain.addItem(loose);
    loose->setFocusLine(f.boundingPoly, 0, 0, 0, QPointF());
    loose->setTxFocus(0.5);
    QCOMPARE(loose->pos(), QPointF(-20, 295));

    scene.sendFormat(linearFormat(QRectF(0, 0, 400, 600), true));
    // The flipped outline starts at the top right, yet the line must stay on the left edge.
    QCOMPARE(arrow->focusLine(), QLineF(0, 0, 0, 600));

    // A focus of 0 means none, and hides the arrow rather than putting it at the top.
    arrow->setTxFocus(0);
    QVERIFY(!arrow->isVisible());
    arrow->setTxFocus(0.25);
    QVERIFY(arrow->isVisible());
    QCOMPARE(arrow->pos(), QPointF(0, 145));

    LogCapture log;
    ProbeFormat odd = f;
    // Seven points fit neither the five of a linear outline nor the eleven of a curved one. The
    // outline is refused with a message, and the line from the format before is kept.
    odd.boundingPoly = QPolygonF(QVector<QPointF>(7, QPointF(1, 1)));
    scene.sendFormat(odd);
    QVERIFY(log.contains(QStringLiteral("Invalid bounding polygon size 7")));
    QCOMPARE(arrow->focusLine(), QLineF(0, 0, 0, 600));
}

void TestOverlayItems::focusLineOfACurvedImage()
{
    FocusArrowItem arrow(nullptr);
    // Eleven points make a curved outline. The corners set below are the ones this check needs;
    // the rest stay at (0, 0).
    QPolygonF p(11);
    p[0] = QPointF(100, 0);
    p[2] = QPointF(100, 0);
    p[3] = QPointF(100, 0);
    p[9] = QPointF(0, 500);
    arrow.setFocusLine(p, 1.0472, 100, 600, QPointF());
    // The length comes from the radii and the angle, not from the distance between the points,
    // which is about 509.9: (600 - 100) / cos(30°) = 577.35, where 30 degrees is half of 1.0472
    // radians.
    QVERIFY(qAbs(arrow.focusLine().length() - 577.35) < 0.01);
    QCOMPARE(arrow.focusLine().p1(), QPointF(100, 0));
}

void TestOverlayItems::gridFollowsTheScaling()
{
    FormatScene scene;
    auto* grid = new GridItem();
    scene.addItem(grid);
    QVERIFY(!grid->isVisible());
    // Qt leaves the types from UserType, 0x10000, upwards to applications, and a fixed value lets
    // other code recognise a grid among a scene's items.
    QCOMPARE(grid->type(), 0x10003);
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600), false, false, 290000));
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->pos(), QPointF(100, 50));
    // 1000000 / 290000 is about 3.448 pixels a millimetre, and ten millimetres a tick make 34.48.
    // The sum is done in float here too, so that both sides round alike.
    QCOMPARE(grid->spacing(), 1000000.0f / 290000 * 10);
    QVERIFY(qAbs(grid->spacing() - 34.48f) < 0.01f);
    // A scaling of 0 gives no spacing, as it would be the divisor, so the grid hides until a
    // usable one arrives.
    scene.sendFormat(linearFormat(QRectF(100, 50, 400, 600), false, false, 0));
    QVERIFY(!grid->isVisible());
    scene.sendFormat(linearFormat(QRectF(120, 50, 400, 600), false, false, 150000));
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->pos(), QPointF(120, 50));
}

void TestOverlayItems::gridTicksAtTheSpacing()
{
    GridItem grid(290000, QRectF(0, 0, 400, 600));
    // Larger than the grid, so the place of a tick beyond its lower end can be looked at as well.
    QImage image(420, 700, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // Moves the grid off the image's border, so that the lines along its edge are not cut.
        painter.translate(2, 2);
        QStyleOptionGraphicsItem option;
        grid.paint(&painter, &option, nullptr);
    }
    // Looks at three rows about the tick's place, shifted by the same 2 as the painter, since a
    // tick at a fraction of a pixel may fall on either row.
    auto inked = [&](int x, qreal y) {
        for (int row = int(y) + 1; row <= int(y) + 3; ++row)
            if (qAlpha(image.pixel(x + 2, row)) > 0)
                return true;
        return false;
    };
    const float spacing = grid.spacing();
    // 600 / 34.48 is 17.4, so the tick with index 17, at 586.2, is the last. Index 18, at 620.7,
    // must be missing.
    for (int i = 0; i <= 18; ++i) {
        const qreal y = i * spacing;
        QCOMPARE(inked(8, y), i <= 17); // a tick while y <= 600
        // A column 22 from the edge is beyond the short ticks and meets the long ones alone.
        QCOMPARE(inked(22, y), i <= 17 && i % 5 == 0); // long every fifth
    }
}

void TestOverlayItems::gridWithoutAUsableSpacingDrawsNothing_data()
{
    QTest::addColumn<int>("scaling");
    QTest::addColumn<int>("mmPerTick");
    QTest::newRow("no millimetres") << 290000 << 0;
    QTest::newRow("negative millimetres") << 290000 << -3;
    // 1000000 / 1000000000 is a thousandth of a pixel a tick, which would mean 600000 ticks down
    // the height.
    QTest::newRow("below a pixel") << 1000000000 << 1;
    QTest::newRow("negative scaling") << -5 << 10;
}

void TestOverlayItems::gridWithoutAUsableSpacingDrawsNothing()
{
    QFETCH(int, scaling);
    QFETCH(int, mmPerTick);
    GridItem grid(scaling, QRectF(0, 0, 400, 600));
    grid.setMmPerTick(mmPerTick);
    grid.setClipGrid(0);
    QImage image(400, 600, QImage::Format_ARGB32);
    QElapsedTimer timer;
    timer.start();
    // The types are drawn in different ways, so each has to cope with the spacing by itself.
    for (const GridItem::GridType type : {GridItem::TICKS, GridItem::CIRCLES, GridItem::FULL}) {
        grid.setGridType(type);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        grid.paint(&painter, &option, nullptr);
    }
    // A tiny step would show as a very slow paint even when the picture looked empty.
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(image.pixel(200, 300), qRgba(0, 0, 0, 0));
}

void TestOverlayItems::gridBrightness_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QColor>("color");
    const QColor orange(255, 115, 45);
    // Below 50 the colour is darkened by 200 - 2 x 49 = 102 percent, and above it lightened by 2 x
    // 75 = 150. At 50 it is left as it is.
    QTest::newRow("49") << 49 << orange.darker(102);
    QTest::newRow("50") << 50 << orange;
    QTest::newRow("75") << 75 << orange.lighter(150);
}

void TestOverlayItems::gridBrightness()
{
    QFETCH(int, brightness);
    QFETCH(QColor, color);
    GridItem grid(290000, QRectF(0, 0, 400, 600));
    QCOMPARE(grid.boundingRect(), QRectF(-1, -1, 402, 602));
    grid.setBrightness(brightness);
    QCOMPARE(grid.penColor(), color);
    // The margin is half the pen's width, and setting the brightness has brought the pen from 2 to
    // 1.
    QCOMPARE(grid.boundingRect(), QRectF(-0.5, -0.5, 401, 601));
    grid.setClipGrid(2);
    // The value 2 does not count as on.
    QVERIFY(!grid.clipGrid());
}

void TestOverlayItems::rangeBarBands_data()
{
    QTest::addColumn<int>("gain");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<int>("y1");
    QTest::addColumn<int>("y2");
    QTest::newRow("gain") << int(RangeIndicatorItem::GAIN) << false << 0 << 600;
    // The near gain covers the upper third of the 600, and the far gain the rest.
    QTest::newRow("near") << int(RangeIndicatorItem::NEARGAIN) << false << 0 << 200;
    QTest::newRow("far") << int(RangeIndicatorItem::FARGAIN) << false << 200 << 600;
    // The height is split into seven whole-numbered bands: 600 / 7 is cut to 85.
    QTest::newRow("tgc1") << int(RangeIndicatorItem::TGC1) << false << 0 << 85;
    // The seventh band starts at 6 x 85 = 510 and ends at 595; the 5 lost by cutting stay
    // uncovered.
    QTest::newRow("tgc7") << int(RangeIndicatorItem::TGC7) << false << 510 << 595;
    QTest::newRow("near, upside down") << int(RangeIndicatorItem::NEARGAIN) << true << 400 << 600;
    QTest::newRow("far, upside down") << int(RangeIndicatorItem::FARGAIN) << true << 0 << 400;
    // Upside down the bands change places and are not mirrored about the middle: the first takes
    // exactly the seventh's 510 to 595.
    QTest::newRow("tgc1, upside down") << int(RangeIndicatorItem::TGC1) << true << 510 << 595;
    QTest::newRow("tgc7, upside down") << int(RangeIndicatorItem::TGC7) << true << 0 << 85;
    // There are seven bands, so the eighth control has none; -1 stands for a null line in the
    // test.
    QTest::newRow("tgc8") << int(RangeIndicatorItem::TGC8) << false << -1 << -1;
    QTest::newRow("none") << 11 << false << -1 << -1;
}

void TestOverlayItems::rangeBarBands()
{
    QFETCH(int, gain);
    QFETCH(bool, mirrored);
    QFETCH(int, y1);
    QFETCH(int, y2);
    FormatScene scene;
    auto* bar = new RangeIndicatorItem(gain);
    scene.addItem(bar);
    scene.sendFormat(linearFormat(QRectF(100, 50, 500, 600), false, mirrored));
    const QLine band = bar->band();
    if (y1 < 0) {
        QVERIFY(band.isNull());
        return;
    }
    QCOMPARE(band, QLine(0, y1, 0, y2));
}

void TestOverlayItems::rangeBarPlacementAndNames()
{
    FormatScene scene;
    auto* bar = new RangeIndicatorItem(11);
    scene.addItem(bar);
    scene.sendFormat(linearFormat(QRectF(100, 50, 500, 600.7)));
    // The bar stands 4 to the right of the image: 100 + 500 + 4.
    QCOMPARE(bar->pos(), QPointF(604, 50));
    // The height is cut to whole pixels, not rounded.
    QCOMPARE(bar->getHeight(), 600);

    bar->setGainType(QStringLiteral("TGC8"));
    QCOMPARE(bar->getGainType(), 10);
    LogCapture log;
    // Names have to match in case as well. A wrong one logs an error and leaves the type as it
    // was.
    bar->setGainType(QStringLiteral("tgc1"));
    QCOMPARE(log.messagesAt(qlog::error), QStringList{QStringLiteral("Invalid gain argument tgc1")});
    QCOMPARE(bar->getGainType(), 10);
    // An empty name is how the bar is switched off; choosing a type shows it again.
    bar->setGainType(QString());
    QVERIFY(!bar->isVisible());
    bar->setGainType(RangeIndicatorItem::TGC2);
    QVERIFY(bar->isVisible());
}

void TestOverlayItems::rangeBarClearOfTheBattery_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("flipX");
    QTest::newRow("battery at the edge") << true << false;
    QTest::newRow("no battery") << false << false;
    QTest::newRow("battery on the other side") << true << true;
}

void TestOverlayItems::rangeBarClearOfTheBattery()
{
    // The battery stands at the image's second corner, just outside its
    // right-hand edge, where the bar goes: the bar (8 wide about its x)
    // must not paint over it, and stays 4 from the image when it can.
    QFETCH(bool, present);
    QFETCH(bool, flipX);
    FedBattery fed(present, false, 80);
    FormatScene scene;
    auto* icon = new BatteryIconItem(&fed.battery);
    scene.addItem(icon);
    ProbeFormat f = linearFormat(QRectF(100, 50, 500, 600), flipX);
    f.activeArea = QRectF(0, 0, 1024, 768);
    scene.sendFormat(f);
    QCOMPARE(icon->isVisible(), present);
    auto* bar = new RangeIndicatorItem(RangeIndicatorItem::GAIN);
    scene.addItem(bar);
    // The bar has to be placed afresh with each format, whether its height shrinks or not.
    for (double depth : {600.0, 400.0}) {
        f.boundingRect.setHeight(depth);
        scene.sendFormat(f);
        // The bar's x is its middle, so the strip reaches 4 to each side of it.
        const QRectF strip(bar->pos().x() - 4, bar->pos().y(), 8, bar->getHeight());
        QVERIFY2(!present || !strip.intersects(icon->sceneBoundingRect()),
                 qPrintable(QString("bar at %1, battery %2..%3")
                                .arg(bar->pos().x())
                                .arg(icon->sceneBoundingRect().left())
                                .arg(icon->sceneBoundingRect().right())));
        // A hidden battery, or one at the left edge of a flipped image, takes no room, so the bar
        // keeps its usual 100 + 500 + 4.
        if (!present || flipX)
            QCOMPARE(bar->pos().x(), 604.0);
        else
            QVERIFY(bar->pos().x() <= icon->sceneBoundingRect().right() + 8);
    }
}

void TestOverlayItems::scalableItemSizes()
{
    // Into 200 x 200 a pixmap of 100 x 50 fits whole at twice its size, covers the square at four
    // times, or is stretched to it.
    const struct {
        Qt::AspectRatioMode mode;
        QSize size;
    } cases[] = {{Qt::KeepAspectRatio, {200, 100}},
                 {Qt::KeepAspectRatioByExpanding, {400, 200}},
                 {Qt::IgnoreAspectRatio, {200, 200}}};
    for (const auto& c : cases) {
        ScalableGraphicsItem item(filled(100, 50));
        item.setSize(QSizeF(200, 200), c.mode);
        QCOMPARE(item.pixmap().size(), c.size);
    }
    ScalableGraphicsItem item(filled(100, 50));
    item.scale(2, 2);
    item.scale(2, 2);
    QCOMPARE(item.pixmap().size(), QSize(200, 100)); // absolute, not cumulative
    // The argument is again a percentage on top of the original: 0 restores 100 x 50, and -100
    // leaves nothing.
    item.changeSize(0);
    QCOMPARE(item.pixmap().size(), QSize(100, 50));
    item.changeSize(-100);
    QVERIFY(item.pixmap().isNull() || item.pixmap().size().isEmpty());

    ScalableGraphicsItem svg(QStringLiteral(":/icons/plus-circle.svg"));
    QCOMPARE(svg.getType(), ScalableGraphicsItem::Svg);
    svg.scale(4, 4);
    QCOMPARE(svg.pixmap().size(), QSize(96, 96)); // drawn afresh at 4 x 24
    // An SVG item takes a new name only with the matching suffix, in any case; this one is
    // ignored.
    svg.setFilename(QStringLiteral("logo.png"));
    QCOMPARE(svg.getFilename(), QStringLiteral(":/icons/plus-circle.svg"));
    svg.setFilename(QStringLiteral("other.SVG"));
    QCOMPARE(svg.getFilename(), QStringLiteral("other.SVG"));

    // The shapes are drawn from their points at every scale.
    ScalableGraphicsItem line(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(40, 20)}), QPen(Qt::black, 2));
    QCOMPARE(line.getType(), ScalableGraphicsItem::PolyLine);
    line.scale(2, 3);
    // 40 x 2 and 20 x 3. The width of the pen adds nothing to the pixmap.
    QCOMPARE(line.pixmap().size(), QSize(80, 60));

    LogCapture log;
    // A plain item cannot draw itself as a stack, so scaling it logs the type by name.
    ScalableGraphicsItem none(ScalableGraphicsItem::Stacked);
    none.scale(2, 2);
    QVERIFY(log.contains(QStringLiteral("Invalid Type Stacked")));
}

void TestOverlayItems::stackShowsOneItem()
{
    QGraphicsScene scene;
    auto* a = new ScalableGraphicsItem(filled(10, 10));
    auto* b = new ScalableGraphicsItem(filled(20, 20));
    auto* c = new ScalableGraphicsItem(filled(30, 30));
    auto* stack = new StackedScalableGraphicsItem({a, b, c});
    scene.addItem(stack);
    QVERIFY(a->isVisible());
    QVERIFY(!b->isVisible() && !c->isVisible());
    // The stack takes its extent from the item shown, not from the largest one.
    QCOMPARE(stack->boundingRect(), a->boundingRect());

    LogCapture log;
    // Three items have the indices 0 to 2, so 3 is refused and the first item stays current.
    stack->setCurrentItemIndex(3);
    QCOMPARE(log.messagesAt(qlog::error), QStringList{QStringLiteral("Index 3 is out of range 0..3")});
    QCOMPARE(stack->getCurrentItem(), a);
    stack->setCurrentItem(c);
    QVERIFY(!a->isVisible() && c->isVisible());

    stack->scale(2, 2); // ScaleNone
    QCOMPARE(c->pixmap().size(), QSize(30, 30));
    // The policy decides which items a later scale() reaches: with this one the hidden items keep
    // their size.
    stack->setScalePolicy(StackedScalableGraphicsItem::ScaleCurrent);
    stack->scale(2, 2);
    QCOMPARE(c->pixmap().size(), QSize(60, 60));
    QCOMPARE(a->pixmap().size(), QSize(10, 10));
    stack->setScalePolicy(StackedScalableGraphicsItem::ScaleAll);
    stack->scale(3, 3);
    // Hidden items are scaled too: a goes from 10 to 30 although c is the one shown.
    QCOMPARE(a->pixmap().size(), QSize(30, 30));

    GraphicsTextItem text(QStringLiteral("12"));
    const QRectF plain = text.boundingRect();
    text.setBackgroundColor(Qt::black);
    // A background adds a margin of 5 on every side of the text, and the bounding rectangle has to
    // include it.
    QCOMPARE(text.boundingRect(), plain.adjusted(-5, -5, 5, 5));
}

// The tag label holds widgets and the items draw pixmaps and fonts, so a full widget application
// is needed.
QTEST_MAIN(TestOverlayItems)
#include "tst_overlayitems.moc"
