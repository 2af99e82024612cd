// Trees and tables walked with the arrows: a highlight independent of the
// selection (a tracked column's value, or a set of file paths), a file
// list over a directory and a table of named columns fed with records.
#pragma once

#include <QFileSystemModel>
#include <QHash>
#include <QSet>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariant>

class BaseTreeView : public QTreeView {
    Q_OBJECT

public:
    enum Models { Standard = 0, FileSystem = 1 };
    enum HighlightColor { Black = 0, White = 1, Orange = 2, Green = 3, Yellow = 4, Blue = 5, Red = 6 };

    class HighlightPreservingDelegate : public QStyledItemDelegate {
    public:
        explicit HighlightPreservingDelegate(QObject* parent);
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
        static QPair<QColor, QColor> toHighlightColors(const HighlightColor& color);
    };

    explicit BaseTreeView(QWidget* parent = nullptr);

    void setModelType(const Models& type) { m_modelType = type; }
    Models modelType() const { return m_modelType; }
    void setHighlightedRow(const QString& value);
    QString highlightedRow() const { return m_highlightedRow; }
    void clearHighlightedRow() { setHighlightedRow(QString()); }
    void setHighlightColumnTracker(const int& column) { m_trackedColumn = column; }
    int highlightColumnTracker() const { return m_trackedColumn; }
    void setHighlightColor(const HighlightColor& color);
    HighlightColor highlightColor() const { return m_color; }
    void setFileHighlight(const QString& path, const bool& highlighted);
    QSet<QString> highlightedFiles() const { return m_highlightedFiles; }
    void clearHighlightedFiles();
    bool canMoveHorizontally(const int& key) const;
    bool canMoveVertically(const int& key) const;

private:
    QString m_highlightedRow;
    QSet<QString> m_highlightedFiles;
    Models m_modelType = Standard;
    int m_trackedColumn = -1;
    HighlightColor m_color = Green;
};

// The files (or only the folders) below one directory, names only; Select
// reports the current file's path, and chosen files keep a highlight.
class FileSystemTreeView : public QWidget {
    Q_OBJECT

public:
    FileSystemTreeView(const QString& title, QWidget* parent = nullptr);
    explicit FileSystemTreeView(QWidget* parent = nullptr)
        : FileSystemTreeView(QStringLiteral("List"), parent)
    {
    }

    BaseTreeView* getTreeView() const { return m_view; }
    void showFiles(const QString& rootPath, const bool& directoriesOnly);
    void highlightFile(const QString& path, const bool& highlighted);
    void clearHighlightedFiles() { m_view->clearHighlightedFiles(); }
    void selectFirstRow();
    void processKeySelect();

signals:
    void selectedFiles(QString filePath);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Row 0 under the root made current and selected; false while the
    // directory has not been read.
    bool trySelectFirstRow();

    BaseTreeView* m_view;
};

class StandardTreeView : public QWidget {
    Q_OBJECT

public:
    StandardTreeView(const QString& title, QWidget* parent = nullptr);
    explicit StandardTreeView(QWidget* parent = nullptr)
        : StandardTreeView(QStringLiteral("List"), parent)
    {
    }

    BaseTreeView* getTreeView() const { return m_view; }
    void createTable(const QStringList& keys, const QStringList& hiddenKeys);
    void createTable(const QVector<QHash<QString, QVariant>>& rows, const QStringList& keys,
                     const QStringList& hiddenKeys = QStringList());
    void updateTable(const QVector<QHash<QString, QVariant>>& rows);
    void updateTable(const QHash<QString, QVariant>& row);
    // The rows below the ones shown: the next window of a long list.
    void appendRows(const QVector<QHash<QString, QVariant>>& rows);
    void updateColumn(const int& row, const QString& key, const QVariant& value);
    void clearTable();
    void setColumnWidth(const QString& key, int width);
    bool setHighlightColumnTracker(const QString& key);
    void highlightTrackedRow(const QString& value) { m_view->setHighlightedRow(value); }
    void clearHighlightTrackedRow() { m_view->clearHighlightedRow(); }
    void processKeySelect();

signals:
    void selectedRow(QVariantHash row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeRow(QStandardItemModel* model, int row, const QHash<QString, QVariant>& record);

    BaseTreeView* m_view;
    QStringList m_keys;
};
