// The R5 idle detector behind /dev/sennic_telemetry and /dev/sennic_acqu:
// its state, parameters, weights (kept with their MD5 digest), the
// telemetry-publish flag, the idle flag, the capture ring in the carve-out
// and the events it sends with SIGUSR1 to the process that registered
// with SET_PID. Commands answer as the module does (EINVAL, EBUSY,
// ENODATA, ETIMEDOUT, ESRCH, or the R5's failure with its text).
//
// The R5's own rules, which the module leaves to it: ACTIVE and CAPTURE
// need weights ("no weights loaded"); the weights blob starts with the
// 24-byte header of docs/IDLE_WEIGHTS.md ("bad weights header"); parameter
// ids other than 1, 2 and 3 are unknown ("unknown param").
#pragma once

#include "platform/SennicIoctl.h"
#include "simboard/SimDevice.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quellmar::sim {

class SennicTelemetryDevice;

class R5IdleModel {
public:
    R5IdleModel();
    ~R5IdleModel();
    R5IdleModel(const R5IdleModel&) = delete;
    R5IdleModel& operator=(const R5IdleModel&) = delete;

    // Test hooks.
    // ACTIVE only: the idle flag set (0x200) or cleared (0x400) as the
    // detector would after its hysteresis; false in any other state.
    bool forceIdle(bool idle);
    // CAPTURE only: the bins go into the next ring slot, the buffer is held
    // and 0x4000 is sent; false in any other state.
    bool publishCapture(const std::vector<uint32_t>& bins);
    // A silent R5: every command then times out (ETIMEDOUT).
    void setSilent(bool silent);
    // The next command fails in the R5 with this text (EIO).
    void failNextCommand(const char* text);
    // The NLL the telemetry reports.
    void setNll(float nll);
    // Events held back as if the module's worker had not run yet; the
    // release sends what gathered as one signal (bits ORed).
    void holdEvents(bool hold);
    // The detector reports an idle probe (as forceIdle(true)) once, when
    // the state has been ACTIVE for that many seconds of the process's
    // clock (quellmar::clock()) since its latest request; 0 switches it
    // off. A watcher thread of the model looks every 100 ms.
    void setIdleAfterSeconds(int seconds);
    // Returns once the watcher has looked at the clock after the call (at
    // once without a watcher): a test that moved the clock on then knows
    // what the detector made of it, without waiting out the 100 ms.
    void awaitWatcherLook();

    sennic::State state() const;
    bool publishing() const;
    bool isIdle() const;
    bool bufferHeld() const;
    pid_t registeredPid() const;
    int weightLoads() const; // copies made (a load of the same digest makes none)
    std::vector<uint8_t> weights() const;
    int32_t gainDb() const;
    float nllThreshold() const;
    std::vector<uint8_t> hysteresis() const;
    // Every event word sent, in order (held events merged into one).
    std::vector<uint32_t> events() const;

    // Device side.
    int command(SimOpenFile& file, unsigned long request, void* argument);
    ssize_t readTelemetry(void* buffer, size_t count);
    ssize_t readCapture(void* buffer, size_t count);
    void released(SimOpenFile& file);
    void attach(SennicTelemetryDevice* device) { m_Device = device; }

    static constexpr const char* c_FwStamp = "sim-r5 2026-07-30 12:17:06";

private:
    int r5Failure(char* errmsg, const char* text);
    void signal(uint32_t word);
    void flushEvents();
    sennic::Telemetry telemetry() const;
    void watchIdle();

    // m_Mutex guards everything below; taken after a device's model lock.
    mutable std::mutex m_Mutex;
    SennicTelemetryDevice* m_Device = nullptr;
    sennic::State m_State = sennic::NoWeights;
    bool m_Publish = false;
    bool m_Idle = false;
    int m_IdleAfterSeconds = 0;
    bool m_IdleReported = false;
    int64_t m_ActiveSinceNs = 0;
    bool m_StopWatch = false;
    std::condition_variable m_WatchWake;
    std::condition_variable m_Looked;
    uint64_t m_Looks = 0; // the watcher's looks so far
    std::thread m_Watch;
    bool m_BufferHeld = false;
    bool m_Silent = false;
    std::string m_NextFailure;
    pid_t m_Pid = 0; // the registered process
    bool m_HoldEvents = false;
    uint32_t m_PendingEvents = 0;
    uint32_t m_SentEvents = 0; // signalled since the last GET_EVENTS_ACCUMULATED
    std::vector<uint8_t> m_Weights;
    uint8_t m_Md5[16] = {};
    int m_WeightLoads = 0;
    int32_t m_GainDb = 0;
    float m_NllThreshold = 20.0f;
    uint8_t m_Hysteresis[3] = {5, 3, 1};
    float m_Nll = 5.0f;
    uint32_t m_Seq = 0;
    uint32_t m_BufIdx = 0;
    std::vector<uint32_t> m_Events;
};

// /dev/sennic_telemetry: commands, telemetry reads and the 0x6000-byte
// carve-out (offset 0 only).
class SennicTelemetryDevice : public SimDevice {
public:
    explicit SennicTelemetryDevice(std::shared_ptr<R5IdleModel> model);
    R5IdleModel& model() { return *m_Model; }

    int onIoctl(SimOpenFile& file, unsigned long request, void* argument) override;
    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override;
    void onRelease(SimOpenFile& file) override;
    off_t mapOffset(off_t offset, size_t length) override;
    // The carve-out is the R5's: user space maps it read-only.
    bool mapsWritable() const override;

private:
    std::shared_ptr<R5IdleModel> m_Model;
};

// /dev/sennic_acqu: the current capture slot per read.
class SennicAcquDevice : public SimDevice {
public:
    explicit SennicAcquDevice(std::shared_ptr<R5IdleModel> model);
    ssize_t onRead(SimOpenFile& file, void* buffer, size_t count) override;

private:
    std::shared_ptr<R5IdleModel> m_Model;
};

class SimBoard;
// Both nodes on one R5 model; returns the model.
R5IdleModel& addSennicDevices(SimBoard& board);

// RFC 1321 digest, for the weights the R5 keeps.
void md5(const uint8_t* data, size_t size, uint8_t digest[16]);

} // namespace quellmar::sim
