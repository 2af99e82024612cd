// The review browser over a day folder of 100, 1 000 and 10 000 media files
// (half of them recordings, each with its sidecar): opening the folder until
// all its rows are listed and the first of them shown, selecting 500 files one by one as Select does,
// Down from the folder's first row to its last, and Export All onto the
// stick, each beside its floor: one listing of the day folder into a plain
// QStandardItemModel on a shown QTreeView expanded to it (the same rows
// listed and shown, without the review's features), 500 rows selected and
// the same Downs in a bare tree view of a QFileSystemModel of the folder, and
// the folder copied with cp -r followed by a sync of the stick's file
// system (the export ends with one). The recordings are a real one-second
// clip and the stills a real JPEG, so that the preview plays what it is
// given. And the preview of a clip at the recorder's size (640 x 480): the
// first one in a browser just opened, beside a bare muted player made then
// on the same widget and given the same clip, and the next clip's (after
// the preview's 500 ms rest), beside a bare player showing one clip given
// the other. Each measure also gives the longest the
// GUI thread went without handling an event ("stall_ms"), the wait a key
// pressed at the worst moment would see; a frame of the screen is 33 ms.
// The export shows the shell's own progress dialog. The preview's
// elements are loaded before the first open, as the shell loads them a
// while after its start, but for the run's first measure: Review opened
// before that load, as in the first seconds after the start, with the load
// it starts running beside it.
#include "KitFixture.h"
#include "TestRoot.h"
#include "widgets/KitResources.h"

#include "ShellAdministration.h"
#include "catalogues/ModelSettingsFactories.h"
#include "core/Resources.h"
#include "fileoperations/FileJobUi.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "models/QyrProModel.h"
#include "patientdialogs/PatientDialogServices.h"
#include "review/PreviewVideoWidget.h"
#include "review/ReviewDialog.h"
#include "review/ReviewFileModel.h"
#include "settings/Settings.h"
#include "utilities/JsonFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int c_Selected = 500;

// The longest gap between two turns of the GUI thread's event loops while
// it runs: a timer that fires as often as the loop comes round.
class StallMeter {
public:
    StallMeter()
    {
        m_Tick.setTimerType(Qt::PreciseTimer);
        m_Tick.setInterval(1);
        QObject::connect(&m_Tick, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_Since.start();
        m_Tick.start();
    }
    // Also the stretch from the last turn until now.
    void stop()
    {
        tick();
        m_Tick.stop();
    }
    double longestMs() const { return double(m_LongestNs) / 1e6; }

private:
    void tick()
    {
        m_LongestNs = std::max(m_LongestNs, m_Since.nsecsElapsed());
        m_Since.start();
    }
    QTimer m_Tick;
    QElapsedTimer m_Since;
    qint64 m_LongestNs = 0;
};

struct Season {
    // With `preload` false the preview's elements are left unloaded, as
    // in the first seconds after the start.
    explicit Season(int count, bool preload)
    {
        qRegisterMetaType<QFileInfoList>("QFileInfoList");
        qRegisterMetaType<QList<QFileInfo>>("QList<QFileInfo>");
        PatientDialogServices::Instance()->setModel(&model);
        // The cursor's time-out from the variant's shipped catalogue, as
        // the shell's settings give it (without one its timer spins while
        // a modal dialog such as the export's progress is up).
        QJsonObject catalogue;
        JsonFile::readJsonFile(Quellmar::cataloguePath(ModelSettingsFactoryQyrPro::SettingsFile), catalogue);
        model.setCursorTimeout(catalogue.value("CursorTimeout").toObject().value("default").toInt());
        day = Settings::Instance()->getCurrentUserDirPath() + "/Unassigned/20260101";
        QDir().mkpath(day);
        const QByteArray clip = shortClip(root.path() + "/clip.mp4");
        const QByteArray still = shortStill();
        const QByteArray sidecar(1024, 'x');
        for (int i = 0; i < count; ++i) {
            const bool recording = i % 2 == 0;
            const QString path = QStringLiteral("%1/%2%3.%4")
                                     .arg(day, recording ? "clip" : "still")
                                     .arg(i, 5, 10, QLatin1Char('0'))
                                     .arg(recording ? "mp4" : "jpg");
            write(path, recording ? clip : still);
            if (recording)
                write(path + ".bin", sidecar);
        }
        // Two clips at the recorder's size for the previews, in a day of
        // their own.
        previewDay = Settings::Instance()->getCurrentUserDirPath() + "/Unassigned/20260102";
        QDir().mkpath(previewDay);
        const QByteArray recorded = shortClip(previewDay + "/clip0.mp4", "640x480", "30", "2");
        write(previewDay + "/clip1.mp4", recorded);
        stick = root.path() + "/run/media/sda1"; // where the device mounts it
        QDir().mkpath(stick);
        root.writeFile("/proc/self/mounts", "/dev/sda1 " + stick.toLocal8Bit() + " vfat rw,relatime 0 0\n");
        root.writeFile("/proc/self/mountinfo", "36 25 8:1 / " + stick.toLocal8Bit() + " rw - vfat /dev/sda1 rw\n");
        kit.show();
        // As the shell does a while after its start, the preview's elements
        // are loaded before Review first opens.
        if (preload) {
            QEventLoop loading;
            MediaPipelineFactory::preloadElements(&loading, [&loading] { loading.quit(); });
            loading.exec();
        }
        FileJobServices::Instance()->setUi(&jobUi);
        files = count;
    }
    ~Season()
    {
        FileJobServices::Instance()->setUi(nullptr);
        PatientDialogServices::Instance()->setModel(nullptr);
    }
    // A short H.264 clip (by default one second of 64 x 48), made by ffmpeg.
    static QByteArray shortClip(const QString& path, const QString& size = "64x48", const QString& rate = "25",
                                const QString& seconds = "1")
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=size=%1:rate=%2").arg(size, rate), "-t", seconds, "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", path});
        ffmpeg.waitForFinished(60000);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray shortStill()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    void emptyStick() const
    {
        QDir(stick + "/dunlithQYR").removeRecursively();
        QDir(stick + "/copy").removeRecursively();
    }

    TestRoot root;
    KitFixture kit;
    ShellFileJobUi jobUi{&kit.window};
    QyrProModel model;
    QString day;
    QString previewDay;
    QString stick;
    int files = 0;
};

// Released before the application goes: its widgets need it.
std::unique_ptr<Season> g_Season;

Season& season(int count, bool preload = true)
{
    if (!g_Season || g_Season->files != count) {
        g_Season.reset();
        g_Season = std::make_unique<Season>(count, preload);
    }
    return *g_Season;
}

// Until the folder's rows are all listed (the file system model lists on a
// thread of its own; the review model shows a batch of them in the view):
// listed(model, index) counts them, as the model in hand keeps them.
template <typename Model, typename Listed>
bool waitListed(Model* model, QTreeView* view, const QString& folder, int rows, Listed listed)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        // Looked up anew after each change: a filtering model's index does
        // not outlive a change of the listing's order.
        if (model->index(folder).isValid()) {
            // As the operator opens it: the folders down to it expanded.
            QStringList down;
            for (QString up = folder; up.startsWith(model->rootPath() + '/'); up = QFileInfo(up).path())
                down.prepend(up);
            for (const QString& up : qAsConst(down))
                view->expand(model->index(up));
            if (model->canFetchMore(model->index(folder)))
                model->fetchMore(model->index(folder));
            if (listed(model, model->index(folder)) >= rows)
                return true;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

bool waitListed(ReviewFileModel* model, const QString& folder, int rows)
{
    return waitListed(model, model->treeView(), folder, rows,
                      [](ReviewFileModel* m, const QModelIndex& index) { return m->listedRows(index); });
}

bool waitListed(QFileSystemModel* model, QTreeView* view, const QString& folder, int rows)
{
    return waitListed(model, view, folder, rows,
                      [](QFileSystemModel* m, const QModelIndex& index) { return m->rowCount(index); });
}

ReviewDialog* openDialog(Season& s)
{
    auto* dialog = new ReviewDialog(&s.kit.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    return dialog;
}

// Opens the browser over the season's day until its rows are all listed
// (and, with `untilPlayer`, until its player is made), as often as the
// state asks, giving the longest stall.
void measureOpen(benchmark::State& state, Season& s, bool untilPlayer)
{
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        ReviewDialog* dialog = openDialog(s);
        if (!waitListed(dialog->model(), s.day, s.files))
            return state.SkipWithError("folder not listed");
        QElapsedTimer timer;
        timer.start();
        while (untilPlayer && !dialog->player() && timer.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (untilPlayer && !dialog->player())
            return state.SkipWithError("no player");
        stall.stop();
        state.PauseTiming();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall.longestMs();
}

void BM_Open(benchmark::State& state)
{
    measureOpen(state, season(int(state.range(0))), false);
}

// Review opened in the first seconds after the start, before the shell has
// loaded the preview's elements: the open starts their load, and the
// measure runs until the rows are listed and the player is made, once the
// load is in (the load's libraries are mapped while the GUI thread starts
// the file model's threads). Once a process, so it runs first; its floor is
// the open's.
void BM_OpenBeforePreload(benchmark::State& state)
{
    if (MediaPipelineFactory::elementsLoaded())
        return state.SkipWithError("the preview's elements were loaded before: run it first");
    measureOpen(state, season(int(state.range(0)), false), true);
}

// The floor of the open: the same rows listed and shown without the
// review's features. One listing of the day folder (the media files, by
// name) fills a plain item model under the day's folders, and a shown tree
// view, expanded down to the day, paints it once.
void BM_Floor_BareListing(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    const QString user = Settings::Instance()->getCurrentUserDirPath();
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        auto model = std::make_unique<QStandardItemModel>();
        QStandardItem* parent = model->invisibleRootItem();
        QStringList down = QDir(user).relativeFilePath(s.day).split('/');
        for (const QString& folder : qAsConst(down)) {
            auto* item = new QStandardItem(folder);
            parent->appendRow(item);
            parent = item;
        }
        const QFileInfoList files =
            QDir(s.day).entryInfoList(ReviewFileModel::mediaFilters(), QDir::Files | QDir::NoSymLinks, QDir::Name);
        QList<QStandardItem*> rows;
        rows.reserve(files.size());
        for (const QFileInfo& file : files)
            rows << new QStandardItem(file.fileName());
        parent->appendColumn(rows);
        auto view = std::make_unique<QTreeView>(&s.kit.window);
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        view->setModel(model.get());
        view->expandAll();
        view->show();
        view->repaint();
        if (model->rowCount(parent->index()) < s.files)
            return state.SkipWithError("folder not listed");
        QApplication::processEvents();
        stall.stop();
        state.PauseTiming();
        view.reset();
        model.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall.longestMs();
}

// The review view shows the rows as the current one nears the last shown,
// as Down takes it there.
void showRows(ReviewFileModel* model, const QString& folder, int rows)
{
    for (int shown = model->rowCount(model->index(folder)), before = -1; shown < rows && shown != before;
         before = shown, shown = model->rowCount(model->index(folder)))
        model->treeView()->selectionModel()->setCurrentIndex(model->index(shown - 1, 0, model->index(folder)),
                                                             QItemSelectionModel::NoUpdate);
}

// One Select per row; the longest of them in longestNs.
void selectRows(QItemSelectionModel* selection, const QModelIndex& folder, int count, qint64* longestNs = nullptr)
{
    QElapsedTimer one;
    for (int row = 0; row < count; ++row) {
        one.start();
        selection->select(selection->model()->index(row, 0, folder),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (longestNs)
            *longestNs = std::max(*longestNs, one.nsecsElapsed());
    }
}

void BM_Select500(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    ReviewDialog* dialog = openDialog(s);
    ReviewFileModel* model = dialog->model();
    if (!waitListed(model, s.day, s.files))
        return state.SkipWithError("folder not listed");
    const int count = qMin(c_Selected, s.files);
    showRows(model, s.day, count);
    qint64 longestNs = 0;
    for (auto _ : state) {
        selectRows(model->treeView()->selectionModel(), model->index(s.day), count, &longestNs);
        state.PauseTiming();
        model->treeView()->selectionModel()->clearSelection();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = double(longestNs) / 1e6;
    delete dialog;
}

void BM_Floor_BareSelect500(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    QFileSystemModel model;
    model.setNameFilters(ReviewFileModel::mediaFilters());
    model.setNameFilterDisables(false);
    QTreeView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    view.setRootIndex(model.setRootPath(Settings::Instance()->getCurrentUserDirPath()));
    view.show();
    if (!waitListed(&model, &view, s.day, s.files))
        return state.SkipWithError("folder not listed");
    const int count = qMin(c_Selected, s.files);
    for (auto _ : state) {
        selectRows(view.selectionModel(), model.index(s.day), count);
        state.PauseTiming();
        view.selectionModel()->clearSelection();
        state.ResumeTiming();
    }
}

// Down from the folder's first row to its last, as the operator scrolls
// through it on the keypad; the longest key press, with the events it
// brings, in longestNs.
int walkDown(QTreeView* view, const QModelIndex& folder, qint64* longestNs)
{
    view->setFocus(Qt::OtherFocusReason);
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0, folder), QItemSelectionModel::NoUpdate);
    QElapsedTimer one;
    int presses = 0;
    for (int before = -1; view->currentIndex().row() != before; ++presses) {
        before = view->currentIndex().row();
        one.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QApplication::processEvents();
        *longestNs = std::max(*longestNs, one.nsecsElapsed());
    }
    return view->currentIndex().row();
}

void BM_ScrollDown(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    ReviewDialog* dialog = openDialog(s);
    ReviewFileModel* model = dialog->model();
    if (!waitListed(model, s.day, s.files))
        return state.SkipWithError("folder not listed");
    qint64 longestNs = 0;
    for (auto _ : state)
        if (walkDown(model->treeView(), model->index(s.day), &longestNs) != s.files - 1)
            return state.SkipWithError("last row not reached");
    state.counters["stall_ms"] = double(longestNs) / 1e6;
    delete dialog;
}

void BM_Floor_BareScrollDown(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    QFileSystemModel model;
    model.setNameFilters(ReviewFileModel::mediaFilters());
    model.setNameFilterDisables(false);
    QTreeView view(&s.kit.window);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.setRootIndex(model.setRootPath(Settings::Instance()->getCurrentUserDirPath()));
    // The review view's size, so that a page holds as many rows.
    ReviewDialog* dialog = openDialog(s);
    view.resize(dialog->model()->treeView()->size());
    delete dialog;
    view.show();
    if (!waitListed(&model, &view, s.day, s.files))
        return state.SkipWithError("folder not listed");
    qint64 longestNs = 0;
    for (auto _ : state)
        if (walkDown(&view, model.index(s.day), &longestNs) != s.files - 1)
            return state.SkipWithError("last row not reached");
    state.counters["stall_ms"] = double(longestNs) / 1e6;
}

// Until the listing has settled: the file system model sorts a folder a
// while after its last rows came, on the GUI thread.
void settle(ReviewFileModel* model)
{
    QElapsedTimer quiet, waited;
    quiet.start();
    waited.start();
    const QMetaObject::Connection sorted =
        QObject::connect(model, &QAbstractItemModel::layoutChanged, [&quiet] { quiet.start(); });
    while (quiet.elapsed() < 500 && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(sorted);
}

void BM_ExportAll(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    ReviewDialog* dialog = openDialog(s);
    if (!waitListed(dialog->model(), s.day, s.files) || !dialog->exportAllAction())
        return state.SkipWithError("folder not listed or no Export All");
    settle(dialog->model());
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        s.emptyStick();
        QApplication::processEvents();
        stall.start();
        state.ResumeTiming();
        dialog->exportAllAction()->trigger();
        stall.stop();
    }
    state.counters["stall_ms"] = stall.longestMs();
    const int copied = QDir(s.stick + "/dunlithQYR").exists() ? 1 : 0;
    if (!copied)
        state.SkipWithError("nothing exported");
    delete dialog;
}

void BM_Floor_CpR(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.emptyStick();
        state.ResumeTiming();
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), Settings::Instance()->getCurrentUserDirPath(), s.stick + "/copy"});
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), s.stick});
    }
}

// A preview until the first frame of `url` is shown on `widget`: the
// player has taken the media and a frame came after it.
bool waitPreviewed(QMediaPlayer* player, PreviewVideoWidget* widget, const QUrl& url)
{
    QElapsedTimer timer;
    timer.start();
    int framesBefore = -1;
    while (timer.elapsed() < 20000) {
        if (framesBefore < 0 && player && player->currentMedia().request().url() == url)
            framesBefore = widget->framesShown();
        if (framesBefore >= 0 && widget->framesShown() > framesBefore)
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

QString clipOf(const Season& s, int i)
{
    return QStringLiteral("%1/clip%2.mp4").arg(s.previewDay).arg(i);
}

// A browser just opened, its player at hand: the first clip made current,
// as the first Down onto it does, until its first frame shows.
void BM_FirstPreview(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        ReviewDialog* dialog = openDialog(s);
        ReviewFileModel* model = dialog->model();
        if (!waitListed(model, s.previewDay, 2) || !QTest::qWaitFor([dialog] { return dialog->player(); }, 20000))
            return state.SkipWithError("folder not listed or no player");
        settle(model);
        const QString clip = clipOf(s, 0);
        state.ResumeTiming();
        stall.start();
        model->treeView()->selectionModel()->setCurrentIndex(model->index(clip), QItemSelectionModel::NoUpdate);
        if (!waitPreviewed(dialog->player(), dialog->previewWidget(), ReviewDialog::previewSource(QFileInfo(clip))))
            return state.SkipWithError("clip not previewed");
        stall.stop();
        state.PauseTiming();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall.longestMs();
}

// The floor of a first preview: a bare muted player made then on the same
// widget, given the same clip.
void BM_Floor_BareFirstPreview(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    StallMeter stall;
    const QUrl url = ReviewDialog::previewSource(QFileInfo(clipOf(s, 0)));
    for (auto _ : state) {
        stall.start();
        auto widget = std::make_unique<PreviewVideoWidget>(&s.kit.window);
        widget->show();
        auto player = std::make_unique<QMediaPlayer>();
        player->setMuted(true);
        player->setVideoOutput(widget->surface());
        player->setMedia(QMediaContent(url));
        player->play();
        if (!waitPreviewed(player.get(), widget.get(), url))
            return state.SkipWithError("clip not previewed");
        stall.stop();
        state.PauseTiming();
        player.reset();
        widget.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall.longestMs();
}

// A clip previewing, the next clip made current, as a Down onto it does,
// until its first frame shows (after the preview's 500 ms rest).
void BM_NextPreview(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    ReviewDialog* dialog = openDialog(s);
    ReviewFileModel* model = dialog->model();
    if (!waitListed(model, s.previewDay, 2) || !QTest::qWaitFor([dialog] { return dialog->player(); }, 20000))
        return state.SkipWithError("folder not listed or no player");
    settle(model);
    QItemSelectionModel* current = model->treeView()->selectionModel();
    current->setCurrentIndex(model->index(clipOf(s, 0)), QItemSelectionModel::NoUpdate);
    if (!waitPreviewed(dialog->player(), dialog->previewWidget(), ReviewDialog::previewSource(QFileInfo(clipOf(s, 0)))))
        return state.SkipWithError("clip not previewed");
    StallMeter stall;
    int next = 1;
    for (auto _ : state) {
        const QString clip = clipOf(s, next % 2);
        stall.start();
        current->setCurrentIndex(model->index(clip), QItemSelectionModel::NoUpdate);
        if (!waitPreviewed(dialog->player(), dialog->previewWidget(), ReviewDialog::previewSource(QFileInfo(clip))))
            return state.SkipWithError("clip not previewed");
        stall.stop();
        ++next;
    }
    state.counters["stall_ms"] = stall.longestMs();
    delete dialog;
}

// Its floor: a bare muted player showing one clip given the other after
// the same 500 ms rest, so that the ratio is the browser's own cost and not
// the rest it keeps before the next file (a Down held through the list must
// not start a pipeline a row).
constexpr int c_PreviewRestMs = 500;

void BM_Floor_BareNextPreview(benchmark::State& state)
{
    Season& s = season(int(state.range(0)));
    PreviewVideoWidget widget(&s.kit.window);
    widget.show();
    QMediaPlayer player;
    player.setMuted(true);
    player.setVideoOutput(widget.surface());
    const QUrl urls[] = {ReviewDialog::previewSource(QFileInfo(clipOf(s, 0))),
                         ReviewDialog::previewSource(QFileInfo(clipOf(s, 1)))};
    player.setMedia(QMediaContent(urls[0]));
    player.play();
    if (!waitPreviewed(&player, &widget, urls[0]))
        return state.SkipWithError("clip not previewed");
    StallMeter stall;
    int next = 1;
    for (auto _ : state) {
        const QUrl& url = urls[next++ % 2];
        stall.start();
        QEventLoop rest;
        QTimer::singleShot(c_PreviewRestMs, &rest, &QEventLoop::quit);
        rest.exec();
        player.setMedia(QMediaContent(url));
        player.play();
        if (!waitPreviewed(&player, &widget, url))
            return state.SkipWithError("clip not previewed");
        stall.stop();
    }
    state.counters["stall_ms"] = stall.longestMs();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initKitResources();
    benchmark::Initialize(&argc, argv);
    // Sizes outermost, so that each season is written once; each measure
    // beside its floor.
    // The first open of the process, before its preload.
    benchmark::RegisterBenchmark("BM_OpenBeforePreload", BM_OpenBeforePreload)
        ->Arg(100)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (int size : {100, 1000, 10000}) {
        const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
            {"BM_Open", BM_Open},
            {"BM_Floor_BareListing", BM_Floor_BareListing},
            {"BM_Select500", BM_Select500},
            {"BM_Floor_BareSelect500", BM_Floor_BareSelect500},
            {"BM_ScrollDown", BM_ScrollDown},
            {"BM_Floor_BareScrollDown", BM_Floor_BareScrollDown},
            {"BM_ExportAll", BM_ExportAll},
            {"BM_Floor_CpR", BM_Floor_CpR}};
        for (const auto& run : runs)
            benchmark::RegisterBenchmark(run.first, run.second)
                ->Arg(size)
                ->Iterations(size >= 10000 ? 3 : 10)
                ->Unit(benchmark::kMillisecond);
        // A preview costs the same in a folder of any size.
        if (size != 100)
            continue;
        const std::pair<const char*, void (*)(benchmark::State&)> previews[] = {
            {"BM_FirstPreview", BM_FirstPreview},
            {"BM_Floor_BareFirstPreview", BM_Floor_BareFirstPreview},
            {"BM_NextPreview", BM_NextPreview},
            {"BM_Floor_BareNextPreview", BM_Floor_BareNextPreview}};
        for (const auto& run : previews)
            benchmark::RegisterBenchmark(run.first, run.second)
                ->Arg(size)
                ->Iterations(10)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    g_Season.reset();
    return 0;
}
