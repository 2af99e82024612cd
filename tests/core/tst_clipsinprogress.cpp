// The clips the recorder holds as in progress: which paths count (the clip,
// its companions, another spelling of it, a folder above it), and that the
// clip stays in progress until the last copy of its hold goes (the tag
// writer keeps one past the recorder's own), with one start and one end.
#include "core/ClipsInProgress.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestClipsInProgress : public QObject {
    Q_OBJECT

private slots:
    void whatCountsAsTheClip_data();
    void whatCountsAsTheClip();
    void inProgressUntilTheLastHoldGoes();
};

void TestClipsInProgress::whatCountsAsTheClip_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<bool>("below");
    QTest::newRow("the clip") << "/u/d/a.mp4" << true << false;
    QTest::newRow("its unfinished name") << "/u/d/a.mp4.record" << true << false;
    QTest::newRow("its idle sidecar") << "/u/d/a.mp4.bin" << true << false;
    QTest::newRow("the tag writer's temporary") << "/u/d/a.mp4.Xy12Zq" << true << false;
    QTest::newRow("another spelling") << "/u/x/../d//a.mp4" << true << false;
    QTest::newRow("a longer name") << "/u/d/a.mp45" << false << false;
    QTest::newRow("a shorter name") << "/u/d/a.mp" << false << false;
    QTest::newRow("a clip of that name elsewhere") << "/u/e/a.mp4" << false << false;
    QTest::newRow("its folder") << "/u/d" << false << true;
    QTest::newRow("its folder, with a slash") << "/u/d/" << false << true;
    QTest::newRow("the folder above") << "/u" << false << true;
    QTest::newRow("a folder of a longer name") << "/u/dd" << false << false;
    QTest::newRow("a folder that only begins like it") << "/u/d/a" << false << false;
    QTest::newRow("nothing") << "" << false << false;
}

void TestClipsInProgress::whatCountsAsTheClip()
{
    QFETCH(QString, path);
    QFETCH(bool, contains);
    QFETCH(bool, below);
    ClipsInProgress clips;
    const ClipsInProgress::Hold hold = clips.hold("/u/d/a.mp4");
    QCOMPARE(clips.contains(path), contains);
    QCOMPARE(clips.anyBelow(path), below);
}

void TestClipsInProgress::inProgressUntilTheLastHoldGoes()
{
    ClipsInProgress clips;
    QSignalSpy started(&clips, &ClipsInProgress::started);
    QSignalSpy ended(&clips, &ClipsInProgress::ended);
    ClipsInProgress::Hold recorder = clips.hold("/u/d/a.mp4");
    ClipsInProgress::Hold again = clips.hold("/u/d/a.mp4"); // a second recorder's, say
    QCOMPARE(started.size(), 1);
    ClipsInProgress::Hold tagWriter = recorder;
    recorder.reset();
    again.reset();
    QVERIFY(clips.contains("/u/d/a.mp4"));
    QVERIFY(ended.isEmpty());
    // The tag writer lets go on its own thread.
    QThread* writer = QThread::create([&tagWriter] { tagWriter.reset(); });
    writer->start();
    QVERIFY(writer->wait(10000));
    delete writer;
    QVERIFY(!clips.contains("/u/d/a.mp4"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toString(), QString("/u/d/a.mp4"));

    // A hold that outlives its registry lets go of nothing.
    auto gone = std::make_unique<ClipsInProgress>();
    ClipsInProgress::Hold late = gone->hold("/u/d/b.mp4");
    gone.reset();
    late.reset();
}

QTEST_GUILESS_MAIN(TestClipsInProgress)
#include "tst_clipsinprogress.moc"
