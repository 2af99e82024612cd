// The video channel to the phone app (TCP port 8366 of the phone; the
// scanner is the client and only answers): "ListVideos", "GetVideo" (the
// reply, then the file's bytes unframed) and "DelVideo" over this unit's
// complete AI recordings. It runs wholly on a thread of its own; the owner
// reaches it only by queued calls (init through the thread's started,
// reconnect queued, shutdown as a blocking queued call after requesting the
// thread's interruption).
//
// While a download streams, replies to further commands are held back and
// written after the file's last byte, so that they never land inside the
// byte stream the phone counts against "size". The replies held and those
// queued in the socket count against the phone's bound (PalvekPeerGuard):
// past it no request is read until the phone takes them.
#pragma once

#include "palvek/PalvekReceiver.h"
#include "palvek/PalvekRecordings.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpSocket>

#include <memory>

class PalvekPeerGuard;
class Recording;

class PalvekVideoClient : public QObject {
    Q_OBJECT

public:
    using Handler = bool (PalvekVideoClient::*)(const QJsonObject&, QJsonObject&, QString&);

    // No socket, no network until init(). `recordings` is shared with the
    // owner; `recording` may be null.
    PalvekVideoClient(const QHostAddress& address, quint16 port, Recording* recording,
                      std::shared_ptr<PalvekRecordings> recordings, PresignedUrlMaker urlMaker);
    ~PalvekVideoClient() override;

    static QString extractGuidFromMp4(const QString& path);
    // The chunk of a download, 65,536 bytes.
    static constexpr qint64 c_ChunkSize = 65536;

public slots:
    void init();
    void shutdown();
    void reconnect();

signals:
    void connected();
    void disconnected();
    void error(const QString& message);

private slots:
    void handleConnected();
    void handleDisconnected();
    void handleReadyRead();
    void handleError(QAbstractSocket::SocketError socketError);
    void sendNextChunk();
    void resumeReading();

private:
    void sendFrame(const QJsonObject& message);
    void sendRawBytes(const QByteArray& bytes);
    void processMessage(const QJsonObject& request);
    void streamPendingFile();
    void endTransfer();
    void abortConnection();
    qint64 queuedBytes() const;
    QString endpoint() const;
    // A complete recording ListVideos offers; error says why not.
    bool isOffered(const QString& name, const QString& path, QString& error) const;
    bool handleListVideos(const QJsonObject& request, QJsonObject& result, QString& error);
    bool handleGetVideo(const QJsonObject& request, QJsonObject& result, QString& error);
    bool handleDelVideo(const QJsonObject& request, QJsonObject& result, QString& error);

    QTcpSocket* m_socket = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_buffer;
    QMap<QString, Handler> m_handlers;
    Recording* m_recording = nullptr;
    QString m_pendingFile;
    QFile m_file;
    QMetaObject::Connection m_chunkConnection;
    PalvekReceiver m_receiver{"Video client"};
    std::shared_ptr<PalvekRecordings> m_recordings;
    PresignedUrlMaker m_urlMaker;
    QList<QByteArray> m_heldFrames; // replies written after the download
    qint64 m_heldBytes = 0;
    PalvekPeerGuard* m_guard = nullptr; // made by init(), on the channel's thread
    bool m_paused = false;
};
