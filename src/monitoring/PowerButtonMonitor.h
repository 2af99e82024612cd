// The power button: GPIO line 80 of the second GPIO chip (a falling edge is a
// press, a rising edge a release), watched on a thread of its own. Holding
// it for the hold time requests a shutdown; three presses each within 1 s
// of the one before toggle the keypad lock. The hold is timed on the GUI
// thread while the button is down; a GUI thread held up for the whole hold
// (by a job's work on it) would hear the press and the release together
// and stop the timer it just started, so a release that the edges' stamps
// put the hold time after its press requests the shutdown the timer had
// no chance to.
//
// The thread blocks in ppoll on the line's event descriptor and the read
// end of a kill pipe, in the form it shares with the lid sensor monitor
// (GpioEventThread).
#pragma once

#include "monitoring/GpioEventThread.h"
#include "platform/Gpio.h"

#include <atomic>
#include <cstdint>

class ClockTimer;

class PowerButtonMonitor : public GpioEventThread {
    Q_OBJECT

public:
    static constexpr unsigned c_Line = quellmar::c_PowerButtonLine;
    static constexpr int64_t c_QuickPressNs = 1000000000; // inclusive
    static constexpr int c_SeriesLength = 3;

    PowerButtonMonitor(int seconds, QObject* parent);
    ~PowerButtonMonitor() override;

    int holdSeconds() const { return m_HoldSeconds; }

signals:
    void toggleKeyLock();
    void shutdown();
    void startTimer();
    void stopTimer();
    // A release the hold time after its press, by the edges' stamps.
    void heldThrough();
    void error(QString error);

protected:
    void run() override;

private:
    // Each press is measured against the press before it.
    // Whether the press at pressNs (CLOCK_MONOTONIC, as the kernel stamps
    // the edge) completes a series of quick presses.
    bool checkTriplePress(int64_t pressNs);

    int m_HoldSeconds;
    int64_t m_LastPress = 0; // CLOCK_MONOTONIC, ns; monitor thread only
    int m_PressCount = 0; // monitor thread only
    int64_t m_PressNs = -1; // the last falling edge's stamp; monitor thread only
    ClockTimer* m_HoldTimer; // child, GUI thread; on the process clock, so a test moves the hold on
};
