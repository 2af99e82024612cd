/*
 * Passes a Bluetooth socket's events on as relay link signals and the relay's calls down to the
 * socket. Both ways of getting a socket, given or made at the first connect, run through adopt(),
 * which wires the signals once.
 */
#include "connectivity/SocketRelayLink.h"

SocketRelayLink::SocketRelayLink(QBluetoothSocket* socket, QObject* parent)
    : RelayLink(parent)
{
    adopt(socket);
}

SocketRelayLink::SocketRelayLink(QObject* parent)
    : RelayLink(parent)
{
}

void SocketRelayLink::adopt(QBluetoothSocket* socket)
{
    m_Socket = socket;
    m_Socket->setParent(this);
    // An accepted socket is already connected and will not signal it again; without this start
    // value its later disconnect would be swallowed.
    m_Open = m_Socket->state() == QBluetoothSocket::ConnectedState;
    connect(m_Socket, &QBluetoothSocket::connected, this, [this] {
        m_Open = true;
        emit connected();
    });
    connect(m_Socket, &QBluetoothSocket::disconnected, this, [this] {
        // Also silent when an attempt fails before connecting: the relay then hears only the
        // error.
        if (!m_Open)
            return;
        m_Open = false;
        emit disconnected();
    });
    connect(m_Socket, &QBluetoothSocket::readyRead, this, &SocketRelayLink::readAvailable);
    connect(m_Socket, QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error), this,
            &RelayLink::errorOccurred);
}

qint64 SocketRelayLink::write(const QByteArray& bytes)
{
    if (!m_Socket)
        return -1;
    const qint64 taken = m_Socket->write(bytes);
    // A wait of 0 ms pushes buffered bytes out without blocking.
    m_Socket->waitForBytesWritten(0);
    return taken;
}

void SocketRelayLink::connectToService(const QBluetoothAddress& address, const QBluetoothUuid& uuid)
{
    m_Target = address;
    // Later connects reuse the socket; adopting it again would double every signal.
    if (!m_Socket)
        adopt(new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol));
    m_Socket->connectToService(address, uuid, QIODevice::ReadWrite);
}

void SocketRelayLink::disconnectFromService()
{
    if (m_Socket)
        m_Socket->disconnectFromService();
}

void SocketRelayLink::abort()
{
    if (m_Socket)
        m_Socket->abort();
}

QBluetoothAddress SocketRelayLink::peerAddress() const
{
    if (!m_Target.isNull() || !m_Socket)
        return m_Target;
    return m_Socket->peerAddress();
}

void SocketRelayLink::readAvailable()
{
    // Read whatever came, also while nobody listens (a peer whose bytes the
    // relay does not forward): the socket would keep them otherwise, without
    // bound.
    const QByteArray bytes = m_Socket->readAll();
    if (!bytes.isEmpty())
        emit dataReceived(bytes);
}
