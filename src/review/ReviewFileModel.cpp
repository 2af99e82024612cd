/*
 * Keeps a tree of nodes that only the GUI thread touches, and fills it by round trips to a worker.
 * requestListing() packs a folder's path and its present names into a Listing, listFolder() fills
 * that on the pool, and a queued call brings it back to listed(), which swaps the rows or merges
 * the differences. The children of a folder may outnumber its rows: `shown` grows as the view
 * scrolls or the current row moves. The selection is mirrored by path in m_SelectedPaths, from
 * which overlaps are found, while the flat file lists come from fresh walks of the disc.
 */
#include "review/ReviewFileModel.h"

#include "review/OffGuiThread.h"

#include "core/ClipsInProgress.h"
#include "fileoperations/UsbUtil.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "settings/Settings.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>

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

// The same four endings as isMediaName(), for the recursive walks. The two must change together,
// or a file would have a row but be missing from the lists, or the reverse. Name filters of a
// directory walk ignore letter case by default, which matches isMediaName().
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

// A folder or media file of the tree. A folder's entries are its
// children, in their order; `shown` of them are rows of the model.
struct ReviewFileModel::Node {
    QString name;
    QFileInfo info;
    bool dir = true;
    Node* parent = nullptr;
    // Its own place in the parent's `children`. indexOf() builds an index from it without a
    // search, so it has to be right again after each insertion or removal (renumber()).
    int row = 0;
    // Held by pointer so that a node keeps its address when the vector grows or shifts: the
    // model's indexes carry that address, and `byName` here and `parent` in the children point to
    // nodes too.
    std::vector<std::unique_ptr<Node>> children;
    QHash<QString, Node*> byName;
    // The first `shown` children are rows, the rest are known but hidden; it never exceeds the
    // number of children. It may only change between a begin and an end call of the model, as it
    // is what rowCount() answers.
    int shown = 0;
    bool listed = false;
    // A listing is under way; changed on the disc meanwhile, it runs again.
    bool listing = false;
    // However many changes are reported during one listing, they set this one flag and cost one
    // more listing.
    bool again = false;
};

// A folder's entries as a worker found them, sorted; for a folder listed
// before, also what changed since: the rows gone and the entries new.
struct ReviewFileModel::Listing {
    quint64 generation = 0;
    QString path;
    // Fixed when the listing is requested: a first listing has no earlier names to compare with,
    // so `gone` and `added` stay empty and all entries come in as new rows.
    bool first = true;
    bool exists = false;
    // The names of the folder's children at the request, hidden ones included, in row order.
    // Copied, as the worker must not read the nodes.
    QStringList before;
    std::vector<std::unique_ptr<Node>> entries;
    QHash<QString, Node*> byName;
    std::vector<int> gone; // rows of `before`, ascending
    std::vector<int> added; // places in `entries`, ascending
    FolderReader reader;
};

namespace {

// Folders first, then the names in natural order ("clip9" before
// "clip10"), letter case aside; names that compare equal so keep a fixed
// order, the same at each listing.
template <typename Entry>
void sortEntries(std::vector<Entry>& entries)
{
    // Numeric mode compares runs of digits by value. If the collator finds "Clip1" and "clip1"
    // equal, the plain comparison below puts "Clip1" first. mergeRows() depends on this order
    // being repeatable, since it places new entries among kept ones without sorting again.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries.begin(), entries.end(), [&collator](const Entry& a, const Entry& b) {
        if (a->dir != b->dir)
            return a->dir;
        const int order = collator.compare(a->name, b->name);
        return order != 0 ? order < 0 : a->name < b->name;
    });
}

} // namespace

// Runs on a pool thread. Once cancelled it stops early and leaves a partial result, which
// requestListing() then does not deliver. Folders are kept whatever their name, files only with a
// media ending.
void ReviewFileModel::listFolder(Listing& listing, const std::atomic<bool>& cancel)
{
    listing.exists = QFileInfo(listing.path).isDir();
    QFileInfoList found;
    if (listing.reader) {
        found = listing.reader(listing.path);
    } else {
        QDirIterator it(listing.path, QDir::AllEntries | QDir::NoDotAndDotDot);
        while (it.hasNext() && !cancel) {
            it.next();
            found << it.fileInfo();
        }
    }
    for (const QFileInfo& info : qAsConst(found)) {
        if (cancel)
            break;
        // A link is not listed: shown as the folder or file it points to,
        // a delete or export of it would reach the scanner's own
        // recordings from a stick.
        if (info.isSymLink())
            continue;
        auto node = std::make_unique<Node>();
        node->info = info;
        node->name = node->info.fileName();
        node->dir = node->info.isDir();
        if (!node->dir && !isMediaName(node->name))
            continue;
        // A clip being recorded is no file to review yet: it comes in once
        // the recorder is done with it (see the constructor).
        if (!node->dir && ClipsInProgress::Instance()->contains(info.absoluteFilePath()))
            continue;
        listing.entries.push_back(std::move(node));
    }
    sortEntries(listing.entries);
    // The rows are numbered after the sort, so replaceRows() can take the nodes over as they are.
    // If a name stands twice, the hash keeps just the later entry and ends up smaller than
    // `entries`; listed() recognises duplicates by that.
    listing.byName.reserve(int(listing.entries.size()));
    for (int row = 0; row < int(listing.entries.size()); ++row) {
        listing.entries[row]->row = row;
        listing.byName.insert(listing.entries[row]->name, listing.entries[row].get());
    }
    if (listing.first)
        return;
    // The two lists are compared by name. With a, b, d before and a, c, d now, `gone` becomes {1}
    // for b, a row of the old list, and `added` becomes {1} for c, a place in the new one.
    QSet<QString> before;
    before.reserve(listing.before.size());
    for (int row = 0; row < listing.before.size(); ++row) {
        before.insert(listing.before[row]);
        if (!listing.byName.contains(listing.before[row]))
            listing.gone.push_back(row);
    }
    for (int row = 0; row < int(listing.entries.size()); ++row)
        if (!before.contains(listing.entries[row]->name))
            listing.added.push_back(row);
}

ReviewFileModel::ReviewFileModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_Cancel(std::make_shared<std::atomic<bool>>(false))
    , m_Workers(new QThreadPool(this))
    , m_Watcher(new QFileSystemWatcher(this))
    , m_View(new QTreeView)
{
    m_Workers->setMaxThreadCount(2);
    auto relist = [this](const QString& path) {
        // Called for a changed directory and for a clip that starts or ends. Paths outside the
        // root, or of folders that were removed from the tree, find no node and are ignored.
        Node* folder = findNode(path);
        if (!folder || !folder->listed)
            return;
        if (folder->listing)
            folder->again = true;
        else
            requestListing(folder);
    };
    connect(m_Watcher, &QFileSystemWatcher::directoryChanged, this, relist);
    // The clip's folder does not change when a recording ends (the clip
    // took its name with its first index): its row comes and goes with
    // the recording. Queued: the tag writer lets the clip go on its thread.
    for (auto signal : {&ClipsInProgress::started, &ClipsInProgress::ended})
        connect(
            ClipsInProgress::Instance(), signal, this,
            [relist](const QString& clip) { relist(QFileInfo(clip).absolutePath()); }, Qt::QueuedConnection);
    // The root is set before the view gets the model, so the view starts on a model that already
    // has its root node. The first listing arrives later through the event loop.
    m_RootIndex = setRootPath(Settings::Instance()->getCurrentUserDirPath());
    m_View->setObjectName(QStringLiteral("ReviewFileView"));
    m_View->setModel(this);
    m_View->setRootIndex(m_RootIndex);
    m_View->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int column = 1; column <= 3; ++column)
        m_View->hideColumn(column);
    m_View->setHeaderHidden(true);
    // Every row is one line: the view measures one, not each row of a
    // season's folder at each scroll.
    m_View->setUniformRowHeights(true);
    // Fetched after setModel(), which gives the view a new selection model; connections made to an
    // earlier one would stay silent.
    m_Selection = m_View->selectionModel();
    m_View->installEventFilter(this);
    connect(m_Selection, &QItemSelectionModel::currentChanged, this, &ReviewFileModel::handleCurrentChanged);
    connect(m_Selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showRowsNear(current); });
    connect(m_View->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRowsOnScreen(); });
    connect(m_Selection, &QItemSelectionModel::selectionChanged, this, &ReviewFileModel::handleSelectionChanged);
}

// The order matters. The flag makes running walks stop soon, waitForDone() ensures that no worker
// still uses the model, and the view goes while the nodes its indexes point to are alive. Queued
// calls of listed() that have not run yet are dropped with the object.
ReviewFileModel::~ReviewFileModel()
{
    *m_Cancel = true;
    m_Workers->waitForDone();
    delete m_View;
}

// An invalid index stands for the root, as is usual in Qt models, so callers can pass a parent
// index without checking it first.
ReviewFileModel::Node* ReviewFileModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_Root.get();
}

QModelIndex ReviewFileModel::indexOf(Node* node) const
{
    return node == m_Root.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

// Built from the names up the tree, not stored in each node. With the root "/r", a node "b" in
// folder "a" gives "/r/a/b"; the root itself gives m_RootPath.
QString ReviewFileModel::pathOf(const Node* node) const
{
    QStringList names;
    for (; node && node != m_Root.get(); node = node->parent)
        names.prepend(node->name);
    return names.isEmpty() ? m_RootPath : m_RootPath + QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Goes down by name from the root and also finds children that are not shown yet, unlike index()
// by path. It starts no listing; a folder not listed has an empty `byName`, so the search ends
// there with null.
ReviewFileModel::Node* ReviewFileModel::findNode(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    if (clean == m_RootPath)
        return m_Root.get();
    if (!isAncestorPath(m_RootPath, clean))
        return nullptr;
    Node* node = m_Root.get();
    for (const QStringRef& name : clean.midRef(m_RootPath.size() + 1).split(QLatin1Char('/'))) {
        node = node->byName.value(name.toString());
        if (!node)
            return nullptr;
    }
    return node;
}

QModelIndex ReviewFileModel::index(int row, int column, const QModelIndex& parent) const
{
    Node* folder = nodeOf(parent);
    if (!folder || row < 0 || column != 0 || row >= folder->shown || parent.column() > 0)
        return QModelIndex();
    return createIndex(row, column, folder->children[size_t(row)].get());
}

// One call starts at most one listing. For "/r/a/b/c.mp4" with only "/r" listed, it requests "a"
// and returns an invalid index; a look-up after that listing gets as far as "b". The root's own
// path gives an invalid index too, which is also the index of the root.
QModelIndex ReviewFileModel::index(const QString& path, int column) const
{
    const QString clean = QDir::cleanPath(path);
    if (column != 0 || !isAncestorPath(m_RootPath, clean))
        return QModelIndex();
    // As a file system model does, a look-up lists the folders on its way.
    auto* self = const_cast<ReviewFileModel*>(this);
    Node* node = m_Root.get();
    for (const QStringRef& name : clean.midRef(m_RootPath.size() + 1).split(QLatin1Char('/'))) {
        if (!node->dir)
            return QModelIndex();
        if (!node->listed) {
            self->requestListing(node);
            return QModelIndex();
        }
        Node* child = node->byName.value(name.toString());
        // A child below the shown rows has no valid row for the view yet, so it counts as not
        // found.
        if (!child || child->row >= node->shown)
            return QModelIndex();
        node = child;
    }
    return indexOf(node);
}

QModelIndex ReviewFileModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    Node* folder = nodeOf(child)->parent;
    return folder ? indexOf(folder) : QModelIndex();
}

int ReviewFileModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : 1;
}

// True for an empty or unlisted folder as well: the view then offers to expand it, and that is
// what leads to its first listing.
bool ReviewFileModel::hasChildren(const QModelIndex& parent) const
{
    return parent.column() <= 0 && nodeOf(parent)->dir;
}

// False while a listing runs, so a view that asks repeatedly does not queue the same folder again.
bool ReviewFileModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* folder = nodeOf(parent);
    return parent.column() <= 0 && folder->dir && !folder->listed && !folder->listing;
}

void ReviewFileModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        requestListing(nodeOf(parent));
}

QFileInfo ReviewFileModel::fileInfo(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->info : QFileInfo();
}

QString ReviewFileModel::filePath(const QModelIndex& index) const
{
    return index.isValid() ? pathOf(nodeOf(index)) : QString();
}

void ReviewFileModel::setCurrentPath(const QString& path)
{
    // The row becomes current without being selected (NoUpdate), since the selection here is the
    // user's own choice of files. A path not shown yet is kept in m_CurrentPath, and listed()
    // tries it again when its folder comes in.
    const QModelIndex shown = index(path);
    m_CurrentPath = shown.isValid() ? QString() : QDir::cleanPath(path);
    if (shown.isValid())
        m_Selection->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
}

QString ReviewFileModel::rootPath() const
{
    return m_RootPath;
}

// Always returns the invalid index, which is the root's. The same path again changes nothing and
// lists nothing; a new one drops the whole tree, its watches and the pending current path.
QModelIndex ReviewFileModel::setRootPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (m_Root && clean == m_RootPath)
        return QModelIndex();
    *m_Cancel = true;
    // A new flag, not the old one set back: workers of the earlier root hold their own reference
    // to the old flag and must go on seeing it set. A result already queued by then is refused by
    // its generation.
    m_Cancel = std::make_shared<std::atomic<bool>>(false);
    ++m_Generation;
    m_CurrentPath.clear();
    if (!m_Watcher->directories().isEmpty())
        m_Watcher->removePaths(m_Watcher->directories());
    beginResetModel();
    m_Root = std::make_unique<Node>();
    m_RootPath = clean;
    endResetModel();
    requestListing(m_Root.get());
    emit rootPathChanged(m_RootPath);
    return QModelIndex();
}

void ReviewFileModel::requestListing(Node* folder)
{
    if (folder->listing)
        return;
    // Set here and cleared in listed(), so a folder has one listing under way at a time. That
    // keeps `before` true until the result arrives, as only listed() changes a folder's children.
    folder->listing = true;
    auto listing = std::make_shared<Listing>();
    listing->generation = m_Generation;
    listing->path = pathOf(folder);
    listing->first = !folder->listed;
    listing->reader = m_Reader;
    if (!listing->first) {
        listing->before.reserve(int(folder->children.size()));
        for (const auto& child : folder->children)
            listing->before << child->name;
    }
    // The worker gets copies of the shared pointers, so the Listing and the flag outlive a change
    // of root. It uses `this` only as the target of the queued call, which runs on the GUI thread.
    const std::shared_ptr<std::atomic<bool>> cancel = m_Cancel;
    m_Workers->start([this, listing, cancel] {
        listFolder(*listing, *cancel);
        if (!*cancel)
            QMetaObject::invokeMethod(
                this, [this, listing] { listed(listing); }, Qt::QueuedConnection);
    });
}

void ReviewFileModel::listed(const std::shared_ptr<Listing>& listing)
{
    if (listing->generation != m_Generation)
        return;
    // Looked up again by path, not kept as a pointer: the node may have been deleted while the
    // worker ran. If a new node took the same name meanwhile and requested nothing, its `listing`
    // is false and the result is dropped.
    Node* folder = findNode(listing->path);
    if (!folder || !folder->dir || !folder->listing)
        return;
    folder->listing = false;
    // Listed before its rows come in: a view asking for more in their
    // signals would otherwise start a second first listing, whose rows
    // replace these and take the current item and the selection with them.
    folder->listed = true;
    // More changed than a few screens of rows: the folder's rows anew. So
    // too when a name stands twice, before or now (a FAT stick with an
    // ASCII character set lists such names): rows found by name alone would
    // place new rows past the end of the old ones.
    const bool twice =
        listing->byName.size() != int(listing->entries.size()) || folder->byName.size() != int(folder->children.size());
    // For example, 150 gone and 51 added make 201, over the 200 of c_BatchRows, so the rows are
    // replaced. A merge keeps the nodes that stay, and with them the selection, the current row
    // and the listed subfolders; a replacement starts with new nodes throughout.
    if (listing->first || twice || listing->gone.size() + listing->added.size() > size_t(c_BatchRows))
        replaceRows(folder, *listing);
    else
        mergeRows(folder, *listing);
    if (listing->first && listing->exists)
        m_Watcher->addPath(listing->path);
    // Tried only after the rows are in, since index() cannot find the path before that.
    if (!m_CurrentPath.isEmpty() && QFileInfo(m_CurrentPath).path() == listing->path)
        setCurrentPath(m_CurrentPath);
    emit directoryLoaded(listing->path);
    if (folder->again) {
        folder->again = false;
        requestListing(folder);
    }
}

void ReviewFileModel::renumber(Node* folder, int from)
{
    for (size_t row = size_t(std::max(from, 0)); row < folder->children.size(); ++row)
        folder->children[row]->row = int(row);
}

void ReviewFileModel::replaceRows(Node* folder, Listing& listing)
{
    const QModelIndex parent = indexOf(folder);
    const int wasShown = folder->shown;
    // Holds the old nodes until endRemoveRows() is through, because indexes still in use during
    // the removal point to them.
    std::vector<std::unique_ptr<Node>> old;
    if (folder->shown > 0) {
        // The rows go before their entries do: the model's own look-ups
        // serve the view until the removal is done.
        beginRemoveRows(parent, 0, folder->shown - 1);
        old.swap(folder->children);
        folder->byName.clear();
        folder->shown = 0;
        endRemoveRows();
    }
    old.clear();
    folder->children = std::move(listing.entries);
    folder->byName = std::move(listing.byName);
    for (const auto& child : folder->children)
        child->parent = folder;
    // Shows at least one batch, and no fewer rows than before if there are enough entries, so a
    // user far down a folder does not lose that depth. With 500 entries and 400 shown before, 400
    // are shown again; with 120 entries, all 120.
    const int show = std::min(int(folder->children.size()), std::max(wasShown, int(c_BatchRows)));
    if (show > 0) {
        beginInsertRows(parent, 0, show - 1);
        folder->shown = show;
        endInsertRows();
    }
}

// Expects unique names, which listed() has checked, and a listing compared with exactly the
// present children. Removals come first: they leave the kept entries in the new order, and each
// insertion can then use its place in the new listing as its row.
void ReviewFileModel::mergeRows(Node* folder, Listing& listing)
{
    const QModelIndex parent = indexOf(folder);
    // The entries gone, a run of rows at a time from the bottom.
    for (int end = int(listing.gone.size()); end > 0;) {
        int begin = end - 1;
        while (begin > 0 && listing.gone[size_t(begin - 1)] == listing.gone[size_t(begin)] - 1)
            --begin;
        // The rows in `gone` count in the old list. Working from the bottom keeps the smaller
        // numbers valid: for {2, 3, 7}, row 7 goes first, then 2 to 3 as one run.
        const int first = listing.gone[size_t(begin)];
        const int last = listing.gone[size_t(end - 1)];
        // Only the shown part of a run is announced to the view. With 200 shown and rows 198 to
        // 205 gone, two rows are reported, eight nodes leave, and `shown` falls to 198.
        const int visible = std::max(0, std::min(last, folder->shown - 1) - first + 1);
        if (visible > 0)
            beginRemoveRows(parent, first, first + visible - 1);
        std::vector<std::unique_ptr<Node>> gone;
        for (int row = first; row <= last; ++row) {
            folder->byName.remove(folder->children[size_t(row)]->name);
            gone.push_back(std::move(folder->children[size_t(row)]));
        }
        folder->children.erase(folder->children.begin() + first, folder->children.begin() + last + 1);
        folder->shown -= visible;
        renumber(folder, first);
        if (visible > 0)
            endRemoveRows();
        end = begin;
    }
    // The new entries at their places in the listing's order, which the
    // entries kept share.
    for (size_t begin = 0; begin < listing.added.size();) {
        size_t end = begin + 1;
        while (end < listing.added.size() && listing.added[end] == listing.added[end - 1] + 1)
            ++end;
        const int first = listing.added[begin];
        const int count = int(end - begin);
        // New entries become rows if they fall among the shown ones, or if nothing is hidden, so
        // that an addition at the very end appears too. With 200 of 300 shown, an entry at 250
        // stays hidden, while one at 10 makes it 201 shown.
        const bool visible = first < folder->shown || folder->shown == int(folder->children.size());
        if (visible)
            beginInsertRows(parent, first, first + count - 1);
        std::vector<std::unique_ptr<Node>> added;
        for (size_t i = begin; i < end; ++i) {
            auto& entry = listing.entries[size_t(listing.added[i])];
            entry->parent = folder;
            folder->byName.insert(entry->name, entry.get());
            added.push_back(std::move(entry));
        }
        folder->children.insert(folder->children.begin() + first, std::make_move_iterator(added.begin()),
                                std::make_move_iterator(added.end()));
        if (visible)
            folder->shown += count;
        // Before endInsertRows(), whose listeners may ask for indexes of the shifted rows at once.
        renumber(folder, first);
        if (visible)
            endInsertRows();
        begin = end;
    }
}

QVariant ReviewFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node* node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->name;
    case Qt::DecorationRole:
        // Chosen by kind alone, so drawing a row needs no look at the file itself.
        return m_Icons.icon(node->dir ? QFileIconProvider::Folder : QFileIconProvider::File);
    default:
        return QVariant();
    }
}

int ReviewFileModel::listedRows(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : int(nodeOf(parent)->children.size());
}

int ReviewFileModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : nodeOf(parent)->shown;
}

void ReviewFileModel::showRowsNear(const QModelIndex& index)
{
    // Climbs to the root because an item inside an expanded folder can also be near the end of the
    // folders above. With 200 of 500 shown, row 179 changes nothing and row 180 brings the rows up
    // to 400.
    for (QModelIndex child = index; child.isValid(); child = child.parent()) {
        const QModelIndex parent = child.parent();
        Node* folder = nodeOf(parent);
        const int shown = folder->shown;
        const int all = int(folder->children.size());
        if (all <= shown || child.row() < shown - c_FetchMargin)
            continue;
        // The rows already shown keep their places: the next batch comes
        // after them.
        const int more = std::min(all, shown + c_BatchRows);
        beginInsertRows(parent, shown, more - 1);
        folder->shown = more;
        endInsertRows();
    }
}

void ReviewFileModel::showRowsOnScreen()
{
    // Walks from the top visible row to the bottom edge of the viewport, as several expanded
    // folders may have their ends on screen. The count bounds the walk, since showRowsNear() can
    // add rows below while it goes on.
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
    // Cleared before the model is reset, while the selected indexes still have their nodes and
    // listeners can be told. The selection model's own reset emits no signal, so m_SelectedPaths
    // would otherwise keep paths of the old root.
    m_Selection->clear();
    m_SelectedPaths.clear();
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
    // With no stick mounted the root stays, but its path is announced again so that listeners can
    // fall back to what is really shown.
    if (mount.isNull()) {
        emit rootPathChanged(rootPath());
        return;
    }
    m_Selection->clear();
    m_SelectedPaths.clear();
    m_RootIndex = setRootPath(mount);
    m_View->setRootIndex(m_RootIndex);
}

void ReviewFileModel::handleCurrentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    emit currentChanged(current.isValid() ? fileInfo(current) : QFileInfo(),
                        previous.isValid() ? fileInfo(previous) : QFileInfo());
}

// Keeps m_SelectedPaths equal to the selection. Rows about to be removed can still be looked up
// here, as the model deletes their nodes only after the removal was announced. Persistent indexes
// are stored because later insertions shift the rows.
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
    // deselectOverlapping() changes the selection and so calls this slot again from within. The
    // nested calls still update m_SelectedPaths but stop before the signal, so listeners get one
    // selectionChanged with the final set.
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
    // Collected first and deselected afterwards: each deselection removes entries from
    // m_SelectedPaths, which would break an iteration still going over it.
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
    return QAbstractItemModel::eventFilter(watched, event);
}

void ReviewFileModel::addFilesUnder(const QString& folder, QList<QFileInfo>& files) const
{
    files << listUnder(folder);
}

QList<QFileInfo> ReviewFileModel::listUnder(const QString& folder) const
{
    // A season of recordings takes the walk well past a frame.
    QList<QFileInfo> files; // the walker's until it is done
    // Atomic because the progress text reads it while the walker counts. The list itself is not
    // read until the walk is over; the lambdas refer to locals of this function, so the call must
    // not return before they are finished.
    std::atomic<int> found{0};
    const QStringList filters = mediaFilters();
    runOffGuiThread(
        [&files, &found, &folder, &filters] {
            // Links neither walked into nor listed, as in the browser.
            QDirIterator it(folder, filters, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
            const ClipsInProgress& recording = *ClipsInProgress::Instance();
            while (it.hasNext()) {
                it.next();
                if (recording.contains(it.filePath()))
                    continue;
                files << it.fileInfo();
                ++found;
            }
        },
        m_View->window(), QStringLiteral("Listing files"),
        [&found] { return QStringLiteral("%1 files").arg(found.load()); });
    return files;
}

// A folder stands for all media files below it, shown or not, found by a new walk; a file stands
// for itself. An entry that is neither gives an empty list.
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
    // A file reached through two selected rows is returned once, at its first place.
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

// Walks on the calling thread, but only until enough files are found: with `atLeast` 2 it stops at
// the second. Clips being recorded do not count, and zero or less is true without a look at the
// entries.
bool ReviewFileModel::hasFiles(int atLeast) const
{
    QDirIterator it(rootPath(), mediaFilters(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const ClipsInProgress& recording = *ClipsInProgress::Instance();
    for (int seen = 0; seen < atLeast;) {
        if (!it.hasNext())
            return false;
        if (!recording.contains(it.next()))
            ++seen;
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
