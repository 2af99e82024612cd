// The review browser's context menu, opened at the current item by the
// TriangleUp key or a context-menu request of the view: open, delete or
// export the current item, all media of the root or the selection, and
// rename the current item. It only reports the choice with its file list.
#pragma once

#include <QFileInfo>
#include <QMenu>

class ReviewFileModel;
class UsbWatcher;
class QTreeView;

class ReviewDialogPopupMenu : public QMenu {
    Q_OBJECT

public:
    ReviewDialogPopupMenu(ReviewFileModel* model, UsbWatcher* usbWatcher);

    bool isExportPossible() const;

signals:
    void openFiles(QList<QFileInfo> files);
    void deleteFiles(QList<QFileInfo> files, bool all);
    void exportFiles(QList<QFileInfo> files);
    void rename(QFileInfo file);

public slots:
    void showPopupMenu(const QPoint& pos);
    void openCurrent();
    void openAll();
    void openSelection();
    void deleteCurrent();
    void deleteAll();
    void deleteSelection();
    void exportCurrent();
    void exportAll();
    void exportSelection();
    void renameCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* addEntry(const QString& text, void (ReviewDialogPopupMenu::*slot)());

    ReviewFileModel* m_Model;
    UsbWatcher* m_UsbWatcher;
    QTreeView* m_View;
    QAction* m_Open;
    QAction* m_OpenAll;
    QAction* m_OpenSelection;
    QAction* m_Delete;
    QAction* m_DeleteAll;
    QAction* m_DeleteSelection;
    QAction* m_Export;
    QAction* m_ExportAll;
    QAction* m_ExportSelection;
    QAction* m_Rename;
};
