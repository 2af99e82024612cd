/*
 * Hands out a token by signal, from memory or from a new request. requestAuthHeader answers at
 * once while the cached token is valid and posts the credentials otherwise; handleRequestFinished
 * then retries a network error or passes the JSON to parseResponse, which fills the cache. A
 * request that finally fails goes through emitError, which empties the cache before it emits
 * error, so the next call posts again.
 */
#include "cloud/TokenProvider.h"

#include "core/Log.h"
#include "utilities/ReplyLimit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// A token counts until this long before the expiry the server gave, so
// that it does not run out between the check and its use.
constexpr int c_ExpiryMarginSeconds = 60;

} // namespace

TokenProvider::TokenProvider(const QUrl& url, const QString& clientId, const QString& clientSecret,
                             const QStringList& scopes, QObject* parent)
    : QObject(parent)
    , m_Url(url)
    , m_ClientId(clientId)
    , m_ClientSecret(clientSecret)
    , m_Scopes(scopes)
    , m_Manager(new QNetworkAccessManager(this))
{
    // Qt 5.15 no longer tracks network accessibility (the call is
    // deprecated): a manager is always accessible.
    m_Manager->setTransferTimeout(c_TransferTimeoutMs);
    connect(m_Manager, &QNetworkAccessManager::finished, this, &TokenProvider::handleRequestFinished);
}

TokenProvider::~TokenProvider() = default;

void TokenProvider::setTransferTimeout(int milliseconds)
{
    m_Manager->setTransferTimeout(milliseconds);
}

bool TokenProvider::isTokenValid() const
{
    // m_Expiry already has the safety margin taken off, so it is compared with the plain current
    // time. It is invalid before the first token and after an error.
    return m_Expiry.isValid() && QDateTime::currentDateTimeUtc() < m_Expiry && !m_TokenType.isEmpty() &&
        !m_AccessToken.isEmpty();
}

bool TokenProvider::requestAuthHeader(const int& retries)
{
    if (isTokenValid()) {
        LOGD << "Current token is valid";
        emit authHeader(m_TokenType, m_AccessToken);
        return true;
    }
    // Stored in a member because the failure that uses it up arrives later, from the event loop.
    m_RetriesLeft = retries;
    QNetworkRequest request(m_Url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QUrlQuery body;
    // QUrlQuery leaves a "+" as it is, and a form decoder reads that as a space. Encoding the
    // value first turns "a+b" into "a%2Bb", which QUrlQuery keeps as an escape.
    body.addQueryItem(QStringLiteral("username"), QString::fromLatin1(QUrl::toPercentEncoding(m_ClientId)));
    body.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(m_ClientSecret)));
    body.addQueryItem(QStringLiteral("scope"), m_Scopes.join(QLatin1Char(' ')));
    ReplyLimit::watch(m_Manager->post(request, body.query(QUrl::FullyEncoded).toUtf8()), c_MaxReplyBytes,
                      c_ReplyTimeoutMs);
    return true;
}

void TokenProvider::handleRequestFinished(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        // A reply past its limit would be the same again: no retry.
        const QString limit = ReplyLimit::failure(reply);
        const QString message =
            QStringLiteral("Error requesting token (%1): %2")
                .arg(QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())),
                     limit.isEmpty() ? reply->errorString() : limit);
        reply->deleteLater();
        // With retries at 2, the first and second failures each post again, leaving 1 and then 0;
        // the third ends here, so at most three requests go out.
        if (m_RetriesLeft <= 0 || !limit.isEmpty()) {
            emitError(message);
            return;
        }
        // The argument refers to m_RetriesLeft itself, so the assignment in requestAuthHeader
        // writes the lowered count back unchanged.
        requestAuthHeader(--m_RetriesLeft);
        LOGE << message;
        LOGD << "Retry requesting token";
        return;
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emitError(QStringLiteral("Error parsing response from the server '%1'").arg(parseError.errorString()));
        return;
    }
    // On false, parseResponse has already emitted error, so nothing more is signalled here.
    if (parseResponse(document))
        emit authHeader(m_TokenType, m_AccessToken);
}

bool TokenProvider::parseResponse(const QJsonDocument& document)
{
    if (!document.isObject()) {
        emitError(QStringLiteral("JSON document is not an object"));
        return false;
    }
    const QJsonObject object = document.object();
    for (const char* key : {"token_type", "access_token", "expires_in"}) {
        if (!object.contains(QLatin1String(key))) {
            emitError(QStringLiteral("%1 missing from response").arg(QLatin1String(key)));
            return false;
        }
    }
    // Both go into a request header line as they stand: a control character
    // (a line break) would add header lines of the server's choosing.
    for (const char* key : {"token_type", "access_token"}) {
        const QString text = object.value(QLatin1String(key)).toString();
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) {
                emitError(QStringLiteral("%1 holds a control character").arg(QLatin1String(key)));
                return false;
            }
        }
    }
    // The members change only after the checks above have passed, so a refused reply never leaves
    // a new type beside an old token.
    m_TokenType = object.value(QStringLiteral("token_type")).toString();
    m_AccessToken = object.value(QStringLiteral("access_token")).toString();
    m_ExpiresIn = object.value(QStringLiteral("expires_in")).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An expires_in of 3600 keeps the token for 3540 s. With 30 the expiry lies 30 s in the past:
    // this token is still handed out once, but the next call requests another.
    m_Expiry = now.addSecs(qint64(m_ExpiresIn) - c_ExpiryMarginSeconds);
    LOGD << "Current time: " << now.toString(Qt::TextDate);
    LOGD << "Current expiry: " << m_Expiry.toString(Qt::TextDate);
    return true;
}

void TokenProvider::emitError(const QString& message, const JsonSourceLocation& location)
{
    // The default location argument is evaluated at the call, so the log names the check that
    // failed and not this function.
    qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, location.line, location.file) << message;
    // Cleared before the signal, so a receiver that asks again at once does not get the old token.
    m_Expiry = QDateTime();
    m_TokenType = QString();
    m_AccessToken = QString();
    m_ExpiresIn = 0;
    emit error(message);
}
