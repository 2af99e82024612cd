// The upload job: a list of local files put one after the other into the
// object store through AwsUploader, on a thread made for that one job. One
// class in two roles, like the export job: the caller's job object, and the
// worker copy of it that the job moves to the thread.
//
// Caller's order: construct with the files (and no parent when the caller
// releases the job itself), connect uploadFinished, startNoDialog(). The
// text of uploadFinished is empty exactly when every file was stored; it
// names the failed file otherwise, or says the uploader could not start. The
// job is still inside that emission when receivers run: release it with
// deleteLater().
//
// start() instead shows the upload's progress dialog (UploadJobServices)
// and returns once the upload has ended and the dialog is closed: at the
// end by itself when "ShutdownAfterUpload" is on, by the operator otherwise.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>

class QThread;
class QWidget;

class UploadFiles : public QObject {
    Q_OBJECT

public:
    // The job; parent is the QObject parent (and the progress dialog's).
    UploadFiles(const QList<QFileInfo>& files, QWidget* parent);
    // The worker over absolute paths.
    explicit UploadFiles(const QStringList& files);
    ~UploadFiles() override;

    // Starts a worker on a new thread and returns true at once; the result
    // comes with uploadFinished.
    bool startNoDialog();
    // Runs the upload behind its progress dialog; false with error set
    // ("Failed to export <file>") when a file was not stored. Closing the
    // dialog early ends the upload after the file in progress.
    bool start(QString& error);
    QStringList getErrors() const { return m_Errors; }

    // Text recorded when the uploader cannot be initialised.
    static const QString c_InitializeFailed;

public slots:
    void run();
    void cancel();
    void handleWorkerFinished();

signals:
    void progress(int val, const QString& msg);
    void finished();
    void uploadFinished(const QString& errMsg);

private:
    QWidget* m_ParentWidget = nullptr;
    QStringList m_Files;
    QStringList m_Errors;
    int m_NextIndex = 0;
    int m_FileCount = 0;
    std::atomic<bool> m_Running{false}; // cleared by cancel() from any thread
    UploadFiles* m_Worker = nullptr;
    // The worker goes back to the job's thread before it reports, so that
    // the job can release it there after its own thread has ended.
    QThread* m_HomeThread = nullptr;
};
