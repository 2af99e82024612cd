#include "connectivity/IpcServer.h"

#include "connectivity/IpcClient.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "core/Log.h"
#include "settings/Settings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

IpcServer* IpcServer::running()
{
    return qobject_cast<IpcServer*>(Settings::Instance()->getIpcServer());
}

IpcServer::IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, QObject* parent)
    : IpcServer(settings, address, port, QString(), parent)
{
}

IpcServer::IpcServer(Settings* settings, QObject* parent)
    : IpcServer(settings, QHostAddress(QHostAddress::LocalHost), c_DefaultPort, QString(), parent)
{
}

IpcServer::IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, const QString& storePath,
                     QObject* parent)
    : QObject(parent)
    , m_Settings(settings)
    , m_Listener(new QTcpServer(this))
    , m_Port(port)
    , m_Store(storePath.isEmpty() ? std::make_unique<IpcKnownClientsStore>()
                                  : std::make_unique<IpcKnownClientsStore>(storePath))
{
    if (m_Listener->listen(address, port)) {
        m_ExternalAccess = address == QHostAddress(QHostAddress::Any);
        LOGI
            << QStringLiteral("IPC server is listening to %1:%2").arg(address.toString()).arg(m_Listener->serverPort());
        // A port chosen by the system is kept for every later bind.
        m_Port = m_Listener->serverPort();
    } else {
        LOGE << QStringLiteral("Unable to start IPC Server %1").arg(m_Listener->errorString());
    }
    connect(m_Listener, &QTcpServer::newConnection, this, &IpcServer::handleNewConnection);
}

IpcServer::~IpcServer()
{
    m_Listener->close();
    for (IpcClient* client : qAsConst(m_Clients)) {
        disconnect(client, &QObject::destroyed, this, &IpcServer::removeClient);
        if (QAbstractSocket* socket = client->getSocket()) {
            socket->disconnect();
            socket->abort();
        }
    }
    m_Clients.clear();
    for (PendingPair& pair : m_PendingPairs)
        wipePair(pair);
    m_PendingPairs.clear();
    m_Store.reset();
}

bool IpcServer::isListening() const
{
    return m_Listener->isListening();
}

quint16 IpcServer::boundPort() const
{
    return m_Listener->serverPort();
}

bool IpcServer::enableExternalAccess()
{
    if (m_ExternalAccess && m_Listener->isListening())
        return true;
    m_Listener->close();
    if (m_Listener->listen(QHostAddress::Any, m_Port)) {
        m_ExternalAccess = true;
        LOGI << QStringLiteral("IpcServer: external access ON, listening on Any:%1").arg(m_Port);
        return true;
    }
    LOGE << QStringLiteral("IpcServer: failed to bind to Any:%1: %2").arg(m_Port).arg(m_Listener->errorString());
    if (!m_Listener->listen(QHostAddress::LocalHost, m_Port))
        LOGE << QStringLiteral("IpcServer: LocalHost restore also failed; listener is now DEAD on port %1: %2")
                    .arg(m_Port)
                    .arg(m_Listener->errorString());
    m_ExternalAccess = false;
    return false;
}

void IpcServer::disableExternalAccess()
{
    if (!m_ExternalAccess && m_Listener->isListening())
        return;
    m_Listener->close();
    if (!m_Listener->listen(QHostAddress::LocalHost, m_Port))
        LOGE << QStringLiteral("IpcServer: failed to rebind to LocalHost:%1; listener is now DEAD: %2")
                    .arg(m_Port)
                    .arg(m_Listener->errorString());
    m_ExternalAccess = false;
    const QList<IpcClient*> clients = m_Clients;
    for (IpcClient* client : clients) {
        QAbstractSocket* socket = client->getSocket();
        if (socket && !socket->peerAddress().isLoopback())
            socket->disconnectFromHost();
    }
    LOGI << QStringLiteral("IpcServer: external access OFF, listening on LocalHost:%1").arg(m_Port);
}

void IpcServer::installMessageFilter(IpcMessageFilter* filter)
{
    if (!m_Filters.contains(filter))
        m_Filters.prepend(filter);
}

void IpcServer::removeMessageFilter(IpcMessageFilter* filter)
{
    m_Filters.removeAll(filter);
}

bool IpcServer::filterMessage(IpcClient* client, const QString& message)
{
    for (IpcMessageFilter* filter : qAsConst(m_Filters)) {
        if (filter->filterIpcMessage(client, message))
            return true;
    }
    return false;
}

void IpcServer::handleNewConnection()
{
    QTcpSocket* socket = m_Listener->nextPendingConnection();
    if (!socket)
        return;
    const QString peer = IpcClient::addressText(socket->peerAddress());
    int fromPeer = 0;
    for (IpcClient* client : qAsConst(m_Clients)) {
        QAbstractSocket* other = client->getSocket();
        if (other && other->state() == QAbstractSocket::ConnectedState &&
            IpcClient::addressText(other->peerAddress()) == peer)
            ++fromPeer;
    }
    if (fromPeer >= c_MaxConnectionsPerPeer) {
        LOGW << "IpcServer: dropping connect from " << peer << " (" << fromPeer << " connections open)";
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!socket->peerAddress().isLoopback()) {
        for (IpcClient* client : qAsConst(m_Clients)) {
            QAbstractSocket* other = client->getSocket();
            if (other && other->state() == QAbstractSocket::ConnectedState && !other->peerAddress().isLoopback() &&
                !client->isAuthenticated()) {
                LOGW << "IpcServer: dropping non-loopback connect from "
                     << IpcClient::addressText(socket->peerAddress())
                     << " (single-in-flight: another peer is mid-authentication)";
                socket->disconnectFromHost();
                socket->deleteLater();
                return;
            }
        }
    }
    // A reply written right after another (two commands in one segment)
    // would otherwise wait for the peer's delayed acknowledgement of the
    // first: about 40 ms each time.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* client = new IpcClient(m_Settings, socket, this);
    m_Clients.append(client);
    connect(client, &QObject::destroyed, this, &IpcServer::removeClient);
}

void IpcServer::removeClient(QObject* object)
{
    // The client's own destructor has run: only its address is compared,
    // nothing is cast to it.
    m_Clients.erase(std::remove_if(m_Clients.begin(), m_Clients.end(),
                                   [object](IpcClient* client) { return static_cast<void*>(client) == object; }),
                    m_Clients.end());
    for (auto it = m_PendingPairs.begin(); it != m_PendingPairs.end();) {
        if (it->client.isNull()) {
            LOGI << "erasing orphan pending-pair entry (peer disconnected mid-modal)";
            const QUuid requestId = it.key();
            wipePair(*it);
            it = m_PendingPairs.erase(it);
            emit notifyPairingWithdrawn(requestId);
        } else {
            ++it;
        }
    }
}

bool IpcServer::canAcceptPairInit(const QString& name) const
{
    return IpcKnownClientsStore::isPairInitFormatValid(name) && m_PendingPairs.isEmpty();
}

bool IpcServer::submitPairInit(IpcClient* client, const QString& name, const QByteArray& clientPublicKey,
                               const QByteArray& serverPrivateKey, const QByteArray& serverPublicKey)
{
    if (!canAcceptPairInit(name))
        return false;
    PendingPair pair;
    pair.transcriptHash = IpcKnownClientsStore::computeTranscriptHash(clientPublicKey, serverPublicKey);
    pair.code = IpcKnownClientsStore::computeSasCode(pair.transcriptHash);
    if (pair.code.isEmpty())
        return false;
    pair.client = client;
    pair.name = name;
    pair.clientPublicKey = clientPublicKey;
    pair.serverPrivateKey = serverPrivateKey;
    const QUuid requestId = QUuid::createUuid();
    // A request nobody answers does not hold the pairing slot for ever.
    pair.expiry = new QTimer(this);
    pair.expiry->setSingleShot(true);
    connect(pair.expiry, &QTimer::timeout, this, [this, requestId] { expirePairingRequest(requestId); });
    pair.expiry->start(c_PairingRequestLifetimeMs);
    m_PendingPairs.insert(requestId, pair);
    // Called from the peer's read handler: the question comes after it.
    QMetaObject::invokeMethod(
        this, [this, requestId] { announcePairingRequest(requestId); }, Qt::QueuedConnection);
    return true;
}

void IpcServer::announcePairingRequest(const QUuid& requestId)
{
    const auto it = m_PendingPairs.constFind(requestId);
    if (it == m_PendingPairs.constEnd() || it->client.isNull())
        return; // withdrawn before it was asked
    const QString name = it->name;
    const QString code = it->code;
    emit notifyPairingRequest(requestId, name, code);
}

void IpcServer::wipePair(PendingPair& pair)
{
    pair.serverPrivateKey.fill('\0');
    pair.serverPrivateKey.clear();
    if (pair.expiry) {
        pair.expiry->stop();
        pair.expiry->deleteLater();
        pair.expiry = nullptr;
    }
}

void IpcServer::expirePairingRequest(const QUuid& requestId)
{
    auto it = m_PendingPairs.find(requestId);
    if (it == m_PendingPairs.end())
        return;
    PendingPair pair = *it;
    m_PendingPairs.erase(it);
    LOGW << "IpcServer: pair-init request for \"" << pair.name << "\" expired unanswered";
    IpcClient* client = pair.client.data();
    wipePair(pair);
    emit notifyPairingWithdrawn(requestId);
    if (client)
        client->markPairRejected();
}

void IpcServer::resolvePairingRequest(const QUuid& requestId, bool accepted)
{
    auto it = m_PendingPairs.find(requestId);
    if (it == m_PendingPairs.end())
        return;
    PendingPair pair = *it;
    m_PendingPairs.erase(it);
    IpcClient* client = pair.client.data();
    const QByteArray serverPrivateKey = pair.serverPrivateKey;
    wipePair(pair);
    if (!client)
        return;
    if (!accepted || !m_Store) {
        client->markPairRejected();
        return;
    }
    QUuid clientId;
    QByteArray token;
    if (!m_Store->addEntry(pair.name, clientId, token)) {
        LOGE << "IpcServer: pair-init Accept for \"" << pair.name
             << "\" failed: addEntry returned false (store full or persistence failed)";
        emit notifyPairingStorageFailed(pair.name);
        client->markPairInternalError();
        return;
    }
    const bool told =
        client->markPairAccepted(clientId, token, serverPrivateKey, pair.clientPublicKey, pair.transcriptHash);
    token.fill('\0');
    if (told) {
        emit notifyKnownClientsChanged();
        return;
    }
    if (!m_Store->removeEntry(clientId))
        LOGE << "IpcServer: pair-init rollback failed for UUID " << clientId.toString(QUuid::WithBraces)
             << " — ghost entry left in known-clients store";
    emit notifyPairingStorageFailed(pair.name);
}

bool IpcServer::verifyAuthMsg(const QUuid& clientId, const QByteArray& token)
{
    return m_Store && m_Store->verifyAuthMsg(clientId, token);
}

int IpcServer::getKnownClientCount() const
{
    return m_Store ? m_Store->getCount() : 0;
}

QList<KnownClient> IpcServer::getKnownClientsSnapshot() const
{
    return m_Store ? m_Store->getSnapshot() : QList<KnownClient>();
}

bool IpcServer::revokeClient(const QUuid& clientId)
{
    if (!m_Store || !m_Store->removeEntry(clientId))
        return false;
    const QList<IpcClient*> clients = m_Clients;
    for (IpcClient* client : clients) {
        if (client->getClientUuid() == clientId && client->getSocket())
            client->getSocket()->disconnectFromHost();
    }
    emit notifyKnownClientsChanged();
    return true;
}
