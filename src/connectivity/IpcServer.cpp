#include "connectivity/IpcServer.h"

#include "core/Log.h"

#include <QTcpServer>
#include <QTcpSocket>

IpcServer::IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, QObject* parent)
    : QObject(parent)
    , m_Settings(settings)
    , m_Server(new QTcpServer(this))
{
    if (m_Server->listen(address, port)) {
        LOGI << "IPC server listening on " << address.toString() << ":" << port;
    } else {
        LOGE << "IPC server failed to listen on " << address.toString() << ":" << port << ": "
             << m_Server->errorString();
    }
    connect(m_Server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_Server->nextPendingConnection()) {
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    });
}

IpcServer::~IpcServer() = default;

bool IpcServer::isListening() const
{
    return m_Server->isListening();
}
