// A worker object run on a thread of its own: the worker's run slot starts
// with the thread, and once the worker reports finished, the thread ends
// and both delete themselves.
//
// With an owner the thread is the owner's child, and *running (when given)
// names the thread while it runs and is cleared when it ends. Without one
// the thread has no parent: the job runs to its end even when whoever
// started it has gone, and running must be null.
//
// Connect the worker's own signals to their receivers first: they then
// reach them before the thread is told to end, and none is missed by a
// worker that finishes at once.
//
//   quellmar::startWorkerThread(this, worker, &Worker::run, &Worker::finished, &m_Thread);
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

namespace quellmar {

enum class WorkerStart {
    Now,
    // The caller starts the thread (QThread::start) when the worker's turn
    // comes, or once it has connected to the thread itself.
    Queued,
};

// What a start may differ in; the defaults are the plain case above.
struct WorkerThreadOptions {
    // The thread's object name, as the log and a debugger show it.
    QString name;
    // Whether the worker deletes itself once finished; otherwise whoever
    // holds it does.
    bool deletesWorker = true;
    WorkerStart start = WorkerStart::Now;
};

template <class Worker, class Finished>
QThread* startWorkerThread(QObject* owner, Worker* worker, void (Worker::*run)(), Finished finished, QThread** running,
                           const WorkerThreadOptions& options = {})
{
    Q_ASSERT(owner || !running);
    auto* thread = new QThread(owner);
    if (!options.name.isEmpty())
        thread->setObjectName(options.name);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, run);
    QObject::connect(worker, finished, thread, &QThread::quit);
    if (options.deletesWorker)
        QObject::connect(worker, finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (owner && running) {
        *running = thread;
        QObject::connect(thread, &QThread::finished, owner, [running, thread] {
            if (*running == thread)
                *running = nullptr;
        });
    }
    if (options.start == WorkerStart::Now)
        thread->start(QThread::InheritPriority);
    return thread;
}

} // namespace quellmar
