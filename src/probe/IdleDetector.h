// The R5 idle detector as the probe drives it: its state, the NLL
// threshold, the frame counts and the gain it is told about. The probe is
// handed one (the processing block's exchange with the R5) and tests hand
// it a recording one.
#pragma once

class IdleDetector {
public:
    enum State { Dormant = 0, Active = 2 };

    virtual ~IdleDetector() = default;

    virtual bool setIdleDetState(State state) = 0;
    virtual bool enableIdleDetection() = 0;
    virtual bool disableIdleDetection() = 0;
    virtual bool setIdleDetNllThreshold(float threshold) = 0;
    virtual bool setIdleDetectionFramesIdle(int frames) = 0;
    virtual bool setIdleDetectionFramesAnatomy(int frames) = 0;
    virtual bool resetIdleDetection() = 0;
    virtual bool setIdleDetGainDb(int gainDb) = 0;
};
