// The pregnant-or-open model: encodes the frames the detector finds
// promising, holds up to 192 encodings and runs the diagnostic head on the
// newest of them once more than 20 are held.
#pragma once

#include "coral/CoralManagerBase.h"

class BinaryPregnancyManager : public CoralManagerBase {
    Q_OBJECT

public:
    static constexpr const char* c_DetectorFile = "qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite";
    static constexpr const char* c_EncoderFile = "qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite";
    static constexpr const char* c_HeadFile = "qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite";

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
