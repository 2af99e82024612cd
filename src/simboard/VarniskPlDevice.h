// /dev/varnisk_pl of the simulated board: the IP's 16 MiB register space
// with its block models (PlBlockModel.h), the task registration and the
// kernel side of the interrupt path: the pending word is read, acknowledged
// and sent to the registered task as SIGUSR1 through sigqueue.
#pragma once

#include "simboard/PlBlockModel.h"
#include "simboard/SharedState.h"
#include "simboard/SimDevice.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quellmar::sim {

class VarniskPlDevice : public SimDevice {
public:
    VarniskPlDevice();

    // The model state shared between processes, beside the register memory.
    SharedState& sharedState() { return m_Shared; }

    // Adds a block model; false when its range leaves the space or overlaps
    // a model already added.
    bool addModel(std::shared_ptr<PlBlockModel> model);
    PlBlockModel* model(const std::string& name) const;
    template <typename T>
    T* modelAs() const
    {
        for (const auto& m : m_Models)
            if (auto* typed = dynamic_cast<T*>(m.get()))
                return typed;
        return nullptr;
    }
    // Every model back to power-on, memory cleared, faults and registration
    // kept.
    void reset();

    // The interrupt line fired: the kernel's handler and worker. Reads the
    // host block's pending word, acknowledges it and signals the word.
    // Called by the host model when pending & enable becomes non-zero.
    void serviceInterrupt();
    // Sends a word as the kernel worker does (SIGUSR1 to the registered
    // task, or dropped without one).
    void signalWord(uint32_t word);

    // Registration made with REGISTER_TASK_IOCTL (0 when none).
    pid_t registeredPid() const;
    int signalsSent() const;
    int wordsDropped() const;
    uint32_t lastSignalledWord() const;

    // Every value written to the register at offset (any width, through a
    // mapping) from now on, in order: the words the code under test wrote,
    // whatever a model made of them.
    void recordWrites(uint64_t offset);
    std::vector<uint64_t> writesTo(uint64_t offset) const;

    // Faults a test switches on.
    void failMapAt(uint64_t offset)
    {
        auto l = lockModel();
        m_FailMap.insert(offset);
    }
    void clearMapFaults()
    {
        auto l = lockModel();
        m_FailMap.clear();
    }
    // The next REGISTER_TASK_IOCTL fails with this errno (0: none).
    void failNextRegister(int error)
    {
        auto l = lockModel();
        m_FailRegister = error;
    }
    // Answer IRQ_ACCUMULATED_IOCTL like a kernel without it (EPERM).
    void setAccumulatedSupported(bool on)
    {
        auto l = lockModel();
        m_AccumulatedSupported = on;
    }

    // SimDevice
    void onRelease(SimOpenFile& file) override;
    int onIoctl(SimOpenFile& file, unsigned long request, void* argument) override;
    off_t mapOffset(off_t offset, size_t length) override;
    void onRegRead(uint64_t offset, unsigned width) override;
    uint64_t onRegLoad(uint64_t offset, unsigned width) override;
    void onRegWrite(uint64_t offset, unsigned width, uint64_t value) override;

    std::unique_lock<ModelMutex> lockModel() { return std::unique_lock<ModelMutex>(mutex()); }

private:
    // Runs under the model lock; runs of accesses mostly stay in one block
    // (or in one stretch of plain memory between blocks), so the range of
    // the last answer is tried first, inline.
    PlBlockModel* findModel(uint64_t offset) const
    {
        if (offset >= m_LastBase && offset < m_LastEnd)
            return m_LastModel;
        return searchModel(offset);
    }
    PlBlockModel* searchModel(uint64_t offset) const;

    SharedState m_Shared;
    std::vector<std::shared_ptr<PlBlockModel>> m_Models;
    // Cache of findModel, under the model lock: the last answer (a model or
    // nullptr for plain memory) and the range it holds for, so a run of
    // accesses costs two compares. Empty until the first search and after
    // addModel.
    mutable PlBlockModel* m_LastModel = nullptr;
    mutable uint64_t m_LastBase = 0;
    mutable uint64_t m_LastEnd = 0;
    std::map<uint64_t, std::vector<uint64_t>> m_Recorded;
    std::set<uint64_t> m_FailMap;
    int m_FailRegister = 0;
    bool m_AccumulatedSupported = true;
    const SimOpenFile* m_RegisteredFile = nullptr;
    pid_t m_RegisteredPid = 0;
    uint32_t m_Accumulated = 0;
    uint32_t m_LastWord = 0;
    int m_SignalsSent = 0;
    int m_WordsDropped = 0;
};

} // namespace quellmar::sim
