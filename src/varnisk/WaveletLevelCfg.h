// Typed access to the registers of one level of the wavelet stage: its
// control block (8 words: threshold modes, band thresholds, edge
// parameters) and its coefficient block (four filters of 16 taps). Nothing
// is cached: every getter reads the register, every setter writes it.
#pragma once

#include <QObject>
#include <QVector>

#include <cstdint>

class WaveletLevelCfg {
    Q_GADGET

public:
    // LL has no registers: it cannot be thresholded.
    enum Band { LL = 0, LH = 1, HL = 2, HH = 3 };
    Q_ENUM(Band)
    enum ThresholdMode : int { Hard = 0, Soft = 1 };
    Q_ENUM(ThresholdMode)
    // Filter order in the coefficient block.
    enum CoeffId : int { AnalyzeL = 0, AnalyzeH = 1, SynthesizeL = 2, SynthesizeH = 3 };
    Q_ENUM(CoeffId)

    static constexpr int c_TapCount = 16;

    // The blocks belong to the Wavelet's mapped window; the object must
    // not outlive it.
    WaveletLevelCfg(const int& level, volatile unsigned int* control, volatile int* coefficients);
    virtual ~WaveletLevelCfg();

    int getLevelIndex() const { return m_Level; }

    // Four filters of exactly 16 taps, each written as its full 32-bit value.
    bool setCoefficient(const QVector<int>& analyzeL, const QVector<int>& analyzeH, const QVector<int>& synthesizeL,
                        const QVector<int>& synthesizeH);
    // The 16 taps, sign-extended from bit 26; empty for an unknown id.
    QVector<int> getCoefficient(const CoeffId& id) const;

    bool setBandThreshold(const Band& band, const int& threshold);
    int getBandThreshold(const Band& band) const;
    bool setBandThresholdMode(const Band& band, const ThresholdMode& mode);
    ThresholdMode getBandThresholdMode(const Band& band) const;
    // Mode first; the threshold only when the mode was accepted.
    bool setBandThreshold(const Band& band, const int& threshold, const ThresholdMode& mode);

    void setEdgePreservationEnabled(bool enable);
    bool isEdgePreservationEnabled() const;
    // A negative threshold only switches edge preservation off.
    void setEdgePreserveThreshold(const int& threshold);
    int getEdgePreserveThreshold() const;
    void setEdgeEnhancementEnabled(bool enable);
    bool isEdgeEnhancementEnabled() const;
    // A negative threshold only switches edge enhancement off.
    void setEdgeEnhanceThreshold(const int& threshold);
    int getEdgeEnhanceThreshold() const;
    // "Enhace": the name the callers use.
    void setEdgeEnhaceCoefficient(const int& coefficient);
    int getEdgeEnhaceCoefficient() const;

private:
    uint32_t control(int word) const;
    void setControl(int word, uint32_t value);
    void setControlBit(int bit, bool on);

    int m_Level;
    volatile unsigned int* m_Control;
    volatile int* m_Coefficients;
};
