// The ZBT memory test: 0x100000 words, in a fast mode (22 addresses: word
// 0, one per address bit, the last word) or a full mode (every word), both
// repeated in the LSB mode where a word reads back as its low four bits.
#pragma once

#include "Drivers.h"
#include "Test.h"

#include <cstdint>
#include <vector>

// A random 32-bit word. rand() yields at most 31 bits (RAND_MAX is
// 0x7FFFFFFF here), so one draw alone would never test data bit 31.
int32_t randomWord();

class ZbtTest : public Test {
public:
    explicit ZbtTest(ZbtDriver& zbt);
    ~ZbtTest() override;

    void setMode(int mode) { m_Mode = mode; }
    // Accepted when the region ends at or before the last word 0xFFFFF.
    void setErrorRegion(int start, int size);
    int errorStart() const { return m_ErrorStart; }
    int errorSize() const { return m_ErrorSize; }
    int mode() const { return m_Mode; }

protected:
    bool run() override;
    bool runFast();
    bool runFull();

private:
    int32_t m_Mode = 1;
    ZbtDriver* m_Zbt;
    int32_t m_ErrorStart = -1;
    int32_t m_ErrorSize = 0;
};
