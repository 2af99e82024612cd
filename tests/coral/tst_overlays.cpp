// The AI overlays from result tables: traffic-light colours at their
// thresholds, value mode and threshold visibility, the bar's fill and
// colour, the rows' labels and stacking, threshold changes by identifier,
// and what the pregnancy and ageing overlays show for each result.
#include "LogCapture.h"

#include "coral/AiDisplayItems.h"
#include "core/Quellmar.h"

#include <QGraphicsScene>
#include <QTest>

namespace {

// QColor compares exactly, so these must equal the items' own colours channel for channel. The
// ageing rows expect other shades, such as (0, 180, 0).
const QColor c_Red(255, 0, 0);
const QColor c_Orange(255, 165, 0);
const QColor c_Green(0, 255, 0);

} // namespace

// Qt Test runs each private slot as a test and fills its rows from the slot of the same name
// ending in `_data`. Every test builds its own items, so no state passes from one to the next.
class TestOverlays : public QObject {
    Q_OBJECT

private slots:
    // The thresholds are 30 and 95, and a value must pass one to change the colour: 30 is still
    // red and 31 orange, 95 still orange and 96 green. A negative value stays red and is not
    // refused.
    void lightColours_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("state");
        QTest::newRow("30") << 30 << 0;
        QTest::newRow("31") << 31 << 1;
        QTest::newRow("95") << 95 << 1;
        QTest::newRow("96") << 96 << 2;
        QTest::newRow("-100") << -100 << 0;
    }

    void lightColours()
    {
        QFETCH(int, value);
        QFETCH(int, state);
        AiTrafficLightItem light("Uterus:", 15.0, 30, 95, "%");
        light.updatePercentage(value);
        QCOMPARE(light.getState(), state);
        // State 0 is red, 1 orange and 2 green. Number and colour are read separately, so both
        // have to follow the same thresholds.
        QCOMPARE(light.getColor(), state == 2 ? c_Green : state == 1 ? c_Orange : c_Red);
        light.setShowValue(true);
        // Value mode prints the number as given, sign included, so -100 reads "-100%".
        QCOMPARE(light.valueText(), QString("%1%").arg(value));
    }

    // Visibility and value mode are switches apart from the colour, so no colours are checked
    // here.
    void visibilityAndValueMode()
    {
        AiTrafficLightItem light("Pregnant:", 20.0, 70, 90, "%");
        light.setVisibleThreshold(-1); // the green threshold, 90
        QVERIFY(!light.isVisible());
        light.updatePercentage(89);
        QVERIFY(!light.isVisible());
        // The visibility threshold is inclusive, unlike the colour thresholds: 90 already shows
        // the row, though a light turns green only above its green threshold.
        light.updatePercentage(90);
        QVERIFY(light.isVisible());
        light.updatePercentage(0); // the hidden threshold is -1: stays
        QVERIFY(light.isVisible());
        light.reset();
        QVERIFY(!light.isVisible());

        AiTrafficLightItem features("Features:", 20.0, 15, 20, "");
        // Value mode takes the disc away, and leaving it brings the disc back. The wish to hide
        // the disc must outlast that round trip, so at the end the disc exists and is still
        // hidden.
        features.setTrafficLightHidden(true);
        features.setShowValue(true);
        QVERIFY(!features.hasDisc());
        // No value was passed in yet, so the text starts from 0.
        QCOMPARE(features.valueText(), QString("0"));
        features.setShowValue(true); // twice changes nothing
        QCOMPARE(features.valueText(), QString("0"));
        features.setShowValue(false);
        QVERIFY(features.hasDisc());
        QVERIFY(features.isDiscHidden());
    }

    void bar()
    {
        AiProgressBarItem bar(0, 30, 120, 16, 15, 20);
        bar.setProgress(10);
        // 31 and -1 lie just outside the bar's range of 0 to 30. Both are ignored, not clamped, so
        // the progress stays at 10 instead of going to 30 or 0.
        bar.setProgress(31);
        bar.setProgress(-1);
        QCOMPARE(bar.getProgress(), 10);
        // The bar's thresholds 15 and 20 work like the light's: 15 is still red, 16 is orange, 21
        // is green.
        const QList<QPair<int, QColor>> table = {{15, c_Red}, {16, c_Orange}, {21, c_Green}};
        for (const auto& row : table) {
            bar.setProgress(row.first);
            QCOMPARE(bar.fillColor(), row.second);
        }
        // The loop left the progress at 21. The fill is that share of 116, the width of 120 less
        // 4: 21 / 30 * 116 = 81.2. Writing 21.0 keeps the division from being done in integers,
        // which would give 0.
        QCOMPARE(bar.fillWidth(), 21.0 / 30 * 116);
        bar.updateColor(QColor()); // no default yet: the thresholds
        QCOMPARE(bar.fillColor(), c_Green);
        // This sets the default that an invalid colour falls back to. From here on it wins over
        // the thresholds, which would still give green at 21.
        bar.enableManualColor(c_Orange);
        bar.updateColor(QColor());
        QCOMPARE(bar.fillColor(), c_Orange);
    }

    void rowsAndThresholds()
    {
        AiBinaryPregnancyItem overlay;
        QCOMPARE(overlay.type(), int(Quellmar::GraphicsType_Coral));
        // Labels padded to the longest label, 8 ("Features"), and never cut.
        QCOMPARE(overlay.uterus()->labelText(), QString("Uterus: "));
        QCOMPARE(overlay.ovary()->labelText(), QString("Ovary:  "));
        // Before any result this row carries a progress text in place of its name, so the padding
        // rule does not show here.
        QCOMPARE(overlay.features()->labelText(), QString("Acquiring..."));
        QCOMPARE(overlay.pregnant()->labelText(), QString("Pregnant:"));
        // Stacked in order, each below the one before.
        QVERIFY(overlay.ovary()->pos().y() > overlay.uterus()->pos().y());
        QVERIFY(overlay.bar()->pos().y() > overlay.features()->pos().y());
        QVERIFY(overlay.pregnant()->pos().y() > overlay.bar()->pos().y());
        // The verdict row starts hidden and appears only with a high enough score, see
        // pregnancyResults.
        QVERIFY(!overlay.pregnant()->isVisible());

        // Has to exist before the refused call below, whose message it collects.
        LogCapture log;
        QVERIFY(overlay.setThreshold(AiDisplayItemBase::UterusGreen, 50));
        QCOMPARE(overlay.uterus()->getGreenThreshold(), 50);
        QVERIFY(overlay.setThreshold(AiDisplayItemBase::UterusOrange, 20));
        QCOMPARE(overlay.uterus()->getOrangeThreshold(), 20);
        // An unknown identifier is reported twice over: by the false result and by the log line
        // naming the index.
        QVERIFY(!overlay.setThreshold(8, 50));
        QVERIFY(log.contains("Invalid index 8!"));
    }

    // One overlay takes all the results in turn, so each step starts from what the one before left
    // behind.
    void pregnancyResults()
    {
        AiBinaryPregnancyItem overlay;
        // Horn 0.956 shows 95, orange; 0.97 shows 97, green.
        overlay.handleResultVariant(QVariant::fromValue(CoralDetectorResult({0, 0, 0.956f, 0.2f, 0})));
        // The percentage is cut, not rounded: 95.6 would round to 96 and turn the light green.
        QCOMPARE(overlay.uterus()->getValue(), 95);
        QCOMPARE(overlay.uterus()->getState(), 1);
        overlay.handleResultVariant(QVariant::fromValue(CoralDetectorResult({0, 0, 0.97f, 0.2f, 0})));
        QCOMPARE(overlay.uterus()->getState(), 2);
        // The third number of the result feeds the uterus row and the fourth the ovary row.
        QCOMPARE(overlay.ovary()->getValue(), 20);
        // An invalid result shows -100.
        overlay.handleResultVariant(QVariant::fromValue(CoralDetectorResult()));
        QCOMPARE(overlay.uterus()->getValue(), -100);
        // 21 features: green, the bar at 21.
        overlay.handleResultVariant(QVariant::fromValue(FeatureCount{21}));
        // One count drives two items, the row's light and the bar. 21 is the first count above the
        // green threshold of 20.
        QCOMPARE(overlay.features()->getState(), 2);
        QCOMPARE(overlay.bar()->getProgress(), 21);
        // Verdict bytes: 229 shows 89 and stays hidden; 230 shows 90, the row
        // appears, orange, the bar orange; 233 shows 91, green, the bar green.
        const QList<std::tuple<int, int, bool, QColor>> verdicts = {
            {229, 89, false, c_Green}, {230, 90, true, c_Orange}, {233, 91, true, c_Green}};
        for (const auto& [byte, shown, visible, barColour] : verdicts) {
            CoralDiagnosticResult verdict;
            verdict.score = uint8_t(byte);
            overlay.handleResultVariant(QVariant::fromValue(verdict));
            QCOMPARE(overlay.pregnant()->getValue(), shown);
            QCOMPARE(overlay.pregnant()->isVisible(), visible);
            QCOMPARE(overlay.bar()->fillColor(), barColour);
        }
        // Other payloads reach nothing.
        overlay.handleResultVariant(QVariant::fromValue(FeatureCounts()));
        // The row is visible and the bar stands at 21 at this point, so both checks below see a
        // change that the reset made.
        overlay.reset();
        QVERIFY(!overlay.pregnant()->isVisible());
        QCOMPARE(overlay.bar()->getProgress(), 0);
    }

    // The bar shows the fraction of 30, rounded to the nearest step. In these rows state 0 reads
    // "Acquiring..." and the others "Refining...", and without showAge the age text stays a bare
    // "Age:".
    void ageingProgress_data()
    {
        QTest::addColumn<float>("fraction");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("showAge");
        QTest::addColumn<int>("status");
        QTest::addColumn<float>("age");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        using S = AgingDiagnosticResult;
        QTest::newRow("half, acquiring") << 0.5f << 0 << false << int(S::Under20Days) << 0.f << 15 << "Acquiring..."
                                         << "Age:" << c_Orange;
        // 0.983 * 30 = 29.49 goes to 29, so the bar is not full before the end.
        QTest::newRow("0.983 rounds down")
            << 0.983f << 1 << false << int(S::LowConfidence) << 0.f << 29 << "Refining..."
            << "Age:" << c_Orange;
        // 0.05 * 30 = 1.5 goes to 2; cutting would give 1.
        QTest::newRow("0.05 rounds up") << 0.05f << 0 << false << int(S::Under20Days) << 0.f << 2 << "Acquiring..."
                                        << "Age:" << c_Orange;
        QTest::newRow("high confidence") << 1.f << 2 << true << int(S::HighConfidence) << 120.f << 30 << "Refining..."
                                         << QString("Age: 120 %1 8").arg(QChar(0x00B1)) << QColor(0, 180, 0);
        // The age is padded to three places, hence two blanks before 60.
        QTest::newRow("no confidence") << 0.8f << 3 << true << int(S::NoConfidence) << 60.f << 24 << "Refining..."
                                       << QString("Age:  60 %1 8").arg(QChar(0x00B1)) << QColor(220, 30, 30);
        // Above the range the age gets a plus sign and no margin; under 30 the limit is shown
        // instead of the age of 25.
        QTest::newRow("beyond the head") << 0.8f << 3 << true << int(S::Over210Days) << 122.f << 24 << "Refining..."
                                         << "Age: 122+" << c_Orange;
        QTest::newRow("under 30") << 0.8f << 3 << true << int(S::Under30Days) << 25.f << 24 << "Refining..."
                                  << "Age: < 30" << c_Orange;
    }

    void ageingProgress()
    {
        QFETCH(float, fraction);
        QFETCH(int, state);
        QFETCH(bool, showAge);
        QFETCH(int, status);
        QFETCH(float, age);
        AiAgingItem overlay;
        AgingProgress progress;
        progress.progress = fraction;
        progress.state = state;
        progress.showAge = showAge;
        progress.status = AgingDiagnosticResult::Status(status);
        progress.age = age;
        // The same for every row; the texts with a margin show it as a whole number, 8.
        progress.delta = 8.4f;
        overlay.handleResultVariant(QVariant::fromValue(progress));
        // QTEST compares with the named column of the current row, which is why these four columns
        // are not fetched above.
        QTEST(overlay.bar()->getProgress(), "bar");
        QTEST(overlay.features()->labelText(), "features");
        QTEST(overlay.ageText(), "text");
        QTEST(overlay.ageColor(), "colour");
    }

    // A status of Under20Days contradicts a request to show the age. The overlay must log that
    // once and keep the age text empty of any number.
    void ageingInvariant()
    {
        AiAgingItem overlay;
        AgingProgress progress;
        progress.showAge = true;
        progress.status = AgingDiagnosticResult::Under20Days;
        LogCapture log;
        overlay.handleAgingProgress(progress);
        QCOMPARE(log.count("AgingProgress invariant violated: Under20Days with showAge set"), 1);
        QCOMPARE(overlay.ageText(), QString("Age:"));
    }
};

// Builds a GUI application object first, which fonts and text in graphics items rely on.
QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
