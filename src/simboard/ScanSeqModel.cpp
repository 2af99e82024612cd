#include "simboard/ScanSeqModel.h"

#include "platform/Clock.h"

namespace quellmar::sim {

using pl::scan::c_ReportMask;
using pl::scan::c_ReportShift;
using pl::scan::c_RequestMask;
using pl::scan::c_WritableMask;

namespace {
constexpr uint32_t c_ReportBits = c_ReportMask << c_ReportShift;

int64_t monotonicMs()
{
    return quellmar::clock().nowNs() / 1000000;
}
} // namespace

void ScanSeqModel::attach()
{
    m_S = sharedSlot(m_Local);
}

void ScanSeqModel::reset()
{
    *m_S = State();
    poke32(c_ScanCtrl, 0);
}

void ScanSeqModel::setReport(Report mode, int64_t count)
{
    auto l = lock();
    m_Mode = mode;
    m_Count = count;
}

void ScanSeqModel::setClock(std::function<int64_t()> clockMs)
{
    auto l = lock();
    m_Clock = std::move(clockMs);
}

void ScanSeqModel::setReported(uint32_t raw)
{
    auto l = lock();
    m_S->transition = false;
    poke32(c_ScanCtrl, (peek32(c_ScanCtrl) & c_WritableMask) | ((raw & c_ReportMask) << c_ReportShift));
}

uint32_t ScanSeqModel::reported() const
{
    auto l = lock();
    return (peek32(c_ScanCtrl) >> c_ReportShift) & c_ReportMask;
}

int ScanSeqModel::controlWrites() const
{
    auto l = lock();
    return m_S->writes;
}

void ScanSeqModel::settle()
{
    m_S->transition = false;
    const uint32_t before = (peek32(c_ScanCtrl) >> c_ReportShift) & c_ReportMask;
    poke32(c_ScanCtrl, (peek32(c_ScanCtrl) & c_WritableMask) | (m_S->requested << c_ReportShift));
    if (m_S->requested == pl::scan::c_StateRun && before != pl::scan::c_StateRun && m_RunObserver)
        m_RunObserver();
}

void ScanSeqModel::setRunObserver(std::function<void()> observer)
{
    auto l = lock();
    m_RunObserver = std::move(observer);
}

double ScanSeqModel::pulsePeriodUs() const
{
    auto l = lock();
    return (peek32(pl::scan::c_Offset + pl::scan::profile(0) + pl::scan::c_ProfilePrf) & 0xFFFF) / 10.0;
}

void ScanSeqModel::setAcquisitionCounter(std::function<void(uint32_t)> onWrite, std::function<uint32_t()> onRead)
{
    auto l = lock();
    m_AcqWrite = std::move(onWrite);
    m_AcqRead = std::move(onRead);
}

void ScanSeqModel::onRead(uint64_t offset, unsigned)
{
    if (offset == c_AcquCounter && m_AcqRead) {
        poke32(c_AcquCounter, m_AcqRead());
        return;
    }
    if (offset != c_ScanCtrl || !m_S->transition)
        return;
    if (m_Mode == Report::AfterReads) {
        if (--m_S->readsLeft <= 0)
            settle();
    } else if (m_Mode == Report::AfterMs) {
        // A request another process timed has had all the time it needs.
        const int64_t now = m_Clock ? m_Clock() : monotonicMs();
        if (m_S->requestEpoch != processEpoch() || now - m_S->requestedAtMs >= m_Count)
            settle();
    }
}

void ScanSeqModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    if (offset == c_AcquCounter && m_AcqWrite) {
        m_AcqWrite(static_cast<uint32_t>(value));
        return;
    }
    if (offset != c_ScanCtrl) {
        storeWrite(offset, width, value);
        return;
    }
    ++m_S->writes;
    // The status field is the sequencer's; a write changes bits 0 to 15.
    const uint32_t word = static_cast<uint32_t>(value);
    poke32(c_ScanCtrl, (word & c_WritableMask) | (peek32(c_ScanCtrl) & c_ReportBits));
    m_S->requested = word & c_RequestMask;
    m_S->transition = true;
    m_S->readsLeft = m_Count;
    m_S->requestedAtMs = m_Clock ? m_Clock() : monotonicMs();
    m_S->requestEpoch = processEpoch();
    if (m_Mode == Report::Immediately || (m_Mode == Report::AfterReads && m_Count <= 0))
        settle();
    else if (m_Mode == Report::Never)
        m_S->transition = false;
}

} // namespace quellmar::sim
