/*
 * Lets the operator look through stored herds and visits, see a visit's totals and scans, and
 * start, continue, export or delete from there. Choosing a herd refills the visit list, and the
 * visit that becomes current is read once from the database and handed to the summary and the scan
 * table. Selecting a scan row then loads its proof image by way of a timer. The cows of the visit
 * shown are cached beside its id, and whoever changes the database must drop that cache before
 * refilling. An export gathers its data here first and leaves the writing to a worker thread,
 * which the destructor waits for.
 */
#include "beef/BeefWorkflowReviewDialog.h"

#include "beef/BeefReportGenerator.h"
#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowDialog.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/RootPath.h"
#include "core/WorkerThread.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/UsbUtil.h"
#include "input/BaseComboBox.h"
#include "platform/DevicePaths.h"
#include "widgets/BaseHeaderView.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadButtons.h"
#include "widgets/OutsideTextLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

using namespace BeefWorkflowTypes;

namespace {

const char* const c_DateFormat = "MMMM d, yyyy";
const char* const c_SelectCowText = "Select a cow to view its proof-of-pregnancy image";
const QString c_Dash = QString(QChar(0x2014));

// Orders the VID column through compareVidTags instead of the plain text comparison of the base
// class.
class NaturalSortItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    ~NaturalSortItem() override = default;
    bool operator<(const QTableWidgetItem& other) const override { return compareVidTags(text(), other.text()) < 0; }
};

// Sorts by a number kept beside the shown text. As text "10" would come before "9"; with the keys
// 10 and 9 it comes after.
class NumericSortItem : public QTableWidgetItem {
public:
    // The item's type, told apart without a dynamic_cast in the sort's
    // comparisons (thousands of them at every sort).
    static constexpr int c_Type = QTableWidgetItem::UserType + 1;

    NumericSortItem(const QString& text, qint64 key)
        : QTableWidgetItem(text, c_Type)
        , m_Key(key)
    {
    }
    ~NumericSortItem() override = default;
    // Equal keys fall back to the text, so rows with the same number but different wording still
    // have a fixed order.
    bool operator<(const QTableWidgetItem& other) const override
    {
        // The type check has to come before the static_cast below: an item of another type has no
        // m_Key to read.
        if (other.type() != c_Type)
            return QTableWidgetItem::operator<(other);
        const auto* numeric = static_cast<const NumericSortItem*>(&other);
        if (m_Key != numeric->m_Key)
            return m_Key < numeric->m_Key;
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }

private:
    qint64 m_Key;
};

// Deletes the image files whose names a cascade delete returned. A name that resolves to no path
// is skipped and a file already gone is passed over in silence; a file that exists but cannot be
// removed is logged, and the loop goes on with the next.
void removeProofImages(const QStringList& files)
{
    const QDir dir(Quellmar::rootPath(quellmar::c_ProofImageDir));
    for (const QString& name : files) {
        const QString path = BeefReportGenerator::resolveProofImage(dir.path(), name);
        if (path.isEmpty())
            continue;
        if (QFileInfo::exists(path) && !QFile::remove(path))
            LOGW << "failed to remove proof image " << path;
    }
}

// Rounds halves towards positive infinity: 12.5 gives floor(13.0) = 13 and 12.4 gives floor(12.9)
// = 12.
int roundHalfUp(double value)
{
    return int(std::floor(value + 0.5));
}

// The text of a scan row in a column of the table.
QString scanCellText(const ScanDisplayRow& row, int column)
{
    // The column numbers follow the header labels set in buildUi and the order in which
    // populateScanResults makes its items. Column 7, the note, falls under default.
    switch (column) {
    case 0:
        return row.seqText;
    case 1:
        return row.vid;
    case 2:
        return row.eid;
    case 3:
        return row.pregState;
    case 4:
        return row.daysText;
    case 5:
        return row.groupsText;
    case 6:
        return row.durationText;
    default:
        return row.customData;
    }
}

// Text widths summed from the advances of the characters, each measured
// once: shaping every cell's text costs 3 us, 80 ms over the columns of
// 4 000 cows. Kerning only narrows a text, so a column fits. A text with
// other than ASCII is shaped as it stands.
class TextWidths {
public:
    explicit TextWidths(const QFontMetrics& metrics)
        : m_Metrics(metrics)
    {
        // -1 marks a character not measured yet; 0 could not, as it is a possible advance.
        m_Ascii.fill(-1);
    }
    int width(const QString& text)
    {
        int sum = 0;
        for (const QChar ch : text) {
            const ushort code = ch.unicode();
            // One character outside ASCII gives up the sum so far and measures the whole text
            // instead. The test also keeps the index below within the 128 entries.
            if (code >= m_Ascii.size())
                return m_Metrics.horizontalAdvance(text);
            int& advance = m_Ascii[code];
            if (advance < 0)
                advance = m_Metrics.horizontalAdvance(ch);
            sum += advance;
        }
        return sum;
    }

private:
    // A reference, not a copy: the metrics must outlive this object, as the local in
    // fitScanColumns does.
    const QFontMetrics& m_Metrics;
    std::array<int, 128> m_Ascii;
};

// Sizes the scan table's columns but the last (which stretches) to their
// widest text and their label, in one pass over the rows. The header's
// resize to contents would ask the delegate for every cell of every column
// after each fill and sort, a third of a second at 4 000 cows.
void fitScanColumns(QTableWidget* table, const QVector<ScanDisplayRow>& rows)
{
    // Polishing can change the font through a style sheet, so table and header are polished before
    // the font is measured.
    table->ensurePolished();
    QHeaderView* header = table->horizontalHeader();
    header->ensurePolished();
    const QFontMetrics metrics(table->font());
    TextWidths widths(metrics);
    // The room a cell needs beside its text: the style's focus margin plus one pixel on both
    // sides, and one more for the grid line. A style margin of 3 with the grid shown gives 2 * (3
    // + 1) + 1 = 9.
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
        (table->showGrid() ? 1 : 0);
    const int columns = table->columnCount() - 1;
    for (int column = 0; column < columns; ++column) {
        int widest = 0;
        for (const ScanDisplayRow& row : rows)
            widest = std::max(widest, widths.width(scanCellText(row, column)));
        // The size hint covers the label, so a column of short texts is not cut below its heading.
        header->resizeSection(column, std::max(header->sectionSizeHint(column), widest + margin));
    }
}

} // namespace

// Builds the widgets, fills the lists and then shows the first visit. Without a workflow the
// dialog still opens, with default key icons and with its two session signals connected to
// nothing.
BeefWorkflowReviewDialog::BeefWorkflowReviewDialog(BeefWorkflowDb* db, BeefWorkflow* workflow, QWidget* parent)
    : BaseDialog(QStringLiteral("%1 Review").arg(Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::BeefWorkflow)),
                 BaseDialog::ButtonBarArea, parent, true)
    , m_Db(db)
    , m_KeyIcons(workflow ? workflow->keyIcons() : BeefKeyIcons())
{
    setBackBehavior(BaseDialog::Reject);
    buildUi();
    {
        // The visit shown is filled once, below, not also on the way there.
        const QSignalBlocker blocker(m_VisitCombo);
        // The herd combo's signals stay live here: its change to the first herd is what fills the
        // visit list, through handleRanchChanged.
        populateRanches();
    }
    setSoftKey(0, QStringLiteral("Start"), &BeefWorkflowReviewDialog::handleStartClicked);
    m_ContinueAction = setSoftKey(1, QStringLiteral("Continue"), &BeefWorkflowReviewDialog::handleContinueClicked);
    m_ExportAction = setSoftKey(2, QStringLiteral("Export"), &BeefWorkflowReviewDialog::handleExportClicked);
    if (workflow) {
        connect(this, &BeefWorkflowReviewDialog::notifyNewSessionRequested, workflow,
                &BeefWorkflow::handleNewSessionRequested);
        connect(this, &BeefWorkflowReviewDialog::notifyContinueSessionRequested, workflow,
                &BeefWorkflow::handleContinueSessionRequested);
    }
    // Comes after the soft keys are made, because it also sets whether Continue and Export are
    // enabled.
    handleVisitChanged(m_VisitCombo->currentIndex());
    if (parent)
        parent->installEventFilter(this);
}

BeefWorkflowReviewDialog::~BeefWorkflowReviewDialog()
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    if (m_ExportThread) {
        // The report worker must not outlive the dialog that started it.
        m_ExportThread->requestInterruption();
        // quit() ends the thread's event loop but does not break into a running report, and the
        // interruption request is a flag the worker has to look at. wait() therefore blocks this
        // thread until the worker has returned.
        m_ExportThread->quit();
        m_ExportThread->wait();
    }
}

// Makes an action for a handler of this dialog and puts it into a slot of the soft-key bar, in
// place of the one there. The last entry of the bar is never replaced: with four entries slots 0
// to 2 pass the test, and with an empty bar 0 < -1 fails, so no slot is touched.
QAction* BeefWorkflowReviewDialog::setSoftKey(int slot, const QString& text, void (BeefWorkflowReviewDialog::*member)())
{
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, member);
    // Without a soft-key bar (a dialog made before the shell built it) the
    // action still carries the enabled state.
    if (slot < m_menuActions.size() - 1) {
        // Deleted later rather than at once, so an action that is still delivering a signal is not
        // destroyed under it.
        if (QAction* old = m_menuActions.at(slot))
            old->deleteLater();
        m_menuActions[slot] = action;
    }
    return action;
}

// Creates the widgets and their connections but reads no data; the constructor fills them
// afterwards. The index and selection signals are connected last, when the widgets their handlers
// use exist.
void BeefWorkflowReviewDialog::buildUi()
{
    m_RanchCombo = new BaseComboBox(QStringLiteral("Ranch"), this);
    m_DeleteRanchButton = new BasePushButton(QStringLiteral("Delete"), this);
    m_VisitCombo = new BaseComboBox(QStringLiteral("Visit"), this);
    m_DeleteVisitButton = new BasePushButton(QStringLiteral("Delete"), this);
    connect(m_DeleteRanchButton, &QPushButton::clicked, this, &BeefWorkflowReviewDialog::handleDeleteRanchClicked);
    connect(m_DeleteVisitButton, &QPushButton::clicked, this, &BeefWorkflowReviewDialog::handleDeleteVisitClicked);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    auto* herdRow = new QHBoxLayout;
    herdRow->setContentsMargins(0, 0, 0, 0);
    herdRow->addWidget(m_RanchCombo, 1);
    herdRow->addWidget(m_DeleteRanchButton, 0);
    form->addRow(QStringLiteral("Herd:"), herdRow);
    auto* visitRow = new QHBoxLayout;
    visitRow->setContentsMargins(0, 0, 0, 0);
    visitRow->addWidget(m_VisitCombo, 1);
    visitRow->addWidget(m_DeleteVisitButton, 0);
    form->addRow(QStringLiteral("Visit:"), visitRow);

    m_DatesLabel = new QLabel(this);
    m_DatesLabel->hide();
    // The groups' names are the session's configuration's, typed or sent by
    // the phone app: plain text, so markup in one cannot size the summary.
    m_GroupWindowsLabel = new OutsideTextLabel(QString(), this);
    m_GroupWindowsLabel->hide();

    // Starts without columns: their number depends on the visit's custom groups, and
    // populateSummary sets it at each fill.
    m_SummaryTable = new QTableWidget(1, 0, this);
    m_SummaryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_SummaryTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_SummaryTable->setFocusPolicy(Qt::NoFocus);
    m_SummaryTable->verticalHeader()->hide();
    m_SummaryTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_SummaryTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_SummaryTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_SummaryTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The order of these eight columns is repeated in scanCellText, in the items made by
    // populateScanResults and in the sort keys of handleExportClicked. A column added or moved
    // here has to change in all of them, and in the stretched section 7 below.
    m_ScanTable = new QTableWidget(0, 8, this);
    auto* header = new BaseHeaderView(m_ScanTable);
    m_ScanTable->setHorizontalHeader(header);
    m_ScanTable->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("VID"), QStringLiteral("EID"),
                                            QStringLiteral("State"), QStringLiteral("Days"), QStringLiteral("Groups"),
                                            QStringLiteral("Chute Time"), QStringLiteral("Note")});
    m_ScanTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ScanTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ScanTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ScanTable->setFocusPolicy(Qt::StrongFocus);
    // Tab then moves the focus out of the table instead of from cell to cell.
    m_ScanTable->setTabKeyNavigation(false);
    m_ScanTable->verticalHeader()->setFocusPolicy(Qt::NoFocus);
    m_ScanTable->verticalHeader()->hide();
    // eventFilter takes the Up key from the first row to the header.
    m_ScanTable->installEventFilter(this);
    header->setFocusPolicy(Qt::StrongFocus);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Interactive sections keep the widths fitScanColumns gives them; sections sized to their
    // contents would set their own.
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Section 7 exists once the header has the table's model, which setHorizontalHeader gives it,
    // so this cannot move above that call.
    header->setSectionResizeMode(7, QHeaderView::Stretch);
    m_ScanTable->setSortingEnabled(true);
    // The starting order. From here on the header's sort indicator holds the current choice;
    // populateScanResults and the export both read it from there.
    m_ScanTable->sortByColumn(0, Qt::AscendingOrder);

    m_ProofPreview = new QLabel(QString::fromUtf8(c_SelectCowText), this);
    m_ProofPreview->setAlignment(Qt::AlignCenter);
    // The height equals the 300 pixel bound used in updateProofPreview, so the table above does
    // not jump when an image replaces the text.
    m_ProofPreview->setFixedHeight(300);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addLayout(form);
    content->addWidget(m_DatesLabel);
    content->addWidget(m_GroupWindowsLabel);
    content->addWidget(m_SummaryTable);
    content->addWidget(m_ScanTable, 1);
    content->addWidget(m_ProofPreview);
    addToContentLayout(content);
    // Puts the header next after the visit's Delete button for the Tab key.
    setTabOrder(m_DeleteVisitButton, header);

    m_Navigator = new GridNavigationController(this);
    // The predicates follow the grid's edges: the herd row is its top, where Up is accepted, and
    // the header is its last row, where every key but Up is.
    m_Navigator->addPassThrough(m_RanchCombo, [](int key) { return key == Qt::Key_Up; });
    m_Navigator->addPassThrough(m_DeleteRanchButton, [](int key) { return key == Qt::Key_Up; });
    m_Navigator->addPassThrough(header, [](int key) { return key != Qt::Key_Up; });
    // The header stands in both columns of the third row because it spans the width under the
    // combo and the button alike.
    m_Navigator->setGrid({{m_RanchCombo, m_DeleteRanchButton}, {m_VisitCombo, m_DeleteVisitButton}, {header, header}});

    m_PreviewTimer = new QTimer(this);
    m_PreviewTimer->setSingleShot(true);
    // With an interval of 0 the timer fires when control is back in the event loop, so several
    // selection changes in one go load one image.
    m_PreviewTimer->setInterval(0);
    connect(m_RanchCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BeefWorkflowReviewDialog::handleRanchChanged);
    connect(m_VisitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BeefWorkflowReviewDialog::handleVisitChanged);
    connect(m_PreviewTimer, &QTimer::timeout, this, &BeefWorkflowReviewDialog::updateProofPreview);
    connect(m_ScanTable, &QTableWidget::itemSelectionChanged, this,
            &BeefWorkflowReviewDialog::handleScanSelectionChanged);
}

// Null when no herd is current: currentData then gives an invalid variant, which converts to a
// null id. The visit getter below works the same way, and callers test for the null id.
QUuid BeefWorkflowReviewDialog::getCurrentRanchId() const
{
    return m_RanchCombo ? m_RanchCombo->currentData(Qt::UserRole).toUuid() : QUuid();
}

QUuid BeefWorkflowReviewDialog::getCurrentVisitId() const
{
    return m_VisitCombo ? m_VisitCombo->currentData(Qt::UserRole).toUuid() : QUuid();
}

// Returns the cows of the current visit, reading them when the cache belongs to another visit or
// was dropped. The reference is to the cache itself, so its contents change with the next visit
// read or invalidateCowCache.
const QVector<Cow>& BeefWorkflowReviewDialog::getVisitCows()
{
    const QUuid visit = getCurrentVisitId();
    // A null m_CowsVisit means there is no cache. Without the second test a null current visit
    // would equal it and pass for a hit.
    if (visit != m_CowsVisit || m_CowsVisit.isNull()) {
        m_VisitCows = m_Db ? m_Db->fetchCowsForVisit(visit) : QVector<Cow>();
        m_CowsVisit = visit;
    }
    return m_VisitCows;
}

// Clearing the id is what forces the next read; emptying the list alone would make the same visit
// look as if it had no cows.
void BeefWorkflowReviewDialog::invalidateCowCache()
{
    m_CowsVisit = QUuid();
    m_VisitCows.clear();
}

// Refills the herd list and thereby the rest of the dialog. Whichever step first makes index 0
// current emits currentIndexChanged, and handleRanchChanged loads the visits from there.
void BeefWorkflowReviewDialog::populateRanches()
{
    if (!m_Db || !m_RanchCombo)
        return;
    const QVector<Ranch> ranches = m_Db->fetchRanches();
    {
        // Held for the clearing alone: its change to index -1 would load the visits of a null
        // herd.
        const QSignalBlocker blocker(m_RanchCombo);
        m_RanchCombo->clear();
    }
    for (const Ranch& ranch : ranches)
        m_RanchCombo->addItem(QIcon(), ranch.name, ranch.id);
    // Without herds no index change follows, so the visit list and both tables are emptied here.
    if (ranches.isEmpty()) {
        m_VisitCombo->clear();
        m_VisitCombo->setCurrentIndex(-1);
        populateSummary({}, {});
        populateScanResults({}, {});
        return;
    }
    m_RanchCombo->setCurrentIndex(0);
}

void BeefWorkflowReviewDialog::handleRanchChanged(int)
{
    populateVisits(getCurrentRanchId());
}

// Lists a herd's visits with the newest first and makes that one current. With the combo's signals
// live, this leads to handleVisitChanged; the constructor and preselect hold the signals and call
// it themselves once the final visit is set.
void BeefWorkflowReviewDialog::populateVisits(const QUuid& ranchId)
{
    if (!m_Db || !m_VisitCombo)
        return;
    QVector<Visit> visits = m_Db->fetchVisits(ranchId);
    std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) {
        // Puts later dates first and visits without a date last. Two undated visits compare false
        // both ways, so the stable sort leaves them in the order the database gave.
        return a.Date.isValid() && (!b.Date.isValid() || b.Date < a.Date);
    });
    m_VisitCombo->clear();
    for (const Visit& visit : visits)
        m_VisitCombo->addItem(QIcon(),
                              visit.Date.isValid() ? visit.Date.toString(QStringLiteral("MMMM d, yyyy h:mm AP t"))
                                                   : QStringLiteral("Unknown"),
                              visit.id);
    // The tables are emptied directly because a caller may be holding the combo's signals.
    if (visits.isEmpty()) {
        m_VisitCombo->setCurrentIndex(-1);
        populateSummary({}, {});
        populateScanResults({}, {});
        return;
    }
    m_VisitCombo->setCurrentIndex(0);
}

// Reads the current visit and refreshes everything that depends on it. The index argument is
// ignored in favour of the combo's current id, so a direct call does the same as the signal. A
// null visit empties the tables and disables Continue, Export and the visit's Delete button.
void BeefWorkflowReviewDialog::handleVisitChanged(int)
{
    const QUuid visitId = getCurrentVisitId();
    QVector<ScanResult> results;
    QVector<SessionConfig> configs;
    if (m_Db && !visitId.isNull()) {
        // The rows and their cows in one read; the table takes the cows
        // from the cache.
        results = m_Db->fetchVisitScans(visitId, m_VisitCows);
        // Must go with the read above, which has just replaced m_VisitCows: populateScanResults
        // calls getVisitCows, and under the old id that would read the cows a second time.
        m_CowsVisit = visitId;
        const Visit visit = m_Db->fetchVisit(visitId);
        if (!visit.SessionConfig.isNull())
            configs = m_Db->fetchSessionConfigs(visit.SessionConfig);
    }
    // Both take the first configuration alone. Without one the scans are still listed, but with no
    // groups.
    populateSummary(results, configs);
    populateScanResults(results, configs.isEmpty() ? QVector<GroupConfig>() : configs.first().groups);
    const bool hasVisit = !visitId.isNull();
    if (m_ContinueAction)
        m_ContinueAction->setEnabled(hasVisit);
    if (m_ExportAction)
        m_ExportAction->setEnabled(hasVisit);
    m_DeleteVisitButton->setEnabled(hasVisit);
    m_DeleteRanchButton->setEnabled(!getCurrentRanchId().isNull());
    m_ProofPreview->setPixmap(QPixmap());
    m_ProofPreview->setText(QString::fromUtf8(c_SelectCowText));
}

// Shows a given herd and visit. A null or unknown herd leaves the dialog as it is, while a null or
// unknown visit leaves the herd's newest one current.
void BeefWorkflowReviewDialog::preselect(const QUuid& ranchId, const QUuid& visitId)
{
    if (!m_RanchCombo || !m_VisitCombo || ranchId.isNull())
        return;
    const int ranchIndex = m_RanchCombo->findData(ranchId, Qt::UserRole, Qt::MatchExactly);
    if (ranchIndex < 0)
        return;
    {
        // Held because handleRanchChanged would call populateVisits with the visit combo's signals
        // live, and so read the newest visit first.
        const QSignalBlocker blocker(m_RanchCombo);
        m_RanchCombo->setCurrentIndex(ranchIndex);
    }
    // The visit is read once, the one asked for or else the newest: the
    // newest read on the way to another took a herd's rows twice.
    {
        const QSignalBlocker blocker(m_VisitCombo);
        populateVisits(ranchId);
        if (!visitId.isNull()) {
            const int visitIndex = m_VisitCombo->findData(visitId, Qt::UserRole, Qt::MatchExactly);
            if (visitIndex >= 0)
                m_VisitCombo->setCurrentIndex(visitIndex);
        }
    }
    handleVisitChanged(m_VisitCombo->currentIndex());
}

// Opens the setup for a new session with the current herd and visit filled in. The dialog is
// shown, not run, so the result arrives through its signals; a second press while it is visible
// does nothing.
void BeefWorkflowReviewDialog::handleStartClicked()
{
    if (m_SetupDialog && m_SetupDialog->isVisible())
        return;
    const QString herdName = m_RanchCombo ? m_RanchCombo->currentText() : QString();
    m_SetupDialog = new BeefWorkflowDialog(herdName, getCurrentVisitId(), m_Db, this, m_KeyIcons);
    m_SetupDialog->setAttribute(Qt::WA_DeleteOnClose);
    BeefWorkflowDialog* setup = m_SetupDialog;
    // When the setup closes, either way, the focus comes back here; if no child of this dialog
    // holds it, it goes to the next one that can, so the keys keep working.
    connect(setup, &QDialog::finished, this, [this] {
        raise();
        activateWindow();
        if (!focusWidget() || !isAncestorOf(focusWidget()))
            focusNextPrevChild(true);
    });
    connect(setup, &QDialog::accepted, this, [this, setup] {
        // The setup can still be read here, since deletion on close is deferred to the event loop.
        // A null visit starts nothing and leaves the review open.
        const QUuid visitId = setup->getSelectedVisitId();
        if (visitId.isNull())
            return;
        emit notifyNewSessionRequested(visitId);
        reject();
    });
    setup->show();
    setup->raise();
    setup->activateWindow();
}

void BeefWorkflowReviewDialog::handleContinueClicked()
{
    const QUuid visitId = getCurrentVisitId();
    if (visitId.isNull())
        return;
    // The request goes out before reject(), while this dialog is still open.
    emit notifyContinueSessionRequested(visitId);
    reject();
}

void BeefWorkflowReviewDialog::handleDeleteRanchClicked()
{
    const QUuid ranchId = getCurrentRanchId();
    if (!m_Db || ranchId.isNull())
        return;
    const QString name = m_RanchCombo->currentText();
    // Counted before the delete, as the question and the log line both need the numbers and the
    // rows are gone afterwards.
    const int visits = m_Db->countVisits(ranchId);
    const int cows = m_Db->countCows(ranchId);
    const int answer = StaticMessageBox::showQuestion(
        QStringLiteral("Delete Herd"),
        QStringLiteral("This permanently deletes herd \"%1\"\nwith its %2 visit(s), %3 cow(s), and all their\nscan "
                       "results and proof-of-pregnancy images.\nAre you sure?")
            .arg(name)
            .arg(visits)
            .arg(cows),
        this, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No), StaticMessageBox::No);
    if (answer != StaticMessageBox::Yes)
        return;
    // Filled by the cascade with the image names of the deleted scans, which can no longer be
    // looked up once the rows are gone.
    QStringList files;
    if (!m_Db->deleteRanchCascade(ranchId, files)) {
        StaticMessageBox::showCritical(QStringLiteral("Delete Herd"),
                                       QStringLiteral("Failed to delete herd \"%1\" from the database.").arg(name),
                                       this, StaticMessageBox::Ok);
        return;
    }
    // The files go after the database has succeeded. The other way round, a failed delete would
    // leave scans whose images are lost.
    removeProofImages(files);
    LOGI << "deleted ranch " << name << " (" << visits << " visits, " << cows << " cows, " << int(files.size())
         << " proof images)";
    // Dropped before the refill so that no cows of the deleted herd are taken from the cache.
    invalidateCowCache();
    populateRanches();
}

// Works like the herd's delete, rows first and image files after, but refills the visit list
// alone, so the herd stays selected.
void BeefWorkflowReviewDialog::handleDeleteVisitClicked()
{
    const QUuid visitId = getCurrentVisitId();
    if (!m_Db || visitId.isNull())
        return;
    // Taken now because the log line below needs it and the refill replaces the combo's entries.
    const QString label = m_VisitCombo->currentText();
    const int scans = m_Db->countScanResults(visitId);
    const int answer = StaticMessageBox::showQuestion(
        QStringLiteral("Delete Visit"),
        QStringLiteral("This permanently deletes the visit of %1\nwith its %2 scan result(s) and their "
                       "proof-of-pregnancy images.\nAre you sure?")
            .arg(label)
            .arg(scans),
        this, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No), StaticMessageBox::No);
    if (answer != StaticMessageBox::Yes)
        return;
    QStringList files;
    if (!m_Db->deleteVisitCascade(visitId, files)) {
        StaticMessageBox::showCritical(QStringLiteral("Delete Visit"),
                                       QStringLiteral("Failed to delete the visit from the database."), this,
                                       StaticMessageBox::Ok);
        return;
    }
    removeProofImages(files);
    LOGI << "deleted visit " << label << " (" << scans << " scans, " << int(files.size()) << " proof images)";
    invalidateCowCache();
    populateVisits(getCurrentRanchId());
}

// Handles keys for two watched objects: Escape on the parent and Up on the scan table. A key
// handled here returns true and goes no further; other events pass to the base class.
bool BeefWorkflowReviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == parentWidget() && key == Qt::Key_Escape && isVisible()) {
            // Escape closes one layer at a time: the setup if it is open, else the review.
            if (m_SetupDialog && m_SetupDialog->isVisible())
                m_SetupDialog->reject();
            else
                reject();
            return true;
        }
        if (watched == m_ScanTable && key == Qt::Key_Up) {
            const QModelIndex current = m_ScanTable->currentIndex();
            // In the first row, or with no current cell, there is no row above to go to, so Up
            // leads to the header, where the sort column is chosen.
            if (!current.isValid() || current.row() == 0) {
                m_ScanTable->horizontalHeader()->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

// Fills the one-row summary: Total, Pregnant and Open, then a column for each enabled custom
// group, then the two throughput columns. The dates and the groups' windows go to the labels above
// it. Without a configuration the three counts stay 0 and the labels are hidden, while the
// throughput is still worked out from the scans.
void BeefWorkflowReviewDialog::populateSummary(const QVector<ScanResult>& results,
                                               const QVector<SessionConfig>& configs)
{
    if (!m_SummaryTable)
        return;
    QStringList headers{QStringLiteral("Total"), QStringLiteral("Pregnant"), QStringLiteral("Open")};
    QVector<int> counts{0, 0, 0};
    QStringList dates;
    QStringList windows;
    if (!configs.isEmpty()) {
        const SessionConfig& config = configs.first();
        // The counters are looked up by name, so the lookups below must build it with
        // getGroupDisplayName from the same group and index. A name without a counter reads as 0.
        QHash<QString, int> byName;
        for (const Counter& counter : BeefWorkflowDb::computeCounters(results, config.groups))
            byName.insert(counter.name, counter.count);
        counts[0] = byName.value(QStringLiteral("Total"), 0);
        for (int i = 0; i < config.groups.size(); ++i) {
            const GroupConfig& group = config.groups.at(i);
            if (group.custom)
                continue;
            const int count = byName.value(getGroupDisplayName(group, i), 0);
            // The built-in groups are told apart by the kind of threshold: above it counts as
            // Pregnant, below it as Open.
            if (group.type == SessionConfig::ThresholdType::GreaterThan)
                counts[1] = count;
            else if (group.type == SessionConfig::ThresholdType::LessThan)
                counts[2] = count;
        }
        for (int i = 0; i < config.groups.size(); ++i) {
            const GroupConfig& group = config.groups.at(i);
            if (!group.custom || !group.enabled)
                continue;
            const QString name = getGroupDisplayName(group, i);
            // headers and counts grow together: the loop further down puts counts[i] under
            // headers[i], so an entry added to one needs its partner in the other.
            headers << name;
            counts << byName.value(name, 0);
            const QString window = formatThresholdRange(group, QStringLiteral("-"));
            if (!window.isEmpty())
                windows << QStringLiteral("%1: %2").arg(name, window);
        }
        if (config.AiDate.isValid())
            dates << QStringLiteral("%1: %2").arg(QStringLiteral("AI"), config.AiDate.toString(c_DateFormat));
        if (config.BullsOutDate.isValid())
            dates << QStringLiteral("%1: %2").arg(QStringLiteral("Bulls out"),
                                                  config.BullsOutDate.toString(c_DateFormat));
        // "still out" is shown when there is a date for the bulls going out but none for pulling
        // them; with neither date nothing is said about it.
        if (config.BullsPulledDate.isValid())
            dates << QStringLiteral("%1: %2").arg(QStringLiteral("Bulls pulled"),
                                                  config.BullsPulledDate.toString(c_DateFormat));
        else if (config.BullsOutDate.isValid())
            dates << QStringLiteral("Bulls pulled: still out");
    }
    const Throughput throughput = computeThroughput(results);
    const QString gap(6, QLatin1Char(' '));
    m_DatesLabel->setText(dates.join(gap));
    m_DatesLabel->setVisible(!dates.isEmpty());
    m_GroupWindowsLabel->setText(windows.join(gap));
    m_GroupWindowsLabel->setVisible(!windows.isEmpty());

    // Taken before the two headers are added, so it is the index of the first of them. With two
    // custom groups there are 3 + 2 = 5 headers, and the throughput goes into columns 5 and 6.
    const int cowsPerMinuteColumn = headers.size();
    headers << QStringLiteral("Cows/min") << QStringLiteral("Avg s/cow");
    // Removes the labels as well as the items, so nothing is left from a visit with more custom
    // groups.
    m_SummaryTable->clear();
    m_SummaryTable->setColumnCount(headers.size());
    m_SummaryTable->setRowCount(1);
    m_SummaryTable->setHorizontalHeaderLabels(headers);
    const int total = counts.at(0);
    for (int i = 0; i < counts.size(); ++i) {
        // Pregnant and Open also show their share of the total: 37 of 120 is 30.8 percent and
        // reads "37 31%". A total of 0 leaves the share out, which avoids the division.
        QString text = QString::number(counts.at(i));
        if ((i == 1 || i == 2) && total > 0)
            text += QStringLiteral(" %1%").arg(roundHalfUp(counts.at(i) * 100.0 / total));
        m_SummaryTable->setItem(0, i, new QTableWidgetItem(text));
    }
    // The dash stays when no valid throughput could be computed.
    auto* perMinute = new QTableWidgetItem(c_Dash);
    auto* average = new QTableWidgetItem(c_Dash);
    if (throughput.valid) {
        perMinute->setText(QString::number(throughput.cowsPerMinute, 'f', 1));
        average->setText(QString::number(roundHalfUp(throughput.avgSecondsPerCow)));
        // The whole session in minutes and seconds: 754 seconds read as 12 min 34 s.
        const QString tip = QStringLiteral("%1 cows in %2 min %3 s")
                                .arg(throughput.scanCount)
                                .arg(throughput.sessionSecs / 60)
                                .arg(throughput.sessionSecs % 60);
        perMinute->setToolTip(tip);
        average->setToolTip(tip);
    }
    m_SummaryTable->setItem(0, cowsPerMinuteColumn, perMinute);
    m_SummaryTable->setItem(0, cowsPerMinuteColumn + 1, average);
    // Exactly the frame, the header and one row. Both scroll bars are off, so a lower table would
    // cut the row with no way to reach it.
    m_SummaryTable->setFixedHeight(2 * m_SummaryTable->frameWidth() +
                                   m_SummaryTable->horizontalHeader()->sizeHint().height() +
                                   m_SummaryTable->verticalHeader()->defaultSectionSize());
}

void BeefWorkflowReviewDialog::populateScanResults(const QVector<ScanResult>& results,
                                                   const QVector<GroupConfig>& groups)
{
    if (!m_ScanTable)
        return;
    // The rows go in already in the order of the header's sort column, put
    // there by the items' own ordering as the table's sort would (stable,
    // from the order taken), so the table does not sort them again: its
    // sort moves every item and every index once more. While they go in the
    // sort column is none, so no item is placed as it is set; the header's
    // signals are held so that neither change sorts the table.
    QHeaderView* header = m_ScanTable->horizontalHeader();
    const bool sorting = m_ScanTable->isSortingEnabled();
    const int sortColumn = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    {
        const QSignalBlocker hold(header);
        header->setSortIndicator(-1, order);
    }
    // Deletes the old items along with their rows.
    m_ScanTable->setRowCount(0);
    const QVector<ScanDisplayRow> rows =
        m_Db && !results.isEmpty() ? buildScanDisplayRows(results, getVisitCows(), groups) : QVector<ScanDisplayRow>();
    const int columns = m_ScanTable->columnCount();
    // The items row by row in one flat list: column c of row r is at r * columns + c, so with 8
    // columns the VID of row 2 is at 17. Each pass of the loop below must add exactly as many
    // items as the table has columns, or all later rows shift.
    QVector<QTableWidgetItem*> cells;
    cells.reserve(rows.size() * columns);
    for (const ScanDisplayRow& row : rows) {
        auto* number = new NumericSortItem(row.seqText, row.seqNo);
        // The image name travels on the item in column 0, so it stays with its cow when the
        // operator sorts. updateProofPreview reads it from there.
        number->setData(Qt::UserRole, row.mediaFiles);
        cells << number << new NaturalSortItem(row.vid) << new QTableWidgetItem(row.eid)
              << new QTableWidgetItem(row.pregState) << new NumericSortItem(row.daysText, row.daysPreg)
              << new QTableWidgetItem(row.groupsText) << new NumericSortItem(row.durationText, row.durationSecs)
              << new QTableWidgetItem(row.customData);
    }
    // taken[i] is the row of the list that will be shown in table row i. Sorting these numbers
    // leaves the items where they are until they are placed.
    QVector<int> taken(rows.size());
    std::iota(taken.begin(), taken.end(), 0);
    // Without a sort column the rows keep the order in which they were built.
    if (sorting && sortColumn >= 0 && sortColumn < columns)
        std::stable_sort(taken.begin(), taken.end(), [&](int a, int b) {
            const QTableWidgetItem& left = *cells.at(a * columns + sortColumn);
            const QTableWidgetItem& right = *cells.at(b * columns + sortColumn);
            // Descending swaps the operands instead of negating the result: a negated comparison
            // would call equal items less than each other, which std::stable_sort does not allow.
            return order == Qt::AscendingOrder ? left < right : right < left;
        });
    // Stands outside the block below because the view has to hear of the new rows; only the
    // changes to single items are held back.
    m_ScanTable->setRowCount(rows.size());
    {
        // Each item set would tell the view of its change, 32 000 times at
        // 4 000 cows; the view is told once, below.
        const QSignalBlocker hold(m_ScanTable->model());
        for (int i = 0; i < taken.size(); ++i)
            for (int column = 0; column < columns; ++column)
                m_ScanTable->setItem(i, column, cells.at(taken.at(i) * columns + column));
    }
    {
        const QSignalBlocker hold(header);
        // Brings the arrow back to the column and direction saved above, with the signals still
        // held, since the rows already lie in that order.
        header->setSortIndicator(sortColumn, order);
    }
    // An empty visit leaves the column widths as they were.
    if (!rows.isEmpty())
        fitScanColumns(m_ScanTable, rows);
    m_ScanTable->viewport()->update();
}

// Starting a running timer restarts it, so a burst of changes ends in a single preview, made for
// the last selection.
void BeefWorkflowReviewDialog::handleScanSelectionChanged()
{
    m_PreviewTimer->start();
}

// Shows the image of the selected scan, or a text that says why there is none: no row selected, no
// image recorded, or a file that could not be read. The last case is also logged.
void BeefWorkflowReviewDialog::updateProofPreview()
{
    if (!m_ProofPreview || !m_ScanTable)
        return;
    // Asks for column 0 because that is where populateScanResults stored the image name.
    const QModelIndexList selected =
        m_ScanTable->selectionModel() ? m_ScanTable->selectionModel()->selectedRows(0) : QModelIndexList();
    m_ProofPreview->setPixmap(QPixmap());
    if (selected.isEmpty()) {
        m_ProofPreview->setText(QString::fromUtf8(c_SelectCowText));
        return;
    }
    const QTableWidgetItem* item = m_ScanTable->item(selected.first().row(), 0);
    const QString file = item ? item->data(Qt::UserRole).toString() : QString();
    if (file.isEmpty()) {
        m_ProofPreview->setText(QStringLiteral("No proof-of-pregnancy image for this cow"));
        return;
    }
    const QString path = BeefReportGenerator::resolveProofImage(Quellmar::rootPath(quellmar::c_ProofImageDir), file);
    QImage image;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        // The size comes without decoding the picture, and the scaled size is set before read(),
        // so the image arrives already fitted to 400 by 300: one of 1600 by 900 becomes 400 by
        // 225. If the format does not tell its size, the image is read unscaled.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(400, 300, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (!image.isNull()) {
        m_ProofPreview->setPixmap(QPixmap::fromImage(image));
        return;
    }
    LOGW << "proof-of-pregnancy image missing for cow #" << (item ? item->text() : QString()) << ": " << file;
    m_ProofPreview->setText(QStringLiteral("Proof-of-pregnancy image could not be loaded"));
}

// Writes the current visit as a PDF to the USB drive. What can fail early is checked here with a
// message for each case: the drive, the visit, the folder and the data. The report itself is then
// written by a worker, and the result comes back as a signal.
void BeefWorkflowReviewDialog::handleExportClicked()
{
    const QUuid visitId = getCurrentVisitId();
    // A set m_ExportThread means a report is still being written; a second press is then ignored.
    if (visitId.isNull() || m_ExportThread)
        return;
    const QString mount = UsbUtil::getUsbMountPoint();
    if (mount.isNull()) {
        StaticMessageBox::showWarning(QStringLiteral("USB Not Found"),
                                      QStringLiteral("USB device not found for export.\nPlug in device and try again."),
                                      this, StaticMessageBox::Ok);
        return;
    }
    if (!m_Db)
        return;
    const Visit visit = m_Db->fetchVisit(visitId);
    // The date has to be valid because it names both the folder and the file.
    if (!visit.isValid() || !visit.Date.isValid()) {
        StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                       QStringLiteral("Could not load visit metadata for the selected row."), this,
                                       StaticMessageBox::Ok);
        return;
    }
    // Each character other than a letter, digit, underscore or hyphen becomes an underscore, so
    // "North 40" gives "North_40" and a slash in a herd's name cannot add a directory level to the
    // path.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString herd = m_RanchCombo->currentText();
    herd.replace(unsafe, QStringLiteral("_"));
    if (herd.isEmpty())
        herd = QStringLiteral("ranch");
    const QString stamp = visit.Date.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString fileName = QStringLiteral("beef_%1_%2.pdf").arg(herd, stamp);
    // Built from herd and visit time alone, so exporting the same visit again leads to the same
    // folder and file name.
    const QString folder = QStringLiteral("beef-reports/%1-%2").arg(herd, stamp);
    const QDir drive(mount);
    if (!UsbUtil::makeDirectoryOnStick(mount, drive.absoluteFilePath(folder))) {
        StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                       QStringLiteral("Could not create destination directory on the USB drive."), this,
                                       StaticMessageBox::Ok);
        return;
    }
    const QString outputPath = drive.filePath(QStringLiteral("%1/%2").arg(folder, fileName));

    BeefReportGenerator::ScanSortKey key = BeefReportGenerator::NoSort;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (m_ScanTable->isSortingEnabled() && m_ScanTable->horizontalHeader()) {
        // Indexed by table column, so the report follows the order the operator sees. With no sort
        // column the section is -1 and the key stays NoSort.
        static const BeefReportGenerator::ScanSortKey columnKeys[] = {
            BeefReportGenerator::SeqNo,     BeefReportGenerator::Vid,          BeefReportGenerator::Eid,
            BeefReportGenerator::PregState, BeefReportGenerator::DaysPregnant, BeefReportGenerator::Group,
            BeefReportGenerator::ChuteTime, BeefReportGenerator::Note};
        order = m_ScanTable->horizontalHeader()->sortIndicatorOrder();
        const int column = m_ScanTable->horizontalHeader()->sortIndicatorSection();
        if (column >= 0 && column < 8)
            key = columnKeys[column];
    }

    // Read on this thread before the worker starts: the worker is given the finished data and no
    // database.
    BeefReportGenerator::ReportData data;
    if (!BeefReportGenerator::gatherReportData(*m_Db, visitId, data)) {
        StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                       QStringLiteral("Could not load visit data for the selected row."), this,
                                       StaticMessageBox::Ok);
        return;
    }

    auto* progress =
        new BaseProgressDialog(QStringLiteral("Export Report"), QStringLiteral("Generating report…"), 0, 100, this);
    // The report cannot be cancelled from here, and the application-wide modality keeps the
    // operator from changing or deleting the visit in the meantime.
    progress->setCancellable(false);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
    // The progress dialog is a child that may be gone when the result arrives; the guard then
    // reads null and the deletion is skipped.
    QPointer<BaseProgressDialog> progressGuard(progress);

    // Made without a parent, because an object that has one cannot be moved to another thread.
    auto* worker = new BeefReportGenerator(std::move(data), outputPath, key, order, nullptr);
    connect(worker, &BeefReportGenerator::notifyProgressUpdated, progress, &BaseProgressDialog::updateProgress);
    // Having this dialog as the context runs the lambda in the dialog's thread, where message
    // boxes are allowed, and drops the connection when the dialog is destroyed.
    connect(worker, &BeefReportGenerator::notifyExportFinished, this,
            [this, progressGuard](bool success, const QString& path) {
                if (progressGuard)
                    progressGuard->deleteLater();
                if (success)
                    StaticMessageBox::showInformation(
                        QStringLiteral("Export Complete"),
                        QStringLiteral("Visit exported to:\n%1").arg(QFileInfo(path).absolutePath()), this,
                        StaticMessageBox::Ok);
                else
                    StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                                   QStringLiteral("Failed to write the visit report to %1.").arg(path),
                                                   this, StaticMessageBox::Ok);
            });
    // Comes after the connects, so no signal of the worker is missed. m_ExportThread is handed
    // over by address; the check at the top of this method and the destructor both rely on it.
    quellmar::startWorkerThread(this, worker, &BeefReportGenerator::run, &BeefReportGenerator::notifyExportFinished,
                                &m_ExportThread);
}
