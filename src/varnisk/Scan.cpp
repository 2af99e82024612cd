/*
 * Requests and reports the scan sequencer's state through one control register in a mapped window.
 * That register holds both the requested state and, higher up, the state the sequencer reports, so
 * a change is a write followed by polling until the two agree.
 */
#include "varnisk/Scan.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "platform/Clock.h"
#include "platform/pl/ScanBlock.h"

using namespace quellmar::pl::scan;

Scan* Scan::create(int fd, QObject* parent)
{
    auto* scan = new Scan(fd, parent);
    if (scan->isValid())
        return scan;
    delete scan;
    return nullptr;
}

Scan::Scan(int fd, QObject* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, c_Offset, c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap scan memory!";
}

Scan::~Scan() = default;

Scan::ACQState Scan::getAcqState() const
{
    // The reported state's three low bits; running reports 6.
    const uint32_t raw = (m_Window.read32(c_ScanCtrl) >> c_ReportShift) & 0x7;
    if (raw == c_StateRunning)
        return RUN;
    // 1 and 5 have no enumerator, so they are logged and returned as OFF.
    if (raw == 1 || raw == 5) {
        LOGE << "Invalid state " << raw << "!";
        return OFF;
    }
    return static_cast<ACQState>(raw);
}

bool Scan::setAcqState(const ACQState& state, const int& timeoutMs)
{
    // False also means that the requested state is already reported, not only that a change
    // failed.
    if (state == getAcqState())
        return false;
    if (state != OFF && state != FREEZE && state != UPDATE && state != RUN)
        return false;
    // Replaces only the request bits; the other writable bits are written back as read.
    m_Window.write32(c_ScanCtrl,
                     (m_Window.read32(c_ScanCtrl) & c_WritableMask & ~c_RequestMask) | static_cast<uint32_t>(state));
    // Returns right after the write, so true here says nothing about whether the sequencer has
    // switched.
    if (timeoutMs == 0)
        return true;

    // A negative time-out never expires (elapsed > timeout stays false
    // for ever), which would spin the GUI thread on a stuck sequencer.
    int limit = timeoutMs;
    if (limit < 0 || limit > c_MaxStateWaitMs) {
        LOGW << "State wait of " << timeoutMs << " ms bounded to " << c_MaxStateWaitMs << " ms";
        limit = c_MaxStateWaitMs;
    }
    quellmar::Clock& clock = quellmar::clock();
    const int64_t start = clock.nowNs();
    const int64_t limitNs = static_cast<int64_t>(limit) * 1000000;
    // Differs from state in all four low bits, so it cannot pass for the requested state before
    // the first poll.
    uint32_t lastSeen = static_cast<uint32_t>(state) ^ 0xF;
    for (;;) {
        if (clock.nowNs() - start > limitNs) {
            LOGE << "System is still in " << Quellmar::enumToString(static_cast<ACQState>(lastSeen));
            return false;
        }
        lastSeen = (m_Window.read32(c_ScanCtrl) >> c_ReportShift) & c_ReportMask;
        if (lastSeen == static_cast<uint32_t>(state))
            break;
    }
    LOGI << "Scan state change to " << Quellmar::enumToString(state);
    return true;
}

void Scan::setAcqState(ACQState state)
{
    setAcqState(state, 0);
}
