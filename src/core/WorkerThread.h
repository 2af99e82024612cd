// A worker object run on a thread of its own, owned by the object that
// started it: the worker's run slot starts with the thread, and once the
// worker reports finished, the thread ends and both delete themselves.
// *running names the thread while it runs and is cleared when it ends.
// Connect the worker's own signals to the owner first: they then reach it
// before the thread is told to end.
#pragma once

#include <QObject>
#include <QThread>

namespace quellmar {

template <class Worker, class Finished>
void startWorkerThread(QObject* owner, Worker* worker, void (Worker::*run)(), Finished finished, QThread** running)
{
    auto* thread = new QThread(owner);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, run);
    QObject::connect(worker, finished, thread, &QThread::quit);
    QObject::connect(worker, finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    *running = thread;
    QObject::connect(thread, &QThread::finished, owner, [running, thread] {
        if (*running == thread)
            *running = nullptr;
    });
    thread->start(QThread::InheritPriority);
}

} // namespace quellmar
