/*
 * Lets the user mark files in a tree, choose an owner and one of its patients, and move the marked
 * files into that patient's folder. The marks live in m_Highlighted and are mirrored in the tree.
 * setOwnerBox() fills the boxes, so the database or the patient list has to be set before it; from
 * a database they fill window by window as the user nears the end. A move first makes its checks
 * and plans the destinations, then runs the metadata dialog and, once that is accepted, the
 * transfer dialog.
 */
#include "patientdialogs/AddPatientFilesDialog.h"

#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/MediaMetadataManager.h"
#include "input/BaseComboBox.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/TransferFilesDialog.h"
#include "settings/Settings.h"
#include "settingsdialogs/MediaMetadataUpdateDialog.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/TreeViews.h"

#include <QCloseEvent>
#include <QDirIterator>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

#include <limits>

namespace {

void warn(QWidget* parent, const QString& title, const QString& text)
{
    StaticMessageBox::showWarning(title, text, parent, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

// The rule of a patient's folder name: one plain folder name.
bool isPatientFolderName(const QString& name)
{
    // moveButtonClicked() appends the name to Patients/, so an empty name or a single dot would
    // mean that folder itself, two dots would climb out of it and a slash would reach a folder
    // further down.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
        !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The items one read from the database brings: a few screens of the box's
// list, a few milliseconds of SQLite at any size of the herd.
constexpr int c_WindowRows = 200;
// Items left below the current one or the scrolled-to end before the next
// window is read, so that a step or Down never reaches a last item that is
// not the last one.
constexpr int c_FetchMargin = 20;

} // namespace

AddPatientFilesDialog::AddPatientFilesDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
    , m_FileTree(new FileSystemTreeView(title, this))
    , m_PatientBox(new BaseComboBox(QStringLiteral("patient"), QStringList(), this))
    , m_OwnerBox(new BaseComboBox(QStringLiteral("owner"), QStringList(), this))
    , m_MoveButton(new BasePushButton(QStringLiteral("Move"), this))
    , m_NavGrid(new GridNavigationController(this))
{
    setObjectName(QStringLiteral("AddPatientFilesDialog"));
    m_PatientBox->setObjectName(QStringLiteral("patient"));
    m_OwnerBox->setObjectName(QStringLiteral("owner"));
    m_FileTree->showFiles(Settings::Instance()->getCurrentUserDirPath(), false);
    const int height = std::max(
        {m_OwnerBox->sizeHint().height(), m_PatientBox->sizeHint().height(), m_MoveButton->sizeHint().height()});
    for (QWidget* widget :
         {static_cast<QWidget*>(m_OwnerBox), static_cast<QWidget*>(m_PatientBox), static_cast<QWidget*>(m_MoveButton)})
        widget->setFixedHeight(height);
    m_OwnerBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_PatientBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_MoveButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    auto* ownerColumn = new QVBoxLayout;
    ownerColumn->setContentsMargins(0, 0, 0, 0);
    ownerColumn->setSpacing(4);
    ownerColumn->addWidget(new QLabel(QStringLiteral("Move to:"), this));
    ownerColumn->addWidget(new QLabel(QStringLiteral("Owner"), this));
    ownerColumn->addWidget(m_OwnerBox);
    auto* patientColumn = new QVBoxLayout;
    patientColumn->setContentsMargins(0, 0, 0, 0);
    patientColumn->setSpacing(4);
    patientColumn->addWidget(new QLabel(QStringLiteral("Patient"), this));
    patientColumn->addWidget(m_PatientBox);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addLayout(ownerColumn);
    row->addLayout(patientColumn);
    auto* container = new QWidget(this);
    auto* bottom = new QVBoxLayout(container);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(4);
    bottom->addLayout(row);
    bottom->addWidget(m_MoveButton);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Move from:"), this), 0, 0, 1, 2);
    grid->addWidget(m_FileTree, 1, 0, 1, 2);
    grid->addWidget(container, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    addToContentLayout(grid);

    connect(m_FileTree, &FileSystemTreeView::selectedFiles, this, &AddPatientFilesDialog::handleSelectedFiles);
    connect(m_OwnerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AddPatientFilesDialog::setPatientBox);
    QWidget* mainWindow = KitServices::Instance()->mainWindow();
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    // Only a dialog opened on the main window takes over its bottom bar. Then Move sits on the bar
    // and the dialog's own button is hidden; otherwise that button is connected below, so there is
    // one way to start a move.
    if (mainWindow && parent == mainWindow) {
        m_MainWindow = mainWindow;
        if (bar) {
            auto* move = new QAction(QStringLiteral("Move"));
            connect(move, &QAction::triggered, this, &AddPatientFilesDialog::moveButtonClicked);
            QList<QAction*> actions{move};
            while (actions.size() < bar->getButtonCount())
                actions << nullptr;
            bar->pushActionList(actions);
            m_BarPushed = true;
            m_MoveButton->hide();
        }
    }
    if (!m_BarPushed)
        connect(m_MoveButton, &QPushButton::clicked, this, &AddPatientFilesDialog::moveButtonClicked);
    // Each box can near its end in three ways: a new current item, a scrolled list and a cursor
    // moved in the open list. The selection model is the view's present one, so a model set later
    // would need connecting again.
    for (BaseComboBox* box : {m_OwnerBox, m_PatientBox}) {
        const auto near = [this, box] { fetchWhenNearTheEnd(box); };
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, near);
        connect(box->view()->verticalScrollBar(), &QScrollBar::valueChanged, this, near);
        connect(box->view()->selectionModel(), &QItemSelectionModel::currentChanged, this, near);
    }
    // Called after the button may have been hidden, since the grid and the tab order leave a
    // hidden Move out.
    setupNavGrid();
}

AddPatientFilesDialog::~AddPatientFilesDialog() = default;

MediaMetadataUpdateDialog* AddPatientFilesDialog::metadataDialog() const
{
    return m_MetadataDialog;
}

TransferFilesDialog* AddPatientFilesDialog::transferDialog() const
{
    return m_TransferDialog;
}

void AddPatientFilesDialog::setupNavGrid()
{
    QWidget* tree = m_FileTree->getTreeView();
    QVector<QVector<QWidget*>> grid;
    grid.append(QVector<QWidget*>{tree, tree});
    grid.append(QVector<QWidget*>{m_OwnerBox, m_PatientBox});
    // isVisibleTo() tells whether the button would show with the dialog; isVisible() would be
    // false here, as the dialog itself is not shown yet in its constructor.
    const bool moveShown = m_MoveButton->isVisibleTo(this);
    if (moveShown)
        grid.append(QVector<QWidget*>{m_MoveButton, m_MoveButton});
    QWidget* back = getBackButton();
    if (back)
        grid.append(QVector<QWidget*>{back, back});
    m_NavGrid->setGrid(grid);
    BaseTreeView* view = m_FileTree->getTreeView();
    m_NavGrid->addPassThrough(
        view, [view](int key) { return view->canMoveVertically(key) || view->canMoveHorizontally(key); });
    QWidget* previous = tree;
    for (QWidget* widget : {static_cast<QWidget*>(m_OwnerBox), static_cast<QWidget*>(m_PatientBox),
                            moveShown ? static_cast<QWidget*>(m_MoveButton) : nullptr, back}) {
        if (!widget)
            continue;
        setTabOrder(previous, widget);
        previous = widget;
    }
    m_FileTree->setFocus(Qt::TabFocusReason);
}

void AddPatientFilesDialog::setAllPatientList(const QVector<QHash<QString, QVariant>>& list)
{
    m_Patients = list;
}

void AddPatientFilesDialog::setPatientDatabase(PatientDatabaseManager* database)
{
    m_Database = database;
}

void AddPatientFilesDialog::setOwnerBox()
{
    if (m_Database) {
        // clear() signals an index change, which reaches fetchWhenNearTheEnd(). With the flag
        // still true that would fetch from the old position into the box being reset.
        m_MoreOwners = false;
        m_OwnerBox->clear();
        // The lowest possible value, so the first window starts with the first row.
        m_LastOwnerKey = std::numeric_limits<qint64>::min();
        m_MoreOwners = true;
        fetchMoreOwners();
        // The index change of the first added owner fills the patient box already, but an owner
        // box that was empty and stays empty signals nothing.
        setPatientBox();
        return;
    }
    m_OwnerBox->clear();
    QSet<QString> seen;
    for (const auto& record : qAsConst(m_Patients)) {
        const QString owner = record.value(ExamInfoTable::PATIENT_OWNER_STRING).toString();
        if (seen.contains(owner))
            continue;
        seen.insert(owner);
        m_OwnerBox->addItem(owner);
    }
    setPatientBox();
}

void AddPatientFilesDialog::setPatientBox()
{
    // Turned off before clear() for the same reason as in setOwnerBox(); with no owner it stays
    // off and the box stays empty.
    m_MorePatients = false;
    m_PatientBox->clear();
    const QString owner = m_OwnerBox->currentText();
    if (owner.isEmpty())
        return;
    if (m_Database) {
        m_LastPatientKey = std::numeric_limits<qint64>::min();
        m_MorePatients = true;
        fetchMorePatients();
        return;
    }
    // The whole record travels as the item's data, because moveButtonClicked() builds the metadata
    // tags from it.
    for (const auto& record : qAsConst(m_Patients))
        if (record.value(ExamInfoTable::PATIENT_OWNER_STRING).toString() == owner)
            m_PatientBox->addItem(record.value(ExamInfoTable::PATIENT_NAME_STRING).toString(), QVariantHash(record));
}

void AddPatientFilesDialog::fetchMoreOwners()
{
    if (!m_Database || !m_MoreOwners || m_FetchingOwners)
        return;
    // Adding the first item to an empty box changes its index, and the signal comes back here
    // through fetchWhenNearTheEnd(); the flag stops that nested fetch.
    m_FetchingOwners = true;
    const PatientDatabaseManager::Rows window = m_Database->ownersPage(m_LastOwnerKey, c_WindowRows);
    // A full window means there may be more. 450 owners come as 200, 200 and 50, and the 50 ends
    // the reading; 400 need a third, empty window to end it.
    m_MoreOwners = window.size() == c_WindowRows;
    if (!window.isEmpty())
        m_LastOwnerKey = window.last().value(SqlDatabase::KEYID_STRING).toLongLong();
    for (const auto& row : window)
        m_OwnerBox->addItem(row.value(ExamInfoTable::PATIENT_OWNER_STRING).toString());
    m_FetchingOwners = false;
}

void AddPatientFilesDialog::fetchMorePatients()
{
    if (!m_Database || !m_MorePatients || m_FetchingPatients)
        return;
    m_FetchingPatients = true;
    // The owner is taken from the box at each fetch. That fits m_LastPatientKey because a change
    // of owner runs setPatientBox(), which starts the keys afresh.
    const PatientDatabaseManager::Rows window =
        m_Database->searchPage({{ExamInfoTable::PATIENT_OWNER_STRING, m_OwnerBox->currentText()}}, SqlDatabase::Exact,
                               m_LastPatientKey, c_WindowRows);
    m_MorePatients = window.size() == c_WindowRows;
    if (!window.isEmpty())
        m_LastPatientKey = window.last().value(SqlDatabase::KEYID_STRING).toLongLong();
    for (const auto& record : window)
        m_PatientBox->addItem(record.value(ExamInfoTable::PATIENT_NAME_STRING).toString(), QVariantHash(record));
    m_FetchingPatients = false;
}

void AddPatientFilesDialog::fetchWhenNearTheEnd(BaseComboBox* box)
{
    if (box == m_OwnerBox ? (m_FetchingOwners || !m_MoreOwners) : (m_FetchingPatients || !m_MorePatients))
        return;
    QAbstractItemView* list = box->view();
    // In the open list the cursor moves apart from the chosen item, so the further of the two
    // counts. Of 200 items, row 180 is the first to ask for more.
    const int last = std::max(box->currentIndex(), list->currentIndex().row());
    const QScrollBar* bar = list->verticalScrollBar();
    const bool nearCurrent = last >= box->count() - c_FetchMargin;
    // Scrolling alone need not move either index, so the bar is asked too: with a maximum of 186
    // and a page of 14 the fetch starts at 172. A maximum of 0 means there is nothing to scroll
    // and is left out, as it would otherwise count as the end.
    const bool nearScrolled =
        list->isVisible() && bar->maximum() > 0 && bar->value() >= bar->maximum() - bar->pageStep();
    if (!nearCurrent && !nearScrolled)
        return;
    if (box == m_OwnerBox)
        fetchMoreOwners();
    else
        fetchMorePatients();
}

void AddPatientFilesDialog::handleSelectedFiles(const QString& filePath)
{
    if (QFileInfo(filePath).isDir())
        handleDirectory(filePath);
    else
        handleFile(filePath);
}

void AddPatientFilesDialog::handleFile(const QString& path)
{
    updateHighlight(path, !m_Highlighted.contains(path));
    pruneHighlightedDirectoriesWithoutFiles();
}

void AddPatientFilesDialog::handleDirectory(const QString& path)
{
    // The folder's own state decides for everything below it: if it was unmarked, files already
    // marked stay marked rather than being flipped one by one.
    const bool highlighted = !m_Highlighted.contains(path);
    updateHighlight(path, highlighted);
    QDirIterator it(path, QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        updateHighlight(it.next(), highlighted);
    pruneHighlightedDirectoriesWithoutFiles();
}

void AddPatientFilesDialog::updateHighlight(const QString& path, const bool& highlighted)
{
    // The set and the tree are changed together here, so the marks shown are the ones a move works
    // from.
    if (highlighted)
        m_Highlighted.insert(path);
    else
        m_Highlighted.remove(path);
    m_FileTree->highlightFile(path, highlighted);
}

// After this a folder is marked only if a marked file lies somewhere below it, at any depth. Paths
// that no longer exist fall into neither list.
void AddPatientFilesDialog::pruneHighlightedDirectoriesWithoutFiles()
{
    QStringList files;
    QStringList folders;
    for (const QString& path : qAsConst(m_Highlighted)) {
        const QFileInfo info(path);
        if (info.isFile())
            files << QDir::cleanPath(path);
        else if (info.isDir())
            folders << QDir::cleanPath(path);
    }
    // The loop runs over a copy, since updateHighlight() removes from m_Highlighted, which must
    // not change while it is iterated.
    for (const QString& folder : qAsConst(folders)) {
        // The slash keeps /a/b from claiming a file in /a/bc.
        const QString prefix = folder + QLatin1Char('/');
        const bool holdsFile = std::any_of(files.cbegin(), files.cend(),
                                           [&prefix](const QString& file) { return file.startsWith(prefix); });
        if (!holdsFile)
            updateHighlight(folder, false);
    }
}

void AddPatientFilesDialog::clearHighlightedFiles()
{
    m_Highlighted.clear();
    m_FileTree->clearHighlightedFiles();
}

QStringList AddPatientFilesDialog::getHighlightedFilesPath() const
{
    QStringList files;
    // Folder marks are for display: the files below have marks of their own, so only files are
    // returned, and those deleted meanwhile drop out. The order is the set's and not fixed.
    for (const QString& path : m_Highlighted)
        if (QFileInfo(path).isFile())
            files << path;
    return files;
}

bool AddPatientFilesDialog::isDateFolderName(const QString& name) const
{
    // Eight digits are enough, so 99999999 counts too; no calendar is consulted.
    return name.size() == 8 && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isDigit(); });
}

QString AddPatientFilesDialog::getDestinationBasePath(const QDir& patientDir) const
{
    QString path = QDir::cleanPath(patientDir.absolutePath());
    if (isDateFolderName(QFileInfo(path).fileName()))
        path = QFileInfo(path).absolutePath();
    return path;
}

void AddPatientFilesDialog::rollBack(QStringList& createdDirs)
{
    // rmdir() removes empty folders only, so one that has received files in the meantime stays.
    for (const QString& dir : qAsConst(createdDirs))
        QDir().rmdir(dir);
    createdDirs.clear();
}

// Plans the whole move before a file is touched: one unsuitable file refuses them all, and the
// folders created up to then are removed again. On success createdDirs tells the caller what to
// remove if the metadata step fails.
bool AddPatientFilesDialog::buildFileToDestinationPathMap(const QStringList& files, const QString& basePath,
                                                          QHash<QString, QString>& destinationByFile,
                                                          QStringList& createdDirs)
{
    createdDirs.clear();
    QHash<QString, QSet<QString>> known;
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString parent = info.absoluteDir().dirName();
        // A file out of a date folder keeps that folder's name below basePath, such as
        // basePath/99999999; any other goes into basePath itself.
        const QString destination =
            QDir::cleanPath(isDateFolderName(parent) ? QDir(basePath).filePath(parent) : basePath);
        if (!QFileInfo(destination).isDir()) {
            if (!QDir().mkpath(destination)) {
                LOGW << "Could not create destination path: " << destination;
                warn(this, QStringLiteral("Invalid Destination Folder"),
                     QStringLiteral("Could not create the destination folder for the selected patient."));
                rollBack(createdDirs);
                return false;
            }
            createdDirs << destination;
        }
        destinationByFile.insert(file, destination);
        // Each destination is listed from disk once. The names planned so far are added below, so
        // two selected files of the same name that head for one destination are refused as well.
        if (!known.contains(destination)) {
            const QStringList names = QDir(destination).entryList(QDir::Files | QDir::NoDotAndDotDot);
            known.insert(destination, QSet<QString>(names.cbegin(), names.cend()));
        }
        // Asked before the name check, which would find the file itself in the listing and report
        // a duplicate.
        if (QDir::cleanPath(info.absolutePath()) == destination) {
            LOGW << "Cannot move file to the same destination path: " << file;
            warn(this, QStringLiteral("Invalid File Selection"),
                 QStringLiteral("One or more selected files are already in the destination folder."));
            rollBack(createdDirs);
            return false;
        }
        if (known[destination].contains(info.fileName())) {
            LOGW << "Cannot move file with duplicated name: " << file << " destination: " << destination;
            warn(this, QStringLiteral("Duplicated File Name"),
                 QStringLiteral("One or more selected files already exist in the destination folder."));
            rollBack(createdDirs);
            return false;
        }
        known[destination].insert(info.fileName());
    }
    return true;
}

void AddPatientFilesDialog::buildTransferPathLists(const QStringList& files,
                                                   const QHash<QString, QString>& destinationByFile,
                                                   QStringList& sources, QStringList& destinations) const
{
    sources.clear();
    destinations.clear();
    sources.reserve(files.size());
    destinations.reserve(files.size());
    // Both lists follow files, so entry i of one belongs to entry i of the other; the hash has no
    // order to rely on.
    for (const QString& file : files) {
        sources << file;
        destinations << destinationByFile.value(file);
    }
}

void AddPatientFilesDialog::moveButtonClicked()
{
    if (m_MetadataDialog || m_TransferDialog) {
        LOGW << "File transfer is running";
        return;
    }
    if (m_Highlighted.isEmpty()) {
        LOGW << "No files were selected for move";
        warn(this, QStringLiteral("No Files Selected"), QStringLiteral("Please, select files and try again!"));
        return;
    }
    const QString patientName = m_PatientBox->currentText();
    const QString ownerName = m_OwnerBox->currentText();
    const QDir patientDir(QDir(Settings::Instance()->getCurrentUserDirPath())
                              .absoluteFilePath(QStringLiteral("Patients/") + patientName));
    // The name is tested before exists() because an empty one leads to the Patients folder itself,
    // which may well exist.
    if (!isPatientFolderName(patientName) || !patientDir.exists()) {
        LOGW << "Invalid Patient!";
        warn(this, QStringLiteral("Invalid Selected Patient"), QStringLiteral("Please, select a patient!"));
        return;
    }
    const QStringList files = getHighlightedFilesPath();
    // A clip being recorded gets neither its metadata rewritten nor moved:
    // the recorder goes on writing where it was.
    QStringList recording;
    for (const QString& file : files)
        if (ClipsInProgress::Instance()->contains(file))
            recording << ClipsInProgress::refusal(QFileInfo(file).fileName());
    if (!recording.isEmpty()) {
        LOGW << "Move refused: " << recording.join(QStringLiteral("; "));
        warn(this, QStringLiteral("Recording in progress"), recording.join(QLatin1Char('\n')));
        return;
    }
    const QVariantHash record = m_PatientBox->currentData(Qt::UserRole).toHash();
    const QHash<QString, QString> tags = PatientDatabaseManager::buildMetadataTagHash(record);
    const QString basePath = getDestinationBasePath(patientDir);
    QHash<QString, QString> destinationByFile;
    QStringList createdDirs;
    // The first step that can change the disk, by creating folders, so the checks that need none
    // come before it.
    if (!buildFileToDestinationPathMap(files, basePath, destinationByFile, createdDirs)) {
        LOGE << "Failed to build destination path map for selected files";
        warn(this, QStringLiteral("Invalid Move Operation"),
             QStringLiteral("Could not prepare destination paths for the selected files."));
        return;
    }
    QStringList sources;
    QStringList destinations;
    buildTransferPathLists(files, destinationByFile, sources, destinations);
    QStringList movedNames;
    for (const QString& file : files)
        movedNames << QFileInfo(file).fileName();
    // Only the media that carry metadata are rewritten; the rest go along.
    QStringList media;
    for (const QString& file : files)
        if (MediaMetadataManager::isRewritable(file))
            media << file;

    // The dialog runs even with no media to rewrite, since the transfer is started from its
    // accepted() alone.
    m_MetadataDialog = new MediaMetadataUpdateDialog(QStringLiteral("Update Metadata"),
                                                     QStringLiteral("Preparing metadata update"), 0, 100, this);
    // The lists and names are captured by value: the locals are gone when the signal comes, and a
    // patient chosen in the boxes meanwhile does not change this move.
    connect(m_MetadataDialog, &QDialog::accepted, this,
            [=] { startTransferFilesDialog(sources, destinations, movedNames, patientName, ownerName); });
    // Nothing has been moved yet, so the folders created for the move are taken away again. The
    // marks stay, and the user can try again with them.
    connect(m_MetadataDialog, &QDialog::rejected, this, [this, createdDirs] {
        for (const QString& dir : createdDirs)
            QDir().rmdir(dir);
        LOGW << "Failed to update metadata for one or more selected files";
        warn(this, QStringLiteral("File update failed"), QStringLiteral("Failed to update the file metadata."));
    });
    // deleteLater() waits for the event loop, so the accepted() and rejected() handlers still run
    // on a living dialog, whichever signal comes first.
    connect(m_MetadataDialog, &QDialog::finished, m_MetadataDialog, &QObject::deleteLater);
    m_MetadataDialog->show();
    m_MetadataDialog->updateMediaFiles(media, tags);
}

void AddPatientFilesDialog::startTransferFilesDialog(const QStringList& sources, const QStringList& destinations,
                                                     const QStringList& movedFiles, const QString& patientName,
                                                     const QString& ownerName)
{
    m_TransferDialog = new TransferFilesDialog(QStringLiteral("Move Files"), QStringLiteral("Preparing transfer"), 0,
                                               100, false, this);
    // Queued, so the result message opens from the event loop after the transfer dialog has
    // finished emitting, not in the middle of its call.
    connect(
        m_TransferDialog, &TransferFilesDialog::sendTransferComplete, this,
        [=](bool success) { moveFilesComplete(success, movedFiles, patientName, ownerName); }, Qt::QueuedConnection);
    connect(m_TransferDialog, &TransferFilesDialog::sendTransferComplete, m_TransferDialog, &QObject::deleteLater);
    m_TransferDialog->show();
    m_TransferDialog->move(sources, destinations);
}

void AddPatientFilesDialog::moveFilesComplete(bool success, const QStringList& movedFiles, const QString& patientName,
                                              const QString& ownerName)
{
    // Cleared after a failure too, since some files may have moved and their old paths would no
    // longer exist.
    clearHighlightedFiles();
    if (!success) {
        warn(this, QStringLiteral("Move Failed"),
             QStringLiteral("One or more files could not be moved. Please try again."));
        return;
    }
    const QString target = QStringLiteral("%1/%2").arg(patientName, ownerName);
    const QString text = movedFiles.isEmpty() ? QStringLiteral("Files moved successfully to %1.").arg(target)
                                              : QStringLiteral("Files moved successfully to %1.\n\nMoved files:\n%2")
                                                    .arg(target, movedFiles.join(QLatin1Char('\n')));
    StaticMessageBox::showSuccess(QStringLiteral("Success"), text, this, StaticMessageBox::Ok,
                                  StaticMessageBox::NoButton);
}

void AddPatientFilesDialog::popButtonBar()
{
    // closeEvent() and done() both come here, and closing a visible dialog runs both. The flag,
    // cleared at the end, lets the bar's list be popped once; a second pop could take away a list
    // that is not this dialog's.
    if (m_MainWindow && m_BarPushed) {
        if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar())
            bar->popActionList(true);
    }
    m_MainWindow = nullptr;
    m_BarPushed = false;
}

void AddPatientFilesDialog::keyPressEvent(QKeyEvent* event)
{
    // The soft keys show this dialog's Move: handed to the bar as they are,
    // not taken as a dismissal.
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    if (m_BarPushed && bar && event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F5) {
        QCoreApplication::sendEvent(bar, event);
        return;
    }
    BaseDialog::keyPressEvent(event);
}

void AddPatientFilesDialog::closeEvent(QCloseEvent* event)
{
    popButtonBar();
    QDialog::closeEvent(event);
}

void AddPatientFilesDialog::done(int result)
{
    // Done before QDialog::done(), which emits finished(), so whoever reacts to that finds this
    // dialog's actions already off the bar.
    popButtonBar();
    QDialog::done(result);
}
