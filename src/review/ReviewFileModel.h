// The review browser's files: one root at a time (the user's folder, the
// USB stick's mount point or the AI data folder) with only media files
// shown, the tree view that shows them, a multiple selection that never
// holds a folder together with something inside it, and the flat lists of
// media files the current item, the selection or the whole root stand for.
#pragma once

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QItemSelection>
#include <QMap>
#include <QPersistentModelIndex>
#include <QTreeView>

class QKeyEvent;

class ReviewFileModel : public QFileSystemModel {
    Q_OBJECT

public:
    explicit ReviewFileModel(QObject* parent = nullptr);
    ~ReviewFileModel() override;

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

public slots:
    void setUserDir();
    void setUsbDir();
    void setAiDir();
    void handleCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void handleSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changeRoot(const QString& path);
    QList<QFileInfo> expand(const QModelIndex& index) const;
    // The media files below the folder, walked off the GUI thread.
    QList<QFileInfo> listUnder(const QString& folder) const;
    void showRowsNear(const QModelIndex& index);
    void showRowsOnScreen();
    void trackSelection(const QItemSelection& selected, const QItemSelection& deselected);

    QTreeView* m_View;
    QItemSelectionModel* m_Selection;
    QModelIndex m_RootIndex;
    bool m_Adjusting = false;
    // The selected rows by path, sorted: a folder's selected contents are
    // one range after it, its selected ancestors a look-up per level, so a
    // click costs the depth of the tree, not the size of the selection.
    QMap<QString, QPersistentModelIndex> m_SelectedPaths;
    // The rows shown of each folder listed beyond its first batch, by path.
    QHash<QString, int> m_ShownRows;
};
