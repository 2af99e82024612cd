// The statistics uploader's requests to the cloud service's data-upload
// collection: one authorised JSON POST per entry to "<data-upload URL>/<path>".
// A request state is entered only through a transition on the token
// provider's authHeader(tokenType, token), whose two strings it reads from
// the entry event; it reports exactly one success() or failure() per entry.
#pragma once

#include "cloud/StatisticsUploader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QState>
#include <QString>
#include <QVariant>

class QNetworkAccessManager;
class QNetworkReply;

class StatisticsUploaderRequestState : public QState {
    Q_OBJECT

public:
    // A request that moves no data for this long is aborted and fails.
    static constexpr int c_TransferTimeoutMs = 10000;

    explicit StatisticsUploaderRequestState(QState* parent);

signals:
    void success();
    void failure();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    // Sets the path (relative, no leading "/") and fills the body; false:
    // no request can be made; true with a null path: nothing to send.
    virtual bool makeRequest(QString& path, QJsonObject& body) = 0;
    // Whether the reply (status attribute, whole body) means success.
    virtual bool processReply(const QVariant& status, const QByteArray& body) = 0;
    virtual void handleRequestFinished(QNetworkReply* reply);

    // "serial" of the U-Boot environment, "invalid" when it is not set.
    static QString deviceSerial();

private:
    QNetworkAccessManager* m_Manager;
    QString m_TokenType;
    QString m_Token;
};

// Posts the "recording" record of the row's recording file and keeps the id
// the service gives it.
class UploadVideoRecordState : public StatisticsUploaderRequestState {
    // Its own meta-object for its class name in the log.
    Q_OBJECT

public:
    UploadVideoRecordState(StatisticsUploader::StateContext* context, QState* parent);

protected:
    bool makeRequest(QString& path, QJsonObject& body) override;
    bool processReply(const QVariant& status, const QByteArray& body) override;

private:
    StatisticsUploader::StateContext* m_Context;
};

// Posts the "scan-event" record of the row.
class UploadScanRecordState : public StatisticsUploaderRequestState {
    // Its own meta-object for its class name in the log.
    Q_OBJECT

public:
    UploadScanRecordState(StatisticsUploader::StateContext* context, QState* parent);

protected:
    bool makeRequest(QString& path, QJsonObject& body) override;
    bool processReply(const QVariant& status, const QByteArray& body) override;

private:
    StatisticsUploader::StateContext* m_Context;
};
