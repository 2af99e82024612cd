#include "platform/Gpio.h"

#include "platform/DeviceIo.h"

#include <atomic>
#include <cerrno>

namespace quellmar {
namespace {

// Without a production form (a tool that never registered one) no chip is
// there, which is also what a board without GPIO would answer.
class NoGpio : public Gpio {
public:
    std::unique_ptr<GpioChip> openChip(const std::string&) override
    {
        errno = ENODEV;
        return nullptr;
    }
};

std::atomic<Gpio*> g_Installed{nullptr};
std::atomic<GpioFactory> g_Production{nullptr};
std::atomic<GpioFactory> g_Sim{nullptr};

} // namespace

Gpio& gpio()
{
    if (Gpio* form = g_Installed.load())
        return *form;
    if (simBoardRequested()) {
        if (GpioFactory factory = g_Sim.load())
            return *factory();
    }
    if (GpioFactory factory = g_Production.load())
        return *factory();
    static NoGpio none;
    return none;
}

void setGpio(Gpio* form)
{
    g_Installed.store(form);
}

void registerGpioFactory(GpioFactory factory)
{
    g_Production.store(factory);
}

void registerSimGpioFactory(GpioFactory factory)
{
    g_Sim.store(factory);
}

} // namespace quellmar
