// A small HTTP/1.1 server on loopback (ephemeral port) standing in for the
// cloud service's token and data-upload endpoints: it records every request
// and answers each with what the test's handler returns, or not at all.
#pragma once

#include "EndlessReply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool silent = false; // read the request, never answer
    EndlessBody endless = EndlessBody::None; // a head without a length, then a body without end
};

class LocalHttpServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LocalHttpServer(Handler handler = {})
        : m_Handler(std::move(handler))
    {
        m_Server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
                socket->setParent(this);
                auto* buffer = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket, buffer] { handleData(socket, *buffer); });
            }
        });
    }

    void setHandler(Handler handler) { m_Handler = std::move(handler); }
    quint16 port() const { return m_Server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    const QList<HttpRequest>& requests() const { return m_Requests; }
    // The bytes of endless bodies sent so far.
    qint64 endlessSent() const { return *m_EndlessSent; }
    QList<HttpRequest> requestsTo(const QByteArray& path) const
    {
        QList<HttpRequest> found;
        for (const HttpRequest& request : m_Requests)
            if (request.path == path)
                found << request;
        return found;
    }

private:
    void handleData(QTcpSocket* socket, QByteArray& buffer)
    {
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        HttpRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.clear();
        m_Requests << request;
        const HttpResponse response = m_Handler ? m_Handler(request) : HttpResponse{};
        if (response.silent)
            return;
        if (response.endless != EndlessBody::None) {
            socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
                          " Status\r\nContent-Type: " + response.contentType + "\r\nConnection: close\r\n\r\n");
            sendEndless(socket, response.endless, m_EndlessSent);
            return;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        reply += "Content-Type: " + response.contentType + "\r\n";
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n" + response.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_Server;
    Handler m_Handler;
    QList<HttpRequest> m_Requests;
    std::shared_ptr<qint64> m_EndlessSent = std::make_shared<qint64>(0);
};
