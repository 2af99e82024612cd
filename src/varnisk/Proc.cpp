/*
 * Controls the processing block's registers and the idle detection that runs on the R5. Registers
 * go through the mapped window; detector commands go through sendR5Cmd as ioctls on the telemetry
 * node, and telemetry snapshots and captures are read from two device nodes. Only the register
 * mapping decides whether the object is valid: without the telemetry node the detector calls fail,
 * and the register functions still work. IdleWeightsLoader, run at the end of the constructor,
 * passes the weights file to the detector.
 */
#include "varnisk/Proc.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/Resources.h"
#include "platform/DeviceIo.h"
#include "platform/SennicIoctl.h"
#include "platform/pl/ImageBlocks.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/ProcProfile.h"
#include "varnisk/RegDump.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pr = quellmar::pl::proc;
namespace sn = quellmar::sennic;

namespace {

// One warning per run of failing telemetry reads, for the whole process.
std::atomic<bool> g_TelemetryReadFailureReported{false};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Builds a log record that carries the caller's location, so a failed command is reported where it
// was requested and not in sendR5Cmd.
qlog::RecordStream logAt(qlog::Severity severity, const CallerLocation& location)
{
    return qlog::RecordStream(qlog::c_MainInstance, severity, location.function, size_t(location.line), location.file);
}

// The text is a fixed-size field that may be full to its last byte, so it is read by length and
// then cut at the first NUL, if there is one.
QString errorText(const char* text)
{
    QString s = QString::fromLatin1(text, int(sn::c_ErrorTextBytes));
    const int nul = s.indexOf(QChar('\0'));
    return nul < 0 ? s : s.left(nul);
}

} // namespace

// Needs a controller with a BeFo and gives null otherwise, or when the registers cannot be mapped.
// The new object is a child of ctrl, whose capture signal it passes on as its own.
Proc* Proc::create(int fd, CtrlVarnisk* ctrl)
{
    if (!ctrl || !ctrl->getBeFo())
        return nullptr;
    auto* object = new Proc(fd, ctrl->getBeFo(), ctrl);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    connect(ctrl, &CtrlVarnisk::notifyIdleCaptureReady, object, &Proc::notifyIdleCaptureReady);
    return object;
}

QString Proc::weightsFile()
{
    return Quellmar::resourcePath(QStringLiteral("/bin-data/gmm_weights.bin"));
}

Proc::Proc(int fd, BeFo* befo, QObject* parent)
    : QObject(parent)
    , m_BeFo(befo)
{
    m_Valid = m_Window.map(fd, pr::c_Offset, pr::c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap processing memory!";
    // Bins read before the first fetch are therefore 0.
    std::memset(m_CaptureBuffer, 0, sizeof m_CaptureBuffer);

    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int telemetry = io.open(sn::c_TelemetryNode, O_RDWR | O_CLOEXEC);
    if (telemetry < 0) {
        LOGE << "Could not open /dev/sennic_telemetry (errno=" << errno
             << "); idle capture will use legacy direct-PL path.";
        return;
    }
    // This node serves only fetchIdleCaptureBuffer; if it cannot be opened, commands and telemetry
    // still work.
    const int acqu = io.open(sn::c_AcquNode, O_RDONLY | O_CLOEXEC);
    if (acqu < 0)
        LOGE << "Could not open /dev/sennic_acqu (errno=" << errno
             << "); telemetry available but bin_matrix capture disabled.";
    uint32_t pid = uint32_t(::getpid());
    if (io.ioctl(telemetry, sn::c_SetPid, &pid) != 0)
        LOGE << "SET_PID failed: " << errnoText(errno);
    // Must be set before the weights are loaded below, because sendR5Cmd refuses to run without
    // this descriptor.
    m_TelemetryFd = telemetry;
    m_AcquFd = acqu;

    char stamp[32] = {};
    if (io.ioctl(m_TelemetryFd, sn::c_GetFwStamp, stamp) != 0) {
        LOGE << "GET_FW_STAMP failed (errno=" << errno << ")";
    } else {
        // Ends the text within the buffer even if the driver filled all 32 bytes.
        stamp[31] = '\0';
        LOGI << "R5_1 firmware build stamp: \"" << stamp << "\"";
    }
    // A failed load is only logged and does not make the object invalid.
    if (IdleWeightsLoader().loadAndPush(weightsFile(), this))
        LOGI << "Successfully loaded GMM coefficient in to R5";
    else
        LOGE << "Failed to load GMM coefficients";
}

Proc::~Proc()
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    if (m_MatrixMap) {
        io.munmap(m_MatrixMap, sn::c_CarveoutBytes);
        m_MatrixMap = nullptr;
    }
    if (m_MatrixFd >= 0) {
        io.close(m_MatrixFd);
        m_MatrixFd = -1;
    }
    if (m_TelemetryFd >= 0) {
        // The detector is put to sleep while the telemetry descriptor is still open, since the
        // command travels through it.
        if (!setIdleDetState(Sennic::SENNIC_STATE_DORMANT))
            LOGE << "Failed to set R5 dormant!";
        io.close(m_TelemetryFd);
        m_TelemetryFd = -1;
    }
    if (m_AcquFd >= 0) {
        io.close(m_AcquFd);
        m_AcquFd = -1;
    }
}

void Proc::setScanLineWriteEnable(bool enable)
{
    if (enable)
        m_Window.set32(pr::c_Debug, pr::c_DebugScanLineWrite);
    else
        m_Window.clear32(pr::c_Debug, pr::c_DebugScanLineWrite);
}

bool Proc::isScanLineWriteEnable() const
{
    return m_Window.read32(pr::c_Debug) & pr::c_DebugScanLineWrite;
}

// The path for detector commands. record must be a structure that ends with the error text field,
// and size its full size, because the text is found by counting back from the end. On failure that
// text is logged together with the system error.
bool Proc::sendR5Cmd(IdleDetCmd cmd, void* record, unsigned long size, const CallerLocation& location)
{
    const QString name = Quellmar::enumToString(cmd);
    if (m_TelemetryFd < 0) {
        logAt(qlog::error, location) << name << ": fd not open";
        return false;
    }
    if (quellmar::deviceIo().ioctl(m_TelemetryFd, static_cast<unsigned long>(cmd), record) >= 0)
        return true;
    // Saved at once, because the logging calls that follow may change errno.
    const int error = errno;
    const char* text = static_cast<const char*>(record) + size - sn::c_ErrorTextBytes;
    logAt(qlog::error, location) << name << " failed: " << errnoText(error) << QString::fromUtf8(" \u2014 R5: \"")
                                 << errorText(text) << "\"";
    return false;
}

bool Proc::setIdleDetState(Sennic::sennic_state state, const CallerLocation& location)
{
    sn::StateArg arg{};
    arg.state = uint32_t(state);
    return sendR5Cmd(IdleDetCmd::SetState, &arg, sizeof arg, location);
}

// On failure state keeps the caller's value.
bool Proc::getIdleDetState(Sennic::sennic_state& state)
{
    sn::StateArg arg{};
    if (!sendR5Cmd(IdleDetCmd::GetState, &arg, sizeof arg))
        return false;
    state = Sennic::sennic_state(arg.state);
    return true;
}

bool Proc::setIdleDetectionEnabled(const bool& enb)
{
    return setIdleDetState(enb ? Sennic::SENNIC_STATE_ACTIVE : Sennic::SENNIC_STATE_DORMANT);
}

bool Proc::enableIdleDetection()
{
    return setIdleDetectionEnabled(true);
}

bool Proc::disableIdleDetection()
{
    return setIdleDetectionEnabled(false);
}

// Carries a parameter of size bytes in either direction: in is copied into the record before the
// command, out is filled from it only after success. size must not exceed the record's args field,
// as neither copy checks it.
bool Proc::sendParam(IdleDetCmd cmd, uint32_t id, const void* in, void* out, uint32_t size,
                     const CallerLocation& location)
{
    sn::ParamArg arg{};
    arg.id = id;
    arg.argsSize = size;
    if (in)
        std::memcpy(arg.args, in, size);
    if (!sendR5Cmd(cmd, &arg, sizeof arg, location))
        return false;
    if (out)
        std::memcpy(out, arg.args, size);
    return true;
}

bool Proc::setIdleDetGainDb(int db)
{
    const int32_t value = db;
    return sendParam(IdleDetCmd::SetParam, sn::GainDb, &value, nullptr, 4, CallerLocation::current());
}

// Reads into a local 32-bit value, so db changes only on success.
bool Proc::getIdleDetGainDb(int& db)
{
    int32_t value = 0;
    if (!sendParam(IdleDetCmd::GetParam, sn::GainDb, nullptr, &value, 4, CallerLocation::current()))
        return false;
    db = value;
    return true;
}

bool Proc::setIdleDetNllThreshold(float threshold)
{
    return sendParam(IdleDetCmd::SetParam, sn::NllThreshold, &threshold, nullptr, 4, CallerLocation::current());
}

bool Proc::getIdleDetNllThreshold(float& threshold)
{
    return sendParam(IdleDetCmd::GetParam, sn::NllThreshold, nullptr, &threshold, 4, CallerLocation::current());
}

// The three values travel as three consecutive bytes, in the order that getIdleDetHysteresis
// unpacks.
bool Proc::setIdleDetHysteresis(uint8_t idle, uint8_t anatomy, uint8_t third)
{
    const uint8_t values[3] = {idle, anatomy, third};
    return sendParam(IdleDetCmd::SetParam, sn::Hysteresis, values, nullptr, 3, CallerLocation::current());
}

bool Proc::getIdleDetHysteresis(uint8_t& idle, uint8_t& anatomy, uint8_t& third)
{
    uint8_t values[3] = {};
    if (!sendParam(IdleDetCmd::GetParam, sn::Hysteresis, nullptr, values, 3, CallerLocation::current()))
        return false;
    idle = values[0];
    anatomy = values[1];
    third = values[2];
    return true;
}

// The detector takes the values only as a set, so changing one frame count sends both stored
// counts again, with the third value fixed at 1.
bool Proc::pushIdleDetHysteresis()
{
    return setIdleDetHysteresis(m_FramesIdle, m_FramesAnatomy, 1);
}

// Counts have to lie in 0..255, since only the low byte is kept: 300 would become 44. The count is
// stored before the push, so after a failed push the next one sends it again.
bool Proc::setIdleDetectionFramesIdle(const int& cnt)
{
    m_FramesIdle = uint8_t(cnt & 0xFF);
    return pushIdleDetHysteresis();
}

bool Proc::setIdleDetectionFramesAnatomy(const int& cnt)
{
    m_FramesAnatomy = uint8_t(cnt & 0xFF);
    return pushIdleDetHysteresis();
}

bool Proc::resetIdleDetection()
{
    sn::ErrorArg arg{};
    return sendR5Cmd(IdleDetCmd::ResetIdleDetection, &arg, sizeof arg);
}

// The record carries only the address and size of the data, so the buffer must stay alive until
// the call returns.
bool Proc::r5LoadWeights(const void* data, unsigned long size)
{
    sn::LoadWeightsArg arg{};
    arg.size = uint32_t(size);
    arg.reserved = 0;
    arg.data = uint64_t(reinterpret_cast<uintptr_t>(data));
    return sendR5Cmd(IdleDetCmd::LoadWeights, &arg, sizeof arg);
}

bool Proc::setPublish(bool on)
{
    sn::StateArg arg{};
    arg.state = on ? 1 : 0;
    return sendR5Cmd(IdleDetCmd::SetTelemetryPublish, &arg, sizeof arg);
}

// Counts the users of telemetry publishing. The command is sent when publishing is not yet on; if
// it fails, m_Publishing stays false and the next request tries again, while the request is
// counted either way. The mutex is held during the command, so on and off commands cannot overtake
// each other.
void Proc::requestIdleDetTelemetryPublish()
{
    std::lock_guard<std::mutex> lock(m_PublishMutex);
    if (!m_Publishing)
        m_Publishing = setPublish(true);
    ++m_PublishCount;
}

void Proc::releaseIdleDetTelemetryPublish()
{
    std::lock_guard<std::mutex> lock(m_PublishMutex);
    // A release without a request is logged and leaves the count at 0, so it cannot cancel a later
    // request.
    if (m_PublishCount < 1) {
        LOGE << "Failed to release publish-enable: no matching request";
        m_PublishCount = 0;
        return;
    }
    // True only for the last user: with two requests, the first release just lowers the count to 1
    // and publishing goes on.
    if (m_PublishCount-- == 1) {
        setPublish(false);
        m_Publishing = false;
    }
}

int Proc::publishRequests() const
{
    std::lock_guard<std::mutex> lock(m_PublishMutex);
    return m_PublishCount;
}

// Takes one whole telemetry record or fails; out is written only after a complete read.
bool Proc::getIdleDetTelemetry(IdleDetTelemetry& out) const
{
    if (m_TelemetryFd < 0)
        return false;
    sn::Telemetry raw{};
    const ssize_t n = quellmar::deviceIo().read(m_TelemetryFd, &raw, sizeof raw);
    if (n != ssize_t(sizeof raw)) {
        // A short read does not set errno, so an old value must not be reported as its cause.
        const int error = n < 0 ? errno : 0;
        // exchange returns the previous flag, so of several failures in a row only the first is
        // logged. The next good read clears the flag.
        if (g_TelemetryReadFailureReported.exchange(true))
            return false;
        LOGW << "Telemetry read failed: short read (n=" << n << ", expected=" << sizeof raw << ", errno=" << error
             << " \"" << (error ? errnoText(error) : QString()) << "\")";
        return false;
    }
    out.state = raw.r5State;
    out.bufferHeld = raw.bufferHeld != 0;
    // Status bits: 2-0 acquisition state, 4 and 5 the free flags, 16 the interrupt. Example:
    // 0x10031 is state 1, both buffers free, interrupt set.
    out.plAcqState = uint8_t(raw.plStatusReg & 0x7);
    out.plFree0 = raw.plStatusReg & (1u << 4);
    out.plFree1 = raw.plStatusReg & (1u << 5);
    out.plIrq = raw.plStatusReg & (1u << 16);
    out.isIdle = raw.isIdle != 0;
    out.weightsLoaded = raw.weightsLoaded != 0;
    out.frameStatus = raw.frameStatus;
    // The record holds the floats as raw 32-bit patterns, so they are copied bytewise; an
    // assignment would convert the integer's value instead.
    std::memcpy(&out.nll, &raw.nllBits, 4);
    std::memcpy(&out.nllThreshold, &raw.nllThresholdBits, 4);
    std::memcpy(out.weightsMd5, raw.weightsMd5, 16);
    std::memcpy(out.fwBuildStamp, raw.fwBuildStamp, 31);
    out.fwBuildStamp[31] = '\0';
    out.seq = raw.seq;
    out.timestampUs = raw.timestampUs;
    out.bufIdx = raw.bufIdx;
    out.cineloopId = raw.cineloopIdAtPublish;
    g_TelemetryReadFailureReported = false;
    return true;
}

// False also stands for "not known": no descriptor, or a failed request.
bool Proc::isIdleDetected() const
{
    if (m_TelemetryFd < 0)
        return false;
    uint32_t idle = 0;
    if (quellmar::deviceIo().ioctl(m_TelemetryFd, sn::c_GetIsIdle, &idle) != 0) {
        LOGE << "GET_IS_IDLE failed: " << errnoText(errno);
        return false;
    }
    return idle != 0;
}

// Succeeds only when the whole buffer was read. After a short read the buffer may mix old and new
// bins, so its contents count only when this returns true.
bool Proc::fetchIdleCaptureBuffer()
{
    if (m_AcquFd < 0)
        return false;
    const ssize_t n = quellmar::deviceIo().read(m_AcquFd, m_CaptureBuffer, sizeof m_CaptureBuffer);
    if (n == ssize_t(sizeof m_CaptureBuffer))
        return true;
    LOGE << "read /dev/sennic_acqu returned " << n << " (errno=" << errno << ")";
    return false;
}

// Tells the detector that the buffer is done with. The local copy is not touched, so the bin
// readers keep working; a failure is only logged.
void Proc::releaseIdleCapture()
{
    sn::ErrorArg arg{};
    sendR5Cmd(IdleDetCmd::BufferDone, &arg, sizeof arg);
}

// Columns wrap around in both directions: -1 is the last column and c_BinColumns is column 0. The
// second addition and modulo are needed because % keeps the sign of a negative column. Rows do not
// wrap, so row must lie inside the buffer.
uint32_t Proc::readIdleCaptureBin(int col, int row) const
{
    return m_CaptureBuffer[row * c_BinColumns + ((col % c_BinColumns) + c_BinColumns) % c_BinColumns];
}

unsigned Proc::readIdleCaptureBinSum(int col, int row) const
{
    return readIdleCaptureBin(col, row) & sn::c_BinSumMask;
}

// A bin word holds the sum in its low bits and the count above it, so the shift alone isolates the
// count.
int Proc::readIdleCaptureBinCount(int col, int row) const
{
    return int(readIdleCaptureBin(col, row) >> sn::c_BinCountShift);
}

// Maps the carveout on the first call and keeps it for later ones. The pointer leads into live
// shared memory, not a copy, and is valid until the destructor unmaps it. Null means that opening
// or mapping failed; the next call tries again.
const volatile uint32_t* Proc::getIdleBinMatrixPtr(int slot)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    if (!m_MatrixMap) {
        if (m_MatrixFd < 0) {
            m_MatrixFd = io.open(sn::c_TelemetryNode, O_RDONLY | O_CLOEXEC);
            if (m_MatrixFd < 0) {
                LOGE << "open idle detection telemetry fd failed: " << errnoText(errno);
                return nullptr;
            }
        }
        void* map = io.mmap(nullptr, sn::c_CarveoutBytes, PROT_READ, MAP_SHARED, m_MatrixFd, 0);
        if (map == MAP_FAILED) {
            LOGE << "mmap idle detection carveout failed: " << errnoText(errno);
            // Closed and reset so that the next call starts from a fresh open.
            io.close(m_MatrixFd);
            m_MatrixFd = -1;
            return nullptr;
        }
        m_MatrixMap = map;
    }
    // The ring has four slots and the index wraps: slot 5 gives slot 1.
    return reinterpret_cast<const volatile uint32_t*>(static_cast<const uint8_t*>(m_MatrixMap) + sn::c_RingOffset +
                                                      sn::c_SlotBytes * unsigned(slot & 3));
}

void Proc::logIdleCaptureDebug() const
{
    const uint32_t reg = m_Window.read32(pr::c_IdleCaptureStatus);
    if (!qlog::isEnabled(qlog::c_MainInstance, qlog::debug))
        return;
    // Eight entries, one for each value of the 3-bit state, so the index cannot run past the
    // table.
    static const char* const c_States[] = {"OFF", "SKIP", "IDLE", "ACTIVE", "EOF_PEND", "EOF_PEND_SKIP", "?", "?"};
    const unsigned acq = reg & 0x7;
    LOGD << "IdleCapture status: reg=0x" << QString::number(reg, 16) << " acq=" << c_States[acq] << "(" << acq << ")"
         << " free=" << ((reg >> 4) & 0x3) << " enb=" << ((reg >> 8) & 0x3) << " irq=" << ((reg >> 16) & 1);
}

// Each row is a name, a byte offset and a number of 32-bit words. ProcCfg, for example, has 256
// words: 32 profiles of 32 bytes.
void Proc::dump(QTextStream& stream, int indent, int width)
{
    static const WindowRow c_Registers[] = {
        {"IMemMx", 0x00010, 1},         {"IMemMy", 0x00014, 1},           {"IMemMxExtFOV", 0x00018, 1},
        {"IMemMxMMode", 0x0001C, 1},    {"IMemMyMMode", 0x00020, 1},      {"EnhanceCtrl", 0x00040, 1},
        {"EnhanceReject", 0x00044, 1},  {"LatFiltCtrl", 0x00050, 1},      {"PersFiltCtrl", 0x00060, 1},
        {"PersFiltCMem", 0x00080, 32},  {"IdleCapture_Ctrl", 0x00100, 1}, {"IdleCapture_Status", 0x00104, 1},
        {"ProcCfg", 0x10000, 256},      {"EnvFirCMem", 0x11000, 32},      {"CompFirCMem", 0x12000, 32},
        {"CompLUT", 0x20000, 2048},     {"SharpStage1", 0x40000, 1024},   {"SharpStage2", 0x44000, 4096},
        {"SharpStage3", 0x48000, 4096}, {"ProcDebug", 0xF0000, 1},        {"PatternCfg", 0xF0040, 1},
        {"PatternAxiPos", 0xF0044, 1},  {"PatternSmpPos", 0xF0048, 1},
    };
    dumpWindowRows(stream, indent, width, QStringLiteral("PROC"), QStringLiteral("*****"), m_Window, c_Registers);
}

// Reads the whole file and forwards it unchanged. An empty file or one above c_MaxBytes is refused
// before anything reaches the detector; exactly c_MaxBytes is accepted.
bool IdleWeightsLoader::loadAndPush(const QString& path, Proc* proc)
{
    if (!proc) {
        LOGE << "IdleWeightsLoader: null Proc";
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE << "IdleWeightsLoader: failed to open " << path << " (" << file.errorString() << ")";
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        LOGE << "IdleWeightsLoader: " << path << " is empty";
        return false;
    }
    if (bytes.size() > c_MaxBytes) {
        LOGE << "IdleWeightsLoader: " << path << " is " << bytes.size() << " bytes (max " << c_MaxBytes
             << "); refusing to forward";
        return false;
    }
    LOGI << "IdleWeightsLoader: forwarding " << bytes.size() << " bytes from " << path;
    // bytes lives until this call returns, which r5LoadWeights needs because it passes on only the
    // address.
    return proc->r5LoadWeights(bytes.constData(), static_cast<unsigned long>(bytes.size()));
}
