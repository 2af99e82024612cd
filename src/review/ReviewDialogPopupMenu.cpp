/*
 * Builds the context menu of the review file tree and turns its entries into requests. Each
 * entry's slot asks the model for its files only when triggered and hands them on in a signal, so
 * the file work itself is left to the receiver. A right click and the triangle-up key take the
 * same path: both reach showPopupMenu through the view's custom context menu signal, and the
 * entries that depend on the file list or the stick are shown or hidden there before the menu
 * opens.
 */
#include "review/ReviewDialogPopupMenu.h"

#include "core/Quellmar.h"
#include "fileoperations/UsbWatcher.h"
#include "review/ReviewFileModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTreeView>

// The menu has no parent, so its creator must delete it. The model's tree view must already exist,
// because the body uses it at once.
ReviewDialogPopupMenu::ReviewDialogPopupMenu(ReviewFileModel* model, UsbWatcher* usbWatcher)
    : QMenu(nullptr)
    , m_Model(model)
    , m_UsbWatcher(usbWatcher)
    , m_View(model->treeView())
{
    setObjectName(QStringLiteral("ReviewDialogPopupMenu"));
    setStyleSheet(QStringLiteral("ReviewDialogPopupMenu {border: 1px solid black;border-top-right-radius: "
                                 "5px;border-top-left-radius: 5px}"));
    m_View->setContextMenuPolicy(Qt::CustomContextMenu);
    m_View->installEventFilter(this);
    connect(m_View, &QWidget::customContextMenuRequested, this, &ReviewDialogPopupMenu::showPopupMenu);
    m_Open = addEntry(QStringLiteral("Open"), &ReviewDialogPopupMenu::openCurrent);
    m_OpenAll = addEntry(QStringLiteral("Open All"), &ReviewDialogPopupMenu::openAll);
    m_OpenSelection = addEntry(QStringLiteral("Open Selection"), &ReviewDialogPopupMenu::openSelection);
    addSeparator();
    m_Delete = addEntry(QStringLiteral("Delete"), &ReviewDialogPopupMenu::deleteCurrent);
    m_DeleteAll = addEntry(QStringLiteral("Delete All"), &ReviewDialogPopupMenu::deleteAll);
    m_DeleteSelection = addEntry(QStringLiteral("Delete Selection"), &ReviewDialogPopupMenu::deleteSelection);
    addSeparator();
    m_Export = addEntry(QStringLiteral("Export"), &ReviewDialogPopupMenu::exportCurrent);
    m_ExportAll = addEntry(QStringLiteral("Export All"), &ReviewDialogPopupMenu::exportAll);
    m_ExportSelection = addEntry(QStringLiteral("Export Selection"), &ReviewDialogPopupMenu::exportSelection);
    addSeparator();
    m_Rename = addEntry(QStringLiteral("Rename"), &ReviewDialogPopupMenu::renameCurrent);
}

QAction* ReviewDialogPopupMenu::addEntry(const QString& text, void (ReviewDialogPopupMenu::*slot)())
{
    QAction* action = addAction(text);
    action->setShortcut(QKeySequence());
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Export copies towards the stick, so it needs both the local folder on show and a stick attached;
// a null watcher counts as no stick.
bool ReviewDialogPopupMenu::isExportPossible() const
{
    return m_Model->isLocalSelected() && m_UsbWatcher && m_UsbWatcher->isUsbAttached();
}

void ReviewDialogPopupMenu::showPopupMenu(const QPoint& pos)
{
    const bool several = m_Model->hasFiles(2);
    const bool selection = several && !m_Model->isSelectionEmpty();
    const bool exportable = isExportPossible();
    m_OpenAll->setVisible(several);
    m_OpenSelection->setVisible(selection);
    m_DeleteAll->setVisible(several);
    m_DeleteSelection->setVisible(selection);
    m_Export->setVisible(exportable);
    m_ExportAll->setVisible(exportable && several);
    m_ExportSelection->setVisible(exportable && selection);
    // The visible entries have just changed, so the size must be renewed before height() is used
    // below.
    resize(sizeHint());
    QWidget* viewport = m_View->viewport();
    QPoint global = viewport->mapToGlobal(pos);
    // Moves the menu up by the overhang: in a viewport 400 high, a click at 350 with a menu 120
    // high gives 470, so it opens 70 higher.
    if (viewport->height() < pos.y() + height())
        global.ry() -= pos.y() + height() - viewport->height();
    // The menu's loop runs every event: a key or a remote command may close
    // Review meanwhile, and the dialog deletes its view and this menu.
    const QPointer<ReviewDialogPopupMenu> self(this);
    // The view is held in a local guard because m_View can't be read once the menu itself is gone.
    const QPointer<QTreeView> view(m_View);
    exec(global);
    if (self && view)
        view->setFocus(Qt::OtherFocusReason);
}

bool ReviewDialogPopupMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_View && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Quellmar::Key_TriangleUp) {
        // Without a current row the rectangle is invalid, and the key goes on to the view as
        // usual.
        const QRect rect = m_View->visualRect(m_View->currentIndex());
        if (rect.isValid()) {
            QWidget* viewport = m_View->viewport();
            // Posting lets the key handler return before the menu's blocking loop starts; the
            // event queue takes ownership of the event.
            QCoreApplication::postEvent(viewport,
                                        new QContextMenuEvent(QContextMenuEvent::Keyboard, rect.topLeft(),
                                                              viewport->mapToGlobal(rect.topLeft())));
            return true;
        }
    }
    return QMenu::eventFilter(watched, event);
}

void ReviewDialogPopupMenu::showEvent(QShowEvent* event)
{
    setActiveAction(m_Open);
    QMenu::showEvent(event);
}

void ReviewDialogPopupMenu::openCurrent()
{
    emit openFiles(m_Model->getCurrentFiles());
}
void ReviewDialogPopupMenu::openAll()
{
    emit openFiles(m_Model->getAllFiles());
}
void ReviewDialogPopupMenu::openSelection()
{
    emit openFiles(m_Model->getSelectedFiles());
}
void ReviewDialogPopupMenu::deleteCurrent()
{
    emit deleteFiles(m_Model->getCurrentFiles(), false);
}
// Only this entry passes true; a selection that happens to cover every file still passes false.
void ReviewDialogPopupMenu::deleteAll()
{
    emit deleteFiles(m_Model->getAllFiles(), true);
}
void ReviewDialogPopupMenu::deleteSelection()
{
    emit deleteFiles(m_Model->getSelectedFiles(), false);
}
void ReviewDialogPopupMenu::exportCurrent()
{
    emit exportFiles(m_Model->getCurrentFiles());
}
void ReviewDialogPopupMenu::exportAll()
{
    emit exportFiles(m_Model->getAllFiles());
}
void ReviewDialogPopupMenu::exportSelection()
{
    emit exportFiles(m_Model->getSelectedFiles());
}
void ReviewDialogPopupMenu::renameCurrent()
{
    emit rename(m_Model->getCurrentFile());
}
