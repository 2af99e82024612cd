#include "utilities/ReplyLimit.h"

#include <QNetworkReply>
#include <QVariant>

void ReplyLimit::watch(QNetworkReply* reply, qint64 maxBytes, int totalMs)
{
    new ReplyLimit(reply, maxBytes, totalMs);
}

QString ReplyLimit::failure(const QNetworkReply* reply)
{
    const auto* limit = reply->findChild<ReplyLimit*>(QString(), Qt::FindDirectChildrenOnly);
    return limit ? limit->m_Failure : QString();
}

ReplyLimit::ReplyLimit(QNetworkReply* reply, qint64 maxBytes, int totalMs)
    : QObject(reply)
    , m_Reply(reply)
    , m_MaxBytes(maxBytes)
    , m_TotalMs(totalMs)
{
    // Qt stops reading the socket once this much waits unread, so the body
    // held never passes the bound by more than a byte, however fast the
    // server sends and however late the check runs.
    reply->setReadBufferSize(maxBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyLimit::check);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyLimit::check);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyLimit::check);
    connect(reply, &QNetworkReply::finished, &m_Deadline, &ClockTimer::stop);
    m_Deadline.setSingleShot(true);
    connect(&m_Deadline, &ClockTimer::timeout, this,
            [this] { fail(QStringLiteral("the reply did not finish within %1 s").arg(m_TotalMs / 1000.0)); });
    if (!reply->isFinished())
        m_Deadline.start(totalMs);
}

void ReplyLimit::check()
{
    bool announced = false;
    const qint64 length = m_Reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if ((announced && length > m_MaxBytes) || m_Reply->bytesAvailable() > m_MaxBytes)
        fail(QStringLiteral("the reply is larger than %1 bytes").arg(m_MaxBytes));
}

void ReplyLimit::fail(const QString& why)
{
    if (!m_Failure.isEmpty() || m_Reply->isFinished())
        return;
    m_Failure = why;
    m_Deadline.stop();
    m_Reply->abort();
}
