/*
 * Runs the patient screen, where a form acts as a search and a table lists the matches, read from
 * the manager in windows by key. Form changes reach showSearch through handleUpdateFields, while
 * choosing, creating or opening on a running exam puts a fixed list in the table through
 * fillTable. Both paths rebuild m_ShownRows and raise m_SearchGeneration, which cuts off reads
 * still queued for an earlier list. The chosen patient's key lives in the manager, and Start, Edit
 * and Delete accept it while m_ShownRows holds it. Child dialogs are shown without blocking and
 * answer by signals.
 */
#include "patientdialogs/PatientDatabaseDialog.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/AddPatientFilesDialog.h"
#include "patientdialogs/PatientDialogServices.h"
#include "patientdialogs/PatientEntryDialogs.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"
#include "widgets/TreeViews.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <limits>

namespace {

using Record = QHash<QString, QVariant>;

// Callers go on only when the answer equals Yes, so any other result leaves the exam or patient as
// it was.
int ask(QWidget* parent, const QString& title, const QString& text)
{
    return StaticMessageBox::showQuestion(title, text, parent, StaticMessageBox::Yes | StaticMessageBox::No,
                                          StaticMessageBox::No);
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    StaticMessageBox::showWarning(title, text, parent, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

void succeed(QWidget* parent, const QString& title, const QString& text)
{
    StaticMessageBox::showSuccess(title, text, parent, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

// The rows one read from the database brings: a few screens of the table,
// a few milliseconds of SQLite at any size of the herd.
constexpr int c_WindowRows = 200;
// Rows left below the current one or the scrolled-to end before the next
// window is read, so that Down and Page Down never reach a last row that is
// not the last match.
constexpr int c_FetchMargin = 20;
// The longest one read of windows may keep the keypad waiting: half a frame
// of the 30 Hz screen. A filter that thins the windows (the age) goes on in
// the next turn of the event loop, so that keys are taken in between.
constexpr qint64 c_ReadBudgetMs = 15;

// The typed age against a row's computed one: "3" is 3.0 to 3.9 (not 30.2),
// "3.5" is the ages that begin with it.
bool ageMatches(const QString& typed, const QString& rowAge)
{
    // A typed "3." already takes the first branch and matches 3.0 to 3.9 by prefix. A row without
    // a computed age matches neither branch, so it drops out as soon as an age is typed.
    return typed.contains(QLatin1Char('.')) ? rowAge.startsWith(typed)
                                            : !rowAge.isEmpty() && rowAge.section('.', 0, 0) == typed;
}

} // namespace

PatientDatabaseDialog::PatientDatabaseDialog(QWidget* parent)
    : PatientDatabaseDialog(
          QString::fromUtf8(c_Title),
          PatientDialogServices::Instance()->isPro() ? BaseDialog::ContentArea : BaseDialog::FullScreen, parent)
{
}

// Each missing precondition logs and returns before any button, table or form signal is connected,
// which leaves a dialog without working commands. When the model or the manager is missing,
// m_Patients also stays null, and the slots stop at hasManager.
PatientDatabaseDialog::PatientDatabaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BasePatientDialog(title, type, parent)
    , m_Table(new StandardTreeView(title, this))
    , m_StartButton(new BasePushButton(QStringLiteral("Start"), this))
    , m_CreateButton(new BasePushButton(QStringLiteral("Create"), this))
    , m_EditButton(new BasePushButton(QStringLiteral("Edit"), this))
    , m_DeleteButton(new BasePushButton(QStringLiteral("Delete"), this))
    , m_EndButton(new BasePushButton(QStringLiteral("End"), this))
    , m_ClearButton(new BasePushButton(QStringLiteral("Clear"), this))
    , m_AddFilesButton(new BasePushButton(QStringLiteral("Add Files"), this))
{
    setObjectName(QStringLiteral("PatientDatabaseDialog"));
    m_MainLayout->addWidget(m_Table, 1);
    PatientDialogServices* services = PatientDialogServices::Instance();
    if (!services->model()) {
        LOGE << "Model is a nullptr!";
        return;
    }
    m_Patients = services->patientDatabase();
    if (!m_Patients) {
        LOGE << "PatientDatabaseManager is a nullptr!";
        return;
    }
    // Decided once, from the device variant and not from the dialog type passed in. It selects
    // soft keys or on-screen buttons here, the last rows of the navigation grid and the kind of
    // Add Files dialog.
    m_UsesBar = services->isPro();
    QWidget* mainWindow = KitServices::Instance()->mainWindow();
    if (!mainWindow || parent != mainWindow) {
        LOGE << "Parent is not a MainWindow";
        return;
    }
    const QList<QPair<BasePushButton*, void (PatientDatabaseDialog::*)()>> commands{
        {m_StartButton, &PatientDatabaseDialog::handleStartButtonClicked},
        {m_CreateButton, &PatientDatabaseDialog::handleCreateButtonClicked},
        {m_EditButton, &PatientDatabaseDialog::handleEditButtonClicked},
        {m_DeleteButton, &PatientDatabaseDialog::handleDeleteButtonClicked},
        {m_EndButton, &PatientDatabaseDialog::handleEndButtonClicked}};
    if (m_UsesBar) {
        QList<QAction*> actions;
        for (const auto& command : commands) {
            auto* action = new QAction(command.first->text());
            connect(action, &QAction::triggered, this, command.second);
            actions << action;
        }
        if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar()) {
            // Null entries pad the list to the bar's button count: on a bar of eight buttons, the
            // five commands would be followed by three nulls.
            while (actions.size() < bar->getButtonCount())
                actions << nullptr;
            bar->pushActionList(actions);
            // The padded list is kept as pushed, nulls included, because popButtonBar names the
            // list to remove by handing the same one back.
            m_BarActions = actions;
            m_BarPushed = true;
        } else {
            // Never shown: nothing else holds them.
            for (QAction* action : qAsConst(actions))
                action->setParent(this);
        }
        // The buttons still exist on the bar variant, since the actions took their texts from
        // them; they are just not laid out or shown.
        for (const auto& command : commands)
            command.first->hide();
    } else {
        auto* row = new QGridLayout;
        int column = 0;
        for (const auto& command : commands) {
            row->addWidget(command.first, 0, column++);
            connect(command.first, &QPushButton::clicked, this, command.second);
        }
        m_MainLayout->addLayout(row, 0);
    }
    showOnly(m_WeightKg);
    // Clear and Add Files go into the form's own grid, two and three columns right of the weight
    // field, wherever that field was placed. With the weight at row 2, column 1, they land in
    // columns 3 and 4 of row 2. If the first layout item is not a grid, neither button is placed.
    if (auto* grid = qobject_cast<QGridLayout*>(m_MainLayout->itemAt(0)->layout())) {
        const int index = grid->indexOf(m_WeightKg);
        if (index >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            grid->addWidget(m_ClearButton, row, column + 2);
            grid->addWidget(m_AddFilesButton, row, column + 3);
        }
    }
    updateTabOrder({m_ClearButton, m_AddFilesButton, m_Table->getTreeView(), m_StartButton, m_CreateButton,
                    m_EditButton, m_DeleteButton, m_EndButton});

    using namespace ExamInfoTable;
    // The key has to travel in every row: a selected row is read again by it, the highlight tracks
    // it and m_ShownRows is indexed by it.
    const QString key = SqlDatabase::KEYID_STRING;
    m_Table->createTable({PATIENT_NAME_STRING, PATIENT_OWNER_STRING, PATIENT_RFID_STRING, PATIENT_SPECIES_STRING,
                          PATIENT_GENDER_STRING, PATIENT_NEUTERED_STRING, PATIENT_BIRTHDATE_STRING, PATIENT_AGE_STRING,
                          key},
                         {key});
    m_Table->setHighlightColumnTracker(key);
    BaseTreeView* view = m_Table->getTreeView();
    // The keypad's focus on the table is seen on its frame: the rows alone
    // do not show it (an empty table, or a chosen row that stays orange
    // after the focus has moved on).
    view->setStyleSheet(QStringLiteral("QTreeView:focus { border: 3px solid #ff732d; }"));
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PatientDatabaseDialog::fetchMoreWhenNearTheEnd);
    // Keypad movement can change the current row without scrolling, so both signals are watched.
    // Qt gives a view a new selection model with each setModel, and a connection made before that
    // would stay with the old one, hence the place after createTable.
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &PatientDatabaseDialog::fetchMoreWhenNearTheEnd);
    // With an exam running, the full list is not read at all; the block below shows the exam's
    // patient alone.
    if (!m_Patients->isExamActive())
        showSearch({}, QString());
    m_Table->setColumnWidth(PATIENT_NAME_STRING, 200);
    m_Table->setColumnWidth(PATIENT_OWNER_STRING, 200);
    m_Table->setColumnWidth(PATIENT_RFID_STRING, 150);
    m_Table->setColumnWidth(PATIENT_GENDER_STRING, 75);
    m_Table->setColumnWidth(PATIENT_NEUTERED_STRING, 95);
    m_Table->setColumnWidth(PATIENT_BIRTHDATE_STRING, 130);
    m_Table->setColumnWidth(PATIENT_AGE_STRING, 20);
    if (m_Patients->isExamActive()) {
        Record exam;
        const auto fields = m_Patients->getExam();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            exam.insert(it.key(), it.value());
        const QString examKey = m_Patients->getActiveExamKeyId();
        // Plain setFields is enough here, without changeFormAtOnce: updateFields is connected
        // further down, so filling the form cannot replace the one-row table with a search.
        setFields(exam);
        // Making the exam's patient the chosen one keeps the manager's selection in step with the
        // single row shown.
        m_Patients->setSelectedIdKey(examKey);
        fillTable({exam});
        highlightTableItem(examKey);
    }
    connect(m_ClearButton, &QPushButton::clicked, this, &PatientDatabaseDialog::handleClearButtonClicked);
    connect(m_AddFilesButton, &QPushButton::clicked, this, &PatientDatabaseDialog::handleAddFilesButtonClicked);
    connect(m_Table, &StandardTreeView::selectedRow, this, &PatientDatabaseDialog::handleSelectedRow);
    attachChangeFieldsSignal();
    connect(this, &BasePatientDialog::updateFields, this, &PatientDatabaseDialog::handleUpdateFields);
    setupNavGrid();
}

// The children are disconnected before they close, because their finished signal would otherwise
// call restorePatientDatabaseFocus on a dialog that is being destroyed. The pointers are guarded,
// so a child already deleted reads as null and is skipped. Add Files needs this explicit close
// most, as its parent is the main window or nothing, never this dialog.
PatientDatabaseDialog::~PatientDatabaseDialog()
{
    for (QDialog* child : {static_cast<QDialog*>(m_CreateDialog.data()), static_cast<QDialog*>(m_EditDialog.data()),
                           static_cast<QDialog*>(m_AddFilesDialog.data())}) {
        if (child) {
            disconnect(child, nullptr, this, nullptr);
            child->close();
        }
    }
}

void PatientDatabaseDialog::setupNavGrid()
{
    // Every row has five cells. A null marks a gap, and a widget repeated across a row, like the
    // table, can be reached from each column above or below it.
    QVector<QVector<QWidget*>> grid;
    grid.append(QVector<QWidget*>{m_Patient, m_Owner, m_RFID, m_Species, nullptr});
    grid.append(QVector<QWidget*>{m_Gender, m_Neutered, m_Birthdate, m_Age, nullptr});
    grid.append(QVector<QWidget*>{m_WeightKg, nullptr, m_ClearButton, m_AddFilesButton, nullptr});
    QWidget* view = m_Table->getTreeView();
    grid.append(QVector<QWidget*>{view, view, view, view, view});
    // On the bar variant the command buttons are hidden, so their row must stay out or the focus
    // could move to a widget nobody sees.
    if (!m_UsesBar)
        grid.append(QVector<QWidget*>{m_StartButton, m_CreateButton, m_EditButton, m_DeleteButton, m_EndButton});
    if (QWidget* back = getBackButton())
        grid.append(QVector<QWidget*>{back, back, back, back, back});
    finalizeNavGrid(grid);
    BaseTreeView* tree = m_Table->getTreeView();
    // The tree is asked for each key whether it can still move vertically, so that Up and Down
    // walk its rows first and leave the table at its ends.
    m_NavGrid->addPassThrough(tree, [tree](int key) { return tree->canMoveVertically(key); });
}

// The slots are public and can be called on a dialog whose constructor returned early, so those
// that use the manager check here first.
bool PatientDatabaseDialog::hasManager() const
{
    if (m_Patients)
        return true;
    LOGE << "Patient database is not initialized";
    return false;
}

void PatientDatabaseDialog::fillTable(const QVector<QHash<QString, QVariant>>& rows)
{
    // The flag and the generation change before the table is touched. Clearing it can move the
    // current row or the scroll bar, and fetchMoreWhenNearTheEnd would then append search results
    // to a list meant to be fixed.
    m_MoreRows = false;
    ++m_SearchGeneration;
    m_ShownRows.clear();
    // Indexed by the key in the row itself, so a caller must supply it: a row without one lands
    // under the empty key, which shownSelectedKey refuses.
    for (const Record& row : rows)
        m_ShownRows.insert(row.value(SqlDatabase::KEYID_STRING).toString(), row);
    m_Table->clearTable();
    m_Table->updateTable(rows);
}

void PatientDatabaseDialog::showSearch(const QHash<QString, QVariant>& criteria, const QString& age)
{
    m_Criteria = criteria;
    m_AgeFilter = age;
    // The lowest possible value lies before any stored key, so the first window starts at the
    // beginning of the matches.
    m_LastKey = std::numeric_limits<qint64>::min();
    // Must be set before fetchMoreRows, which returns at once when no more rows are expected, as
    // after a fillTable.
    m_MoreRows = true;
    ++m_SearchGeneration;
    m_ShownRows.clear();
    m_Table->clearTable();
    fetchMoreRows();
}

// Appends the next rows of the current search and keeps its place in m_LastKey and m_MoreRows, so
// first read, scrolling and timer all continue from one position. With age "3", a window of 200
// may keep 12 rows; reading then goes on until 200 are kept, the matches end or the budget is
// spent.
void PatientDatabaseDialog::fetchMoreRows()
{
    if (!m_Patients || !m_MoreRows)
        return;
    QVector<Record> kept;
    // The age is computed, not stored: its filter thins each window, and
    // windows are read until one fills or the matches end, a budget at a time.
    QElapsedTimer spent;
    spent.start();
    // The limit is tested between windows, so kept can pass it: 190 rows followed by a window that
    // keeps 40 gives 230, and all of them are shown.
    while (m_MoreRows && kept.size() < c_WindowRows && spent.elapsed() < c_ReadBudgetMs) {
        const QVector<Record> window = m_Patients->searchPage(m_Criteria, SqlDatabase::Glob, m_LastKey, c_WindowRows);
        // A full window means there may be more. With exactly 400 matches, the second window is
        // still full and a third, empty read ends the search.
        m_MoreRows = window.size() == c_WindowRows;
        // Taken from the window as read, not from the rows kept. Otherwise a window in which no
        // age matches would not move the position, and the same rows would be read again. This
        // relies on windows arriving in key order.
        if (!window.isEmpty())
            m_LastKey = window.last().value(SqlDatabase::KEYID_STRING).toLongLong();
        for (const Record& row : window)
            if (m_AgeFilter.isEmpty() ||
                ageMatches(m_AgeFilter, row.value(ExamInfoTable::PATIENT_AGE_STRING).toString()))
                kept << row;
    }
    // Rows enter m_ShownRows together with the table, so a patient in a later window can be acted
    // on once that window has been read. The search position is already advanced, so a read set
    // off by the table's own signals during appendRows would continue after these rows.
    for (const Record& row : qAsConst(kept))
        m_ShownRows.insert(row.value(SqlDatabase::KEYID_STRING).toString(), row);
    m_Table->appendRows(kept);
    // Without an age filter a full window already gives 200 kept rows, so no timer is started and
    // the next read waits for scrolling. The timer serves thinned searches that ran out of budget.
    if (m_MoreRows && kept.size() < c_WindowRows) {
        // The number is copied into the callback: if it captured 7 and a new search has made it 8,
        // the callback does nothing. Passing this as context also drops the call when the dialog
        // is destroyed first.
        const quint64 generation = m_SearchGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            // A newer search has started over since: this one is done.
            if (generation == m_SearchGeneration)
                fetchMoreRows();
        });
    }
}

void PatientDatabaseDialog::changeFormAtOnce(const std::function<void()>& change)
{
    // The earlier value is restored instead of plain false, so a call nested in another change
    // does not lift the outer one's hold.
    const bool held = m_FieldsChanging;
    m_FieldsChanging = true;
    change();
    m_FieldsChanging = held;
}

void PatientDatabaseDialog::fetchMoreWhenNearTheEnd()
{
    if (!m_MoreRows)
        return;
    BaseTreeView* view = m_Table->getTreeView();
    const QScrollBar* bar = view->verticalScrollBar();
    const int rows = view->model() ? view->model()->rowCount() : 0;
    // With 200 rows and a margin of 20, moving to row index 180 is enough to read on.
    const bool nearCurrent = view->currentIndex().isValid() && view->currentIndex().row() >= rows - c_FetchMargin;
    // Near means within one page of the end: with a maximum of 190 and a page step of 10, from 180
    // on. A table that fits has a maximum of 0 and would pass this test at any position, so it is
    // excluded and relies on the current row.
    const bool nearScrolled = bar->maximum() > 0 && bar->value() >= bar->maximum() - bar->pageStep();
    if (nearCurrent || nearScrolled)
        fetchMoreRows();
}

// No search here clears the manager's key. Membership is tested at each call, so a choice whose
// row has left the list cannot be acted on, but counts again if a later search or window lists it.
QString PatientDatabaseDialog::shownSelectedKey() const
{
    const QString key = m_Patients ? m_Patients->getSelectedIdKey() : QString();
    return !key.isEmpty() && m_ShownRows.contains(key) ? key : QString();
}

void PatientDatabaseDialog::highlightExam()
{
    if (m_Patients && m_Patients->isExamActive())
        highlightTableItem(m_Patients->getActiveExamKeyId());
}

void PatientDatabaseDialog::handleUpdateFields()
{
    if (!hasManager())
        return;
    // The age goes separately because it is applied to the rows after reading, not handed to the
    // manager as a criterion.
    showSearch(getSearchFields(), m_Age->text().trimmed());
    // Cleared after the search, so the flag still holds while the table is being rebuilt.
    m_FieldsChanging = false;
}

void PatientDatabaseDialog::handleSelectedRow(const QHash<QString, QVariant>& row)
{
    if (!hasManager())
        return;
    // The record is read again by key because the table's columns are not the whole of it; the
    // weight, for one, has no column. If the patient is no longer found, form, choice and table
    // stay as they were.
    const QVector<Record> found =
        m_Patients->search({{SqlDatabase::KEYID_STRING, row.value(SqlDatabase::KEYID_STRING)}}, SqlDatabase::Exact);
    if (found.isEmpty()) {
        LOGW << "Unable to load selected patient row.";
        return;
    }
    changeFormAtOnce([this, &found] { setFields(found.first()); });
    m_Patients->setSelectedIdKey(row.value(SqlDatabase::KEYID_STRING).toString());
    // Choosing narrows the list to this one patient. The highlight follows, since the rows it
    // marks have just been replaced, and it marks the exam's patient, not the chosen one.
    fillTable(found);
    highlightExam();
}

void PatientDatabaseDialog::handleClearButtonClicked()
{
    if (!hasManager())
        return;
    changeFormAtOnce([this] { clearFields(); });
    showSearch({}, QString());
    m_Patients->clearSelectedIdKey();
    highlightExam();
}

void PatientDatabaseDialog::handleStartButtonClicked()
{
    if (!hasManager())
        return;
    if (m_Patients->isExamActive()) {
        if (ask(this, QStringLiteral("End Exam"), QStringLiteral("An exam is in progress. End current exam?")) !=
            StaticMessageBox::Yes)
            return;
        clearHighlightTableItem();
        if (!m_Patients->endExam()) {
            LOGE << "endExam failed";
            warn(this, QStringLiteral("End Exam Failed"), QStringLiteral("Failed to end the exam. Please try again."));
            return;
        }
    }
    // Reached with no exam running, either from the start or because the operator agreed to end
    // it.
    const QString key = shownSelectedKey();
    if (key.isEmpty()) {
        LOGW << "There is no patient selected for start exam!";
        warn(this, QStringLiteral("No Patient Selected"), QStringLiteral("Please, select a patient!"));
        return;
    }
    if (!m_Patients->startExam(key)) {
        LOGW << "Selected patient not found in database.";
        warn(this, QStringLiteral("Error"), QStringLiteral("Selected patient not found in database!"));
        return;
    }
    highlightTableItem(key);
    succeed(this, QStringLiteral("Success"), QStringLiteral("New exam has started!"));
    // Closing runs closeEvent, which takes the commands off the soft keys; the success box has
    // been answered by then.
    close();
}

void PatientDatabaseDialog::handleEndButtonClicked()
{
    if (!hasManager())
        return;
    if (!m_Patients->isExamActive()) {
        warn(this, QStringLiteral("No Exam Found"), QStringLiteral("There is no exam currently in progress!"));
        return;
    }
    if (ask(this, QStringLiteral("End Exam"), QStringLiteral("An exam is in progress. End current exam?")) !=
        StaticMessageBox::Yes)
        return;
    clearHighlightTableItem();
    if (!m_Patients->endExam()) {
        LOGE << "endExam failed";
        warn(this, QStringLiteral("End Exam Failed"), QStringLiteral("Failed to end the exam. Please try again."));
        return;
    }
    // Back to an empty form, the unfiltered list and no choice. With the exam over, the
    // highlightExam at its end finds nothing to mark.
    handleClearButtonClicked();
}

void PatientDatabaseDialog::handleDeleteButtonClicked()
{
    if (!hasManager())
        return;
    const QString key = shownSelectedKey();
    if (key.isEmpty()) {
        LOGW << "There is no patient selected for removal!";
        warn(this, QStringLiteral("No Patient Selected"), QStringLiteral("Please, select a patient!"));
        return;
    }
    // The patient under examination cannot be deleted; the exam has to be ended first.
    if (key == m_Patients->getActiveExamKeyId()) {
        warn(this, QStringLiteral("Cannot delete patient"), QStringLiteral("This patient has an exam in progress!"));
        return;
    }
    // The row is surely present, since shownSelectedKey returns a key only if m_ShownRows contains
    // it. The question therefore names the patient as listed on screen.
    const Record shown = m_ShownRows.value(key);
    // Both texts go into one arg call, which replaces the two places in a single pass; with
    // chained calls, a name containing "%2" would be filled in with the owner.
    const QString who = QStringLiteral("\n%1 (owner %2)")
                            .arg(shown.value(ExamInfoTable::PATIENT_NAME_STRING).toString(),
                                 shown.value(ExamInfoTable::PATIENT_OWNER_STRING).toString());
    if (ask(this, QStringLiteral("Delete patient"),
            QStringLiteral("Are you sure you want to delete this patient?") + who) != StaticMessageBox::Yes)
        return;
    // No key is passed: the manager works from its own selection, which is where shownSelectedKey
    // took the key checked above.
    if (!m_Patients->deletePatient()) {
        warn(this, QStringLiteral("Failed"), QStringLiteral("Failed to delete patient. Please, try again!"));
        return;
    }
    succeed(this, QStringLiteral("Success"), QStringLiteral("Patient deleted!"));
    handleClearButtonClicked();
}

void PatientDatabaseDialog::handleCreateButtonClicked()
{
    // The guarded pointer empties itself when the dialog object is deleted; until then another
    // press opens no second one.
    if (m_CreateDialog)
        return;
    m_CreateDialog = new CreatePatientDialog(QStringLiteral("Create Patient"), BaseDialog::BottomLeft, this);
    connect(m_CreateDialog, &CreatePatientDialog::insertNewPatient, this,
            &PatientDatabaseDialog::handleInsertNewPatient);
    showChildDialog(m_CreateDialog);
}

void PatientDatabaseDialog::handleInsertNewPatient(const QHash<QString, QVariant>& record)
{
    if (!hasManager())
        return;
    if (m_Patients->hasDuplicate(record)) {
        warn(this, QStringLiteral("Cannot create patient"), QStringLiteral("Patient already exists!"));
        return;
    }
    QString why;
    if (!m_Patients->insertPatient(record, &why)) {
        // The manager's reason (a name that cannot be a folder, a store
        // that refused) goes to the operator, who can correct the form.
        QString text = QStringLiteral("Failed to add patient to the database.");
        if (!why.isEmpty())
            text += QLatin1Char('\n') + why;
        StaticMessageBox::showCritical(QStringLiteral("Cannot Create Patient"), text, this, StaticMessageBox::Ok,
                                       StaticMessageBox::NoButton);
        return;
    }
    // Closed only after the insert has succeeded, so a duplicate or a refusal leaves the typed
    // data in place.
    if (m_CreateDialog)
        m_CreateDialog->close();
    LOGD << "New patient added to database!";
    m_Table->clearTable();
    // Read right after the insert, before another one could change which key is the last.
    const QString key = m_Patients->getLastIdKey().toString();
    changeFormAtOnce([this, &record] { setFields(record); });
    // The row is built from the typed record instead of being read back. It lacks what storing and
    // reading would add, so the key and the computed age are put in; without the key, the new
    // patient could not be found in m_ShownRows.
    Record shown = record;
    shown.insert(SqlDatabase::KEYID_STRING, key);
    PatientDatabaseManager::injectComputedAge(shown);
    fillTable({shown});
    // The new patient becomes the chosen one, so Start can follow at once without a search.
    m_Patients->setSelectedIdKey(key);
    highlightExam();
    succeed(this, QStringLiteral("Success"), QStringLiteral("New patient added to database!"));
}

void PatientDatabaseDialog::handleEditButtonClicked()
{
    if (!hasManager())
        return;
    if (shownSelectedKey().isEmpty()) {
        LOGW << "There is no patient selected for editing!";
        warn(this, QStringLiteral("No Patient Selected"), QStringLiteral("Please, select a patient!"));
        return;
    }
    if (m_EditDialog)
        return;
    m_EditDialog = new EditPatientDialog(QStringLiteral("Edit Patient"), BaseDialog::BottomLeft, this);
    connect(m_EditDialog, &EditPatientDialog::editPatient, this, &PatientDatabaseDialog::handleEditPatient);
    showChildDialog(m_EditDialog);
}

void PatientDatabaseDialog::handleEditPatient(const QHash<QString, QVariant>& record)
{
    if (!hasManager())
        return;
    if (m_Patients->hasDuplicate(record)) {
        warn(this, QStringLiteral("Cannot edit patient"), QStringLiteral("Found a duplicate patient!"));
        return;
    }
    // The target is the manager's chosen patient, not a key from the record. The exam is checked
    // here and not when the dialog opens, so the record of a patient under examination can be
    // opened but not saved.
    const QString key = m_Patients->getSelectedIdKey();
    if (key == m_Patients->getActiveExamKeyId()) {
        warn(this, QStringLiteral("Cannot edit patient"), QStringLiteral("This patient has an exam in progress!"));
        return;
    }
    QString why;
    if (!m_Patients->updatePatient(record, key, &why)) {
        // The edit dialog stays open for a correction, saying what to correct.
        warn(this, QStringLiteral("Cannot edit patient"),
             why.isEmpty() ? QStringLiteral("Failed to update the patient.") : why);
        return;
    }
    if (m_EditDialog)
        m_EditDialog->close();
    LOGD << "Patient updated in database!";
    changeFormAtOnce([this, &record] { setFields(record); });
    // The form now holds the new values and serves as the search, so the table lists the edited
    // patient as stored, with any others that match.
    handleUpdateFields();
    highlightExam();
    succeed(this, QStringLiteral("Success"), QStringLiteral("Patient updated."));
}

void PatientDatabaseDialog::handleAddFilesButtonClicked()
{
    if (!hasManager())
        return;
    if (m_AddFilesDialog)
        return;
    QWidget* mainWindow = KitServices::Instance()->mainWindow();
    // Unlike Create and Edit, this dialog is never given this one as parent; the destructor and
    // closeEvent therefore close it by hand.
    if (m_UsesBar)
        m_AddFilesDialog = new AddPatientFilesDialog(QStringLiteral("Add Files"), BaseDialog::ContentArea,
                                                     parentWidget() == mainWindow ? mainWindow : nullptr);
    else
        m_AddFilesDialog = new AddPatientFilesDialog(QStringLiteral("Add Files"), BaseDialog::FullScreen, nullptr);
    showChildDialog(m_AddFilesDialog);
    m_AddFilesDialog->setPatientDatabase(m_Patients);
    m_AddFilesDialog->setOwnerBox();
}

void PatientDatabaseDialog::showChildDialog(BaseDialog* child)
{
    // Focus comes back through finished, however the child ends. The child is shown with show, not
    // exec, so the calling slot returns at once and results arrive later through the child's
    // signals.
    connect(child, &QDialog::finished, this, &PatientDatabaseDialog::restorePatientDatabaseFocus);
    // Add Files continues past this block if it is not a patient form, as the cast then gives
    // null.
    if (auto* form = qobject_cast<BasePatientDialog*>(child)) {
        form->clearFields();
        // A new patient starts from the search terms the operator sees; the
        // weight, greyed here, is the last chosen patient's and stays out.
        // An edit starts from the whole record of the chosen patient.
        form->setFields(qobject_cast<CreatePatientDialog*>(child) ? getSearchFields() : getAllFields());
    }
    child->setWindowModality(Qt::WindowModal);
    child->show();
    child->raise();
    child->activateWindow();
}

void PatientDatabaseDialog::restorePatientDatabaseFocus()
{
    raise();
    activateWindow();
    m_Patient->setFocus(Qt::OtherFocusReason);
}

void PatientDatabaseDialog::highlightTableItem(const QString& keyId)
{
    if (!keyId.isEmpty())
        m_Table->highlightTrackedRow(keyId);
}

void PatientDatabaseDialog::clearHighlightTableItem()
{
    m_Table->clearHighlightTrackedRow();
}

// Both closeEvent and done call this, often for the same closing, since QDialog's closeEvent
// rejects a visible dialog and so reaches done. Resetting the flags makes the second call do
// nothing, and keyPressEvent stops sending keys to the bar.
void PatientDatabaseDialog::popButtonBar()
{
    if (!m_UsesBar)
        return;
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    // Its own list: a state entered while the dialog was open (Caliper)
    // may have pushed its own over it.
    if (bar && m_BarPushed)
        bar->popActionList(m_BarActions, true);
    m_BarActions.clear();
    m_BarPushed = false;
    m_UsesBar = false;
}

void PatientDatabaseDialog::keyPressEvent(QKeyEvent* event)
{
    // The soft keys show this dialog's commands: handed to the bar as they
    // are, not taken as a dismissal.
    BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
    // F1 to F5 are five keys for the five commands. Without a pushed list, or for any other key,
    // the base class handles the event. sendEvent delivers at once and does not take ownership, so
    // the caller's event can be passed on.
    if (m_BarPushed && bar && event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F5) {
        QCoreApplication::sendEvent(bar, event);
        return;
    }
    BasePatientDialog::keyPressEvent(event);
}

// The children are closed first, so none stays open over a dialog that has gone.
void PatientDatabaseDialog::closeEvent(QCloseEvent* event)
{
    popButtonBar();
    for (QDialog* child : {static_cast<QDialog*>(m_CreateDialog.data()), static_cast<QDialog*>(m_EditDialog.data()),
                           static_cast<QDialog*>(m_AddFilesDialog.data())})
        if (child)
            child->close();
    QDialog::closeEvent(event);
}

// Covers endings that send no close event, such as accept or reject. The bar is released before
// QDialog::done emits finished, so listeners find the soft keys already given back.
void PatientDatabaseDialog::done(int result)
{
    popButtonBar();
    QDialog::done(result);
}
