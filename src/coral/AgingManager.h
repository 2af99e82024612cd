// The foetal-age model: the frame selector picks the frames worth
// encoding, the head runs at most every 100 ms on frames spread over the
// scan, and each change of the scan's progress goes out as AgingProgress.
#pragma once

#include "coral/AgingFrameSelector.h"
#include "coral/AgingResult.h"
#include "coral/CoralManagerBase.h"

#include <QHash>
#include <QVector>

class AgingManager : public CoralManagerBase {
    Q_OBJECT

public:
    static constexpr const char* c_DetectorFile = "qvm_384_det_384_v17_2026-08-10_q_edgetpu.tflite";
    static constexpr const char* c_EncoderFile = "qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite";
    static constexpr const char* c_HeadFile = "qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite";

    AgingManager(KelbryManager* facade, AiFrameRings* rings);

    AgingDiagnosticInterpreter* getAgingDiagnosticInterpreter() const;
    QByteArray gatherHeadInput(const unsigned* serials, int count, int frameSlots, int featureDim) const;
    void emitProgressIfChanged();

protected:
    void resetPipeline() override;
    CoralDetectorInterpreter* createDetectorInterpreter() override;
    CoralEncoderInterpreter* createEncoderInterpreter() override;
    CoralBaseInterpreter* createDiagnosticInterpreter() override;
    void processFrame(const CoralDetectorResult& result, int loop) override;
    AiDisplayItemBase* createDisplayItem() override;
    bool usesDepthScaling() const override { return true; }

private:
    AgingFrameSelector m_Selector;
    QHash<unsigned, QByteArray> m_EncodingsBySerial;
    unsigned m_NextSerial = 0;
    QElapsedTimer m_HeadTimer;
    AgingProgressModel m_Progress;
    AgingProgress m_LastEmitted;
    QVector<unsigned> m_SelectedSerials;
    int m_FrameSlots = 0;
    bool m_HeadDue = false;
    // The depth scale last handed to the head (model thread only).
    int m_AppliedScale = -1;
};
