// The progress of one copy or move of a list of files: runs a
// TransferFilesWorker on a thread of its own, closes itself when it ends
// and then reports the result once through sendTransferComplete. Closed
// before the end it reports nothing; its destructor interrupts the worker
// and waits for it.
#pragma once

#include "dialogs/BaseProgressDialog.h"

#include <QStringList>

class QThread;

class TransferFilesDialog : public BaseProgressDialog {
    Q_OBJECT

public:
    TransferFilesDialog(const QString& title, const QString& message, const int& minimum, const int& maximum,
                        bool showFileProgress, QWidget* parent);
    ~TransferFilesDialog() override;

    void startTransfer(const QStringList& sources, const QStringList& destinations, const bool& move);
    void startTransfer(const QStringList& sources, const QString& destination, const bool& move);
    void move(const QStringList& sources, const QStringList& destinations)
    {
        startTransfer(sources, destinations, true);
    }
    void copy(const QStringList& sources, const QStringList& destinations)
    {
        startTransfer(sources, destinations, false);
    }
    void move(const QStringList& sources, const QString& destination) { startTransfer(sources, destination, true); }
    void copy(const QStringList& sources, const QString& destination) { startTransfer(sources, destination, false); }

    void updateTransferProgress(const int& totalProgress, const int& fileProgress, const QString& message);
    void handleTransferFinished(const bool& success);

    QProgressBar* fileProgressBar() const { return m_FileProgress; }
    bool isRunning() const { return m_Thread != nullptr; }

signals:
    void sendTransferComplete(const bool& success);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* m_FileProgress = nullptr;
    QThread* m_Thread = nullptr;
    bool m_Finished = false;
    bool m_Success = false;
    bool m_Reported = false;
};
