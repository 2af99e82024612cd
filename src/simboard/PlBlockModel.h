// The hook through which a model of one programmable-logic block joins the
// simulated register space of /dev/varnisk_pl.
//
// The register space is one 16 MiB memory (VarniskPlDevice). Every mapping
// of it, whatever its offset, aliases the same bytes, so the beam former's
// long window and the front-end window see one register at one address.
// A block model claims a byte range [base, base + size) of that space; the
// device hands it every 8/16/32/64-bit access that starts in its range:
//
//   onRead(offset, width)   before the load; the model may update memory
//                           (poke) so the load returns its current value
//   onWrite(offset, width, value)
//                           instead of the store; call storeWrite() (or
//                           poke) for the bytes the write should change
//   load(offset, width)     the value the load returns: onRead, then the
//                           memory; a model whose reads answer something
//                           other than what is stored overrides it
//
// Offsets are offsets in the whole register space (0x200000 is the first
// word of the scan sequencer), not in the block, so a model reads the
// numbers of the register tables as they stand. Accesses outside every
// model's range are plain memory.
//
// Adding a model (front-end SPI, transmit SPI, PLL, LVDS, ...):
//   1. derive from PlBlockModel in a file of its own under src/simboard/,
//      give name(), base() and size(), override onRead/onWrite;
//   2. add it with VarniskPlDevice::addModel() (ranges must not overlap:
//      addModel refuses an overlapping model and returns false). Models for
//      registers inside the beam former's window (0x100000..0x1F0018) claim
//      their own sub-ranges; the beam-former model, when there is one,
//      claims only what is left;
//   3. register it in addVarniskDevices() (VarniskBoard.cpp) so the desktop
//      board has it, and expose test switches on the model itself (every
//      error path a test must reach gets a switch).
// The device's mutex (SimDevice::mutex()) is held during every callback and
// every test hook of the device, so a model needs no lock of its own as
// long as its test switches lock it too (use lock()).
#pragma once

#include "simboard/SimDevice.h"

#include <cstdint>
#include <mutex>
#include <type_traits>

namespace quellmar::sim {

class VarniskPlDevice;

class PlBlockModel {
public:
    virtual ~PlBlockModel() = default;

    virtual const char* name() const = 0;
    virtual uint64_t base() const = 0;
    virtual uint64_t size() const = 0;

    virtual void onRead(uint64_t offset, unsigned width);
    virtual void onWrite(uint64_t offset, unsigned width, uint64_t value);
    virtual uint64_t load(uint64_t offset, unsigned width);
    // Back to the power-on state (VarniskPlDevice::reset()).
    virtual void reset() { }
    // Called once when the model joins the device, before any reset: a
    // model with state other processes must see takes its slot here
    // (sharedSlot).
    virtual void attach() { }

    bool contains(uint64_t offset) const { return offset >= base() && offset < base() + size(); }

protected:
    friend class VarniskPlDevice;
    // Plain memory of the register space.
    uint32_t peek32(uint64_t offset) const;
    uint64_t peek(uint64_t offset, unsigned width) const;
    void poke32(uint64_t offset, uint32_t value);
    void storeWrite(uint64_t offset, unsigned width, uint64_t value);
    std::unique_lock<ModelMutex> lock() const;
    // The model's state shared with the other processes of the root
    // (SharedState.h), or local when there is no shared file; a slot made
    // now starts as a default State.
    template <typename State>
    State* sharedSlot(State& local)
    {
        static_assert(std::is_trivially_copyable<State>::value, "shared state is plain data");
        bool fresh = false;
        auto* slot = static_cast<State*>(sharedSlotBytes(sizeof(State), fresh));
        if (!slot)
            return &local;
        if (fresh)
            *slot = State();
        return slot;
    }
    void* sharedSlotBytes(size_t size, bool& fresh);
    VarniskPlDevice* pl() const { return m_Pl; }

private:
    VarniskPlDevice* m_Pl = nullptr;
};

} // namespace quellmar::sim
