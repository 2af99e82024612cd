// The AI statistics dialog: the table of the collector's connection or of
// the database file, the selected row's fields below it (a tag with markup,
// and a column named with it, shown as their characters), the failure rows, and its own connection
// released when it closes.
#include "KitFixture.h"
#include "OutsideText.h"
#include "TestRoot.h"

#include "aidialogs/AiDialogServices.h"
#include "aidialogs/AiStatsDialog.h"
#include "cloud/StatisticsCollector.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Left unset, the connection name is a null QString, the case of a collector without a connection;
// a test that wants a working source puts the name of a registered connection here.
struct FakeCollector : AiStatisticsSource {
    QString getDatabaseConnection() const override { return connection; }
    QString connection;
};

// Writes the statistics file below the root with the given rows.
void writeDatabase(const QString& path, const QStringList& rows)
{
    // SQLite creates a missing database file but not the directories above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block ends the life of both the QSqlDatabase and the query before the
        // connection is removed; Qt warns that a connection is still in use, and its queries stop
        // working, if a handle outlives the removal.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE scanevent (id INTEGER PRIMARY KEY, bp_result INTEGER, eid TEXT)"));
        // Each row is the pair "bp_result, eid" as raw SQL, so a text brings its own quotes. The
        // id is left out and SQLite numbers the rows from 1: the second row gets id 2.
        for (const QString& row : rows)
            QVERIFY(query.exec("INSERT INTO scanevent (bp_result, eid) VALUES (" + row + ")"));
        db.close();
    }
    // Frees the name, so that the next test can add "writer" again.
    QSqlDatabase::removeDatabase("writer");
}

// Hidden labels are collected too, so this also works on a dialog that was never shown.
QStringList labelTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

class TestAiStatsDialog : public QObject {
    Q_OBJECT

private slots:
    void init() { AiDialogServices::setInstance(&m_Services); }
    void cleanup() { AiDialogServices::setInstance(nullptr); }
    void fileTableAndSelectedRow();
    void selectedRowShowsItsValuesAsText();
    void columnNamesAreShownAsText();
    void failureRows_data();
    void failureRows();
    void collectorConnectionStaysOpen();
    void rowsOfTheRealCollector();

private:
    // Lives as long as the test object, so a source set in one test function is still set in the
    // next unless it is replaced or cleared.
    AiDialogServices m_Services;
};

void TestAiStatsDialog::fileTableAndSelectedRow()
{
    TestRoot root;
    KitFixture kit;
    kit.show();
    writeDatabase(root.file(StatisticsCollector::DatabaseFilePath), {"200, 'DE 01 234'", "12, 'DE 05 678'"});
    for (int round = 0; round < 2; ++round) {
        // A second dialog can add the connection the first one removed.
        QPointer<AiStatsDialog> dialog = makeDialog<AiStatsDialog>(&kit.window);
        QCOMPARE(dialog->getTitleText(), QString("AI Statistics"));
        QVERIFY(QSqlDatabase::contains(AiStatsDialog::c_OwnConnectionName));
        QTableView* view = dialog->findChild<QTableView*>();
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(dialog->valueLabel("eid"));
        // The labels are built from the columns before a row is selected, and stay empty until
        // then.
        QCOMPARE(dialog->valueLabel("eid")->text(), QString());
        dialog->show();
        view->setFocus();
        // Starting on row 0, one Down lands on row 1, the second one written: id 2, bp_result 12,
        // eid "DE 05 678".
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(dialog->valueLabel("eid")->text(), QString("DE 05 678"));
        QCOMPARE(dialog->valueLabel("bp_result")->text(), QString("12"));
        QCOMPARE(dialog->valueLabel("id")->text(), QString("2"));
        dialog->close();
        // The QPointer turns null only when the dialog is destroyed, which may need the event
        // loop; the connection name is checked after that.
        QTRY_VERIFY(!dialog);
        QVERIFY(!QSqlDatabase::contains(AiStatsDialog::c_OwnConnectionName));
    }
}

// The statistics file holds what the tag reader read: a tag with markup is
// shown below the table as its characters, on a line or two.
void TestAiStatsDialog::selectedRowShowsItsValuesAsText()
{
    TestRoot root;
    KitFixture kit;
    kit.show();
    QStringList rows;
    // The markup is placed inside a single-quoted SQL literal: a single quote in it would end the
    // literal early and the insert would fail.
    for (const QString& markup : OutsideText::c_Markups)
        rows << QString("7, '%1'").arg(markup);
    writeDatabase(root.file(StatisticsCollector::DatabaseFilePath), rows);
    // Declared after the kit, the dialog is destroyed first; otherwise its parent window would try
    // to delete an object on the stack.
    AiStatsDialog dialog(AiStatsDialog::c_Title, AiStatsDialog::c_Type, &kit.window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
    QTableView* view = dialog.findChild<QTableView*>();
    QVERIFY(view);
    view->setFocus();
    for (int row = 0; row < OutsideText::c_Markups.size(); ++row) {
        const QString& markup = OutsideText::c_Markups.at(row);
        // Rows are read back in the order they were inserted, so the row number is also the index
        // into c_Markups.
        view->setCurrentIndex(view->model()->index(row, 0));
        QCOMPARE(dialog.valueLabel("eid")->text(), markup);
        QCOMPARE(OutsideText::misread(&dialog, markup), QString());
    }
}

// A statistics file brought back by a restore names its own columns: one
// named with markup is shown beside its value as its characters.
void TestAiStatsDialog::columnNamesAreShownAsText()
{
    TestRoot root;
    KitFixture kit;
    kit.show();
    const QString path = root.file(StatisticsCollector::DatabaseFilePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Only id gets a value in the insert below, so the markup columns hold NULL and any markup
        // on screen comes from a column name. The double quotes make SQLite take the markup as an
        // identifier.
        QStringList columns{"id INTEGER PRIMARY KEY"};
        for (const QString& markup : OutsideText::c_Markups)
            columns << QString("\"%1\" TEXT").arg(markup);
        QVERIFY(query.exec("CREATE TABLE scanevent (" + columns.join(", ") + ")"));
        QVERIFY(query.exec("INSERT INTO scanevent (id) VALUES (1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("writer");
    AiStatsDialog dialog(AiStatsDialog::c_Title, AiStatsDialog::c_Type, &kit.window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
    for (const QString& markup : OutsideText::c_Markups) {
        // The label is looked up by the raw column name, markup included.
        QVERIFY(dialog.valueLabel(markup));
        QCOMPARE(OutsideText::misread(&dialog, markup), QString());
    }
}

void TestAiStatsDialog::failureRows_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("no collector, no file") << "none"
                                           << "No database found!";
    QTest::newRow("no collector, file not a database") << "directory"
                                                       << "Failed to open database!";
    QTest::newRow("collector without a connection") << "collector"
                                                    << "Failed to access database!";
    // A file of zero bytes is a valid empty database to SQLite, so opening succeeds and the
    // failure shows only at the missing table. The expected text is just the table name because
    // the message is matched as a part of the label.
    QTest::newRow("no statistics table") << "empty"
                                         << "scanevent";
}

void TestAiStatsDialog::failureRows()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    TestRoot root;
    KitFixture kit;
    const QString path = root.file(StatisticsCollector::DatabaseFilePath);
    FakeCollector collector;
    if (setup == "directory")
        QDir().mkpath(path); // exists, but SQLite cannot open a directory
    if (setup == "collector")
        m_Services.setStatisticsSource(&collector);
    if (setup == "empty") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening for writing creates the empty file, and the temporary QFile closes it at the end
        // of the statement.
        QFile(path).open(QIODevice::WriteOnly);
    }
    {
        AiStatsDialog dialog(AiStatsDialog::c_Title, AiStatsDialog::c_Type, &kit.window);
        // Exactly one label may contain the message: a failure reported twice fails the test as
        // well.
        QVERIFY2(labelTexts(dialog).filter(message).size() == 1, qPrintable(labelTexts(dialog).join('|')));
        QVERIFY(!dialog.findChild<QTableView*>());
        QVERIFY(!dialog.valueLabel("id"));
    }
    // The services outlive the local collector, so its pointer is withdrawn before it goes out of
    // scope.
    m_Services.setStatisticsSource(nullptr);
    QVERIFY(!QSqlDatabase::contains(AiStatsDialog::c_OwnConnectionName));
}

void TestAiStatsDialog::collectorConnectionStaysOpen()
{
    TestRoot root;
    KitFixture kit;
    const QString path = root.path() + "/collector.sqlite";
    writeDatabase(path, {"255, 'DE 09 999'"});
    {
        // The connection is only registered here, not opened; the open state checked at the end
        // therefore arises while the dialog uses it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "collector");
        db.setDatabaseName(path);
    }
    FakeCollector collector;
    collector.connection = "collector";
    m_Services.setStatisticsSource(&collector);
    {
        AiStatsDialog dialog("Stats", BaseDialog::Centered, &kit.window);
        QCOMPARE(dialog.getType(), BaseDialog::Centered);
        QCOMPARE(dialog.tableModel()->rowCount(), 1);
        QVERIFY(!QSqlDatabase::contains(AiStatsDialog::c_OwnConnectionName));
    }
    // Passing false keeps the lookup from opening the connection itself, which would make the
    // check pass in any case.
    QVERIFY(QSqlDatabase::database("collector", false).isOpen());
    QSqlDatabase::removeDatabase("collector");
}

void TestAiStatsDialog::rowsOfTheRealCollector()
{
    TestRoot root;
    KitFixture kit;
    QDir().mkpath(root.file("/home/dunlith/users"));
    // Held by pointer so that the test can destroy the collector while the source built on it
    // lives on.
    auto collector = std::make_unique<StatisticsCollector>();
    CollectorStatisticsSource source(collector.get());
    m_Services.setStatisticsSource(&source);
    collector->handleRecordingStarted("/home/dunlith/data/cow-7.mp4");
    collector->createDBEntry();
    {
        AiStatsDialog dialog(AiStatsDialog::c_Title, AiStatsDialog::c_Type, &kit.window);
        QCOMPARE(dialog.tableModel()->rowCount(), 1);
        // This column is not in the table the other tests write, so the label shows that the
        // fields follow the collector's own table.
        QVERIFY(dialog.valueLabel("recording_filename"));
    }
    // The collector gone, the source answers no connection.
    collector.reset();
    QCOMPARE(source.getDatabaseConnection(), QString());
    m_Services.setStatisticsSource(nullptr);
}

QTEST_MAIN(TestAiStatsDialog)
#include "tst_aistatsdialog.moc"
