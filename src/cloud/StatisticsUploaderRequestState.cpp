/*
 * Turns each state entry into at most one POST. onEntry takes the token pair from the signal event
 * behind the transition, asks the subclass's makeRequest for path and body, and sends;
 * handleRequestFinished later hands status and body to the subclass's processReply. Both
 * subclasses work on the shared StateContext: the recording post stores the id there that the
 * scan-event post reads, so for a row with a recording it has to run first. Nothing is retried
 * here; a failed check, a network error or a refused reply ends in failure().
 */
#include "cloud/StatisticsUploaderRequestState.h"

#include "core/Log.h"
#include "secrets/SecretsProvider.h"
#include "utilities/ReplyLimit.h"
#include "utilities/UbootEnv.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalTransition>
#include <QStateMachine>

StatisticsUploaderRequestState::StatisticsUploaderRequestState(QState* parent)
    : QState(parent)
    , m_Manager(new QNetworkAccessManager(this))
{
    // Qt 5.15 no longer tracks network accessibility (the call is
    // deprecated): a manager is always accessible.
    m_Manager->setTransferTimeout(c_TransferTimeoutMs);
    // The manager is this state's own, so a finished signal arriving here belongs to this state's
    // post and not to that of another request state.
    connect(m_Manager, &QNetworkAccessManager::finished, this, &StatisticsUploaderRequestState::handleRequestFinished);
}

QString StatisticsUploaderRequestState::deviceSerial()
{
    // Without a serial the posts still go out, carrying the fallback text, rather than failing.
    return UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("invalid"));
}

void StatisticsUploaderRequestState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    LOGD << "Enter " << metaObject()->className();
    // Only a signal transition delivers the token strings, and the cast below is valid for that
    // event type alone, so the type has to be tested first.
    if (event->type() != QEvent::StateMachineSignal) {
        LOGE << "Unsupported entry event: " << QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        emit failure();
        return;
    }
    const QList<QVariant> arguments = static_cast<QStateMachine::SignalEvent*>(event)->arguments();
    if (arguments.size() != 2) {
        LOGE << "Invalid argument count";
        emit failure();
        return;
    }
    // The exact type is tested because QVariant::toString() would quietly convert other types: a
    // number 42 would pass as the token type "42".
    if (arguments.at(0).userType() != QMetaType::QString) {
        LOGE << "Invalid type for tokenType argument " << arguments.at(0).typeName() << ", expected String";
        emit failure();
        return;
    }
    m_TokenType = arguments.at(0).toString();
    if (arguments.at(1).userType() != QMetaType::QString) {
        LOGE << "Invalid type for token argument " << arguments.at(1).typeName() << ", expected String";
        emit failure();
        return;
    }
    m_Token = arguments.at(1).toString();

    QString path;
    QJsonObject body;
    // path starts as a null QString, and a subclass with nothing to send leaves it so. That case
    // returns true and is told apart from a refusal by the null test below.
    if (!makeRequest(path, body)) {
        LOGE << "Failed to create the request";
        emit failure();
        return;
    }
    // Having nothing to post counts as success, so a row without a recording moves on instead of
    // ending the run. No reply will follow, so the signal has to be emitted here.
    if (path.isNull()) {
        LOGD << "No scope; continue";
        emit success();
        return;
    }
    QNetworkRequest request(QUrl(SecretsProvider::getDataUploadUrl() + QLatin1Char('/') + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("Authorization", QStringLiteral("%1 %2").arg(m_TokenType, m_Token).toUtf8());
    // The service answers with a small JSON object (the recording's id);
    // a reply past this size or still unfinished a minute on is aborted.
    constexpr qint64 c_MaxReplyBytes = 64 * 1024;
    constexpr int c_ReplyTimeoutMs = 60000;
    // The manager's transfer time-out starts again whenever data moves: a server sending a few
    // bytes every 5 s would never reach its 10 s. The limit on the whole reply ends such a request
    // after 60 s.
    ReplyLimit::watch(m_Manager->post(request, QJsonDocument(body).toJson()), c_MaxReplyBytes, c_ReplyTimeoutMs);
}

void StatisticsUploaderRequestState::onExit(QEvent* event)
{
    QState::onExit(event);
    LOGD << "Exit " << metaObject()->className();
}

void StatisticsUploaderRequestState::handleRequestFinished(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        // An abort by the reply limit arrives as a network error too; when the limit was the
        // cause, its own text is logged instead of Qt's general one.
        const QString limit = ReplyLimit::failure(reply);
        LOGE << "Network reply error (" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
             << "): " << (limit.isEmpty() ? reply->errorString() : limit);
        // Qt leaves the reply to the receiver to delete, and it must outlive this slot, which its
        // own finished signal has called.
        reply->deleteLater();
        emit failure();
        return;
    }
    // Qt reports HTTP errors such as 404 or 500 as network errors, so they end in the branch
    // above; processReply judges the replies that remain.
    const bool ok = processReply(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute), reply->readAll());
    reply->deleteLater();
    if (ok)
        emit success();
    else
        emit failure();
}

UploadVideoRecordState::UploadVideoRecordState(StatisticsUploader::StateContext* context, QState* parent)
    : StatisticsUploaderRequestState(parent)
    , m_Context(context)
{
}

bool UploadVideoRecordState::makeRequest(QString& path, QJsonObject& body)
{
    const StatisticsCollector::StatisticsRecord& record = m_Context->record;
    // With path left null, onEntry reports success without posting, and recordingId is not
    // touched.
    if (record.recordingFilename.isNull()) {
        LOGW << "No associated recording, pass";
        return true;
    }
    path = QStringLiteral("recording");
    body.insert(QStringLiteral("device_serial"), deviceSerial());
    body.insert(QStringLiteral("filename"), QFileInfo(record.recordingFilename).fileName());
    // A row whose recording file is gone is still announced, with size -1, which no real file can
    // have. JSON numbers are doubles, exact for whole numbers up to 2^53 bytes.
    body.insert(QStringLiteral("size"),
                record.recordingExists ? double(QFileInfo(record.recordingFilename).size()) : -1.0);
    return true;
}

bool UploadVideoRecordState::processReply(const QVariant& status, const QByteArray& body)
{
    // The attribute is invalid when the reply carried no HTTP status at all.
    if (!status.isValid())
        return false;
    bool ok = false;
    const int code = status.toInt(&ok);
    if (!ok) {
        LOGE << "Invalid status " << status.toString();
        return false;
    }
    // Only "created" counts: a 200 is no network error, but it is refused here.
    if (code != 201) {
        LOGE << "Unsuccessful post: HTTP response " << code;
        return false;
    }
    LOGD << "Successful response: 201";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        LOGE << "Error parsing response json";
        return false;
    }
    // For valid JSON that is not an object, such as an array, object() returns an empty object, so
    // the missing id below catches that case as well.
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("id"))) {
        // Without the id the scan-event could not name its recording.
        LOGE << "Invalid json response, missing id";
        return false;
    }
    m_Context->recordingId = object.value(QStringLiteral("id")).toString();
    LOGD << "Got recordingId: " << m_Context->recordingId;
    return true;
}

UploadScanRecordState::UploadScanRecordState(StatisticsUploader::StateContext* context, QState* parent)
    : StatisticsUploaderRequestState(parent)
    , m_Context(context)
{
}

bool UploadScanRecordState::makeRequest(QString& path, QJsonObject& body)
{
    const StatisticsCollector::StatisticsRecord& record = m_Context->record;
    path = QStringLiteral("scan-event");
    body.insert(QStringLiteral("id"), record.id.toString());
    // Qt::ISODate writes whole seconds: a time of 12:30:05.750 goes out as 12:30:05.
    body.insert(QStringLiteral("timestamp"), record.timestamp.toString(Qt::ISODate));
    body.insert(QStringLiteral("device_serial"), deviceSerial());
    body.insert(QStringLiteral("bp_result"), record.bpResult);
    body.insert(QStringLiteral("preg_features"), record.pregFeatures);
    body.insert(QStringLiteral("uterus_features"), record.uterusFeatures);
    body.insert(QStringLiteral("ovary_features"), record.ovaryFeatures);
    body.insert(QStringLiteral("fluid_features"), record.fluidFeatures);
    body.insert(QStringLiteral("eid"), record.eid);
    // The same null test as in the recording post: a row that skipped that post sends neither
    // field, so the service gets no empty recording_id for it.
    if (!record.recordingFilename.isNull()) {
        body.insert(QStringLiteral("recording_id"), m_Context->recordingId);
        body.insert(QStringLiteral("recording_filename"), QFileInfo(record.recordingFilename).fileName());
    }
    return true;
}

bool UploadScanRecordState::processReply(const QVariant& status, const QByteArray& body)
{
    if (!status.isValid())
        return false;
    bool ok = false;
    const int code = status.toInt(&ok);
    // ok is tested first because toInt() returns 0 on a failed conversion; the log then shows the
    // status as text instead of that 0.
    if (!ok || code != 201) {
        LOGE << "Unsuccessful post: HTTP response " << (ok ? QString::number(code) : status.toString());
        LOGE << "Reply data: " << QString::fromUtf8(body);
        return false;
    }
    LOGD << "Successful response: 201";
    return true;
}
