// Rewrites the patient fields in the metadata of stored recordings and
// stills, one file after another on a thread of its own, and checks each
// file afterwards.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class MediaMetadataManager : public QObject {
    Q_OBJECT

public:
    MediaMetadataManager(const QStringList& files, const QHash<QString, QString>& patientTags,
                         QObject* parent = nullptr);

    bool updateMediaFiles();
    bool updateSingleMediaFile(const QString& path, const QHash<QString, QString>& tags) const;
    QString buildUpdatedMetadata(const QString& metadata, const QHash<QString, QString>& tags) const;
    bool verifyPatientMetadataMatch(const QString& metadata, const QHash<QString, QString>& tags) const;

signals:
    void progress(const int& progressPercentage, const QString& message);
    void finished(const bool& success);

public slots:
    void run();

private:
    const QStringList m_files;
    const QHash<QString, QString> m_patientTags;
};
