// The RTSP/1.0 server of the live stream on the Wi-Fi network: it announces
// the stream over SAP, hands each accepted connection to a session
// (RtspClient), and runs the H.264 RTP pipeline in a thread of its own,
// started on a PLAY and stopped when no session plays any more.
//
// The network side (listener, sessions, their timers) runs in a thread of
// its own too, so that no client can hold up the GUI thread. It holds at
// most c_MaxConnections connections, c_MaxConnectionsPerPeer from one
// address, and c_MaxSessions set-up sessions; when they are all taken, the
// idle connection that sent its last request longest ago, of the peer
// holding the most, gives way to a new one. A listen that fails is
// reported (listeningChanged) and retried every c_ListenRetryMs.
#pragma once

#include <QAtomicInt>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QObject>

class GstRtspPipeline;
class MultiFrameBufferCtrl;
class QTcpServer;
class QTcpSocket;
class QThread;
class QTimer;
class RtspClient;
class SapServer;

// The listener and the sessions, living in the server's network thread.
class RtspConnections : public QObject {
    Q_OBJECT

public:
    RtspConnections(QHostAddress listenAddress, quint16 listenPort, QHostAddress serverAddress, quint16 rtpPort);
    ~RtspConnections() override;

    int sessionCount() const;

signals:
    void startGstreamer();
    void stopGstreamer();
    void listeningChanged(bool listening, quint16 port, QString error);
    void countsChanged(int connections, int playing);

public slots:
    void listen();
    void shutdown();
    void serverAcceptError(QAbstractSocket::SocketError socketError);
    void newConnection();
    void clientDisconnect(QString clientID);
    void status();
    void closeUnavailable(QTcpSocket* socket);
    void gstreamerFinished();

private:
    bool makeRoomFor(const QString& peer);
    void streamEnded(RtspClient* session);
    void reportCounts();

    QHostAddress m_ListenAddress;
    quint16 m_ListenPort;
    QHostAddress m_ServerAddress;
    quint16 m_RtpPort;
    QTcpServer* m_Listener = nullptr; // child
    QTimer* m_RetryTimer = nullptr; // child
    QTimer* m_StatusTimer = nullptr; // child
    QMap<QString, RtspClient*> m_Clients;
    bool m_Running = false;
    bool m_Finishing = false;
    QMetaObject::Connection m_FinishedConnection;

    friend class RtspServer;
    GstRtspPipeline* m_Pipeline = nullptr; // not owned
};

class RtspServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 c_RtpPort = 6666;
    static constexpr int c_SessionTimeoutMs = 30000;
    static constexpr int c_MaxSessions = 5;
    static constexpr int c_MaxConnections = 16;
    static constexpr int c_MaxConnectionsPerPeer = 4;
    static constexpr int c_ListenRetryMs = 5000;

    // rtpPort: the UDP port RTP leaves from (0: any free one).
    RtspServer(MultiFrameBufferCtrl* frameBuffers, QHostAddress address, quint16 port, QObject* parent = nullptr,
               quint16 rtpPort = c_RtpPort);
    ~RtspServer() override;

    bool isListening() const { return m_Listening.loadAcquire() != 0; }
    quint16 port() const { return quint16(m_Port.loadAcquire()); }
    int connectionCount() const { return m_Connections.loadAcquire(); }
    int playingClients() const { return m_Playing.loadAcquire(); }
    QHostAddress serverAddress() const { return m_ServerAddress; }
    SapServer* sapServer() const { return m_Sap; }
    // Pipeline threads of destroyed servers that have not yet wound down.
    static int pipelineThreadsRunning();

signals:
    void startGstreamer();
    void stopGstreamer();
    void finishGstreamer();
    void listeningChanged(bool listening);

private:
    QHostAddress m_ServerAddress;
    GstRtspPipeline* m_Pipeline = nullptr;
    QThread* m_GstThread = nullptr;
    QThread* m_NetThread = nullptr;
    RtspConnections* m_Net = nullptr;
    SapServer* m_Sap = nullptr;
    QAtomicInt m_Listening;
    QAtomicInt m_Port;
    QAtomicInt m_Connections;
    QAtomicInt m_Playing;
};
