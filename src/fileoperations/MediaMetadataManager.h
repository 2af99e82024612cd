// Rewrites the patient fields in the metadata of stored recordings and
// stills, one file after another on a thread of its own, and checks each
// file afterwards. A run that fails or is cancelled writes the old text
// back into the files it had already rewritten.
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

    // Whether the file is of a kind whose metadata can be rewritten (a JPEG
    // still or an MP4 recording).
    static bool isRewritable(const QString& path);

signals:
    void progress(const int& progressPercentage, const QString& message);
    void finished(const bool& success);

public slots:
    void run();

private:
    static QString readMetadataOf(const QString& path);
    void restoreMetadata(const QList<QPair<QString, QString>>& rewritten) const;

    const QStringList m_files;
    const QHash<QString, QString> m_patientTags;
};
