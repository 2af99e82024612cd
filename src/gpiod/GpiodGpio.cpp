/*
 * Puts libgpiod's C handles behind the GpioChip and GpioLine interfaces. Once registerGpiodGpio
 * has run, the factory yields one shared GpiodGpio; its openChip gives a chip, and the chip's
 * line() gives lines to request, read or set, and release. Failures come back as false or a null
 * pointer, while value() and eventFd() pass libgpiod's -1 through.
 */
#include "gpiod/GpiodGpio.h"

#include "platform/Root.h"

#include <cerrno>
#include <gpiod.h>

namespace quellmar {
namespace {

// A line belongs to its chip in libgpiod: the chip frees it on close, so
// the wrapper only releases a request it made.
class GpiodLine : public GpioLine {
public:
    GpiodLine(gpiod_line* line, unsigned offset)
        : m_Line(line)
        , m_Offset(offset)
    {
    }
    // Releasing touches m_Line, which closing the chip frees, so a line must be destroyed before
    // its GpiodChip.
    ~GpiodLine() override { release(); }

    unsigned offset() const override { return m_Offset; }
    bool requestInput(const std::string& consumer) override
    {
        return gpiod_line_request_input(m_Line, consumer.c_str()) == 0;
    }
    bool requestOutput(const std::string& consumer, int value) override
    {
        return gpiod_line_request_output(m_Line, consumer.c_str(), value) == 0;
    }
    bool requestBothEdgesEvents(const std::string& consumer) override
    {
        return gpiod_line_request_both_edges_events(m_Line, consumer.c_str()) == 0;
    }
    void release() override
    {
        // The check lets release() run twice: the destructor after an explicit release finds no
        // request and does nothing.
        if (gpiod_line_is_requested(m_Line))
            gpiod_line_release(m_Line);
    }
    bool isRequested() const override { return gpiod_line_is_requested(m_Line); }
    int value() override { return gpiod_line_get_value(m_Line); }
    bool setValue(int value) override { return gpiod_line_set_value(m_Line, value) == 0; }
    int eventFd() const override
    {
        // libgpiod answers -1 (EPERM) for a line not requested for events.
        return gpiod_line_event_get_fd(m_Line);
    }
    bool readEvent(GpioEvent& event) override
    {
        // Read into a local first, so a failed read leaves the caller's event as it was.
        gpiod_line_event raw{};
        if (gpiod_line_event_read(m_Line, &raw) != 0)
            return false;
        event.edge = raw.event_type == GPIOD_LINE_EVENT_FALLING_EDGE ? GpioEdge::Falling : GpioEdge::Rising;
        // Widened before the multiplication so the product is computed in 64 bits: 2 s and 5 ns
        // give 2000000005.
        event.timestampNs = static_cast<int64_t>(raw.ts.tv_sec) * 1000000000 + raw.ts.tv_nsec;
        return true;
    }

private:
    gpiod_line* m_Line;
    unsigned m_Offset;
};

class GpiodChip : public GpioChip {
public:
    explicit GpiodChip(gpiod_chip* chip)
        : m_Chip(chip)
    {
    }
    ~GpiodChip() override { gpiod_chip_close(m_Chip); }

    std::unique_ptr<GpioLine> line(unsigned offset) override
    {
        gpiod_line* line = gpiod_chip_get_line(m_Chip, offset);
        if (!line)
            return nullptr;
        return std::make_unique<GpiodLine>(line, offset);
    }

private:
    gpiod_chip* m_Chip;
};

} // namespace

std::unique_ptr<GpioChip> GpiodGpio::openChip(const std::string& devicePath)
{
    gpiod_chip* chip = gpiod_chip_open(rootPath(devicePath).c_str());
    if (!chip)
        return nullptr;
    return std::make_unique<GpiodChip>(chip);
}

void registerGpiodGpio()
{
    registerGpioFactory([]() -> Gpio* {
        // Built on the first call and kept until the program ends; callers share it and must not
        // delete it.
        static GpiodGpio form;
        return &form;
    });
}

} // namespace quellmar
