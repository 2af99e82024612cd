// One RTSP/1.0 session on one accepted TCP connection: OPTIONS, DESCRIBE
// (an SDP of H.264 over RTP, payload type 96), SETUP (unicast RTP/AVP over
// UDP), PLAY, GET_PARAMETER and TEARDOWN with fixed replies. It sends no
// media: PLAY and the end of the connection are signalled to the server,
// which drives the pipeline.
//
// Outside input is bounded: a request may hold at most c_MaxRequestBytes; a
// connection that sends no complete request within c_RequestTimeoutMs of
// its start or of the start of a request is closed, one without a valid
// request after the session time-out; a bare CR or LF inside a line and
// client ports outside 1..65535 are refused. Whatever the order of SETUP,
// PLAY and TEARDOWN, the stream's destination is announced (gstConnect)
// once and withdrawn (gstDisconnect) once for each time it was announced.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class ClockTimer;
class QTcpSocket;
class QTimer;

class RtspClient : public QObject {
    Q_OBJECT

public:
    static constexpr int c_MaxRequestBytes = 8192;
    static constexpr int c_RequestTimeoutMs = 5000;

    struct RequestData {
        QString method;
        QString uri;
        QString scheme;
        QString version;
    };
    struct TransportData {
        QString transportSpec;
        QString transportProtocol;
        QString profile;
        QString lowerTransport;
        int clientRtpPort = 0;
        int clientRtcpPort = 0;
    };

    // admitSession: asked on a first SETUP whether one more session may be
    // set up; null admits every one.
    RtspClient(QTcpSocket* socket, QString clientId, QHostAddress serverAddress, quint16 serverRtpPort,
               int sessionTimeoutMs, QObject* parent = nullptr,
               std::function<bool(RtspClient*)> admitSession = nullptr);
    ~RtspClient() override;

    bool isPlaying() const { return m_Playing; }
    bool hasSession() const { return m_ClientRtpPort != 0; }
    QString clientAddress() const { return m_ClientAddress; }
    QString sessionId() const { return m_SessionId; }
    // When the last valid request came (the connection's start before the
    // first), on the process clock.
    int64_t lastRequestNs() const { return m_LastRequestNs; }

    static QString generateSessionID();
    static bool parseRequestLine(const QString& line, RequestData& request);
    static bool parseTransportHeader(const QString& line, TransportData& transport);

signals:
    void gstConnect(QString IP, quint16 port);
    void gstDisconnect(QString IP, quint16 port);
    void clientDisconnect(QString clientID);

public slots:
    void readyRead();
    void disconnected();

private:
    void assembleMessage(const QByteArray& data);
    void parseMessage(const QByteArray& request);
    void closeBadRequest();
    void reply(const QString& text);

    QTcpSocket* m_Socket;
    QString m_ClientId;
    QByteArray m_Buffer;
    QMap<QString, int> m_Methods;
    QString m_Sdp;
    QString m_SessionId;
    QString m_ClientAddress;
    int m_ClientTcpPort = 0;
    int m_ClientRtpPort = 0;
    int m_ClientRtcpPort = 0;
    QHostAddress m_ServerAddress;
    quint16 m_ServerRtpPort;
    bool m_Playing = false;
    int m_SessionTimeoutMs;
    QTimer* m_SessionTimer; // child
    ClockTimer* m_RequestTimer; // child: no complete request yet, or one begun and not finished
    int64_t m_LastRequestNs = 0;
    std::function<bool(RtspClient*)> m_AdmitSession;
    bool m_Ended = false;
};
