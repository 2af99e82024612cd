// The simulated board's GPIO: chips by device path with the level of each
// line, held requests with their consumers, and an event descriptor per
// event request that edges are written into. Tests drive a line with
// setLevel (an edge when the level changes) or pushEdge (an edge as the
// kernel reports it, also a bounce that leaves the level), and arm one-shot
// faults on each step the monitors check.
#pragma once

#include "platform/Gpio.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quellmar::sim {

// The line count of the ZynqMP's PS GPIO controller (78 MIO + 96 EMIO),
// enough for the power button (80) and the lid (85) on gpiochip1.
constexpr unsigned c_SimGpioChipLines = 174;

// The calls of the GPIO form that a one-shot fault can hit.
enum class GpioStep { OpenChip, GetLine, Request, Value, ReadEvent };
constexpr int c_GpioStepCount = 5;

class SimGpioChip {
public:
    SimGpioChip(std::string devicePath, unsigned lines);
    ~SimGpioChip();
    SimGpioChip(const SimGpioChip&) = delete;
    SimGpioChip& operator=(const SimGpioChip&) = delete;

    const std::string& devicePath() const { return m_DevicePath; }
    unsigned lineCount() const { return static_cast<unsigned>(m_Lines.size()); }

    // The input level; a change is an edge (1 to 0 falling) for an event
    // request. A line requested as an output keeps what it drives.
    void setLevel(unsigned offset, int level);
    int level(unsigned offset) const;
    // An edge for an event request, with the level it leaves behind.
    void pushEdge(unsigned offset, GpioEdge edge, int64_t timestampNs = -1);
    // "" while the line is free.
    std::string consumer(unsigned offset) const;
    // Edges written and not yet read or discarded.
    int pendingEdges(unsigned offset) const;
    // Requests of the line so far, of any kind; the lid monitor requests
    // the line again for each level read.
    int requestCount(unsigned offset) const;

    // The next call of the step, on any line of this chip, fails with error.
    void failNext(GpioStep step, int error);

    // The form's side (SimGpio.cpp).
    struct Line {
        int level = 1;
        std::string consumer;
        bool output = false;
        int requests = 0;
        int eventRead = -1; // the reader's end of the event descriptor
        int eventWrite = -1; // the board's end, edges are written here
        int pending = 0;
    };
    std::mutex& mutex() const { return m_Mutex; }
    Line* lineLocked(unsigned offset);
    int takeFaultLocked(GpioStep step);
    void writeEdgeLocked(Line& line, GpioEdge edge, int64_t timestampNs);
    void closeEventsLocked(Line& line);

private:
    std::string m_DevicePath;
    mutable std::mutex m_Mutex; // guards m_Lines and m_Faults
    std::vector<Line> m_Lines;
    int m_Faults[c_GpioStepCount] = {};
};

class SimGpio : public Gpio {
public:
    SimGpioChip& addChip(const std::string& devicePath, unsigned lines = c_SimGpioChipLines);
    SimGpioChip* chip(const std::string& devicePath) const;
    // The next openChip of this path fails with error.
    void failNextOpen(const std::string& devicePath, int error);

    std::unique_ptr<GpioChip> openChip(const std::string& devicePath) override;

private:
    mutable std::mutex m_Mutex; // guards m_Chips
    std::map<std::string, std::shared_ptr<SimGpioChip>> m_Chips;
};

} // namespace quellmar::sim
