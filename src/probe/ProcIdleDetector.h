// The probe's idle detector over the processing block's exchange with the
// R5 (the one the probe uses unless it is handed another).
#pragma once

#include "probe/IdleDetector.h"

class Proc;

class ProcIdleDetector : public IdleDetector {
public:
    explicit ProcIdleDetector(Proc* proc); // not owned

    bool setIdleDetState(State state) override;
    bool enableIdleDetection() override;
    bool disableIdleDetection() override;
    bool setIdleDetNllThreshold(float threshold) override;
    bool setIdleDetectionFramesIdle(int frames) override;
    bool setIdleDetectionFramesAnatomy(int frames) override;
    bool resetIdleDetection() override;
    bool setIdleDetGainDb(int gainDb) override;

private:
    Proc* m_Proc;
};
