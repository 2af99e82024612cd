// Exports media files into a destination folder (the user's folder on the
// stick), each keeping its path relative to the source root. The job object
// lives in the GUI thread and waits in a modal progress dialog; it makes a
// worker copy of itself that copies on a thread of its own and asks, through
// the job, what to do with a file that exists already. Closing the dialog
// cancels: the worker ends after the file in hand, also when it was waiting
// for an answer, and the job waits for it before it reads the errors.
// Folders are only made below a destination root that still exists, so a
// stick that goes away mid-export gets nothing made on internal storage.
// Each file is copied under a hidden name and appears under its own only
// once the batch's data is on the stick (one sync, then the renames, then
// a sync of the folders), before the job reports done; progress is
// reported once a frame. A copy that does not take its name is removed;
// on a stick that went away first, the next plug-in removes it. The log
// gives the bytes that are on the stick under their names.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class QWidget;

class FileJobProgress;

class ExportFiles : public QObject {
    Q_OBJECT

public:
    enum OverwriteMode : int32_t { Ask = 0, Overwrite = 1, OverwriteAll = 2, Skip = 3, SkipAll = 4, Cancel = 5 };
    Q_ENUM(OverwriteMode)
    enum ExecutionMode : int32_t { AskUser = 0, OverwriteExisting = 1, SkipExisting = 2 };
    Q_ENUM(ExecutionMode)

    ExportFiles(QDir sourceRoot, QList<QFileInfo> const& files, QDir const& destination, QWidget* parent);
    ExportFiles(QDir sourceRoot, QList<QFileInfo> const& files, QDir const& destination, QObject* parent = nullptr);
    ExportFiles(QStringList const& sources, QStringList const& destinations, ExportFiles::OverwriteMode const& mode);
    ~ExportFiles() override;

    bool start(QString& errorText, ExportFiles::ExecutionMode mode);
    // Whether an export's worker is copying in this process.
    static bool isRunning();
    QStringList getErrors() const { return m_Errors; }
    QStringList sources() const { return m_Sources; }
    QStringList destinations() const { return m_Destinations; }

signals:
    void destinationExists(QString const& fname);
    void progress(int val, QString const& msg);
    void finished();
    void continueWith(ExportFiles::OverwriteMode const& mode);

public slots:
    void run();
    void setOverrideMode(ExportFiles::OverwriteMode const& mode);
    void askOverwrite(QString const& fname);

private:
    // error: the errno of the failing call, 0 for a refusal.
    bool makeFolder(QString const& path, int& error) const;
    // The run ends; with a text, that is its last error (logged). Syncs the
    // file systems written to, then emits finished.
    void finish(QString const& error = QString());
    // One syncfs of each file system the batch wrote to; a failure (or a
    // folder gone with its stick) is added to the errors.
    void syncWritten();
    // The destination's medium stopped answering (error: EIO, ENODEV), or
    // the folder is gone; what happened is said once, as the run ends.
    void noteGoneDestination(QString const& folder, int error);
    // After an EIO: the stick holding the destination is still mounted,
    // also a second after (a pulled stick's mount goes with its device),
    // so its medium fails while it stays in its socket.
    bool mediumStillThere() const;
    // The call that failed with error says the stick is gone, or the
    // destination's root was named and is not there: the run is ended
    // with that error.
    bool finishedForGoneDestination(int error);
    // Why the destination must not be written through ("" when it may): a
    // link on the way from the root to it, or a file that is the source.
    QString refusal(QFileInfo const& source, QFileInfo const& destination) const;

    QWidget* m_ParentWidget = nullptr;
    FileJobProgress* m_Progress = nullptr; // while start() shows it
    QDir m_Destination;
    QStringList m_Sources;
    QStringList m_Destinations;
    QStringList m_Errors;
    OverwriteMode m_Mode = Ask;
    qint64 m_TotalBytes = 0;
    int m_Index = 0;
    int m_FileCount = 0;
    QString m_DestinationRoot; // the worker's: null makes any folder
    QString m_SourceRoot; // below it no source is read through a link
    std::atomic<bool> m_Cancelled{false};
    QSet<QString> m_Written; // the worker's: folders it copied into, not yet synced
    // The worker's: each copy made whole under its hidden name, the name it
    // takes once the batch is on the stick, and its size.
    struct Pending {
        QByteArray temporary;
        QString name;
        qint64 bytes = 0;
    };
    QList<Pending> m_Pending;
    qint64 m_ExportedBytes = 0; // the worker's: of the copies that took their names
    int64_t m_LastProgressNs = -1; // the worker's: process clock at its last progress report
    bool m_Finished = false;
    bool m_Gone = false; // the worker's: the destination's medium went away
    int m_GoneError = 0; // the worker's: EIO, ENODEV, or 0 for a folder gone
    QString m_GoneFolder; // the worker's: where it was first seen
};

Q_DECLARE_METATYPE(ExportFiles::OverwriteMode)
