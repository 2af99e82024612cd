// The review browser's files: one root at a time (the user's folder, the
// USB stick's mount point or the AI data folder) with only media files
// shown, the tree view that shows them, a multiple selection that never
// holds a folder together with something inside it, and the flat lists of
// media files the current item, the selection or the whole root stand for.
//
// The folders are listed by a QFileSystemModel of its own, off the GUI
// thread, and shown through this model, which keeps the media files and
// every folder: a check of the name's extension per entry. (The file
// system model's own name filters build a regular expression per entry
// and pattern, most of the time a folder of a season's recordings took to
// open.) Indexes given to and taken from this model, its view and its
// selection are this model's; index(path) finds a shown entry's.
#pragma once

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QItemSelection>
#include <QMap>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QTreeView>

class QKeyEvent;

class ReviewFileModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ReviewFileModel(QObject* parent = nullptr);
    ~ReviewFileModel() override;

    // The file system model's look-ups, on this model's indexes. index()
    // of a path that is not shown (not a media file, not listed yet) is
    // invalid.
    using QSortFilterProxyModel::index;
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
    // A folder shows its entries a batch at a time, the next batch when the
    // view scrolls or the current row moves near the last row shown: a
    // folder of a season's recordings puts a few screens into the view, not
    // the season. The listing itself stays the base model's, off the GUI
    // thread.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    static constexpr int c_BatchRows = 200;
    static QStringList mediaFilters();

signals:
    void currentChanged(QFileInfo current, QFileInfo previous);
    void selectionChanged(QFileInfoList files);
    // The file system model's, passed on.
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
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QModelIndex setRootPath(const QString& path);
    void changeRoot(const QString& path);
    QList<QFileInfo> expand(const QModelIndex& index) const;
    // The media files below the folder, walked off the GUI thread.
    QList<QFileInfo> listUnder(const QString& folder) const;
    void showRowsNear(const QModelIndex& index);
    void showRowsOnScreen();
    void trackSelection(const QItemSelection& selected, const QItemSelection& deselected);

    QFileSystemModel* m_Files; // a child: the listing behind this model
    QTreeView* m_View;
    QItemSelectionModel* m_Selection;
    QPersistentModelIndex m_RootIndex;
    bool m_Adjusting = false;
    // The selected rows by path, sorted: a folder's selected contents are
    // one range after it, its selected ancestors a look-up per level, so a
    // click costs the depth of the tree, not the size of the selection.
    QMap<QString, QPersistentModelIndex> m_SelectedPaths;
    // The rows shown of each folder listed beyond its first batch, by path.
    QHash<QString, int> m_ShownRows;
};
