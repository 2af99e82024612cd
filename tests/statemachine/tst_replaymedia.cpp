// Stored media as the replay plays them: real clips and stills made by
// ffmpeg (full and limited range, moov at the end and at the front), their
// pipeline descriptions with hostile file names, and the replay of a list
// through the machine, headless.
#include "MachineFixture.h"

#include "graphicsItems/ScalableGraphicsItem.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "review/ReviewDialog.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReviewState.h"

#include <QImage>
#include <QMediaPlaylist>
#include <QProcess>
#include <QtEndian>

#include <gst/gst.h>

namespace {

// Runs ffmpeg to make a one-second 25 frame/s H.264 clip.
bool makeClip(const QString& path, bool fullRange, bool moovFirst)
{
    // Each value here is one a test relies on: 25 frames a second for one second gives the 25.0 of
    // readFrameRate and the 0.04 s frame, and the colour range ("pc" full, "tv" limited) is what
    // isFullRangeRecording must read back.
    QStringList arguments{"-hide_banner", "-loglevel", "error",        "-y",
                          "-f",           "lavfi",     "-i",           "testsrc=size=64x48:rate=25",
                          "-t",           "1",         "-c:v",         "libx264",
                          "-pix_fmt",     "yuv420p",   "-color_range", fullRange ? "pc" : "tv"};
    // By default ffmpeg writes the moov after the media data; faststart moves it to the front, so
    // both layouts can be asked of the box walk.
    if (moovFirst)
        arguments << "-movflags"
                  << "+faststart";
    // The path is an argument of its own and passes no shell, so quotes, spaces and exclamation
    // marks in a name reach ffmpeg as they stand.
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // False as well when ffmpeg is not installed or runs for more than a minute. The exit code
    // means something after a normal exit, hence the order of the checks.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The element names of a parsed description (without its URL scheme).
QStringList elementsOf(const QString& description, QString* location = nullptr)
{
    // Cuts up to the first colon, so "gst-pipeline: filesrc ..." becomes " filesrc ...". Without a
    // colon indexOf gives -1, the cut starts at 0 and the text stays whole.
    const QString text = description.mid(description.indexOf(QLatin1Char(':')) + 1);
    GError* error = nullptr;
    // The parser may return a pipeline and an error together, so the two are handled apart: the
    // error is freed unread, and a missing pipeline gives an empty list with `location` untouched.
    GstElement* pipeline = gst_parse_launch(text.toUtf8().constData(), &error);
    QStringList names;
    if (error)
        g_error_free(error);
    if (!pipeline)
        return names;
    // The cast needs a description of several linked elements, which the parser wraps in a
    // pipeline; a lone element would come back bare. The iteration does not descend into nested
    // bins.
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        // The factory's name is the element's type, such as "filesrc"; the element's own name
        // would carry a number, as in "filesrc0".
        GstElementFactory* factory = gst_element_get_factory(element);
        const QString name = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
        names << name;
        if (location && name == QLatin1String("filesrc")) {
            gchar* value = nullptr;
            // The property comes back as a copy that the caller must free. With several filesrc
            // elements the last one visited would set `location`, so callers that need certainty
            // count them too.
            g_object_get(element, "location", &value, nullptr);
            *location = QString::fromUtf8(value);
            g_free(value);
        }
        // Drops the reference to this element so that the value can take the next one; the unset
        // after the loop releases the value itself.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    // The pipeline was parsed but never started, so no file has been opened and it can be released
    // without a state change.
    gst_object_unref(pipeline);
    return names;
}

// The process's resident peak (VmHWM), in KiB; -1 when unknown.
qint64 residentPeakKiB()
{
    // The peak never falls by itself, so the difference of two readings shows memory taken in
    // between even if it was given back before the second. Growth that stays below an earlier peak
    // does not show.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the whole text is read at once and then split.
    // "VmHWM:   5120 kB" loses its six-character label, is trimmed to "5120 kB" and gives 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

class TestReplayMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rangeOfRecordedClips_data();
    void rangeOfRecordedClips();
    void fileNamesCannotChangeThePipeline_data();
    void fileNamesCannotChangeThePipeline();
    void replayOfAList();
    void namesBeyondAsciiPlay_data();
    void namesBeyondAsciiPlay();
    void failedFileIsRemovedNotItsNeighbour();
    void stillWhoseChunkClaimsTooMuch();
};

void TestReplayMedia::initTestCase()
{
    // GStreamer reads the ranks while it initialises, so this must come before gst_init. The top
    // rank makes autovideosink choose the fake sink, and clips play without a display.
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakevideosink:MAX");
    gst_init(nullptr, nullptr);
}

void TestReplayMedia::rangeOfRecordedClips_data()
{
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<bool>("moovFirst");
    QTest::newRow("full range, moov at the end") << true << false;
    QTest::newRow("full range, moov at the front") << true << true;
    QTest::newRow("limited range, moov at the end") << false << false;
    QTest::newRow("limited range, moov at the front") << false << true;
}

void TestReplayMedia::rangeOfRecordedClips()
{
    QFETCH(bool, fullRange);
    QFETCH(bool, moovFirst);
    TestRoot root;
    const QString path = root.file(QStringLiteral("/media/clip.mp4"));
    // ffmpeg does not create missing folders, so the folder must exist before the clip is made.
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(makeClip(path, fullRange, moovFirst));
    QCOMPARE(MediaPipelineFactory::isFullRangeRecording(path), fullRange);
    QCOMPARE(MediaPipelineFactory::readFrameRate(path), 25.0);
    const QString description = MediaPipelineFactory::buildMp4Pipeline(path);
    const QString colour =
        QStringLiteral("avdec_h264 ! capssetter join=false caps=video/x-raw,colorimetry=(string)1:3:5:1 ! "
                       "videoconvert");
    // The two checks are opposites: a full-range clip has the capssetter between decoder and
    // converter, a limited-range one links them directly. A description with both or neither
    // fails.
    QCOMPARE(description.contains(colour), fullRange);
    QCOMPARE(description.contains(QStringLiteral("avdec_h264 ! videoconvert")), !fullRange);
    QString location;
    // Parsing must come before the comparison below, as it is what fills `location`; it also shows
    // that GStreamer accepts the text with all the elements it names.
    QVERIFY(elementsOf(description, &location).contains(QStringLiteral("qtdemux")));
    QCOMPARE(location, path);
}

void TestReplayMedia::fileNamesCannotChangeThePipeline_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "clip.mp4";
    QTest::newRow("link mark") << "a!b.mp4";
    // "%22" is a quote in URL encoding and "%2" an incomplete escape: decoding once too often, or
    // not encoding at all, would alter this name on its way through the URL.
    QTest::newRow("percent") << "50% %2 %22.mp4";
    QTest::newRow("quotes") << "say \"hi\".mp4";
    QTest::newRow("backslash") << "back\\slash\\\".mp4";
    // The first quote would end the location, the exclamation mark would link a new element, and
    // the quote left open would be closed by the one a template puts after the name.
    QTest::newRow("adds a file sink") << "x\" ! filesink location=\"pwned.mp4";
    QTest::newRow("Latin-1 letter") << "Renée.mp4";
    QTest::newRow("beyond Latin-1") << "Хвоя 雪.mp4";
}

void TestReplayMedia::fileNamesCannotChangeThePipeline()
{
    QFETCH(QString, name);
    TestRoot root;
    const QString path = root.file(QStringLiteral("/media/") + name);
    // No file of that name exists; the description is built and parsed from the path alone, so
    // these rows need no ffmpeg.
    const QString description = MediaPipelineFactory::buildMp4Pipeline(path);
    QCOMPARE(MediaPipelineFactory::locationOf(description), path);
    // The player is given a URL, so the text must survive the encoding and decoding as well as the
    // parser.
    QCOMPARE(MediaPipelineFactory::fromUrl(MediaPipelineFactory::toUrl(description)), description);
    QString location;
    const QStringList elements = elementsOf(description, &location);
    QCOMPARE(elements.count(QStringLiteral("filesrc")), 1);
    QVERIFY(!elements.contains(QStringLiteral("filesink")));
    QCOMPARE(location, path);

    // The name inserted as it stands: the last row's pipeline text would
    // write a file of its own.
    const QString naive = QStringLiteral("gst-pipeline: filesrc location=\"%1\" ! qtdemux ! h264parse ! avdec_h264 ! "
                                         "videoconvert ! autovideosink")
                              .arg(path);
    // Shows that this name does add an element when it is not escaped, so the absence of a
    // filesink above is a real result. The text is parsed and not played, so nothing is written.
    if (name.startsWith(QLatin1String("x\" ! filesink")))
        QVERIFY(elementsOf(naive).contains(QStringLiteral("filesink")));
}

// A clip with a hostile name, a still and a second clip, played through the
// machine: each is addressed by its own name and nothing else is written.
void TestReplayMedia::replayOfAList()
{
    MachineBench bench;
    const QString dir = bench.root.file(QStringLiteral("/media"));
    QDir().mkpath(dir);
    // A sink's relative location would land in the working directory.
    const QString cwd = QDir::currentPath();
    // Must precede the replay: a stray filesink would then write pwned.mp4 into this folder, where
    // the check at the end looks for it.
    QDir::setCurrent(dir);
    const QString hostile = dir + QStringLiteral("/x\" ! filesink location=\"pwned.mp4");
    QVERIFY(makeClip(hostile, true, false));
    const QString still = dir + QStringLiteral("/50% a!b.PNG");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(still, "PNG"));
    const QString skipped = dir + QStringLiteral("/notes.txt");
    bench.root.writeFile(QStringLiteral("/media/notes.txt"), "not media");

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    // Set before the list is opened, so that the still's timer starts with it: 1 second here is
    // the interval of 1000 ms checked below.
    replay->setImageDuration(1);
    review->reviewDialog()->openMedia({hostile, skipped, still});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    // The text file is dropped from the list and the order of the rest is kept, so the still
    // directly follows the clip.
    QCOMPARE(replay->files(), (QStringList{hostile, still}));
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), hostile);
    QVERIFY(!replay->isCurrentMediaStill());
    // The player loads in the background, and a duration above 0 shows that the clip was really
    // opened; its error is worth reading after that.
    QTRY_VERIFY_WITH_TIMEOUT(bench.host.player.duration() > 0, 30000);
    QCOMPARE(bench.host.player.error(), QMediaPlayer::NoError);
    // The clip's own 25 frames a second, not 1/30 s.
    QCOMPARE(replay->frameDurationSeconds(), 0.04);

    bench.key(Quellmar::Key_Right);
    QTRY_VERIFY(replay->isCurrentMediaStill());
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), still);
    QVERIFY(replay->stillTimer()->isActive());
    QCOMPARE(replay->stillTimer()->interval(), 1000);

    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Review));
    // Checked after the clip has played, since a sink creates its file when the pipeline starts
    // and not when it is parsed.
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/pwned.mp4")));
    // Leaving the replay must also take the medium from the shared player, which then holds an
    // empty URL.
    QCOMPARE(bench.host.player.media().request().url(), QUrl());
    QDir::setCurrent(cwd);
}

void TestReplayMedia::namesBeyondAsciiPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("still");
    // Patients' names become folder names.
    QTest::newRow("clip, Latin-1 letter") << "Renée/clip.mp4" << false;
    QTest::newRow("still, Latin-1 letter") << "Renée.png" << true;
    QTest::newRow("clip, beyond Latin-1") << "Хвоя 雪 50%.mp4" << false;
}

// Through the real media player: the file is found, whatever its name.
void TestReplayMedia::namesBeyondAsciiPlay()
{
    QFETCH(QString, name);
    QFETCH(bool, still);
    MachineBench bench;
    const QString path = bench.root.file(QStringLiteral("/media/") + name);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (still) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(path, "PNG"));
    } else {
        QVERIFY(makeClip(path, false, true));
    }
    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    review->reviewDialog()->openMedia({path});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), path);
    // Waits for either outcome, so a file that cannot be played ends the wait at once and the next
    // check reports the player's own message instead of a bare time-out.
    QTRY_VERIFY_WITH_TIMEOUT(bench.host.player.mediaStatus() == QMediaPlayer::BufferedMedia ||
                                 bench.host.player.error() != QMediaPlayer::NoError,
                             30000);
    QVERIFY2(bench.host.player.error() == QMediaPlayer::NoError, qPrintable(bench.host.player.errorString()));
    bench.key(Quellmar::Key_Freeze);
    QVERIFY(bench.waitFor(Quellmar::Review));
}

void TestReplayMedia::failedFileIsRemovedNotItsNeighbour()
{
    MachineBench bench;
    const QString dir = bench.root.file(QStringLiteral("/media"));
    QDir().mkpath(dir);
    const QString first = dir + QStringLiteral("/first.mp4");
    const QString broken = dir + QStringLiteral("/broken.mp4");
    const QString last = dir + QStringLiteral("/last.mp4");
    QVERIFY(makeClip(first, false, true));
    QVERIFY(makeClip(last, false, true));
    // The .mp4 ending gets the file into the list, but its content is no box: "zzzz" read as a
    // size is 0x7a7a7a7a, about 2 GB in a file of 4096 bytes.
    bench.root.writeFile(QStringLiteral("/media/broken.mp4"), QByteArray(4096, 'z'));

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    // Built with the machine, the replay states ask for the player and make
    // their playlists (and with them the network's set-up) only when one is
    // first played; the player's errors still lead to the error state, as
    // the broken clip below shows.
    for (ReplayState* state : review->replayStates()) {
        QVERIFY(!state->mediaPlayer());
        QVERIFY(state->findChildren<QMediaPlaylist*>().isEmpty());
    }
    // The broken clip stands in the middle, so a removal that is off by one in either direction
    // would take a good neighbour.
    review->reviewDialog()->openMedia({first, broken, last});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    QCOMPARE(replay->mediaPlayer(), &bench.host.player);
    QCOMPARE(replay->findChildren<QMediaPlaylist*>().size(), 1);
    QCOMPARE(replay->playlist()->playbackMode(), QMediaPlaylist::Loop);
    QTRY_VERIFY_WITH_TIMEOUT(bench.host.player.duration() > 0, 30000);
    bench.key(Quellmar::Key_Right);
    // The error arrives some time after the key, and the removal follows it: three entries become
    // two.
    QTRY_COMPARE_WITH_TIMEOUT(replay->playlist()->mediaCount(), 2, 30000);
    QStringList kept;
    // The count alone does not tell which entry went, so the names left are compared.
    for (int i = 0; i < replay->playlist()->mediaCount(); ++i)
        kept << replay->getCurrentFileName(replay->playlist()->media(i)).fileName();
    QCOMPARE(kept, (QStringList{"first.mp4", "last.mp4"}));
    // The message must name the clip that failed, although that clip is no longer in the playlist.
    QVERIFY(replay->errorItem()->isVisible());
    QVERIFY(replay->errorItem()->text().startsWith(QStringLiteral("Cannot play\nbroken.mp4\n")));
}

// A still's calibration, as the replay and its calipers read it from its
// text; the same still with a text chunk that claims 2 GiB of a file of a
// few hundred bytes is refused before the image library reads it, which
// once took the 2 GiB claimed (resident) at every read.
void TestReplayMedia::stillWhoseChunkClaimsTooMuch()
{
    MachineBench bench;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.setText(QStringLiteral("Description"),
                  QStringLiteral("Metadata`Scaling=120`TopLeft=10,20`BottomRight=50,40"));
    const QString good = bench.root.file(QStringLiteral("/media/good.png"));
    QVERIFY(QDir().mkpath(QFileInfo(good).path()));
    QVERIFY(image.save(good, "PNG"));
    QByteArray png = bench.root.readFile(QStringLiteral("/media/good.png"));
    // The signature takes 8 bytes and the first chunk's length 4, so the chunk's type starts at
    // byte 12.
    QVERIFY(png.mid(12, 4) == "IHDR");
    // After the header (8 + 25 bytes): length, type, the start of the text.
    QByteArray claim(4, '\0');
    // 0x7ffffffe is 2147483646, two bytes short of 2 GiB and still within the largest length PNG
    // allows, so the format's own limit does not rule it out.
    qToBigEndian<quint32>(0x7ffffffe, claim.data());
    // 33 is the 8-byte signature plus the IHDR chunk: 4 length, 4 type, 13 data and 4 checksum.
    // The zero byte ends the keyword, as in a real tEXt chunk.
    png.insert(33, claim + "tEXtDescription" + QByteArray(1, '\0') + "Metadata`Scaling=1");
    const QString claiming = bench.root.writeFile(QStringLiteral("/media/claiming.png"), png);

    QVERIFY(bench.startToNormal());
    bench.fsm->transitionTo(Quellmar::Review);
    QVERIFY(bench.waitFor(Quellmar::Review));
    auto* review = qobject_cast<ReviewState*>(bench.fsm->getState(Quellmar::Review));
    ReplayState* replay = review->replayStates().first();
    // The good still comes first: its valid calibration proves that the reading works, so the
    // refusal of the second is due to the inserted chunk.
    review->reviewDialog()->openMedia({good, claiming});
    QVERIFY(bench.waitFor(Quellmar::Replay));
    QCOMPARE(replay->getCurrentFileName().absoluteFilePath(), good);
    const MediaCalibration calibration = replay->getCurrentCalibration();
    QVERIFY(calibration.valid);
    QCOMPARE(calibration.scaling, 120);
    // The corners 10,20 and 50,40 become an origin and a size: 50 - 10 = 40 wide and 40 - 20 = 20
    // high.
    QCOMPARE(calibration.activeArea, QRectF(10, 20, 40, 20));

    bench.key(Quellmar::Key_Right);
    QTRY_COMPARE(replay->getCurrentFileName().absoluteFilePath(), claiming);
    // Taken once the claiming still is current, so that the cost of the bench, the player and the
    // first still is already in the peak.
    const qint64 before = residentPeakKiB();
    QVERIFY(before > 0);
    QVERIFY(!replay->getCurrentCalibration().valid);
    QCOMPARE(replay->getCurrentMetadataTag(), QString());
    const qint64 grown = residentPeakKiB() - before;
    qInfo("the resident peak grew by %lld KiB", grown);
    // The limit is 256 MiB in KiB, an eighth of the 2 GiB claimed: wide enough for ordinary noise,
    // yet far below what reserving and filling the claimed length would take.
    QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
}

QTEST_MAIN(TestReplayMedia)
#include "tst_replaymedia.moc"
