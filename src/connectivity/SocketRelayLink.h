// A relay link on an RFCOMM QBluetoothSocket: the relay's client socket to
// the tag reader, or a peer its server accepted.
#pragma once

#include "connectivity/BluetoothRelayService.h"

#include <QBluetoothSocket>

class SocketRelayLink : public RelayLink {
    Q_OBJECT

public:
    // Takes the socket as its child.
    explicit SocketRelayLink(QBluetoothSocket* socket, QObject* parent = nullptr);

    QBluetoothSocket* socket() const { return m_Socket; }

    QBluetoothSocket::SocketState state() const override { return m_Socket->state(); }
    // Writes and flushes without waiting.
    qint64 write(const QByteArray& bytes) override;
    void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& uuid) override;
    void disconnectFromService() override { m_Socket->disconnectFromService(); }
    void abort() override { m_Socket->abort(); }
    QString peerName() const override { return m_Socket->peerName(); }
    // For the client link, the device it was asked to connect to: the
    // peer of an RFCOMM client is always that device.
    QBluetoothAddress peerAddress() const override;

private:
    void readAvailable();

    QBluetoothSocket* m_Socket;
    QBluetoothAddress m_Target;
    // The socket reports the end of a link more than once (an error, then
    // its close); the relay hears it once.
    bool m_Open = false;
};
