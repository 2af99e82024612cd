#include "cloud/StatisticsCollector.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

const QString StatisticsCollector::TableName = QStringLiteral("scanevent");
const QString StatisticsCollector::DatabaseFilePath = QString::fromLatin1(quellmar::c_AiStatsDatabase);

StatisticsCollector::StatisticsCollector(QObject* parent)
    : QObject(parent)
{
    if (!openDatabase())
        LOGE << QStringLiteral("Failed to open %1").arg(DatabaseFilePath);
}

StatisticsCollector::~StatisticsCollector()
{
    if (m_Connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_Connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_Connection);
}

bool StatisticsCollector::openDatabase()
{
    const QString path = Quellmar::rootPath(DatabaseFilePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString name = QStringLiteral("StatisticsCollector-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "timestamp TEXT NOT NULL, "
                                           "recording TEXT, "
                                           "results INTEGER NOT NULL, "
                                           "resultTypes TEXT, "
                                           "uploaded INTEGER NOT NULL DEFAULT 0)")
                                .arg(TableName));
            if (!ok)
                LOGE << "Failed to create table " << TableName << ": " << query.lastError().text();
        }
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    m_Connection = name;
    return true;
}

QString StatisticsCollector::getDatabaseConnection() const
{
    return m_Connection;
}

void StatisticsCollector::setEnabled(bool on)
{
    m_Enabled = on;
    if (!on) {
        m_ResultCount = 0;
        m_ResultsByType.clear();
        m_RecordingFile.clear();
    }
}

void StatisticsCollector::handleAiResult(QVariant result)
{
    if (!m_Enabled || !result.isValid())
        return;
    ++m_ResultCount;
    ++m_ResultsByType[QString::fromLatin1(result.typeName())];
}

void StatisticsCollector::handleRecordingStarted(const QString& file)
{
    if (m_Enabled)
        m_RecordingFile = file;
}

void StatisticsCollector::createDBEntry()
{
    if (!m_Enabled || m_ResultCount == 0)
        return;
    if (m_Connection.isEmpty()) {
        LOGW << "No statistics database; scan not stored";
    } else {
        QJsonObject types;
        for (auto it = m_ResultsByType.cbegin(); it != m_ResultsByType.cend(); ++it)
            types.insert(it.key(), it.value());
        QSqlQuery query(QSqlDatabase::database(m_Connection));
        query.prepare(QStringLiteral("INSERT INTO %1 (timestamp, recording, results, resultTypes) "
                                     "VALUES (?, ?, ?, ?)")
                          .arg(TableName));
        query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        query.addBindValue(m_RecordingFile);
        query.addBindValue(m_ResultCount);
        query.addBindValue(QString::fromUtf8(QJsonDocument(types).toJson(QJsonDocument::Compact)));
        if (!query.exec())
            LOGE << "Failed to store scan statistics: " << query.lastError().text();
    }
    m_ResultCount = 0;
    m_ResultsByType.clear();
    m_RecordingFile.clear();
}
