// The review browser's files: one root at a time (the user's folder, the
// USB stick's mount point or the AI data folder) with only media files
// shown, the tree view that shows them, a multiple selection that never
// holds a folder together with something inside it, and the flat lists of
// media files the current item, the selection or the whole root stand for.
//
// The model lists its folders itself, each on a worker thread: the walk of
// the folder, the check of each name's extension (media files and every
// folder are kept) and the sort (folders first, then names in natural
// order, letter case aside) are done there, and the GUI thread only takes
// the finished rows in, so a season's recordings never hold a key up for
// a frame. A folder is listed when it is first expanded, fetched or looked
// up by path, and listed again, off the GUI thread too, when its entries
// change on the disc. The root is the invisible top of the tree. A clip
// being recorded (core/ClipsInProgress.h) is neither a row nor in the lists
// until the recorder is done with it; its folder is listed again then.
#pragma once

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QItemSelection>
#include <QMap>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class QKeyEvent;
class QThreadPool;

class ReviewFileModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit ReviewFileModel(QObject* parent = nullptr);
    ~ReviewFileModel() override;

    // The look-ups by path. index() of a path that is not shown (not a
    // media file, not listed yet, below the rows shown) is invalid; it
    // lists the folders on its way that are not listed yet.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(const QString& path, int column = 0) const;
    QFileInfo fileInfo(const QModelIndex& index) const;
    QString filePath(const QModelIndex& index) const;
    QString rootPath() const;
    // The folder's media files and folders listed so far, also the ones
    // below the rows shown yet.
    int listedRows(const QModelIndex& parent) const;
    // Whether a file of that name is a media file: it ends in ".jpg",
    // ".png", ".bmp" or ".mp4", in any letter case.
    static bool isMediaName(const QString& name);

    QWidget* getView() const { return m_View; }
    QTreeView* treeView() const { return m_View; }
    // Makes the path's row current, now when it is shown, else once the
    // next listing of its folder shows it (a file just renamed).
    void setCurrentPath(const QString& path);
    QFileInfo getCurrentFile() const;
    QList<QFileInfo> getCurrentFiles() const;
    QList<QFileInfo> getSelectedFiles() const;
    QList<QFileInfo> getAllFiles() const;
    // Whether the root holds at least that many media files: stops there.
    bool hasFiles(int atLeast = 1) const;
    void addFilesUnder(const QString& folder, QList<QFileInfo>& files) const;
    bool isLocalSelected() const;
    bool isSelectionEmpty() const;
    static bool isAncestorPath(const QString& ancestor, const QString& path);
    void deselectOverlapping(const QModelIndex& index);
    bool handleKeyPressed(QKeyEvent* event);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // A folder not listed yet can be: fetchMore starts its listing.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // A folder shows its entries a batch at a time, the next batch when the
    // view scrolls or the current row moves near the last row shown: a
    // folder of a season's recordings puts a few screens into the view, not
    // the season.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    static constexpr int c_BatchRows = 200;
    static QStringList mediaFilters();
    // What lists a folder's entries, on a worker: the directory's own walk
    // (without "." and "..") unless set. A FAT stick mounted with an ASCII
    // character set can list one name twice; a test hands such a listing in.
    using FolderReader = std::function<QFileInfoList(const QString& path)>;
    void setFolderReader(FolderReader reader) { m_Reader = std::move(reader); }

signals:
    void currentChanged(QFileInfo current, QFileInfo previous);
    void selectionChanged(QFileInfoList files);
    // The root changed; a folder's listing was taken in.
    void rootPathChanged(const QString& newPath);
    void directoryLoaded(const QString& path);

public slots:
    void setUserDir();
    void setUsbDir();
    void setAiDir();
    void handleCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void handleSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Node;
    struct Listing;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    Node* findNode(const QString& path) const;
    QString pathOf(const Node* node) const;
    // Starts the worker's listing of the folder (again, when it changed on
    // the disc); listed() takes its rows in.
    void requestListing(Node* folder);
    // On a worker: touches nothing but the listing.
    static void listFolder(Listing& listing, const std::atomic<bool>& cancel);
    void listed(const std::shared_ptr<Listing>& listing);
    void replaceRows(Node* folder, Listing& listing);
    void mergeRows(Node* folder, Listing& listing);
    void renumber(Node* folder, int from);
    QModelIndex setRootPath(const QString& path);
    void changeRoot(const QString& path);
    QList<QFileInfo> expand(const QModelIndex& index) const;
    // The media files below the folder, walked off the GUI thread.
    QList<QFileInfo> listUnder(const QString& folder) const;
    void showRowsNear(const QModelIndex& index);
    void showRowsOnScreen();
    void trackSelection(const QItemSelection& selected, const QItemSelection& deselected);

    std::unique_ptr<Node> m_Root;
    QString m_RootPath;
    FolderReader m_Reader;
    QString m_CurrentPath; // to be current once listed
    // Counts the roots: a listing of an earlier root is dropped.
    quint64 m_Generation = 0;
    // Set when the root changes or the model goes: the workers' walks of
    // that root stop.
    std::shared_ptr<std::atomic<bool>> m_Cancel;
    QThreadPool* m_Workers; // a child
    QFileSystemWatcher* m_Watcher; // a child: the folders listed
    QFileIconProvider m_Icons;
    QTreeView* m_View;
    QItemSelectionModel* m_Selection;
    QPersistentModelIndex m_RootIndex;
    bool m_Adjusting = false;
    // The selected rows by path, sorted: a folder's selected contents are
    // one range after it, its selected ancestors a look-up per level, so a
    // click costs the depth of the tree, not the size of the selection.
    QMap<QString, QPersistentModelIndex> m_SelectedPaths;
};
