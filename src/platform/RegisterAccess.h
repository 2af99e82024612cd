// Register loads and stores into mapped register windows, one bus access
// each. Without a bus installed they are plain volatile accesses; the
// simulated board installs a bus so that its models see every access.
#pragma once

#include <cstdint>

namespace quellmar {

// Receives the register accesses once installed: each inline function below calls the method of
// its own width and direction with the address it was given. The bus then decides what the access
// does; the address is not dereferenced here.
class RegisterBus {
public:
    virtual ~RegisterBus() = default;
    virtual uint8_t read8(const volatile void* address) = 0;
    virtual uint16_t read16(const volatile void* address) = 0;
    virtual uint32_t read32(const volatile void* address) = 0;
    virtual uint64_t read64(const volatile void* address) = 0;
    virtual void write8(volatile void* address, uint8_t value) = 0;
    virtual void write16(volatile void* address, uint16_t value) = 0;
    virtual void write32(volatile void* address, uint32_t value) = 0;
    virtual void write64(volatile void* address, uint64_t value) = 0;
};

// Asked again at each access, so a bus set between two accesses sees the second one.
RegisterBus* registerBus();
void setRegisterBus(RegisterBus* bus); // not owned; nullptr for direct access

inline uint8_t regRead8(const volatile void* a)
{
    // Fetched once, so the test and the call use the same pointer even if the bus is replaced in
    // between.
    RegisterBus* bus = registerBus();
    return bus ? bus->read8(a) : *static_cast<const volatile uint8_t*>(a);
}
inline uint16_t regRead16(const volatile void* a)
{
    RegisterBus* bus = registerBus();
    return bus ? bus->read16(a) : *static_cast<const volatile uint16_t*>(a);
}
inline uint32_t regRead32(const volatile void* a)
{
    RegisterBus* bus = registerBus();
    // volatile keeps the compiler from dropping, merging or reusing the load. The address must be
    // aligned for the width, here a multiple of 4.
    return bus ? bus->read32(a) : *static_cast<const volatile uint32_t*>(a);
}
inline uint64_t regRead64(const volatile void* a)
{
    RegisterBus* bus = registerBus();
    return bus ? bus->read64(a) : *static_cast<const volatile uint64_t*>(a);
}
inline void regWrite8(volatile void* a, uint8_t v)
{
    RegisterBus* bus = registerBus();
    if (bus)
        bus->write8(a, v);
    else
        *static_cast<volatile uint8_t*>(a) = v;
}
inline void regWrite16(volatile void* a, uint16_t v)
{
    RegisterBus* bus = registerBus();
    if (bus)
        bus->write16(a, v);
    else
        *static_cast<volatile uint16_t*>(a) = v;
}
// A read-modify-write is no single access: MappedWindow::set32 reaches the bus as a read32
// followed by a write32.
inline void regWrite32(volatile void* a, uint32_t v)
{
    RegisterBus* bus = registerBus();
    if (bus)
        bus->write32(a, v);
    else
        *static_cast<volatile uint32_t*>(a) = v;
}
inline void regWrite64(volatile void* a, uint64_t v)
{
    RegisterBus* bus = registerBus();
    if (bus)
        bus->write64(a, v);
    else
        *static_cast<volatile uint64_t*>(a) = v;
}

} // namespace quellmar
