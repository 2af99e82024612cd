// Empties the scan-statistics database while the scanner rests in deep
// power-down on a station link: row by row it uploads the row's AI
// recording to the object store, posts a "recording" and a "scan-event"
// record to the cloud service with a bearer token, and deletes the row and
// its recording once both were accepted. With no row left it uploads every
// file still in the AI recording folder and removes what was uploaded.
//
// The first failure ends the run (finished(), as a successful one does; the
// log tells them apart); what was not confirmed stays for the next run.
// Every step ends by itself: the requests and the uploads have time-outs.
#pragma once

#include "cloud/StatisticsCollector.h"

#include <QFileInfo>
#include <QList>
#include <QState>
#include <QStateMachine>

class QFinalState;
class TokenProvider;
class UploadFiles;

class StatisticsUploader : public QStateMachine {
public:
    // What the states share of one run.
    struct StateContext {
        // The id the service gave the current row's recording; cleared when
        // the next row is taken, so no row carries another's.
        QString recordingId;
        StatisticsCollector::StatisticsRecord record;
    };

    // Builds the token provider from the secrets and the states; does not
    // start.
    explicit StatisticsUploader(QObject* parent = nullptr);
    ~StatisticsUploader() override;

    TokenProvider* tokenProvider() const { return m_TokenProvider; }

private:
    QState* requestAuth(QState* target);

    StateContext m_Context;
    TokenProvider* m_TokenProvider;
    QFinalState* m_FinalState;
};

// Takes the next row, reading the table again when the batch is used up.
class GetScanRecordState : public QState {
    Q_OBJECT

public:
    GetScanRecordState(StatisticsUploader::StateContext* context, QState* parent);

signals:
    void nextRecord(const StatisticsCollector::StatisticsRecord& record);
    void noRecords();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    bool getRecords();

    StatisticsUploader::StateContext* m_Context;
    QList<StatisticsCollector::StatisticsRecord> m_Records;
};

// Uploads the row's recording, when it has one that exists.
class UploadVideoState : public QState {
    Q_OBJECT

public:
    UploadVideoState(StatisticsUploader::StateContext* context, QState* parent);
    ~UploadVideoState() override;

signals:
    void success();
    void failure();

public slots:
    void handleUploadFinished(const QString& errors);

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    StatisticsUploader::StateContext* m_Context;
    UploadFiles* m_Uploader = nullptr;
};

// Deletes the row that was sent, and its recording.
class DeleteRecordState : public QState {
    Q_OBJECT

public:
    DeleteRecordState(StatisticsUploader::StateContext* context, QState* parent);

signals:
    void success();
    void failure();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    StatisticsUploader::StateContext* m_Context;
};

// Uploads and removes every file left in the AI recording folder.
class PruneState : public QState {
    Q_OBJECT

public:
    explicit PruneState(QState* parent);
    ~PruneState() override;

signals:
    void completed();

public slots:
    void handleUploadFinished(const QString& errors);

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    UploadFiles* m_Uploader = nullptr;
    QList<QFileInfo> m_Files;
};
