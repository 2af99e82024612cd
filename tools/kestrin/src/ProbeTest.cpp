/*
 * Tests a 128-element probe through a multiplexer by measuring 32 channels at a time and moving
 * the beam axis between the four measurements. run() saves the registers it will change, sets up
 * multiplexer and power, runs one or all pulse cases, opens the switches and then puts everything
 * back, unless the system is to be kept running. Each case gathers its four taps in one composite
 * image, reduces it to one value per element and passes the values to evaluate(). The remaining
 * methods waive dead edge elements and turn patterns of failed elements into hints about the
 * likely hardware cause.
 */
#include "ProbeTest.h"

#include "Logger.h"
#include "SafeFile.h"

#include "platform/RegisterAccess.h"
#include "platform/pl/BeamFormerBlock.h"
#include "platform/pl/HostBlock.h"
#include "platform/pl/ScanBlock.h"
#include "platform/pl/ScanLineMemory.h"

#include <algorithm>
#include <iostream>

namespace befo = quellmar::pl::befo;
namespace scan = quellmar::pl::scan;

namespace {
// The beam axis in the micro-code window.
constexpr uint32_t c_BeamAxis = scan::c_BeamAxis - scan::c_MicoMem;
constexpr uint32_t c_MuxLatchError = quellmar::pl::host::c_IrqMuxLatchError;
// Each tap serves 32 elements, so four cover all 128: element e belongs to tap e / 32 and system
// channel e % 32.
constexpr int c_Taps = 4;
constexpr int c_WordsPerTap = 64; // the 32 entries of a tap's lines
constexpr const char* c_CaseName[3] = {"TX +", "TX -", "TX +/-"};
constexpr const char* c_DumpSuffix[3] = {"p", "n", "pn"};
constexpr int c_WordsPerLine = quellmar::pl::scanlines::c_WordsPerLine;
constexpr int c_CompositeLines = 1024;
// J8 pin of system channels 16..31 (0..15 use pins 2..17).
constexpr int c_J8PinHigh[16] = {22, 21, 24, 23, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35};

// The low half is a plain offset, channel 0 to pin 2 and 15 to 17. The high half swaps neighbours,
// 16 to pin 22 and 17 to pin 21, and so needs the table.
int j8Pin(int channel)
{
    return channel < 16 ? channel + 2 : c_J8PinHigh[channel - 16];
}
} // namespace

ProbeTest::ProbeTest(Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, BeFoDriver& befo, int fd)
    : ChannelTest("Probe Test", afe, pulser, host, fd)
    , m_BeFo(&befo)
{
    for (int c = 0; c < 3; ++c)
        m_RelLow[c] = m_RelHigh[c] = 0;
    m_LineCount = 64;
    // Case 2 is the symmetric pulse. A negative case makes run() go through all three.
    m_TestCase = 2;
}

ProbeTest::~ProbeTest() = default;

void ProbeTest::setElementMin(int value)
{
    for (int& v : m_ElementMin)
        v = value;
}

void ProbeTest::setElementMax(int value)
{
    for (int& v : m_ElementMax)
        v = value;
}

void ProbeTest::setTurnaroundDelay(unsigned delay)
{
    // The field mask is also the largest delay that fits. A rejected value leaves the earlier
    // setting in place.
    if (delay > befo::c_TurnaroundMask) {
        logger().error() << "Invalid turnaround delay " << delay << " out of range 0..4095\n";
        return;
    }
    m_TurnaroundDelay = int(delay);
}

std::string ProbeTest::reportPath() const
{
    return c_ProbeReportPath;
}

uint32_t ProbeTest::beamAxis() const
{
    return m_MicoMem.read32(c_BeamAxis);
}

void ProbeTest::setBeamAxis(uint32_t value)
{
    m_MicoMem.write32(c_BeamAxis, value);
}

// Maps the window once; later calls find it valid and return at once. beamAxis() and setBeamAxis()
// go through this mapping, so it must succeed before either is used.
bool ProbeTest::mapMicoMemory()
{
    if (m_MicoMem.isValid())
        return true;
    if (!m_MicoMem.map(m_Fd, scan::c_MicoWindowOffset, scan::c_MicoWindowSize)) {
        logger().error() << "Failed to mmap scan MICO memory!";
        return false;
    }
    return true;
}

bool ProbeTest::run()
{
    std::stringstream failures;
    Logger& log = logger();
    // While the capture is active, text logged during the setup lands in failures and becomes the
    // error text if the setup fails. Every way out of the setup has to pop it, since the logger
    // holds a pointer to this local stream.
    log.pushCapture(failures);
    if (!mapMemories() || !mapMicoMemory()) {
        setError(failures.str());
        log.popCapture();
        return false;
    }
    // All saving comes before the first write below; restoreMuxRegisters() relies on these copies.
    // The saved beam axis is also the base from which runProbeCase() computes the tap positions.
    m_SavedMuxCtrl = m_BeFo->readMuxCtrl();
    m_SavedProbeDef = m_BeFo->readProbeDef();
    m_SavedBeamAxis = beamAxis();
    for (int i = 0; i < 3; ++i) {
        m_BeFo->readProfilePairA(i, m_SavedTxAperture[i][0], m_SavedTxAperture[i][1]);
        m_BeFo->readProfilePairB(i, m_SavedRxAperture[i][0], m_SavedRxAperture[i][1]);
        m_SavedTurnaround[i] = m_BeFo->readProfileWord(i);
    }
    m_BeFo->resetMuxCtrl();
    m_BeFo->setProbeDefLowByte(befo::c_ProbeDefMux);
    if (m_TurnaroundDelay >= 0) {
        log.info() << "TX turnaround delay set to " << m_TurnaroundDelay << "\n";
        // Replaces only the delay bits and keeps the other bits of the saved word.
        for (int i = 0; i < 3; ++i)
            m_BeFo->writeProfileWord(i, (m_SavedTurnaround[i] & ~befo::c_TurnaroundMask) | uint32_t(m_TurnaroundDelay));
    }
    if (m_ApertureShift > 0) {
        log.info() << "TX/RX aperture shifted by " << m_ApertureShift << " element(s)\n";
        for (int i = 0; i < 3; ++i) {
            // Only the second word of each pair is shifted. Bits pushed out at the low end are
            // lost, so the original comes back from the saved copy and not by shifting left.
            m_BeFo->writeProfilePairA(i, m_SavedTxAperture[i][0], m_SavedTxAperture[i][1] >> m_ApertureShift);
            m_BeFo->writeProfilePairB(i, m_SavedRxAperture[i][0], m_SavedRxAperture[i][1] >> m_ApertureShift);
        }
    }
    m_Host->setProbeCtrl(true);
    m_Host->setHighVoltageEnabled(true);
    if (!m_Afe->enable()) {
        // Undoes the steps taken so far in reverse order: high voltage, probe control, then the
        // multiplexer registers.
        m_Host->setHighVoltageEnabled(false);
        m_Host->setProbeCtrl(false);
        restoreMuxRegisters();
        setError(failures.str());
        log.popCapture();
        return false;
    }
    m_Pulser->enable(true);
    m_Pulser->clearStatus();
    if (!m_PowerDown.empty())
        applyPowerDown(true);
    // Clears a latch error left from before, so that the check after the cases reports only what
    // happened during them.
    m_Host->acknowledgeIrq(c_MuxLatchError);
    log.popCapture();

    bool verdict = true;
    if (m_TestCase < 0) {
        // runProbeCase() stands left of && so that each case runs even when an earlier one failed.
        // The calls below that combine a verdict follow the same pattern.
        for (int c = 0; c < 3; ++c)
            verdict = runProbeCase(c, failures) && verdict;
    } else {
        verdict = runProbeCase(m_TestCase, failures);
    }
    // Must be read before openMuxSwitches(), which acknowledges this same interrupt when it
    // succeeds.
    if (m_Host->readIrqPending() & c_MuxLatchError) {
        failures << "MUX latch error detected!\n";
        verdict = false;
    }
    // Opening the switches takes one more acquisition, so it has to happen while front end, pulser
    // and high voltage are still on.
    if (!m_KeepRunning)
        verdict = openMuxSwitches(failures) && verdict;
    verdict = checkPulserFlags(failures) && verdict;
    if (!verdict)
        setError(failures.str());
    if (!m_PowerDown.empty())
        applyPowerDown(false);
    if (m_KeepRunning) {
        setScanCtrl(4);
        std::cout << "!!! System is still running, probe MUX registers are not restored !!!\n" << std::flush;
    } else {
        setScanCtrl(0);
        m_Afe->disable();
        m_Pulser->enable(false);
        m_Host->setHighVoltageEnabled(false);
        m_Host->setProbeCtrl(false);
        // Comes after high voltage and probe control are off. It also undoes the last tap
        // position, a shifted aperture and the zeros written by openMuxSwitches().
        restoreMuxRegisters();
    }
    writeJsonReport();
    return verdict;
}

bool ProbeTest::runProbeCase(int testCase, std::ostream& failures)
{
    if (testCase < 0 || testCase > 2) {
        failures << "Invalid Test ID " << testCase << " out of range 0..2\n";
        return false;
    }
    logger().info() << "Acquire probe data for " << c_CaseName[testCase] << "...\n";
    // waiveFailures() and addDebugHints() compare against this window, so it must be set for the
    // case before evaluation.
    m_WindowMin = m_ElementMin[testCase];
    m_WindowMax = m_ElementMax[testCase];
    std::vector<uint32_t> composite(size_t(c_CompositeLines) * c_WordsPerLine, 0);
    for (int tap = 0; tap < c_Taps; ++tap) {
        // Counted from the saved axis and not from the current one, so the steps don't add up: tap
        // 0 is the saved position, tap 3 lies three steps further. The masking below keeps a carry
        // out of the neighbouring bits of the register.
        const uint32_t position = m_SavedBeamAxis + scan::c_BeamAxisTapStep * uint32_t(tap);
        setBeamAxis((m_SavedBeamAxis & ~scan::c_BeamAxisMask) | (position & scan::c_BeamAxisMask));
        if (!acquireOnce(testCase, failures))
            return false;
        holdScanLines(true);
        copyTapLines(composite, tap);
        holdScanLines(false);
    }
    std::vector<int> values(128, 0);
    // Four calls with first = 0, 32, 64 and 96 fill the 128 element values, one tap's worth each.
    for (int first = 0; first < 128; first += 32)
        accumulateLines(composite.data(), values, first);
    // The image shows the copied lines: 10 before the first and 10 after the last, so 84 lines for
    // the default count of 64.
    writeScanLineBmp(composite.data(), 0, m_FirstLine - 10, 512, m_LineCount + 20,
                     std::string(c_ProbeDumpPrefix) + c_DumpSuffix[testCase] + ".bmp");
    return evaluate(values, testCase, "element", failures);
}

// Each tap is read from the same first 64 words of a line and placed side by side in the
// composite: tap 2 goes to words 128..191. The ten-line margin on both sides must stay within the
// 1024 composite lines, so m_FirstLine has to be at least 10.
void ProbeTest::copyTapLines(std::vector<uint32_t>& composite, int tap)
{
    for (int line = m_FirstLine - 10; line <= m_FirstLine + m_LineCount + 9; ++line)
        for (int w = 0; w < c_WordsPerTap; ++w)
            composite[size_t(line) * c_WordsPerLine + size_t(c_WordsPerTap * tap + w)] =
                quellmar::regRead32(m_ScanLines + line * c_WordsPerLine + w);
}

bool ProbeTest::openMuxSwitches(std::ostream& failures)
{
    logger().info() << "Opening all probe MUX switches...\n";
    for (int i = 0; i < 3; ++i) {
        m_BeFo->writeProfilePairA(i, 0, 0);
        m_BeFo->writeProfilePairB(i, 0, 0);
    }
    // Runs an acquisition with the zeroed apertures and takes its success as proof that the
    // switches opened. When all cases were tested there is no single case number, so the symmetric
    // one is used.
    if (acquireOnce(m_TestCase < 0 ? 2 : m_TestCase, failures)) {
        m_Host->acknowledgeIrq(c_MuxLatchError);
        return true;
    }
    failures << "Failed to open the probe MUX switches - a following channel test may report hot channels until a "
                "power cycle!\n";
    return false;
}

void ProbeTest::restoreMuxRegisters()
{
    setBeamAxis(m_SavedBeamAxis);
    for (int i = 0; i < 3; ++i) {
        m_BeFo->writeProfilePairA(i, m_SavedTxAperture[i][0], m_SavedTxAperture[i][1]);
        m_BeFo->writeProfilePairB(i, m_SavedRxAperture[i][0], m_SavedRxAperture[i][1]);
        m_BeFo->writeProfileWord(i, m_SavedTurnaround[i]);
    }
    m_BeFo->writeProbeDef(m_SavedProbeDef);
    m_BeFo->writeMuxCtrl(m_SavedMuxCtrl);
}

void ProbeTest::waiveFailures(const std::vector<int>& values, std::vector<int>& failed)
{
    std::vector<int> dead;
    std::vector<int> kept;
    for (int e : failed) {
        // The two index ranges themselves limit the waiver to three elements per edge, so no count
        // is needed. Only a value below the window is waived; an edge element that reads too high
        // stays failed.
        const bool edge = e <= 2 || e >= 125;
        if (edge && values[size_t(e)] < m_WindowMin)
            dead.push_back(e);
        else
            kept.push_back(e);
    }
    if (dead.empty())
        return;
    std::ostringstream list;
    printIndexList(dead, list);
    logger().info() << "Dead edge element(s)" << list.str()
                    << " waived (probe spec allows up to 3 dead on either edge, elements 0..2 and 125..127)\n";
    failed = kept;
}

// Goes from the widest cause to the narrowest: whole channel, shared chip channel, block of
// neighbours, single element. Each pass marks its elements as explained so that later passes don't
// report them again, which makes the order of the passes matter.
void ProbeTest::addDebugHints(const std::vector<int>& values, const std::vector<int>& failed, std::ostream& hints)
{
    // From 96 failures on, three quarters of the probe, the patterns below would say little, so
    // one general hint replaces them.
    if (failed.size() > 95) {
        hints << "Debug hint: (nearly) all elements failed: no probe connected, no acoustic coupling, or MUX not "
                 "programmed\n";
        return;
    }
    bool low[128] = {};
    bool explained[128] = {};
    std::vector<int> above;
    for (int e : failed) {
        if (e < 0 || e >= 128)
            continue;
        // Whatever isn't above the window counts as low, even an element that failed for a reason
        // other than the window.
        if (values[size_t(e)] > m_WindowMax)
            above.push_back(e);
        else
            low[e] = true;
    }
    if (!above.empty()) {
        hints << "Debug hint: element(s)";
        printIndexList(above, hints);
        hints << " read above the window: excessive ring, check the T/R switch of the shared system channel "
                 "(element modulo 32)\n";
    }
    for (int c = 0; c < 32; ++c) {
        // For channel 5 these are elements 5, 37, 69 and 101; the hint names line G6, TX7516 A and
        // J8 pin 7.
        if (low[c] && low[c + 32] && low[c + 64] && low[c + 96]) {
            hints << "Debug hint: all 4 MUX taps of channel " << c << " failed: open G" << (c + 1)
                  << " line towards the MUX board (49R9 series pack at the " << (c <= 15 ? "TX7516 A" : "TX7516 B")
                  << " output, J8 pin " << j8Pin(c) << ")\n";
            explained[c] = explained[c + 32] = explained[c + 64] = explained[c + 96] = true;
        }
    }
    for (int j = 0; j < 32; ++j) {
        // Elements 3 and 35 give taps X4/X36, and 67 and 99 in the second half give X68/X100.
        // Testing explained for the first of a pair is enough, since both passes mark the pair
        // together.
        if (low[j] && !explained[j] && low[j + 32]) {
            hints << "Debug hint: elements " << j << " and " << (j + 32)
                  << " share one MUX chip channel: check U3 on the MUX board (taps X" << (j + 1) << "/X" << (j + 33)
                  << ", solder)\n";
            explained[j] = explained[j + 32] = true;
        }
        if (low[j + 64] && !explained[j + 64] && low[j + 96]) {
            hints << "Debug hint: elements " << (j + 64) << " and " << (j + 96)
                  << " share one MUX chip channel: check U1 on the MUX board (taps X" << (j + 65) << "/X" << (j + 97)
                  << ", solder)\n";
            explained[j + 64] = explained[j + 96] = true;
        }
    }
    for (int e = 0; e < 128;) {
        if (!(low[e] && !explained[e])) {
            ++e;
            continue;
        }
        int last = e;
        // Extends the run over low elements that have no explanation yet; an explained one ends
        // it. Elements 10..13 make a block of four, while 10..12 are too few and fall through to
        // the final list.
        while (last + 1 < 128 && low[last + 1] && !explained[last + 1])
            ++last;
        if (last - e + 1 >= 4) {
            hints << "Debug hint: elements " << e << ".." << last
                  << " failed as a block: probe aperture region damaged/worn (or poor coupling)\n";
            for (int k = e; k <= last; ++k)
                explained[k] = true;
        }
        e = last + 1;
    }
    std::vector<int> rest;
    for (int e = 0; e < 128; ++e)
        if (low[e] && !explained[e])
            rest.push_back(e);
    if (!rest.empty()) {
        hints << "Debug hint: element(s)";
        printIndexList(rest, hints);
        hints << ": open probe element or single MUX tap\n";
    }
}
