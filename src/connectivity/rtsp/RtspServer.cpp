#include "connectivity/rtsp/RtspServer.h"

#include "core/Log.h"
#include "gstreamer/GstRtspPipeline.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

RtspServer::RtspServer(MultiFrameBufferCtrl* frameBuffers, const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent)
    , m_frameBuffers(frameBuffers)
    , m_address(address)
    , m_server(new QTcpServer(this))
    , m_pipelineThread(new QThread(this))
{
    m_pipelineThread->setObjectName(QStringLiteral("RtspPipeline"));
    m_pipelineThread->start();
    connect(m_server, &QTcpServer::newConnection, this, &RtspServer::accept);
    if (m_server->listen(address, port))
        LOGI << "RTSP server listening on " << address.toString() << ":" << m_server->serverPort();
    else
        LOGE << "RTSP server cannot listen on " << address.toString() << ":" << port << ": " << m_server->errorString();
}

RtspServer::~RtspServer()
{
    // The pipeline ends and is deleted in its own thread.
    if (m_pipeline) {
        GstRtspPipeline* pipeline = m_pipeline;
        QMetaObject::invokeMethod(
            pipeline,
            [pipeline] {
                if (pipeline->isStarted())
                    pipeline->stopPipeline();
                delete pipeline;
            },
            Qt::BlockingQueuedConnection);
        m_pipeline = nullptr;
    }
    m_pipelineThread->quit();
    m_pipelineThread->wait();
}

bool RtspServer::isListening() const
{
    return m_server->isListening();
}

quint16 RtspServer::port() const
{
    return m_server->serverPort();
}

int RtspServer::playingClients() const
{
    int playing = 0;
    for (const Client& client : m_clients)
        playing += client.playing ? 1 : 0;
    return playing;
}

void RtspServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_clients.insert(socket, Client());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            stopClient(socket);
            m_clients.remove(socket);
            socket->deleteLater();
        });
    }
}

void RtspServer::readClient(QTcpSocket* socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    it->buffer += socket->readAll();
    int end;
    while ((end = it->buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray request = it->buffer.left(end);
        it->buffer.remove(0, end + 4);
        handleRequest(socket, request);
        it = m_clients.find(socket);
        if (it == m_clients.end())
            return;
    }
}

QByteArray RtspServer::describe()
{
    QString sps;
    QString pps;
    QString profile;
    QByteArray fmtp = "a=fmtp:96 packetization-mode=1";
    bool known = false;
    if (m_pipeline) {
        GstRtspPipeline* pipeline = m_pipeline;
        QMetaObject::invokeMethod(
            pipeline, [&] { known = pipeline->isStarted() && pipeline->extractSpsPps(sps, pps, profile); },
            Qt::BlockingQueuedConnection);
    }
    if (known)
        fmtp += ";profile-level-id=" + profile.toLatin1() + ";sprop-parameter-sets=" + sps.toLatin1() + "," +
            pps.toLatin1();
    const QByteArray host = m_address.isNull() ? QByteArray("0.0.0.0") : m_address.toString().toLatin1();
    return "v=0\r\no=- 0 0 IN IP4 " + host + "\r\ns=Quellmar live image\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" +
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n" + fmtp + "\r\na=control:stream\r\n";
}

void RtspServer::handleRequest(QTcpSocket* socket, const QByteArray& request)
{
    Client& client = m_clients[socket];
    const QList<QByteArray> lines = request.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray method = first.value(0);
    const QByteArray url = first.value(1);
    QByteArray cseq = "0";
    QByteArray transport;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.toLower().startsWith("cseq:"))
            cseq = line.mid(5).trimmed();
        else if (line.toLower().startsWith("transport:"))
            transport = line.mid(10).trimmed();
    }
    QByteArray status = "200 OK";
    QByteArray headers;
    QByteArray body;
    if (method == "OPTIONS") {
        headers = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n";
    } else if (method == "DESCRIBE") {
        body = describe();
        headers = "Content-Base: " + url +
            "/\r\nContent-Type: application/sdp\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    } else if (method == "SETUP") {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("client_port=(\\d+)")).match(QString::fromLatin1(transport));
        if (!transport.contains("RTP/AVP") || transport.contains("TCP") || !match.hasMatch()) {
            status = "461 Unsupported Transport";
        } else if (client.session.isEmpty() && playingClients() >= c_MaxClients) {
            status = "453 Not Enough Bandwidth";
        } else {
            client.rtpPort = quint16(match.captured(1).toUInt());
            if (client.session.isEmpty())
                client.session = QString::number(m_nextSession++);
            headers = "Transport: RTP/AVP;unicast;client_port=" + QByteArray::number(client.rtpPort) + "-" +
                QByteArray::number(client.rtpPort + 1) + "\r\nSession: " + client.session.toLatin1() + "\r\n";
        }
    } else if (method == "PLAY") {
        if (client.session.isEmpty()) {
            status = "455 Method Not Valid in This State";
        } else {
            if (!m_pipeline) {
                m_pipeline = new GstRtspPipeline(m_frameBuffers, m_address, 0);
                m_pipeline->moveToThread(m_pipelineThread);
            }
            GstRtspPipeline* pipeline = m_pipeline;
            bool started = false;
            QMetaObject::invokeMethod(
                pipeline,
                [&] {
                    pipeline->startPipeline();
                    started = pipeline->isStarted();
                },
                Qt::BlockingQueuedConnection);
            if (!started) {
                status = "500 Internal Server Error";
            } else {
                if (!client.playing) {
                    client.address = socket->peerAddress().toString();
                    QMetaObject::invokeMethod(m_pipeline, "addRtspClient", Qt::QueuedConnection,
                                              Q_ARG(QString, client.address), Q_ARG(quint16, client.rtpPort));
                }
                client.playing = true;
                headers = "Session: " + client.session.toLatin1() + "\r\nRange: npt=0.000-\r\n";
            }
        }
    } else if (method == "TEARDOWN") {
        stopClient(socket);
        client.session.clear();
    } else {
        status = "501 Not Implemented";
    }
    socket->write("RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n" + headers + "\r\n" + body);
}

void RtspServer::stopClient(QTcpSocket* socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end() || !it->playing)
        return;
    it->playing = false;
    if (!m_pipeline)
        return;
    QMetaObject::invokeMethod(m_pipeline, "removeRtspClient", Qt::QueuedConnection, Q_ARG(QString, it->address),
                              Q_ARG(quint16, it->rtpPort));
    if (playingClients() == 0)
        QMetaObject::invokeMethod(m_pipeline, "stopPipeline", Qt::QueuedConnection);
}
