/*
 * Writes and reads messages with the same stream settings, refusing a byte count that can never be
 * met before consuming anything.
 */
#include "connectivity/IpcFraming.h"

#include <QAbstractSocket>
#include <QtEndian>

namespace {

constexpr quint32 c_NullString = 0xFFFFFFFFu;

void setUp(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_12);
    stream.setByteOrder(QDataStream::BigEndian);
}

} // namespace

IpcFraming::IpcFraming(QIODevice* device)
    : m_Device(device)
{
    if (auto* socket = qobject_cast<QAbstractSocket*>(m_Device))
        socket->setReadBufferSize(c_ReadBufferSize);
    m_Stream.setDevice(m_Device);
    setUp(m_Stream);
}

QByteArray IpcFraming::frame(const QString& message)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    setUp(out);
    out << message;
    return block;
}

IpcFraming::ReadResult IpcFraming::read(QString& message, quint32& size)
{
    if (m_Device->bytesAvailable() >= 4) {
        char head[4];
        m_Device->peek(head, 4);
        size = qFromBigEndian<quint32>(head);
        // At most 262144 - 4 = 262140 bytes fit behind the count. 0xFFFFFFFF is QDataStream's mark
        // for a null string and must pass, though it is odd and larger.
        if (size != c_NullString && (size > quint32(c_ReadBufferSize - 4) || (size & 1u)))
            return Malformed;
    }
    // A short read rolls back, so the next call starts at the count again.
    m_Stream.startTransaction();
    m_Stream >> message;
    return m_Stream.commitTransaction() ? Message : Incomplete;
}
