// The review browser on the kit's main-window fixture with the user's
// folder below the test's root: the preview drawing into the dialog's own
// widget offscreen, a hostile file name that cannot change the preview's
// pipeline, the file model's selection rules and lists, the popup menu's
// entries, the soft keys, the delete questions, rename with the sidecar and
// the names it refuses, and the replay request with its playback mode.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "TestRoot.h"
#include "TestSetting.h"
#include "widgets/KitResources.h"

#include "core/ClipsInProgress.h"
#include "core/RootPath.h"
#include "dialogs/BoxHold.h"
#include "dialogs/StaticMessageBox.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "models/QyrProModel.h"
#include "patientdialogs/PatientDialogServices.h"
#include "review/PreviewVideoWidget.h"
#include "review/ReviewDialog.h"
#include "review/ReviewDialogPopupMenu.h"
#include "review/ReviewFileModel.h"
#include "review/ReviewRenameDialog.h"
#include "review/ReviewServices.h"
#include "settings/Settings.h"

#include <QAbstractItemModelTester>
#include <QAbstractTransition>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTest>

#include <memory>

namespace {

// The kit's window with a Pro variant, and files in the user's folder.
struct Bench {
    Bench()
    {
        qRegisterMetaType<QFileInfoList>("QFileInfoList");
        qRegisterMetaType<QList<QFileInfo>>("QList<QFileInfo>");
        kit.bar->setBaseActions(softKeys(new QAction("Scan", kit.bar)));
        PatientDialogServices::Instance()->setModel(&model);
        kit.show();
        user = Settings::Instance()->getCurrentUserDirPath();
    }
    ~Bench() { PatientDialogServices::Instance()->setModel(nullptr); }

    QString write(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = user + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QString image(const QString& relative, QColor colour, const char* format)
    {
        const QString path = user + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        return picture.save(path, format) ? path : QString();
    }

    TestRoot root;
    KitFixture kit;
    QyrProModel model;
    QString user;
};

QStringList names(const QList<QFileInfo>& files)
{
    QStringList list;
    for (const QFileInfo& file : files)
        list << file.fileName();
    list.sort();
    return list;
}

QModelIndex indexOf(ReviewFileModel* model, const QString& path)
{
    const QModelIndex index = model->index(path);
    return index;
}

void select(ReviewFileModel* model, const QString& path)
{
    model->treeView()->selectionModel()->select(indexOf(model, path),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The current item moved to, as the arrow keys move it (no selection).
void setCurrent(ReviewFileModel* model, const QString& path)
{
    model->treeView()->selectionModel()->setCurrentIndex(path.isEmpty() ? QModelIndex() : indexOf(model, path),
                                                         QItemSelectionModel::NoUpdate);
}

// The model reads folders in the background: waits until the path shows.
bool waitShown(ReviewFileModel* model, const QString& path)
{
    return QTest::qWaitFor(
        [&] {
            const QModelIndex index = model->index(path);
            if (index.isValid() && model->treeView()->visualRect(index).isValid())
                return true;
            model->treeView()->expandAll();
            return false;
        },
        30000);
}

QColor centre(PreviewVideoWidget* widget)
{
    const QImage image = widget->currentImage();
    return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// The rename dialog opens with its keyboard: the name typed on it, Enter,
// then Ok, once the dialog shows.
void answerRename(const QString& typed)
{
    QTimer::singleShot(100, [typed] {
        ReviewRenameDialog* rename = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if ((rename = qobject_cast<ReviewRenameDialog*>(w)) && rename->isVisible())
                break;
        QVERIFY(rename);
        QTRY_VERIFY(rename->lineEdit()->peekKeyboard() && rename->lineEdit()->peekKeyboard()->isVisible());
        BaseKeyboard* keyboard = rename->lineEdit()->peekKeyboard();
        keyboard->setText(QString());
        for (QChar c : typed)
            keyboard->buttonClicked(c == ':' ? int(Qt::Key_Colon) : Qt::Key_A + (c.toUpper().unicode() - 'A'));
        keyboard->buttonClicked(Qt::Key_Enter);
        QTRY_VERIFY(!keyboard->isVisible());
        QPushButton* ok = nullptr;
        for (QPushButton* button : rename->findChildren<QPushButton*>())
            if (button->text() == "Ok")
                ok = button;
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Return);
    });
}

} // namespace

class TestReview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    // First: no preview of another case has loaded the decoders yet.
    void decodersLoadBeforeTheFirstPreview();
    void previewDrawsIntoItsWidgetOffscreen();
    void hostileFileNameStaysOneFile();
    void aBrokenFilesNameIsShownAsText();
    void previewSources_data();
    void previewSources();
    void viewShowsMediaFilesAndEveryFolder();
    void selectionNeverOverlaps();
    void largeFolderShowsItsRowsAsTheyAreReached();
    void folderChangedOnTheDiscChangesOnlyItsRows();
    void folderIsListedOnceAsItsRowsComeIn();
    void folderListingANameTwice();
    void opensOnTheFirstListedEntry();
    void popupMenuEntries();
    void popupMenuOutlivedByItsDialog();
    void softKeysFollowRootAndSelection();
    void deleteQuestionsAndSidecars();
    void deleteAnsweredAfterItsListHasGone();
    void clipBeingRecordedIsNeitherListedNorTaken();
    void renameRefusesEmptyAndHiddenNames_data();
    void renameRefusesEmptyAndHiddenNames();
    void renameMovesTheSidecarAlong();
    void renameEndsWhenItsDialogIsHidden_data();
    void renameEndsWhenItsDialogIsHidden();
    void linksAreNeitherListedNorFollowed();
    void openRequestsReplayInItsMode();
};

// The player's frames reach the dialog's own widget without a window
// system: a red still shows red, the green one chosen next shows green.
// Review loads the clips' decoder off the GUI thread as it opens, so that
// the first Down onto a clip does not load it where the preview sets its
// media; no file is previewed until the player is there.
void TestReview::decodersLoadBeforeTheFirstPreview()
{
    // GStreamer's libav plug-in, which holds the H.264 decoder, as the
    // process has it mapped.
    const auto decoderMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstlibav");
    };
    QVERIFY(!decoderMapped());
    Bench bench;
    bench.write("a/notes.txt");
    const QString red = bench.image("a/red.png", Qt::red, "png");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    // The player is made once they are in (queued to this thread, so not
    // before events are taken), not beside their load: there its own
    // plug-in waited for the loader the load held.
    QVERIFY(!dialog->player());
    QTRY_VERIFY_WITH_TIMEOUT(decoderMapped(), 30000);
    QVERIFY(!dialog->isPreviewActive());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->player(), 30000);
    QVERIFY(MediaPipelineFactory::elementsLoaded());
    // The player made later shows what it is given.
    QVERIFY(waitShown(dialog->model(), red));
    dialog->handleCurrentChanged(QFileInfo(red));
    QTRY_COMPARE_WITH_TIMEOUT(
        centre(dialog->previewWidget()).red() > 200 && centre(dialog->previewWidget()).green() < 60, true, 30000);
    delete dialog;
    // The next browser has its player at once.
    dialog = new ReviewDialog(&bench.kit.window);
    QVERIFY(dialog->player());
    delete dialog;
}

void TestReview::previewDrawsIntoItsWidgetOffscreen()
{
    Bench bench;
    const QString red = bench.image("a/red.png", Qt::red, "png");
    const QString green = bench.image("a/green.jpg", Qt::green, "jpeg");
    bench.write("a/folder/notes.txt");
    const QStringList noPreview{bench.image("a/x.JPG", Qt::blue, "jpeg"), bench.image("a/a.b.png", Qt::blue, "png"),
                                bench.user + "/a/folder"};
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    // Once the listing is in, the list's own first entry has been made
    // current; from here on only this test moves it.
    QVERIFY(waitShown(dialog->model(), green));
    for (const QString& path : noPreview)
        QVERIFY2(waitShown(dialog->model(), path), qPrintable(path));
    dialog->handleCurrentChanged(QFileInfo(red));
    QVERIFY(dialog->isPreviewActive());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->previewWidget()->framesShown() > 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        centre(dialog->previewWidget()).red() > 200 && centre(dialog->previewWidget()).green() < 60, true, 30000);
    dialog->handleCurrentChanged(QFileInfo(green));
    QTRY_COMPARE_WITH_TIMEOUT(
        centre(dialog->previewWidget()).green() > 200 && centre(dialog->previewWidget()).red() < 60, true, 30000);
    QVERIFY(dialog->messageLabel()->isHidden());
    // A grab of the dialog shows it too.
    const QImage shot = dialog->previewWidget()->grab().toImage();
    const QColor middle(shot.pixel(shot.width() / 2, shot.height() / 2));
    QVERIFY2(middle.green() > 200, qPrintable(middle.name()));

    // A file that gets no preview, or a folder, shows none when the list's
    // current entry moves to it: the green picture goes, and stays gone,
    // rather than standing for the entry that Open, Export and Delete act
    // on. The next file with a preview shows its own.
    for (const QString& none : noPreview) {
        setCurrent(dialog->model(), green);
        QTRY_COMPARE_WITH_TIMEOUT(centre(dialog->previewWidget()).green() > 200, true, 30000);
        setCurrent(dialog->model(), none);
        QVERIFY2(!dialog->isPreviewActive(), qPrintable(none));
        QVERIFY2(dialog->previewWidget()->currentImage().isNull(), qPrintable(none));
        QTest::qWait(300);
        QVERIFY2(dialog->previewWidget()->currentImage().isNull(), qPrintable(none));
        const QImage cleared = dialog->previewWidget()->grab().toImage();
        QVERIFY2(QColor(cleared.pixel(cleared.width() / 2, cleared.height() / 2)).green() < 60, qPrintable(none));
    }
    dialog->handleCurrentChanged(QFileInfo(red));
    QTRY_COMPARE_WITH_TIMEOUT(
        centre(dialog->previewWidget()).red() > 200 && centre(dialog->previewWidget()).green() < 60, true, 30000);
    dialog->close();
}

// A file from a stick may be named to end the location value and append
// elements: it is previewed as itself and writes nothing.
void TestReview::hostileFileNameStaysOneFile()
{
    Bench bench;
    const QString target = bench.root.path() + "/pwned";
    const QString name = QString("q\" ! filesink location=\"%1\" ! fakesink x=\"y.jpg").arg(target);
    const QString hostile = bench.image("stick/" + name, Qt::blue, "jpeg");
    QVERIFY(!hostile.isEmpty());
    const QUrl source = ReviewDialog::previewSource(QFileInfo(hostile));
    QCOMPARE(MediaPipelineFactory::locationOf(MediaPipelineFactory::fromUrl(source)), hostile);
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QVERIFY(waitShown(dialog->model(), hostile));
    setCurrent(dialog->model(), hostile);
    QTRY_VERIFY_WITH_TIMEOUT(centre(dialog->previewWidget()).blue() > 200, 30000);
    QVERIFY(!QFileInfo::exists(target));
    dialog->close();
}

// A clip from a stick that cannot be decoded, named with markup: the
// preview's message names it as its characters.
void TestReview::aBrokenFilesNameIsShownAsText()
{
    Bench bench;
    // Both on the stick before the browser lists it: the listing, not the
    // file watcher, is what this reads.
    QStringList files;
    for (const QString& markup : OutsideText::c_Markups)
        files << bench.write("stick/" + markup + ".mp4", "not a clip");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (const QString& markup : OutsideText::c_Markups) {
        const QString broken = files.takeFirst();
        QVERIFY2(waitShown(dialog->model(), broken), qPrintable(broken));
        setCurrent(dialog->model(), broken);
        const QLabel* message = dialog->messageLabel();
        QTRY_VERIFY_WITH_TIMEOUT(
            message->isVisible() &&
                (message->text().contains(markup) || message->text().contains(markup.toHtmlEscaped())),
            20000);
        QCOMPARE(OutsideText::misread(dialog, markup), QString());
    }
    dialog->close();
}

void TestReview::previewSources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("decoder");
    QTest::newRow("jpeg") << "a.jpg"
                          << "jpegdec";
    QTest::newRow("png") << "a.png"
                         << "pngdec";
    QTest::newRow("bmp") << "a.bmp"
                         << "gdkpixbufdec";
    QTest::newRow("clip") << "a.mp4"
                          << "qtdemux";
    QTest::newRow("upper case") << "a.JPG"
                                << "";
    QTest::newRow("two dots") << "a.b.jpg"
                              << "";
    QTest::newRow("folder") << "a"
                            << "";
}

void TestReview::previewSources()
{
    QFETCH(QString, name);
    QFETCH(QString, decoder);
    const QUrl url = ReviewDialog::previewSource(QFileInfo("/data/" + name));
    QCOMPARE(url.isValid(), !decoder.isEmpty());
    if (url.isValid())
        QVERIFY(MediaPipelineFactory::fromUrl(url).contains(" ! " + decoder + " ! "));
}

// What the view lists of a folder: every folder, the media files in any
// letter case and nothing else (no sidecar, no text, no hidden file, no
// name that only looks like one), in the order the file system model's own
// name filters gave them.
void TestReview::viewShowsMediaFilesAndEveryFolder()
{
    Bench bench;
    const QString day = bench.user + "/Unassigned/20260101";
    for (const char* name : {"a.jpg", "B.JPG", "x.Mp4", "z.png", "w.bmp", "still10.jpg", "still9.jpg", "c.txt",
                             "clip.mp4.bin", ".h.jpg", "jpg", "y.jpgx", "noext", "sidecars/clip.mp4.bin"})
        bench.write(QStringLiteral("Unassigned/20260101/") + name);
    QVERIFY(QDir().mkpath(day + "/empty") && QDir().mkpath(day + "/old.mp4"));
    ReviewFileModel model;
    QFileSystemModel filtered;
    filtered.setNameFilters(ReviewFileModel::mediaFilters());
    filtered.setNameFilterDisables(false);
    filtered.setRootPath(bench.user);
    // A look-up after each change: an index of the review model does not
    // outlive a change of the listing's order.
    auto listed = [&day](auto* m) {
        if (m->canFetchMore(m->index(day)))
            m->fetchMore(m->index(day));
        const QModelIndex folder = m->index(day);
        QStringList names;
        for (int row = 0; row < m->rowCount(folder); ++row)
            names << m->index(row, 0, folder).data().toString();
        return names;
    };
    QStringList expected{"B.JPG",       "a.jpg",      "empty", "old.mp4", "sidecars",
                         "still10.jpg", "still9.jpg", "w.bmp", "x.Mp4",   "z.png"};
    QTRY_COMPARE_WITH_TIMEOUT(listed(&filtered).size(), expected.size(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(&model), listed(&filtered), 30000);
    QStringList shown = listed(&model);
    shown.sort();
    QCOMPARE(shown, expected);
    QVERIFY(!model.index(day + "/clip.mp4.bin").isValid());
    QCOMPARE(model.fileInfo(model.index(day + "/x.Mp4")).absoluteFilePath(), day + "/x.Mp4");
    // The folder of sidecars shows nothing inside.
    QVERIFY(model.index(day + "/sidecars").isValid());
    model.fetchMore(model.index(day + "/sidecars"));
    QSignalSpy loaded(&model, &ReviewFileModel::directoryLoaded);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.contains({day + "/sidecars"}), 30000);
    QCOMPARE(model.rowCount(model.index(day + "/sidecars")), 0);
}

void TestReview::selectionNeverOverlaps()
{
    Bench bench;
    const QString clip = bench.write("Unassigned/20260101/clip.mp4");
    bench.write("Unassigned/20260101/clip.mp4.bin");
    bench.write("Unassigned/20260101/notes.txt");
    const QString still = bench.write("Unassigned/20260101/still.JPG");
    const QString sibling = bench.write("Unassigned/202601011/other.png");
    ReviewFileModel model;
    const QString day = bench.user + "/Unassigned/20260101";
    QVERIFY(waitShown(&model, clip));
    QVERIFY(waitShown(&model, sibling));
    QCOMPARE(names(model.getAllFiles()), QStringList({"clip.mp4", "other.png", "still.JPG"}));
    QSignalSpy changed(&model, &ReviewFileModel::selectionChanged);

    // The folder, then a file in it: the folder goes.
    select(&model, day);
    select(&model, clip);
    QCOMPARE(changed.last()[0].value<QFileInfoList>().size(), 1);
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"clip.mp4"}));
    // The folder again: the file goes, the folder stands for both media.
    select(&model, day);
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"clip.mp4", "still.JPG"}));
    // A sibling whose name starts with the folder's name stays beside it.
    select(&model, bench.user + "/Unassigned/202601011");
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"clip.mp4", "other.png", "still.JPG"}));
    QVERIFY(ReviewFileModel::isAncestorPath("/a/b", "/a/b/c") && !ReviewFileModel::isAncestorPath("/a/b", "/a/bc"));
    // Two levels apart, both ways: the folder above the day takes the place
    // of all three, and a file deep inside takes the place of that folder.
    select(&model, bench.user + "/Unassigned");
    QCOMPARE(changed.last()[0].value<QFileInfoList>().size(), 1);
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"clip.mp4", "other.png", "still.JPG"}));
    select(&model, still);
    QCOMPARE(changed.last()[0].value<QFileInfoList>(), QFileInfoList{QFileInfo(still)});
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"still.JPG"}));

    // Select on the view toggles the current item.
    model.treeView()->selectionModel()->clearSelection();
    setCurrent(&model, still);
    QTest::keyClick(model.treeView(), Qt::Key_Return);
    QCOMPARE(names(model.getSelectedFiles()), QStringList({"still.JPG"}));
    QTest::keyClick(model.treeView(), Qt::Key_Return);
    QVERIFY(model.isSelectionEmpty());

    // A new root clears the selection; no stick leaves the root.
    select(&model, clip);
    model.setAiDir();
    QVERIFY(model.isSelectionEmpty());
    QVERIFY(model.isLocalSelected());
    QSignalSpy root(&model, &ReviewFileModel::rootPathChanged);
    model.setUsbDir();
    QCOMPARE(root.size(), 1);
    QCOMPARE(root[0][0].toString(), model.rootPath());
}

// A day of 1 000 stills: the view holds a batch of the folder's rows, not
// the day; a scroll to the end of the rows shown brings the next batch, and
// Down walks every still to the last one. All the files still means all.
void TestReview::largeFolderShowsItsRowsAsTheyAreReached()
{
    Bench bench;
    Watchdog dog(60000);
    for (int i = 0; i < 1000; ++i)
        bench.write(QStringLiteral("Unassigned/20260101/still%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    ReviewFileModel* model = dialog->model();
    QTreeView* view = model->treeView();
    const QString day = bench.user + "/Unassigned/20260101";
    QVERIFY(waitShown(model, day + "/still0000.jpg"));
    // Looked up again after each wait: the listing may sort in between.
    const auto folder = [model, &day] { return model->index(day); };
    QTRY_COMPARE(model->listedRows(folder()), 1000);
    QCOMPARE(model->rowCount(folder()), ReviewFileModel::c_BatchRows);
    QCOMPARE(model->getAllFiles().size(), 1000);

    // Scrolled to the end, the view shows more rows of the folder.
    view->scrollToBottom();
    QTRY_VERIFY(model->rowCount(folder()) > ReviewFileModel::c_BatchRows);
    QVERIFY(model->rowCount(folder()) < 1000);

    view->setFocus(Qt::TabFocusReason);
    view->selectionModel()->setCurrentIndex(model->index(0, 0, folder()), QItemSelectionModel::NoUpdate);
    for (int i = 0; i < 999; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().parent(), folder());
    QCOMPARE(view->currentIndex().row(), 999);
    QCOMPARE(model->rowCount(folder()), 1000);
    dialog->close();
}

// Files that come and go in a listed folder of more than a batch of rows,
// above the current row, below it and beyond the rows shown: the folder's
// rows become what a fresh listing shows, the current item and the
// selection stay on their files, and every change reaches the view as
// rows inserted or removed that agree with the counts. More changes at once
// than a batch take the rows in anew, the same as a fresh listing too.
void TestReview::folderChangedOnTheDiscChangesOnlyItsRows()
{
    Bench bench;
    Watchdog dog(60000);
    const QString day = bench.user + "/Unassigned/20260101";
    for (int i = 0; i < 300; ++i)
        bench.write(QStringLiteral("Unassigned/20260101/still%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    ReviewFileModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto listed = [&day](ReviewFileModel* m) {
        if (m->canFetchMore(m->index(day)))
            m->fetchMore(m->index(day));
        return m->listedRows(m->index(day));
    };
    QTRY_COMPARE(listed(&model), 300);
    const auto rows = [&day](ReviewFileModel* m) {
        QStringList names;
        const QModelIndex folder = m->index(day);
        for (int row = 0; row < m->rowCount(folder); ++row)
            names << m->index(row, 0, folder).data().toString();
        return names;
    };
    // As a fresh browser lists the folder now.
    const auto fresh = [&] {
        ReviewFileModel other;
        return QTest::qWaitFor([&] { return listed(&other) == listed(&model); }, 10000) ? rows(&other) : QStringList();
    };
    setCurrent(&model, day + "/still0100.jpg");
    select(&model, day + "/still0050.jpg");
    const QPersistentModelIndex current = model.index(day + "/still0100.jpg");

    for (const char* gone : {"still0010.jpg", "still0011.jpg", "still0120.jpg", "still0250.jpg"})
        QVERIFY(QFile::remove(day + "/" + gone));
    for (const char* name :
         {"still0000a.jpg", "still0099a.jpg", "still0099b.jpg", "still0260a.jpg", "still0299a.jpg", "notes.txt"})
        bench.write(QStringLiteral("Unassigned/20260101/") + name);
    QTRY_COMPARE(listed(&model), 300 - 4 + 5);
    QVERIFY(rows(&model).contains("still0099b.jpg") && !rows(&model).contains("still0010.jpg"));
    QCOMPARE(rows(&model), fresh().mid(0, model.rowCount(model.index(day))));
    QCOMPARE(model.treeView()->currentIndex(), QModelIndex(current));
    QCOMPARE(model.index(day + "/still0100.jpg"), QModelIndex(current));
    QCOMPARE(model.getCurrentFile().fileName(), QString("still0100.jpg"));
    QCOMPARE(names(model.getSelectedFiles()), QStringList{"still0050.jpg"});

    for (int i = 0; i < 250; ++i)
        bench.write(QStringLiteral("Unassigned/20260101/new%1.png").arg(i));
    QTRY_COMPARE(listed(&model), 301 + 250);
    QCOMPARE(rows(&model), fresh().mid(0, model.rowCount(model.index(day))));
}

// A folder's first rows come in with the folder listed already: a view
// that asks for more in their signals started a second first listing,
// whose rows replaced these a moment later and took the current item and
// the selection with them, just as the user had moved onto a file.
void TestReview::folderIsListedOnceAsItsRowsComeIn()
{
    Bench bench;
    Watchdog dog(60000);
    const QString day = bench.user + "/Unassigned/20260101";
    for (int i = 0; i < 3; ++i)
        bench.write(QStringLiteral("Unassigned/20260101/still%1.jpg").arg(i));
    ReviewFileModel model;
    QStringList fetchable;
    connect(&model, &QAbstractItemModel::rowsInserted, &model, [&](const QModelIndex& parent) {
        if (model.canFetchMore(parent)) {
            fetchable << model.filePath(parent);
            model.fetchMore(parent);
        }
    });
    QVERIFY(waitShown(&model, day + "/still0.jpg"));
    setCurrent(&model, day + "/still1.jpg");
    // A change on the disc lists the folder again, after any listing asked
    // for before it.
    bench.write(QStringLiteral("Unassigned/20260101/still3.jpg"));
    QTRY_VERIFY_WITH_TIMEOUT(model.index(day + "/still3.jpg").isValid(), 30000);
    QCOMPARE(fetchable, QStringList());
    QCOMPARE(model.getCurrentFile().fileName(), QString("still1.jpg"));
}

// A FAT stick mounted with an ASCII character set lists two names that
// read the same as one name twice. The folder's rows follow its changes,
// the name twice among them, as a fresh listing shows them, and no merge
// reads past the rows (it placed a new row past the end of the old ones).
void TestReview::folderListingANameTwice()
{
    Bench bench;
    Watchdog dog(30000);
    const QString day = bench.user + "/Unassigned/20260101";
    bench.write("Unassigned/20260101/CLIP.JPG");
    // The folder as the stick lists it: its entries, and CLIP.JPG twice.
    const ReviewFileModel::FolderReader stick = [day](const QString& path) {
        QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (path == day && QFileInfo::exists(day + "/CLIP.JPG") && QFileInfo::exists(day + "/Z.JPG"))
            entries << QFileInfo(day + "/CLIP.JPG");
        return entries;
    };
    ReviewFileModel model;
    model.setFolderReader(stick);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto rows = [&day](ReviewFileModel* m) {
        if (m->canFetchMore(m->index(day)))
            m->fetchMore(m->index(day));
        QStringList names;
        const QModelIndex index = m->index(day);
        for (int row = 0; row < m->rowCount(index); ++row)
            names << m->index(row, 0, index).data().toString();
        return names;
    };
    const auto fresh = [&](int count) {
        ReviewFileModel other;
        other.setFolderReader(stick);
        QStringList listed;
        (void)QTest::qWaitFor([&] { return (listed = rows(&other)).size() == count; }, 10000);
        return listed;
    };
    QTRY_COMPARE(rows(&model), QStringList{"CLIP.JPG"});
    // The name a second time, and a name after it.
    bench.write("Unassigned/20260101/Z.JPG");
    QTRY_COMPARE(rows(&model).size(), 3);
    QCOMPARE(rows(&model), QStringList({"CLIP.JPG", "CLIP.JPG", "Z.JPG"}));
    QCOMPARE(rows(&model), fresh(3));
    // A name before it; then the second listing of the name goes.
    bench.write("Unassigned/20260101/A.JPG");
    QTRY_COMPARE(rows(&model).size(), 4);
    QCOMPARE(rows(&model), fresh(4));
    QVERIFY(QFile::remove(day + "/Z.JPG"));
    QTRY_COMPARE(rows(&model), QStringList({"A.JPG", "CLIP.JPG"}));
}

// The arrows start from the first row on the screen, whatever order the
// file system lists the folders in: a user's "Patients" sorts before
// "Unassigned" even when the disc hands out "Unassigned" first.
void TestReview::opensOnTheFirstListedEntry()
{
    Bench bench;
    Watchdog dog(30000);
    QDir user(bench.user);
    QVERIFY(user.mkpath("Unassigned/20260101") && user.mkpath("Patients/bella/20260101"));
    // Folders that sort last, until one of them is the first the disc lists.
    for (int i = 0; user.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted).value(0) == "Patients"; ++i)
        QVERIFY(i < 50 && user.mkpath(QStringLiteral("zz%1").arg(i)));
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    ReviewFileModel* model = dialog->model();
    QTreeView* view = model->treeView();
    QVERIFY(waitShown(model, bench.user + "/Unassigned"));
    QTRY_VERIFY(view->currentIndex().isValid());
    QTRY_COMPARE(view->indexAt(QPoint(1, 1)).data().toString(), QString("Patients"));
    QCOMPARE(view->currentIndex().data().toString(), QString("Patients"));
    dialog->close();
}

void TestReview::popupMenuEntries()
{
    Bench bench;
    const QString clip = bench.write("Unassigned/20260101/clip.mp4");
    ReviewFileModel model;
    QVERIFY(waitShown(&model, clip));
    ReviewDialogPopupMenu menu(&model, nullptr);
    auto visible = [&menu] {
        QStringList texts;
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && action->isVisible())
                texts << action->text();
        return texts;
    };
    setCurrent(&model, clip);
    QTimer::singleShot(50, &menu, &QMenu::close);
    menu.showPopupMenu(QPoint(0, 0));
    QCOMPARE(visible(), QStringList({"Open", "Delete", "Rename"}));

    const QString still = bench.write("Unassigned/20260101/still.jpg");
    QVERIFY(waitShown(&model, still));
    QTimer::singleShot(50, &menu, &QMenu::close);
    menu.showPopupMenu(QPoint(0, 0));
    QCOMPARE(visible(), QStringList({"Open", "Open All", "Delete", "Delete All", "Rename"}));
    select(&model, still);
    QTimer::singleShot(50, &menu, &QMenu::close);
    menu.showPopupMenu(QPoint(0, 0));
    QCOMPARE(visible(),
             QStringList({"Open", "Open All", "Open Selection", "Delete", "Delete All", "Delete Selection", "Rename"}));

    // The entries hand over their lists; a folder stands for its media.
    QSignalSpy open(&menu, &ReviewDialogPopupMenu::openFiles);
    QSignalSpy remove(&menu, &ReviewDialogPopupMenu::deleteFiles);
    setCurrent(&model, bench.user + "/Unassigned/20260101");
    menu.openCurrent();
    menu.deleteAll();
    QCOMPARE(names(open[0][0].value<QList<QFileInfo>>()), QStringList({"clip.mp4", "still.jpg"}));
    QCOMPARE(remove[0][1].toBool(), true);

    // F11 with no current item leaves the key to the view.
    setCurrent(&model, QString());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QVERIFY(!static_cast<QObject&>(menu).eventFilter(model.treeView(), &key));
}

// A key or a remote command that closes Review while its menu runs: the
// dialog deletes the menu and the model with its view inside the menu's
// loop, and nothing touches them once the loop returns.
void TestReview::popupMenuOutlivedByItsDialog()
{
    Bench bench;
    const QString clip = bench.write("Unassigned/20260101/clip.mp4");
    auto* model = new ReviewFileModel;
    QVERIFY(waitShown(model, clip));
    setCurrent(model, clip);
    model->treeView()->show();
    auto* menu = new ReviewDialogPopupMenu(model, nullptr);
    const QPointer<QTreeView> view(model->treeView());
    const QPointer<ReviewDialogPopupMenu> opened(menu);
    QTimer::singleShot(50, [&] {
        // As ~ReviewDialog does.
        delete menu;
        delete model;
    });
    menu->showPopupMenu(QPoint(0, 0));
    QVERIFY(!opened && !view);
}

void TestReview::softKeysFollowRootAndSelection()
{
    Bench bench;
    QDir().mkpath(bench.user);
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QStringList texts;
    for (QAction* action : bench.kit.bar->currentActions())
        texts << (action ? action->text() : QString());
    QCOMPARE(texts, QStringList({"Open All", "Export All", "Delete All", "", ""}));
    // An empty folder: nothing to open, export or delete.
    QVERIFY(!bench.kit.bar->button(0)->isEnabled());
    QVERIFY(!bench.kit.bar->button(2)->isEnabled());
    QVERIFY(!dialog->usbButton()->isEnabled() && !dialog->ejectButton()->isEnabled());
    QVERIFY(!dialog->aiButton()->isEnabled());
    dialog->close();

    const QString still = bench.write("Unassigned/20260101/still.jpg");
    dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QVERIFY(bench.kit.bar->button(0)->isEnabled());
    QVERIFY(bench.kit.bar->button(1)->isEnabled());
    QVERIFY(waitShown(dialog->model(), still));
    select(dialog->model(), still);
    QCOMPARE(bench.kit.bar->button(0)->text(), QString("Open Sel"));
    QCOMPARE(bench.kit.bar->button(2)->text(), QString("Delete Sel"));
    dialog->model()->treeView()->selectionModel()->clearSelection();
    QCOMPARE(bench.kit.bar->button(1)->text(), QString("Export All"));
    dialog->close();
}

void TestReview::deleteQuestionsAndSidecars()
{
    Bench bench;
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    QList<QFileInfo> ten;
    for (int i = 0; i < 10; ++i)
        ten << QFileInfo(bench.write(QString("Unassigned/d/s%1.jpg").arg(i)));
    const QString clip = bench.write("Unassigned/d/clip.mp4");
    const QString sidecar = bench.write("Unassigned/d/clip.mp4.bin");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    struct Case {
        QList<QFileInfo> files;
        bool all;
        QString question;
    };
    const QList<Case> cases{
        {ten.mid(0, 1), false, "Are you sure you want to delete the following file?\ns0.jpg"},
        {ten.mid(0, 2), false, "Are you sure you want to delete the following files?\ns0.jpg\ns1.jpg"},
        {ten, true, "Are you sure you want to delete all files?"},
        {ten, false, "Are you sure you want to delete selected files?"}};
    for (const Case& c : cases) {
        boxes.clear();
        boxes.answerNextNo();
        dialog->askDeleteFiles(c.files, c.all);
        QCOMPARE(boxes.seen, QStringList({"Delete Files | " + c.question}));
        QCOMPARE(boxes.openedOn, QStringList({"No"})); // a slipped Select keeps the files
    }
    for (const QFileInfo& file : ten)
        QVERIFY(file.exists());
    boxes.clear();
    dialog->askDeleteFiles({}, false);
    QCOMPARE(boxes.seen, QStringList({"Nothing to delete | The selected folder contains no media to delete."}));

    // Yes: the recording goes with its sidecar.
    QCOMPARE(dialog->includeSidecars({QFileInfo(clip)}).size(), 2);
    dialog->askDeleteFiles({QFileInfo(clip)}, false);
    QVERIFY(!QFileInfo::exists(clip));
    QVERIFY(!QFileInfo::exists(sidecar));
    QVERIFY(QFileInfo::exists(ten.first().absoluteFilePath()));
    dialog->close();
}

// The state that showed the list is left while its Delete question stands
// (a remote change, a timer): the list is closed under the box, the next
// state's widget takes the focus, and the box is answered Yes after. The
// files go as asked, but the hidden list does not take the focus back: the
// keys would reach nothing the operator sees, and go with the list when it
// is deleted.
void TestReview::deleteAnsweredAfterItsListHasGone()
{
    Bench bench;
    Watchdog dog(30000);
    const QString still = bench.write("Unassigned/d/still.jpg");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QVERIFY(waitShown(dialog->model(), still));
    QLineEdit next(&bench.kit.window);
    next.show();
    bool answered = false;
    auto* watch = new QTimer(dialog);
    QObject::connect(watch, &QTimer::timeout, dialog, [&, watch] {
        StaticMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<StaticMessageBox*>(widget); shown && shown->isVisible())
                box = shown;
        if (!box)
            return;
        watch->stop();
        dialog->close();
        next.setFocus(Qt::OtherFocusReason);
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == StaticMessageBox::buttonText("Yes"))
                button->click();
        answered = true;
    });
    watch->start(10);
    QPointer<ReviewDialog> review(dialog);
    dialog->askDeleteFiles({QFileInfo(still)}, false);
    QVERIFY(answered);
    QVERIFY(!QFileInfo::exists(still));
    QCOMPARE(bench.kit.window.focusWidget(), static_cast<QWidget*>(&next));
    // Closed, the list goes once the question's loop has ended; the focus
    // stays where it was.
    QTRY_VERIFY(!review);
    QCOMPARE(bench.kit.window.focusWidget(), static_cast<QWidget*>(&next));
}

// The recorder holds the clip it writes from the moment it names the file:
// the browser leaves it out of its rows and of what Open, Export and Delete
// All take, refuses it by name when it is handed one anyway (a recording
// begun between the listing and the key), and shows it once it is saved.
void TestReview::clipBeingRecordedIsNeitherListedNorTaken()
{
    Bench bench;
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(60000);
    const QString still = bench.write("Unassigned/d/still.jpg");
    const QString clip = bench.write("Unassigned/d/clip.mp4", QByteArray(4096, 'v'));
    const QString sidecar = bench.write("Unassigned/d/clip.mp4.bin");
    ClipsInProgress::Hold recording = ClipsInProgress::Instance()->hold(clip);
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    ReviewFileModel* model = dialog->model();
    QVERIFY(waitShown(model, still)); // the same listing as the clip's
    QVERIFY(!model->index(clip).isValid());
    QCOMPARE(names(model->getAllFiles()), QStringList{"still.jpg"});

    const QString refused = "Recording in progress | clip.mp4: still being recorded; try again once it is saved";
    const QList<std::function<void()>> takers{[&] { dialog->openFiles({QFileInfo(clip)}); },
                                              [&] { dialog->exportFiles({QFileInfo(clip)}); },
                                              [&] {
                                                  dialog->askDeleteFiles({QFileInfo(still), QFileInfo(clip)}, false);
                                              },
                                              [&] { dialog->renameFile(QFileInfo(clip)); }};
    for (const auto& take : takers) {
        boxes.clear();
        take();
        QCOMPARE(boxes.seen, QStringList{refused});
    }

    // Delete All on the soft key: what it asks about and deletes is what
    // the list shows.
    boxes.clear();
    QTest::keyClick(dialog, Qt::Key_F3);
    QCOMPARE(boxes.seen, QStringList{"Delete Files | Are you sure you want to delete the following file?\nstill.jpg"});
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(still), 30000);
    QVERIFY(QFileInfo(clip).size() == 4096 && QFileInfo::exists(sidecar));

    // Saved: its row comes without a change of the folder on the disc.
    recording.reset();
    QVERIFY(waitShown(model, clip));
    QCOMPARE(names(model->getAllFiles()), QStringList{"clip.mp4"});
    dialog->close();
}

void TestReview::renameRefusesEmptyAndHiddenNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("why");
    QTest::newRow("a new name") << "new"
                                << "new.mp4"
                                << "";
    QTest::newRow("the suffix stays") << "x.avi"
                                      << "x.avi.mp4"
                                      << "";
    QTest::newRow("a colon inside") << "Bella:2"
                                    << "Bella:2.mp4"
                                    << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "The new name is empty.";
    QTest::newRow("blanks") << "   "
                            << ""
                            << "The new name is empty.";
    QTest::newRow("hidden") << ".secret"
                            << ""
                            << "The name .secret.mp4 begins with a dot, which would hide the file.";
    QTest::newRow("a path") << "../up"
                            << ""
                            << "The name ../up.mp4 begins with a dot, which would hide the file.";
    QTest::newRow("a path inside") << "a/../../up"
                                   << ""
                                   << "The name a/../../up.mp4 is not a plain file name: 'a/../../up.mp4' "
                                      "holds a path separator.";
    QTest::newRow("a resource path") << ":Bella"
                                     << ""
                                     << "The name :Bella.mp4 is not a plain file name: ':Bella.mp4' would "
                                        "be read as a resource path.";
    QTest::newRow("a line feed") << "a\nb"
                                 << ""
                                 << "The name a\nb.mp4 is not a plain file name: the name holds the "
                                    "control character U+000a.";
}

// The name the dialog answers with: never empty, hidden or outside the
// file's folder, and a refusal says why.
void TestReview::renameRefusesEmptyAndHiddenNames()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, why);
    Bench bench;
    const QString clip = bench.write("d/clip.part.mp4");
    ReviewRenameDialog dialog(QFileInfo(clip), &bench.kit.window);
    QCOMPARE(dialog.lineEdit()->text(), QString("clip.part"));
    dialog.lineEdit()->setText(text);
    QString refused = "stale";
    const QFileInfo result = dialog.getNewFileInfo(&refused);
    QCOMPARE(refused, why);
    if (expected.isEmpty())
        QVERIFY2(result.filePath().isEmpty(), qPrintable(result.filePath()));
    else
        QCOMPARE(result.absoluteFilePath(), bench.user + "/d/" + expected);
}

void TestReview::renameMovesTheSidecarAlong()
{
    Bench bench;
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    const QString clip = bench.write("d/clip.mp4");
    const QString sidecar = bench.write("d/clip.mp4.bin");
    bench.write("d/taken.mp4");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    auto rename = [&](const QString& typed) {
        answerRename(typed);
        dialog->renameFile(QFileInfo(clip));
    };
    rename("taken");
    QCOMPARE(boxes.last(), QString("Renaming failed! | A file with the name taken.mp4 already exists"));
    QVERIFY(QFileInfo::exists(clip));
    // Typed on the keyboard, ':' made a resource path that took the clip to
    // the program's working folder.
    rename(":bella");
    QCOMPARE(boxes.last(),
             QString("Renaming failed! | The name :bella.mp4 is not a plain file name: ':bella.mp4' "
                     "would be read as a resource path."));
    QVERIFY(QFileInfo::exists(clip));
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/:bella.mp4"));
    rename("cow");
    QCOMPARE(boxes.last(), QString("Rename file | Are you sure you want to rename\nclip.mp4\nto\ncow.mp4"));
    QVERIFY(!QFileInfo::exists(clip) && !QFileInfo::exists(sidecar));
    QVERIFY(QFileInfo::exists(bench.user + "/d/cow.mp4"));
    QVERIFY(QFileInfo::exists(bench.user + "/d/cow.mp4.bin"));
    // The list's place moves to the file under its new name.
    QTRY_COMPARE(dialog->model()->getCurrentFile().absoluteFilePath(), bench.user + "/d/cow.mp4");
    dialog->close();
}

void TestReview::renameEndsWhenItsDialogIsHidden_data()
{
    QTest::addColumn<bool>("reviewFirst");
    // The menu mode's end closes every dialog of the window, Review before
    // the rename dialog over it: Review's close hides the rename dialog,
    // whose own close then answers nothing.
    QTest::newRow("Review closed, then the rename dialog") << true;
    QTest::newRow("the rename dialog hidden") << false;
}

// The rename dialog's loop ends when the dialog goes from the screen
// unanswered: it ran on for good and held Review's delete and the keys.
void TestReview::renameEndsWhenItsDialogIsHidden()
{
    QFETCH(bool, reviewFirst);
    Bench bench;
    Watchdog dog(20000);
    const QString clip = bench.write("d/clip.mp4");
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    QTimer::singleShot(100, [dialog, reviewFirst] {
        ReviewRenameDialog* rename = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if ((rename = qobject_cast<ReviewRenameDialog*>(w)) && rename->isVisible())
                break;
        QVERIFY(rename && rename->isVisible());
        if (reviewFirst) {
            dialog->close();
            rename->close();
        } else {
            rename->hide();
        }
    });
    dialog->renameFile(QFileInfo(clip));
    QVERIFY(!BoxHold::running());
    QVERIFY(QFileInfo::exists(clip));
    QPointer<ReviewDialog> review(dialog);
    dialog->deleteLater();
    QTRY_VERIFY(!review);
}

// A folder of the scanner's own recordings linked into the user's folder
// (as a stick or a probe could plant it), and a link to one recording:
// neither is listed nor walked, and a delete or rename given a path through
// them acts on nothing, saying why.
void TestReview::linksAreNeitherListedNorFollowed()
{
    Bench bench;
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    const QString day = bench.root.path() + "/elsewhere/20260101";
    const QStringList own{day + "/a.mp4", day + "/b.mp4"};
    for (const QString& file : own)
        bench.root.writeFile(file.mid(bench.root.path().size()), "own");
    const QString real = bench.write("real/c.mp4");
    QVERIFY(QFile::link(day, bench.user + "/day"));
    QVERIFY(QFile::link(own.first(), bench.user + "/real/clip.mp4"));
    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->show();
    ReviewFileModel* model = dialog->model();
    QVERIFY(waitShown(model, real));
    QVERIFY(!model->index(bench.user + "/day").isValid());
    QVERIFY(!model->index(bench.user + "/real/clip.mp4").isValid());
    QCOMPARE(names(model->getAllFiles()), QStringList{"c.mp4"});
    QVERIFY(model->hasFiles(1) && !model->hasFiles(2));

    dialog->deleteFiles({QFileInfo(bench.user + "/day/a.mp4"), QFileInfo(bench.user + "/day/b.mp4")});
    QTRY_COMPARE(boxes.last(), QString("Error Deleting Files | a.mp4\nb.mp4"));
    for (const QString& file : own)
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    boxes.clear();
    answerRename("cow");
    dialog->renameFile(QFileInfo(bench.user + "/day/a.mp4"));
    // The box names the folder as the device does, not below the test's root.
    QCOMPARE(
        boxes.last(),
        QString("Rename failed | %1 is a link; it was not followed").arg(Quellmar::devicePath(bench.user + "/day")));
    QVERIFY(QFileInfo(own.first()).isFile() && !QFileInfo::exists(day + "/cow.mp4"));
    dialog->close();
}

// Open asks the state machine for a replay; with the debug mode on and a
// workflow that registered a mode, that mode.
void TestReview::openRequestsReplayInItsMode()
{
    Bench bench;
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    const QString still = bench.write("d/still.jpg");
    QStateMachine fsm;
    auto* idle = new QState(&fsm);
    fsm.setInitialState(idle);
    struct Catcher : QAbstractTransition {
        using QAbstractTransition::QAbstractTransition;
        bool eventTest(QEvent* event) override
        {
            if (event->type() != QEvent::Type(Quellmar::EnterReplay))
                return false;
            auto* replay = static_cast<EnterReplayEvent*>(event);
            files << replay->getFiles();
            modes << replay->getMode();
            return false;
        }
        void onTransition(QEvent*) override { }
        QStringList files;
        QList<EnterReplayEvent::PlaybackMode> modes;
    };
    auto* catcher = new Catcher(idle);
    fsm.start();
    QTRY_VERIFY(fsm.isRunning());

    auto* dialog = new ReviewDialog(&bench.kit.window);
    dialog->setStateMachine(&fsm);
    dialog->show();
    dialog->openFiles({});
    QCOMPARE(boxes.last(), QString("Nothing to open | The selected folder contains no media to open."));

    {
        LogCapture log;
        dialog->openFiles({QFileInfo(still)});
        QTRY_COMPARE(catcher->files, QStringList({still}));
        QCOMPARE(catcher->modes.last(), EnterReplayEvent::PlaybackMode::Normal);
        QVERIFY(log.contains("Failed to get DebugMode setting!"));
    }
    Settings::Instance()->addSetting(new TestSetting("DebugMode", 1, 0, 1, 1));
    struct Workflow : DebugPlaybackSource {
        bool getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const override
        {
            mode = EnterReplayEvent::PlaybackMode::BeefDebug;
            return true;
        }
    } workflow;
    ReviewServices::Instance()->setDebugPlayback(&workflow);
    dialog->openFiles({QFileInfo(still)});
    QTRY_COMPARE(catcher->modes.size(), 2);
    QCOMPARE(catcher->modes.last(), EnterReplayEvent::PlaybackMode::BeefDebug);
    ReviewServices::Instance()->setDebugPlayback(nullptr);
    dialog->openFiles({QFileInfo(still)});
    QTRY_COMPARE(catcher->modes.size(), 3);
    QCOMPARE(catcher->modes.last(), EnterReplayEvent::PlaybackMode::Normal);
    dialog->close();
}

QTEST_MAIN(TestReview)
#include "tst_review.moc"
