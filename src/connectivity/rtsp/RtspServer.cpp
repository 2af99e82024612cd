/*
 * Serves the live stream to RTSP viewers across three threads: RtspServer stays in the thread that
 * made it, RtspConnections runs sockets and timers in a network thread, and the GStreamer pipeline
 * has a third. An accepted connection becomes an RtspClient, whose gstConnect and gstDisconnect
 * signals turn into queued start, add, remove and stop calls on the pipeline. Counts and listening
 * state come back through atomics, so the getters never wait for the network thread. Teardown has
 * a fixed order: the network side is deleted and waited for, then the pipeline is told to finish
 * and ends its thread by itself.
 */
#include "connectivity/rtsp/RtspServer.h"

#include "connectivity/Netlink.h"
#include "connectivity/rtsp/RtspClient.h"
#include "connectivity/rtsp/SapServer.h"
#include "core/Log.h"
#include "gstreamer/GstRtspPipeline.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

const char* const c_SapGroup = "224.2.127.254";
constexpr quint16 c_SapPort = 9875;
constexpr int c_SapIntervalMs = 1000;
constexpr int c_StatusIntervalMs = 60000;

// Shared by all servers of the process: raised in the constructor and lowered when the thread
// object is destroyed, which can be after its server is gone.
QAtomicInt s_PipelineThreads;

// Gives an IPv4 peer one spelling, also when a dual-stack socket reports it as an IPv4-mapped IPv6
// address. makeRoomFor compares this text with clientAddress(), so two spellings of one peer would
// count as two peers.
QString peerText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

// ---- The network side ----

RtspConnections::RtspConnections(QHostAddress listenAddress, quint16 listenPort, QHostAddress serverAddress,
                                 quint16 rtpPort)
    : m_ListenAddress(std::move(listenAddress))
    , m_ListenPort(listenPort)
    , m_ServerAddress(std::move(serverAddress))
    , m_RtpPort(rtpPort)
{
}

RtspConnections::~RtspConnections()
{
    shutdown();
}

int RtspConnections::sessionCount() const
{
    int sessions = 0;
    for (RtspClient* client : m_Clients)
        sessions += client->hasSession() ? 1 : 0;
    return sessions;
}

// Runs in the network thread, first through the constructor's blocking call and later from
// m_RetryTimer. The listener and timers are made here because the constructor runs before
// moveToThread. Later calls reuse them, and a call while already listening changes nothing.
void RtspConnections::listen()
{
    if (!m_Listener) {
        m_Listener = new QTcpServer(this);
        m_Listener->setMaxPendingConnections(5);
        connect(m_Listener, &QTcpServer::acceptError, this, &RtspConnections::serverAcceptError);
        connect(m_Listener, &QTcpServer::newConnection, this, &RtspConnections::newConnection);
        m_RetryTimer = new QTimer(this);
        m_RetryTimer->setSingleShot(true);
        connect(m_RetryTimer, &QTimer::timeout, this, &RtspConnections::listen);
        m_StatusTimer = new QTimer(this);
        connect(m_StatusTimer, &QTimer::timeout, this, &RtspConnections::status);
        m_StatusTimer->start(c_StatusIntervalMs);
    }
    if (m_Listener->isListening())
        return;
    if (m_Listener->listen(m_ListenAddress, m_ListenPort)) {
        LOGI << "RTSP server started";
        // serverPort() is the port really bound, which differs from m_ListenPort when that is 0.
        emit listeningChanged(true, m_Listener->serverPort(), QString());
        return;
    }
    const QString error = m_Listener->errorString();
    LOGE << "RTSP server cannot listen on " << m_ListenAddress.toString() << ":" << m_ListenPort << ": " << error
         << "; retrying in " << RtspServer::c_ListenRetryMs << " ms";
    emit listeningChanged(false, 0, error);
    m_RetryTimer->start(RtspServer::c_ListenRetryMs);
}

// Must run in the network thread, where the sockets and timers live. It can run twice, since the
// map is emptied and the pointers are nulled.
void RtspConnections::shutdown()
{
    for (auto it = m_Clients.begin(); it != m_Clients.end(); it = m_Clients.erase(it)) {
        // Cut the links to this object first: a signal emitted during the session's destruction
        // could otherwise enter clientDisconnect and change m_Clients in mid-iteration. Links to
        // m_Pipeline stay.
        it.value()->disconnect(this);
        delete it.value();
    }
    if (m_Listener) {
        m_Listener->close();
        delete m_Listener;
        m_Listener = nullptr;
    }
    delete m_RetryTimer;
    m_RetryTimer = nullptr;
    delete m_StatusTimer;
    m_StatusTimer = nullptr;
}

void RtspConnections::reportCounts()
{
    int playing = 0;
    for (RtspClient* client : qAsConst(m_Clients))
        playing += client->isPlaying() ? 1 : 0;
    emit countsChanged(m_Clients.size(), playing);
}

void RtspConnections::newConnection()
{
    // One signal may stand for several waiting sockets, so the queue is drained until it gives
    // null.
    while (QTcpSocket* socket = m_Listener->nextPendingConnection()) {
        const QString peer = peerText(socket->peerAddress());
        if (!makeRoomFor(peer)) {
            closeUnavailable(socket);
            LOGD << "Max Clients, reject";
            continue;
        }
        if (m_Finishing)
            LOGW << "Connect attempt while GStreamer Pipeline finishing";
        // Replies to pipelined requests go out at once, not after the
        // viewer's delayed acknowledgement of the one before (about 40 ms).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Address and port together form the key of m_Clients that clientDisconnect looks up,
        // which keeps several connections of one peer apart.
        const QString id = QStringLiteral("%1:%2").arg(peer).arg(socket->peerPort());
        LOGD << "Client " << id << " connect";
        // The callback counts the sessions at the time it is called, not now: it answers true with
        // 4 set up and false with 5. No parent is given, as m_Clients owns the session.
        auto* session = new RtspClient(socket, id, m_ServerAddress, m_RtpPort, RtspServer::c_SessionTimeoutMs, nullptr,
                                       [this](RtspClient*) { return sessionCount() < RtspServer::c_MaxSessions; });
        // The socket came as a child of the listener; as a child of the session it goes when the
        // session is deleted.
        socket->setParent(session);
        connect(session, &RtspClient::clientDisconnect, this, &RtspConnections::clientDisconnect);
        // The start reaches the pipeline before the destination: both are
        // queued calls from this thread.
        connect(
            session, &RtspClient::gstConnect, this,
            [this] {
                m_Running = true;
                emit startGstreamer();
                reportCounts();
            },
            Qt::DirectConnection);
        if (m_Pipeline) {
            // Slots run in the order they were connected, so this must stay below the lambda
            // above, or the add would be posted ahead of the start.
            connect(session, &RtspClient::gstConnect, m_Pipeline, &GstRtspPipeline::addRtspClient,
                    Qt::QueuedConnection);
            connect(session, &RtspClient::gstDisconnect, m_Pipeline, &GstRtspPipeline::removeRtspClient,
                    Qt::QueuedConnection);
        }
        // Connected after removeRtspClient for the same reason: the removal is posted before a
        // stop that streamEnded emits.
        connect(
            session, &RtspClient::gstDisconnect, this, [this, session] { streamEnded(session); }, Qt::DirectConnection);
        m_Clients.insert(id, session);
        reportCounts();
    }
}

// With all connections taken (or all of this peer's), the idle connection
// that sent its last request longest ago gives way: the new peer's own when
// it holds its share, else one of the peer holding the most. A playing
// connection never gives way; with none idle there is no room.
bool RtspConnections::makeRoomFor(const QString& peer)
{
    QMap<QString, int> perPeer;
    for (RtspClient* client : qAsConst(m_Clients))
        ++perPeer[client->clientAddress()];
    // If peer A holds 4, B 3 and C 1, a fifth connection from A can only displace one of A's own,
    // although 8 of 16 places are free. If A, B and C hold 4 each, D 3 and E 1, all 16 are taken
    // and a newcomer displaces an idle one of A, B or C; those of D and E are not considered.
    const bool peerFull = perPeer.value(peer) >= RtspServer::c_MaxConnectionsPerPeer;
    if (!peerFull && m_Clients.size() < RtspServer::c_MaxConnections)
        return true;
    int busiest = 0;
    for (int count : qAsConst(perPeer))
        busiest = qMax(busiest, count);
    QString victim;
    int64_t oldest = 0;
    for (auto it = m_Clients.cbegin(); it != m_Clients.cend(); ++it) {
        RtspClient* client = it.value();
        const bool candidate =
            peerFull ? client->clientAddress() == peer : perPeer.value(client->clientAddress()) == busiest;
        if (!candidate || client->isPlaying())
            continue;
        if (victim.isEmpty() || client->lastRequestNs() < oldest) {
            victim = it.key();
            oldest = client->lastRequestNs();
        }
    }
    if (victim.isEmpty())
        return false;
    LOGI << "Client " << victim << " idle the longest; closed to make room";
    RtspClient* session = m_Clients.take(victim);
    // It is not playing: there is no stream to end, only the connection.
    session->disconnect(this);
    // Deleting at once works because this call comes from the listener's signal, not from one of
    // the session's own.
    delete session;
    return true;
}

// A destination was withdrawn (TEARDOWN, a new SETUP port or the session's
// end): with nobody left playing, the pipeline stops. A session that moved
// to a new port plays on.
void RtspConnections::streamEnded(RtspClient*)
{
    for (RtspClient* client : qAsConst(m_Clients)) {
        if (client->isPlaying())
            return;
    }
    // m_Running is already false once a stop was sent, so a further end does not send another.
    if (!m_Running || !m_Pipeline)
        return;
    m_Running = false;
    m_Finishing = true;
    // Linked before the stop goes out, and only if no link is left from an earlier stop whose
    // finished has not arrived; a second link would run gstreamerFinished twice.
    if (!m_FinishedConnection)
        m_FinishedConnection = connect(m_Pipeline, &GstRtspPipeline::finished, this,
                                       &RtspConnections::gstreamerFinished, Qt::QueuedConnection);
    emit stopGstreamer();
    // Posted, not called, because streamEnded can run inside the session's gstDisconnect signal;
    // the counts are taken after that signal has been handled.
    QMetaObject::invokeMethod(this, &RtspConnections::reportCounts, Qt::QueuedConnection);
}

void RtspConnections::clientDisconnect(QString clientID)
{
    LOGD << "Client " << clientID << " disconnect";
    auto it = m_Clients.find(clientID);
    if (it == m_Clients.end()) {
        LOGE << "Client not found in client list";
        return;
    }
    RtspClient* session = it.value();
    m_Clients.erase(it);
    // The session's own signal leads here, so the object must outlive this call; it is deleted
    // from the event loop.
    session->deleteLater();
    // The session has left the map, so if it was the last one, streamEnded finds nobody playing
    // and stops a pipeline still marked as running.
    if (m_Clients.isEmpty() && m_Running && m_Pipeline)
        streamEnded(session);
    reportCounts();
}

void RtspConnections::gstreamerFinished()
{
    LOGD << "GStreamer Pipeline Finished";
    // The flag only controls the warning in newConnection; viewers are accepted while the pipeline
    // finishes.
    m_Finishing = false;
    disconnect(m_FinishedConnection);
    m_FinishedConnection = QMetaObject::Connection();
}

void RtspConnections::status()
{
    if (!m_Clients.isEmpty())
        LOGD << "Clients connected: " << m_Clients.size();
}

void RtspConnections::closeUnavailable(QTcpSocket* socket)
{
    socket->write("RTSP/1.0 503 Service Unavailable\r\n\r\n");
    socket->flush();
    socket->close();
    socket->deleteLater();
}

void RtspConnections::serverAcceptError(QAbstractSocket::SocketError socketError)
{
    LOGE << "Failed to accept incoming connection";
    qDebug() << socketError;
}

// ---- The server ----

int RtspServer::pipelineThreadsRunning()
{
    return s_PipelineThreads.loadAcquire();
}

// When SAP cannot start, the constructor returns with m_Net and m_Pipeline null: isListening()
// stays false and the destructor skips both parts.
RtspServer::RtspServer(MultiFrameBufferCtrl* frameBuffers, QHostAddress address, quint16 port, QObject* parent,
                       quint16 rtpPort)
    : QObject(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    m_Sap = SapServer::startSapServer(QString::fromLatin1(c_SapGroup), c_SapPort, c_SapIntervalMs, nullptr);
    if (!m_Sap) {
        LOGE << "Failed to start SAP server, check if interface is up";
        return;
    }
    m_ServerAddress = Netlink::getInterfaceIP();

    m_GstThread = new QThread();
    m_GstThread->setObjectName(QStringLiteral("RtspPipeline"));
    m_Pipeline = new GstRtspPipeline(frameBuffers, m_ServerAddress, rtpPort);
    m_Pipeline->moveToThread(m_GstThread);
    connect(this, &RtspServer::finishGstreamer, m_Pipeline, &GstRtspPipeline::finish);
    // The thread object frees itself after its loop ends, because the destructor does not wait for
    // the pipeline.
    connect(m_GstThread, &QThread::finished, m_GstThread, &QObject::deleteLater);
    s_PipelineThreads.ref();
    connect(m_GstThread, &QObject::destroyed, [] {
        LOGD << "m_GstThread destroyed";
        s_PipelineThreads.deref();
    });
    m_GstThread->start(QThread::InheritPriority);

    m_NetThread = new QThread();
    m_NetThread->setObjectName(QStringLiteral("RtspNetwork"));
    m_Net = new RtspConnections(address, port, m_ServerAddress, rtpPort);
    // Set before the network thread starts, so it needs no lock. The destructor removes m_Net
    // before the pipeline, which keeps the pointer valid there.
    m_Net->m_Pipeline = m_Pipeline;
    m_Net->moveToThread(m_NetThread);
    connect(m_Net, &RtspConnections::startGstreamer, m_Pipeline, &GstRtspPipeline::startPipeline, Qt::QueuedConnection);
    connect(m_Net, &RtspConnections::stopGstreamer, m_Pipeline, &GstRtspPipeline::stopPipeline, Qt::QueuedConnection);
    // The server's own signals say the same for its listeners.
    connect(m_Net, &RtspConnections::startGstreamer, this, &RtspServer::startGstreamer);
    connect(m_Net, &RtspConnections::stopGstreamer, this, &RtspServer::stopGstreamer);
    // Runs directly in the network thread, so the atomics are set before the blocking listen below
    // returns. The port is stored ahead of the flag: whoever sees the change to listening also
    // finds the port.
    connect(
        m_Net, &RtspConnections::listeningChanged, this,
        [this](bool listening, quint16 bound, QString) {
            m_Port.storeRelease(bound);
            m_Listening.storeRelease(listening ? 1 : 0);
        },
        Qt::DirectConnection);
    // Queued to the server's thread, so a listener connected right after construction still hears
    // the first outcome.
    connect(m_Net, &RtspConnections::listeningChanged, this,
            [this](bool listening, quint16, QString) { emit listeningChanged(listening); });
    connect(
        m_Net, &RtspConnections::countsChanged, this,
        [this](int connections, int playing) {
            m_Connections.storeRelease(connections);
            m_Playing.storeRelease(playing);
        },
        Qt::DirectConnection);
    m_NetThread->start(QThread::InheritPriority);
    // The first listen is done before the constructor returns, so callers
    // see its outcome at once; retries follow in the network thread.
    QMetaObject::invokeMethod(m_Net, &RtspConnections::listen, Qt::BlockingQueuedConnection);
}

RtspServer::~RtspServer()
{
    if (m_Net) {
        RtspConnections* net = m_Net;
        // Deleted in its own thread, since shutdown() there destroys sockets and timers. The
        // blocking call needs that thread's event loop, so quit() must come after it.
        QMetaObject::invokeMethod(
            net, [net] { delete net; }, Qt::BlockingQueuedConnection);
        m_Net = nullptr;
        m_NetThread->quit();
        m_NetThread->wait();
        delete m_NetThread;
    }
    if (m_Pipeline) {
        // Linked only now, because streamEnded awaits the same signal after an ordinary stop,
        // which must leave the thread running for the next viewer.
        connect(m_Pipeline, &GstRtspPipeline::finished, m_GstThread, &QThread::quit);
        connect(m_Pipeline, &GstRtspPipeline::finished, m_Pipeline, &QObject::deleteLater);
        emit finishGstreamer();
    }
    delete m_Sap;
    if (m_Pipeline)
        LOGI << "RTSP server stopped";
}
