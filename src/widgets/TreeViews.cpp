#include "widgets/TreeViews.h"

#include "core/Log.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>
#include <memory>

BaseTreeView::HighlightPreservingDelegate::HighlightPreservingDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QPair<QColor, QColor> BaseTreeView::HighlightPreservingDelegate::toHighlightColors(const HighlightColor& color)
{
    switch (color) {
    case Black:
        return {Qt::black, Qt::white};
    case White:
        return {Qt::white, Qt::black};
    case Orange:
        return {QColor(255, 165, 0), Qt::black};
    case Yellow:
        return {Qt::yellow, Qt::black};
    case Blue:
        return {Qt::blue, Qt::white};
    case Red:
        return {Qt::red, Qt::white};
    case Green:
    default:
        return {Qt::green, Qt::black};
    }
}

void BaseTreeView::HighlightPreservingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    auto* view = qobject_cast<const BaseTreeView*>(option.widget);
    if (!view)
        view = qobject_cast<const BaseTreeView*>(parent());
    if (!view) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    bool highlighted = false;
    if (view->modelType() == FileSystem) {
        auto* model = qobject_cast<const QFileSystemModel*>(index.model());
        highlighted = !view->m_highlightedFiles.isEmpty() && model &&
            view->m_highlightedFiles.contains(model->filePath(index.sibling(index.row(), 0)));
    } else {
        highlighted = !view->m_highlightedRow.isEmpty() && view->m_trackedColumn >= 0 &&
            index.sibling(index.row(), view->m_trackedColumn).data(Qt::DisplayRole).toString() ==
                view->m_highlightedRow;
    }
    if (highlighted) {
        const QPair<QColor, QColor> colors = toHighlightColors(view->m_color);
        copy.state &= ~QStyle::State_Selected;
        painter->fillRect(copy.rect, colors.first);
        copy.palette.setBrush(QPalette::All, QPalette::Text, colors.second);
        copy.palette.setBrush(QPalette::All, QPalette::WindowText, colors.second);
    }
    QStyledItemDelegate::paint(painter, copy, index);
}

BaseTreeView::BaseTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setItemDelegate(new HighlightPreservingDelegate(this));
}

void BaseTreeView::setHighlightedRow(const QString& value)
{
    m_highlightedRow = value;
    viewport()->update();
}

void BaseTreeView::setHighlightColor(const HighlightColor& color)
{
    m_color = color;
    viewport()->update();
}

void BaseTreeView::setFileHighlight(const QString& path, const bool& highlighted)
{
    if (highlighted)
        m_highlightedFiles.insert(path);
    else
        m_highlightedFiles.remove(path);
    viewport()->update();
}

void BaseTreeView::clearHighlightedFiles()
{
    m_highlightedFiles.clear();
    viewport()->update();
}

bool BaseTreeView::canMoveVertically(const int& key) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    if (key == Qt::Key_Up)
        return indexAbove(current).isValid();
    if (key == Qt::Key_Down)
        return indexBelow(current).isValid();
    return false;
}

bool BaseTreeView::canMoveHorizontally(const int& key) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    if (key == Qt::Key_Left)
        return isExpanded(current) || current.parent().isValid();
    if (key == Qt::Key_Right)
        return model() && model()->hasChildren(current);
    return false;
}

namespace {

// The holders' shared set-up: whole rows, one at a time, pointer tracking,
// and the holder watching the view and its viewport.
void setUpHeldView(QWidget* holder, BaseTreeView* view, const QString& title, BaseTreeView::Models type)
{
    holder->setWindowTitle(title);
    view->setModelType(type);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAllColumnsShowFocus(true);
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    view->installEventFilter(holder);
    view->viewport()->installEventFilter(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

void selectRow(QTreeView* view, const QModelIndex& index)
{
    view->setCurrentIndex(index);
    if (QItemSelectionModel* selection = view->selectionModel())
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Return picks the current row: true when the key was taken.
bool takeReturnKey(QKeyEvent* event, const std::function<void()>& pick)
{
    if (event->key() != Qt::Key_Return)
        return false;
    pick();
    event->accept();
    return true;
}

// On the view's viewport a left double click picks the current row, and the
// pointer selects the row it moves over.
void followViewport(BaseTreeView* view, QObject* watched, QEvent* event, const std::function<void()>& pick)
{
    if (watched != view->viewport())
        return;
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        pick();
    if (event->type() == QEvent::MouseMove) {
        const QModelIndex index = view->indexAt(static_cast<QMouseEvent*>(event)->pos());
        if (index.isValid() && view->selectionModel() && index != view->currentIndex())
            selectRow(view, index);
    }
}

void setCellText(QStandardItemModel* model, int row, int column, const QString& text)
{
    if (QStandardItem* item = model->item(row, column))
        item->setText(text);
    else
        model->setItem(row, column, new QStandardItem(text));
}

} // namespace

FileSystemTreeView::FileSystemTreeView(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_view(new BaseTreeView(this))
{
    setUpHeldView(this, m_view, title, BaseTreeView::FileSystem);
    setFocusProxy(m_view);
}

void FileSystemTreeView::showFiles(const QString& rootPath, const bool& directoriesOnly)
{
    auto* model = new QFileSystemModel(m_view);
    model->setRootPath(rootPath);
    model->setFilter(directoriesOnly ? (QDir::AllDirs | QDir::NoDotAndDotDot)
                                     : (QDir::AllEntries | QDir::NoDotAndDotDot));
    QAbstractItemModel* old = m_view->model();
    m_view->setModel(model);
    delete old;
    m_view->setRootIndex(model->index(rootPath));
    for (int column = 1; column <= 3; ++column)
        m_view->setColumnHidden(column, true);
    selectFirstRow();
}

bool FileSystemTreeView::trySelectFirstRow()
{
    auto* model = qobject_cast<QFileSystemModel*>(m_view->model());
    if (!model)
        return false;
    const QModelIndex first = model->index(0, 0, m_view->rootIndex());
    if (!first.isValid())
        return false;
    selectRow(m_view, first);
    return true;
}

void FileSystemTreeView::selectFirstRow()
{
    auto* model = qobject_cast<QFileSystemModel*>(m_view->model());
    if (!model || trySelectFirstRow())
        return;
    // The model reads the directory on its own thread: select once it is in.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model, &QFileSystemModel::directoryLoaded, this, [this, connection]() {
        disconnect(*connection);
        trySelectFirstRow();
    });
}

void FileSystemTreeView::processKeySelect()
{
    QItemSelectionModel* selection = m_view->selectionModel();
    auto* model = qobject_cast<QFileSystemModel*>(m_view->model());
    if (!selection || !model || !selection->currentIndex().isValid())
        return;
    emit selectedFiles(model->filePath(selection->currentIndex()));
}

void FileSystemTreeView::highlightFile(const QString& path, const bool& highlighted)
{
    if (path.isEmpty()) {
        LOGE << "File path is empty";
        return;
    }
    auto* model = qobject_cast<QFileSystemModel*>(m_view->model());
    if (!model) {
        LOGE << "Failed to create QFileSystemModel model";
        return;
    }
    const QModelIndex index = model->index(path);
    if (!index.isValid()) {
        LOGE << "Failed to find file in the list";
        return;
    }
    m_view->setFileHighlight(path, highlighted);
    if (m_view->selectionModel())
        selectRow(m_view, index);
}

void FileSystemTreeView::keyPressEvent(QKeyEvent* event)
{
    if (!takeReturnKey(event, [this] { processKeySelect(); }))
        QWidget::keyPressEvent(event);
}

bool FileSystemTreeView::eventFilter(QObject* watched, QEvent* event)
{
    followViewport(m_view, watched, event, [this] { processKeySelect(); });
    return QWidget::eventFilter(watched, event);
}

StandardTreeView::StandardTreeView(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_view(new BaseTreeView(this))
{
    setUpHeldView(this, m_view, title, BaseTreeView::Standard);
}

void StandardTreeView::createTable(const QStringList& keys, const QStringList& hiddenKeys)
{
    createTable(QVector<QHash<QString, QVariant>>(), keys, hiddenKeys);
}

void StandardTreeView::createTable(const QVector<QHash<QString, QVariant>>& rows, const QStringList& keys,
                                   const QStringList& hiddenKeys)
{
    m_keys = keys;
    auto* model = new QStandardItemModel(rows.size(), keys.size(), m_view);
    model->setHorizontalHeaderLabels(keys);
    for (int r = 0; r < rows.size(); ++r)
        writeRow(model, r, rows.at(r));
    QAbstractItemModel* old = m_view->model();
    m_view->setModel(model);
    delete old;
    for (const QString& key : hiddenKeys)
        if (keys.contains(key))
            m_view->setColumnHidden(keys.indexOf(key), true);
}

void StandardTreeView::writeRow(QStandardItemModel* model, int row, const QHash<QString, QVariant>& record)
{
    for (int c = 0; c < m_keys.size(); ++c)
        setCellText(model, row, c, record.value(m_keys.at(c)).toString());
}

void StandardTreeView::updateTable(const QVector<QHash<QString, QVariant>>& rows)
{
    auto* model = qobject_cast<QStandardItemModel*>(m_view->model());
    if (!model)
        return;
    model->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        writeRow(model, r, rows.at(r));
}

void StandardTreeView::appendRows(const QVector<QHash<QString, QVariant>>& rows)
{
    auto* model = qobject_cast<QStandardItemModel*>(m_view->model());
    if (!model || rows.isEmpty())
        return;
    const int first = model->rowCount();
    model->setRowCount(first + rows.size());
    for (int r = 0; r < rows.size(); ++r)
        writeRow(model, first + r, rows.at(r));
}

void StandardTreeView::updateTable(const QHash<QString, QVariant>& row)
{
    updateTable(QVector<QHash<QString, QVariant>>{row});
}

void StandardTreeView::updateColumn(const int& row, const QString& key, const QVariant& value)
{
    auto* model = qobject_cast<QStandardItemModel*>(m_view->model());
    const int column = m_keys.indexOf(key);
    if (!model || column < 0)
        return;
    setCellText(model, row, column, value.toString());
}

void StandardTreeView::clearTable()
{
    if (QAbstractItemModel* model = m_view->model())
        model->removeRows(0, model->rowCount());
}

void StandardTreeView::setColumnWidth(const QString& key, int width)
{
    const int column = m_keys.indexOf(key);
    if (column >= 0)
        m_view->setColumnWidth(column, width);
}

bool StandardTreeView::setHighlightColumnTracker(const QString& key)
{
    const int column = m_keys.indexOf(key);
    if (column < 0) {
        LOGE << "Column does not exist";
        return false;
    }
    m_view->setHighlightColumnTracker(column);
    return true;
}

void StandardTreeView::processKeySelect()
{
    QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection || !selection->currentIndex().isValid())
        return;
    const int row = selection->currentIndex().row();
    QVariantHash record;
    for (int c = 0; c < m_keys.size(); ++c)
        record.insert(m_keys.at(c), m_view->model()->index(row, c).data(Qt::DisplayRole));
    emit selectedRow(record);
}

void StandardTreeView::keyPressEvent(QKeyEvent* event)
{
    if (!takeReturnKey(event, [this] { processKeySelect(); }))
        QWidget::keyPressEvent(event);
}

bool StandardTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::FocusIn) {
        QAbstractItemModel* model = m_view->model();
        QItemSelectionModel* selection = m_view->selectionModel();
        if (model && model->rowCount() > 0 && selection && !selection->hasSelection())
            selectRow(m_view, model->index(0, 0));
    }
    followViewport(m_view, watched, event, [this] { processKeySelect(); });
    return QWidget::eventFilter(watched, event);
}
