// GPIO lines, as the power button and lid monitors use them: open a chip by
// its device path, take one line, request it as an input, an output or for
// edge events, read its level, wait on its event descriptor and read the
// edges. The shape is libgpiod v1's (chip, line, request, release), so the
// production form (GpiodGpio.h) is a thin layer over it and the simulated
// board's form (simboard/SimGpio.h) lets tests set levels and write edges
// into the event descriptor. Plain C++ without Qt.
#pragma once

#include "platform/DevicePaths.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quellmar {

// Their lines: the button (0 while pressed) and the lid (1 closed, 0 open).
constexpr unsigned c_PowerButtonLine = 80;
constexpr unsigned c_LidSensorLine = 85;

enum class GpioEdge { Rising, Falling };

struct GpioEvent {
    GpioEdge edge = GpioEdge::Rising;
    int64_t timestampNs = 0; // CLOCK_MONOTONIC of the edge, as the kernel stamps it
};

// One line of a chip. Free until requested; a request holds it for this
// process (another request of a held line fails with EBUSY) until release()
// or destruction. Calls return false or -1 with errno set.
class GpioLine {
public:
    virtual ~GpioLine() = default;

    virtual unsigned offset() const = 0;
    virtual bool requestInput(const std::string& consumer) = 0;
    virtual bool requestOutput(const std::string& consumer, int value) = 0;
    // Both edges: a falling edge when the level goes 1 to 0, rising 0 to 1.
    virtual bool requestBothEdgesEvents(const std::string& consumer) = 0;
    // Frees the line; pending edges are discarded. No effect when free.
    virtual void release() = 0;
    virtual bool isRequested() const = 0;

    // The level, 0 or 1, or -1. Needs a request of any kind.
    virtual int value() = 0;
    // Needs an output request.
    virtual bool setValue(int value) = 0;

    // While requested for events: the descriptor that polls readable
    // (POLLIN, POLLPRI) while an edge waits; otherwise -1.
    virtual int eventFd() const = 0;
    // Takes the oldest waiting edge. Wait on eventFd() first: with no edge
    // waiting, the production form blocks, the simulated one fails (EAGAIN).
    virtual bool readEvent(GpioEvent& event) = 0;
};

class GpioChip {
public:
    // Closes the chip; its lines must be gone before it.
    virtual ~GpioChip() = default;
    // The line at offset, or nullptr with errno (EINVAL past the chip's end).
    virtual std::unique_ptr<GpioLine> line(unsigned offset) = 0;
};

class Gpio {
public:
    virtual ~Gpio() = default;
    // devicePath is the chip's own path (c_GpioChip1Node), resolved below
    // the root; nullptr with errno.
    virtual std::unique_ptr<GpioChip> openChip(const std::string& devicePath) = 0;
};

// The process-wide GPIO: the one installed with setGpio, else the simulated
// board's when QUELLMAR_BOARD=sim and it was registered, else the
// production form registered with registerGpioFactory (the application
// registers libgpiod's), else one whose every chip fails with ENODEV.
Gpio& gpio();
// Installs a form (not owned); nullptr returns to the default.
void setGpio(Gpio* form);

using GpioFactory = Gpio* (*)();
void registerGpioFactory(GpioFactory factory);
void registerSimGpioFactory(GpioFactory factory);

} // namespace quellmar
