// Copies or moves a list of files, each to its own destination (an
// existing folder or a target file), on a thread of its own, reporting the
// whole transfer's and the current file's percentages. Every target is
// written through a QSaveFile in 64 KiB chunks, so it appears only when
// complete; a move removes its source only after the copy, and takes the
// copy back when the source cannot be removed. A target that is its own
// source is left alone and counts as done. Interruption of the worker's
// thread is honoured between chunks and files.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class TransferFilesWorker : public QObject {
    Q_OBJECT

public:
    enum Operation : int32_t { Move = 0, Copy = 1 };
    Q_ENUM(Operation)

    TransferFilesWorker(const QStringList& sources, const QStringList& destinations, const Operation& operation);
    TransferFilesWorker(const QStringList& sources, const QString& destination, const Operation& operation);

    bool copyFile(const QString& source, const QString& destination);
    bool moveFile(const QString& source, const QString& destination);
    QString resolveDestinationPath(const int& index) const;
    QString resolveDestinationFilePath(const QString& source, const QString& destination) const;
    void handleTransferFilesProgress(const qint64& bytesCopied);
    bool isInterruptionRequested() const;

public slots:
    void run();

signals:
    void progress(const int& totalProgress, const int& fileProgress, const QString& message);
    void finished(const bool& success);

private:
    QStringList m_Sources;
    QStringList m_Destinations;
    Operation m_Operation;
    int m_FileCount;
    int m_CurrentIndex = 0;
    qint64 m_CurrentFileSize = 0;
    QString m_CurrentFileName;
    qint64 m_ChunkSize = 65536;
};
