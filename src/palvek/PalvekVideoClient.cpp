/*
 * Connects to the phone's video port and serves its requests to list, download and delete
 * recordings. Bytes go from handleReadyRead through the receiver to a handler, whose answer leaves
 * as a frame through sendFrame. A download follows its answer as raw file bytes, one chunk each
 * time the socket has emptied, and replies made meanwhile are held until the file is through. init
 * must run first; the ways a connection can end all pass through endTransfer, which resets the
 * shared transfer state.
 */
#include "palvek/PalvekVideoClient.h"

#include "core/Log.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "fileoperations/Recording.h"
#include "palvek/PalvekFrame.h"
#include "palvek/PalvekPeerGuard.h"
#include "utilities/UbootEnv.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

namespace {

constexpr uint64_t c_UrlExpirySeconds = 604800; // seven days

} // namespace

PalvekVideoClient::PalvekVideoClient(const QHostAddress& address, quint16 port, Recording* recording,
                                     std::shared_ptr<PalvekRecordings> recordings, PresignedUrlMaker urlMaker)
    : m_address(address)
    , m_port(port)
    , m_recording(recording)
    , m_recordings(std::move(recordings))
    , m_urlMaker(std::move(urlMaker))
{
    m_handlers.insert(QStringLiteral("ListVideos"), &PalvekVideoClient::handleListVideos);
    m_handlers.insert(QStringLiteral("GetVideo"), &PalvekVideoClient::handleGetVideo);
    m_handlers.insert(QStringLiteral("DelVideo"), &PalvekVideoClient::handleDelVideo);
}

PalvekVideoClient::~PalvekVideoClient()
{
    // The socket's signals are cut first, because the abort in shutdown would otherwise run
    // handleDisconnected and emit disconnected() from an object being destroyed.
    if (m_socket)
        m_socket->disconnect(this);
    shutdown();
}

QString PalvekVideoClient::endpoint() const
{
    return m_address.toString() + QLatin1Char(':') + QString::number(m_port);
}

void PalvekVideoClient::init()
{
    // Made here and not in the constructor, so that the socket and the guard's timers belong to
    // the thread that runs init. As children they need this object to live on that same thread.
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(PalvekPeerGuard::c_SocketReadBuffer);
    m_guard = new PalvekPeerGuard(this);
    connect(m_guard, &PalvekPeerGuard::expired, this, [this](const QString& reason) {
        LOGE << "Video client: closing the connection to " << endpoint() << ": " << reason;
        abortConnection();
    });
    // What wakes a paused channel is the phone taking its replies, not new bytes from it.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PalvekVideoClient::resumeReading);
    connect(m_socket, &QTcpSocket::connected, this, &PalvekVideoClient::handleConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &PalvekVideoClient::handleDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &PalvekVideoClient::handleReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PalvekVideoClient::handleError);
    LOGD << "Video client connecting to " << endpoint();
    m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite);
}

void PalvekVideoClient::endTransfer()
{
    // May run more than once for one ending, and before init, so each step also works when nothing
    // is open. The receive buffer is left to the callers.
    if (m_file.isOpen()) {
        disconnect(m_chunkConnection);
        m_file.close();
    }
    m_pendingFile.clear();
    m_heldFrames.clear();
    m_heldBytes = 0;
    m_paused = false;
    if (m_guard)
        m_guard->stop();
}

void PalvekVideoClient::abortConnection()
{
    // The transfer ends first, because abort() on a live connection emits disconnected at once;
    // handleDisconnected then finds the file closed and only repeats the clearing.
    endTransfer();
    m_buffer.clear();
    if (m_socket)
        m_socket->abort();
}

qint64 PalvekVideoClient::queuedBytes() const
{
    // Held replies count as queued too, otherwise a phone could pile up requests during a download
    // without reaching the guard's bound.
    return m_socket->bytesToWrite() + m_heldBytes;
}

void PalvekVideoClient::resumeReading()
{
    // Whole frames may already lie in m_buffer, for which the socket sends no further readyRead.
    if (m_paused)
        handleReadyRead();
}

void PalvekVideoClient::shutdown()
{
    endTransfer();
    if (m_socket)
        m_socket->abort();
    m_buffer.clear();
}

void PalvekVideoClient::reconnect()
{
    if (!m_socket)
        return;
    endTransfer();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // Leftover bytes of the old connection would be read as the length of the new one's first
    // frame.
    m_buffer.clear();
    LOGD << "Video client reconnecting to " << endpoint();
    m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite);
}

void PalvekVideoClient::handleConnected()
{
    LOGD << "Video client connected to " << endpoint();
    // A reply written right after another (two requests in one segment)
    // would otherwise wait for the phone's delayed acknowledgement of the
    // first: about 40 ms each time.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connected();
}

void PalvekVideoClient::handleDisconnected()
{
    LOGD << "Disconnected from " << endpoint();
    endTransfer();
    m_buffer.clear();
    emit disconnected();
}

void PalvekVideoClient::handleError(QAbstractSocket::SocketError socketError)
{
    const QString text = m_socket ? m_socket->errorString() : QString();
    // The phone closing the connection is a normal end: it is logged as a warning and reported
    // through disconnected(), not error().
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        LOGW << text;
        return;
    }
    LOGE << text;
    emit error(text);
}

void PalvekVideoClient::handleReadyRead()
{
    // Answers to unparsable payloads also go through sendFrame, so they cannot land in the middle
    // of a download.
    const PalvekReceiver::Read read = m_receiver.read(
        *m_socket, m_buffer, *m_guard, [this] { return queuedBytes(); },
        [this](const QJsonObject& message) { sendFrame(message); },
        [this](const QJsonObject& request) { processMessage(request); });
    m_paused = read == PalvekReceiver::Read::Paused;
    if (read == PalvekReceiver::Read::Abort)
        abortConnection();
}

void PalvekVideoClient::processMessage(const QJsonObject& request)
{
    m_receiver.dispatch(
        request, m_handlers,
        [this](Handler handler, const QJsonObject& message, QJsonObject& result, QString& error) {
            return (this->*handler)(message, result, error);
        },
        [this](const QJsonObject& message) { sendFrame(message); });
    // Must come after dispatch: the handler only notes the path, and the "ack" with size and md5
    // has to be written before m_file opens, or sendFrame would hold it back until after the
    // file's bytes.
    streamPendingFile();
}

void PalvekVideoClient::sendFrame(const QJsonObject& message)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray frame = PalvekFrame::encode(message);
    // The file's bytes carry no frame header, so a frame written among them could not be told from
    // file data.
    if (m_file.isOpen()) {
        // A download streams: the reply follows its last byte.
        m_heldFrames << frame;
        m_heldBytes += frame.size();
        return;
    }
    m_socket->write(frame);
    m_socket->flush();
}

void PalvekVideoClient::sendRawBytes(const QByteArray& bytes)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

bool PalvekVideoClient::isOffered(const QString& name, const QString& path, QString& error) const
{
    // Only what ListVideos offers, complete recordings inside the folder:
    // anything else there (a sidecar, a note) and anything a link would
    // reach outside counts as not there, and gets no upload address.
    if (m_recordings->isInProgress(path)) {
        // Asked first only for its own message; isOffered below would refuse the same file as not
        // found.
        error = QStringLiteral("File is currently being recorded");
        return false;
    }
    if (!m_recordings->isOffered(name)) {
        error = QStringLiteral("File not found: %1").arg(name);
        return false;
    }
    return true;
}

bool PalvekVideoClient::handleListVideos(const QJsonObject& /*request*/, QJsonObject& result, QString& /*error*/)
{
    QJsonArray files;
    QJsonArray guids;
    for (const QString& name : m_recordings->offeredNames()) {
        files.append(name);
        // One entry is added for each name, whatever the lookup gives, so guids[i] always belongs
        // to files[i].
        guids.append(extractGuidFromMp4(m_recordings->pathOf(name)));
    }
    result.insert(QStringLiteral("files"), files);
    result.insert(QStringLiteral("guids"), guids);
    // JSON numbers are doubles, which hold whole byte counts exactly up to 2^53. Without a
    // Recording the phone is told 0.
    result.insert(QStringLiteral("availableMem"), m_recording ? double(m_recording->getAvailableAiSpace()) : 0.0);
    return true;
}

bool PalvekVideoClient::handleGetVideo(const QJsonObject& request, QJsonObject& result, QString& error)
{
    // There is one m_file and one run of raw bytes at a time, so a second download is refused, not
    // queued.
    if (m_file.isOpen()) {
        error = QStringLiteral("Transfer already in progress");
        return false;
    }
    const QString name = request.value(QLatin1String("file")).toString();
    if (name.isEmpty()) {
        error = QStringLiteral("Missing 'file' parameter");
        return false;
    }
    if (!PalvekRecordings::isPlainName(name)) {
        error = QStringLiteral("Invalid filename: %1").arg(name);
        return false;
    }
    const QString path = m_recordings->pathOf(name);
    if (!isOffered(name, path, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file: %1").arg(name);
        return false;
    }
    // The whole file is read once here, before the answer goes out, because the md5 belongs in it.
    // Reading in pieces keeps memory use small, but this thread does nothing else until it is
    // done.
    QCryptographicHash md5(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(c_ChunkSize);
        // A failed read returns nothing without reaching the end, and would otherwise loop
        // forever.
        if (piece.isEmpty())
            break;
        md5.addData(piece);
    }
    const QByteArray digest = md5.result();
    const qint64 size = file.size();
    file.close();
    result.insert(QStringLiteral("file"), name);
    result.insert(QStringLiteral("md5"), QString::fromLatin1(digest.toHex()));
    result.insert(QStringLiteral("size"), double(size));
    // With the serial "A1" and the name "x.mp4" the key is "A1/x.mp4", which keeps equal names
    // from different units apart.
    const QString key =
        QStringLiteral("%1/%2").arg(UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("generic")), name);
    // The same 16-byte digest in two forms: 32 hex digits for the phone, and 24 base64 characters
    // here, the form a Content-MD5 header takes.
    const QString url =
        m_urlMaker ? m_urlMaker(key, QString::fromLatin1(digest.toBase64()), c_UrlExpirySeconds) : QString();
    // Without an address the field is left out and the download still goes ahead.
    if (!url.isEmpty())
        result.insert(QStringLiteral("uploadUrl"), url);
    // Set last, so that a refused request leaves nothing to stream.
    m_pendingFile = path;
    return true;
}

bool PalvekVideoClient::handleDelVideo(const QJsonObject& request, QJsonObject& result, QString& error)
{
    const QString name = request.value(QLatin1String("file")).toString();
    // This also refuses an empty name, so a missing 'file' gets the same message.
    if (!PalvekRecordings::isPlainName(name)) {
        error = QStringLiteral("Invalid filename");
        return false;
    }
    const QString path = m_recordings->pathOf(name);
    // Both paths come from pathOf, so comparing the strings is enough.
    if (m_file.isOpen() && m_file.fileName() == path) {
        error = QStringLiteral("File is currently being transferred");
        return false;
    }
    if (!isOffered(name, path, error))
        return false;
    if (!QFile::remove(path)) {
        error = QStringLiteral("Failed to delete: %1").arg(name);
        return false;
    }
    LOGI << "Deleted AI recording: " << name;
    result.insert(QStringLiteral("file"), name);
    return true;
}

void PalvekVideoClient::streamPendingFile()
{
    if (m_pendingFile.isEmpty())
        return;
    const QString path = m_pendingFile;
    // Cleared before the open, so a file that fails to open is not tried again after the next
    // request.
    m_pendingFile.clear();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        LOGE << "Video client: failed to open file for streaming: " << path;
        return;
    }
    // Drops a connection left from an earlier download; with two, each bytesWritten would call
    // sendNextChunk twice.
    disconnect(m_chunkConnection);
    m_chunkConnection = connect(m_socket, &QTcpSocket::bytesWritten, this, &PalvekVideoClient::sendNextChunk);
    // The first call is made directly, because the answer may already have left the socket and
    // then no bytesWritten would come to start the stream. If it is still queued, the call returns
    // and the signal continues.
    sendNextChunk();
}

void PalvekVideoClient::sendNextChunk()
{
    if (!m_file.isOpen())
        return;
    // Checked before each chunk, so a thread asked to stop leaves a long download between two
    // chunks.
    const bool interrupted = QThread::currentThread()->isInterruptionRequested();
    if (interrupted || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        if (interrupted)
            LOGW << "Video client: streaming aborted by interruption request";
        else
            LOGE << "Video client: connection lost during streaming";
        disconnect(m_chunkConnection);
        m_file.close();
        m_heldFrames.clear();
        m_heldBytes = 0;
        return;
    }
    // bytesWritten also comes for part of a chunk. Waiting for an empty queue keeps at most one
    // chunk of the file in memory, however slowly the phone reads.
    if (m_socket->bytesToWrite() > 0)
        return;
    // Because of the check above, this is reached only after the last chunk has left the socket's
    // queue. An empty file gets here without sending one.
    if (m_file.atEnd()) {
        const QString path = m_file.fileName();
        const qint64 size = m_file.size();
        disconnect(m_chunkConnection);
        m_file.close();
        LOGD << "Video client: streamed " << path << " (" << size << " bytes)";
        // The replies held back during the download, in their order.
        const QList<QByteArray> held = m_heldFrames;
        // Emptied before the writes, as the frames now count in the socket's own queue and would
        // be counted twice. flush() may also emit bytesWritten and so resume reading, and new
        // replies must find this list empty.
        m_heldFrames.clear();
        m_heldBytes = 0;
        for (const QByteArray& frame : held)
            m_socket->write(frame);
        if (!held.isEmpty())
            m_socket->flush();
        return;
    }
    sendRawBytes(m_file.read(c_ChunkSize));
}

// Opens the recording anew at each listing; no GUID is cached here.
QString PalvekVideoClient::extractGuidFromMp4(const QString& path)
{
    return Mp4MediaMetadataUpdater(path).getMetadata(QStringLiteral("GUID"));
}
