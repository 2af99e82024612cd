// A small HTTP/1.1 server on the loopback interface (ephemeral port) that
// plays the update service: POST /check answers with the status and body a
// test sets, GET /<name> serves one archive with byte ranges. One-shot
// faults for the next archive request: a status instead of the file, a
// connection cut after some body bytes, a body slower than the link's
// patience, a Content-Length that does not match the body, a server that
// ignores the range, a body that goes on past the file without a length.
#pragma once

#include "EndlessReply.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Fault {
        enum Kind { None, Status, CutAfter, Slow, ShortLength, IgnoreRange, Endless } kind = None;
        // status, bytes before the cut, bytes per slow chunk, bytes the
        // length understates, bytes sent past the file (Endless)
        int value = 0;
        int delayMs = 0; // between slow chunks
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    explicit TestHttpServer(QObject* parent = nullptr)
        : QObject(parent)
    {
        m_Server.listen(QHostAddress::LocalHost, 0);
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_Server.serverPort()).arg(path);
    }

    // The update check's answer; or, with checkEndless, a head without a
    // length and then a body without end (checkEndlessSent counts it).
    int checkStatus = 200;
    QByteArray checkBody;
    EndlessBody checkEndless = EndlessBody::None;
    std::shared_ptr<qint64> checkEndlessSent = std::make_shared<qint64>(0);
    // The archive served at archivePath.
    QByteArray archivePath = "/update.tar";
    QByteArray archive;
    // Faults for the next archive requests, first one first.
    QList<Fault> faults;
    // Every request, oldest first.
    QList<Request> requests;

    QList<Request> archiveRequests() const
    {
        QList<Request> found;
        for (const Request& r : requests)
            if (r.method == "GET")
                found << r;
        return found;
    }
    QList<Request> checkRequests() const
    {
        QList<Request> found;
        for (const Request& r : requests)
            if (r.method == "POST")
                found << r;
        return found;
    }

private:
    void readFrom(QTcpSocket* socket)
    {
        QByteArray& buffer = m_Buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_Buffers.remove(socket);
        requests << request;
        if (request.method == "POST" && checkEndless != EndlessBody::None) {
            socket->write("HTTP/1.1 " + QByteArray::number(checkStatus) +
                          " X\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            sendEndless(socket, checkEndless, checkEndlessSent);
        } else if (request.method == "POST")
            answer(socket, checkStatus, checkBody, "application/json");
        else if (request.path == archivePath)
            serveArchive(socket, request);
        else
            answer(socket, 404, QByteArray(), "text/plain");
    }

    static void answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& type,
                       const QByteArray& extraHeaders = QByteArray(), qint64 declaredLength = -1)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
            "\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(declaredLength < 0 ? body.size() : declaredLength) + "\r\n" + extraHeaders + "\r\n";
        socket->write(head);
        socket->write(body);
        socket->disconnectFromHost();
    }

    void serveArchive(QTcpSocket* socket, const Request& request)
    {
        const Fault fault = faults.isEmpty() ? Fault() : faults.takeFirst();
        if (fault.kind == Fault::Status) {
            answer(socket, fault.value, QByteArray("refused"), "text/plain");
            return;
        }
        qint64 from = 0;
        const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("^bytes=(\\d+)-$"))
                                                  .match(QString::fromLatin1(request.headers.value("range")));
        if (range.hasMatch() && fault.kind != Fault::IgnoreRange)
            from = range.captured(1).toLongLong();
        const QByteArray body = archive.mid(int(from));
        const int status = from > 0 ? 206 : 200;
        QByteArray extra;
        if (status == 206)
            extra = "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(archive.size() - 1) +
                "/" + QByteArray::number(archive.size()) + "\r\n";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/x-tar" +
            "\r\nConnection: close\r\n" + extra;
        switch (fault.kind) {
        case Fault::CutAfter:
            socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            socket->write(body.left(fault.value));
            socket->disconnectFromHost(); // after the bytes are out: the client sees a short body
            return;
        case Fault::ShortLength:
            socket->write(head + "Content-Length: " + QByteArray::number(body.size() - fault.value) + "\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
            return;
        case Fault::Slow: {
            socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            auto* timer = new QTimer(socket);
            auto offset = std::make_shared<int>(0);
            const int chunk = fault.value;
            connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body, chunk] {
                socket->write(body.mid(*offset, chunk));
                *offset += chunk;
                if (*offset >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(fault.delayMs);
            return;
        }
        case Fault::Endless: {
            // No length: the body ends when the connection does, and this
            // one sends the file, then filler in 64 KiB pieces until the
            // client goes or `value` bytes more are out.
            socket->write(head + "\r\n");
            socket->write(body);
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qint64>(0);
            const qint64 limit = fault.value;
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent, limit] {
                if (*sent >= limit || socket->state() != QAbstractSocket::ConnectedState) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                if (socket->bytesToWrite() < 1 << 20) {
                    socket->write(QByteArray(1 << 16, 'x'));
                    *sent += 1 << 16;
                }
            });
            timer->start(1);
            return;
        }
        default:
            socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_Server;
    QMap<QTcpSocket*, QByteArray> m_Buffers;
};
