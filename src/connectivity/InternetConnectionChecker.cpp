#include "connectivity/InternetConnectionChecker.h"

#include "connectivity/Netlink.h"
#include "core/Log.h"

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
    auto* thread = new QThread();
    worker->moveToThread(thread);
    connect(worker, &InternetConnectionChecker::done, this, &InternetConnectionChecker::done);
    connect(worker, &InternetConnectionChecker::isConnected, this, &InternetConnectionChecker::isConnected);
    connect(worker, &InternetConnectionChecker::notConnected, this, &InternetConnectionChecker::notConnected);
    connect(worker, &InternetConnectionChecker::finished, thread, &QThread::quit);
    connect(worker, &InternetConnectionChecker::finished, this, [this] { m_Running = false; });
    connect(worker, &InternetConnectionChecker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &InternetConnectionChecker::finished);
    // The thread object goes once its loop has ended.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, worker, &InternetConnectionChecker::checkInternetConnection);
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
