// The screenshot generator on a host of the test's own: one run at a time,
// the manifest's faults and the images' in the run's status, the pictures
// and the bar strip it saves, and the AI switched off at the end.
#include "EngineeringFixture.h"
#include "RegistryFixture.h"

#include "engineering/BaseScreenshotGenerator.h"

#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QTest>

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void oneRunAtATimeAndAMissingManifest();
    void savesWhatTheManifestNames();
};

namespace {

const QString c_Manifest = QStringLiteral("/usr/share/quellmar/resources/json/ProScreenshot.jsonc");

} // namespace

void TestScreenshots::oneRunAtATimeAndAMissingManifest()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    QVERIFY(QFile::remove(registry.root().file(c_Manifest)));
    QCOMPARE(BaseScreenshotGenerator::getRunStatus(), QString("Idle"));
    QVERIFY(BaseScreenshotGenerator::create(&kit.host)->start());
    QVERIFY(BaseScreenshotGenerator::getRunStatus().startsWith("Running 1/"));
    QVERIFY(!BaseScreenshotGenerator::create(&kit.host)->start());
    QTRY_VERIFY_WITH_TIMEOUT(BaseScreenshotGenerator::getRunStatus().startsWith("Done"), 30000);
    QCOMPARE(BaseScreenshotGenerator::getRunStatus(), QString("Done 1 errors: invalid manifest ProScreenshot.jsonc"));
    // Without a manifest only the plain screens were visited.
    QCOMPARE(kit.host.transitions, (QList<int>{int(Quellmar::Normal), int(Quellmar::Normal)}));
    QVERIFY(kit.host.aiCalls.isEmpty());
}

void TestScreenshots::savesWhatTheManifestNames()
{
    RegistryFixture registry;
    EngineeringFixture kit;
    kit.show();
    registry.root().writeFile(c_Manifest, R"({ "screenshots": [
        { "type": "Freeze", "screen": "freeze.png", "buttonBar": "freeze-bar.png" },
        { "type": "Kelbry", "screen": "taken/ai.png" },
        { "type": "Menu" },
        { "screen": "no-type.png" } ] })");
    // A file where the folder of one picture would be.
    const QString images = registry.root().file(BaseScreenshotGenerator::imageRoot());
    registry.root().writeFile(BaseScreenshotGenerator::imageRoot() + "taken", "a file");
    // A dialog over the window, a window of its own, is in the pictures.
    QDialog over(&kit.window);
    over.setStyleSheet("background-color: #ff0000");
    over.setGeometry(100, 100, 200, 150);
    over.show();
    QVERIFY(QTest::qWaitForWindowExposed(&over));
    QVERIFY(BaseScreenshotGenerator::create(&kit.host)->start());
    QTRY_VERIFY_WITH_TIMEOUT(BaseScreenshotGenerator::getRunStatus().startsWith("Done"), 60000);
    QCOMPARE(BaseScreenshotGenerator::getRunStatus(), QString("Done 1 errors: failed to save /taken/ai.png"));
    QImageReader screen(images + "/freeze.png");
    QCOMPARE(screen.format(), QByteArray("png"));
    QCOMPARE(screen.size(), QSize(1024, 768));
    QImageReader bar(images + "/freeze-bar.png");
    QCOMPARE(bar.size(), QSize(1024, 30));
    // The bar strip is the window's bottom 30 rows.
    const QImage whole = screen.read();
    QCOMPARE(bar.read().convertToFormat(whole.format()), whole.copy(0, 738, 1024, 30));
    const QPoint inside = kit.window.mapFromGlobal(over.mapToGlobal(QPoint(20, 20)));
    QCOMPARE(whole.pixelColor(inside), QColor(Qt::red));
    QVERIFY(!QFile::exists(images + "/no-type.png"));
    // Freeze is the cine loop; a "Menu" without pictures is no step.
    QVERIFY(kit.host.transitions.contains(int(Quellmar::Cineloop)));
    QVERIFY(!kit.host.transitions.contains(int(Quellmar::Menu)));
    QCOMPARE(kit.host.transitions.last(), int(Quellmar::Normal));
    // The AI on for its picture, without the disclaimer, off after.
    QCOMPARE(kit.host.aiCalls.first(), int(Quellmar::KelbryModel::BinaryPregnancy));
    QCOMPARE(kit.host.unaskedAiCalls, QList<int>{int(Quellmar::KelbryModel::BinaryPregnancy)});
    QCOMPARE(kit.host.aiCalls.last(), int(Quellmar::KelbryModel::None));
    QVERIFY(!kit.host.isAiEnabled());
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
