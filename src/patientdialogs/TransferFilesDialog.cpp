/*
 * Starts a worker for a list of files and shows its progress until it ends. Both startTransfer
 * forms end in the one taking two lists, which connects the worker's signals before its thread is
 * started. Progress goes to the bars, while the end is recorded in m_Finished and m_Success before
 * close(), because closeEvent reads them to decide whether and what to report. The start guard and
 * the destructor both go by m_Thread.
 */
#include "patientdialogs/TransferFilesDialog.h"

#include "core/Log.h"
#include "core/WorkerThread.h"
#include "fileoperations/TransferFilesWorker.h"

#include <QCloseEvent>
#include <QThread>

TransferFilesDialog::TransferFilesDialog(const QString& title, const QString& message, const int& minimum,
                                         const int& maximum, bool showFileProgress, QWidget* parent)
    : BaseProgressDialog(title, message, minimum, maximum, parent)
{
    setObjectName(QStringLiteral("TransferFilesDialog"));
    setFixedSize(500, 130);
    m_progressBar->setFormat(QStringLiteral("Total transfer: %p%"));
    if (showFileProgress) {
        m_FileProgress = new QProgressBar(this);
        // The %p in the format is the position within this range: from 0 to 200, a value of 50
        // shows as 25%.
        m_FileProgress->setRange(minimum, maximum);
        m_FileProgress->setValue(minimum);
        m_FileProgress->setFormat(QStringLiteral("Current file bytes: %p%"));
        m_formLayout->addRow(new QLabel(QStringLiteral("Current file"), this));
        m_formLayout->addRow(m_FileProgress);
    }
}

TransferFilesDialog::~TransferFilesDialog()
{
    if (m_Thread) {
        // quit() ends only an event loop, so the interruption request comes first for a worker
        // still busy in run(). wait() then blocks until the thread has ended, before the members
        // its signals reach are destroyed.
        m_Thread->requestInterruption();
        m_Thread->quit();
        m_Thread->wait();
        m_Thread = nullptr;
    }
}

void TransferFilesDialog::startTransfer(const QStringList& sources, const QString& destination, const bool& move)
{
    QStringList destinations;
    destinations.reserve(sources.size());
    for (int i = 0; i < sources.size(); ++i)
        destinations << destination;
    startTransfer(sources, destinations, move);
}

void TransferFilesDialog::startTransfer(const QStringList& sources, const QStringList& destinations, const bool& move)
{
    if (m_Thread) {
        LOGW << "Transfer already running";
        return;
    }
    // Three sources with two destinations end here: the flags make the close report a failure, and
    // no worker is created.
    if (sources.size() != destinations.size()) {
        LOGW << "Invalid transfer request: source and destination list sizes differ";
        m_Finished = true;
        m_Success = false;
        close();
        return;
    }
    updateTransferProgress(0, 0, QStringLiteral("Initializing transfer"));
    auto* worker =
        new TransferFilesWorker(sources, destinations, move ? TransferFilesWorker::Move : TransferFilesWorker::Copy);
    connect(worker, &TransferFilesWorker::progress, this, &TransferFilesDialog::updateTransferProgress);
    connect(worker, &TransferFilesWorker::finished, this, &TransferFilesDialog::handleTransferFinished);
    quellmar::startWorkerThread(this, worker, &TransferFilesWorker::run, &TransferFilesWorker::finished, &m_Thread);
}

void TransferFilesDialog::updateTransferProgress(const int& totalProgress, const int& fileProgress,
                                                 const QString& message)
{
    updateMessage(message);
    m_progressBar->setValue(totalProgress);
    if (m_FileProgress)
        m_FileProgress->setValue(fileProgress);
}

void TransferFilesDialog::handleTransferFinished(const bool& success)
{
    if (!success)
        updateMessage(QStringLiteral("Transfer completed with errors"));
    m_Finished = true;
    m_Success = success;
    close();
}

void TransferFilesDialog::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (!m_Reported && m_Finished) {
        // Set before the emit, so that a slot which closes the dialog again causes no second
        // report.
        m_Reported = true;
        emit sendTransferComplete(m_Success);
    }
}
