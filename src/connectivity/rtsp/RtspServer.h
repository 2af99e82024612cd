// The RTSP/1.0 server of the live stream: OPTIONS, DESCRIBE (an SDP of
// H.264 over RTP, payload type 96), SETUP (UDP unicast), PLAY and TEARDOWN,
// for at most five clients, over one GstRtspPipeline that runs while a
// client plays.
//
// The pipeline lives in a thread of its own ("RtspPipeline"); the server
// reaches it through queued calls, and waits for those whose answer a
// client's reply needs (PLAY, DESCRIBE).
//
// Partial: the protocol as far as a player needs it; the SAP announcements
// come with the remote-control and streaming subsystem.
#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>

class GstRtspPipeline;
class MultiFrameBufferCtrl;
class QTcpServer;
class QTcpSocket;
class QThread;

class RtspServer : public QObject {
    Q_OBJECT

public:
    static constexpr int c_MaxClients = 5;

    RtspServer(MultiFrameBufferCtrl* frameBuffers, const QHostAddress& address, quint16 port,
               QObject* parent = nullptr);
    ~RtspServer() override;

    bool isListening() const;
    quint16 port() const;
    int playingClients() const;

private:
    struct Client {
        QByteArray buffer;
        QString session;
        QString address; // the peer's, kept for the removal after a disconnect
        quint16 rtpPort = 0;
        bool playing = false;
    };

    void accept();
    void readClient(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& request);
    void stopClient(QTcpSocket* socket);
    QByteArray describe();

    MultiFrameBufferCtrl* m_frameBuffers; // not owned
    QHostAddress m_address;
    QTcpServer* m_server; // child
    QThread* m_pipelineThread; // child
    GstRtspPipeline* m_pipeline = nullptr; // owned, lives in m_pipelineThread
    QMap<QTcpSocket*, Client> m_clients;
    quint64 m_nextSession = 1;
};
