// The file list: what it shows of a directory, what Select reports, and the
// highlight that marks chosen files over the selection.
#include "LogCapture.h"
#include "widgets/TreeViews.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestFileSystemTree : public QObject {
    Q_OBJECT

private slots:
    void init();
    void listsTheDirectory_data();
    void listsTheDirectory();
    void selectReportsTheCurrentPath();
    void highlightFile_data();
    void highlightFile();
    void highlightedRowKeepsItsColoursWhenSelected();

private:
    static QStringList shownNames(const FileSystemTreeView& list);
    std::unique_ptr<QTemporaryDir> m_Dir;
};

void TestFileSystemTree::init()
{
    // Read anew for every test: the model reads the folder on its own thread.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
    QDir dir(m_Dir->path());
    QVERIFY(dir.mkdir("visit-2"));
    for (const char* name : {"cow-a.mp4", "cow-b.mp4", "visit-2/cow-c.mp4"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

QStringList TestFileSystemTree::shownNames(const FileSystemTreeView& list)
{
    QStringList names;
    const QTreeView* view = list.getTreeView();
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

void TestFileSystemTree::listsTheDirectory_data()
{
    QTest::addColumn<bool>("directoriesOnly");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("files and folders") << false << QStringList{"cow-a.mp4", "cow-b.mp4", "visit-2"};
    QTest::newRow("folders only") << true << QStringList{"visit-2"};
}

void TestFileSystemTree::listsTheDirectory()
{
    QFETCH(bool, directoriesOnly);
    QFETCH(QStringList, names);
    FileSystemTreeView list;
    QCOMPARE(list.windowTitle(), QStringLiteral("List"));
    QCOMPARE(list.getTreeView()->modelType(), BaseTreeView::FileSystem);
    list.showFiles(m_Dir->path(), directoriesOnly);

    // The folder is read in the background; the first row is selected once
    // it is in, and only names show.
    QTRY_COMPARE(shownNames(list), names);
    QTRY_VERIFY(list.getTreeView()->currentIndex().isValid());
    const QModelIndex first = list.getTreeView()->currentIndex();
    QCOMPARE(first.parent(), list.getTreeView()->rootIndex());
    QVERIFY(list.getTreeView()->selectionModel()->isSelected(first));
    for (int column = 1; column <= 3; ++column)
        QVERIFY(list.getTreeView()->isColumnHidden(column));
    QVERIFY(!list.getTreeView()->isColumnHidden(0));

    // A second folder replaces the model; the old one goes.
    QPointer<QAbstractItemModel> old = list.getTreeView()->model();
    list.showFiles(QDir(m_Dir->path()).filePath("visit-2"), false);
    QVERIFY(old.isNull());
    QTRY_COMPARE(shownNames(list), QStringList{"cow-c.mp4"});
}

void TestFileSystemTree::selectReportsTheCurrentPath()
{
    FileSystemTreeView list;
    QSignalSpy selected(&list, &FileSystemTreeView::selectedFiles);
    // No folder shown yet: Select reports nothing.
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(selected.count(), 0);

    list.showFiles(m_Dir->path(), false);
    QTRY_VERIFY(list.getTreeView()->currentIndex().isValid());
    const auto* model = qobject_cast<QFileSystemModel*>(list.getTreeView()->model());
    const QString wanted = QDir(m_Dir->path()).filePath("cow-b.mp4");
    list.getTreeView()->setCurrentIndex(model->index(wanted));
    // Return in the view reaches the holder, which reports the path.
    QTest::keyClick(list.getTreeView(), Qt::Key_Return);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), wanted);
}

void TestFileSystemTree::highlightFile_data()
{
    QTest::addColumn<QString>("path"); // relative to the folder; "" stays empty
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty path") << "" << true << "File path is empty";
    QTest::newRow("no folder shown") << "cow-a.mp4" << false << "Failed to create QFileSystemModel model";
    QTest::newRow("outside the list") << "../elsewhere.mp4" << true << "Failed to find file in the list";
    QTest::newRow("a listed file") << "cow-b.mp4" << true << "";
}

void TestFileSystemTree::highlightFile()
{
    QFETCH(QString, path);
    QFETCH(bool, withModel);
    QFETCH(QString, error);
    FileSystemTreeView list;
    if (withModel) {
        list.showFiles(m_Dir->path(), false);
        QTRY_VERIFY(list.getTreeView()->currentIndex().isValid());
    }
    const QModelIndex before = list.getTreeView()->currentIndex();
    const QString full = path.isEmpty() ? QString() : QDir::cleanPath(QDir(m_Dir->path()).filePath(path));

    LogCapture log;
    list.highlightFile(full, true);
    if (!error.isEmpty()) {
        QCOMPARE(log.messagesAt(qlog::error), QStringList{error});
        QVERIFY(list.getTreeView()->highlightedFiles().isEmpty());
        QCOMPARE(list.getTreeView()->currentIndex(), before);
        return;
    }
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
    const auto* model = qobject_cast<QFileSystemModel*>(list.getTreeView()->model());
    QCOMPARE(list.getTreeView()->highlightedFiles(), QSet<QString>{full});
    QCOMPARE(list.getTreeView()->currentIndex(), model->index(full));

    // Removing the highlight also makes the file's row current and selected.
    list.getTreeView()->setCurrentIndex(model->index(QDir(m_Dir->path()).filePath("cow-a.mp4")));
    list.highlightFile(full, false);
    QVERIFY(list.getTreeView()->highlightedFiles().isEmpty());
    QCOMPARE(list.getTreeView()->currentIndex(), model->index(full));
    QVERIFY(list.getTreeView()->selectionModel()->isSelected(model->index(full)));
}

void TestFileSystemTree::highlightedRowKeepsItsColoursWhenSelected()
{
    FileSystemTreeView list;
    list.resize(300, 200);
    list.showFiles(m_Dir->path(), false);
    QTRY_COMPARE(shownNames(list).size(), 3);
    const auto* model = qobject_cast<QFileSystemModel*>(list.getTreeView()->model());
    const QString chosen = QDir(m_Dir->path()).filePath("cow-a.mp4");
    list.getTreeView()->setHighlightColor(BaseTreeView::Blue);
    list.highlightFile(chosen, true); // also its row is now the selected one
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const QRect row = list.getTreeView()->visualRect(model->index(chosen));
    QVERIFY(row.isValid());
    const QImage image = list.getTreeView()->viewport()->grab().toImage();
    // A spot right of the name's text, inside the row: the highlight blue,
    // not the selection colour.
    // The style may shade the cell lightly (hover, focus): near enough.
    const auto nearBlue = [](const QColor& c) { return c.red() < 24 && c.green() < 24 && c.blue() > 231; };
    const int x = row.left() + row.width() * 3 / 4;
    const QColor spot = image.pixelColor(x, row.center().y());
    QVERIFY2(nearBlue(spot), qPrintable(spot.name()));
    QVERIFY(spot != list.getTreeView()->palette().color(QPalette::Highlight));

    const QRect other = list.getTreeView()->visualRect(model->index(QDir(m_Dir->path()).filePath("cow-b.mp4")));
    QVERIFY(!nearBlue(image.pixelColor(x, other.center().y())));
}

QTEST_MAIN(TestFileSystemTree)
#include "tst_filesystemtree.moc"
