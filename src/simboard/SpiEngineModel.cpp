#include "simboard/SpiEngineModel.h"

#include "platform/Clock.h"

namespace quellmar::sim {

void SpiEngineModel::setTransferTimeUs(int64_t fixedUs, int64_t perWordUs)
{
    auto l = lock();
    m_FixedUs = fixedUs;
    m_PerWordUs = perWordUs;
}

void SpiEngineModel::setStuckBusy(bool stuck)
{
    auto l = lock();
    m_Stuck = stuck;
    if (stuck)
        engineBusy() = true;
}

SimStamp SpiEngineModel::transferEnd(int64_t words) const
{
    return stampAt(quellmar::clock().nowNs() + (m_FixedUs + m_PerWordUs * words) * 1000);
}

bool SpiEngineModel::transferOver(const SimStamp& doneAt)
{
    return engineBusy() && !m_Stuck && elapsedNs(doneAt, quellmar::clock().nowNs()) >= 0;
}

} // namespace quellmar::sim
