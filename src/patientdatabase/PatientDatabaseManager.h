// The patients and the running exam.
//
// Partial: the running exam's patient record as the media metadata and the
// recording folders use it, kept in memory; the SQLite store, the patient
// table and its search come with the patient database subsystem.
#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

class PatientDatabaseManager : public QObject {
    Q_OBJECT

public:
    // The record's key column, left out of metadata.
    static const QString c_KeyColumn; // "keyId"

    explicit PatientDatabaseManager(QObject* parent = nullptr);
    ~PatientDatabaseManager() override;

    bool isExamActive() const;
    QString getPatientName() const;
    QString getPatientOwner() const;
    QString getMetaDataString(const QChar& delimiter) const;

    static QString changeColumnToMetaKey(const QString& column);
    static QHash<QString, QString> buildMetadataTagHash(const QHash<QString, QVariant>& record);

    // Starts an exam on the given record (column to value) or ends it.
    void startExam(const QMap<QString, QVariant>& record);
    void endExam();

signals:
    void changeExamActive(const bool& active);
    void changePatientName(const QString& name);
    void changePatientOwner(const QString& owner);

private:
    mutable QReadWriteLock m_lock;
    QMap<QString, QVariant> m_exam; // empty: no exam
};
