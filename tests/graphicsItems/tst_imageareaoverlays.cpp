// The overlay items in the image area's own scene: the scene hands its
// formats to them and keeps them inside the active area.
#include "BaseScene.h"

#include "graphicsItems/GridItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/OverlayResources.h"

#include <QSignalSpy>
#include <QTest>

class TestImageAreaOverlays : public QObject {
    Q_OBJECT

private slots:
    void itemsFollowTheScenesFormat();
};

void TestImageAreaOverlays::itemsFollowTheScenesFormat()
{
    initOverlayResources();
    BaseScene scene;
    QPixmap pixmap(60, 30);
    pixmap.fill(Qt::black);
    auto* logo = new LogoItem(pixmap);
    auto* grid = new GridItem();
    scene.addItem(logo);
    scene.addItem(grid);
    QVERIFY(!grid->isVisible());

    ProbeFormat format;
    format.boundingRect = QRectF(100, 50, 400, 600);
    format.edgeStart = QPointF(80, 40); // outside the active area
    format.scaling = 290000;
    format.activeArea = QRectF(100, 50, 400, 600);
    QSignalSpy placed(logo, &LogoItem::changed);
    scene.handleProbeFormatChanged(format);
    QCOMPARE(placed.count(), 1);
    QCOMPARE(logo->pos(), QPointF(100, 50)); // pulled into the active area
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->pos(), QPointF(100, 50));

    // An item entering later is placed from the last format at once.
    auto* late = new LogoItem(pixmap);
    scene.addItem(late);
    QCOMPARE(late->pos(), QPointF(100, 50));
}

QTEST_MAIN(TestImageAreaOverlays)
#include "tst_imageareaoverlays.moc"
