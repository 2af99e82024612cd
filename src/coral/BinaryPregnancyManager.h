// The pregnant-or-open model: encodes the frames the detector finds
// promising, holds up to 192 encodings and runs the diagnostic head on the
// newest of them once more than 20 are held.
#pragma once

#include "coral/CoralManagerBase.h"

class BinaryPregnancyManager : public CoralManagerBase {
    Q_OBJECT

public:
    static const char* const c_DetectorFile;
    static const char* const c_EncoderFile;
    static const char* const c_HeadFile;

    BinaryPregnancyManager(KelbryManager* facade, AiFrameRings* rings);

    bool runEncoder(const CoralDetectorResult& result) const;

protected:
    CoralDetectorInterpreter* createDetectorInterpreter() override;
    CoralEncoderInterpreter* createEncoderInterpreter() override;
    CoralBaseInterpreter* createDiagnosticInterpreter() override;
    void processFrame(const CoralDetectorResult& result, int loop) override;
    AiDisplayItemBase* createDisplayItem() override;

private:
    void relayVerdict(const CoralDiagnosticResult& result);
};
