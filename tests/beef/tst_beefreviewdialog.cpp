// The beef review dialog on a real store: herds and visits as listed and
// selected, the summary figures (a group named with markup shown as its
// characters), the scan table's order, the keys that
// move between the header and the table, the deletions with their
// questions, and the export of a visit's report to a stick named by the
// mount table, answered as the user would.
#include "BeefTestSupport.h"
#include "BoxAnswerer.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "TestRoot.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowDialog.h"
#include "beef/BeefWorkflowReviewDialog.h"
#include "core/RootPath.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "platform/DevicePaths.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include <sqlite3.h>

using namespace BeefWorkflowTypes;

namespace {

// A store, a herd with one dated visit, and a shown main window to open the dialog on. The dialog
// is a child of the window but owned by the caller, so it must be destroyed before the fixture:
// tests declare the fixture first.
struct DialogFixture {
    TestRoot root;
    std::unique_ptr<BeefWorkflowDb> db;
    Herd herd;
    QWidget window;

    DialogFixture()
    {
        db = std::make_unique<BeefWorkflowDb>(Quellmar::rootPath(quellmar::c_BeefDatabase));
        // The date is set before the herd is made because it is stored with the visit. The export
        // tests rely on it for the names of folder and files: 20260304-102030.
        herd.visit.Date = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
        herd.make(*db, "North 40");
        window.resize(1024, 768);
        window.show();
    }
    // Creates the stick's folder and replaces the mount table with one line that names it. Until
    // this is called there is no stick to export to, and a test can call it while the dialog is
    // open.
    void plugStick()
    {
        QDir().mkpath(stick());
        root.writeFile(quellmar::c_MountsFile, "/dev/sda1 " + stick().toUtf8() + " vfat rw 0 0\n");
    }
    QString stick() const { return root.file("/run/media/sda1"); }
    // Writes an image into the proof folder and returns its full path, so that a test can ask
    // later whether the file is still there.
    QString writeProof(const QString& name)
    {
        const QString dir = Quellmar::rootPath(quellmar::c_ProofImageDir);
        QDir().mkpath(dir);
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        image.save(QDir(dir).absoluteFilePath(name), "JPEG");
        return QDir(dir).absoluteFilePath(name);
    }
    void addScan(const QString& vid, int days, int seq, const QString& proof = QString(), qint64 chute = 30)
    {
        const Cow cow = herd.cow(*db, vid);
        ScanResult result = herd.result(cow.id, days, seq);
        // The chute time is not stored as a number but follows from the two times: starting 30
        // seconds before the commit gives a chute time of 30.
        result.StartedAt = result.CommittedAt.addSecs(-chute);
        result.MediaFiles = proof;
        db->upsertScanResult(result);
    }
    std::unique_ptr<BeefWorkflowReviewDialog> open()
    {
        auto dialog = std::make_unique<BeefWorkflowReviewDialog>(db.get(), nullptr, &window);
        // The unique_ptr owns the dialog. If closing deleted it as well, the pointer would free it
        // a second time.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        return dialog;
    }
};

// The dialog has two tables, the summary first and the scans second, and they are told apart by
// that order alone. With any other number of tables the answer is null, so a new table in the
// dialog means changing both helpers.
QTableWidget* scanTable(QWidget* dialog)
{
    const auto tables = dialog->findChildren<QTableWidget*>();
    return tables.size() == 2 ? tables.at(1) : nullptr;
}

QTableWidget* summaryTable(QWidget* dialog)
{
    const auto tables = dialog->findChildren<QTableWidget*>();
    return tables.isEmpty() ? nullptr : tables.at(0);
}

// The texts of one column from top to bottom as the table stands now, so after a sort they come in
// sorted order. A cell without an item reads as empty.
QStringList column(QTableWidget* table, int c)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return texts;
}

// Finds a key's action among the dialog's children by its exact text, null if there is none. This
// works without a soft-key bar, so most tests trigger the action directly.
QAction* softKey(QWidget* dialog, const QString& text)
{
    for (QAction* action : dialog->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Paths relative to the folder, sorted because the iterator promises no order. Hidden files are
// included, so a leftover temporary file would be seen.
QStringList filesBelow(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Counts the rows SQLite hands out on a connection while it lives.
class RowCounter {
public:
    explicit RowCounter(sqlite3* handle)
        : m_Handle(handle)
    {
        // SQLite calls back for each row a statement yields, with this object as the context. The
        // counter must therefore stay where it is until its destructor runs. A connection has one
        // trace callback, so two counters on the same handle would displace each other.
        if (m_Handle)
            sqlite3_trace_v2(m_Handle, SQLITE_TRACE_ROW, &RowCounter::traced, this);
    }
    ~RowCounter()
    {
        // Removes the callback, as SQLite would otherwise go on calling into an object that is
        // gone.
        if (m_Handle)
            sqlite3_trace_v2(m_Handle, 0, nullptr, nullptr);
    }
    int rows = 0;

private:
    // SQLite makes this call on the thread that reads the rows. The counted reading happens on the
    // GUI thread, so a plain int is enough.
    static int traced(unsigned, void* context, void*, void*)
    {
        ++static_cast<RowCounter*>(context)->rows;
        return 0;
    }
    sqlite3* m_Handle;
};

// The SQLite handle of the store's own connection (the one of the GUI
// thread), found among Qt's connections by the store's file.
sqlite3* storeHandle(const QString& file)
{
    for (const QString& name : QSqlDatabase::connectionNames()) {
        // The false keeps Qt from opening a closed connection merely because it is being looked
        // at.
        const QSqlDatabase database = QSqlDatabase::database(name, false);
        if (database.databaseName() != file || !database.isOpen())
            continue;
        // The driver hands its connection over in a QVariant. The type name is checked before the
        // contents are read as a pointer, and since data() points at the stored pointer, one more
        // dereference gives the handle itself.
        const QVariant handle = database.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            return *static_cast<sqlite3* const*>(handle.data());
    }
    return nullptr;
}

} // namespace

// Each test opens its own dialog, most of them on a fresh store. The dialog is driven through its
// actions, tables and keys, with few calls of its own methods.
class TestBeefReviewDialog : public QObject {
    Q_OBJECT

private slots:
    void listsAndSelection();
    void withoutDatabase();
    void softKeysLitOnlyWithAVisit();
    void summaryFigures();
    void groupNamesAreShownAsText();
    void scanTableOrderAndKeys();
    void scanColumnsFitEveryRow();
    void headerOrderSurvivesAChangeOfVisit_data();
    void headerOrderSurvivesAChangeOfVisit();
    void exportToTheStick();
    void exportWithoutStickThenWithIt();
    void closingDuringExportJoinsTheWorker();
    void exportReadsAHerdOnce();
    void deletions();
    void startOpensOneSetup();
};

void TestBeefReviewDialog::listsAndSelection()
{
    DialogFixture f;
    Visit later;
    later.RanchId = f.herd.ranch.id;
    later.SessionConfig = f.herd.config.id;
    later.Date = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    QVERIFY(f.db->addVisit(later));
    Visit undated;
    undated.RanchId = f.herd.ranch.id;
    undated.SessionConfig = f.herd.config.id;
    QVERIFY(f.db->addVisit(undated));
    // The date is blanked directly in the file, which gives a visit whose time is not known.
    sqlite(Quellmar::rootPath(quellmar::c_BeefDatabase),
           QString("UPDATE Visits SET Date = NULL WHERE id = '%1';").arg(dbId(undated.id)));
    Ranch other{QUuid(), "South"};
    QVERIFY(f.db->addRanch(other));
    f.addScan("V1", 60, 1);
    f.addScan("V2", 0, 2);
    ScanResult newest = f.herd.result(f.herd.cow(*f.db, "V3").id, 90, 1);
    // The support code ties a result to the herd's own visit, so this one is moved to the later
    // visit by hand.
    newest.Vistid = later.id;
    QVERIFY(f.db->upsertScanResult(newest));

    auto dialog = f.open();
    auto* visits = dialog->findChild<BaseComboBox*>("Visit");
    QVERIFY(visits);
    QCOMPARE(dialog->getCurrentRanchId(), f.herd.ranch.id);
    // The order is May, March and then the visit without a date, which is shown as "Unknown" at
    // index 2. The newest one is selected when the dialog opens.
    QCOMPARE(visits->count(), 3);
    QCOMPARE(dialog->getCurrentVisitId(), later.id);
    QCOMPARE(visits->itemText(2), QString("Unknown"));
    QVERIFY(softKey(dialog.get(), "Export")->isEnabled());

    // The visit asked for is read and shown once, not the newest first.
    QTableWidget* table = scanTable(dialog.get());
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 1);
    // Rows inserted in one block give one signal, so the count of signals is the count of
    // fillings.
    QSignalSpy fills(table->model(), &QAbstractItemModel::rowsInserted);
    dialog->preselect(f.herd.ranch.id, f.herd.visit.id);
    QCOMPARE(dialog->getCurrentVisitId(), f.herd.visit.id);
    QCOMPARE(fills.size(), 1);
    QCOMPARE(table->rowCount(), 2);
    // An id that matches no herd leaves the selection alone.
    dialog->preselect(QUuid::createUuid(), QUuid());
    QCOMPARE(dialog->getCurrentVisitId(), f.herd.visit.id);
    // A herd without visits can be selected. Its visit list is empty, and with nothing to continue
    // or export both keys go off.
    dialog->preselect(other.id, QUuid());
    QCOMPARE(dialog->getCurrentRanchId(), other.id);
    QCOMPARE(visits->count(), 0);
    QVERIFY(!softKey(dialog.get(), "Export")->isEnabled());
    QVERIFY(!softKey(dialog.get(), "Continue")->isEnabled());

    // Continue hands the selected visit on and closes.
    dialog->preselect(f.herd.ranch.id, f.herd.visit.id);
    QSignalSpy continued(dialog.get(), &BeefWorkflowReviewDialog::notifyContinueSessionRequested);
    softKey(dialog.get(), "Continue")->trigger();
    QCOMPARE(continued.size(), 1);
    QCOMPARE(continued.at(0).at(0).toUuid(), f.herd.visit.id);
    QVERIFY(!dialog->isVisible());
}

void TestBeefReviewDialog::withoutDatabase()
{
    TestRoot root;
    QWidget window;
    BeefWorkflowReviewDialog dialog(nullptr, nullptr, &window);
    // The dialog is a local variable here, so it must not delete itself on closing.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(dialog.getCurrentRanchId().isNull());
    QVERIFY(!softKey(&dialog, "Export")->isEnabled());
    const auto buttons = dialog.findChildren<BasePushButton*>();
    // Both Delete buttons, the herd's and the visit's, have to be off.
    for (BasePushButton* button : buttons)
        if (button->text() == "Delete")
            QVERIFY(!button->isEnabled());
    QCOMPARE(scanTable(&dialog)->rowCount(), 0);
    // Without a store the total is shown as 0 and not left blank.
    QCOMPARE(summaryTable(&dialog)->item(0, 0)->text(), QString("0"));
}

// The soft-key bar the dialog binds to, as the window's: Continue and Export
// are lit only while a visit is selected, and their keys act only then.
void TestBeefReviewDialog::softKeysLitOnlyWithAVisit()
{
    DialogFixture f;
    Ranch empty{QUuid(), "South"};
    QVERIFY(f.db->addRanch(empty));
    KitServices kit;
    // The bar belongs to the window, which was declared before the kit, so it is still there when
    // the kit goes.
    auto* bar = new BaseButtonBar("BottomButtonBar", &f.window, &f.window);
    bar->move(0, 768 - BaseButtonBar::c_Height);
    bar->show();
    kit.setMainWindow(&f.window);
    kit.setBottomButtonBar(bar);
    KitServices::setInstance(&kit);
    // Runs when the test ends, also when a check fails halfway. Being declared after the kit, it
    // takes the instance back before the kit is destroyed, so no later test finds a dangling one.
    const auto restore = qScopeGuard([] { KitServices::setInstance(nullptr); });
    QVERIFY(bar->setBaseActions({nullptr, nullptr, nullptr, nullptr, new QAction("Back", bar)}));
    // Looks the button up by its text on each call, so no pointer is kept while the bar changes
    // its keys.
    const auto button = [bar](const QString& text) -> ButtonBarPushButton* {
        for (ButtonBarPushButton* b : bar->findChildren<ButtonBarPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };

    auto dialog = f.open();
    // The wait gives the event loop a chance to run, in case the dialog's keys reach the bar only
    // after it is shown.
    QTRY_VERIFY(button("Continue"));
    QVERIFY(button("Export"));
    QVERIFY(button("Start")->isEnabled());
    QVERIFY(button("Continue")->isEnabled());
    QVERIFY(button("Export")->isEnabled());

    // A herd without visits: both go dark, and their keys do nothing.
    dialog->preselect(empty.id, QUuid());
    QVERIFY(dialog->getCurrentVisitId().isNull());
    QVERIFY(button("Start")->isEnabled());
    QVERIFY(!button("Continue")->isEnabled());
    QVERIFY(!button("Export")->isEnabled());
    QSignalSpy continued(dialog.get(), &BeefWorkflowReviewDialog::notifyContinueSessionRequested);
    bar->setFocus();
    // F2 is the key of Continue. The same key press below does continue once a visit is selected,
    // which shows that the silence here comes from the missing visit and not from a wrong key.
    QTest::keyClick(bar, Qt::Key_F2);
    QCOMPARE(continued.size(), 0);
    QVERIFY(dialog->isVisible());

    // A visit again: lit, and Continue hands it on.
    dialog->preselect(f.herd.ranch.id, f.herd.visit.id);
    QVERIFY(button("Continue")->isEnabled());
    QVERIFY(button("Export")->isEnabled());
    QTest::keyClick(bar, Qt::Key_F2);
    QCOMPARE(continued.size(), 1);
    QVERIFY(!dialog->isVisible());
}

void TestBeefReviewDialog::summaryFigures()
{
    DialogFixture f;
    // Twelve pregnant of thirty (40 %), eighteen open.
    for (int i = 1; i <= 30; ++i)
        f.addScan(QString::number(i), i <= 12 ? 60 : 0, i);
    auto dialog = f.open();
    QTableWidget* summary = summaryTable(dialog.get());
    QStringList headers;
    for (int c = 0; c < summary->columnCount(); ++c)
        headers << summary->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Total", "Pregnant", "Open", "G1", "G2", "G3", "G4", "Cows/min", "Avg s/cow"}));
    QCOMPARE(summary->item(0, 0)->text(), QString("30"));
    // 12 of 30 is 40 % and 18 of 30 is 60 %, so the two shares add up to the whole.
    QCOMPARE(summary->item(0, 1)->text(), QString("12 40%"));
    QCOMPARE(summary->item(0, 2)->text(), QString("18 60%"));
    QCOMPARE(summary->item(0, 5)->text(), QString("12")); // G3: 41 to 80 days
    // Each scan has the fixture's default chute time of 30 seconds, so the average is 30 as well.
    QCOMPARE(summary->item(0, 8)->text(), QString("30"));
    QVERIFY(!summary->item(0, 7)->toolTip().isEmpty());
}

// A visit's groups are named in its session's configuration (typed at the
// set-up, or the phone app's): one named with markup is shown by its
// characters above the summary, beside its window of days.
void TestBeefReviewDialog::groupNamesAreShownAsText()
{
    // Each markup gets a store and a dialog of its own, so nothing shown for one can be taken for
    // another.
    for (const QString& markup : OutsideText::c_Markups) {
        DialogFixture f;
        Herd named;
        // The number of groups follows the store's columns. The check after it guards first(),
        // which must not be called on an empty list.
        named.config.groups.resize(f.db->getSessionConfigGroupColumns().size());
        QVERIFY(!named.config.groups.isEmpty());
        SessionConfig::GroupConfig& group = named.config.groups.first();
        group.enabled = true;
        group.custom = true;
        group.name = markup;
        group.type = SessionConfig::ThresholdType::LessThan;
        group.maxDays = 60;
        named.visit.Date = f.herd.visit.Date;
        QVERIFY(named.make(*f.db, "South"));
        auto dialog = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The fixture's own herd is in the store too, so the herd with the named group has to be
        // selected first.
        dialog->preselect(named.ranch.id, named.visit.id);
        QCOMPARE(dialog->getCurrentVisitId(), named.visit.id);
        QCOMPARE(OutsideText::misread(dialog.get(), markup), QString());
    }
}

void TestBeefReviewDialog::scanTableOrderAndKeys()
{
    DialogFixture f;
    f.addScan("10", 50, 1, QString(), 40);
    f.addScan("7", 50, 2, QString(), 20);
    f.addScan("", 0, 3, QString(), 30);
    {
        const Cow cow = f.herd.cow(*f.db, "8");
        ScanResult untimed = f.herd.result(cow.id, 20, 4);
        // Without a start time there is no chute time to work out, so this row tests where an
        // unmeasured one is sorted.
        untimed.StartedAt = QDateTime();
        f.db->upsertScanResult(untimed);
    }
    auto dialog = f.open();
    QTableWidget* table = scanTable(dialog.get());
    QCOMPARE(column(table, 0), QStringList({"1", "2", "3", "4"}));
    table->sortByColumn(1, Qt::AscendingOrder);
    // The tags are compared as numbers, so "10" comes after "8", and the cow without a tag is
    // last.
    QCOMPARE(column(table, 1), QStringList({"7", "8", "10", ""}));
    table->sortByColumn(6, Qt::AscendingOrder);
    // The chute times are 20 for row 2, 30 for row 3 and 40 for row 1. Row 4 has none and comes
    // last.
    QCOMPARE(column(table, 0), QStringList({"2", "3", "1", "4"}));

    // Up in the first row goes to the header; Up on the header to the
    // visit row.
    QApplication::setActiveWindow(dialog.get());
    // Keyboard focus is given only in the active window, so the checks below would fail without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    table->setFocus();
    // The first row is made current because Up leaves the table only from there. In a lower row it
    // would just move up by one.
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), table->horizontalHeader());
    QTest::keyClick(table->horizontalHeader(), Qt::Key_Up);
    // The visit row holds the list and buttons, and focus on either counts as having reached it.
    QVERIFY(QApplication::focusWidget() == dialog->findChild<BaseComboBox*>("Visit") ||
            qobject_cast<BasePushButton*>(QApplication::focusWidget()));

    // Freeze that reaches the main window closes the dialog.
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

// Every cell's text fits its column, the widest ones in the last rows of a
// herd of 1 100 (past the thousand rows a header sizes to by itself), and
// the columns keep their widths when the table is sorted.
void TestBeefReviewDialog::scanColumnsFitEveryRow()
{
    DialogFixture f;
    // 1 099 plain rows in one transaction of the sqlite3 program, then the
    // widest through the store.
    const QString rows = QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1099) ");
    // Builds an id in UUID form from the counter: 7 gives 00000000-0000-4000-8000-000000000007.
    // The same expression is used for the cow and for the result's reference to it, which is what
    // joins the two. The results' own ids differ in the fourth block.
    const QString cowId = "printf('00000000-0000-4000-8000-%012d', i)";
    QCOMPARE(sqlite(f.db->path(),
                    QString("BEGIN; INSERT INTO Cows (id, dangleTag, eid, RanchId) %1 SELECT %2, i, '', '%3' FROM n; "
                            "INSERT INTO ScanResults (%4) %1 SELECT printf('00000000-0000-4000-9000-%012d', i), '%5', "
                            "%2, 'open', 0, 0, NULL, '', i, '2026-03-04T10:00:00.000Z', '2026-03-04T10:00:30.000Z', "
                            "NULL FROM n; COMMIT;")
                        .arg(rows, cowId, dbId(f.herd.ranch.id),
                             "id, Vistid, Cow, PregState, DaysPreg, AgeDelta, AgeConfidence, CustomData, SeqNo, "
                             "StartedAt, CommittedAt, MediaFiles",
                             dbId(f.herd.visit.id))),
             QString());
    const Cow widest = f.herd.cow(*f.db, "WWW-MMM-8888", "982000000001100");
    ScanResult result = f.herd.result(widest.id, 188, 1100);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, which makes for a long text in the chute
    // time column too.
    result.StartedAt = result.CommittedAt.addSecs(-3725);
    QVERIFY(f.db->upsertScanResult(result));
    auto dialog = f.open();
    QTableWidget* table = scanTable(dialog.get());
    QCOMPARE(table->rowCount(), 1100);
    QHeaderView* header = table->horizontalHeader();
    // An item's text is drawn with the style's focus margin and one pixel more on each side. With
    // a style margin of 2 that is 2 * (2 + 1) = 6 pixels that a column needs beyond its text.
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    // Measures the first seven columns in every row and stops at the first cell that is too
    // narrow. The warning names the cell and both widths, as the bare false would not tell where
    // it failed.
    const auto fits = [&] {
        for (int c = 0; c < 7; ++c)
            for (int r = 0; r < table->rowCount(); ++r) {
                const QString text = table->item(r, c)->text();
                const int needed = table->fontMetrics().horizontalAdvance(text) + margin;
                if (header->sectionSize(c) < needed) {
                    qWarning() << "column" << c << "row" << r << text << header->sectionSize(c) << "<" << needed;
                    return false;
                }
            }
        return true;
    };
    QVERIFY(fits());
    // The column with the wide tag is wider than the one with the numbers, so the widths do follow
    // the contents.
    QVERIFY(header->sectionSize(1) > header->sectionSize(0));
    const int vidWidth = header->sectionSize(1);
    table->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(header->sectionSize(1), vidWidth);
    QVERIFY(fits());
}

void TestBeefReviewDialog::headerOrderSurvivesAChangeOfVisit_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("numbers");
    // The later visit's rows in the order taken: (VID, days, #, chute s)
    // 5/60/3/40, 3/40/1/20, 9/60/5/40, -/0/2/30, 10/40/4/20. Equal keys
    // keep the order taken, in either direction.
    QTest::newRow("# ascending") << 0 << Qt::AscendingOrder << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("# descending") << 0 << Qt::DescendingOrder << QStringList{"5", "4", "3", "2", "1"};
    // The tags run 3, 5, 9, 10 and then the empty one, which belong to the numbers 1, 3, 5, 4 and
    // 2.
    QTest::newRow("VID ascending") << 1 << Qt::AscendingOrder << QStringList{"1", "3", "5", "4", "2"};
    QTest::newRow("days ascending") << 4 << Qt::AscendingOrder << QStringList{"2", "1", "4", "3", "5"};
    // The two rows of 60 days come first as 3, 5 and the two of 40 days as 1, 4, each pair in the
    // order taken. Turning the ascending list round would give 5, 3 and 4, 1 instead.
    QTest::newRow("days descending") << 4 << Qt::DescendingOrder << QStringList{"3", "5", "1", "4", "2"};
    // 40 seconds for 3 and 5, 30 for 2, then 20 for 1 and 4.
    QTest::newRow("chute time descending") << 6 << Qt::DescendingOrder << QStringList{"3", "5", "2", "1", "4"};
}

// The table keeps the header's sort column and order for the next visit,
// its rows in the order the table's own sort gives, and sorts on.
void TestBeefReviewDialog::headerOrderSurvivesAChangeOfVisit()
{
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, numbers);
    DialogFixture f;
    f.addScan("20", 90, 1);
    f.addScan("21", 30, 2);
    Visit later;
    later.RanchId = f.herd.ranch.id;
    later.SessionConfig = f.herd.config.id;
    later.Date = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    QVERIFY(f.db->addVisit(later));
    struct Scan {
        const char* vid;
        int days;
        int seq;
        int chute;
    };
    for (const Scan& scan : {Scan{"5", 60, 3, 40}, Scan{"3", 40, 1, 20}, Scan{"9", 60, 5, 40}, Scan{"", 0, 2, 30},
                             Scan{"10", 40, 4, 20}}) {
        // The cow without a visual tag gets an electronic one, so its VID cell stays empty.
        const Cow cow = f.herd.cow(*f.db, scan.vid, scan.vid[0] ? QString() : QString("982000000000002"));
        ScanResult result = f.herd.result(cow.id, scan.days, scan.seq);
        result.Vistid = later.id;
        result.StartedAt = result.CommittedAt.addSecs(-scan.chute);
        QVERIFY(f.db->upsertScanResult(result));
    }
    auto dialog = f.open();
    auto* visits = dialog->findChild<BaseComboBox*>("Visit");
    QTableWidget* table = scanTable(dialog.get());
    QCOMPARE(dialog->getCurrentVisitId(), later.id);
    // The newest visit is at index 0, so index 1 is the fixture's own. The sort is chosen while
    // this other visit is shown, and only then is the later one filled in.
    visits->setCurrentIndex(1);
    QCOMPARE(dialog->getCurrentVisitId(), f.herd.visit.id);
    table->sortByColumn(sortColumn, order);

    visits->setCurrentIndex(0);
    QCOMPARE(dialog->getCurrentVisitId(), later.id);
    QCOMPARE(column(table, 0), numbers);
    QVERIFY(table->isSortingEnabled());
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), sortColumn);
    QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), order);
    // Each row's cells stay together.
    const QStringList vids = column(table, 1);
    for (int r = 0; r < table->rowCount(); ++r) {
        // The list holds the tags by number, less one for the index: number 4 is at index 3 and
        // has the tag "10". A sort that moved single cells and not whole rows would fail here.
        const QString vid = QStringList{"3", "", "5", "10", "9"}.at(numbers.at(r).toInt() - 1);
        QCOMPARE(vids.at(r), vid);
    }
    // Sorting by hand must still work after the table was filled in an order it was given.
    table->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(column(table, 0), QStringList({"1", "2", "3", "4", "5"}));
}

void TestBeefReviewDialog::exportToTheStick()
{
    DialogFixture f;
    f.writeProof("a.jpg");
    f.addScan("7", 130, 1, "a.jpg");
    f.addScan("12", 45, 2);
    f.plugStick();
    auto dialog = f.open();
    // The header's order is changed before the export, so that the report's order can be told from
    // the order in which the scans were added.
    scanTable(dialog.get())->sortByColumn(0, Qt::DescendingOrder);
    BoxAnswerer boxes;
    LogCapture log;
    softKey(dialog.get(), "Export")->trigger();
    softKey(dialog.get(), "Export")->trigger(); // ignored while the first runs
    QTRY_VERIFY_WITH_TIMEOUT(boxes.saw("Export Complete"), 60000);
    // The herd "North 40" becomes North_40, and the visit's date and time follow as
    // 20260304-102030.
    const QString folder = "beef-reports/North_40-20260304-102030";
    // Exactly three files, with nothing temporary left beside them. A second export started by the
    // second trigger would also show in the number of boxes below.
    QCOMPARE(filesBelow(f.stick()),
             QStringList({folder + "/a.jpg", folder + "/beef_North_40_20260304-102030.csv",
                          folder + "/beef_North_40_20260304-102030.pdf"}));
    // The stick's folder as the device names it, not the test root's.
    QVERIFY2(boxes.saw("Visit exported to:\n/run/media/sda1/" + folder), qPrintable(boxes.seen.join(" / ")));
    // The thread is a child of the dialog, so its disappearance means that the worker has been
    // cleaned up.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->findChild<QThread*>(), 30000);
    QCOMPARE(boxes.seen.size(), 1);
    // The table's order is the report's.
    const QByteArray csv = f.root.readFile("/run/media/sda1/" + folder + "/beef_North_40_20260304-102030.csv");
    // The leading line feed ties each search to the start of a line. Number 2 with tag 12 must
    // come before number 1 with tag 7.
    QVERIFY2(csv.indexOf("\n2,12,") < csv.indexOf("\n1,7,"), csv.constData());
}

void TestBeefReviewDialog::exportWithoutStickThenWithIt()
{
    DialogFixture f;
    f.addScan("7", 130, 1);
    // The mount table exists but lists no stick, so the export has nowhere to write to.
    f.root.writeFile(quellmar::c_MountsFile, "proc /proc proc rw 0 0\n");
    auto dialog = f.open();
    BoxAnswerer boxes;
    softKey(dialog.get(), "Export")->trigger();
    QVERIFY(boxes.saw("USB device not found for export.\nPlug in device and try again."));
    // The question of the stick is settled before a worker is made, so none may be left from the
    // refused export.
    QVERIFY(!dialog->findChild<QThread*>());
    f.plugStick();
    // The dialog stays open between the two tries, so the mount table must be read anew at each
    // press.
    softKey(dialog.get(), "Export")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(boxes.saw("Export Complete"), 60000);
}

void TestBeefReviewDialog::closingDuringExportJoinsTheWorker()
{
    DialogFixture f;
    f.writeProof("a.jpg");
    // Forty scans with a proof give the worker pages to lay out while the dialog is being closed.
    for (int i = 1; i <= 40; ++i)
        f.addScan(QString::number(i), 60, i, "a.jpg");
    f.plugStick();
    auto dialog = f.open();
    BoxAnswerer boxes;
    LogCapture log;
    softKey(dialog.get(), "Export")->trigger();
    // The pointer turns null when the thread object is deleted, and that is how the end of the
    // thread can be seen after the dialog is gone.
    QPointer<QThread> thread = dialog->findChild<QThread*>();
    QVERIFY(thread);
    // Destroying the dialog has to wait for the worker. When this line returns there must be no
    // thread left that could still write to the stick.
    dialog.reset();
    QVERIFY(thread.isNull());
    // Either the report was written whole or the partial PDF was discarded;
    // never a PDF without its CSV.
    const QStringList files = filesBelow(f.stick());
    // The three files are the PDF, the CSV and the single image that all forty cows share.
    QVERIFY2(files.isEmpty() || files.size() == 3, qPrintable(files.join(", ")));
}

// The press of Export gathers the visit on the GUI thread: a herd's rows
// are read there once, with their cows, not once for the results and again
// for the cows (twice the rows, 70 ms at 10 000 cows).
void TestBeefReviewDialog::exportReadsAHerdOnce()
{
    DialogFixture f;
    const int cows = 1200;
    for (int i = 1; i <= cows; ++i)
        f.addScan(QString::number(i), i % 3 ? 60 : 0, i);
    f.plugStick();
    auto dialog = f.open();
    BoxAnswerer boxes;
    sqlite3* handle = storeHandle(f.db->path());
    QVERIFY(handle);
    int rows = 0;
    {
        // The counter lives only for the press itself. Rows read when the dialog opened are not
        // counted, nor is anything after the trigger returns.
        RowCounter counter(handle);
        softKey(dialog.get(), "Export")->trigger();
        rows = counter.rows;
    }
    // The visit, its configuration, its herd and its span: a row each.
    QVERIFY2(rows > 0 && rows <= cows + 8, qPrintable(QString::number(rows)));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.saw("Export Complete"), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->findChild<QThread*>(), 30000);
    // Every cow in the report, each with its tag.
    const QString csvPath = "/run/media/sda1/beef-reports/North_40-20260304-102030/beef_North_40_20260304-102030.csv";
    // Trimming takes off the last line feed, which would otherwise add an empty line to the split
    // and spoil the count.
    const QList<QByteArray> lines = f.root.readFile(csvPath).trimmed().split('\n');
    QCOMPARE(lines.size(), cows + 1);
    QVERIFY2(lines.at(1).startsWith("1,1,") && lines.last().startsWith("1200,1200,"), lines.last().constData());
}

void TestBeefReviewDialog::deletions()
{
    DialogFixture f;
    const QString proof = f.writeProof("gone.jpg");
    f.addScan("7", 130, 1, "gone.jpg");
    Visit second;
    second.RanchId = f.herd.ranch.id;
    second.SessionConfig = f.herd.config.id;
    second.Date = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    QVERIFY(f.db->addVisit(second));
    auto dialog = f.open();
    dialog->preselect(f.herd.ranch.id, f.herd.visit.id);
    BasePushButton* deleteVisit = nullptr;
    BasePushButton* deleteHerd = nullptr;
    // Both buttons carry the same text and are told apart by their order in the dialog: the herd's
    // is found first, the visit's second. The conditional picks the variable to assign, which is
    // the herd's while that is still null.
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->text() == "Delete")
            (deleteHerd ? deleteVisit : deleteHerd) = button;
    QVERIFY(deleteHerd && deleteVisit);

    BoxAnswerer boxes;
    // The first answer is No, so the question must be asked and nothing may be gone afterwards:
    // not the visit and not its image file.
    boxes.answers = {StaticMessageBox::No};
    deleteVisit->click();
    QVERIFY(boxes.saw("with its 1 scan result(s)"));
    QCOMPARE(f.db->countVisits(f.herd.ranch.id), 2);
    QVERIFY(QFile::exists(proof));

    boxes.answers = {StaticMessageBox::Yes};
    deleteVisit->click();
    QCOMPARE(f.db->countVisits(f.herd.ranch.id), 1);
    // The image goes with the visit that used it, not just the row in the store.
    QVERIFY(!QFile::exists(proof));
    // After the deletion the selection moves on to the visit that is left.
    QCOMPARE(dialog->getCurrentVisitId(), second.id);

    boxes.answers = {StaticMessageBox::Yes};
    deleteHerd->click();
    // The question counts the visits at that moment: one of the two is already deleted.
    QVERIFY(boxes.saw("This permanently deletes herd \"North 40\"\nwith its 1 visit(s)"));
    QVERIFY(f.db->fetchRanches().isEmpty());
    QVERIFY(dialog->getCurrentRanchId().isNull());
    QVERIFY(!deleteVisit->isEnabled());
}

// Start opens one set-up dialog with the selected herd; Freeze on the main
// window closes that first, then the review dialog.
void TestBeefReviewDialog::startOpensOneSetup()
{
    DialogFixture f;
    auto dialog = f.open();
    softKey(dialog.get(), "Start")->trigger();
    // The second press must not open another set-up while the first is up.
    softKey(dialog.get(), "Start")->trigger();
    const auto setups = dialog->findChildren<BeefWorkflowDialog*>();
    QCOMPARE(setups.size(), 1);
    // The set-up is deleted once it closes, and the guarded pointer turns null then, so the test
    // can watch for it.
    QPointer<BeefWorkflowDialog> setup = setups.first();
    QVERIFY(setup->isVisible());
    QCOMPARE(setup->findChildren<BaseLineEdit*>().value(0)->text(), QString("North 40"));
    QTest::keyClick(&f.window, Qt::Key_Escape);
    // The set-up is given time to go, as its deletion may come only when the event loop runs. The
    // review dialog must still be open at that point.
    QTRY_VERIFY(setup.isNull());
    QVERIFY(dialog->isVisible());
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

// Makes the application object that widgets need before the test object runs. The include after it
// brings in the meta-object of the class above.
QTEST_MAIN(TestBeefReviewDialog)
#include "tst_beefreviewdialog.moc"
