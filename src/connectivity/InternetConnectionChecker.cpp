#include "connectivity/InternetConnectionChecker.h"

#include "core/Log.h"
#include "utilities/SafeProcess.h"

#include <QThread>

const QString InternetConnectionChecker::c_Host = QStringLiteral("8.8.8.8");

InternetConnectionChecker::InternetConnectionChecker(QObject* parent)
    : QObject(parent)
{
}

InternetConnectionChecker::~InternetConnectionChecker()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void InternetConnectionChecker::start()
{
    if (m_thread) {
        LOGW << "Internet connection test is already running!";
        return;
    }
    m_thread = QThread::create([this] {
        const auto result =
            SafeProcess::execute(QStringLiteral("ping"), {"-c", "1", "-W", "10", c_Host}, 11000, 0, true);
        const bool connected = result.state == SafeProcess::SuccessfulExit;
        QMetaObject::invokeMethod(
            this, [this, connected] { report(connected); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void InternetConnectionChecker::report(bool connected)
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    emit done(connected);
    if (connected)
        emit isConnected();
    else
        emit notConnected();
    emit finished();
}
