// Writes the body of an update download into its partial file on the USB
// drive, on a thread of its own: creates or resumes the file, appends the
// blocks the downloader hands over in order, makes the data durable with one
// fsync, checks the SHA-256 digest and gives the verified file its final
// name. The downloader drives it only through queued signals and learns the
// outcome from exactly one of the four result signals; cancellation is the
// thread's interruption request, polled before each block.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class DownloadWriteWorker : public QObject {
    Q_OBJECT

public:
    DownloadWriteWorker(const QString& partialPath, const QString& finalPath, bool resume);
    ~DownloadWriteWorker() override;

    QString getFilePath() const { return m_PartialPath; }

    // The digest is read in blocks of this many bytes, never the whole file.
    static constexpr qint64 c_HashBlockSize = 65536;

public slots:
    void openFile();
    void writeData(const QByteArray& data);
    void finalize(const QString& expectedChecksum);
    void handleStopKeepFile();
    void handleTruncateFile();

signals:
    void notifyWriteFinished(const QString& filePath);
    void notifyWriteFailed(const QString& error);
    void notifyWriteCanceled();
    void notifyWriteStopped();

private:
    bool flushAndSync(QString& error);
    bool isCanceled() const;
    void removeFile(const char* location);
    void fail(const QString& error, bool removePartial);

    QFile m_Output;
    QString m_PartialPath;
    QString m_FinalPath;
    bool m_Resume;
    bool m_Finished = false;
};
