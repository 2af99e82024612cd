// Makes the live stream discoverable: while the RTSP server runs, a Session
// Announcement Protocol packet (RFC 2974) goes to the SAP group every period,
// carrying instead of SDP a one-line JSON object with the stream's name and
// its RTSP URL. Multicast time-to-live 1: the announcements stay on the
// local segment.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

class QTimer;

class SapServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 c_RtspPort = 8554;

    // Null (nothing made) when no interface has an IPv4 address.
    static SapServer* startSapServer(QString group, unsigned short port, int intervalMs, QObject* parent);
    SapServer(QString group, unsigned short port, int intervalMs, QObject* parent = nullptr);
    ~SapServer() override;

    QByteArray packet() const { return m_Packet; }
    QHostAddress interfaceAddress() const { return m_InterfaceAddress; }
    // The JSON text of the announcement; the name is escaped as JSON.
    static QByteArray payloadText(const QString& name, const QHostAddress& address);

public slots:
    void sendAnnouncement();

private:
    bool assignInterfaceIP();
    void configureSocket();
    void buildAnnouncement();

    QUdpSocket m_Socket;
    QTimer* m_Timer = nullptr;
    int m_Interval;
    QHostAddress m_InterfaceAddress;
    QHostAddress m_GroupAddress;
    quint16 m_Port;
    QByteArray m_Packet;
};
