// The lid sensor of the larger model: GPIO line 85 of the second GPIO chip,
// level 1 closed, 0 open. The main window reads it once to choose the
// device variant, then watches it on a thread of the power button
// monitor's form; a change restarts the application, which chooses again.
#pragma once

#include "monitoring/GpioEventThread.h"
#include "platform/Gpio.h"

#include <atomic>
#include <memory>

class LidSensorMonitor : public GpioEventThread {
    Q_OBJECT

public:
    static constexpr unsigned c_Line = quellmar::c_LidSensorLine;
    static constexpr int c_SettleMs = 100;

    // Null when the chip, the line or the kill pipe is not available.
    static LidSensorMonitor* create(QObject* parent);
    ~LidSensorMonitor() override;

    bool isValid() const { return m_Valid; }
    // Reads the line, or while the thread runs the state it keeps; false
    // when the line cannot be read.
    bool isLidOpen();

signals:
    void error(QString error);
    void lidOpened();
    void lidClosed();
    void changeLidStatus(const bool& open);

protected:
    void run() override;

private:
    explicit LidSensorMonitor(QObject* parent);
    // The level as an input request reads it; -1 after a logged failure.
    int readLevel();

    bool m_Valid = false;
    std::atomic<bool> m_LidOpen{false};
    std::unique_ptr<quellmar::GpioChip> m_Chip;
    std::unique_ptr<quellmar::GpioLine> m_Line;
};
