// A token endpoint that answers and then goes quiet: a loopback server
// sends the input as the beginning of its answer to each request (status
// line, headers, some or all of the body) and keeps the connection open
// without another byte. The cloud's token request (its transfer time-out
// shortened to c_TransferMs, as its tests shorten it) must come to an end
// all the same: one header or one error, after at most its retry, never a
// request left waiting.
#include "cloud/TokenProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int c_TransferMs = 150;
constexpr int c_Retries = 1;
constexpr size_t c_MaxAnswer = 16384;

// Answers every request on every connection with the same bytes once the
// request's head has come, then leaves the connection open. One for each
// input, on a port of its own: a connection an earlier input's client had
// begun is never counted for this one.
class QuietServer : public QObject {
public:
    explicit QuietServer(const QByteArray& bytes)
        : answer(bytes)
    {
        if (!m_Server.listen(QHostAddress::LocalHost, 0))
            std::abort();
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
                m_Sockets.push_back(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->setProperty("head", socket->property("head").toByteArray() + socket->readAll());
                    if (!socket->property("answered").toBool() &&
                        socket->property("head").toByteArray().contains("\r\n\r\n")) {
                        socket->setProperty("answered", true);
                        ++requests;
                        socket->write(answer);
                    }
                });
            }
        });
    }
    ~QuietServer() override
    {
        for (QTcpSocket* socket : m_Sockets)
            delete socket;
    }
    quint16 port() const { return m_Server.serverPort(); }

    QByteArray answer;
    int requests = 0;

private:
    QTcpServer m_Server;
    std::vector<QTcpSocket*> m_Sockets;
};

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > c_MaxAnswer)
        return 0;
    QuietServer server(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    int outcomes = 0;
    {
        TokenProvider provider(QUrl(QStringLiteral("http://127.0.0.1:%1/auth/token").arg(server.port())),
                               QStringLiteral("unit@example.invalid"), QStringLiteral("secret"),
                               {QStringLiteral("client")});
        provider.setTransferTimeout(c_TransferMs);
        QObject::connect(&provider, &TokenProvider::authHeader, [&outcomes] { ++outcomes; });
        QObject::connect(&provider, &TokenProvider::error, [&outcomes] { ++outcomes; });
        provider.requestAuthHeader(c_Retries);
        // Generous for a loaded machine: the requests' own time-outs end
        // them within a second.
        QElapsedTimer clock;
        clock.start();
        while (outcomes == 0 && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (outcomes == 0)
            fail("the token request never came to an end");
        // A late second outcome would come within a transfer time-out.
        clock.restart();
        while (clock.elapsed() < 2 * c_TransferMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (outcomes != 1)
        fail("the token request ended more than once");
    // Qt's HTTP channel sends a request up to twice more of itself when
    // its connection fails before an answer it can read (one that is no
    // HTTP, say): three on the wire for each of the provider's.
    if (server.requests > 3 * (1 + c_Retries))
        fail("more requests than the retries allow");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
