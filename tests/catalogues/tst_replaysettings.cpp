// The replay catalogue: its two replay settings reach the review state found
// in the machine's tree; without one only the upload flags exist.
#include "CatalogueFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "settings/Settings.h"

#include <QTest>

class TestReplaySettings : public QObject {
    Q_OBJECT

private slots:
    void valuesReachTheReviewState();
    void withoutReviewStateOnlyTheFlags();
};

void TestReplaySettings::valuesReachTheReviewState()
{
    TestRoot root;
    FakeHost host;
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedJsonDir() + "/replaySettings.jsonc",
                                  std::make_unique<ReplaySettingsFactory>(&host.fsm)));
    QCOMPARE(settings.set(QStringLiteral("ReplayImageDuration"), 3), Settings::SUCCESS);
    QCOMPARE(host.review->imageDuration, 3);
    QCOMPARE(settings.set(QStringLiteral("ReplayStatusEnabled"), 0), Settings::SUCCESS);
    QCOMPARE(host.review->statusEnabled, 0);
    QCOMPARE(settings.set(QStringLiteral("ShutdownAfterUpload"), 1), Settings::SUCCESS);
    QCOMPARE(settings.set(QStringLiteral("DeleteAfterUpload"), 1), Settings::SUCCESS);
    // Out of the catalogue's range: refused before the review state hears of it.
    QVERIFY(settings.set(QStringLiteral("ReplayImageDuration"), 99) != Settings::SUCCESS);
    QCOMPARE(host.review->imageDuration, 3);
}

void TestReplaySettings::withoutReviewStateOnlyTheFlags()
{
    TestRoot root;
    QObject machine;
    Settings settings{Settings::Environment()};
    LogCapture log;
    settings.loadSettings(shippedJsonDir() + "/replaySettings.jsonc",
                          std::make_unique<ReplaySettingsFactory>(&machine));
    QVERIFY(log.contains("ReviewState not found - cannot register ReplayImageDuration"));
    QVERIFY(log.contains("ReviewState not found - cannot register ReplayStatusEnabled"));
    QVERIFY(settings.contains(QStringLiteral("DeleteAfterUpload")));
    QVERIFY(settings.contains(QStringLiteral("ShutdownAfterUpload")));
    QVERIFY(!settings.contains(QStringLiteral("ReplayImageDuration")));
    QVERIFY(!settings.contains(QStringLiteral("ReplayStatusEnabled")));
}

QTEST_MAIN(TestReplaySettings)
#include "tst_replaysettings.moc"
