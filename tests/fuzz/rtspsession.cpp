// A viewer's whole RTSP dialogue with one session of the stream, on a real
// loopback connection: the input is what it sends, in pieces (a 16-bit
// little-endian length and the bytes), each piece one read of the session
// (the harness waits until it is taken). Every answer is a whole RTSP
// response (status line, headers, blank line, as many body bytes as it
// says), at most one a piece; a client told to play is a real port of the
// viewer's address; and once the viewer goes, the session ends, with every
// stream it started stopped.
#include "connectivity/rtsp/RtspClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int c_MaxPieces = 24;
constexpr int c_WaitMs = 5000;

QTcpServer* g_Server = nullptr;

void fail(const char* what, const QByteArray& detail = QByteArray())
{
    std::fprintf(stderr, "%s %s\n", what, detail.left(300).constData());
    std::abort();
}

int unread(int fd)
{
    int pending = 0;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? pending : 0;
}

// The answers read so far, taken apart; false when one is malformed.
bool takeResponses(QByteArray& bytes, int& count)
{
    static const QRegularExpression status(QStringLiteral("^RTSP/1\\.0 [1-5][0-9][0-9] [^\\r\\n]+$"));
    static const QRegularExpression length(QStringLiteral("^content-length: *([0-9]+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const int end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            return true;
        const QStringList lines = QString::fromUtf8(bytes.left(end)).split(QStringLiteral("\r\n"));
        if (!status.match(lines.first()).hasMatch())
            return false;
        int body = 0;
        for (const QString& line : lines) {
            if (line.isEmpty() || line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
                return false;
            const QRegularExpressionMatch match = length.match(line);
            if (match.hasMatch())
                body = match.captured(1).toInt();
        }
        if (bytes.size() < end + 4 + body)
            return true;
        bytes.remove(0, end + 4 + body);
        ++count;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Server = new QTcpServer;
    if (!g_Server->listen(QHostAddress::LocalHost, 0))
        fail("cannot listen on loopback");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g_Server->serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        fail("cannot connect on loopback:", QByteArray(std::strerror(errno)));
    // Closed with a reset, not left in TIME_WAIT: at a few hundred inputs a
    // second the minute's wait held every ephemeral port of the loopback
    // (after some 4 000 inputs connect failed), which is the harness's
    // doing, not the session's.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    QElapsedTimer clock;
    clock.start();
    while (!g_Server->hasPendingConnections() && clock.elapsed() < c_WaitMs)
        g_Server->waitForNewConnection(10);
    QTcpSocket* socket = g_Server->nextPendingConnection();
    if (!socket)
        fail("the connection was not accepted");
    const int serverFd = int(socket->socketDescriptor());

    int connects = 0;
    int disconnects = 0;
    int ended = 0;
    auto* session = new RtspClient(socket, QStringLiteral("viewer"), QHostAddress::LocalHost, 6666, 30000, nullptr,
                                   [](RtspClient*) { return true; });
    QObject::connect(session, &RtspClient::gstConnect, [&](const QString& ip, quint16 port) {
        if (ip != QLatin1String("127.0.0.1") || port == 0)
            fail("told to stream elsewhere:", (ip + QLatin1Char(':') + QString::number(port)).toUtf8());
        ++connects;
    });
    QObject::connect(session, &RtspClient::gstDisconnect, [&](const QString&, quint16) { ++disconnects; });
    QObject::connect(session, &RtspClient::clientDisconnect, [&](const QString&) { ++ended; });

    QByteArray answers;
    int responses = 0;
    int pieces = 0;
    size_t pos = 0;
    bool open = true;
    while (pos + 2 <= size && pieces < c_MaxPieces && open) {
        const size_t length = qMin(size_t(data[pos] | (data[pos + 1] << 8)), size - pos - 2);
        pos += 2;
        if (length == 0)
            continue;
        if (::send(fd, data + pos, length, MSG_NOSIGNAL) != ssize_t(length)) {
            open = false; // the session closed the connection
            break;
        }
        pos += length;
        ++pieces;
        // Taken when the kernel holds none of it and Qt's buffer is empty.
        clock.restart();
        while ((unread(serverFd) > 0 || socket->bytesAvailable() > 0) &&
               socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < c_WaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (clock.elapsed() >= c_WaitMs)
            fail("a piece was not taken");
        QCoreApplication::processEvents();
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            answers.append(buffer, int(n));
        if (n == 0)
            open = false;
        if (!takeResponses(answers, responses))
            fail("a malformed answer:", answers);
        if (responses > pieces)
            fail("more answers than requests");
        if (connects - disconnects > 1 || connects - disconnects < 0)
            fail("the streams started and stopped do not pair");
    }
    ::close(fd);
    clock.restart();
    while (ended == 0 && clock.elapsed() < c_WaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ended != 1)
        fail("the session did not end with its connection");
    if (connects != disconnects)
        fail("a stream outlived its viewer");
    delete session;
    socket->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
