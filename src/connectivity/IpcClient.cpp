#include "connectivity/IpcClient.h"

#include "connectivity/IpcCommandHost.h"
#include "connectivity/IpcServer.h"
#include "core/Log.h"

#include <QHostAddress>
#include <QTcpSocket>

const QByteArray& IpcClient::c_PairingSalt = IpcPairingGate::c_PairingSalt;
const QByteArray& IpcClient::c_AuthSalt = IpcPairingGate::c_AuthSalt;

IpcClient::IpcClient(Settings* settings, QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_Commands(settings,
                 [this]() -> IpcCommandHost* {
                     auto* server = qobject_cast<IpcServer*>(this->parent());
                     return server ? server->commandHost() : nullptr;
                 })
    , m_Socket(socket)
    , m_Framing(socket)
    , m_Gate(this, socket->peerAddress().isLoopback())
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    m_PeerText = addressText(socket->peerAddress());
    m_Socket->setParent(this);
    connect(m_Socket, &QTcpSocket::readyRead, this, &IpcClient::readClientData);
    connect(m_Socket, &QAbstractSocket::errorOccurred, this, &IpcClient::handleError);
    connect(m_Socket, &QAbstractSocket::disconnected, this, &IpcClient::handleDisconnected);
    connect(&m_Gate, &IpcPairingGate::settled, this, [this] { m_GateTimer.stop(); });
    connect(&m_Gate, &IpcPairingGate::passed, this, &IpcClient::passGate);
    m_IdleTimer.setSingleShot(true);
    m_IdleTimer.setInterval(c_IdleTimeoutMs);
    connect(&m_IdleTimer, &ClockTimer::timeout, this, &IpcClient::handleIdleTimeout);
    if (isAuthenticated())
        m_IdleTimer.start();
    if (!isAuthenticated()) {
        m_GateTimer.setSingleShot(true);
        m_GateTimer.setInterval(c_GateTimeoutMs);
        connect(&m_GateTimer, &ClockTimer::timeout, this, &IpcClient::handleAuthGateTimeout);
        m_GateTimer.start();
    }
}

IpcClient::~IpcClient()
{
    if (m_Socket) {
        m_Socket->disconnect();
        m_Socket->abort();
    }
}

QString IpcClient::addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QAbstractSocket* IpcClient::getSocket() const
{
    return m_Socket;
}

void IpcClient::sendMsg(const QString& message)
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        LOGW << "sendMsg: socket not connected; dropping message";
        return;
    }
    const QByteArray block = IpcFraming::frame(message);
    if (m_Socket->bytesToWrite() + block.size() > c_MaxQueuedBytes) {
        LOGE << "Replies to " << m_PeerText << " are not taken (" << m_Socket->bytesToWrite()
             << " bytes queued); closing the connection";
        m_Socket->abort();
        return;
    }
    m_Socket->write(block);
    m_Socket->flush();
}

void IpcClient::sendRawData(const QByteArray& data)
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_Socket->write(data);
    m_Socket->flush();
}

void IpcClient::readClientData()
{
    m_ReadQueued = false;
    for (int handled = 0;; ++handled) {
        if (handled == c_MessagesPerPass) {
            // The rest waits for the next turn of the event loop: a burst
            // from one peer does not hold the GUI thread.
            // A zero timer, not a posted event: it takes its turn with the
            // other timers instead of going before them.
            if (!m_ReadQueued) {
                m_ReadQueued = true;
                QTimer::singleShot(0, this, &IpcClient::readClientData);
            }
            return;
        }
        QString message;
        quint32 size = 0;
        const IpcFraming::ReadResult read = m_Framing.read(message, size);
        if (read == IpcFraming::Incomplete)
            return;
        // A frame that can never be read ends the connection.
        if (read == IpcFraming::Malformed) {
            LOGE << "Malformed message (" << size << " bytes) from " << m_PeerText << "; closing the connection";
            if (isAuthenticated()) {
                sendMsg(QStringLiteral("ERROR: malformed message"));
                m_Socket->disconnectFromHost();
            } else {
                m_Gate.rejectAndClose(QStringLiteral("auth required"), QStringLiteral("malformed frame"), Q_FUNC_INFO,
                                      __LINE__);
            }
            return;
        }
        LOGD << "Message received '" << message << "'";
        if (isAuthenticated()) {
            m_IdleTimer.start();
            auto* server = qobject_cast<IpcServer*>(parent());
            if (!(server && server->filterMessage(this, message)))
                interpret(message);
        } else if (!m_Gate.handleMessage(message)) {
            LOGE << "Rejected peer " << m_PeerText;
            return;
        }
        if (m_Socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void IpcClient::interpret(const QString& message)
{
    sendMsg(m_Commands.interpret(message));
}

bool IpcClient::markPairAccepted(const QUuid& clientId, const QByteArray& token, const QByteArray& serverPrivateKey,
                                 const QByteArray& clientPublicKey, const QByteArray& transcriptHash)
{
    return m_Gate.markPairAccepted(clientId, token, serverPrivateKey, clientPublicKey, transcriptHash);
}

void IpcClient::markPairRejected()
{
    m_Gate.markPairRejected();
}

void IpcClient::markPairInternalError()
{
    m_Gate.markPairInternalError();
}

void IpcClient::passGate()
{
    m_IdleTimer.start();
}

void IpcClient::handleIdleTimeout()
{
    LOGW << "No message from " << m_PeerText << " for " << c_IdleTimeoutMs / 1000 << " s; closing the connection";
    m_Socket->disconnectFromHost();
}

void IpcClient::handleAuthGateTimeout()
{
    m_Gate.rejectAndClose(QStringLiteral("auth required"), QStringLiteral("auth gate timeout"), Q_FUNC_INFO, __LINE__);
}

void IpcClient::handleDisconnected()
{
    if (m_Commands.restartRequested()) {
        m_Commands.clearRestartRequest();
        auto* server = qobject_cast<IpcServer*>(parent());
        IpcCommandHost* commands = server ? server->commandHost() : nullptr;
        auto* timer = new ClockTimer();
        timer->setSingleShot(true);
        timer->setInterval(c_RestartDelayMs);
        connect(timer, &ClockTimer::timeout, timer, [timer, commands] {
            timer->deleteLater();
            LOGD << "Restart quellmar";
            if (commands)
                commands->restartApplication();
        });
        connect(this, &QObject::destroyed, timer, QOverload<>::of(&ClockTimer::start));
    }
    deleteLater();
}

void IpcClient::handleError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        disconnect(m_Socket, &QAbstractSocket::disconnected, this, &IpcClient::handleDisconnected);
        handleDisconnected();
        return;
    }
    m_Commands.clearRestartRequest();
    LOGE << m_Socket->errorString();
    deleteLater();
}
