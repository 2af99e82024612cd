#include "aidialogs/AiStatsDialog.h"

#include "aidialogs/AiDialogServices.h"
#include "cloud/StatisticsCollector.h"
#include "core/Log.h"
#include "platform/Root.h"
#include "widgets/OutsideTextLabel.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>

const QString AiStatsDialog::c_OwnConnectionName = QStringLiteral("AiStatsDialogDBConnection");

AiStatsDialog::AiStatsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true)
{
    openDatabase();
    if (m_Database.isValid())
        buildTable();
    finalize();
}

AiStatsDialog::~AiStatsDialog()
{
    if (m_OwnConnection.isEmpty())
        return; // the collector's connection stays open
    delete m_Model;
    m_Model = nullptr;
    LOGD << "Close database";
    if (m_Database.isValid() && m_Database.isOpen())
        m_Database.close();
    m_Database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_OwnConnection);
}

void AiStatsDialog::addMessageRow(const QString& text)
{
    // The last one is the database driver's error, which may quote the file.
    addToLayout(new OutsideTextLabel(text), QString());
}

void AiStatsDialog::openDatabase()
{
    if (AiStatisticsSource* collector = AiDialogServices::Instance()->statisticsSource()) {
        const QString name = collector->getDatabaseConnection();
        if (!name.isEmpty() && QSqlDatabase::contains(name))
            m_Database = QSqlDatabase::database(name, true);
        else
            addMessageRow(QStringLiteral("Failed to access database!"));
        return;
    }
    const QFileInfo file(
        QString::fromStdString(quellmar::rootPath(StatisticsCollector::DatabaseFilePath.toStdString())));
    if (!file.exists()) {
        addMessageRow(QStringLiteral("No database found!"));
        return;
    }
    m_OwnConnection = c_OwnConnectionName;
    m_Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_OwnConnection);
    m_Database.setDatabaseName(file.absoluteFilePath());
    if (!m_Database.open()) {
        addMessageRow(QStringLiteral("Failed to open database!"));
        m_Database = QSqlDatabase();
        if (QSqlDatabase::contains(m_OwnConnection))
            QSqlDatabase::removeDatabase(m_OwnConnection);
        m_OwnConnection.clear();
    }
}

void AiStatsDialog::buildTable()
{
    m_Model = new QSqlTableModel(this, m_Database);
    m_Model->setTable(StatisticsCollector::TableName);
    if (!m_Model->select()) {
        addMessageRow(m_Model->lastError().text());
        return;
    }
    auto* view = new QTableView;
    view->setModel(m_Model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    addToLayout(view, QString());
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &AiStatsDialog::handleIndexChanged);
    const QSqlRecord record = m_Model->record();
    for (int i = 0; i < record.count(); ++i) {
        auto* label = new OutsideTextLabel;
        m_ValueLabels.insert(record.fieldName(i), label);
        addToLayout(label, record.fieldName(i));
        // The columns are the file's own names, and the file may be one a
        // restore brought back: the row's name is plain text as its value.
        if (auto* form = qobject_cast<QFormLayout*>(contentLayout()))
            if (auto* name = qobject_cast<QLabel*>(form->labelForField(label)))
                name->setTextFormat(Qt::PlainText);
    }
}

void AiStatsDialog::handleIndexChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous)
    const QSqlRecord record = m_Model->record(current.row());
    for (int i = 0; i < record.count(); ++i)
        if (QLabel* label = m_ValueLabels.value(record.fieldName(i)))
            label->setText(record.value(i).toString());
}
