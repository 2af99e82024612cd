// Chooses, for the ageing model, which detector frames of a scan are
// encoded (the best ones of 25 time bins of up to 8 frames, widened as the
// scan grows), when enough foetal or fluid content has been seen (the
// admission), and which frames, spread over the scan, one head run sees.
// A plain value without threads or allocation.
#pragma once

#include <cstdint>

class AgingFrameSelector {
public:
    static constexpr int c_Bins = 25;
    static constexpr int c_Slots = 8;
    static constexpr int c_MaxLive = c_Bins * c_Slots;

    AgingFrameSelector() { reset(); }
    void reset();

    bool ingest(unsigned serial, float background, float pregnant, float horn, float ovary, float fluid);
    bool insertBin(int bin, unsigned serial, float score, unsigned char foetus);
    void rebinToFit(unsigned serial);
    bool isAdmitted() const;
    int select(unsigned* out, int capacity) const;
    int getLiveIndices(unsigned* out) const;

    unsigned getKeptCount() const { return m_KeptCount; }
    unsigned getFoetusCount() const { return m_FoetusCount; }
    unsigned getFluidCount() const { return m_FluidCount; }
    unsigned getRebinCount() const { return m_RebinCount; }
    unsigned getFramesPerBin() const { return m_FramesPerBin; }

private:
    uint32_t m_BinSerials[c_Bins][c_Slots];
    float m_BinScores[c_Bins][c_Slots];
    unsigned char m_BinFoetus[c_Bins][c_Slots];
    unsigned char m_BinFill[c_Bins];
    uint32_t m_FirstFrame;
    uint32_t m_FramesPerBin;
    uint32_t m_KeptCount;
    uint32_t m_FoetusCount;
    uint32_t m_FluidCount;
    uint32_t m_LastFrame;
    uint32_t m_FirstFoetusFrame;
    uint32_t m_LastFoetusFrame;
    uint32_t m_RebinCount;
    bool m_Started;
    bool m_FoetusSeen;
};
