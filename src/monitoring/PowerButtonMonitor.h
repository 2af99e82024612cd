// The power button: GPIO line 80 of the second GPIO chip (a falling edge is a
// press, a rising edge a release), watched on a thread of its own. Holding
// it for the hold time requests a shutdown; three presses each within 1 s
// of the one before toggle the keypad lock.
//
// The thread blocks in ppoll on the line's event descriptor and the read
// end of a kill pipe; start, quit and exit are this class's own (they
// shadow QThread's) so that they set or clear the running flag and wake the
// thread with one byte in the pipe. The lid sensor monitor shares the form.
#pragma once

#include "platform/Gpio.h"

#include <QThread>

#include <atomic>
#include <cstdint>

class ClockTimer;

class PowerButtonMonitor : public QThread {
    Q_OBJECT

public:
    static constexpr unsigned c_Line = quellmar::c_PowerButtonLine;
    static constexpr int64_t c_QuickPressNs = 1000000000; // inclusive
    static constexpr int c_SeriesLength = 3;

    PowerButtonMonitor(int seconds, QObject* parent);
    ~PowerButtonMonitor() override;

    void exit(int returnCode);
    // Asks the thread to end and waits for it at most timeoutMs; false,
    // logged, when it is still running then (a shutdown goes on without it).
    static constexpr unsigned long c_StopTimeoutMs = 5000;
    bool stop(unsigned long timeoutMs = c_StopTimeoutMs);
    int holdSeconds() const { return m_HoldSeconds; }

signals:
    void toggleKeyLock();
    void shutdown();
    void startTimer();
    void stopTimer();
    void error(QString error);

public slots:
    void quit();
    void start(QThread::Priority priority);
    void start();

protected:
    void run() override;

private:
    // Each press is measured against the press before it.
    // Whether the press at pressNs (CLOCK_MONOTONIC, as the kernel stamps
    // the edge) completes a series of quick presses.
    bool checkTriplePress(int64_t pressNs);
    void wake();

    int m_HoldSeconds;
    std::atomic<bool> m_Running{false};
    bool m_KillPipeValid = false;
    int64_t m_LastPress = 0; // CLOCK_MONOTONIC, ns; monitor thread only
    int m_PressCount = 0; // monitor thread only
    ClockTimer* m_HoldTimer; // child, GUI thread; on the process clock, so a test moves the hold on
    int m_KillPipe[2] = {-1, -1};
};
