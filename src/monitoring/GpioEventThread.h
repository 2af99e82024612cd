// The form both GPIO line monitors (the power button, the lid sensor)
// share: a thread that blocks in ppoll on its line's event descriptor and
// the read end of a kill pipe. start, quit and exit are this class's own
// (they shadow QThread's) so that they set or clear the running flag and
// wake the thread with one byte in the pipe.
#pragma once

#include <QThread>

#include <atomic>

class GpioEventThread : public QThread {
    Q_OBJECT

public:
    ~GpioEventThread() override;

    void exit(int returnCode);
    // Asks the thread to end and waits for it at most timeoutMs; false,
    // logged, when it is still running then (a shutdown goes on without it).
    static constexpr unsigned long c_StopTimeoutMs = 5000;
    bool stop(unsigned long timeoutMs = c_StopTimeoutMs);

public slots:
    void quit();
    void start(QThread::Priority priority);
    void start();

protected:
    // name: the monitor as the stop's log names it ("The power button
    // monitor").
    GpioEventThread(const char* name, QObject* parent);

    // Makes the kill pipe; false, with failure logged, when it cannot.
    bool openKillPipe(const char* failure);
    int killPipeReadEnd() const { return m_KillPipe[0]; }

    std::atomic<bool> m_Running{false};

private:
    void wake();

    const char* m_Name;
    int m_KillPipe[2] = {-1, -1};
};
