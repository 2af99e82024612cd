/*
 * Plays the R5 idle detector behind two device nodes that share one mutex-guarded model. Ioctls
 * arrive in command(), which applies the module's checks first and the R5's rules second; reads
 * hand out the telemetry record or the latest capture slot while publishing is switched on. Idle
 * reports and captures raise event bits through signal(), which flushEvents() turns into one
 * SIGUSR1 for the registered process. Captures are written into the telemetry device's memory, so
 * that device has to attach itself before publishCapture() or readCapture() can succeed.
 */
#include "simboard/SennicDevices.h"

#include "platform/Clock.h"
#include "simboard/SimBoard.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

namespace quellmar::sim {

namespace {

using namespace quellmar::sennic;

// The weights header the simulated R5 reads: "QGMM", version 1, then the
// components, the features, and where the model data lies in the blob.
constexpr uint32_t c_WeightsMagic = 0x4D4D4751; // "QGMM" little-endian

uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Assembled byte by byte, so neither alignment nor host byte order matters: 51 47 4D 4D gives
// 0x4D4D4751.
uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The field has no guaranteed terminator: "no weights loaded" leaves 7 zero bytes, while a text of
// 24 or more characters is cut and fills it.
void setText(char* errmsg, const char* text)
{
    std::memset(errmsg, 0, c_ErrorTextBytes);
    std::strncpy(errmsg, text, c_ErrorTextBytes);
}

} // namespace

void md5(const uint8_t* data, size_t size, uint8_t digest[16])
{
    static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t k[64];
    // The additive constants are derived, not tabulated: i = 0 gives floor(sin(1) * 2^32) =
    // 0xD76AA478.
    for (int i = 0; i < 64; ++i)
        k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::vector<uint8_t> message(data, data + size);
    message.push_back(0x80);
    // The 8-byte bit length must end a 64-byte chunk. 3 input bytes become 4 with the marker and
    // take 52 zeros; 56 input bytes spill into a second chunk, 128 bytes in all.
    while (message.size() % 64 != 56)
        message.push_back(0);
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        message.push_back(uint8_t(bits >> (8 * i)));
    for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = word(&message[chunk + 4 * i]);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // Summed before the four words change roles, because the next line overwrites a.
            const uint32_t rotated = a + f + k[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + ((rotated << shifts[i]) | (rotated >> (32 - shifts[i])));
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(h[i / 4] >> (8 * (i % 4)));
}

R5IdleModel::R5IdleModel() = default;

// The join happens after the lock is released: the watcher needs the mutex to leave its wait and
// see the flag, so joining under the lock would deadlock.
R5IdleModel::~R5IdleModel()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_StopWatch = true;
    }
    m_WatchWake.notify_all();
    if (m_Watch.joinable())
        m_Watch.join();
}

void R5IdleModel::setIdleAfterSeconds(int seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Negative values count as 0. Switching off leaves the thread running; its looks then just
    // find nothing to report.
    m_IdleAfterSeconds = seconds > 0 ? seconds : 0;
    if (m_IdleAfterSeconds > 0 && !m_Watch.joinable())
        m_Watch = std::thread([this] { watchIdle(); });
}

void R5IdleModel::watchIdle()
{
    // The lock is held except inside wait_for, so each look sees a consistent state and may call
    // signal().
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_StopWatch) {
        m_WatchWake.wait_for(lock, std::chrono::milliseconds(100));
        // The stop flag is tested again because it may have been set during the wait. The seconds
        // are widened before multiplying, as 3 s is already 3000000000 ns, too much for a 32-bit
        // int.
        if (!m_StopWatch && m_IdleAfterSeconds > 0 && m_State == Active && !m_IdleReported &&
            quellmar::clock().nowNs() - m_ActiveSinceNs >= int64_t(m_IdleAfterSeconds) * 1000000000) {
            m_IdleReported = true;
            m_Idle = true;
            // Keeps the reported NLL consistent with the flag: with the threshold at 20 it becomes
            // 35.
            m_Nll = m_NllThreshold + 15.0f;
            signal(c_EventIdle);
        }
        // Counted on every pass, whether or not anything was reported, since awaitWatcherLook()
        // waits for the count and not for an event.
        ++m_Looks;
        m_Looked.notify_all();
    }
    m_Looked.notify_all();
}

void R5IdleModel::awaitWatcherLook()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Watch.joinable())
        return;
    // The watcher waits between its looks, so holding the lock, it is not
    // in the middle of one: the next look begins after this call.
    const uint64_t after = m_Looks + 1;
    // Cuts the watcher's 100 ms wait short. It can proceed once the wait below gives up the mutex;
    // with 7 looks so far, this call returns at the 8th or when the watcher is stopping.
    m_WatchWake.notify_all();
    m_Looked.wait(lock, [&] { return m_Looks >= after || m_StopWatch; });
}

bool R5IdleModel::forceIdle(bool idle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_State != Active)
        return false;
    m_Idle = idle;
    // Puts the NLL on the matching side of the threshold: at 20, idle reads 35 and active reads 5.
    m_Nll = idle ? m_NllThreshold + 15.0f : m_NllThreshold - 15.0f;
    signal(idle ? c_EventIdle : c_EventActive);
    return true;
}

bool R5IdleModel::publishCapture(const std::vector<uint32_t>& bins)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_State != Capture || !m_Device)
        return false;
    // The capture takes the current sequence number and the counter then moves on: the first is
    // number 0 in slot 0 and leaves m_Seq at 1. Slots are reused after c_RingSlots captures.
    m_BufIdx = m_Seq;
    const uint64_t slot = c_RingOffset + c_SlotBytes * (m_BufIdx % c_RingSlots);
    // The slot's bins are all rewritten: missing ones become 0, so nothing of an older capture
    // shows through, and surplus ones are dropped.
    for (unsigned i = 0; i < c_BinWords; ++i)
        m_Device->poke32(slot + 4 * i, i < bins.size() ? bins[i] : 0);
    ++m_Seq;
    m_BufferHeld = true;
    // Raised last, so a process woken by the event finds the slot and index already in place.
    signal(c_EventCaptureReady);
    return true;
}

void R5IdleModel::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

// Stays armed until a command gets as far as the R5: one refused by the module's checks, or timed
// out by a silent R5, does not use it up. An empty text arms nothing.
void R5IdleModel::failNextCommand(const char* text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_NextFailure = text;
}

void R5IdleModel::setNll(float nll)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Nll = nll;
}

// Each getter returns a copy made under the lock, vectors included. Two getters called in a row
// may still straddle a change.
#define QM_R5_GETTER(type, name, expression)                                                                           \
    type R5IdleModel::name() const                                                                                     \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_Mutex);                                                                     \
        return expression;                                                                                             \
    }
QM_R5_GETTER(State, state, m_State)
QM_R5_GETTER(bool, publishing, m_Publish)
QM_R5_GETTER(bool, isIdle, m_Idle)
QM_R5_GETTER(bool, bufferHeld, m_BufferHeld)
QM_R5_GETTER(pid_t, registeredPid, m_Pid)
QM_R5_GETTER(int, weightLoads, m_WeightLoads)
QM_R5_GETTER(std::vector<uint8_t>, weights, m_Weights)
QM_R5_GETTER(int32_t, gainDb, m_GainDb)
QM_R5_GETTER(float, nllThreshold, m_NllThreshold)
QM_R5_GETTER(std::vector<uint8_t>, hysteresis, std::vector<uint8_t>(m_Hysteresis, m_Hysteresis + 3))
QM_R5_GETTER(std::vector<uint32_t>, events, m_Events)
#undef QM_R5_GETTER

void R5IdleModel::holdEvents(bool hold)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With events held, forceIdle(true) and then forceIdle(false) gather 0x200 | 0x400, and the
    // release sends 0x600 once.
    m_HoldEvents = hold;
    if (!hold)
        flushEvents();
}

// The caller holds m_Mutex; taking it here would deadlock.
void R5IdleModel::signal(uint32_t word)
{
    // The module ORs each message's bit into its pending word; its worker
    // sends whatever has gathered as one signal.
    m_PendingEvents |= word;
    if (!m_HoldEvents)
        flushEvents();
}

void R5IdleModel::flushEvents()
{
    // Taken and cleared together, so no bit is sent twice. A release with nothing gathered sends
    // no signal.
    const uint32_t word = m_PendingEvents;
    m_PendingEvents = 0;
    if (word == 0)
        return;
    // Recorded even when no process is registered, so m_Events can hold words that
    // GET_EVENTS_ACCUMULATED does not report.
    m_Events.push_back(word);
    if (m_Pid == 0)
        return;
    // Kept before the signal, as the module does: the process may ask as
    // soon as it has it.
    m_SentEvents |= word;
    union sigval value;
    // The event bits travel as the signal's value, which a SA_SIGINFO handler finds in si_value.
    value.sival_int = static_cast<int>(word);
    ::sigqueue(m_Pid, SIGUSR1, value);
}

int R5IdleModel::r5Failure(char* errmsg, const char* text)
{
    setText(errmsg, text);
    errno = EIO;
    return -1;
}

// Works in two passes. The first switch answers what the module knows by itself and checks the
// arguments of the rest; the second plays the R5. Commands finished in the first pass therefore
// still work while the R5 is silent.
int R5IdleModel::command(SimOpenFile&, unsigned long request, void* argument)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    // The module's own checks come before the R5 is asked.
    switch (request) {
    case c_SetPid: {
        const pid_t pid = pid_t(*static_cast<uint32_t*>(argument));
        // Signal 0 only probes for the process; a refusal for lack of permission still proves that
        // it exists. Zero and negative numbers are turned away because kill() and sigqueue() do
        // not read them as a single process.
        if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) {
            errno = ESRCH;
            return -1;
        }
        m_Pid = pid;
        // A new registration starts without the bits sent to an earlier one.
        m_SentEvents = 0;
        return 0;
    }
    case c_GetEventsAccumulated:
        *static_cast<uint32_t*>(argument) = m_SentEvents;
        // Reading clears the word, so each sent bit is reported once.
        m_SentEvents = 0;
        return 0;
    case c_GetFwStamp: {
        char* stamp = static_cast<char*>(argument);
        // Cleared first and filled with at most 31 characters, so the 32-byte stamp stays
        // terminated.
        std::memset(stamp, 0, 32);
        std::strncpy(stamp, c_FwStamp, 31);
        return 0;
    }
    case c_GetIsIdle:
        *static_cast<uint32_t*>(argument) = m_Idle ? 1 : 0;
        return 0;
    case c_SetState: {
        auto* arg = static_cast<StateArg*>(argument);
        if (arg->state > Active) {
            // The first 24 characters, without a terminator.
            std::memcpy(arg->errmsg, "state_id not user-settable (only 0/1/2 accepted)", c_ErrorTextBytes);
            errno = EINVAL;
            return -1;
        }
        break;
    }
    case c_LoadWeights: {
        // The state first, then the size; neither copies the record back.
        auto* arg = static_cast<LoadWeightsArg*>(argument);
        // Weights cannot be replaced under a capturing or active detector; it has to go back to
        // Dormant first.
        if (m_State != Dormant && m_State != NoWeights) {
            errno = EBUSY;
            return -1;
        }
        // Checked before the second pass, which hashes and copies arg->size bytes.
        if (arg->size < c_WeightsMin || arg->size > c_WeightsMax) {
            errno = EINVAL;
            return -1;
        }
        break;
    }
    case c_SetParam:
    case c_GetParam: {
        auto* arg = static_cast<ParamArg*>(argument);
        if (arg->argsSize > c_ParamArgBytes) {
            errno = EINVAL;
            return -1;
        }
        break;
    }
    case c_GetState:
    case c_BufferDone:
    case c_SetTelemetryPublish:
    case c_ResetIdleDetection:
        break;
    default:
        errno = ENOTTY;
        return -1;
    }
    if (m_Silent) {
        errno = ETIMEDOUT;
        return -1;
    }
    // The R5's answer. Its text is the last 24 bytes of every record.
    const size_t recordSize = (request >> 16) & 0x3FFF;
    char* errmsg = request == c_SetParam || request == c_GetParam
        ? reinterpret_cast<char*>(static_cast<ParamArg*>(argument)->args)
        : static_cast<char*>(argument) + recordSize - c_ErrorTextBytes;
    if (!m_NextFailure.empty()) {
        // Copied before clearing, since the text is still needed for the answer.
        const std::string text = m_NextFailure;
        m_NextFailure.clear();
        return r5Failure(errmsg, text.c_str());
    }
    switch (request) {
    case c_SetState: {
        const auto requested = State(static_cast<StateArg*>(argument)->state);
        // Without weights, Dormant is the one state the R5 accepts.
        if (requested != Dormant && m_Weights.empty())
            return r5Failure(errmsg, "no weights loaded");
        m_State = requested;
        // Leaving Active drops the idle flag without an event. Asking for Active again while
        // Active restarts the idle countdown.
        if (requested != Active)
            m_Idle = false;
        else
            m_ActiveSinceNs = quellmar::clock().nowNs();
        return 0;
    }
    case c_GetState:
        static_cast<StateArg*>(argument)->state = m_State;
        return 0;
    case c_BufferDone:
        m_BufferHeld = false;
        return 0;
    case c_SetTelemetryPublish:
        m_Publish = static_cast<StateArg*>(argument)->state != 0;
        return 0;
    case c_ResetIdleDetection:
        // Clears the flag alone: the NLL keeps its value and no event is sent.
        m_Idle = false;
        return 0;
    case c_LoadWeights: {
        auto* arg = static_cast<LoadWeightsArg*>(argument);
        const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t(arg->data));
        // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
        // check.
        if (word(bytes) != c_WeightsMagic || word(bytes + 16) + uint64_t(word(bytes + 20)) > arg->size)
            return r5Failure(errmsg, "bad weights header");
        uint8_t digest[16];
        md5(bytes, arg->size, digest);
        // The same blob again succeeds without a copy, a count or a change of state.
        if (!m_Weights.empty() && std::memcmp(digest, m_Md5, 16) == 0)
            return 0;
        m_Weights.assign(bytes, bytes + arg->size);
        std::memcpy(m_Md5, digest, 16);
        ++m_WeightLoads;
        // Freshly loaded weights do not start the detector; the caller requests a state
        // afterwards.
        m_State = Dormant;
        return 0;
    }
    case c_SetParam:
    case c_GetParam: {
        auto* arg = static_cast<ParamArg*>(argument);
        const bool set = request == c_SetParam;
        // Values are copied as raw bytes. A new threshold leaves the current NLL and idle flag
        // alone; it takes effect with the next idle or active report.
        switch (arg->id) {
        case GainDb:
            if (set)
                std::memcpy(&m_GainDb, arg->args, 4);
            else
                std::memcpy(arg->args, &m_GainDb, 4);
            return 0;
        case NllThreshold:
            if (set)
                std::memcpy(&m_NllThreshold, arg->args, 4);
            else
                std::memcpy(arg->args, &m_NllThreshold, 4);
            return 0;
        case Hysteresis:
            if (set)
                std::memcpy(m_Hysteresis, arg->args, 3);
            else
                std::memcpy(arg->args, m_Hysteresis, 3);
            return 0;
        default:
            return r5Failure(errmsg, "unknown param");
        }
    }
    }
    errno = ENOTTY;
    return -1;
}

// The caller holds m_Mutex, which is not recursive, so this cannot use the public getters.
Telemetry R5IdleModel::telemetry() const
{
    Telemetry t{};
    t.seq = m_Seq;
    t.bufIdx = m_BufIdx;
    t.isIdle = m_Idle;
    // Simulated time follows the capture count, not a clock: 30 captures give 999990 us.
    t.timestampUs = m_Seq * 33333u;
    t.r5State = m_State;
    t.bufferHeld = m_BufferHeld;
    t.plStatusReg = m_State == Active ? 0x3 : 0x0;
    t.nllBits = floatBits(m_Nll);
    t.weightsLoaded = m_Weights.empty() ? 0 : 1;
    t.nllThresholdBits = floatBits(m_NllThreshold);
    std::memcpy(t.weightsMd5, m_Md5, 16);
    std::strncpy(t.fwBuildStamp, c_FwStamp, sizeof t.fwBuildStamp - 1);
    t.frameStatus = FrameOk;
    t.cineloopIdAtPublish = m_BufIdx;
    return t;
}

ssize_t R5IdleModel::readTelemetry(void* buffer, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Publish) {
        errno = ENODATA;
        return -1;
    }
    const Telemetry t = telemetry();
    // A smaller buffer gets the front of the record. The file position plays no part, so the next
    // read starts at the front again.
    const size_t n = count < sizeof t ? count : sizeof t;
    std::memcpy(buffer, &t, n);
    return ssize_t(n);
}

ssize_t R5IdleModel::readCapture(void* buffer, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Publish) {
        errno = ENODATA;
        return -1;
    }
    if (!m_Device) {
        errno = ENODEV;
        return -1;
    }
    const size_t n = count < c_SlotBytes ? count : c_SlotBytes;
    // Same slot formula as publishCapture(), so this reads the capture published last, or slot 0
    // before the first.
    std::memcpy(buffer, m_Device->memory() + c_RingOffset + c_SlotBytes * (m_BufIdx % c_RingSlots), n);
    return ssize_t(n);
}

void R5IdleModel::released(SimOpenFile& file)
{
    // Any close by the registered process ends the registration, as the
    // module compares the closing thread group with the registered task.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Pid == 0 || file.owner != m_Pid)
        return;
    m_Pid = 0;
    // A detector left running by its process is stopped. The weights, parameters and publish flag
    // survive for the next one.
    if (m_State != Dormant && m_State != LoadWeights && m_State != NoWeights) {
        m_State = Dormant;
        m_Idle = false;
    }
}

SennicTelemetryDevice::SennicTelemetryDevice(std::shared_ptr<R5IdleModel> model)
    : SimDevice(c_TelemetryNode, c_CarveoutBytes)
    , m_Model(std::move(model))
{
    // The model gets a plain pointer back to its device; a shared one would form a cycle that
    // keeps both alive.
    m_Model->attach(this);
}

int SennicTelemetryDevice::onIoctl(SimOpenFile& file, unsigned long request, void* argument)
{
    return m_Model->command(file, request, argument);
}

ssize_t SennicTelemetryDevice::onRead(SimOpenFile&, void* buffer, size_t count)
{
    return m_Model->readTelemetry(buffer, count);
}

void SennicTelemetryDevice::onRelease(SimOpenFile& file)
{
    m_Model->released(file);
}

// SimBoard::mmap asks this first and answers a PROT_WRITE request with EPERM.
bool SennicTelemetryDevice::mapsWritable() const
{
    return false;
}

off_t SennicTelemetryDevice::mapOffset(off_t offset, size_t length)
{
    if (offset != 0) {
        errno = EINVAL;
        return -1;
    }
    return SimDevice::mapOffset(offset, length);
}

// Has no memory of its own (size 0): its reads come from the telemetry device's carve-out through
// the shared model.
SennicAcquDevice::SennicAcquDevice(std::shared_ptr<R5IdleModel> model)
    : SimDevice(c_AcquNode, 0)
    , m_Model(std::move(model))
{
}

ssize_t SennicAcquDevice::onRead(SimOpenFile&, void* buffer, size_t count)
{
    return m_Model->readCapture(buffer, count);
}

// The devices share ownership of the model, so the returned reference stays valid while the board
// keeps either of them.
R5IdleModel& addSennicDevices(SimBoard& board)
{
    auto model = std::make_shared<R5IdleModel>();
    board.addDevice(std::make_shared<SennicTelemetryDevice>(model));
    board.addDevice(std::make_shared<SennicAcquDevice>(model));
    return *model;
}

} // namespace quellmar::sim
