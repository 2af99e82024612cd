/*
 * Browses recordings and stills under the local, AI or USB root, previews the current file and
 * opens, exports, deletes or renames files. The list model reports the current file, and
 * handleCurrentChanged() turns it into a pipeline URL that a single-shot timer passes to
 * playNext(). Soft keys and the popup menu end in the same file actions, which refuse clips still
 * being recorded. m_previewActive and m_previewUrl are shared by the preview, focus and show
 * handlers: the first says whether a preview is wanted, the second what it would play. Keys and
 * focus changes of the child widgets arrive through eventFilter().
 */
#include "review/ReviewDialog.h"

#include "coral/KelbryManager.h"
#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/DeleteFilesWorker.h"
#include "fileoperations/ExportFiles.h"
#include "fileoperations/UsbUtil.h"
#include "fileoperations/UsbWatcher.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "input/Notices.h"
#include "input/SettingsEditors.h"
#include "models/BaseModel.h"
#include "patientdialogs/PatientDialogServices.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"
#include "review/OffGuiThread.h"
#include "review/PreviewVideoWidget.h"
#include "review/ReviewDialogPopupMenu.h"
#include "review/ReviewFileModel.h"
#include "review/ReviewRenameDialog.h"
#include "review/ReviewServices.h"
#include "settings/Settings.h"
#include "utilities/NoLinkPath.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMediaContent>
#include <QMetaEnum>
#include <QRadioButton>
#include <QSet>
#include <QThread>

namespace {

// Each move to another file restarts the timer with this delay, so while the cursor runs down the
// list no pipeline is built for the files it passes.
constexpr int c_PreviewDelayMs = 500;

// Decides which files may have a sidecar. suffix() is the part after the last dot and case is
// ignored, so "a.b.MP4" counts.
bool isRecording(const QFileInfo& file)
{
    return file.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0;
}

// The ending is added to the whole name, not put in place of ".mp4": "clip.mp4" has the sidecar
// "clip.mp4.bin". Export, delete and rename find it by this rule alone.
QString sidecarOf(const QString& path)
{
    return path + QStringLiteral(".bin");
}

QString aiDataDir()
{
    return QString::fromStdString(quellmar::rootPath(quellmar::c_AiDataDir));
}

// The list leaves a clip being recorded out, but one can start between the
// listing and the key: the whole action is refused then, with the names.
bool refusedWhileRecording(const QList<QFileInfo>& files, QWidget* parent)
{
    QStringList lines;
    for (const QFileInfo& file : files)
        if (ClipsInProgress::Instance()->contains(file.absoluteFilePath()))
            lines << ClipsInProgress::refusal(file.fileName());
    if (lines.isEmpty())
        return false;
    LOGW << "Refused while recording: " << lines.join(QStringLiteral("; "));
    StaticMessageBox::showWarning(QStringLiteral("Recording in progress"), lines.join(QLatin1Char('\n')), parent,
                                  StaticMessageBox::Ok, StaticMessageBox::NoButton);
    return true;
}

} // namespace

ReviewDialog::ReviewDialog(QWidget* parent)
    : ReviewDialog(QString::fromUtf8(c_Title), parent)
{
}

ReviewDialog::ReviewDialog(const QString& title, QWidget* parent)
    : ReviewDialog(title, BaseDialog::ContentArea, parent)
{
}

ReviewDialog::ReviewDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(QStringLiteral("ReviewDialog"));
    const QString userDir = Settings::Instance()->getCurrentUserDirPath();
    // Without a user directory the constructor ends here, before the model, the list and the
    // player are made. The tests of m_model in showEvent(), eventFilter() and
    // updateButtonBarState() cover a dialog left in this state.
    if (userDir.isEmpty() || !QFileInfo(userDir).isDir()) {
        makeErrorDialog(true, QStringLiteral("User home directory does not exist!"));
        return;
    }
    QWidget* mainWindow = KitServices::Instance()->mainWindow();
    BaseModel* variant = PatientDialogServices::Instance()->model();
    // The USB watcher, the banner and m_mainWindow are set only for a dialog opened directly on
    // the main window. Under another parent the USB and Eject buttons stay disabled, no soft keys
    // are pushed and the playback mode stays Normal.
    if (mainWindow && parent == mainWindow) {
        m_mainWindow = mainWindow;
        m_usbWatcher = ReviewServices::Instance()->usbWatcher();
        m_banner = new LabelBanner(this);
        m_banner->createIconHint(variant ? variant->getContextMenuKeyIcon() : QIcon(), QStringLiteral("Press"),
                                 QStringLiteral("for the context menu"), QSize(32, 32));
    }

    m_localButton = new QRadioButton(QStringLiteral("Local"), this);
    m_aiButton = new QRadioButton(QStringLiteral("AI"), this);
    m_usbButton = new QRadioButton(QStringLiteral("USB"), this);
    m_ejectButton = new BasePushButton(QStringLiteral("Eject"), this);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QRadioButton* button : {m_localButton, m_aiButton, m_usbButton})
        group->addButton(button);
    auto* roots = new QHBoxLayout;
    roots->addWidget(m_localButton);
    roots->addWidget(m_aiButton);
    roots->addWidget(m_usbButton);
    roots->addWidget(m_ejectButton);
    roots->addStretch(1);

    m_model = new ReviewFileModel;
    m_view = m_model->getView();
    m_view->installEventFilter(this);
    m_popupMenu = new ReviewDialogPopupMenu(m_model, m_usbWatcher);
    m_popupMenu->installEventFilter(this);

    auto* form = new HidingFormLayout;
    setCurrentLayout(form);
    m_statusCheckBox = reinterpret_cast<QWidget*>(
        addSettingCheckBox(QStringLiteral("ReplayStatusEnabled"), QStringLiteral("Enable playback messages"), true));
    if (SettingsSlider* slider =
            addSettingSlider(QStringLiteral("ReplayImageDuration"), QStringLiteral("Image playback")))
        m_durationSlider = slider->getSlider();
    // From here on the keys and focus changes of these widgets pass through eventFilter(), which
    // moves the focus between them and stops the preview when one of them gets it.
    for (QWidget* widget : {m_statusCheckBox, m_durationSlider})
        if (widget)
            widget->installEventFilter(this);
    setCurrentLayout(nullptr);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->addLayout(form);
    settingsRow->addStretch(1);

    m_leftPanel = new QWidget(this);
    auto* column = new QVBoxLayout(m_leftPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(roots);
    column->addWidget(m_view, 1);
    column->addLayout(settingsRow);
    // Multiplied before it is divided, as 5 / 9 in whole numbers would be 0: a parent 1280 wide
    // gives a panel of 711, and the preview takes the rest.
    m_leftPanel->setFixedWidth((parent ? parent->width() : c_ScreenWidth) * 5 / 9);

    m_videoWidget = new PreviewVideoWidget(this);
    // The first Down onto a file sets the preview's media: its decoders
    // are loaded by then, off this thread. The player is made once they
    // are in: made beside the preload it waited for the loader the preload
    // held (over 100 ms on this thread the first time the browser opened),
    // made after it 6-8 ms, at the next opens under a millisecond.
    if (MediaPipelineFactory::elementsLoaded())
        makePlayer();
    else
        MediaPipelineFactory::preloadElements(this, [this] { makePlayer(); });
    m_messageLabel = new OutsideTextLabel(QString(), this);
    m_messageLabel->setObjectName(QStringLiteral("ReviewPreviewMessage"));
    m_messageLabel->setWordWrap(false);
    m_messageLabel->hide();

    auto* right = new QVBoxLayout;
    right->addWidget(m_messageLabel);
    right->addWidget(m_videoWidget, 1);
    if (m_banner)
        right->addWidget(m_banner, 0, Qt::AlignBottom);
    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_leftPanel);
    content->addLayout(right, 1);
    addToLayout(content, QString());
    finalize();

    // The constructor connects this button to changeToUserDir() only further down, so the click
    // here checks the button without running that slot.
    m_localButton->click();
    connect(m_model, &ReviewFileModel::currentChanged, this, &ReviewDialog::handleCurrentChanged);
    connect(m_model, &ReviewFileModel::rootPathChanged, this, &ReviewDialog::handleRootPathChanged);
    // The first entry of a root is current once the root is read, so that
    // the arrows start from it and the preview shows it. The model takes a
    // folder's rows in sorted, so row 0 is the top row.
    connect(m_model, &ReviewFileModel::directoryLoaded, this, [this](const QString& path) {
        QTreeView* view = m_model->treeView();
        // Listings of subfolders are ignored, and so is a repeated listing of the root once a row
        // is current; otherwise the cursor would jump back to the top whenever a folder is read.
        if (path != m_model->rootPath() || view->currentIndex().isValid())
            return;
        const QModelIndex first = m_model->index(0, 0, view->rootIndex());
        // NoUpdate makes the row current without selecting it. The soft keys act on all files
        // while the selection is empty, so selecting the row here would narrow them to one file.
        if (first.isValid())
            view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    });
    connect(m_popupMenu, &ReviewDialogPopupMenu::openFiles, this, &ReviewDialog::openFiles);
    connect(m_popupMenu, &ReviewDialogPopupMenu::deleteFiles, this, &ReviewDialog::askDeleteFiles);
    connect(m_popupMenu, &ReviewDialogPopupMenu::exportFiles, this, &ReviewDialog::exportFiles);
    connect(m_popupMenu, &ReviewDialogPopupMenu::rename, this, &ReviewDialog::renameFile);
    for (QRadioButton* button : {m_localButton, m_aiButton, m_usbButton})
        button->installEventFilter(this);
    connect(m_localButton, &QRadioButton::clicked, this, &ReviewDialog::changeToUserDir);
    connect(m_aiButton, &QRadioButton::clicked, this, &ReviewDialog::changeToAiDir);
    // Stays false when there is no watcher, which leaves both USB buttons disabled.
    bool attached = false;
    if (m_usbWatcher) {
        attached = m_usbWatcher->isUsbAttached();
        connect(m_usbButton, &QRadioButton::clicked, this, &ReviewDialog::changeToUsbDir);
        connect(m_usbWatcher, &UsbWatcher::stateChanged, this, &ReviewDialog::handleUsbStateChange);
        connect(m_ejectButton, &QPushButton::clicked, this, &ReviewDialog::prepareUsbEject);
        m_ejectButton->installEventFilter(this);
    } else {
        LOGE << "No USB watcher found!";
    }
    m_usbButton->setEnabled(attached);
    m_ejectButton->setEnabled(attached);
    // One recording anywhere below the directory is enough to enable the button, so the iterator
    // is asked only for its first match and the whole tree need not be walked.
    QDirIterator ai(aiDataDir(), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    m_aiButton->setEnabled(ai.hasNext());
    if (QWidget* back = getBackButton())
        back->installEventFilter(this);
    // Made after makePlayer() may already have run above, which is why makePlayer() and
    // stopPreview() test the timer for null.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    connect(m_previewTimer, &QTimer::timeout, this, &ReviewDialog::playNext);

    if (m_mainWindow && variant && variant->getModelId() == BaseModel::PRO) {
        m_openAllAction = new QAction(QStringLiteral("Open All"));
        m_exportAllAction = new QAction(QStringLiteral("Export All"));
        m_deleteAllAction = new QAction(QStringLiteral("Delete All"));
        connect(m_openAllAction, &QAction::triggered, this, &ReviewDialog::handleOpenAction);
        connect(m_exportAllAction, &QAction::triggered, this, &ReviewDialog::handleExportAction);
        connect(m_deleteAllAction, &QAction::triggered, this, &ReviewDialog::handleDeleteAction);
        if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar()) {
            // Owned by the list on the bar: the review state deletes it with
            // the list when it is left.
            QList<QAction*> actions{m_openAllAction, m_exportAllAction, m_deleteAllAction};
            // The list is filled up with null entries to the bar's number of buttons: on a bar of
            // five, the three actions are followed by two nulls.
            while (actions.size() < bar->getButtonCount())
                actions << nullptr;
            connect(m_model, &ReviewFileModel::selectionChanged, this, &ReviewDialog::handleSelectionChanged);
            // The bar follows every listing, not only the root's first (a
            // folder emptied or filled on the disc is listed again), and
            // every clip the recorder is done with: one still being written
            // as Review opened is no file until then, and its folder is
            // listed again only if it was listed before. Queued: the tag
            // writer lets the clip go on its own thread.
            connect(m_model, &ReviewFileModel::directoryLoaded, this, &ReviewDialog::updateButtonBarState);
            connect(ClipsInProgress::Instance(), &ClipsInProgress::ended, this, &ReviewDialog::updateButtonBarState,
                    Qt::QueuedConnection);
            bar->pushActionList(actions);
            // Set after the list is on the bar and before the update, because
            // updateButtonBarState() does nothing without it. keyPressEvent() reads it too, to
            // decide whether the function keys belong to this dialog.
            m_barPushed = true;
            updateButtonBarState();
        } else {
            // With no bar to own the list, the dialog takes the actions as its children, so they
            // are deleted along with it.
            for (QAction* action : {m_openAllAction, m_exportAllAction, m_deleteAllAction})
                action->setParent(this);
        }
    }
}

ReviewDialog::~ReviewDialog()
{
    LOGD << "Review Dialog Destroy";
    // Neither object was given a parent, so both are deleted here. The menu was built on the model
    // and goes first, so that it never holds a deleted one.
    delete m_popupMenu;
    delete m_model;
}

void ReviewDialog::openMedia(const QStringList& files, EnterReplayEvent::PlaybackMode mode)
{
    if (!m_fsm) {
        LOGE << "No state machine to replay on";
        return;
    }
    // Nothing is played here: the files and the mode travel in the event, and the state machine
    // acts on it.
    m_fsm->postEvent(new EnterReplayEvent(files, mode));
}

// ---- roots and the stick

void ReviewDialog::changeToUserDir()
{
    // Stopped before the root changes, so that neither a running preview nor a waiting timer
    // carries a file of the old root over. It also clears m_previewActive, so the first file of
    // the new root is previewed without the 500 ms delay.
    stopPreview();
    m_model->setUserDir();
    updateButtonBarState();
}

void ReviewDialog::changeToUsbDir()
{
    stopPreview();
    m_model->setUsbDir();
    updateButtonBarState();
}

void ReviewDialog::changeToAiDir()
{
    stopPreview();
    m_model->setAiDir();
    updateButtonBarState();
}

void ReviewDialog::handleUsbStateChange(bool attached)
{
    if (!m_model->isLocalSelected() && !attached) {
        // setChecked() emits no clicked signal, so the change of root has to be called explicitly.
        m_localButton->setChecked(true);
        changeToUserDir();
    }
    m_usbButton->setEnabled(attached);
    m_ejectButton->setEnabled(attached);
    updateButtonBarState();
}

void ReviewDialog::prepareUsbEject()
{
    if (!m_usbWatcher)
        return;
    // With the local root showing, the stick can be ejected at once. Otherwise the browser leaves
    // the other root first, and handleRootPathChanged() ejects when the model reports the new one.
    if (m_model->isLocalSelected()) {
        m_usbWatcher->eject();
        return;
    }
    // Set before the click, because the root may change, and the signal arrive, while click() is
    // still running.
    m_ejectPending = true;
    m_localButton->click();
}

void ReviewDialog::handleRootPathChanged(const QString& path)
{
    if (!m_ejectPending)
        return;
    // Cleared at the first change of root whatever its path, so one press of Eject cannot eject
    // the stick at some later change. The eject itself follows only if the new root lies in the
    // user's directory.
    m_ejectPending = false;
    if (m_usbWatcher && path.startsWith(QDir(Settings::Instance()->getCurrentUserDirPath()).absolutePath()))
        m_usbWatcher->eject();
}

// ---- soft keys

void ReviewDialog::updateButtonBarState()
{
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    // Also called by signals and root changes when this dialog has put nothing on the bar; the bar
    // then shows someone else's actions and must be left alone.
    if (!m_mainWindow || !bar || !m_barPushed || !m_model)
        return;
    const bool any = m_model->hasFiles();
    if (m_openAllAction)
        bar->setActionEnabled(m_openAllAction, any);
    if (m_deleteAllAction)
        bar->setActionEnabled(m_deleteAllAction, any);
    // Export needs the local root as well as files, since its target is the stick.
    if (m_exportAllAction)
        bar->setActionEnabled(m_exportAllAction, any && m_model->isLocalSelected());
    // The banner is only ever hidden here. It is shown again when the list gets the focus and
    // there are files.
    if (!any && m_banner)
        m_banner->hide();
}

void ReviewDialog::handleSelectionChanged(const QFileInfoList& files)
{
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    if (!bar)
        return;
    // The first name passed to renameButton() is the "All" one even while the button reads "Sel".
    // With a selection the call is ("Open All", "Open Sel"), without one ("Open All", "Open All"),
    // which brings the first label back.
    const QString suffix = files.isEmpty() ? QStringLiteral("All") : QStringLiteral("Sel");
    for (const char* word : {"Open", "Export", "Delete"})
        bar->renameButton(QStringLiteral("%1 %2").arg(QLatin1String(word), QStringLiteral("All")),
                          QStringLiteral("%1 %2").arg(QLatin1String(word), suffix));
}

void ReviewDialog::handleOpenAction()
{
    // An empty selection stands for every file the model has, which matches the "All" on the key.
    // The focus is taken back only if the dialog is still on show after the call.
    openFiles(m_model->isSelectionEmpty() ? m_model->getAllFiles() : m_model->getSelectedFiles());
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

void ReviewDialog::handleExportAction()
{
    exportFiles(m_model->isSelectionEmpty() ? m_model->getAllFiles() : m_model->getSelectedFiles());
}

void ReviewDialog::handleDeleteAction()
{
    // Runs the popup menu's own delete action, so the key and the menu share one path through
    // askDeleteFiles(). The action is found by its text: these two strings must match the menu's
    // exactly, or the key does nothing.
    const QString wanted =
        m_model->isSelectionEmpty() ? QStringLiteral("Delete All") : QStringLiteral("Delete Selection");
    for (QAction* action : m_popupMenu->actions()) {
        if (action->text() == wanted) {
            action->trigger();
            return;
        }
    }
}

// ---- open, export, delete, rename

EnterReplayEvent::PlaybackMode ReviewDialog::choosePlaybackMode() const
{
    // Normal holds unless debug mode is on and the dialog belongs to the main window. Then a debug
    // playback source has the first say, and only if it declines does a loaded AI model select
    // AiDebug.
    EnterReplayEvent::PlaybackMode mode = EnterReplayEvent::PlaybackMode::Normal;
    bool debug = false;
    if (!Settings::Instance()->get(SettingName::DebugMode, debug)) {
        LOGE << "Failed to get DebugMode setting!";
        return mode;
    }
    if (!debug || !m_mainWindow)
        return mode;
    const DebugPlaybackSource* workflows = ReviewServices::Instance()->debugPlayback();
    if (workflows && workflows->getDebugPlaybackMode(mode))
        return mode;
    KelbryManager* ai = ReviewServices::Instance()->kelbryManager();
    if (ai && ai->getCurrentModelType() != Quellmar::KelbryModel::None)
        mode = EnterReplayEvent::PlaybackMode::AiDebug;
    return mode;
}

void ReviewDialog::openFiles(const QList<QFileInfo>& files)
{
    QStringList paths;
    for (const QFileInfo& file : files)
        paths << file.absoluteFilePath();
    if (paths.isEmpty()) {
        LOGI << "No media to open in the current selection";
        StaticMessageBox::showInformation(QStringLiteral("Nothing to open"),
                                          QStringLiteral("The selected folder contains no media to open."), this,
                                          StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (refusedWhileRecording(files, this))
        return;
    const EnterReplayEvent::PlaybackMode mode = choosePlaybackMode();
    LOGD << "Enter replay state " << QMetaEnum::fromType<EnterReplayEvent::PlaybackMode>().valueToKey(int(mode));
    openMedia(paths, mode);
}

QList<QFileInfo> ReviewDialog::includeSidecars(const QList<QFileInfo>& files) const
{
    // The given files keep their order and the sidecars found are added at the end: "a.mp4" and
    // "b.jpg" become "a.mp4", "b.jpg", "a.mp4.bin". Only sidecars that exist are added.
    QList<QFileInfo> result = files;
    // By path: a list search per recording made Export All of a season's
    // recordings quadratic.
    QSet<QString> listed;
    listed.reserve(files.size());
    for (const QFileInfo& file : files)
        listed.insert(file.absoluteFilePath());
    for (const QFileInfo& file : files) {
        if (!isRecording(file))
            continue;
        const QString sidecar = sidecarOf(file.absoluteFilePath());
        // The set is asked before the disc, which saves a look-up for a sidecar already listed.
        // Inserting each one found keeps it from being added twice if its recording occurs twice.
        if (!listed.contains(sidecar) && QFileInfo::exists(sidecar)) {
            listed.insert(sidecar);
            result << QFileInfo(sidecar);
        }
    }
    return result;
}

void ReviewDialog::exportFiles(const QList<QFileInfo>& files)
{
    if (files.isEmpty()) {
        LOGI << "No media to export in the current selection";
        StaticMessageBox::showInformation(QStringLiteral("Nothing to export"),
                                          QStringLiteral("The selected folder contains no media to export."), this,
                                          StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (refusedWhileRecording(files, this))
        return;
    const QString mountPoint = UsbUtil::getUsbMountPoint();
    const QDir mount(mountPoint);
    LOGD << "Export dir: " << mount.absolutePath();
    // Three separate conditions: a mount point is known, its directory exists, and a stick is
    // attached. An existing directory alone is not enough, as it can remain when no stick is
    // mounted on it.
    if (mountPoint.isNull() || !mount.exists() || !UsbUtil::isUsbAttached()) {
        // No mount point at all is said as such: made absolute, the null
        // path would name the program's working folder.
        const QString text = mountPoint.isNull()
            ? QStringLiteral("USB is not mounted")
            : QStringLiteral("USB mount point %1 does not exist").arg(mount.absolutePath());
        StaticMessageBox::showCritical(QStringLiteral("Export failed"), text, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    // The user's folder on the stick ("dunlithQYR/<user>"), made when missing.
    QString errorText;
    const QString userDir = UsbUtil::getUsbUserDirPath(&errorText);
    if (userDir.isNull()) {
        StaticMessageBox::showCritical(QStringLiteral("Export failed"), errorText, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    // The sidecars looked up and the job's lists made off the GUI thread: a
    // stat and a path per file took a season's recordings past a frame.
    // The job is handed to this thread before the work ends.
    ExportFiles* job = nullptr;
    QThread* here = thread();
    const QString root = m_model->rootPath();
    runOffGuiThread(
        [&] {
            job = new ExportFiles(QDir(root), includeSidecars(files), QDir(userDir), static_cast<QWidget*>(this));
            // A QObject belongs to the thread that created it, and only that thread may move it to
            // another. So the call has to be made inside the work, before the worker thread ends.
            job->moveToThread(here);
        },
        this, QStringLiteral("Export"));
    if (!job->start(errorText, ExportFiles::AskUser))
        StaticMessageBox::showCritical(QStringLiteral("Export failed"), errorText, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
    delete job;
}

void ReviewDialog::askDeleteFiles(const QList<QFileInfo>& files, bool all)
{
    const int n = files.size();
    if (n == 0) {
        LOGI << "No media to delete in the current selection";
        StaticMessageBox::showInformation(QStringLiteral("Nothing to delete"),
                                          QStringLiteral("The selected folder contains no media to delete."), this,
                                          StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    if (refusedWhileRecording(files, this))
        return;
    QString question;
    // One file is named in the question, two to nine are listed one per line, and from ten on only
    // a general sentence is shown so that the box stays small. The all flag changes nothing but
    // that last wording: nine files are listed by name even for Delete All.
    if (n == 1) {
        question =
            QStringLiteral("Are you sure you want to delete the following file?\n%1").arg(files.first().fileName());
    } else if (n < 10) {
        QStringList lines{QStringLiteral("Are you sure you want to delete the following files?")};
        for (const QFileInfo& file : files)
            lines << file.fileName();
        question = lines.join(QLatin1Char('\n'));
    } else {
        question = all ? QStringLiteral("Are you sure you want to delete all files?")
                       : QStringLiteral("Are you sure you want to delete selected files?");
    }
    // "No" holds the focus: one Select too many keeps the files.
    if (StaticMessageBox::showQuestion(QStringLiteral("Delete Files"), question, this,
                                       StaticMessageBox::Yes | StaticMessageBox::No,
                                       StaticMessageBox::No) == StaticMessageBox::Yes)
        deleteFiles(files);
}

void ReviewDialog::deleteFiles(const QList<QFileInfo>& files)
{
    // Takes the media from the player first, so that it is not playing a file while that file is
    // deleted.
    stopPreview();
    // Filled on the worker thread and read here without a lock: runOffGuiThread() joins that
    // thread before it returns.
    QList<QFileInfo> withSidecars;
    runOffGuiThread([&] { withSidecars = includeSidecars(files); }, this, QStringLiteral("Deleting files"));
    auto* worker = new DeleteFilesWorker(withSidecars, m_model->rootPath());
    // Queued, so the error box opens from the event loop and its own loop does not run inside the
    // worker's signal.
    connect(
        worker, &DeleteFilesWorker::error, this,
        [this](const QStringList& failed) {
            StaticMessageBox::showCritical(QStringLiteral("Error Deleting Files"), failed.join(QLatin1Char('\n')), this,
                                           StaticMessageBox::Ok, StaticMessageBox::NoButton);
        },
        Qt::QueuedConnection);
    QPointer<BaseProgressDialog> progress = new BaseProgressDialog(QStringLiteral("Deleting files"), QString(), this);
    connect(worker, &DeleteFilesWorker::progress, progress, &BaseProgressDialog::updateProgressAndMessage);
    connect(worker, &DeleteFilesWorker::finished, progress, &QWidget::close);
    worker->run();
    // The pointer turns null if the dialog was destroyed during run(); there is then nothing left
    // to wait on.
    if (progress)
        progress->exec();
    // Left while the question or the progress stood (the state that showed
    // the list changed): the files are gone as the operator asked, but the
    // hidden list neither previews, nor renames the bar's keys, nor takes
    // the focus from what the window shows now.
    if (!isVisible())
        return;
    // A new QFileInfo is made from the path so that it looks at the disc again instead of using
    // details cached before the deletion. If the file is gone it is not readable, and the preview
    // is cleared.
    handleCurrentChanged(QFileInfo(m_model->getCurrentFile().absoluteFilePath()));
    updateButtonBarState();
    m_view->setFocus(Qt::OtherFocusReason);
}

void ReviewDialog::renameFile(const QFileInfo& file)
{
    // Renamed under the recorder, the clip would miss its final tags.
    if (refusedWhileRecording({file}, this))
        return;
    QString refused;
    // The rename dialog has three results: a reason in refused, which is shown; an empty or
    // unchanged path, which ends the action without a word; or a new path, which goes through the
    // checks below.
    const QFileInfo renamed = ReviewRenameDialog::show(file, this, &refused);
    if (!refused.isEmpty()) {
        LOGI << "Rename refused: " << refused;
        StaticMessageBox::showCritical(QStringLiteral("Renaming failed!"), refused, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    if (renamed.absoluteFilePath().isEmpty() || renamed.filePath().isEmpty() ||
        renamed.absoluteFilePath() == file.absoluteFilePath())
        return;
    // Tested before the question is asked, so the operator is not made to confirm a name that is
    // taken. QFile::rename() would not overwrite the file either, but would report only a plain
    // failure.
    if (renamed.exists()) {
        StaticMessageBox::showCritical(QStringLiteral("Renaming failed!"),
                                       QStringLiteral("A file with the name %1 already exists").arg(renamed.fileName()),
                                       this, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        return;
    }
    // A link on the way (or the file itself one) is not followed: the
    // rename would act on whatever it points to.
    for (const QString& path : {file.absoluteFilePath(), renamed.absoluteFilePath()}) {
        const QString link = Quellmar::linkOnTheWay(m_model->rootPath(), path);
        if (!link.isNull()) {
            LOGE << "Not renamed: " << link << " is a link; it was not followed";
            StaticMessageBox::showCritical(QStringLiteral("Rename failed"),
                                           QStringLiteral("%1 is a link; it was not followed").arg(link), this,
                                           StaticMessageBox::Ok, StaticMessageBox::NoButton);
            return;
        }
    }
    if (StaticMessageBox::showQuestion(
            QStringLiteral("Rename file"),
            QStringLiteral("Are you sure you want to rename\n%1\nto\n%2").arg(file.fileName(), renamed.fileName()),
            this, StaticMessageBox::Yes | StaticMessageBox::No, StaticMessageBox::NoButton) != StaticMessageBox::Yes)
        return;
    // Only now, with every check passed and the question answered, is the preview stopped; until
    // then a refusal leaves it running. The player must let go of the old path before it
    // disappears.
    stopPreview();
    const bool ok = QFile::rename(file.absoluteFilePath(), renamed.absoluteFilePath());
    // The sidecar is found through the recording's name, so it has to follow: "a.mp4.bin" becomes
    // "b.mp4.bin". If that step fails it is only logged; the recording keeps its new name and the
    // rename counts as done.
    if (ok && isRecording(file)) {
        const QString sidecar = sidecarOf(file.absoluteFilePath());
        if (QFileInfo::exists(sidecar) && !QFile::rename(sidecar, sidecarOf(renamed.absoluteFilePath())))
            LOGE << "Renamed recording but failed to rename its idle sidecar " << sidecar;
    }
    if (!ok)
        StaticMessageBox::showCritical(
            QStringLiteral("Rename failed"),
            QStringLiteral("Could not rename\n%1\nto\n%2").arg(file.fileName(), renamed.fileName()), this,
            StaticMessageBox::Ok, StaticMessageBox::NoButton);
    // After a failure the file is still under its old name, so preview and cursor go back to that
    // one.
    const QString shown = ok ? renamed.absoluteFilePath() : file.absoluteFilePath();
    // Hidden meanwhile (under the failure's box), the list leaves the
    // preview and the focus alone.
    const bool visible = isVisible();
    if (visible)
        handleCurrentChanged(QFileInfo(shown));
    // The list keeps its place on the file under its new name, once the
    // folder's listing has it.
    m_model->setCurrentPath(shown);
    if (visible)
        m_view->setFocus(Qt::OtherFocusReason);
}

// ---- preview

QUrl ReviewDialog::previewSource(const QFileInfo& file)
{
    const QString suffix = file.completeSuffix();
    const QString sink = QLatin1String(MediaPipelineFactory::c_PlayerSink);
    QString description;
    if (suffix == QLatin1String("jpg"))
        description =
            MediaPipelineFactory::buildStillPipeline(file.absoluteFilePath(), QStringLiteral("jpegdec"), sink);
    else if (suffix == QLatin1String("bmp"))
        description =
            MediaPipelineFactory::buildStillPipeline(file.absoluteFilePath(), QStringLiteral("gdkpixbufdec"), sink);
    else if (suffix == QLatin1String("png"))
        description = MediaPipelineFactory::buildStillPipeline(file.absoluteFilePath(), QStringLiteral("pngdec"), sink);
    else if (suffix == QLatin1String("mp4"))
        description = MediaPipelineFactory::buildMp4Pipeline(file.absoluteFilePath(), sink);
    // The URL wraps a whole pipeline description rather than naming the file. A suffix with no
    // pipeline gives an invalid QUrl, which handleCurrentChanged() takes to mean that there is
    // nothing to preview.
    return description.isEmpty() ? QUrl() : MediaPipelineFactory::toUrl(description);
}

// Chooses between clearing the preview, delaying it and starting it at once. Example: the first
// file after a stop gets a timer of 0 ms; a move to a second file 100 ms later sets the timer to
// 500 ms, and a third move 200 ms after that starts the 500 ms again, so the second file is never
// loaded.
void ReviewDialog::handleCurrentChanged(const QFileInfo& current, const QFileInfo&)
{
    const QUrl source = current.isReadable() ? previewSource(current) : QUrl();
    if (!source.isValid()) {
        // A file with no preview shows none: the previous file's picture
        // left running would stand for the file that Open, Export and
        // Delete act on.
        if (m_previewActive || m_previewUrl.isValid()) {
            // The URL is dropped as well, since stopPreview() keeps it and showEvent() would
            // otherwise play the earlier file again.
            m_previewUrl = QUrl();
            stopPreview();
        }
        m_videoWidget->clear();
        m_messageLabel->hide();
        return;
    }
    // Stored before the timer starts. playNext() reads it only when the timer fires, so the latest
    // file wins.
    m_previewUrl = source;
    if (m_previewActive) {
        m_previewTimer->start(c_PreviewDelayMs);
        return;
    }
    m_previewActive = true;
    // The first file's preview starts at once, but after the list has shown
    // the cursor on it: its pipeline is built and its file opened on this
    // thread, which the key's paint must not wait for. The list is painted
    // (and put on the screen) here, so that no order of the event loop's
    // sources puts the preview's timer before the paint.
    auto* area = qobject_cast<QAbstractScrollArea*>(m_view);
    (area ? area->viewport() : m_view)->repaint();
    m_previewTimer->start(0);
}

// Runs at once or when the elements have been loaded, and does nothing if a player exists. If the
// preview timer is still running at the end, playNext() is left to it, so the same media is not
// set twice.
void ReviewDialog::makePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    // Muted before any media is set, so that no preview is heard, not even for a moment.
    m_player->setMuted(true);
    m_player->setVideoOutput(m_videoWidget->surface());
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &ReviewDialog::handlePreviewStatusChanged);
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            &ReviewDialog::handlePreviewError);
    // A file made current before the player was there is shown now.
    if (m_previewActive && !(m_previewTimer && m_previewTimer->isActive()))
        playNext();
}

void ReviewDialog::playNext()
{
    // Before the player exists a request is simply dropped: m_previewActive and m_previewUrl still
    // hold it, and makePlayer() takes it up from there.
    if (!m_player)
        return;
    m_player->setMedia(QMediaContent(m_previewUrl));
    m_player->play();
}

void ReviewDialog::stopPreview()
{
    // Cleared before the media is taken away. Setting empty media can report NoMedia, and
    // handlePreviewStatusChanged() would answer that with playNext() if the flag were still set.
    // m_previewUrl is kept, so that showEvent() can resume the same file.
    m_previewActive = false;
    if (m_previewTimer)
        m_previewTimer->stop();
    if (m_player)
        m_player->setMedia(QMediaContent());
}

void ReviewDialog::handlePreviewStatusChanged(QMediaPlayer::MediaStatus status)
{
    // A status that arrives after the preview was stopped must not start it again; it only hides
    // an old message.
    if (!m_previewActive) {
        m_messageLabel->hide();
        return;
    }
    QString message;
    switch (status) {
    case QMediaPlayer::UnknownMediaStatus:
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::EndOfMedia:
        // Setting the media anew at its end makes the preview loop for as long as the file stays
        // current.
        playNext();
        break;
    case QMediaPlayer::InvalidMedia: {
        // The media's URL holds a pipeline description, so the file's location is taken back out
        // of it to show a name the operator knows. If no location is found, the whole URL is shown
        // instead.
        const QUrl url = m_player->currentMedia().request().url();
        const QString location = MediaPipelineFactory::locationOf(MediaPipelineFactory::fromUrl(url));
        const QString name = location.isEmpty() ? url.toString() : QFileInfo(location).fileName();
        message = QStringLiteral("Invalid media\n%1").arg(name.isNull() ? location : name);
        if (m_player->error() != QMediaPlayer::NoError)
            message += QLatin1Char('\n') + m_player->errorString();
        break;
    }
    default:
        break;
    }
    // Only InvalidMedia fills the message, so any other status takes an earlier error off the
    // screen.
    if (message.isNull()) {
        m_messageLabel->hide();
    } else {
        m_messageLabel->setText(message);
        m_messageLabel->show();
    }
}

void ReviewDialog::handlePreviewError(QMediaPlayer::Error)
{
    // The text is only added to a message already on show. An error that comes before the
    // InvalidMedia status is not lost, as that branch reads the player's error itself.
    const QString error = m_player->errorString();
    if (!error.isNull() && m_messageLabel->isVisible())
        m_messageLabel->setText(m_messageLabel->text() + QLatin1Char('\n') + error);
}

// ---- show, hide, keys and focus

void ReviewDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    if (!m_model)
        return;
    // Resumes the file that hideEvent() stopped. If the player is still to come, nothing is played
    // here.
    if (m_previewUrl.isValid() && m_player) {
        m_player->setMedia(QMediaContent(m_previewUrl));
        m_player->play();
    }
    updateButtonBarState();
    m_view->setFocus(Qt::TabFocusReason);
}

void ReviewDialog::focusInEvent(QFocusEvent* event)
{
    // Focus given to the dialog (the review state does) goes to the list.
    SettingsBaseDialog::focusInEvent(event);
    if (m_view)
        m_view->setFocus(event->reason());
}

void ReviewDialog::hideEvent(QHideEvent* event)
{
    // Without this the hidden dialog would go on decoding, since the end of each clip starts it
    // again.
    stopPreview();
    SettingsBaseDialog::hideEvent(event);
}

void ReviewDialog::keyPressEvent(QKeyEvent* event)
{
    // The soft keys show this dialog's Open, Export and Delete: handed to
    // the bar as they are, not taken as a dismissal.
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    // Only while this dialog's own actions are on the bar; otherwise F1 to F5 go to the base class
    // like other keys.
    if (m_barPushed && bar && event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F5) {
        QCoreApplication::sendEvent(bar, event);
        return;
    }
    SettingsBaseDialog::keyPressEvent(event);
}

// Does nothing for a null or disabled widget. The key handlers still consume the key then: Right
// on the AI button with no stick attached leaves the focus where it is.
void ReviewDialog::focusTo(QWidget* widget)
{
    if (widget && widget->isEnabled())
        widget->setFocus(Qt::TabFocusReason);
}

bool ReviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    bool consumed = false;
    // Each handler returns true only if the event must not reach the widget. The two focus
    // handlers always return false, so the widget still does its own focus work and the base class
    // filter sees the event too.
    if (m_model) {
        if (event->type() == QEvent::KeyPress)
            consumed = handleKeyEvent(watched, static_cast<QKeyEvent*>(event));
        else if (event->type() == QEvent::FocusIn)
            consumed = handleFocusInEvent(watched, static_cast<QFocusEvent*>(event));
        else if (event->type() == QEvent::FocusOut)
            consumed = handleFocusOutEvent(watched, static_cast<QFocusEvent*>(event));
    }
    return consumed || SettingsBaseDialog::eventFilter(watched, event);
}

// Sets the arrow paths that differ from the widgets' own: Right along the row of roots, Up from
// the check box to the list, Down from the slider to the back button, Up from there to the slider
// and Down to the checked root. Keys not named here return false and are handled as usual.
bool ReviewDialog::handleKeyEvent(QObject* watched, QKeyEvent* event)
{
    QWidget* back = getBackButton();
    const int key = event->key();
    auto* root = qobject_cast<QRadioButton*>(watched);
    const bool isRoot = root && (root == m_localButton || root == m_aiButton || root == m_usbButton);
    // Freeze leaves the browser from wherever the focus is, in one press as
    // from every other dialog; in the popup menu it closes the menu.
    if (key == Qt::Key_Escape) {
        // Returning false lets the menu receive the key and close itself.
        if (watched == m_popupMenu)
            return false;
        this->back();
        return true;
    }
    if (key == Qt::Key_Return && isRoot) {
        // click() rather than setChecked(), because the change of root is connected to the clicked
        // signal. A root already checked is not read again, but the key is consumed either way.
        if (!root->isChecked())
            root->click();
        return true;
    }
    if (key == Qt::Key_Up && watched == m_statusCheckBox) {
        focusTo(m_view);
        return true;
    }
    if (key == Qt::Key_Up && watched == back) {
        focusTo(m_durationSlider);
        return true;
    }
    if (key == Qt::Key_Right && watched == m_localButton) {
        // Takes the first enabled button to the right: with no AI recordings but a stick attached,
        // the focus goes from Local straight to USB.
        for (QWidget* next : {static_cast<QWidget*>(m_aiButton), static_cast<QWidget*>(m_usbButton),
                              static_cast<QWidget*>(m_ejectButton)})
            if (next->isEnabled()) {
                focusTo(next);
                break;
            }
        return true;
    }
    if (key == Qt::Key_Right && watched == m_aiButton) {
        focusTo(m_usbButton);
        return true;
    }
    if (key == Qt::Key_Right && watched == m_usbButton) {
        focusTo(m_ejectButton);
        return true;
    }
    if (key == Qt::Key_Down && watched == back) {
        // Down from the back button returns to the root in use. Landing on another one would
        // switch to it, since a root button that gets the focus is clicked.
        QWidget* target = m_ejectButton;
        for (QRadioButton* button : {m_localButton, m_aiButton, m_usbButton})
            if (button->isChecked()) {
                target = button;
                break;
            }
        focusTo(target);
        return true;
    }
    if (key == Qt::Key_Down && watched == m_durationSlider) {
        focusTo(back);
        return true;
    }
    return false;
}

bool ReviewDialog::handleFocusInEvent(QObject* watched, QFocusEvent*)
{
    if (watched == m_view) {
        if (m_banner)
            m_banner->setVisible(m_model->hasFiles()); // the first file found is enough
        // A player still running is left alone. That is the case when the popup menu closes, as
        // opening it does not stop the preview, and the picture goes on without a restart.
        if (!m_player || m_player->state() == QMediaPlayer::StoppedState)
            handleCurrentChanged(m_model->getCurrentFile());
        return false;
    }
    auto* root = qobject_cast<QRadioButton*>(watched);
    if (root && (root == m_localButton || root == m_aiButton || root == m_usbButton)) {
        // Reaching a root with the arrows already selects it, with no Return needed. The test
        // keeps the current root from being loaded again when the focus merely comes back to it.
        if (!root->isChecked())
            root->click();
        return false;
    }
    // Any other watched widget that gets the focus, such as the slider or Eject, ends the preview;
    // it starts again when the list has the focus.
    if (watched != m_popupMenu)
        stopPreview();
    return false;
}

bool ReviewDialog::handleFocusOutEvent(QObject* watched, QFocusEvent*)
{
    // The context menu hint applies only while the list has the focus, so it goes as soon as the
    // focus leaves.
    if (watched == m_view && m_banner)
        m_banner->hide();
    return false;
}
