#include "connectivity/rtsp/RtspClient.h"

#include "core/ClockTimer.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char* const c_FallbackSessionId = "qM7v+Lr2_Xe9Kd4T";
const QByteArray c_EndOfRequest = QByteArrayLiteral("\r\n\r\n");

const char* const c_SdpTemplate = "v=0\n"
                                  "o=- 653 1 IN IP4 %1\n"
                                  "s=Trevanne dunlithStream\n"
                                  "t=0 0\n"
                                  "m=video %2 RTP/AVP 96\n"
                                  "c=IN IP4 %3\n"
                                  "a=rtpmap:96 H264/90000\n"
                                  "a=control:trackID=0\n"
                                  "a=fmtp:96 packetization-mode=1;profile-level-id=64001F;sprop-parameter-sets="
                                  "J2QAH60AzoBABhpqAgQF4AAAAwAgAAAHhzYH0Au7//gU,KO48sA==\n";

// The pipeline sends from an IPv4 address: a peer of the dual-stack
// listener is handed over in its IPv4 form.
QString peerText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

RtspClient::RtspClient(QTcpSocket* socket, QString clientId, QHostAddress serverAddress, quint16 serverRtpPort,
                       int sessionTimeoutMs, QObject* parent, std::function<bool(RtspClient*)> admitSession)
    : QObject(parent)
    , m_Socket(socket)
    , m_ClientId(std::move(clientId))
    , m_ServerAddress(std::move(serverAddress))
    , m_ServerRtpPort(serverRtpPort)
    , m_SessionTimeoutMs(sessionTimeoutMs)
    , m_SessionTimer(new QTimer(this))
    , m_RequestTimer(new ClockTimer(this))
    , m_AdmitSession(std::move(admitSession))
{
    m_ClientAddress = peerText(m_Socket->peerAddress());
    m_ClientTcpPort = m_Socket->peerPort();
    connect(m_Socket, &QTcpSocket::readyRead, this, &RtspClient::readyRead);
    connect(m_Socket, &QTcpSocket::disconnected, this, &RtspClient::disconnected);
    m_Methods = {{"OPTIONS", 0}, {"DESCRIBE", 1}, {"SETUP", 2}, {"PLAY", 3}, {"GET_PARAMETER", 4}, {"TEARDOWN", 5}};
    const QString server = m_ServerAddress.toString();
    m_Sdp = QString::fromLatin1(c_SdpTemplate).arg(server).arg(m_ServerRtpPort).arg(server);
    m_SessionId = generateSessionID();
    m_SessionTimer->setSingleShot(true);
    connect(m_SessionTimer, &QTimer::timeout, m_Socket, &QTcpSocket::close);
    m_SessionTimer->start(m_SessionTimeoutMs);
    m_LastRequestNs = quellmar::monotonicNs();
    // A connection must send a complete request soon after it was made, as
    // after the start of every request.
    m_RequestTimer->setSingleShot(true);
    connect(m_RequestTimer, &ClockTimer::timeout, this, [this] {
        LOGW << "Client " << m_ClientAddress << ":" << m_ClientTcpPort << " sent no complete request in time; closing";
        m_Socket->close();
    });
    m_RequestTimer->start(c_RequestTimeoutMs);
}

RtspClient::~RtspClient()
{
    m_SessionTimer->stop();
    m_RequestTimer->stop();
    m_Socket->disconnect(this);
    m_Socket->close();
    m_Socket->deleteLater();
}

QString RtspClient::generateSessionID()
{
    QFile random(quellmar::rootPath(quellmar::c_RandomNode).c_str());
    if (!random.open(QIODevice::ReadOnly))
        return QString::fromLatin1(c_FallbackSessionId);
    const QByteArray bytes = random.read(16);
    random.close();
    if (bytes.size() != 16)
        return QString::fromLatin1(c_FallbackSessionId);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void RtspClient::readyRead()
{
    assembleMessage(m_Socket->readAll());
}

void RtspClient::assembleMessage(const QByteArray& data)
{
    if (data.isEmpty() || m_Socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Only the new bytes (and the three before them) can complete the
    // blank line: the buffer is never searched again from its start.
    const int from = qMax(0, m_Buffer.size() - 3);
    m_Buffer += data;
    const int end = m_Buffer.indexOf(c_EndOfRequest, from);
    if (end < 0) {
        if (m_Buffer.size() > c_MaxRequestBytes) {
            LOGE << "Request of more than " << c_MaxRequestBytes << " bytes without its end";
            closeBadRequest();
            return;
        }
        if (!m_RequestTimer->isActive())
            m_RequestTimer->start(c_RequestTimeoutMs);
        return;
    }
    m_RequestTimer->stop();
    if (end + c_EndOfRequest.size() > c_MaxRequestBytes) {
        LOGE << "Request of more than " << c_MaxRequestBytes << " bytes";
        closeBadRequest();
        return;
    }
    const QByteArray request = m_Buffer.left(end + c_EndOfRequest.size());
    m_Buffer.clear();
    parseMessage(request);
}

void RtspClient::reply(const QString& text)
{
    m_Socket->write(text.toUtf8());
}

void RtspClient::parseMessage(const QByteArray& request)
{
    const int nul = request.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? request.left(nul) : request);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QString requestLine = lines.value(0);
    if (requestLine.isEmpty()) {
        LOGE << "Empty request line";
        closeBadRequest();
        return;
    }
    // A CR or LF inside a line would end a line of the answer early.
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            LOGE << "Bare CR or LF inside a request line";
            closeBadRequest();
            return;
        }
    }
    RequestData parsed;
    if (!parseRequestLine(requestLine, parsed)) {
        LOGE << "Invalid request line";
        closeBadRequest();
        return;
    }
    QString cseqLine;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("CSeq: "))) {
            cseqLine = line;
            break;
        }
    }
    if (cseqLine.isNull()) {
        LOGE << "CSeq line not found in message";
        closeBadRequest();
        return;
    }
    bool ok = false;
    const int cseq = cseqLine.mid(6).toInt(&ok, 10);
    if (!ok) {
        LOGE << "Failed to parse CSeq";
        closeBadRequest();
        return;
    }
    LOGD << "Method: " << parsed.method;
    LOGD << "CSeq: " << cseq;
    m_SessionTimer->start(m_SessionTimeoutMs);
    m_LastRequestNs = quellmar::monotonicNs();
    switch (m_Methods.value(parsed.method)) {
    case 0:
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, "
                             "GET_PARAMETER\r\n\r\n")
                  .arg(cseq));
        break;
    case 1:
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\nContent-length: %2\r\nContent-type: "
                             "application/sdp\r\nContent-base: rtsp://%3:8554\r\n\r\n%4")
                  .arg(cseq)
                  .arg(m_Sdp.size())
                  .arg(m_ServerAddress.toString(), m_Sdp));
        break;
    case 2: {
        QString transportLine;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("Transport: ")))
                transportLine = line;
        }
        if (transportLine.isNull()) {
            LOGE << "Empty transport line";
            closeBadRequest();
            return;
        }
        TransportData transport;
        if (!parseTransportHeader(transportLine, transport)) {
            LOGE << "Invalid Transport Header";
            closeBadRequest();
            return;
        }
        if (!hasSession() && m_AdmitSession && !m_AdmitSession(this)) {
            LOGW << "Max sessions, SETUP refused";
            reply(QStringLiteral("RTSP/1.0 503 Service Unavailable\r\nCSeq: %1\r\n\r\n").arg(cseq));
            return;
        }
        const int previousPort = m_ClientRtpPort;
        m_ClientRtpPort = transport.clientRtpPort;
        m_ClientRtcpPort = transport.clientRtcpPort;
        if (m_Playing && m_ClientRtpPort != previousPort) {
            // The stream moves to the new port and plays on.
            emit gstDisconnect(m_ClientAddress, quint16(previousPort));
            emit gstConnect(m_ClientAddress, quint16(m_ClientRtpPort));
        }
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\nSession: %2;timeout=%3\r\nTransport: "
                             "RTP/AVP/UDP;unicast;client_port=%4;source=%5;server_port=%6\r\n\r\n")
                  .arg(cseq)
                  .arg(m_SessionId)
                  .arg(m_SessionTimeoutMs / 1000)
                  .arg(m_ClientRtpPort)
                  .arg(m_ServerAddress.toString())
                  .arg(m_ServerRtpPort));
        break;
    }
    case 3:
        if (!hasSession()) {
            reply(QStringLiteral("RTSP/1.0 455 Method Not Valid in This State\r\nCSeq: %1\r\n\r\n").arg(cseq));
            break;
        }
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\nSession: %2;timeout=30\r\nRTP-Info: "
                             "url=trackID=0;seq=1;rtptime=90000\r\n\r\n")
                  .arg(cseq)
                  .arg(m_SessionId));
        // The destination is handed over once per session: a PLAY while
        // playing changes nothing.
        if (!m_Playing) {
            m_Playing = true;
            emit gstConnect(m_ClientAddress, quint16(m_ClientRtpPort));
        }
        break;
    case 4:
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\nSession: %2\r\n\r\n").arg(cseq).arg(m_SessionId));
        break;
    case 5:
        reply(QStringLiteral("RTSP/1.0 200 OK\r\nCSeq: %1\r\n\r\n").arg(cseq));
        // The stream to this client stops; the connection stays.
        if (m_Playing) {
            m_Playing = false;
            emit gstDisconnect(m_ClientAddress, quint16(m_ClientRtpPort));
        }
        break;
    default:
        break;
    }
}

bool RtspClient::parseRequestLine(const QString& line, RequestData& request)
{
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        LOGE << "Invalid request line: " << line;
        return false;
    }
    request.method = pieces.at(0);
    request.uri = pieces.at(1);
    request.version = pieces.at(2);
    static const QStringList methods{"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER", "TEARDOWN"};
    if (!methods.contains(request.method)) {
        LOGE << "Unhandled method: " << request.method;
        return false;
    }
    if (request.version != QLatin1String("RTSP/1.0")) {
        LOGE << "Unknown RTSP version: " << request.version;
        return false;
    }
    request.scheme = request.uri.split(QStringLiteral("//"), Qt::SkipEmptyParts).value(0);
    if (request.scheme != QLatin1String("rtsp:")) {
        LOGE << "Invalid uri scheme: " << request.scheme;
        return false;
    }
    return true;
}

bool RtspClient::parseTransportHeader(const QString& line, TransportData& transport)
{
    QString rest = line;
    rest.remove(QStringLiteral("Transport: "));
    const QStringList specs = rest.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (specs.isEmpty()) {
        LOGE << "Empty transport-spec";
        return false;
    }
    transport.transportSpec = specs.first();
    const QStringList parts = transport.transportSpec.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        LOGE << "transport-spec or profile empty";
        return false;
    }
    transport.transportProtocol = parts.at(0);
    transport.profile = parts.at(1);
    if (transport.transportProtocol != QLatin1String("RTP")) {
        LOGE << "Unsupported transport-protocol: " << transport.transportProtocol;
        return false;
    }
    if (transport.profile != QLatin1String("AVP")) {
        LOGE << "Unsupported profile: " << transport.profile;
        return false;
    }
    transport.lowerTransport = parts.value(2, QStringLiteral("UDP"));
    if (transport.lowerTransport != QLatin1String("UDP")) {
        LOGE << "Invalid lower-transport: " << transport.lowerTransport;
        return false;
    }
    LOGD << "lower-transport: " << transport.lowerTransport;
    static const QRegularExpression ports(QStringLiteral("client_port=(\\d+)-(\\d+)"));
    const QRegularExpressionMatch match = ports.match(line);
    if (!match.hasMatch()) {
        LOGW << "Failed to parse client port";
        return false;
    }
    bool rtpOk = false;
    bool rtcpOk = false;
    const qlonglong rtp = match.captured(1).toLongLong(&rtpOk, 10);
    const qlonglong rtcp = match.captured(2).toLongLong(&rtcpOk, 10);
    // A port the pipeline would wrap to another one is refused.
    if (!rtpOk || !rtcpOk || rtp < 1 || rtp > 65535 || rtcp < 1 || rtcp > 65535) {
        LOGE << "Client port out of range: " << match.captured(0);
        return false;
    }
    transport.clientRtpPort = int(rtp);
    transport.clientRtcpPort = int(rtcp);
    LOGD << "Client RTP Port: " << rtp << " RTCP Port: " << rtcp;
    return true;
}

void RtspClient::closeBadRequest()
{
    m_Buffer.clear();
    m_RequestTimer->stop();
    reply(QStringLiteral("RTSP/1.0 400 Bad Request\r\n\r\n"));
    m_Socket->flush();
    m_Socket->close();
}

void RtspClient::disconnected()
{
    if (m_Ended)
        return;
    m_Ended = true;
    m_SessionTimer->stop();
    m_RequestTimer->stop();
    LOGD << "Client " << m_ClientAddress << ":" << m_ClientTcpPort << " disconnected";
    if (m_Playing) {
        m_Playing = false;
        emit gstDisconnect(m_ClientAddress, quint16(m_ClientRtpPort));
    }
    m_Socket->close();
    emit clientDisconnect(m_ClientId);
}
