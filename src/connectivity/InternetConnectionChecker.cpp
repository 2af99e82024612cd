#include "connectivity/InternetConnectionChecker.h"

#include "connectivity/Netlink.h"
#include "core/Log.h"
#include "core/WorkerThread.h"

#include <QThread>

InternetConnectionChecker::InternetConnectionChecker(QObject* parent)
    : QObject(parent)
{
}

InternetConnectionChecker::~InternetConnectionChecker() = default;

void InternetConnectionChecker::start()
{
    if (m_Running) {
        LOGW << "Internet connection test is already running!";
        return;
    }
    m_Running = true;
    auto* worker = new InternetConnectionChecker();
    connect(worker, &InternetConnectionChecker::done, this, &InternetConnectionChecker::done);
    connect(worker, &InternetConnectionChecker::isConnected, this, &InternetConnectionChecker::isConnected);
    connect(worker, &InternetConnectionChecker::notConnected, this, &InternetConnectionChecker::notConnected);
    connect(worker, &InternetConnectionChecker::finished, this, [this] { m_Running = false; });
    // No owner: the thread ends on its own whatever becomes of the checker.
    // It starts once this checker's finished follows the thread's end.
    quellmar::WorkerThreadOptions options;
    options.start = quellmar::WorkerStart::Queued;
    QThread* thread = quellmar::startWorkerThread(nullptr, worker, &InternetConnectionChecker::checkInternetConnection,
                                                  &InternetConnectionChecker::finished, nullptr, options);
    connect(thread, &QThread::finished, this, &InternetConnectionChecker::finished);
    thread->start(QThread::InheritPriority);
}

void InternetConnectionChecker::checkInternetConnection()
{
    const bool answer = Netlink::isInternetConnected(false);
    emit done(answer);
    if (answer)
        emit isConnected();
    else
        emit notConnected();
    emit finished();
}
