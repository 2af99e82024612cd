#include "review/ReviewFileModel.h"

#include "review/OffGuiThread.h"

#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "settings/Settings.h"

#include <QDirIterator>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace {

QString aiDataDir()
{
    return QString::fromStdString(quellmar::rootPath(quellmar::c_AiDataDir));
}

// Rows left below the current or the last one on screen before a folder
// shows its next batch, so that Down never reaches an end that is not one.
constexpr int c_FetchMargin = 20;

} // namespace

QStringList ReviewFileModel::mediaFilters()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.bmp"), QStringLiteral("*.mp4")};
}

bool ReviewFileModel::isMediaName(const QString& name)
{
    for (QLatin1String suffix :
         {QLatin1String(".jpg"), QLatin1String(".png"), QLatin1String(".bmp"), QLatin1String(".mp4")})
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

ReviewFileModel::ReviewFileModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_Files(new QFileSystemModel(this))
    , m_View(new QTreeView)
{
    // The entries keep the listing's order; a name does not change under
    // an entry, so only new rows are looked at.
    setDynamicSortFilter(false);
    setSourceModel(m_Files);
    connect(m_Files, &QFileSystemModel::rootPathChanged, this, &ReviewFileModel::rootPathChanged);
    connect(m_Files, &QFileSystemModel::directoryLoaded, this, &ReviewFileModel::directoryLoaded);
    m_RootIndex = setRootPath(Settings::Instance()->getCurrentUserDirPath());
    m_View->setObjectName(QStringLiteral("ReviewFileView"));
    m_View->setModel(this);
    m_View->setRootIndex(m_RootIndex);
    m_View->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int column = 1; column <= 3; ++column)
        m_View->hideColumn(column);
    m_View->setHeaderHidden(true);
    m_Selection = m_View->selectionModel();
    m_View->installEventFilter(this);
    connect(m_Selection, &QItemSelectionModel::currentChanged, this, &ReviewFileModel::handleCurrentChanged);
    connect(m_Selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showRowsNear(current); });
    connect(m_View->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRowsOnScreen(); });
    connect(m_Selection, &QItemSelectionModel::selectionChanged, this, &ReviewFileModel::handleSelectionChanged);
}

ReviewFileModel::~ReviewFileModel()
{
    delete m_View;
}

bool ReviewFileModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex entry = m_Files->index(sourceRow, 0, sourceParent);
    return m_Files->isDir(entry) || isMediaName(m_Files->fileName(entry));
}

QModelIndex ReviewFileModel::index(const QString& path, int column) const
{
    return mapFromSource(m_Files->index(path, column));
}

QFileInfo ReviewFileModel::fileInfo(const QModelIndex& index) const
{
    return m_Files->fileInfo(mapToSource(index));
}

QString ReviewFileModel::filePath(const QModelIndex& index) const
{
    return m_Files->filePath(mapToSource(index));
}

QString ReviewFileModel::rootPath() const
{
    return m_Files->rootPath();
}

QModelIndex ReviewFileModel::setRootPath(const QString& path)
{
    return mapFromSource(m_Files->setRootPath(path));
}

QVariant ReviewFileModel::data(const QModelIndex& index, int role) const
{
    return QSortFilterProxyModel::data(index, role);
}

int ReviewFileModel::listedRows(const QModelIndex& parent) const
{
    return QSortFilterProxyModel::rowCount(parent);
}

int ReviewFileModel::rowCount(const QModelIndex& parent) const
{
    const int all = listedRows(parent);
    if (all <= c_BatchRows || parent.column() > 0)
        return all;
    return std::min(all, m_ShownRows.value(filePath(parent), c_BatchRows));
}

void ReviewFileModel::showRowsNear(const QModelIndex& index)
{
    for (QModelIndex child = index; child.isValid(); child = child.parent()) {
        const QModelIndex folder = child.parent();
        const int shown = rowCount(folder);
        const int all = listedRows(folder);
        if (all <= shown || child.row() < shown - c_FetchMargin)
            continue;
        // The rows already shown keep their places: nothing moves but the end.
        emit layoutAboutToBeChanged({QPersistentModelIndex(folder)}, QAbstractItemModel::VerticalSortHint);
        m_ShownRows.insert(filePath(folder), std::min(all, shown + c_BatchRows));
        emit layoutChanged({QPersistentModelIndex(folder)}, QAbstractItemModel::VerticalSortHint);
    }
}

void ReviewFileModel::showRowsOnScreen()
{
    const int height = m_View->viewport()->height();
    QModelIndex row = m_View->indexAt(QPoint(0, 0));
    for (int seen = 0; row.isValid() && seen < c_BatchRows; ++seen) {
        if (m_View->visualRect(row).top() > height)
            break;
        showRowsNear(row);
        row = m_View->indexBelow(row);
    }
}

void ReviewFileModel::changeRoot(const QString& path)
{
    m_Selection->clear();
    m_SelectedPaths.clear();
    m_ShownRows.clear();
    m_RootIndex = setRootPath(path);
    m_View->setRootIndex(index(path));
}

void ReviewFileModel::setUserDir()
{
    changeRoot(Settings::Instance()->getCurrentUserDirPath());
}

void ReviewFileModel::setAiDir()
{
    changeRoot(aiDataDir());
}

void ReviewFileModel::setUsbDir()
{
    const QString mount = UsbUtil::getUsbMountPoint();
    if (mount.isNull()) {
        emit rootPathChanged(rootPath());
        return;
    }
    m_Selection->clear();
    m_SelectedPaths.clear();
    m_ShownRows.clear();
    m_RootIndex = setRootPath(mount);
    m_View->setRootIndex(m_RootIndex);
}

void ReviewFileModel::handleCurrentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    emit currentChanged(current.isValid() ? fileInfo(current) : QFileInfo(),
                        previous.isValid() ? fileInfo(previous) : QFileInfo());
}

void ReviewFileModel::trackSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    for (const QItemSelectionRange& range : deselected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex first = index(row, 0, range.parent());
            if (!m_Selection->isRowSelected(row, range.parent()))
                m_SelectedPaths.remove(filePath(first));
        }
    }
    for (const QItemSelectionRange& range : selected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex first = index(row, 0, range.parent());
            m_SelectedPaths.insert(filePath(first), QPersistentModelIndex(first));
        }
    }
}

void ReviewFileModel::handleSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    trackSelection(selected, deselected);
    if (m_Adjusting)
        return;
    m_Adjusting = true;
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            deselectOverlapping(index(row, 0, range.parent()));
    m_Adjusting = false;
    QFileInfoList files;
    files.reserve(m_SelectedPaths.size());
    for (auto it = m_SelectedPaths.cbegin(); it != m_SelectedPaths.cend(); ++it)
        files << QFileInfo(it.key());
    emit selectionChanged(files);
}

bool ReviewFileModel::isAncestorPath(const QString& ancestor, const QString& path)
{
    return path.startsWith(ancestor + QLatin1Char('/'));
}

void ReviewFileModel::deselectOverlapping(const QModelIndex& index)
{
    const QString chosen = filePath(index);
    QList<QPersistentModelIndex> overlapping;
    // The selected folders above it...
    for (int cut = chosen.lastIndexOf(QLatin1Char('/')); cut > 0; cut = chosen.lastIndexOf(QLatin1Char('/'), cut - 1)) {
        const auto above = m_SelectedPaths.constFind(chosen.left(cut));
        if (above != m_SelectedPaths.cend())
            overlapping << *above;
    }
    // ...and whatever is selected inside it: the paths that sort right
    // after "<chosen>/".
    const QString inside = chosen + QLatin1Char('/');
    for (auto it = m_SelectedPaths.lowerBound(inside); it != m_SelectedPaths.cend() && it.key().startsWith(inside);
         ++it)
        overlapping << *it;
    for (const QPersistentModelIndex& other : qAsConst(overlapping))
        if (other.isValid())
            m_Selection->select(QModelIndex(other), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

bool ReviewFileModel::handleKeyPressed(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return) {
        const QModelIndex current = m_View->currentIndex();
        const QFileInfo info = current.isValid() ? fileInfo(current) : QFileInfo();
        if (current.isValid() && (info.isFile() || info.isDir()))
            m_Selection->select(current, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    }
    return false;
}

bool ReviewFileModel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_View && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return) {
            // The view's own Return would toggle again (multiple selection):
            // Select toggles once, here.
            handleKeyPressed(key);
            return true;
        }
        handleKeyPressed(key);
    }
    return QSortFilterProxyModel::eventFilter(watched, event);
}

void ReviewFileModel::addFilesUnder(const QString& folder, QList<QFileInfo>& files) const
{
    files << listUnder(folder);
}

QList<QFileInfo> ReviewFileModel::listUnder(const QString& folder) const
{
    // A season of recordings takes the walk well past a frame.
    QList<QFileInfo> files; // the walker's until it is done
    std::atomic<int> found{0};
    const QStringList filters = mediaFilters();
    runOffGuiThread(
        [&files, &found, &folder, &filters] {
            QDirIterator it(folder, filters, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                files << it.fileInfo();
                ++found;
            }
        },
        m_View->window(), QStringLiteral("Listing files"),
        [&found] { return QStringLiteral("%1 files").arg(found.load()); });
    return files;
}

QList<QFileInfo> ReviewFileModel::expand(const QModelIndex& index) const
{
    QList<QFileInfo> files;
    if (!index.isValid())
        return files;
    const QFileInfo info = fileInfo(index);
    if (info.isDir())
        addFilesUnder(info.absoluteFilePath(), files);
    else if (info.isFile())
        files << info;
    return files;
}

QFileInfo ReviewFileModel::getCurrentFile() const
{
    const QModelIndex current = m_View->currentIndex();
    return current.isValid() ? fileInfo(current) : QFileInfo();
}

QList<QFileInfo> ReviewFileModel::getCurrentFiles() const
{
    return expand(m_View->currentIndex());
}

QList<QFileInfo> ReviewFileModel::getSelectedFiles() const
{
    QList<QFileInfo> files;
    QSet<QString> seen;
    for (const QModelIndex& index : m_Selection->selectedRows(0)) {
        for (const QFileInfo& info : expand(index)) {
            if (seen.contains(info.absoluteFilePath()))
                continue;
            seen.insert(info.absoluteFilePath());
            files << info;
        }
    }
    return files;
}

bool ReviewFileModel::hasFiles(int atLeast) const
{
    QDirIterator it(rootPath(), mediaFilters(), QDir::Files, QDirIterator::Subdirectories);
    for (int seen = 0; seen < atLeast; ++seen) {
        if (!it.hasNext())
            return false;
        it.next();
    }
    return true;
}

QList<QFileInfo> ReviewFileModel::getAllFiles() const
{
    return listUnder(rootPath());
}

bool ReviewFileModel::isLocalSelected() const
{
    const QString root = rootPath();
    return root.startsWith(Settings::Instance()->getCurrentUserDirPath()) || root.startsWith(aiDataDir());
}

bool ReviewFileModel::isSelectionEmpty() const
{
    return !m_Selection->hasSelection();
}
