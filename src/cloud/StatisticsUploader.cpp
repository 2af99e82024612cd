/*
 * Sends the stored scan rows to the server one at a time as a state machine, deleting each row
 * once it has been delivered. A record passes through the upload of its recording, a request for
 * the video record, a request for the scan record and the deletion, and then the machine returns
 * to fetch the next. The states share the current record through m_Context. When no record is
 * left, the remaining files in the AI recording directory are uploaded and removed. A failure
 * before the deletion ends the run with the row still in the database, so it can be read again.
 */
#include "cloud/StatisticsUploader.h"

#include "cloud/StatisticsUploaderRequestState.h"
#include "cloud/TokenProvider.h"
#include "cloud/UploadFiles.h"
#include "core/ClipsInProgress.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "secrets/SecretsProvider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFinalState>
#include <QSignalTransition>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Each connection name is used by one state, apart from the collector's own connection, so adding
// or removing one never touches another.
const QString c_GetConnection = QStringLiteral("StatisticsUploaderGet");
const QString c_DeleteConnection = QStringLiteral("StatisticsUploaderDelete");

QString databasePath()
{
    // Has to lead to the same file as StatisticsCollector::DatabaseFilePath, or the rows written
    // there are not found.
    return QFileInfo(Quellmar::rootPath(QStringLiteral("%1%2").arg(QLatin1String(quellmar::c_UsersDir),
                                                                   QStringLiteral("ai_stats.sqlite"))))
        .absoluteFilePath();
}

QString aiRecordingDir()
{
    return Quellmar::rootPath(quellmar::c_AiDataDir);
}

} // namespace

StatisticsUploader::StatisticsUploader(QObject* parent)
    : QStateMachine(parent)
{
    // The nextRecord signal carries this type, and the machine stores signal arguments as
    // variants, which needs the type registered.
    qRegisterMetaType<StatisticsCollector::StatisticsRecord>("StatisticsCollector::StatisticsRecord");
    // The provider and the final state must exist before the transitions are set up, since
    // requestAuth() uses both.
    m_TokenProvider =
        new TokenProvider(QUrl(SecretsProvider::getLicServerAuthUrl()), SecretsProvider::getLicServerClientId(),
                          SecretsProvider::getLicServerClientSecret(), {QStringLiteral("client")}, this);

    m_FinalState = new QFinalState(this);
    auto* getRecord = new GetScanRecordState(&m_Context, this);
    auto* uploadVideo = new UploadVideoState(&m_Context, this);
    auto* videoRecord = new UploadVideoRecordState(&m_Context, this);
    auto* scanRecord = new UploadScanRecordState(&m_Context, this);
    auto* deleteRecord = new DeleteRecordState(&m_Context, this);
    auto* prune = new PruneState(this);

    // The states emit these signals from within onEntry(). The machine queues them and takes the
    // transition once the entry is complete.
    getRecord->addTransition(getRecord, &GetScanRecordState::nextRecord, uploadVideo);
    getRecord->addTransition(getRecord, &GetScanRecordState::noRecords, prune);
    // Each of the two server requests gets its own authorisation state in front, so a header is
    // requested anew for each and not kept from the first.
    uploadVideo->addTransition(uploadVideo, &UploadVideoState::success, requestAuth(videoRecord));
    uploadVideo->addTransition(uploadVideo, &UploadVideoState::failure, m_FinalState);
    videoRecord->addTransition(videoRecord, &StatisticsUploaderRequestState::success, requestAuth(scanRecord));
    videoRecord->addTransition(videoRecord, &StatisticsUploaderRequestState::failure, m_FinalState);
    scanRecord->addTransition(scanRecord, &StatisticsUploaderRequestState::success, deleteRecord);
    scanRecord->addTransition(scanRecord, &StatisticsUploaderRequestState::failure, m_FinalState);
    // Closes the loop: after a deletion the machine goes back for the next record, and leaves it
    // through noRecords or a failure.
    deleteRecord->addTransition(deleteRecord, &DeleteRecordState::success, getRecord);
    deleteRecord->addTransition(deleteRecord, &DeleteRecordState::failure, m_FinalState);
    prune->addTransition(prune, &PruneState::completed, m_FinalState);
    setInitialState(getRecord);
}

StatisticsUploader::~StatisticsUploader() = default;

QState* StatisticsUploader::requestAuth(QState* target)
{
    auto* state = new QState(this);
    TokenProvider* provider = m_TokenProvider;
    // The request starts on entry, when this state's transitions are already registered, so even
    // an immediate answer is not missed.
    connect(state, &QState::entered, provider, [provider] { provider->requestAuthHeader(1); });
    // The provider is shared by all authorisation states, but a transition reacts only while its
    // own state is active; one answer therefore cannot move the machine along the path of another.
    QSignalTransition* failed = state->addTransition(provider, &TokenProvider::error, m_FinalState);
    connect(failed, &QAbstractTransition::triggered, state,
            [target] { LOGE << "Failed to transition to: " << target->metaObject()->className(); });
    // The target is entered by the authHeader signal, so the event passed to its onEntry() carries
    // that signal's arguments.
    state->addTransition(provider, &TokenProvider::authHeader, target);
    return state;
}

GetScanRecordState::GetScanRecordState(StatisticsUploader::StateContext* context, QState* parent)
    : QState(parent)
    , m_Context(context)
{
}

bool GetScanRecordState::getRecords()
{
    // Returns false only when the file is missing or cannot be opened. An empty table and a failed
    // query both return true and leave m_Records empty.
    const QString path = databasePath();
    if (!QFileInfo::exists(path)) {
        LOGW << "DB " << QFileInfo(path).fileName() << " does not exist!";
        return false;
    }
    // The inner block destroys the handle before removeDatabase(), which requires that none is
    // left; the result is kept outside it for the return.
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c_GetConnection);
        db.setDatabaseName(path);
        opened = db.open();
        if (opened) {
            m_Records = StatisticsCollector::queryRecords(db);
            db.close();
        } else {
            LOGE << QStringLiteral("Failed to open %1").arg(path);
        }
    }
    QSqlDatabase::removeDatabase(c_GetConnection);
    return opened;
}

void GetScanRecordState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    LOGD << "Enter GetScanRecordState";
    // The database is read only when the list has run out. With three rows, the first entry loads
    // three and takes one, the next two entries use up the rest, and the fourth reads again,
    // finding rows added meanwhile or emitting noRecords.
    if (m_Records.isEmpty()) {
        if (!getRecords()) {
            LOGE << "Failed to get records from database";
            emit noRecords();
            return;
        }
        if (m_Records.isEmpty()) {
            emit noRecords();
            return;
        }
        LOGD << "Got " << m_Records.size() << " records from db.";
    }
    m_Context->record = m_Records.takeFirst();
    // Reset for each record, so that one without a recording does not carry the id of the previous
    // one.
    m_Context->recordingId = QString();
    LOGD << "Processing record id: " << m_Context->record.id.toString();
    emit nextRecord(m_Context->record);
}

void GetScanRecordState::onExit(QEvent* event)
{
    QState::onExit(event);
    LOGD << "Exit GetScanRecordState";
}

UploadVideoState::UploadVideoState(StatisticsUploader::StateContext* context, QState* parent)
    : QState(parent)
    , m_Context(context)
{
}

UploadVideoState::~UploadVideoState()
{
    // A job still running when the machine goes: released; its worker ends
    // by itself (the upload has its own time-outs).
    if (m_Uploader)
        m_Uploader->deleteLater();
}

void UploadVideoState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    LOGD << "Enter UploadVideoState";
    const StatisticsCollector::StatisticsRecord& record = m_Context->record;
    // A scan without a recording, or with one that was already gone when the rows were read, skips
    // the upload and still counts as success, because its scan record is to be sent all the same.
    if (record.recordingFilename.isNull()) {
        LOGW << "No associated recording, pass";
        emit success();
        return;
    }
    LOGD << "Uploading " << record.recordingFilename;
    if (!record.recordingExists) {
        LOGW << "Video " << record.recordingFilename << " does not exist on the filesystem, continue.";
        emit success();
        return;
    }
    // Created without a parent, so this state owns the job: it is released in
    // handleUploadFinished(), or in the destructor if it never finishes.
    m_Uploader = new UploadFiles({QFileInfo(record.recordingFilename)}, nullptr);
    connect(m_Uploader, &UploadFiles::uploadFinished, this, &UploadVideoState::handleUploadFinished);
    m_Uploader->startNoDialog();
}

void UploadVideoState::handleUploadFinished(const QString& errors)
{
    // The member is cleared before the signal, because the machine may leave the state during the
    // emit. The job is released with deleteLater(), as this slot runs inside the job's own signal.
    UploadFiles* job = m_Uploader;
    m_Uploader = nullptr;
    if (!errors.isEmpty())
        emit failure();
    else
        emit success();
    if (job)
        job->deleteLater();
}

void UploadVideoState::onExit(QEvent* event)
{
    QState::onExit(event);
    LOGD << "Exit UploadVideoState";
}

DeleteRecordState::DeleteRecordState(StatisticsUploader::StateContext* context, QState* parent)
    : QState(parent)
    , m_Context(context)
{
}

void DeleteRecordState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    LOGD << "Enter DeleteRecordState";
    const StatisticsCollector::StatisticsRecord& record = m_Context->record;
    // toString() gives the braced form in which createDBEntry() and the migration store the id, so
    // the text comparison in the DELETE matches.
    const QString id = record.id.toString();
    LOGW << "Delete: " << record.recordingFilename << ", and remove record id: " << id;

    const QString path = databasePath();
    // The connection is removed in onExit() and not here, since the local handle lives until this
    // function returns.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c_DeleteConnection);
    db.setDatabaseName(path);
    // The sync level applies per connection, so the collector's setting does not cover this one.
    if (!db.open() || !StatisticsCollector::makePowerCutSafe(db)) {
        LOGE << QStringLiteral("Failed to open %1").arg(path);
        emit failure();
        return;
    }
    // Starts as Failed, so only a DELETE that removed exactly one row gets past the check below.
    enum { Failed, Removed } outcome = Failed;
    {
        // The inner block ends the query before the database is closed.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM scanevent WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), id, QSql::In);
        if (!query.exec()) {
            LOGE << "Failed to remove database record";
            LOGE << "Error: " << query.lastError().text();
        } else {
            LOGD << "Removed database record";
            LOGD << query.numRowsAffected() << " rows affected.";
            // The id is the primary key, so the count is 1, or 0 if the row is already gone.
            if (query.numRowsAffected() != 1)
                LOGE << "Affected more than one row or none";
            else
                outcome = Removed;
        }
    }
    db.close();
    if (outcome != Removed) {
        emit failure();
        return;
    }
    // The file goes only after its row: if the DELETE fails, the recording stays on disk beside
    // the row that names it. recordingExists dates from the reading of the rows, so a file that
    // has vanished since makes remove() fail and ends the run.
    if (record.recordingExists) {
        if (!QFile::remove(record.recordingFilename)) {
            LOGE << "Failed to remove recording file";
            emit failure();
            return;
        }
    } else {
        LOGW << "Recording " << record.recordingFilename << " does not exist.";
    }
    emit success();
}

void DeleteRecordState::onExit(QEvent* event)
{
    QState::onExit(event);
    LOGD << "Exit DeleteRecordState";
    // By now onEntry() has returned and its handle is gone. This also covers the failure paths,
    // which leave through the same exit.
    QSqlDatabase::removeDatabase(c_DeleteConnection);
}

PruneState::PruneState(QState* parent)
    : QState(parent)
{
}

PruneState::~PruneState()
{
    if (m_Uploader)
        m_Uploader->deleteLater();
}

void PruneState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    LOGD << "Enter PruneState";
    const QDir dir(aiRecordingDir());
    if (!dir.exists()) {
        LOGW << "AI recording dir does not exist: " << dir.absolutePath();
        emit completed();
        return;
    }
    // The list is a snapshot: the files found here are the ones uploaded and later deleted, so a
    // file that appears during the upload is left for another run.
    m_Files.clear();
    QDirIterator it(dir.absolutePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A clip being recorded (and its companions) waits for the next
        // round: uploaded now it would be a part, and removed after.
        if (ClipsInProgress::Instance()->contains(it.filePath()))
            continue;
        m_Files.append(it.fileInfo());
    }
    if (m_Files.isEmpty()) {
        LOGD << "No AI recording files to upload.";
        emit completed();
        return;
    }
    if (m_Uploader) {
        LOGW << "m_Uploader not nullptr, deleting and re-creating";
        delete m_Uploader;
    }
    m_Uploader = new UploadFiles(m_Files, nullptr);
    connect(m_Uploader, &UploadFiles::uploadFinished, this, &PruneState::handleUploadFinished);
    m_Uploader->startNoDialog();
}

void PruneState::handleUploadFinished(const QString& errors)
{
    // The result holds for the batch as a whole. After an error no file is deleted, including
    // those that may have got through, and all of them are candidates for the next run.
    if (!errors.isEmpty()) {
        LOGE << "Failed to upload AI recording files: " << errors;
    } else {
        int removed = 0;
        for (const QFileInfo& file : qAsConst(m_Files)) {
            if (QFile::remove(file.absoluteFilePath()))
                ++removed;
            else
                LOGE << "Failed to delete AI recording file: " << file.absoluteFilePath();
        }
        LOGD << "PruneState removed " << removed << " AI recording files";
    }
    UploadFiles* job = m_Uploader;
    // Cleared before the signal, so that an onExit() running during the emit finds nothing left to
    // release.
    m_Uploader = nullptr;
    m_Files.clear();
    emit completed();
    if (job)
        job->deleteLater();
}

void PruneState::onExit(QEvent* event)
{
    QState::onExit(event);
    LOGD << "Exit PruneState";
    // After a finished upload the pointer is already null; this releases a job that is still
    // running when the state is left.
    if (m_Uploader)
        m_Uploader->deleteLater();
    m_Uploader = nullptr;
    m_Files.clear();
}
