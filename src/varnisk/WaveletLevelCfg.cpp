/*
 * Translates typed settings of one wavelet level into register fields and back. The accessors go
 * through control and setControl, which address the control block by 32-bit word, while the taps
 * sit in a separate block. Five flags share the mode word, so they are changed through
 * setControlBit, which preserves their neighbours. Band and mode arguments are checked before a
 * register is touched; numeric values are masked to the width of their field.
 */
#include "varnisk/WaveletLevelCfg.h"

#include "core/Log.h"
#include "platform/RegisterAccess.h"

#include <QMetaEnum>

namespace {

// Control block words (index of the 32-bit word).
constexpr int c_ModeWord = 0; // bits 0..2 band modes, 3 edge preservation, 4 edge enhancement
// The same number as the mode word is no clash: the band value added to it is at least 1, because
// isThresholdBand keeps LL out.
constexpr int c_BandWord = 0; // + band: the LH, HL, HH threshold words 1..3 (8 bits)
constexpr int c_EdgePreserveWord = 4; // 12 bits
constexpr int c_EdgeEnhanceWord = 5; // 12 bits
constexpr int c_EdgeCoefficientWord = 6; // 12 bits
constexpr int c_EdgePreserveBit = 3;
constexpr int c_EdgeEnhanceBit = 4;
constexpr uint32_t c_TwelveBits = 0xFFF;
// A tap is a 27-bit two's-complement number in bits 0..26.
constexpr uint32_t c_TapSignBit = 1u << 26;
// Covers bits 26 to 31, so OR-ing it in copies a set sign bit through the top of the word.
constexpr uint32_t c_TapSignExtension = 0xFC000000u;

// valueToKey returns null for a value that is not an enumerator; the substitute text keeps a null
// pointer out of the log stream.
template <typename E>
const char* keyOf(E value)
{
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? key : "(null)";
}

bool isThresholdBand(WaveletLevelCfg::Band band)
{
    return band == WaveletLevelCfg::LH || band == WaveletLevelCfg::HL || band == WaveletLevelCfg::HH;
}

} // namespace

WaveletLevelCfg::WaveletLevelCfg(const int& level, volatile unsigned int* control, volatile int* coefficients)
    : m_Level(level)
    , m_Control(control)
    , m_Coefficients(coefficients)
{
}

WaveletLevelCfg::~WaveletLevelCfg() = default;

uint32_t WaveletLevelCfg::control(int word) const
{
    // The offset counts 32-bit words, not bytes: word 4 lies 16 bytes into the block.
    return quellmar::regRead32(m_Control + word);
}

void WaveletLevelCfg::setControl(int word, uint32_t value)
{
    quellmar::regWrite32(m_Control + word, value);
}

void WaveletLevelCfg::setControlBit(int bit, bool on)
{
    const uint32_t word = control(c_ModeWord);
    setControl(c_ModeWord, on ? word | (1u << bit) : word & ~(1u << bit));
}

bool WaveletLevelCfg::setCoefficient(const QVector<int>& analyzeL, const QVector<int>& analyzeH,
                                     const QVector<int>& synthesizeL, const QVector<int>& synthesizeH)
{
    // All sizes are checked before the first write, so a refused call leaves the old filters
    // complete.
    if (analyzeL.size() != c_TapCount || analyzeH.size() != c_TapCount || synthesizeL.size() != c_TapCount ||
        synthesizeH.size() != c_TapCount) {
        LOGE << "Invalid number of filter coefficients, required 16, got: A-L " << analyzeL.size() << " A-H "
             << analyzeH.size() << " S-L " << synthesizeL.size() << " S-H " << synthesizeH.size();
        return false;
    }
    // One pointer runs through all 64 words, so the order of the list below fixes the layout and
    // must match CoeffId, by which getCoefficient finds a filter.
    volatile int* tap = m_Coefficients;
    for (const QVector<int>* filter : {&analyzeL, &analyzeH, &synthesizeL, &synthesizeH})
        for (int value : *filter)
            quellmar::regWrite32(tap++, uint32_t(value));
    return true;
}

QVector<int> WaveletLevelCfg::getCoefficient(const CoeffId& id) const
{
    if (id != AnalyzeL && id != AnalyzeH && id != SynthesizeL && id != SynthesizeH) {
        LOGE << "Unknown coefficient ID " << keyOf(id);
        return {};
    }
    QVector<int> taps;
    taps.reserve(c_TapCount);
    // The id is the filter's position in the block: SynthesizeL is 2, so its taps start at word
    // 32.
    const volatile int* tap = m_Coefficients + c_TapCount * int(id);
    for (int k = 0; k < c_TapCount; ++k) {
        uint32_t word = quellmar::regRead32(tap + k);
        // Restores negative values from 27 bits: 0x7FFFFFF becomes 0xFFFFFFFF, which is -1, while
        // 0x3FFFFFF has bit 26 clear and stays 67108863. Without this, a negative tap would not
        // compare equal to the one in the filter library.
        if (word & c_TapSignBit)
            word |= c_TapSignExtension;
        taps << int(word);
    }
    return taps;
}

bool WaveletLevelCfg::setBandThreshold(const Band& band, const int& threshold)
{
    if (!isThresholdBand(band)) {
        LOGE << "Cannot set threshold for band " << keyOf(band);
        return false;
    }
    // Writes the whole word with only the low 8 bits of the threshold, so 300 (0x12C) is stored as
    // 44 (0x2C).
    setControl(c_BandWord + int(band), uint32_t(threshold) & 0xFF);
    return true;
}

int WaveletLevelCfg::getBandThreshold(const Band& band) const
{
    // A register value lies in 0..255, so -1 can only mean a band without a threshold.
    if (!isThresholdBand(band))
        return -1;
    return int(control(c_BandWord + int(band)) & 0xFF);
}

bool WaveletLevelCfg::setBandThresholdMode(const Band& band, const ThresholdMode& mode)
{
    if (!isThresholdBand(band)) {
        LOGE << "Cannot set threshold for band " << keyOf(band);
        return false;
    }
    // The enum has int as its fixed underlying type, so it can carry other numbers through a cast;
    // those are refused here.
    if (mode != Hard && mode != Soft) {
        LOGE << "Invalid Threshold mode " << keyOf(mode);
        return false;
    }
    // LH is bit 0, HL bit 1, HH bit 2.
    setControlBit(int(band) - 1, mode == Soft);
    return true;
}

WaveletLevelCfg::ThresholdMode WaveletLevelCfg::getBandThresholdMode(const Band& band) const
{
    // LL reports Hard as a plain default, with no register behind it.
    if (!isThresholdBand(band))
        return Hard;
    return (control(c_ModeWord) >> (int(band) - 1)) & 1 ? Soft : Hard;
}

bool WaveletLevelCfg::setBandThreshold(const Band& band, const int& threshold, const ThresholdMode& mode)
{
    return setBandThresholdMode(band, mode) && setBandThreshold(band, threshold);
}

void WaveletLevelCfg::setEdgePreservationEnabled(bool enable)
{
    setControlBit(c_EdgePreserveBit, enable);
}

bool WaveletLevelCfg::isEdgePreservationEnabled() const
{
    return (control(c_ModeWord) >> c_EdgePreserveBit) & 1;
}

void WaveletLevelCfg::setEdgePreserveThreshold(const int& threshold)
{
    // The threshold is written before the enable bit, so the function does not start with an old
    // limit. A negative value leaves the register alone, so the getter still returns the last
    // stored threshold; whether it is in use shows only in isEdgePreservationEnabled.
    if (threshold >= 0) {
        const uint32_t word = control(c_EdgePreserveWord);
        setControl(c_EdgePreserveWord, (word & ~c_TwelveBits) | (uint32_t(threshold) & c_TwelveBits));
    }
    setEdgePreservationEnabled(threshold >= 0);
}

int WaveletLevelCfg::getEdgePreserveThreshold() const
{
    return int(control(c_EdgePreserveWord) & c_TwelveBits);
}

void WaveletLevelCfg::setEdgeEnhancementEnabled(bool enable)
{
    setControlBit(c_EdgeEnhanceBit, enable);
}

bool WaveletLevelCfg::isEdgeEnhancementEnabled() const
{
    return (control(c_ModeWord) >> c_EdgeEnhanceBit) & 1;
}

void WaveletLevelCfg::setEdgeEnhanceThreshold(const int& threshold)
{
    // Same order as for edge preservation: value first, then the enable bit, and a negative value
    // keeps the stored threshold.
    if (threshold >= 0) {
        const uint32_t word = control(c_EdgeEnhanceWord);
        setControl(c_EdgeEnhanceWord, (word & ~c_TwelveBits) | (uint32_t(threshold) & c_TwelveBits));
    }
    setEdgeEnhancementEnabled(threshold >= 0);
}

int WaveletLevelCfg::getEdgeEnhanceThreshold() const
{
    return int(control(c_EdgeEnhanceWord) & c_TwelveBits);
}

void WaveletLevelCfg::setEdgeEnhaceCoefficient(const int& coefficient)
{
    // The coefficient has no enable bit of its own and no off value. Only the low 12 bits are
    // kept, so 4095 is the largest value that is stored unchanged.
    const uint32_t word = control(c_EdgeCoefficientWord);
    setControl(c_EdgeCoefficientWord, (word & ~c_TwelveBits) | (uint32_t(coefficient) & c_TwelveBits));
}

int WaveletLevelCfg::getEdgeEnhaceCoefficient() const
{
    return int(control(c_EdgeCoefficientWord) & c_TwelveBits);
}
