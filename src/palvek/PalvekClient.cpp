/*
 * Runs a JSON command channel over one TCP socket that it owns. Incoming bytes pass through the
 * receiver, which hands back whole messages: acknowledgements and errors become signals, anything
 * else goes to the handler table and its reply back to the socket. The buffer, the pause flag and
 * the guard belong to one connection and are reset together whenever it starts or ends.
 */
#include "palvek/PalvekClient.h"

#include "core/Log.h"
#include "palvek/PalvekFrame.h"

PalvekClient::PalvekClient(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    // The peer is copied now because a socket forgets it on disconnecting, and connectToHost()
    // needs it later.
    m_address = m_socket->peerAddress();
    m_port = m_socket->peerPort();
    // With a full read buffer Qt stops taking data from the system, so TCP itself holds the sender
    // back while reading is paused.
    m_socket->setReadBufferSize(PalvekPeerGuard::c_SocketReadBuffer);
    // Bytes already buffered cause no new readyRead, so progress in writing is what restarts a
    // paused read.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PalvekClient::resumeReading);
    connect(&m_guard, &PalvekPeerGuard::expired, this, [this](const QString& reason) {
        LOGE << "Closing the connection to " << endpoint() << ": " << reason;
        abortConnection();
    });
    connect(m_socket, &QTcpSocket::connected, this, &PalvekClient::handleConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &PalvekClient::handleDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &PalvekClient::handleReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PalvekClient::handleError);
    // A socket handed over connected has already emitted connected(), so handleConnected() will
    // not run for it.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        answerWithoutDelay();
}

void PalvekClient::answerWithoutDelay()
{
    // A reply written right after another (two requests in one segment)
    // would otherwise wait for the phone's delayed acknowledgement of the
    // first: about 40 ms each time. The option needs the connected socket.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

PalvekClient::~PalvekClient()
{
    // Nothing of this client is told of its own end.
    m_socket->disconnect(this);
    disconnectFromHost();
}

void PalvekClient::addCommand(const QString& name, CommandHandler handler)
{
    // Adding a name again replaces its earlier handler.
    m_commands.insert(name, std::move(handler));
}

QString PalvekClient::endpoint() const
{
    return m_address.toString() + QLatin1Char(':') + QString::number(m_port);
}

void PalvekClient::connectToHost()
{
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return;
    case QAbstractSocket::ConnectedState:
        // The signal is repeated so that a caller waiting for connected() gets its answer here
        // too.
        LOGD << "Already connected to " << endpoint();
        emit connected();
        return;
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
    case QAbstractSocket::ClosingState:
        m_socket->abort();
        break;
    case QAbstractSocket::UnconnectedState:
        break;
    }
    LOGD << "Connecting to " << endpoint();
    // Leftover bytes of the last connection would otherwise be read as the start of the new one's
    // first frame.
    m_buffer.clear();
    m_paused = false;
    m_guard.stop();
    m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite);
}

void PalvekClient::disconnectFromHost()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}

bool PalvekClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void PalvekClient::sendMessage(const QJsonObject& message)
{
    if (!isConnected()) {
        LOGW << "Cannot send, socket not connected (state=" << int(m_socket->state()) << ")";
        return;
    }
    m_socket->write(PalvekFrame::encode(message));
    // flush() writes what the system takes at once; the rest stays queued, counted by
    // bytesToWrite(), and later raises bytesWritten.
    m_socket->flush();
}

bool PalvekClient::tryConnect(const QHostAddress& address, quint16 port, int timeoutMs)
{
    QTcpSocket probe;
    probe.connectToHost(address, port, QIODevice::ReadWrite);
    const bool ok = probe.waitForConnected(timeoutMs);
    if (ok)
        probe.disconnectFromHost();
    return ok;
}

void PalvekClient::abortConnection()
{
    // The state is reset before abort(), which emits disconnected() directly for an open
    // connection and so runs handleDisconnected() before it returns.
    m_buffer.clear();
    m_paused = false;
    m_guard.stop();
    m_socket->abort();
}

void PalvekClient::resumeReading()
{
    if (m_paused)
        handleReadyRead();
}

void PalvekClient::handleReadyRead()
{
    const PalvekReceiver::Read read = m_receiver.read(
        *m_socket, m_buffer, m_guard, [this] { return m_socket->bytesToWrite(); },
        [this](const QJsonObject& message) { sendResponse(message); },
        [this](const QJsonObject& request) { processMessage(request); });
    // Set afresh by each read, so a resumed read that cannot finish pauses again and waits for the
    // next bytesWritten.
    m_paused = read == PalvekReceiver::Read::Paused;
    if (read == PalvekReceiver::Read::Abort)
        abortConnection();
}

void PalvekClient::processMessage(const QJsonObject& message)
{
    // Replies are tested before commands and are never answered themselves. A message with both
    // "ack" and "cmd" counts as an acknowledgement, and its handler does not run.
    if (message.contains(QLatin1String("ack"))) {
        const QString command = message.value(QLatin1String("ack")).toString();
        LOGD << "Received ack: " << command;
        emit ackReceived(command);
        return;
    }
    if (message.contains(QLatin1String("err"))) {
        const QString command = message.value(QLatin1String("err")).toString();
        const QString text = message.value(QLatin1String("message")).toString();
        LOGE << "Received error for '" << command << "': " << text;
        emit errReceived(command, text);
        return;
    }
    m_receiver.dispatch(
        message, m_commands,
        [](const CommandHandler& handler, const QJsonObject& request, QJsonObject& result, QString& error) {
            return handler(request, result, error);
        },
        [this](const QJsonObject& reply) { sendResponse(reply); });
}

void PalvekClient::handleConnected()
{
    LOGD << "Connected to " << endpoint();
    answerWithoutDelay();
    emit connected();
}

void PalvekClient::handleDisconnected()
{
    LOGD << "Disconnected from " << endpoint();
    m_buffer.clear();
    m_paused = false;
    m_guard.stop();
    emit disconnected();
}

void PalvekClient::handleError(QAbstractSocket::SocketError socketError)
{
    const QString text = m_socket->errorString();
    // The peer closing the connection is an ordinary end: it is only logged here, and
    // disconnected() tells the listeners.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        LOGW << text;
        return;
    }
    LOGE << text;
    emit error(text);
}
