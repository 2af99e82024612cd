#include "patientdatabase/PatientDatabaseManager.h"

#include <QStringList>

const QString PatientDatabaseManager::c_KeyColumn = QStringLiteral("keyId");

PatientDatabaseManager::PatientDatabaseManager(QObject* parent)
    : QObject(parent)
{
}

PatientDatabaseManager::~PatientDatabaseManager() = default;

bool PatientDatabaseManager::isExamActive() const
{
    QReadLocker lock(&m_lock);
    return !m_exam.isEmpty();
}

QString PatientDatabaseManager::getPatientName() const
{
    QReadLocker lock(&m_lock);
    return m_exam.value(QStringLiteral("Name")).toString();
}

QString PatientDatabaseManager::getPatientOwner() const
{
    QReadLocker lock(&m_lock);
    return m_exam.value(QStringLiteral("Owner")).toString();
}

QString PatientDatabaseManager::getMetaDataString(const QChar& delimiter) const
{
    QReadLocker lock(&m_lock);
    QStringList pairs;
    for (auto it = m_exam.cbegin(); it != m_exam.cend(); ++it) {
        if (it.key() == c_KeyColumn)
            continue;
        // A delimiter inside a field would start a pair of its own; in a
        // key it would do the same, and an "=" would end the key early.
        QString value = it.value().toString();
        value.replace(delimiter, QLatin1Char('\''));
        QString key = changeColumnToMetaKey(it.key());
        key.replace(delimiter, QLatin1Char('_'));
        key.replace(QLatin1Char('='), QLatin1Char('_'));
        pairs << key + QLatin1Char('=') + value;
    }
    return pairs.join(delimiter);
}

QString PatientDatabaseManager::changeColumnToMetaKey(const QString& column)
{
    return QStringLiteral("Patient") + column;
}

QHash<QString, QString> PatientDatabaseManager::buildMetadataTagHash(const QHash<QString, QVariant>& record)
{
    QHash<QString, QString> tags;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() != c_KeyColumn)
            tags.insert(changeColumnToMetaKey(it.key()), it.value().toString());
    }
    return tags;
}

void PatientDatabaseManager::startExam(const QMap<QString, QVariant>& record)
{
    {
        QWriteLocker lock(&m_lock);
        m_exam = record;
    }
    emit changePatientName(getPatientName());
    emit changePatientOwner(getPatientOwner());
    emit changeExamActive(true);
}

void PatientDatabaseManager::endExam()
{
    {
        QWriteLocker lock(&m_lock);
        m_exam.clear();
    }
    emit changePatientName(QString());
    emit changePatientOwner(QString());
    emit changeExamActive(false);
}
