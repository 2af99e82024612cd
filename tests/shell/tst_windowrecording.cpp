// Stills, clips and Review through the running window: what Save and
// Record keep of the screen, Review while a clip is written, the patient
// exam from the keypad, and the stick's Backup and Export All, pulled out
// part of the way.
#include "OutsideText.h"
#include "WindowBench.h"

#include "admindialogs/RestoreDialog.h"

using namespace quellmar::sim;
using namespace windowbench;

namespace {

// An item's own pixels alone, drawn as its view shows it, in the window's
// coordinates (the screen's, for the 1024 x 768 window at the origin).
QImage itemAlone(QGraphicsItem* item, QWidget* window)
{
    QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!item->scene() || item->scene()->views().isEmpty())
        return image;
    QGraphicsView* view = item->scene()->views().first();
    QPainter painter(&image);
    painter.setRenderHints(view->renderHints());
    painter.translate(window->mapFromGlobal(view->viewport()->mapToGlobal(QPoint(0, 0))));
    painter.setTransform(item->deviceTransform(view->viewportTransform()), true);
    QStyleOptionGraphicsItem option;
    option.exposedRect = item->boundingRect();
    item->paint(&painter, &option, nullptr);
    return image;
}

// Of the item's opaque pixels, how many there are and the share a picture's
// luminance shows in the item's colour (BT.709 full range, within 40).
std::pair<int, double> shownIn(const QImage& item, const uchar* luma, int stride)
{
    int opaque = 0, shown = 0;
    for (int y = 0; y < item.height() - ImageChain::c_StampLines; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(item.constScanLine(y));
        for (int x = 0; x < item.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                continue;
            ++opaque;
            const double expected = 0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
            shown += std::abs(luma[y * stride + x] - expected) <= 40;
        }
    }
    return {opaque, opaque ? double(shown) / opaque : 0.0};
}

// Of the item's opaque pixels in a colour far from grey (red well over
// blue, as the depth scale's orange), how many there are and the share an
// RGB frame shows with at least a third of that tint: the picture under
// them is grey.
std::pair<int, double> tintShownIn(const QImage& item, const uchar* rgb)
{
    int tinted = 0, shown = 0;
    for (int y = 0; y < item.height() - ImageChain::c_StampLines; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(item.constScanLine(y));
        for (int x = 0; x < item.width(); ++x) {
            const int tint = qRed(row[x]) - qBlue(row[x]);
            if (qAlpha(row[x]) != 255 || tint < 90)
                continue;
            ++tinted;
            const uchar* pixel = rgb + (y * item.width() + x) * 3;
            shown += (pixel[0] - pixel[2]) * 3 >= tint;
        }
    }
    return {tinted, tinted ? double(shown) / tinted : 0.0};
}

} // namespace

class TestWindowRecording : public QObject {
    Q_OBJECT

private slots:
    void twoSavesWithinASecondKeepTwoStills();
    void stillsAndClipsHoldTheScreensGraphics();
    void stillHoldsTheDistanceAndClipTheDepthScale();
    void clipBeingRecordedIsLeftAloneByReview();
    void reviewBarLightsOnceTheClipBeingWrittenIsListed();
    void reviewsFirstOpenFindsThePreviewLoaded();
    void exportAllWithTheStickPulledFromTheKeys_data();
    void exportAllWithTheStickPulledFromTheKeys();
    void oneSaveFromThePatientDialogIsOneStill_data();
    void oneSaveFromThePatientDialogIsOneStill();
    void saveOverThePatientDatabaseKeepsTheImage();
    void patientExamAndReviewThroughTheKeypad();
    void usbStickBackupAndLogsThroughTheMenu();
    void stickPulledDuringABackupFromTheMenu();
    void restoreFromTheMenuWaitsForTheClipBeingRecorded();
    void restoreNamesARefusedMemberAsText();
};

// Save pressed twice within a second on the live image: two stills, the
// second under the first's name with "-2" when both fall in one second;
// neither replaces the other.
void TestWindowRecording::twoSavesWithinASecondKeepTwoStills()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QVERIFY(showForTheKeys(window));
    drainQueuedEvents();
    const QString folder = Quellmar::currentRecordingPath(window->getServices()->getPatientDB());
    QDateTime first;
    QTRY_VERIFY((first = QDateTime::currentDateTime()).time().msec() < 500);
    auto save = [window] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window, Qt::Key(Quellmar::Key_Save));
    };
    save();
    save();
    const bool sameSecond = QDateTime::currentDateTime().toSecsSinceEpoch() == first.toSecsSinceEpoch();
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files).size(), 2, 30000);
    const QStringList stills = QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    if (sameSecond) {
        const QFileInfo still(stills.last());
        QCOMPARE(stills.first(), still.completeBaseName() + "-2." + still.suffix());
    }
    for (const QString& still : stills)
        QVERIFY2(!QImage(folder + "/" + still).isNull(), qPrintable(still));
}

// What the screen shows over the picture (the figures beside it, the logo,
// the clock, a box) is the application's graphics: a still saved from the
// keypad and every frame of a clip recorded from it hold them as the screen
// showed them, since the compositor composes them into its NV12 output; the
// frame index the recording tests read stays in the bottom lines.
void TestWindowRecording::stillsAndClipsHoldTheScreensGraphics()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.skipWelcome();
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QVERIFY(showForTheKeys(window));
    // As the program does on the desktop board, with the bench's chain.
    QVERIFY(quellmar::sim::showSimulatedDisplay(window, bench.board, bench.chain.get()));
    bench.chain->start(30);
    // The graphics as the window draws them: the compositor's overlay layer
    // (the simulated board's graphics frame buffer), whose bright opaque
    // pixels a still or a clip's frame shows bright where the picture under
    // them is black (no probe here, so all of it).
    auto* fb0 = bench.board.deviceAs<FrameBufferDevice>(quellmar::c_GraphicsFrameBufferNode);
    QVERIFY(fb0);
    const auto shows = [fb0](const uchar* luma, int stride) {
        int bright = 0, shown = 0, clear = 0, dark = 0;
        const auto* graphics = reinterpret_cast<const uint32_t*>(fb0->memory());
        for (int y = 0; y < 768 - ImageChain::c_StampLines; ++y)
            for (int x = 0; x < 1024; ++x) {
                const uint32_t pixel = graphics[y * 1024 + x];
                if ((pixel >> 24) == 0) {
                    ++clear;
                    dark += luma[y * stride + x] < 40;
                } else if ((pixel >> 24) == 0xFF && qGray(pixel) >= 120) {
                    ++bright;
                    shown += luma[y * stride + x] > 60;
                }
            }
        // Bright where the graphics are, black where they leave the
        // picture (black) to be seen.
        return std::make_pair(bright, bright && clear ? std::min(double(shown) / bright, double(dark) / clear) : 0.0);
    };
    // The scan converter's first polygon puts the compositor in dual mode.
    ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter();
    QVERIFY(converter);
    emit converter->boundingPolyChanged(QPolygonF(QRectF(242, 25, 476, 727)));
    QCOMPARE(window->getMultiFB()->getMode(), MultiFrameBufferCtrl::Dual);
    // The graphics reach the overlay layer once the display has them (held
    // a while after its start for the first live frame), and then the
    // frames composed after it: the still is taken from those.
    const auto graphicsDrawn = [fb0] {
        const auto* graphics = reinterpret_cast<const uint32_t*>(fb0->memory());
        int bright = 0;
        for (int i = 0; i < 1024 * (768 - ImageChain::c_StampLines); ++i)
            bright += (graphics[i] >> 24) == 0xFF && qGray(graphics[i]) >= 120;
        return bright > 200;
    };
    QTRY_VERIFY_WITH_TIMEOUT(graphicsDrawn(), 30000);
    MultiFrameBufferCtrl* compositor = window->getMultiFB();
    uint32_t lastBuffer = compositor->getNV12BufferID();
    int composed = 0;
    const auto newBuffer = [&] {
        const uint32_t now = compositor->getNV12BufferID();
        composed += now != lastBuffer;
        lastBuffer = now;
        return composed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(newBuffer() >= 3, 30000);

    const QString day = Settings::Instance()->getCurrentUserDirPath();
    press(Quellmar::Key_Save);
    QString still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
            still = it.hasNext() ? it.next() : QString();
            return !still.isEmpty();
        }(),
        30000);
    QImage image;
    QTRY_VERIFY(image.load(still));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(grey.size(), QSize(1024, 768));
    const auto [inStill, stillShare] = shows(grey.constBits(), grey.bytesPerLine());
    QVERIFY2(inStill > 200 && stillShare > 0.9,
             qPrintable(QString("%1 bright, %2 shown").arg(inStill).arg(stillShare)));

    press(Quellmar::Key_Record);
    QTest::qWait(1500);
    press(Quellmar::Key_Record);
    QString clip;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
            clip = it.hasNext() ? it.next() : QString();
            return !clip.isEmpty();
        }(),
        30000);
    QList<QByteArray> frames;
    QTRY_VERIFY_WITH_TIMEOUT(!(frames = decodeLuma(clip)).isEmpty(), 30000);
    for (const QByteArray& frame : frames) {
        // The encoder blurs the thin strokes of the text a little.
        const auto [inFrame, frameShare] = shows(reinterpret_cast<const uchar*>(frame.constData()), 1024);
        QVERIFY2(inFrame > 200 && frameShare > 0.7,
                 qPrintable(QString("%1 bright, %2 shown").arg(inFrame).arg(frameShare)));
    }
    // The frame index stays readable under the graphics.
    QVERIFY(ImageChain::readFrameIndex(reinterpret_cast<const uint8_t*>(frames.first().constData())) >= 0);
    bench.chain->stop();
}

// A Pro scanning with its probe: a distance measured from the keypad, then
// Save, holds the distance's label in the still where the screen showed it,
// over the picture; a clip recorded after it holds the depth scale (its
// orange over the grey picture) in each of its frames.
void TestWindowRecording::stillHoldsTheDistanceAndClipTheDepthScale()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    // The scripts' texts in the registry, asked once the window was built.
    QCOMPARE(Settings::Instance()->get(QStringLiteral("LuaVersion")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(Settings::Instance()->get(QStringLiteral("ProbeName")).toString(), QStringLiteral("L7.5"));
    QVERIFY(showForTheKeys(window));
    QVERIFY(quellmar::sim::showSimulatedDisplay(window, bench.board, bench.chain.get()));
    bench.chain->start(30);
    QTRY_COMPARE(window->getMultiFB()->getMode(), MultiFrameBufferCtrl::Dual);
    const auto key = [window](int code) {
        QTest::keyClick(window->windowHandle(), Qt::Key(code));
        QTest::qWait(30);
    };

    // Caliper, Select, the trackpad 120 pixels to the right, Select: a
    // distance; Select places its label.
    key(Quellmar::Key_Caliper);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Caliper);
    auto* caliper = qobject_cast<CaliperState*>(fsm->getState(Quellmar::Caliper));
    QVERIFY(caliper);
    QTRY_VERIFY(caliper->getScene() && caliper->getScene()->getView() && caliper->getScene()->getView()->isVisible());
    auto* drawing = qobject_cast<QGraphicsView*>(caliper->getScene()->getView());
    QVERIFY(drawing);
    QCursor::setPos(caliper->getScene()->mapToGlobal(caliper->getScene()->getActiveArea().center()));
    key(Quellmar::Key_Select);
    QCursor::setPos(QCursor::pos() + QPoint(120, 0));
    QTest::mouseMove(drawing->viewport(), drawing->viewport()->mapFromGlobal(QCursor::pos()));
    key(Quellmar::Key_Select);
    key(Quellmar::Key_Select); // the label where it stands
    CaliperDrawingDistanceMeasureItem* distance = nullptr;
    QTRY_VERIFY([&] {
        for (QGraphicsItem* item : caliper->getScene()->items())
            if ((distance = dynamic_cast<CaliperDrawingDistanceMeasureItem*>(item)))
                return true;
        return false;
    }());
    QTRY_VERIFY2(distance->getLabelText().endsWith(" cm"), qPrintable(distance->getLabelText()));
    QTest::qWait(300);
    const QImage label = itemAlone(distance->getLabel(), window);

    const QString day = Settings::Instance()->getCurrentUserDirPath();
    key(Quellmar::Key_Save);
    QString still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
            still = it.hasNext() ? it.next() : QString();
            return !still.isEmpty();
        }(),
        30000);
    QImage image;
    QTRY_VERIFY(image.load(still));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(grey.size(), QSize(1024, 768));
    const auto [labelPixels, labelShare] = shownIn(label, grey.constBits(), grey.bytesPerLine());
    QVERIFY2(
        labelPixels > 30 && labelShare > 0.9,
        qPrintable(QString("%1: %2 pixels, %3 shown").arg(distance->getLabelText()).arg(labelPixels).arg(labelShare)));

    // Out of the measurement, a clip: the depth scale in every frame.
    key(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    GridItem* grid = window->getVideoPane()->getGrid();
    QVERIFY(grid && grid->isVisible());
    const QImage scale = itemAlone(grid, window);
    key(Quellmar::Key_Record);
    QTest::qWait(1500);
    key(Quellmar::Key_Record);
    QString clip;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
            clip = it.hasNext() ? it.next() : QString();
            return !clip.isEmpty();
        }(),
        30000);
    QList<QByteArray> frames;
    QTRY_VERIFY_WITH_TIMEOUT(!(frames = decodeFrames(clip, "rgb24", 3)).isEmpty(), 30000);
    for (const QByteArray& frame : frames) {
        const auto [scalePixels, scaleShare] = tintShownIn(scale, reinterpret_cast<const uchar*>(frame.constData()));
        QVERIFY2(scalePixels > 100 && scaleShare > 0.7,
                 qPrintable(QString("%1 pixels, %2 shown").arg(scalePixels).arg(scaleShare)));
    }
    bench.chain->stop();
}

// Record, then Review while the clip is written: Export All and Delete All
// take the still beside it and leave the clip to the recorder, which saves
// it whole when Record stops it.
void TestWindowRecording::clipBeingRecordedIsLeftAloneByReview()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    QVERIFY(showForTheKeys(window));
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    const auto filesUnder = [](const QString& folder, const QStringList& filters) {
        QStringList found;
        for (QDirIterator it(folder, filters, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        return found;
    };
    const QString user = Settings::Instance()->getCurrentUserDirPath();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("RecordLength"), 0), Settings::SUCCESS); // Start/Stop
    press(Quellmar::Key_Save);
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(user, {"*.jpg", "*.png"}).size(), 1, 30000);
    const QString still = filesUnder(user, {"*.jpg", "*.png"}).first();
    press(Quellmar::Key_Record);
    // Under its name once its first index is on the disc.
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(user, {"*.mp4"}).size(), 1, 30000);
    const QString clip = filesUnder(user, {"*.mp4"}).first();
    Recording* recording = window->getServices()->getRecording();
    QVERIFY(recording->isRecording());

    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    QTRY_VERIFY2_WITH_TIMEOUT(filesUnder(stick, {"*.jpg", "*.png"}).size() == 1, qPrintable(boxes.seen.join("\n")),
                              30000);
    QCOMPARE(filesUnder(stick, {"*.mp4*", ".export.*"}), QStringList());
    QApplication::setActiveWindow(window);
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    boxes.clear();
    press(Quellmar::Key_F3);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(still), 30000);
    QCOMPARE(boxes.seen.value(0),
             "Delete Files | Are you sure you want to delete the following file?\n" + QFileInfo(still).fileName());
    QVERIFY(QFileInfo(clip).isFile());
    QVERIFY(recording->isRecording());
    QApplication::setActiveWindow(window);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);

    QSignalSpy tags(recording, &Recording::tagsWritten);
    press(Quellmar::Key_Record);
    QVERIFY(tags.wait(30000));
    QCOMPARE(tags[0][0].toString(), clip);
    QVERIFY(tags[0][1].toBool());
    QVERIFY(!decodeLuma(clip).isEmpty());
}

// A timed clip, the day's only file, is being written as Review opens: Open
// All, Export All and Delete All are dark while it is written (no file is
// there to take), light once the recorder is done with it and it is listed,
// and Open All then replays it.
void TestWindowRecording::reviewBarLightsOnceTheClipBeingWrittenIsListed()
{
    // As the other cases that press keys through the X server: the
    // application's loop has run once before the window is made.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    QVERIFY2(bench.startScanningShown(), bench.failure());
    SystemStateMachine* fsm = bench.fsm();
    const QString user = Settings::Instance()->getCurrentUserDirPath();
    const auto clips = [user] {
        QStringList found;
        for (QDirIterator it(user, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        return found;
    };
    // "RecordLength" option 3: 10 s, time enough for Review to open on a
    // loaded machine while the clip is written.
    QCOMPARE(Settings::Instance()->set(QStringLiteral("RecordLength"), 3), Settings::SUCCESS);
    Recording* recording = bench.services()->getRecording();
    QSignalSpy tags(recording, &Recording::tagsWritten);
    xPress(Quellmar::Key_Record);
    QTRY_COMPARE_WITH_TIMEOUT(clips().size(), 1, 30000);

    xPress(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(shown<ReviewDialog>());
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    QVERIFY(bar);
    const auto lit = [bar] {
        QStringList texts;
        for (int i = 0; i < 3; ++i)
            if (bar->button(i) && bar->button(i)->isEnabled())
                texts << bar->currentActions().value(i)->text();
        return texts;
    };
    QCOMPARE(bar->currentActions().value(0)->text(), QStringLiteral("Open All"));
    QVERIFY2(recording->isRecording(), "the clip ended before Review had opened");
    QCOMPARE(lit(), QStringList());

    QVERIFY(tags.wait(30000));
    QCOMPARE(tags[0][0].toString(), clips().value(0));
    QTRY_COMPARE_WITH_TIMEOUT(lit(), QStringList({"Open All", "Export All", "Delete All"}), 10000);
    xPress(Quellmar::Key_F1);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Replay);
}

// A while after the start the preview's GStreamer elements are loaded off
// the GUI thread, while the operator scans: Review's first open makes its
// player at once, not beside a load whose loader its threads wait for.
void TestWindowRecording::reviewsFirstOpenFindsThePreviewLoaded()
{
    WindowBench bench(setUpOnThisVersion("PRO"));
    QVERIFY2(bench.startShown(), bench.failure());
    SystemStateMachine* fsm = bench.fsm();
    QTRY_VERIFY_WITH_TIMEOUT(MediaPipelineFactory::elementsLoaded(), 30000);
    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QVERIFY(review->player());
}

void TestWindowRecording::exportAllWithTheStickPulledFromTheKeys_data()
{
    // The writer's step at which the stick goes, how it goes, and the box.
    // A count of 0: no stick at all.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("said");
    QTest::newRow("pulled as the second file is copied")
        << int(SimFileSystem::Step::MakeTemporary) << 2 << false
        << "Failed to export:\nThe destination %1 is gone\nNo file was completed on it";
    QTest::newRow("pulled once the first file took its name")
        << int(SimFileSystem::Step::Rename) << 1 << false
        << "Failed to export:\nThe destination %1 is gone\nComplete on it: %2";
    QTest::newRow("failing in its socket as the second file is copied")
        << int(SimFileSystem::Step::MakeTemporary) << 2 << true
        << "Failed to export:\nThe destination %1 could not be written; the drive may be faulty\nNo file was completed "
           "on it";
    QTest::newRow("no stick") << int(SimFileSystem::Step::MakeTemporary) << 0 << false << "USB is not mounted";
}

// Review's Export All from the keypad onto the simulated stick, which is
// pulled (or whose medium fails) part of the way: the box says so, with
// the files that are whole on it, in the device's paths; no file is on the
// stick under its name but those. With no stick the box says that, not a
// path.
void TestWindowRecording::exportAllWithTheStickPulledFromTheKeys()
{
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(bool, failing);
    QFETCH(QString, said);
    WindowBench bench(setUpOnThisVersion("PRO"));
    bench.skipWelcome();
    const QString day = "/home/dunlith/users/User1/Unassigned/20260101/";
    QDir().mkpath(bench.root.file(day));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        QImage still(64, 48, QImage::Format_RGB32);
        still.fill(Qt::darkGray);
        QVERIFY(still.save(bench.root.file(day + name)));
    }
    const QString stick = bench.root.path() + "/run/media/sda1";
    if (count > 0) {
        QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
        bench.board.fileSystem().after(SimFileSystem::Step(step), count, [&bench, failing] {
            if (failing)
                bench.board.fileSystem().pull();
            else
                unplugUsbStick(bench.board, false);
        });
    }
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    QVERIFY(showForTheKeys(window));
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Ok});

    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(shown<ReviewDialog>());
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    const QString user = "/run/media/sda1/dunlithQYR/" + Settings::Instance()->getCurrentUserName();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 30000);
    // Under their names (the hidden copies stay on a medium that took no
    // more removals).
    QStringList onTheStick;
    for (QDirIterator it(stick, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        onTheStick << QFileInfo(it.next()).fileName();
    QCOMPARE(onTheStick.size(), said.contains("%2") ? 1 : 0);
    QCOMPARE(boxes.last(), "Export failed | " + (said.contains("%1") ? said.arg(user, onTheStick.value(0)) : said));
    QApplication::setActiveWindow(window);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
}

void TestWindowRecording::oneSaveFromThePatientDialogIsOneStill_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("Pro") << true;
    QTest::newRow("Lite") << false;
}

// The patient dialog stands inside the window, its name field focused,
// during an exam: one press of Save stores one still, though the field and
// the dialog leave the key to the window (the Pro's dialog closes with the
// key; the Lite's stays). No key is left going to a widget of a dialog that
// has gone.
void TestWindowRecording::oneSaveFromThePatientDialogIsOneStill()
{
    QFETCH(bool, pro);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(pro ? setUpOnThisVersion("PRO") : setUpOnThisVersion("LITE"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QVERIFY(showForTheKeys(window));
    PatientDatabaseManager* patients = window->getServices()->getPatientDB();
    QVERIFY(!startExamOf(*patients, {{"Name", "bella"}, {"Owner", "smith"}}).isNull());
    const QString folder = Quellmar::currentRecordingPath(patients);
    const auto stills = [folder] { return QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files); };
    QVERIFY(stills().isEmpty());

    // Patient on the Pro; on the Lite the settings' "Patient Database".
    if (pro) {
        press(Quellmar::Key_Patient);
    } else {
        const QList<SettingsMenu*> menus = window->findChildren<SettingsMenu*>();
        QCOMPARE(menus.size(), 1);
        QAction* entry = actionsByText(menus.first()).value(QStringLiteral("Patient Database"));
        QVERIFY(entry);
        entry->trigger();
    }
    PatientDatabaseDialog* database = nullptr;
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    QVERIFY(!database->isWindow());
    QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));

    press(Quellmar::Key_Save);
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QString focusName = focus ? focus->objectName() : QString();
    const bool focusShown = !focus || focus->isVisible();
    QCOMPARE(database->isVisible(), !pro);
    // The still is taken once the state machine has had the key.
    QTRY_VERIFY_WITH_TIMEOUT(!stills().isEmpty(), 30000);
    drainQueuedEvents();
    QCOMPARE(stills().size(), 1);
    QVERIFY2(focusShown, qPrintable(focusName));
}

// The Pro's patient database open over live scanning on the display, and
// Save: the form closes with the key, and the still holds the image the
// form covered, not the form. A still taken while the form stands shows it,
// which proves the measure.
void TestWindowRecording::saveOverThePatientDatabaseKeepsTheImage()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.skipWelcome();
    QVERIFY(bench.plugAScanningProbe());
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QTRY_COMPARE(Probe::Instance()->getState(), Probe::Run);
    QVERIFY(showForTheKeys(window));
    QVERIFY(quellmar::sim::showSimulatedDisplay(window, bench.board, bench.chain.get()));
    bench.chain->start(30);
    QTRY_COMPARE(window->getMultiFB()->getMode(), MultiFrameBufferCtrl::Dual);
    Recording* recording = bench.services()->getRecording();

    xPress(Quellmar::Key_Patient);
    PatientDatabaseDialog* database = nullptr;
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));
    // The form as it stands on the window, on a transparent screen.
    QImage form(1024, 768, QImage::Format_ARGB32_Premultiplied);
    form.fill(Qt::transparent);
    {
        QPainter painter(&form);
        painter.drawPixmap(database->mapTo(window, QPoint(0, 0)), database->grab());
    }
    // Of the form's pixels, the share a still shows.
    const auto formShownIn = [&form](const QString& still) {
        QImage image;
        if (!image.load(still))
            return -1.0;
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        return shownIn(form, grey.constBits(), grey.bytesPerLine()).second;
    };
    const QString probe = bench.root.path() + "/formShown.jpg";
    const auto probeShowsTheForm = [&] {
        QFile::remove(probe);
        return recording->takeSnapshot(probe) == probe && formShownIn(probe) > 0.9;
    };
    QTRY_VERIFY_WITH_TIMEOUT(probeShowsTheForm(), 10000);

    const QString day = Settings::Instance()->getCurrentUserDirPath();
    xPress(Quellmar::Key_Save);
    QTRY_VERIFY(!database->isVisible());
    QString still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDirIterator it(day, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
            still = it.hasNext() ? it.next() : QString();
            return !still.isEmpty();
        }(),
        10000);
    QTRY_VERIFY(formShownIn(still) >= 0);
    const double share = formShownIn(still);
    QVERIFY2(share < 0.5, qPrintable(QString("the still shows %1 of the form").arg(share)));
}

// A Pro at the chute, from the keypad through the running window: the
// Patient key opens the database on the soft keys' Start..End, Create (F2)
// stores the patient typed in, Start (F1) begins the exam, Save stores a
// still into the patient's day folder, Review opens the browser with the
// focus on its list, Open All (F1) replays the still and Freeze comes back,
// Export All (F2) copies it into the user's folder on the stick, one
// Freeze returns to live scanning, and End (F5) ends the exam.
void TestWindowRecording::patientExamAndReviewThroughTheKeypad()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();
    // On the unit the program shows its window.
    QVERIFY(showForTheKeys(window));
    BaseButtonBar* bar = window->getBottomButtonBar();
    const auto barTexts = [bar] {
        QStringList texts;
        for (QAction* action : bar->currentActions())
            texts << (action ? action->text() : QString());
        return texts;
    };
    const QStringList liveBar = barTexts();
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});

    // Patient: the database, on the Patient field, with Start..End.
    press(Quellmar::Key_Patient);
    PatientDatabaseDialog* database = nullptr;
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    QCOMPARE(barTexts(), QStringList({"Start", "Create", "Edit", "Delete", "End"}));
    QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));
    QVERIFY(typeHere("bella"));

    // Create: the form opens with the name; the owner below it; Save.
    press(Quellmar::Key_F2);
    CreatePatientDialog* create = nullptr;
    QTRY_VERIFY((create = database->createDialog()) && create->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
    QCOMPARE(create->findChild<QLineEdit*>("m_Patient")->text(), QString("bella"));
    press(Quellmar::Key_Right);
    QCOMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Owner"));
    QVERIFY(typeHere("smith"));
    for (int step = 0; step < 4 && QApplication::focusWidget() != create->button(); ++step)
        press(Quellmar::Key_Down);
    QCOMPARE(QApplication::focusWidget(), create->button());
    press(Quellmar::Key_Select);
    QTRY_COMPARE(boxes.last(), QString("Success | New patient added to database!"));
    QTRY_VERIFY(!database->createDialog());

    // Start: the exam runs for bella; the dialog and its list go.
    press(Quellmar::Key_F1);
    QTRY_COMPARE(boxes.last(), QString("Success | New exam has started!"));
    PatientDatabaseManager* patients = window->getServices()->getPatientDB();
    QVERIFY(patients->isExamActive());
    QCOMPARE(patients->getPatientName(), QString("bella"));
    QTRY_VERIFY(!shown<PatientDatabaseDialog>());
    QTRY_COMPARE(barTexts(), liveBar);

    // Save: a still in the patient's day folder.
    const QString day =
        Settings::Instance()->getCurrentUserDirPath() + "/Patients/bella/" + QDate::currentDate().toString("yyyyMMdd");
    press(Quellmar::Key_Save);
    QTRY_VERIFY2_WITH_TIMEOUT(!QDir(day).entryList({"*.jpg", "*.png"}, QDir::Files).isEmpty(), qPrintable([&] {
        QStringList found;
        for (QDirIterator it(bench.root.path() + "/home", QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        return found.join("\n") +
            log.messages().filter(QRegularExpression("ecord|nap|ave|till|jpg|ignor|Ignor|ailed")).join("\n");
    }()),
                              30000);
    const QString still = QDir(day).entryList({"*.jpg", "*.png"}, QDir::Files).first();

    // Review: the browser's list has the focus, Open All replays the
    // still, Freeze comes back to the browser.
    press(Quellmar::Key_Review);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    ReviewDialog* review = nullptr;
    QTRY_VERIFY((review = shown<ReviewDialog>()));
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    QCOMPARE(barTexts().mid(0, 3), QStringList({"Open All", "Export All", "Delete All"}));
    press(Quellmar::Key_F1);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Replay);
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Review);
    QTRY_VERIFY(review->isVisible());

    // Export All: into the user's folder on the stick, made as needed.
    QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    press(Quellmar::Key_F2);
    const QString exported = stick + "/dunlithQYR/" + Settings::Instance()->getCurrentUserName() + "/Patients/bella/" +
        QDate::currentDate().toString("yyyyMMdd") + "/" + still;
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(exported).isFile(), qPrintable(boxes.seen.join("\n")), 30000);
    QVERIFY2(!boxes.last().startsWith("Export failed"), qPrintable(boxes.last()));

    // Freeze: out to live scanning in one press, the bar's list given back.
    // (The offscreen platform activates no window when the export's
    // progress dialog goes; the device's does.)
    QApplication::setActiveWindow(window);
    QTRY_VERIFY2(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    press(Quellmar::Key_Freeze);
    QTRY_COMPARE(fsm->getCurrentStateId(), Quellmar::Normal);
    QTRY_COMPARE(barTexts(), liveBar);

    // Patient, End: the exam ends.
    press(Quellmar::Key_Patient);
    QTRY_VERIFY((database = shown<PatientDatabaseDialog>()));
    press(Quellmar::Key_F5);
    QTRY_VERIFY(!patients->isExamActive());
    database->close();
    QTRY_COMPARE(barTexts(), liveBar);
}

// The stick the simulated board mounts, as the running window has it: the
// watcher's indicators and the update flow's USB state at start, Backup
// (the platform script's stand-in on the real 7z), Restore offering what
// Backup wrote, and Export Logs (the real journalctl) from the Settings
// menu, each answered by its box, then the eject from the soft key.
void TestWindowRecording::usbStickBackupAndLogsThroughTheMenu()
{
    WindowBench bench("echo model_id=PRO");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    const QString scripts = qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root";
    QDir().mkpath(bench.root.file("/usr/bin"));
    QDir().mkpath(bench.root.file("/bin"));
    QVERIFY(QFile::link(scripts + "/usr/bin/backup.sh", bench.root.file("/usr/bin/backup.sh")));
    QVERIFY(QFile::link(scripts + "/bin/umount", bench.root.file("/bin/umount")));
    bench.root.writeFile("/home/dunlith/users/Vet/Unassigned/20260101/still.jpg", "jpeg");
    bench.root.writeFile("/home/dunlith/logs/quellmar.log", "started\n");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    UsbWatcher* watcher = window->findChild<UsbWatcher*>();
    QVERIFY(watcher);
    QVERIFY(window->getUpdateFlowController()->isUsbAttached());
    auto* side = qobject_cast<SideInfoBar*>(window->getSideInfo());
    QVERIFY(side && !side->getUsbIcon()->isHidden());
    QAction* eject = window->getBottomButtonBar()->getAction("Eject");
    QVERIFY(eject && eject->isVisible() && eject->isEnabled());

    const QHash<QString, QAction*> entries = actionsByText(window->findChildren<SettingsMenu*>().first());
    BoxAnswerer boxes;
    entries.value("Backup")->trigger();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(", ") + "\n" + log.all()));
    const QStringList archives = QDir(stick).entryList({"backup_*.zip"}, QDir::Files);
    QVERIFY2(archives.size() == 1,
             qPrintable(QProcess::execute("sh",
                                          {"-c",
                                           "find " + bench.root.path() + " -name '*.zip'; cat " + bench.root.path() +
                                               "/proc/self/mounts"}) +
                        log.messages().filter(QRegularExpression("ackup|USB|space|size|script")).join("\n")));
    QCOMPARE(Restore::detectExtractDir(stick + "/" + archives.first()), Restore::c_HomeDir);
    // Restore, from the same menu, offers the archive Backup has just
    // written on the same stick.
    const QList<QDialog*> beforeRestore = shownDialogs(window);
    entries.value("Restore")->trigger();
    QDialog* restore = nullptr;
    QTRY_VERIFY((restore = [&]() -> QDialog* {
        for (QDialog* dialog : shownDialogs(window))
            if (!beforeRestore.contains(dialog) && dialog->objectName() == "RestoreDialog")
                return dialog;
        return nullptr;
    }()));
    auto* offered = restore->findChild<QListWidget*>();
    // Without one the dialog holds its warning ("No backup files found").
    QVERIFY(offered);
    QCOMPARE(offered->count(), 1);
    QCOMPARE(offered->item(0)->text(), archives.first());
    restore->close();

    if (QStorageInfo(stick).bytesFree() >= 600 * 1024 * 1024) {
        entries.value("Export Logs")->trigger();
        QCOMPARE(boxes.seen, QStringList({"Success | Successfully exported logs to USB"}));
        QVERIFY(QFileInfo(stick + "/logs/quellmar.log").isFile());
        QVERIFY(QFileInfo(stick + "/logs/journal/kernel.log").isFile());
    }

    QSignalSpy state(watcher, &UsbWatcher::stateChanged);
    eject->trigger();
    QCOMPARE(state.size(), 1);
    QCOMPARE(state[0][0].toBool(), false);
    QVERIFY(!window->getUpdateFlowController()->isUsbAttached());
    QVERIFY(side->getUsbIcon()->isHidden());
    QVERIFY(!eject->isVisible());
}

// The Settings menu's Backup onto the simulated stick, pulled while the
// script's 7z writes the archive: the box says 7z failed, and no archive
// stands on the stick under a backup's name.
void TestWindowRecording::stickPulledDuringABackupFromTheMenu()
{
    WindowBench bench("echo model_id=PRO");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    const QString scripts = qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + "/../scripts/sim-root";
    QDir().mkpath(bench.root.file("/usr/bin"));
    QVERIFY(QFile::link(scripts + "/usr/bin/backup.sh", bench.root.file("/usr/bin/backup.sh")));
    // 48 MB that do not compress: 7z writes them for a second or more after
    // the archive's first 256 KB, when the stick is pulled.
    QByteArray noise(48 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).generate(reinterpret_cast<quint32*>(noise.data()),
                                  reinterpret_cast<quint32*>(noise.data() + noise.size()));
    bench.root.writeFile("/home/dunlith/users/Vet/noise.bin", noise);
    noise.clear();
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    std::atomic<bool> pulled{false};
    std::atomic<bool> done{false};
    const QString partial = stick + "/" + Backup::c_PartialFolder;
    std::thread hand([&] {
        while (!done && !pulled) {
            for (const QFileInfo& file : QDir(partial).entryInfoList(QDir::Files | QDir::Hidden))
                if (file.size() >= 256 * 1024) {
                    unplugUsbStick(bench.board, false);
                    pulled = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    BoxAnswerer boxes;
    actionsByText(window->findChildren<SettingsMenu*>().first()).value("Backup")->trigger();
    done = true;
    hand.join();
    QVERIFY2(pulled,
             qPrintable(boxes.seen.join("\n") + QDir(stick).entryList().join(",") +
                        log.messages().filter(QRegularExpression("ackup|USB|space")).join("\n")));
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].startsWith("Backup Failed! | ") && boxes.seen[0].contains("Input/output error") &&
                 boxes.seen[0].contains("Backup failed with exit code 2"),
             qPrintable(boxes.seen[0]));
    QCOMPARE(QDir(stick).entryList({"backup_*"}, QDir::Files), QStringList());
}

// The Settings menu's Restore of a backup on the stick while a clip is
// being recorded: refused with a box that says why, before 7z unpacks
// anything beside the clip; the clip records on and is saved whole.
void TestWindowRecording::restoreFromTheMenuWaitsForTheClipBeingRecorded()
{
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.chain->start(30);
    bench.skipWelcome();
    bench.root.addFakeProgram(QStringLiteral("systemctl"), 0); // the Wi-Fi daemon's stop and start
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    bench.root.writeFile("/backup/users/Vet/Unassigned/20260101/old.jpg", "jpeg");
    QProcess zip;
    zip.setWorkingDirectory(bench.root.file("/backup"));
    zip.start("7z", {"a", "-tzip", "-bso0", "-bsp0", stick + "/backup_20260101-080000.zip", "users"});
    QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    QVERIFY(showForTheKeys(window));
    QCOMPARE(Settings::Instance()->set(QStringLiteral("RecordLength"), 0), Settings::SUCCESS); // Start/Stop
    Recording* recording = window->getServices()->getRecording();
    press(Quellmar::Key_Record);
    QTRY_COMPARE_WITH_TIMEOUT(recording->state(), Recording::ManualRunning, 15000);
    const QString clip = recording->currentFile();

    const QList<QDialog*> before = shownDialogs(window);
    actionsByText(window->findChildren<SettingsMenu*>().first()).value("Restore")->trigger();
    QDialog* restore = nullptr;
    QTRY_VERIFY((restore = [&]() -> QDialog* {
        for (QDialog* dialog : shownDialogs(window))
            if (!before.contains(dialog) && dialog->objectName() == "RestoreDialog")
                return dialog;
        return nullptr;
    }()));
    auto* offered = restore->findChild<QListWidget*>();
    QVERIFY(offered && offered->count() == 1);
    emit offered->itemClicked(offered->item(0));
    QPushButton* start = nullptr;
    for (QPushButton* button : restore->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Restore"))
            start = button;
    QVERIFY(start && start->isEnabled());
    BoxAnswerer boxes;
    start->click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 20000);
    QCOMPARE(
        boxes.seen,
        QStringList{"Restore Failed! | A recording is still being made; start the restore again once it is saved"});
    QVERIFY(!QFileInfo::exists(bench.root.file(Restore::c_StagingDir)));
    QVERIFY(!QFileInfo::exists(bench.root.file("/home/dunlith/users/Vet/Unassigned/20260101/old.jpg")));
    QVERIFY(recording->isManualRecording());
    // Refused before the Wi-Fi daemon was stopped: it was left running.
    QCOMPARE(bench.root.fakeCalls(QStringLiteral("systemctl")), QStringList());

    QSignalSpy tags(recording, &Recording::tagsWritten);
    QApplication::setActiveWindow(window);
    press(Quellmar::Key_Record);
    QVERIFY(tags.wait(20000));
    QCOMPARE(tags[0][0].toString(), clip);
    QVERIFY(tags[0][1].toBool());
    QVERIFY(!decodeLuma(clip).isEmpty());
}

// Backups on the stick, each holding a member named with markup beside its
// users folder: Restore from the Settings menu refuses each, and its box
// names the member as its characters on a line or two, not as a red block
// that runs off the screen.
void TestWindowRecording::restoreNamesARefusedMemberAsText()
{
    WindowBench bench("echo model_id=PRO");
    bench.root.addFakeProgram("systemctl");
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY(plugUsbStick(bench.board, stick.toStdString(), false));
    const QStringList markups = OutsideText::c_Markups;
    for (int i = 0; i < markups.size(); ++i) {
        const QString tree = QString("/craft%1/").arg(i);
        bench.root.writeFile(tree + "users/Vet/note.txt", "note");
        bench.root.writeFile(tree + markups.at(i), "x");
        QProcess sevenZ;
        sevenZ.setWorkingDirectory(bench.root.file(tree));
        sevenZ.start(
            "7z",
            {"a", "-tzip", "-bso0", "-bsp0", QString("%1/backup_%2.zip").arg(stick).arg(i), "users", markups.at(i)});
        QVERIFY(sevenZ.waitForFinished(30000));
        QCOMPARE(sevenZ.exitCode(), 0);
    }
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    const QHash<QString, QAction*> entries = actionsByText(window->findChildren<SettingsMenu*>().first());
    for (int i = 0; i < markups.size(); ++i) {
        const QList<QDialog*> before = shownDialogs(window);
        entries.value("Restore")->trigger();
        RestoreDialog* restore = nullptr;
        QTRY_VERIFY((restore = [&]() -> RestoreDialog* {
            for (QDialog* dialog : shownDialogs(window))
                if (!before.contains(dialog))
                    if (auto* found = qobject_cast<RestoreDialog*>(dialog))
                        return found;
            return nullptr;
        }()));
        const QList<QListWidgetItem*> items =
            restore->backupList()->findItems(QString("backup_%1.zip").arg(i), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        restore->selectBackupFile(items.first());
        BoxAnswerer boxes;
        QString misread = "no box";
        boxes.onShown = [&](QDialog* box) { misread = OutsideText::misread(box, markups.at(i)); };
        restore->restoreButton()->click();
        QTRY_COMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen.first().startsWith("Restore Failed! | The backup holds"), qPrintable(boxes.seen.first()));
        QCOMPARE(misread, QString());
    }
    QVERIFY(QFileInfo(bench.root.file("/home/dunlith/users")).isDir());
}

QUELLMAR_WINDOW_TEST_MAIN(TestWindowRecording)

#include "tst_windowrecording.moc"
