// The patients and the running exam: the SQLite table "patients" of
// "patientdatabase.sqlite" in the users directory, the patient selected in
// the patient dialogs and the exam whose patient new recordings belong to.
// The columns and their SQL types come from the shipped catalogue
// "sqlMetadataTable.jsonc"; without it the database stays unusable.
//
// Database calls belong to the GUI thread, which opened the connection. The
// selection and the running exam sit behind a read-write lock, so that the
// recorder may read the exam from its own threads.
#pragma once

#include "patientdatabase/SqlDatabase.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QVector>

namespace ExamInfoTable {
extern const QString PATIENT_NAME_STRING; // "Name"
extern const QString PATIENT_OWNER_STRING; // "Owner"
extern const QString PATIENT_RFID_STRING; // "Rfid"
extern const QString PATIENT_SPECIES_STRING; // "Species"
extern const QString PATIENT_GENDER_STRING; // "Gender"
extern const QString PATIENT_NEUTERED_STRING; // "Neutered"
extern const QString PATIENT_BIRTHDATE_STRING; // "Birthdate", yyyy-MM-dd
extern const QString PATIENT_WEIGHT_STRING; // "Weight"
extern const QString PATIENT_AGE_STRING; // "Age": computed, never stored
} // namespace ExamInfoTable

class PatientDatabaseManager : public QObject {
    Q_OBJECT

public:
    using Record = QHash<QString, QVariant>;
    using Rows = QVector<Record>;

    static const QString c_KeyColumn; // "keyId"
    static const QString c_TableName; // "patients"
    static const QString c_ConnectionName; // "DunlithQYR"
    static const QString c_DatabaseFile; // quellmar::c_PatientDatabase, below the root
    static const QString c_CatalogueFile; // "/json/sqlMetadataTable.jsonc" in the resources

    explicit PatientDatabaseManager(QObject* parent = nullptr);
    // Closes the connection, so that a later manager opens its own file.
    ~PatientDatabaseManager() override;

    bool connectDatabase();
    bool assignTable();
    bool isValid() const { return m_Valid; }

    // Close the file and open it again (a restore replaces it meanwhile);
    // the exam and the selection stay.
    void closeDatabase();
    bool reopenDatabase();

    // Both refuse, with the reason in errorText when given, a record whose
    // name or owner is blank or whose name cannot be a folder name; nothing
    // is then written. A patient that was stored is reported as stored even
    // when its folder could not be made (it is made again by the exam).
    bool insertPatient(const Record& record, QString* errorText = nullptr);
    bool updatePatient(const Record& record, const QString& idKey, QString* errorText = nullptr);
    bool deletePatient();
    bool hasDuplicate(const Record& record);
    Rows search(const Record& criteria, const SqlDatabase::QueryType& type);
    Rows listAllItems(const QString& orderBy);
    // At most limit patients matching criteria (all when it is empty) with
    // a keyId above afterKey, in keyId order, with their ages: the window
    // a list shows, and the next one from its last key.
    Rows searchPage(const Record& criteria, const SqlDatabase::QueryType& type, qint64 afterKey, int limit);
    // At most limit owners whose first patient's keyId is above afterKey,
    // in the order of their first patients, each with that keyId.
    Rows ownersPage(qint64 afterKey, int limit);
    QVariant getLastIdKey() const { return m_Database.getLastIdKey(); }

    void setSelectedIdKey(const QString& idKey);
    QString getSelectedIdKey() const;
    void clearSelectedIdKey();

    bool startExam(const QString& idKey);
    bool endExam();
    // After a start no exam runs and no reader is connected: a tag left in
    // the user's file (a read before the unit was killed or lost power, or
    // an exam's tag that earlier versions wrote there) is cleared, or it
    // would go on filling forms, narrowing searches and tagging recordings.
    // Nothing while an exam runs.
    void clearTagLeftByExam();
    bool isExamActive() const;
    QString getActiveExamKeyId() const;
    QString getPatientName() const;
    QString getPatientOwner() const;
    Record getExam() const;
    // The exam's "Patient<column>=<value>" pairs joined by the delimiter,
    // in column order; a delimiter inside a value or key cannot start a pair
    // of its own.
    QString getMetaDataString(const QChar& delimiter) const;
    QMap<QString, QString> getMetaDataForPatient(const QString& idKey, QString& errorText);
    bool ensurePatientDir(const QString& name) const;
    void showPatients(const Record& record);

    static QString formatAgeFromBirthdate(const QDate& birthDate, const QDate& referenceDate);
    static void injectComputedAge(Record& record);
    static void injectComputedAges(Rows& records);
    static QHash<QString, QString> buildMetadataTagHash(const Record& record);
    static QString changeColumnToMetaKey(const QString& column);

signals:
    void changeExamActive(const bool& active);
    void changePatientName(const QString& name);
    void changePatientOwner(const QString& owner);
    // The running exam's patient RFID at its start, empty at its end.
    void changePatientRfid(const QString& rfid);

private:
    bool checkRecord(const Record& record, bool needsAll, QString* errorText) const;
    // Ends the transaction of a store: committed after a stored record,
    // rolled back after a failed store or commit (false, with the error).
    bool endStore(bool stored, QString* errorText);

    QString m_TableName;
    SqlDatabase m_Database;
    QString m_SelectedKey;
    bool m_Valid = false;
    QMap<QString, QString> m_Exam; // empty: no exam
    mutable QReadWriteLock m_Lock;
};
