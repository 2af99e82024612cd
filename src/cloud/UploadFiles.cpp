#include "cloud/UploadFiles.h"

#include "cloud/AwsUploader.h"
#include "cloud/UploadJobUi.h"
#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "core/WorkerThread.h"
#include "settings/Settings.h"

#include <QThread>
#include <QWidget>

#include <memory>

const QString UploadFiles::c_InitializeFailed = QStringLiteral("Failed to initialize the object-store uploader");

UploadFiles::UploadFiles(const QList<QFileInfo>& files, QWidget* parent)
    : QObject(parent)
    , m_ParentWidget(parent)
{
    for (const QFileInfo& file : files)
        m_Files << file.absoluteFilePath();
}

UploadFiles::UploadFiles(const QStringList& files)
    : m_Files(files)
    , m_FileCount(files.size())
    , m_Running(true)
{
}

UploadFiles::~UploadFiles() = default;

bool UploadFiles::startNoDialog()
{
    m_Worker = new UploadFiles(m_Files);
    m_Worker->m_HomeThread = thread();
    // The worker is this job's to delete; its thread starts once the job
    // follows the worker's end.
    quellmar::WorkerThreadOptions options;
    options.name = QStringLiteral("UploadFiles");
    options.deletesWorker = false;
    options.start = quellmar::WorkerStart::Queued;
    QThread* thread =
        quellmar::startWorkerThread(nullptr, m_Worker, &UploadFiles::run, &UploadFiles::finished, nullptr, options);
    connect(m_Worker, &UploadFiles::finished, this, &UploadFiles::handleWorkerFinished);
    thread->start(QThread::InheritPriority);
    return true;
}

bool UploadFiles::start(QString& error)
{
    // The worker runs on a thread of its own and both go when the job has
    // ended (the worker after its thread).
    auto worker = std::make_unique<UploadFiles>(m_Files);
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("UploadFiles"));
    worker->moveToThread(thread.get());
    std::unique_ptr<UploadProgress> dialog = UploadJobServices::Instance()->progress(tr("Upload"), m_ParentWidget);
    connect(worker.get(), &UploadFiles::finished, thread.get(), &QThread::quit);
    connect(thread.get(), &QThread::started, worker.get(), &UploadFiles::run);
    connect(worker.get(), &UploadFiles::progress, dialog.get(), &UploadProgress::setProgressAndMessage);
    bool shutdownAfterUpload = false;
    if (SettingsObject* setting = Settings::Instance()->getSetting(SettingName::ShutdownAfterUpload))
        shutdownAfterUpload = setting->get() != 0;
    else
        LOGE << "Failed to get ShutdownAfterUpload setting.";
    // The scanner goes down after the upload without anybody there: the
    // dialog must not wait for a key. The job itself powers nothing off.
    if (shutdownAfterUpload)
        connect(worker.get(), &UploadFiles::finished, dialog.get(), &UploadProgress::close);
    else
        connect(worker.get(), &UploadFiles::finished, dialog.get(), &UploadProgress::showFinished);
    thread->start(QThread::InheritPriority);
    dialog->exec();
    // Closed early, the worker stops before its next file.
    worker->cancel();
    thread->quit();
    thread->wait();
    thread.reset();
    dialog.reset();
    m_Errors = worker->getErrors();
    worker.reset();
    if (m_Errors.isEmpty())
        return true;
    if (m_Errors.size() == 1)
        error = tr("Failed to export %1").arg(m_Errors.constFirst());
    else
        error = tr("Failed to export:\n%1").arg(m_Errors.join(QLatin1Char('\n')));
    return false;
}

void UploadFiles::handleWorkerFinished()
{
    if (!m_Worker) {
        LOGE << "No worker thread!";
        return;
    }
    const QString errors = m_Worker->getErrors().join(QLatin1Char(' '));
    emit uploadFinished(errors);
    // Back on this thread since its report: deleted by this event loop.
    if (m_Worker) {
        m_Worker->deleteLater();
        m_Worker = nullptr;
    }
}

void UploadFiles::run()
{
    emit progress(m_FileCount ? m_NextIndex * 100 / m_FileCount : 0, QStringLiteral("Initializing"));
    {
        AwsUploader uploader(QStringLiteral("NONE"));
        if (!uploader.initialize()) {
            LOGE << "Failed to initialize AwsUploader";
            m_Errors << c_InitializeFailed;
        } else {
            LOGD << "index: " << m_NextIndex << ", count: " << m_FileCount;
            while (m_NextIndex < m_FileCount && m_Running.load()) {
                const QString path = m_Files.at(m_NextIndex);
                const QString name = QFileInfo(path).fileName();
                emit progress(m_NextIndex * 100 / m_FileCount, name);
                // The object store would keep the part written so far
                // under the clip's name; the others still go.
                if (ClipsInProgress::Instance()->contains(path)) {
                    LOGW << "Not uploaded: " << path << " is being recorded";
                    m_Errors << ClipsInProgress::refusal(name);
                    ++m_NextIndex;
                    continue;
                }
                LOGD << "Uploading: " << path;
                if (!uploader.upload(path)) {
                    LOGE << "Failed to upload: " << name;
                    m_Errors << name;
                    break;
                }
                ++m_NextIndex;
            }
        }
    }
    if (m_HomeThread)
        moveToThread(m_HomeThread);
    emit finished();
}

void UploadFiles::cancel()
{
    LOGD << "Operation canceled";
    m_Running.store(false);
}
