/*
 * Drives the host block's registers through one mapped window: interrupts, probe and freeze
 * inputs, identification, temperature, LED, high voltage and the AES engine. Control registers
 * shared by several settings are changed by reading them, altering the bits concerned and writing
 * them back. Decryption jobs each get a thread of their own, but they share one engine, so m_Queue
 * lets only its first entry run; the finished signal removes that entry and starts the next.
 */
#include "varnisk/Host.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/WorkerThread.h"
#include "platform/pl/HostBlock.h"
#include "varnisk/DecryptWorker.h"

#include <QThread>

#include <cstring>

using namespace quellmar::pl::host;

namespace {
constexpr int c_AesBlock = 16;
// One leading block, which yields no output, plus at least one block of data.
constexpr int c_AesMinInput = 32;

uint32_t wordAt(const QByteArray& data, int byteOffset)
{
    uint32_t word = 0;
    // memcpy copes with any alignment of the byte array. The caller must keep byteOffset + 4
    // within the data; decrypt does so through its size check.
    std::memcpy(&word, data.constData() + byteOffset, 4); // little-endian, as the engine takes it
    return word;
}
} // namespace

// A window that could not be mapped gives null, so whoever gets an object from here can use its
// registers without asking isValid().
Host* Host::create(int fd, QObject* parent)
{
    auto* host = new Host(fd, parent);
    if (host->isValid())
        return host;
    delete host;
    return nullptr;
}

Host::Host(int fd, QObject* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, c_Offset, c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap varnisk_host memory!";
}

Host::~Host()
{
    // Threads must be finished before their workers are deleted below. The interruption request
    // makes a running decrypt give up at its next block, which keeps the wait short. A thread
    // still waiting its turn has nothing to stop and is deleted directly. The calling thread is
    // left out, as it cannot wait for itself.
    for (DecryptWorker* worker : m_Queue) {
        QThread* thread = worker->thread();
        if (thread && thread != QThread::currentThread()) {
            if (thread->isRunning()) {
                thread->requestInterruption();
                thread->quit();
                thread->wait();
            } else {
                delete thread;
            }
        }
    }
    qDeleteAll(m_Queue);
    m_Queue.clear();
}

void Host::enableIRQ(uint bits)
{
    // Adds to the sources already enabled: 0x3 enabled and bits 0xC give 0xF.
    m_Window.write32(c_IrqEnable, m_Window.read32(c_IrqEnable) | bits);
}

void Host::disableIRQ(uint bits)
{
    m_Window.write32(c_IrqEnable, m_Window.read32(c_IrqEnable) & ~bits);
}

void Host::clearIRQ(uint bits)
{
    m_Window.write32(c_IrqAcknowledge, bits);
}

uint Host::getIRQ(bool clear)
{
    const uint32_t pending = m_Window.read32(c_IrqPending);
    // Acknowledges exactly the word that was read, so a source that becomes pending after the read
    // is not acknowledged unseen.
    if (clear)
        m_Window.write32(c_IrqAcknowledge, pending);
    return pending;
}

bool Host::isProbeConnected() const
{
    return m_Window.read32(c_ProbeCtrl) & c_ProbeConnected;
}

bool Host::isFreezeButtonPushed() const
{
    return m_Window.read32(c_ProbeCtrl) & c_FreezePushed;
}

QString Host::getDna() const
{
    // Highest word first, each padded to eight digits, so the text always has 24 characters.
    // Without the padding, leading zeros of the lower words would vanish and different numbers
    // could look alike.
    return QString("%1%2%3")
        .arg(m_Window.read32(c_Dna + 8), 8, 16, QChar('0'))
        .arg(m_Window.read32(c_Dna + 4), 8, 16, QChar('0'))
        .arg(m_Window.read32(c_Dna), 8, 16, QChar('0'))
        .toUpper();
}

float Host::getCTemperature() const
{
    // Transfer function of the FPGA's on-chip system monitor, 10-bit code.
    const double raw = m_Window.read32(c_SysMon) & c_SysMonRawMask;
    // One code step is about 0.496 degrees; code 600 gives 297.4 - 279.4, about 18.0.
    return static_cast<float>(raw * 507.592131 / 1024.0 - 279.4265768);
}

void Host::switchWifiLed(bool on)
{
    if (on) {
        // Steady is set before blink is cleared, so no write in between leaves the LED with
        // neither mode.
        m_Window.write32(c_RadLedCtrl, m_Window.read32(c_RadLedCtrl) | c_LedSteady);
        m_Window.write32(c_RadLedCtrl, m_Window.read32(c_RadLedCtrl) & ~c_LedBlink);
    } else {
        m_Window.write32(c_RadLedCtrl, m_Window.read32(c_RadLedCtrl) & ~(c_LedBlink | c_LedSteady));
    }
}

void Host::switchWifiLedOn()
{
    switchWifiLed(true);
}

void Host::switchWifiLedOff()
{
    switchWifiLed(false);
}

void Host::blinkWifiLed(int period, uint16_t pattern)
{
    // Writes the whole register, which also drops the steady bit and the previous pattern. The
    // period is masked before the shift, so an oversized value loses its high bits instead of
    // spilling into neighbouring fields.
    m_Window.write32(c_RadLedCtrl,
                     static_cast<uint32_t>(pattern) << c_LedPatternShift |
                         (static_cast<uint32_t>(period) & c_LedPeriodMask) << c_LedPeriodShift | c_LedBlink);
}

bool Host::isHighVoltageEnabled() const
{
    const uint32_t hv = m_Window.read32(c_HvCtrl);
    // The requested "on" of the front-end test's bit, or any state bit.
    return (hv & c_HvEnable) || (hv >> c_HvStateShift) != 0;
}

Host::HvState Host::getHighVoltageState() const
{
    // Reads the state field, which is separate from the request bits that setHighVoltageState
    // changes.
    return static_cast<HvState>((m_Window.read32(c_HvCtrl) >> c_HvStateShift) & c_HvStateMask);
}

void Host::setHighVoltageState(const HvState& state)
{
    uint32_t control = 0;
    switch (state) {
    case HvState::Off:
        control = c_HvRequestOff;
        break;
    case HvState::On:
        control = c_HvRequestOn;
        break;
    // Both system states map to one request: the caller can hand over control but cannot choose on
    // or off by it.
    case HvState::SysCtrlOff:
    case HvState::SysCtrlOn:
        control = c_HvRequestSystem;
        break;
    default:
        QM_UNREACHABLE("a high-voltage state outside its enumeration");
        LOGE << "Invalid HV control state " << Quellmar::enumToString(state);
        return;
    }
    // The old request is cleared before the new one goes in, otherwise the bits of two requests
    // would mix; everything outside the request mask is kept.
    m_Window.write32(c_HvCtrl, (m_Window.read32(c_HvCtrl) & ~c_HvRequestMask) | control);
}

void Host::setHighVoltageEnabled(bool enable)
{
    if (enable)
        enableHighVoltage();
    else
        disableHighVoltage();
}

void Host::setHighVoltageDisabled(bool disable)
{
    setHighVoltageEnabled(!disable);
}

void Host::enableHighVoltage()
{
    LOGW << "Enable high voltage";
    m_Window.write32(c_HvCtrl, (m_Window.read32(c_HvCtrl) & ~c_HvRequestMask) | c_HvRequestOn);
}

void Host::disableHighVoltage()
{
    LOGW << "Disable high voltage";
    // Clears the whole request field, so a system request is withdrawn along with an "on" request.
    m_Window.write32(c_HvCtrl, m_Window.read32(c_HvCtrl) & ~c_HvRequestMask);
}

// Decrypts on the calling thread, busy-polling the engine. The output is always 16 bytes shorter
// than the input, and no padding is stripped: 48 bytes in make two blocks, 32 bytes out. A refused
// size leaves out untouched; a timeout or interruption empties it, so no partial text escapes.
bool Host::decrypt(const QByteArray& in, QByteArray& out)
{
    if (!m_Valid) {
        LOGE << "Host module not valid for AES decryption";
        return false;
    }
    const int size = in.size();
    if (size < c_AesMinInput || size % c_AesBlock != 0) {
        LOGE << "Invalid AES input size: " << size << " (must be >= " << c_AesMinInput << " and a multiple of "
             << c_AesBlock << ")";
        return false;
    }
    // Stopped first, so that the run does not continue from whatever an earlier job left.
    m_Window.write32(c_AesCtrl, m_Window.read32(c_AesCtrl) | c_AesStop);
    m_Window.write32(c_AesCtrl, m_Window.read32(c_AesCtrl) | c_AesRun);
    // The leading block is fed without waiting for or reading a result.
    for (int i = 0; i < c_AesBlock; i += 4)
        m_Window.write32(c_AesDataIn, wordAt(in, i));

    out.clear();
    out.reserve(size - c_AesBlock);
    const int blocks = (size - c_AesBlock) / c_AesBlock;
    for (int k = 0; k < blocks; ++k) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            LOGW << "AES decryption interrupted at block " << k << " of " << blocks;
            m_Window.write32(c_AesCtrl, m_Window.read32(c_AesCtrl) | c_AesStop);
            out.clear();
            return false;
        }
        // Skips the leading block: k = 0 starts at byte 16.
        const int start = c_AesBlock * (k + 1);
        for (int i = 0; i < c_AesBlock; i += 4)
            m_Window.write32(c_AesDataIn, wordAt(in, start + i));
        bool ready = false;
        // The limit counts register reads, not time, and keeps a silent engine from hanging the
        // thread.
        for (int poll = 0; poll < c_AesReadyPolls && !ready; ++poll)
            ready = m_Window.read32(c_AesCtrl) & c_AesReady;
        if (!ready) {
            LOGE << "AES decryption timeout at block " << k << " of " << blocks;
            m_Window.write32(c_AesCtrl, m_Window.read32(c_AesCtrl) | c_AesStop);
            out.clear();
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            // The same register is read four times, each read giving the next word of the block.
            const uint32_t word = m_Window.read32(c_AesDataOut);
            out.append(reinterpret_cast<const char*>(&word), 4);
        }
    }
    m_Window.write32(c_AesCtrl, m_Window.read32(c_AesCtrl) | c_AesStop);
    return true;
}

DecryptWorker* Host::createDecryptWorker(const QByteArray& data)
{
    return createDecryptWorker(data, nullptr);
}

DecryptWorker* Host::createDecryptWorker(const QByteArray& data, DecryptHandler onFinished)
{
    auto* worker = new DecryptWorker(this, data);
    // The direct connection runs the handler on the thread that emits finished, the job's own, so
    // it must not touch objects bound to another thread.
    if (onFinished)
        connect(
            worker, &DecryptWorker::finished, worker,
            [worker, onFinished](bool ok, const QByteArray& plain) { onFinished(worker, ok, plain); },
            Qt::DirectConnection);
    // The host lives in a different thread from the one emitting, so this call is queued to the
    // host's thread. m_Queue has no lock: create workers from that thread too.
    connect(worker, &DecryptWorker::finished, this, &Host::startNextWorker);
    // One decryption at a time: each thread waits its turn in the queue.
    // The worker is its caller's to delete.
    quellmar::WorkerThreadOptions options;
    options.name = QStringLiteral("DecryptThread");
    options.deletesWorker = false;
    // The helper only prepares the thread; starting it is left to the queue.
    options.start = quellmar::WorkerStart::Queued;
    QThread* thread =
        quellmar::startWorkerThread(nullptr, worker, &DecryptWorker::run, &DecryptWorker::finished, nullptr, options);
    m_Queue.append(worker);
    // A length of one means nothing is ahead. The running job stays in the queue until it
    // finishes, so a second job finds length two and waits for startNextWorker.
    if (m_Queue.size() == 1)
        thread->start();
    return worker;
}

void Host::startNextWorker()
{
    if (m_Queue.isEmpty())
        return;
    // The first entry is the job that just finished; it is removed but not deleted, as it belongs
    // to its caller.
    m_Queue.removeFirst();
    if (!m_Queue.isEmpty())
        m_Queue.first()->thread()->start();
}
