// Bearer tokens of the cloud service: a form POST of the client id and
// secret to the token endpoint, the token kept in memory until a minute
// before it expires. The user builds its header as "<tokenType> <token>".
// Neither the token nor the secret is ever logged.
#pragma once

#include "utilities/JsonPlog.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QJsonDocument;
class QNetworkAccessManager;
class QNetworkReply;

class TokenProvider : public QObject {
    Q_OBJECT

public:
    // A token request that moves no data for this long is aborted and
    // counts as a network error (retried while retries are left), so a
    // silent server cannot hold deep power-down.
    static constexpr int c_TransferTimeoutMs = 10000;
    // A token reply is a small JSON object (a bearer token of a few KiB at
    // most); one that passes this size, or has not finished this long after
    // the request, is aborted and fails the request without a retry.
    static constexpr qint64 c_MaxReplyBytes = 64 * 1024;
    static constexpr int c_ReplyTimeoutMs = 30000;

    TokenProvider(const QUrl& url, const QString& clientId, const QString& clientSecret, const QStringList& scopes,
                  QObject* parent = nullptr);
    ~TokenProvider() override;

    // With a valid cached token, emits authHeader before it returns;
    // otherwise sends a request, and authHeader or error follows from the
    // event loop. `retries`: further requests a network failure may cause.
    // Always true.
    bool requestAuthHeader(const int& retries);

    // Tests shorten the transfer time-out.
    void setTransferTimeout(int milliseconds);

signals:
    void error(const QString& message);
    void authHeader(const QString& tokenType, const QString& token);

public slots:
    void handleRequestFinished(QNetworkReply* reply);

private:
    bool parseResponse(const QJsonDocument& document);
    void emitError(const QString& message, const JsonSourceLocation& location = JsonSourceLocation::current());
    bool isTokenValid() const;

    QUrl m_Url;
    QString m_ClientId;
    QString m_ClientSecret;
    QStringList m_Scopes;
    int m_RetriesLeft = 0;
    QString m_TokenType;
    QString m_AccessToken;
    int m_ExpiresIn = 0;
    QDateTime m_Expiry;
    QNetworkAccessManager* m_Manager;
};
