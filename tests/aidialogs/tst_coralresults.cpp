// The raw score text: six right-aligned lines from the latest results, the
// initialising message in their place, and the block's right edge kept at
// the image area's right edge.
#include "aidialogs/CoralResultsItem.h"

#include <QGraphicsScene>
#include <QTest>

namespace {

CoralDetectorResult detector(float background, float horn, float ovary, float fluid)
{
    // The second score is fixed at 0.25 and has no line in the text: a 25 among the expected
    // numbers would mean that the wrong score was picked.
    return CoralDetectorResult({background, 0.25f, horn, ovary, fluid});
}

void verifyPlaced(const CoralResultsItem& item)
{
    // The item's x has to move whenever its text changes width: a block 300 wide must sit at x 724
    // to end at 1024. A failed check here returns from this helper only, and the calling test runs
    // on.
    QCOMPARE(item.pos().x() + item.boundingRect().width(), 1024.0);
    QCOMPARE(item.pos().y(), 16.0);
}

} // namespace

class TestCoralResults : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void initialisingResetsTheNumbers();
};

void TestCoralResults::text_data()
{
    QTest::addColumn<CoralDetectorResult>("result");
    QTest::addColumn<int>("features");
    QTest::addColumn<int>("pregnancy");
    QTest::addColumn<QString>("expected");
    // The feature count is shown as it is, while the pregnancy byte is scaled so that 255 reads
    // 100.
    QTest::newRow("scores") << detector(0.873f, 0.05f, 0.0f, 0.999f) << 7 << 255
                            << "      Background:  87\n"
                               "            Horn:   5\n"
                               "           Ovary:   0\n"
                               "           Fluid:  99\n"
                               "  Features Found:   7\n"
                               "Binary Pregnancy: 100";
    // A default-constructed result prints -100 on its four lines. Numbers are padded to three
    // characters, so these lines run one character longer than the others. The byte 128 gives 128
    // * 100 / 255 = 50.2, shown as 50.
    QTest::newRow("invalid detector result") << CoralDetectorResult() << 0 << 128
                                             << "      Background: -100\n"
                                                "            Horn: -100\n"
                                                "           Ovary: -100\n"
                                                "           Fluid: -100\n"
                                                "  Features Found:   0\n"
                                                "Binary Pregnancy:  50";
    // Each value but 0.5 would come out one higher if rounded: 0.999 is 99.9 and shows 99, 0.019
    // is 1.9 and shows 1, and 254 * 100 / 255 is 99.6 and shows 99.
    QTest::newRow("truncated, not rounded") << detector(0.999f, 0.019f, 0.5f, 0.0999f) << 12 << 254
                                            << "      Background:  99\n"
                                               "            Horn:   1\n"
                                               "           Ovary:  50\n"
                                               "           Fluid:   9\n"
                                               "  Features Found:  12\n"
                                               "Binary Pregnancy:  99";
}

void TestCoralResults::text()
{
    QFETCH(CoralDetectorResult, result);
    QFETCH(int, features);
    QFETCH(int, pregnancy);
    QFETCH(QString, expected);
    QGraphicsScene scene(0, 0, 1024, 768);
    CoralResultsItem item;
    scene.addItem(&item);
    QCOMPARE(item.text(), QString("AI Initializing"));
    QCOMPARE(item.font().pixelSize(), 24);
    QCOMPARE(item.brush().color(), QColor("#ff732d"));
    verifyPlaced(item);

    item.handleDetectorResults(result);
    item.handleFeaturesFound(features);
    // The column is an int and is narrowed here, so the rows must stay within 0 to 255.
    item.handleDiagnosticResults(CoralDiagnosticResult{uint8_t(pregnancy)});
    QCOMPARE(item.text(), expected);
    verifyPlaced(item);
    // Takes the item back from the scene, which owns what is added to it; this one lives on the
    // stack.
    scene.removeItem(&item);
}

void TestCoralResults::initialisingResetsTheNumbers()
{
    CoralResultsItem item;
    // Nothing is zero here, so a number that survives the reset would show in the last check.
    item.handleDetectorResults(detector(0.5f, 0.5f, 0.5f, 0.5f));
    item.handleFeaturesFound(3);
    item.handleDiagnosticResults(CoralDiagnosticResult{200});
    item.handleAiInitializing(QString());
    QCOMPARE(item.text(), QString());
    // Empty text has no width, so the left edge falls on the right edge at 1024.
    QCOMPARE(item.pos().x(), 1024.0);
    item.handleAiInitializing("Loading pregnancy model");
    QCOMPARE(item.text(), QString("Loading pregnancy model"));
    verifyPlaced(item);
    // The next result brings the whole table back, every other number zero.
    item.handleFeaturesFound(4);
    QCOMPARE(item.text(),
             QString("      Background:   0\n"
                     "            Horn:   0\n"
                     "           Ovary:   0\n"
                     "           Fluid:   0\n"
                     "  Features Found:   4\n"
                     "Binary Pregnancy:   0"));
}

QTEST_MAIN(TestCoralResults)
#include "tst_coralresults.moc"
