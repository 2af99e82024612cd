/*
 * Hands each idle detector call on to the Proc it was built with and returns that call's result
 * unchanged. It keeps no state of its own beyond that pointer, so the Proc must outlive it.
 */
#include "probe/ProcIdleDetector.h"

#include "varnisk/Proc.h"
#include "varnisk/Sennic.h"

ProcIdleDetector::ProcIdleDetector(Proc* proc)
    : m_Proc(proc)
{
}

bool ProcIdleDetector::setIdleDetState(State state)
{
    // Two outcomes: Active maps to SENNIC_STATE_ACTIVE, and whatever else State holds goes out as
    // SENNIC_STATE_DORMANT.
    return m_Proc->setIdleDetState(state == Active ? Sennic::SENNIC_STATE_ACTIVE : Sennic::SENNIC_STATE_DORMANT);
}

bool ProcIdleDetector::enableIdleDetection()
{
    return m_Proc->enableIdleDetection();
}
bool ProcIdleDetector::disableIdleDetection()
{
    return m_Proc->disableIdleDetection();
}
bool ProcIdleDetector::setIdleDetNllThreshold(float threshold)
{
    return m_Proc->setIdleDetNllThreshold(threshold);
}
bool ProcIdleDetector::setIdleDetectionFramesIdle(int frames)
{
    return m_Proc->setIdleDetectionFramesIdle(frames);
}

bool ProcIdleDetector::setIdleDetectionFramesAnatomy(int frames)
{
    return m_Proc->setIdleDetectionFramesAnatomy(frames);
}

bool ProcIdleDetector::resetIdleDetection()
{
    return m_Proc->resetIdleDetection();
}
bool ProcIdleDetector::setIdleDetGainDb(int gainDb)
{
    return m_Proc->setIdleDetGainDb(gainDb);
}
