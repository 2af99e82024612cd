/*
 * Runs one decryption through the host block and delivers the result both by the finished signal
 * and to threads blocked in waitForResult.
 */
#include "varnisk/DecryptWorker.h"

#include "core/Log.h"
#include "varnisk/Host.h"

DecryptWorker::DecryptWorker(Host* host, const QByteArray& data, QObject* parent)
    : QObject(parent)
    , m_Host(host)
    , m_Data(data)
{
}

void DecryptWorker::run()
{
    LOGI << "DecryptWorker: starting decryption (" << m_Data.size() << " bytes)";
    QByteArray output;
    const bool ok = m_Host && m_Host->decrypt(m_Data, output);
    {
        // Stored before finished is emitted, so a receiver can call waitForResult without
        // blocking.
        QMutexLocker lock(&m_Mutex);
        m_Done = true;
        m_Result = ok;
        m_Output = output;
        m_DoneCondition.wakeAll();
    }
    LOGI << "DecryptWorker: decryption " << (ok ? "succeeded" : "failed");
    emit finished(ok, output);
}

bool DecryptWorker::waitForResult(QByteArray& out)
{
    QMutexLocker lock(&m_Mutex);
    // Loops because a wait may wake without the job being done.
    while (!m_Done)
        m_DoneCondition.wait(&m_Mutex);
    out = m_Output;
    return m_Result;
}
