// Model state that separate processes on one root share, as they share the
// register memory: a file beside the device's memory file (a memfd without
// a backing directory) holding named slots of plain data. A model keeps the
// state a second program must see (a link that is up, a PLL that is
// locked, a sequencer's state) in its slot instead of in members, so that
// `kestrin -c --keep-running` followed by `pexor -r` in another process
// reads what the first left.
//
// Times in a slot are those of the process that wrote them (its clock may
// be virtual); each is kept with the writer's epoch, and a time of another
// epoch counts as long past (SimStamp, elapsedNs). Processes do not lock each
// other out: the programs that share a board run one after another, as
// they do on the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quellmar::sim {

class SharedState {
public:
    // The state file of devicePath in SimDevice::backingDir(), or a memfd.
    explicit SharedState(const std::string& devicePath);
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    // size bytes under name, the same bytes in every process of the root;
    // null when the file could not be set up or is full. fresh is true when
    // the slot was made now (zero-filled), false when another process (or
    // this one) made it before.
    void* slot(const char* name, size_t size, bool& fresh);

    static constexpr size_t c_FileSize = 1 << 20;

private:
    int m_Fd = -1;
    uint8_t* m_Base = nullptr;
};

// This process's clock epoch: differs between processes.
uint64_t processEpoch();

// A time on quellmar::clock() with the epoch of the process that took it.
struct SimStamp {
    int64_t ns = 0;
    uint64_t epoch = 0;
};
SimStamp stampAt(int64_t ns);
// Nanoseconds from the stamp to nowNs; INT64_MAX (long past) for a stamp of
// another process or none.
int64_t elapsedNs(const SimStamp& stamp, int64_t nowNs);

} // namespace quellmar::sim
