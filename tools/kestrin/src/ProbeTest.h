// The probe test: the 128 elements of a probe behind the MUX board, seen by
// the 32 system channels through four MUX taps (element 32*t + c on channel
// c at tap t). Beam-former and scan-profile registers hold test values for
// the duration of the test and are restored at its end.
#pragma once

#include "ChannelTest.h"

class ProbeTest : public ChannelTest {
public:
    ProbeTest(Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, BeFoDriver& befo, int fd);
    ~ProbeTest() override;

    void setElementMin(int value);
    void setElementMax(int value);
    void setApertureShift(int shift) { m_ApertureShift = shift; }
    void setTurnaroundDelay(unsigned delay);

    // Exposed for the hint and waiver checks.
    void waiveFailures(const std::vector<int>& values, std::vector<int>& failed) override;
    void addDebugHints(const std::vector<int>& values, const std::vector<int>& failed, std::ostream& hints) override;

protected:
    bool run() override;
    std::string reportPath() const override;

    bool runProbeCase(int testCase, std::ostream& failures);
    bool mapMicoMemory();
    bool openMuxSwitches(std::ostream& failures);
    void restoreMuxRegisters();
    void copyTapLines(std::vector<uint32_t>& composite, int tap);

private:
    uint32_t beamAxis() const;
    void setBeamAxis(uint32_t value);

    BeFoDriver* m_BeFo;
    quellmar::MappedWindow m_MicoMem;
    uint32_t m_SavedMuxCtrl = 0;
    uint32_t m_SavedProbeDef = 0;
    uint32_t m_SavedBeamAxis = 0;
    uint32_t m_SavedTxAperture[3][2] = {};
    uint32_t m_SavedRxAperture[3][2] = {};
    uint32_t m_SavedTurnaround[3] = {};
    int m_ApertureShift = 0;
    int m_TurnaroundDelay = -1;
    int m_ElementMin[3] = {2500, 2500, 5000};
    int m_ElementMax[3] = {7000, 7000, 12000};
};
