// The scan converter over the simulated IP: the gray table from contrast,
// gamma and sigmoid slope, the bounding polygon's point orders and the
// format interrupt reaching it.
#include "VarniskBench.h"

#include "varnisk/ScanConverter.h"
#include "varnisk/ScanConverterWinCfg.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr uint64_t c_Base = 0x400000;

// Coordinates are in half pixels, x in the low half and y from bit 16: point(3, 5) is 0x00050003
// and stands for (1.5, 2.5). They must not be negative, as the sign bits of x would run over y and
// the flags.
uint32_t point(int x2, int y2, uint32_t flags = 0)
{
    return uint32_t(x2) | (uint32_t(y2) << 16) | flags;
}

} // namespace

class TestScanConverter : public QObject {
    Q_OBJECT

private slots:
    void grayMap_data();
    void grayMap();
    void grayMapAppendsAndSignals();
    void polygonOrder_data();
    void polygonOrder();
    void outOfRangePoint();
    void enableWritesTheWholeWord();
};

void TestScanConverter::grayMap_data()
{
    QTest::addColumn<float>("contrast");
    QTest::addColumn<float>("gamma");
    QTest::addColumn<float>("sigmoid");
    QTest::addColumn<QList<int>>("expected"); // at inputs 0, 1, 32, 64, 100, 127, 128, 160, 192, 224, 254, 255
    // Slope 1 is close to the identity but still slightly S-shaped: 32 gives 31 and 160 gives 161,
    // while 127 and 128 stay.
    QTest::newRow("initial") << 0.0f << 1.0f << 1.0f << QList<int>{0, 1, 31, 63, 99, 127, 128, 161, 193, 225, 254, 255};
    QTest::newRow("sigmoid 5") << 0.0f << 1.0f << 5.0f
                               << QList<int>{0, 0, 17, 44, 88, 127, 128, 174, 212, 238, 255, 255};
    // Percent settings turned into factors: contrast 10 is 0.1, gamma 20 is 1.2, slope 50 is 5.
    QTest::newRow("settings 10, 20, 50") << float(10 / 100.0) << float(20 / 100.0 + 1) << float(50 / 10.0)
                                         << QList<int>{0, 0, 6, 26, 67, 110, 112, 166, 211, 242, 255, 255};
    QTest::newRow("contrast clamps below 0")
        << 0.3f << 1.0f << 2.0f << QList<int>{0, 0, 3, 41, 89, 127, 128, 173, 215, 253, 255, 255};
    QTest::newRow("sigmoid 0") << 0.0f << 1.0f << 0.0f << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestScanConverter::grayMap()
{
    QFETCH(float, contrast);
    QFETCH(float, gamma);
    QFETCH(float, sigmoid);
    QFETCH(QList<int>, expected);
    VarniskBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    sc->setContrast(contrast);
    sc->setGamma(gamma);
    sc->setSigmoid(sigmoid);
    const int inputs[] = {0, 1, 32, 64, 100, 127, 128, 160, 192, 224, 254, 255};
    QList<int> got;
    // Each table entry takes one 32-bit word, so entry 255 sits at offset 0x13FC.
    for (int i : inputs)
        got << int(bench.pl->peek32(c_Base + 0x1000 + 4 * i));
    QCOMPARE(got, expected);
}

void TestScanConverter::grayMapAppendsAndSignals()
{
    VarniskBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    QSignalSpy changed(sc, &ScanConverter::grayMapChanged);
    // Of the word 0xABCD12 the low byte alone is the gray value.
    bench.pl->poke32(c_Base + 0x1000 + 4 * 7, 0xABCD12);
    QList<unsigned char> map;
    sc->getGrayMap(map);
    QCOMPARE(map.at(7), (unsigned char)0x12);
    sc->setSigmoid(1.0f);
    QCOMPARE(changed.count(), 1);
    // getGrayMap appends to the caller's list and does not clear it: two calls give 512 entries,
    // and the table after setSigmoid is the second half.
    sc->getGrayMap(map);
    QCOMPARE(map.size(), 512);
    QCOMPARE(map.mid(256), ScanConverter::grayTable(0.0f, 1.0f, 1.0f));
}

void TestScanConverter::polygonOrder_data()
{
    QTest::addColumn<bool>("sector");
    QTest::addColumn<uint32_t>("flag0");
    QTest::addColumn<uint32_t>("flag9");
    QTest::addColumn<int>("y0"); // y of points 0 and 6 in half pixels
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("sector") << true << 0u << 0u << 0 << QList<int>{0, 1, 4, 2, 3, 6, 8, 9, 7, 5, 0};
    // Bit 13, in point 0 or in point 9, mirrors the walk: 0 and 3, 1 and 2, 5 and 6, 7 and 8
    // change places, while 4 and 9 stay.
    QTest::newRow("sector, bit 13 in point 9")
        << true << 0u << (1u << 13) << 0 << QList<int>{3, 2, 4, 1, 0, 5, 7, 9, 8, 6, 3};
    QTest::newRow("sector, bit 13 in point 0")
        << true << (1u << 13) << 0u << 0 << QList<int>{3, 2, 4, 1, 0, 5, 7, 9, 8, 6, 3};
    QTest::newRow("linear") << false << 0u << 0u << 0 << QList<int>{0, 1, 6, 5, 0};
    // At 4 half pixels, points 0 and 6 lie 2 pixels down rather than at 0, and 0 and 1 as well as
    // 5 and 6 change places.
    QTest::newRow("linear, y below the top") << false << 0u << 0u << 4 << QList<int>{1, 0, 5, 6, 1};
    QTest::newRow("linear, flag in bits 28..31") << false << (1u << 28) << 0u << 4 << QList<int>{6, 5, 0, 1, 6};
}

void TestScanConverter::polygonOrder()
{
    QFETCH(bool, sector);
    QFETCH(uint32_t, flag0);
    QFETCH(uint32_t, flag9);
    QFETCH(int, y0);
    QFETCH(QList<int>, order);
    VarniskBench bench;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    ScanConverter* sc = ctrl->getScanConverter();
    QVERIFY(sc);
    // Point i at x = 10 i + 1 pixels, so each point names itself.
    for (int i = 0; i < 10; ++i) {
        const uint32_t flags = i == 0 ? flag0 : (i == 9 ? flag9 : 0);
        // A flag left in x would show up in the result: bit 13 in point 9 makes 182 half pixels
        // into 8374, and index 9 into 418.
        bench.pl->poke32(c_Base + 0x80 + 4 * i, point(20 * i + 2, (i == 0 || i == 6) ? y0 : 8, flags));
    }
    bench.pl->poke32(c_Base + 0x100, sector ? 0x3 : 0x1);
    // Not a QSignalSpy: a QPolygonF in a QVariant needs the Gui module's
    // handlers, which a test without an application object lacks.
    QList<QPolygonF> polygons;
    connect(sc, &ScanConverter::boundingPolyChanged, this, [&](const QPolygonF& p) { polygons << p; });
    // The registers must be set before this, as the converter works the polygon out when the
    // signal arrives. The result is expected on the next line, with no event loop in between.
    emit ctrl->notifyFormatChanged();
    QCOMPARE(polygons.count(), 1);
    const QPolygonF polygon = polygons.at(0);
    QList<int> got;
    for (const QPointF& p : polygon)
        got << int(p.x() - 1) / 10;
    QCOMPARE(got, order);
}

void TestScanConverter::outOfRangePoint()
{
    VarniskBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    bench.pl->poke32(c_Base + 0x80 + 4 * 9, point(3, 5));
    QCOMPARE(sc->getBPolyPoint(9), QPointF(1.5, 2.5));
    // Lines logged so far are dropped, so the comparison below sees just what the bad index logs.
    bench.capture.clear();
    QCOMPARE(sc->getBPolyPoint(10), QPointF(0, 0));
    QCOMPARE(bench.logged(qlog::error), QStringList{"ID 10 is out or range 0..10"});
    QVERIFY(!sc->getWinConfig(2));
}

void TestScanConverter::enableWritesTheWholeWord()
{
    VarniskBench bench;
    ScanConverter* sc = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(sc);
    QCOMPARE(bench.pl->peek32(c_Base), 0x103u);
    QVERIFY(sc->isEnabled());
    // A read-modify-write that clears bit 0 would leave 0xFFFE here; the expected 0 shows a plain
    // write of the whole word.
    bench.pl->poke32(c_Base, 0xFFFF);
    sc->setEnabled(false);
    QCOMPARE(bench.pl->peek32(c_Base), 0u);
    QVERIFY(!sc->isEnabled());
    // Bit 0 alone decides: 0x102 differs from the enabled 0x103 in nothing else.
    bench.pl->poke32(c_Base, 0x102);
    QVERIFY(!sc->isEnabled());
}

QTEST_GUILESS_MAIN(TestScanConverter)
#include "tst_scanconverter.moc"
