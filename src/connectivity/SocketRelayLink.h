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
    // A client link whose RFCOMM socket is made when it first connects:
    // Qt Bluetooth's first socket asks which BlueZ runs (a child process
    // that copies the whole program), which a link never opened need not
    // wait for. Until then it is unconnected and takes no bytes.
    explicit SocketRelayLink(QObject* parent = nullptr);

    // Null until a client link first connects.
    QBluetoothSocket* socket() const { return m_Socket; }

    QBluetoothSocket::SocketState state() const override
    {
        return m_Socket ? m_Socket->state() : QBluetoothSocket::UnconnectedState;
    }
    // Writes and flushes without waiting.
    qint64 write(const QByteArray& bytes) override;
    void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& uuid) override;
    void disconnectFromService() override;
    void abort() override;
    QString peerName() const override { return m_Socket ? m_Socket->peerName() : QString(); }
    // For the client link, the device it was asked to connect to: the
    // peer of an RFCOMM client is always that device.
    QBluetoothAddress peerAddress() const override;

private:
    void adopt(QBluetoothSocket* socket);
    void readAvailable();

    QBluetoothSocket* m_Socket = nullptr;
    QBluetoothAddress m_Target;
    // The socket reports the end of a link more than once (an error, then
    // its close); the relay hears it once.
    bool m_Open = false;
};
