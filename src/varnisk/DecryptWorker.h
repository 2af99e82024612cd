// One decryption job on the host block's AES engine, run on its own
// thread; the host block queues the jobs and starts one at a time.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

class Host;

class DecryptWorker : public QObject {
    Q_OBJECT

public:
    DecryptWorker(Host* host, const QByteArray& data, QObject* parent = nullptr);

    // Blocks until the job has run; copies its output.
    bool waitForResult(QByteArray& out);

public slots:
    void run();

signals:
    void finished(bool ok, const QByteArray& plain);

private:
    Host* m_Host;
    QByteArray m_Data;
    QMutex m_Mutex; // guards m_Done, m_Result and m_Output
    QWaitCondition m_DoneCondition;
    bool m_Done = false;
    bool m_Result = false;
    QByteArray m_Output;
};
