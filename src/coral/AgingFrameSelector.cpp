/*
 * Keeps the best-scoring frames of a growing scan in time bins and picks a spread of them on
 * request. ingest filters and scores a frame, then places it through insertBin, calling rebinToFit
 * when the serial lies beyond the last bin. The counters cover what was seen since reset(), not
 * what is still stored; isAdmitted rests on them, and select gives nothing until it agrees. select
 * divides the scan anew into slices of its own, independent of the storage bins.
 */
#include "coral/AgingFrameSelector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The comparisons are strict: a background of exactly 0.98 passes, and a pregnant score of exactly
// 0.3 is not counted as foetus.
constexpr float c_QualityMax = 0.98f;
constexpr float c_FoetusMin = 0.3f;
constexpr float c_FluidMin = 0.5f;

// The order in which the picks after a slice's best follow, as positions
// among the remaining ones in serial order: middle first, spreading out.
const int c_SpreadOrder[8][7] = {
    {}, {0}, {1, 0}, {1, 0, 2}, {2, 1, 3, 0}, {2, 1, 4, 0, 3}, {3, 1, 5, 0, 2, 4}, {3, 1, 5, 0, 2, 4, 6},
};

struct Candidate {
    unsigned serial;
    float score;
};

// Higher score first; a smaller serial wins a tie.
bool better(const Candidate& a, const Candidate& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.serial < b.serial;
}

} // namespace

void AgingFrameSelector::reset()
{
    std::memset(m_BinSerials, 0, sizeof(m_BinSerials));
    std::memset(m_BinScores, 0, sizeof(m_BinScores));
    std::memset(m_BinFoetus, 0, sizeof(m_BinFoetus));
    std::memset(m_BinFill, 0, sizeof(m_BinFill));
    m_FirstFrame = 0;
    // Never 0, because ingest divides by it.
    m_FramesPerBin = 1;
    m_KeptCount = 0;
    m_FoetusCount = 0;
    m_FluidCount = 0;
    m_LastFrame = 0;
    m_FirstFoetusFrame = 0;
    m_LastFoetusFrame = 0;
    m_RebinCount = 0;
    m_Started = false;
    m_FoetusSeen = false;
}

// Returns true when the frame was stored, possibly in place of a weaker one. Frames with neither
// foetus nor fluid still raise m_KeptCount but do not start or extend the scan's range.
bool AgingFrameSelector::ingest(unsigned serial, float background, float pregnant, float horn, float ovary, float fluid)
{
    (void)horn;
    if (background > c_QualityMax || ovary > c_QualityMax)
        return false;
    ++m_KeptCount;
    const bool foetus = pregnant > c_FoetusMin;
    const bool isFluid = fluid > c_FluidMin;
    if (foetus)
        ++m_FoetusCount;
    if (isFluid)
        ++m_FluidCount;
    if (!foetus && !isFluid)
        return false;
    // Fluid adds a fifth of its value: pregnant 0.6 and fluid 0.5 give 0.7.
    const float score = std::fma(fluid, 0.2f, pregnant);
    // A flag marks the start, since 0 can be a real serial.
    if (!m_Started) {
        m_FirstFrame = m_LastFrame = serial;
        m_Started = true;
    } else {
        m_LastFrame = std::max(m_LastFrame, serial);
    }
    if (foetus) {
        if (!m_FoetusSeen) {
            m_FirstFoetusFrame = m_LastFoetusFrame = serial;
            m_FoetusSeen = true;
        } else {
            m_LastFoetusFrame = std::max(m_LastFoetusFrame, serial);
        }
    }
    // The difference is unsigned, so serials are expected not to fall below the first one. With
    // first 100 and one frame per bin, serial 125 gives bin 25, one too many; rebinToFit widens
    // bins to 25 / 25 + 1 = 2 frames and the serial lands in bin 12.
    unsigned bin = (serial - m_FirstFrame) / m_FramesPerBin;
    while (bin > unsigned(c_Bins - 1)) {
        rebinToFit(serial);
        bin = (serial - m_FirstFrame) / m_FramesPerBin;
    }
    return insertBin(int(bin), serial, score, foetus ? 1 : 0);
}

bool AgingFrameSelector::insertBin(int bin, unsigned serial, float score, unsigned char foetus)
{
    if (bin < 0 || bin >= c_Bins)
        return false;
    unsigned char& fill = m_BinFill[bin];
    if (fill < c_Slots) {
        m_BinSerials[bin][fill] = serial;
        m_BinScores[bin][fill] = score;
        m_BinFoetus[bin][fill] = foetus;
        ++fill;
        return true;
    }
    // In a full bin the weakest is the lowest score and, among equals, the latest serial. A
    // newcomer must score strictly higher to replace it, so a tie keeps the stored frame.
    int weakest = 0;
    for (int s = 1; s < c_Slots; ++s) {
        const float sc = m_BinScores[bin][s];
        const float wc = m_BinScores[bin][weakest];
        if (sc < wc || (sc == wc && m_BinSerials[bin][s] > m_BinSerials[bin][weakest]))
            weakest = s;
    }
    if (m_BinScores[bin][weakest] < score) {
        m_BinSerials[bin][weakest] = serial;
        m_BinScores[bin][weakest] = score;
        m_BinFoetus[bin][weakest] = foetus;
        return true;
    }
    return false;
}

// Empties the bins into local arrays and inserts everything again at the new width. Bins that
// merge share 8 slots, so their weaker frames are dropped for good.
void AgingFrameSelector::rebinToFit(unsigned serial)
{
    ++m_RebinCount;
    const uint32_t framesPerBin = (serial - m_FirstFrame) / c_Bins + 1;
    uint32_t serials[c_MaxLive];
    float scores[c_MaxLive];
    unsigned char foetus[c_MaxLive];
    int count = 0;
    for (int b = 0; b < c_Bins; ++b) {
        for (int s = 0; s < m_BinFill[b]; ++s) {
            serials[count] = m_BinSerials[b][s];
            scores[count] = m_BinScores[b][s];
            foetus[count] = m_BinFoetus[b][s];
            ++count;
        }
        m_BinFill[b] = 0;
    }
    // Must be set before the loop below, which computes the new bins from it.
    m_FramesPerBin = framesPerBin;
    for (int i = 0; i < count; ++i)
        insertBin(int((serials[i] - m_FirstFrame) / m_FramesPerBin), serials[i], scores[i], foetus[i]);
}

bool AgingFrameSelector::isAdmitted() const
{
    // 10 foetus frames admit alone; 5 to 9 need at least 25 fluid frames too. The counters only
    // grow, so an admission lasts until reset().
    return m_KeptCount > 4 && (m_FoetusCount > 9 || (m_FoetusCount > 4 && m_FluidCount > 24));
}

// The array must have room for c_MaxLive serials. They come bin by bin, in slot order within a
// bin, so not necessarily sorted.
int AgingFrameSelector::getLiveIndices(unsigned* out) const
{
    int count = 0;
    for (int b = 0; b < c_Bins; ++b)
        for (int s = 0; s < m_BinFill[b]; ++s)
            out[count++] = m_BinSerials[b][s];
    return count;
}

int AgingFrameSelector::select(unsigned* out, int capacity) const
{
    if (!out || capacity <= 0 || !isAdmitted())
        return 0;
    // From 8 foetus frames on, only those are candidates and the range spans only them; below
    // that, fluid frames and the whole range count.
    const bool foetusOnly = m_FoetusCount > 7;
    Candidate candidates[c_MaxLive];
    int count = 0;
    for (int b = 0; b < c_Bins; ++b)
        for (int s = 0; s < m_BinFill[b]; ++s)
            if (!foetusOnly || m_BinFoetus[b][s])
                candidates[count++] = {m_BinSerials[b][s], m_BinScores[b][s]};
    if (count == 0)
        return 0;
    const bool foetusRange = m_FoetusCount >= 8;
    const double first = foetusRange ? m_FirstFoetusFrame : m_FirstFrame;
    const double last = foetusRange ? m_LastFoetusFrame : m_LastFrame;
    const double range = last - first;

    Candidate slices[c_Bins][c_Slots];
    int sliceCount[c_Bins] = {};
    // Per slice, at most 8 kept: the best ones (a candidate displaces the
    // worst kept when it is better).
    for (int i = 0; i < count; ++i) {
        // With a range of 100, offset 50 falls in slice 12 and offset 100 just below 25, so in
        // slice 24. The small addend also avoids dividing by zero when first and last are the same
        // frame.
        const double position = (double(candidates[i].serial) - first) * c_Bins / (range + 1e-6);
        int slice = int(std::trunc(position));
        slice = std::clamp(slice, 0, c_Bins - 1);
        Candidate* kept = slices[slice];
        int& n = sliceCount[slice];
        if (n < c_Slots) {
            kept[n++] = candidates[i];
            continue;
        }
        int worst = 0;
        for (int k = 1; k < c_Slots; ++k)
            if (better(kept[worst], kept[k]))
                worst = k;
        if (better(candidates[i], kept[worst]))
            kept[worst] = candidates[i];
    }

    unsigned picks[c_Bins][c_Slots];
    int pickCount[c_Bins] = {};
    int longest = 0;
    for (int j = 0; j < c_Bins; ++j) {
        const int m = sliceCount[j];
        if (m == 0)
            continue;
        Candidate* kept = slices[j];
        // c_SpreadOrder refers to positions in serial order, so the sort must come before the
        // picks.
        std::sort(kept, kept + m, [](const Candidate& a, const Candidate& b) { return a.serial < b.serial; });
        int best = 0;
        for (int k = 1; k < m; ++k)
            if (better(kept[k], kept[best]))
                best = k;
        unsigned remaining[c_Slots];
        int r = 0;
        for (int k = 0; k < m; ++k)
            if (k != best)
                remaining[r++] = kept[k].serial;
        picks[j][0] = kept[best].serial;
        // With 4 kept, 3 remain and row 3 is {1, 0, 2}: after the best come the middle, the
        // earliest and the latest.
        for (int k = 0; k < r; ++k)
            picks[j][k + 1] = remaining[c_SpreadOrder[r][k]];
        pickCount[j] = m;
        longest = std::max(longest, m);
    }

    int written = 0;
    // Takes the first pick of each slice, then the second ones, and so on. With 25 full slices and
    // room for 30, that gives 25 best frames and the second picks of the first five slices.
    for (int rank = 0; rank < longest && written < capacity; ++rank)
        for (int j = 0; j < c_Bins && written < capacity; ++j)
            if (rank < pickCount[j])
                out[written++] = picks[j][rank];
    // The picks were gathered by rank; the caller gets them in ascending serial order.
    std::sort(out, out + written);
    return written;
}
