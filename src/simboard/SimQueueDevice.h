// A simulated node that hands out data as it arrives: every open file has
// its own queue, push() appends to the queue of each open file and marks it
// readable, a read takes what is queued (a short read when less is there)
// and clears the mark once the queue is empty. With nothing queued a read
// fails with EAGAIN; a reader waits with poll first, as on an input device
// or the R5 exchange. Records (an input_event, a message) stay whole when
// the reader asks for whole records. Writes are kept for the test.
#pragma once

#include "simboard/SimDevice.h"

#include <map>
#include <string>

namespace quellmar::sim {

class SimQueueDevice : public SimDevice {
public:
    explicit SimQueueDevice(std::string devicePath);

    // Queues bytes for every file open now; returns how many got them.
    int push(const std::string& bytes);
    // Everything written to the node so far, in order.
    std::string written();

    int onOpen(SimOpenFile& file) override;
    void onRelease(SimOpenFile& file) override;
    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override;
    ssize_t onWrite(SimOpenFile& file, const void* buffer, size_t count) override;

private:
    // Under the model lock (mutex()), like every model state.
    std::map<SimOpenFile*, std::string> m_Queues;
    std::string m_Written;
};

} // namespace quellmar::sim
