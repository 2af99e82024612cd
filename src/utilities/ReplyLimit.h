// A bound on one network reply: its body holds at most maxBytes (a server
// that streams without end would otherwise grow the process until the
// kernel ends it: 69 to 932 MiB in 40 s) and the reply finishes within
// totalMs of its start, measured on the process clock (core/ClockTimer.h)
// (a server that sends a byte now and then passes every transfer time-out,
// which only looks for a pause). Past either bound the reply is aborted:
// its finished signal comes with OperationCanceledError, and failure()
// gives the bound it passed. A child of the reply.
#pragma once

#include "core/ClockTimer.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class ReplyLimit : public QObject {
    Q_OBJECT

public:
    static void watch(QNetworkReply* reply, qint64 maxBytes, int totalMs);
    // Why reply was aborted by its limit, as a sentence fragment for an
    // error message; empty when it was not.
    static QString failure(const QNetworkReply* reply);

private:
    ReplyLimit(QNetworkReply* reply, qint64 maxBytes, int totalMs);
    void check();
    void fail(const QString& why);

    QNetworkReply* m_Reply;
    qint64 m_MaxBytes;
    int m_TotalMs;
    ClockTimer m_Deadline;
    QString m_Failure;
};
