#include "connectivity/IpcFraming.h"

#include <QTcpSocket>
#include <QtEndian>

namespace {

constexpr quint32 c_NullString = 0xFFFFFFFFu;

void setUp(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_12);
    stream.setByteOrder(QDataStream::BigEndian);
}

} // namespace

IpcFraming::IpcFraming(QTcpSocket* socket)
    : m_Socket(socket)
{
    m_Socket->setReadBufferSize(c_ReadBufferSize);
    m_Stream.setDevice(m_Socket);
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
    if (m_Socket->bytesAvailable() >= 4) {
        char head[4];
        m_Socket->peek(head, 4);
        size = qFromBigEndian<quint32>(head);
        if (size != c_NullString && (size > quint32(c_ReadBufferSize - 4) || (size & 1u)))
            return Malformed;
    }
    m_Stream.startTransaction();
    m_Stream >> message;
    return m_Stream.commitTransaction() ? Message : Incomplete;
}
