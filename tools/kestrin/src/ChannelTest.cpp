/*
 * Checks the 32 analog channels by transmitting, summing the received amplitudes of each channel
 * from the scan-line memory and judging the sums against a window. run() maps the memories and
 * powers the hardware, then sends one or all three transmit cases through runCase(), which
 * acquires, freezes the memory, dumps it as a bitmap and evaluates it. The scan control register
 * sets the pace: Run while acquiring, Update before reading, Off at the end. Failure texts gather
 * in one stream, which becomes the test's error. The pulser's own error flags count as much as the
 * measured values.
 */
#include "ChannelTest.h"

#include "Logger.h"
#include "SafeFile.h"

#include "platform/Clock.h"
#include "platform/RegisterAccess.h"
#include "platform/pl/ScanBlock.h"
#include "platform/pl/ScanLineMemory.h"
#include "platform/pl/TxBlock.h"

#include <iostream>

namespace scan = quellmar::pl::scan;
namespace scanlines = quellmar::pl::scanlines;
namespace tx = quellmar::pl::tx;

namespace {

// kestrin maps the scan registers up to the acquisition counter.
constexpr size_t c_ScanRegsLength = scan::c_AcquCounter + 4;
// Micro-code entry per test case: positive, negative, both.
constexpr uint32_t c_MicoEntry[3] = {scan::c_MicoPositive, scan::c_MicoNegative, scan::c_MicoBoth};
// Indexed by test case, like c_MicoEntry and c_CaseName, so the three tables must keep the same
// order.
constexpr const char* c_DumpSuffix[3] = {"p.bmp", "n.bmp", "pn.bmp"};
constexpr const char* c_CaseName[3] = {"TX +", "TX -", "TX +/-"};
constexpr int c_WordsPerLine = scanlines::c_WordsPerLine;
// With the poll interval below this bounds the wait: 10000 rounds of 100 us give at least one
// second before an acquisition counts as timed out.
constexpr int c_AcquireRounds = 10000;
constexpr int c_AcquirePollUs = 100;
// Frames the acquisition waits for: more than 3.
constexpr uint32_t c_FramesAcquired = 3;
constexpr int c_Channels = 32;

} // namespace

ChannelTest::ChannelTest(Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, int fd)
    : ChannelTest("Channel Test", afe, pulser, host, fd)
{
}

// Keeps the addresses of the drivers, so they must outlive the test.
ChannelTest::ChannelTest(const std::string& name, Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, int fd)
    : Test(name)
    , m_Fd(fd)
    , m_Afe(&afe)
    , m_Pulser(&pulser)
    , m_Host(&host)
{
}

ChannelTest::~ChannelTest() = default;

// Sets the same limit for all test cases; run-time selection of a case happens in runCase().
void ChannelTest::setMinimum(int value)
{
    for (int& v : m_CaseMin)
        v = value;
}

void ChannelTest::setMaximum(int value)
{
    for (int& v : m_CaseMax)
        v = value;
}

void ChannelTest::setRelativeLow(float factor)
{
    for (float& v : m_RelLow)
        v = factor;
}

void ChannelTest::setRelativeHigh(float factor)
{
    for (float& v : m_RelHigh)
        v = factor;
}

// Restricts run() to one case. A negative m_TestCase stands for all three, and this setter cannot
// bring that back: -1 arrives as a huge unsigned value and is refused, leaving the earlier choice
// in place.
void ChannelTest::setTestCase(unsigned testCase)
{
    if (testCase > 2) {
        logger().error() << "Invalid test case " << testCase << " out of range 0..2\n";
        return;
    }
    m_TestCase = int(testCase);
}

void ChannelTest::setJsonReport(bool on)
{
    m_ReportFile = on ? reportPath() : std::string();
}

std::string ChannelTest::reportPath() const
{
    return c_ChannelReportPath;
}

void ChannelTest::setScanCtrl(uint32_t value)
{
    m_ScanRegs.write32(scan::c_ScanCtrl, value);
}

// Maps both windows or neither. m_ScanLines is set last, so a non-null pointer means that both
// mappings exist, and a repeated call returns at once.
bool ChannelTest::mapMemories()
{
    if (m_ScanLines)
        return true;
    if (!m_ScanLineWindow.map(m_Fd, scanlines::c_Offset, scanlines::c_Size)) {
        logger().error() << "Failed to mmap scan-line memory!";
        return false;
    }
    if (!m_ScanRegs.map(m_Fd, scan::c_Offset, c_ScanRegsLength)) {
        logger().error() << "Failed to mmap scan memory!";
        // Gives the first window back, so that a later call starts afresh instead of finding half
        // the work done.
        m_ScanLineWindow.unmap();
        return false;
    }
    m_ScanLines = m_ScanLineWindow.words(0, scanlines::c_Size / 4);
    return true;
}

// The verdict needs both the cases and the pulser flags to pass. The order of power-up,
// measurement, flag check and power-down matters, since the flags are read while the pulser is
// still enabled.
bool ChannelTest::run()
{
    std::stringstream failures;
    Logger& log = logger();
    // While the hardware is being prepared, logged errors also serve as the error text. The stream
    // is local, so each way out must pop the capture before returning.
    log.pushCapture(failures);
    if (!mapMemories()) {
        setError(failures.str());
        log.popCapture();
        return false;
    }
    m_Host->setProbeCtrl(true);
    if (!m_Afe->enable()) {
        setError(failures.str());
        log.popCapture();
        return false;
    }
    m_Pulser->enable(true);
    // Clears flags left from earlier, so that checkPulserFlags() reports what happened during this
    // run.
    m_Pulser->clearStatus();
    if (!m_PowerDown.empty())
        applyPowerDown(true);
    log.popCapture();

    bool cases = true;
    if (m_TestCase < 0) {
        // runCase() stands left of the &&, so the remaining cases still run after one has failed
        // and their failures are reported too.
        for (int c = 0; c < 3; ++c)
            cases = runCase(c, failures) && cases;
    } else {
        cases = runCase(m_TestCase, failures);
    }
    const bool flags = checkPulserFlags(failures);
    const bool verdict = cases && flags;
    if (!verdict)
        setError(failures.str());
    // Takes the power-down masks back before the pulser is disabled.
    if (!m_PowerDown.empty())
        applyPowerDown(false);
    if (m_KeepRunning) {
        setScanCtrl(scan::c_StateRun);
        std::cout << "!!! System is still running !!!\n" << std::flush;
    } else {
        setScanCtrl(scan::c_StateOff);
        m_Afe->disable();
        m_Pulser->enable(false);
        m_Host->setProbeCtrl(false);
    }
    writeJsonReport();
    return verdict;
}

// Runs one transmit case from acquisition to verdict. A failed acquisition ends it before the
// memory is read, so no dump is written for it.
bool ChannelTest::runCase(int testCase, std::ostream& failures)
{
    if (testCase < 0 || testCase > 2) {
        failures << "Invalid Test ID " << testCase << " out of range 0..2\n";
        return false;
    }
    logger().info() << "Acquire data for " << c_CaseName[testCase] << "...\n";
    const std::string dumpPath = std::string(c_ChannelDumpPrefix) + c_DumpSuffix[testCase];
    m_WindowMin = m_CaseMin[testCase];
    m_WindowMax = m_CaseMax[testCase];
    if (!acquire(testCase, failures))
        return false;
    setScanCtrl(scan::c_StateUpdate);
    // Dump and sums are both read between hold and release, so the bitmap shows the data that was
    // judged.
    holdScanLines(true);
    writeScanLineBmp(m_ScanLines, 0, m_FirstLine - 10, 128, m_LineCount + 20, dumpPath);
    std::vector<int> values(c_Channels, 0);
    accumulateLines(m_ScanLines, values, 0);
    holdScanLines(false);
    return evaluate(values, testCase, "channel", failures);
}

// Starts the scan with the micro-code of the case and waits for more than three frames. An index
// outside 0..2 falls back to the entry for both polarities.
bool ChannelTest::acquire(int testCase, std::ostream& failures)
{
    m_ScanRegs.write32(scan::c_MicoCtrl, c_MicoEntry[testCase >= 0 && testCase <= 2 ? testCase : 2]);
    setScanCtrl(scan::c_StateRun);
    // The same register takes the start command and then gives the number of frames, which is what
    // the loop polls.
    m_ScanRegs.set32(scan::c_AcquCounter, scan::c_AcquStart);
    uint32_t frames = 0;
    for (int round = 0; round < c_AcquireRounds; ++round) {
        frames = m_ScanRegs.read32(scan::c_AcquCounter);
        if (frames > c_FramesAcquired)
            break;
        quellmar::sleepUs(c_AcquirePollUs);
    }
    // Tells the two ways out of the loop apart. A count reached on the very last read still
    // passes.
    if (frames <= c_FramesAcquired) {
        failures << "Data acquisition timed out: acquired frames = " << frames << "\n";
        return false;
    }
    return true;
}

bool ChannelTest::acquireOnce(int testCase, std::ostream& failures)
{
    if (!acquire(testCase, failures))
        return false;
    setScanCtrl(scan::c_StateUpdate);
    return true;
}

// The command goes to the first word of the scan-line window itself, not to the scan registers.
void ChannelTest::holdScanLines(bool hold)
{
    m_ScanLineWindow.write32(0, hold ? scanlines::c_HoldLines : scanlines::c_ReleaseLines);
}

// Adds to what values already holds, so the caller zeroes it and sizes it for at least firstEntry
// + 32 entries.
void ChannelTest::accumulateLines(const volatile uint32_t* lines, std::vector<int>& values, int firstEntry) const
{
    for (int line = m_FirstLine; line < m_FirstLine + m_LineCount; ++line) {
        for (int c = 0; c < c_Channels; ++c) {
            const int entry = firstEntry + c;
            const volatile uint32_t* word = lines + line * c_WordsPerLine + entry * scanlines::c_WordsPerEntry;
            int sum = 0;
            for (int k = 0; k < 2; ++k) {
                // One word carries two amplitudes, and two words are read per entry, so each line
                // adds four samples. Over 50 lines a channel's sum is made of 200 samples.
                const uint32_t w = quellmar::regRead32(word + k);
                sum += int(w & scanlines::c_AmplitudeMask) +
                    int((w >> scanlines::c_SecondAmplitudeShift) & scanlines::c_AmplitudeMask);
            }
            values[size_t(entry)] += sum;
        }
    }
}

// Sorts the failed channels by side of the window. Whatever is not above its upper limit is
// treated as below.
void ChannelTest::addDebugHints(const std::vector<int>& values, const std::vector<int>& failed, std::ostream& hints)
{
    std::vector<int> above;
    std::vector<int> below;
    for (int i : failed)
        (values[size_t(i)] > upperLimit(size_t(i)) ? above : below).push_back(i);
    if (!above.empty()) {
        bool chipA = false;
        bool chipB = false;
        // Channels 0..15 belong to chip A, the rest to chip B. Failures on 3 and 20 set both flags
        // and name both chips.
        for (int c : above)
            (c < 16 ? chipA : chipB) = true;
        hints << "Debug hint: channel(s)";
        printIndexList(above, hints);
        hints << " read above the window on "
              << (chipA && chipB ? "TX7516 A+B (U24/U14)"
                      : chipA    ? "TX7516 A (U24)"
                                 : "TX7516 B (U14)")
              << ": power-cycle the unit first (a stale TR_SW_DIS in TX7516 reg 0x7 gives the same signature); if "
                 "it persists: damaged T/R switch (ESD/HV overstress), also check the AFE input clamps\n";
    }
    if (!below.empty()) {
        hints << "Debug hint: channel(s)";
        printIndexList(below, hints);
        hints << " read below the window: channel powered down or open path at the TX7516 output / AFE input\n";
    }
}

// Leaves the list of failures as it is, so here each of them stands.
void ChannelTest::waiveFailures(const std::vector<int>&, std::vector<int>&) { }

// Splits the listed channels into one bit mask per chip. With 16 channels per chip, 2 and 17 give
// 0x4 for A and 0x2 for B. An invalid channel returns before any register is written, and a chip
// with no listed channel is left alone.
bool ChannelTest::applyPowerDown(bool apply)
{
    uint32_t maskA = 0;
    uint32_t maskB = 0;
    for (int c : m_PowerDown) {
        if (c < 0 || c >= c_Channels) {
            logger().error() << "Invalid channel " << c << " out of range 0..31\n";
            return false;
        }
        if (c < tx::c_ChannelsPerChip)
            maskA |= 1u << c;
        else
            maskB |= 1u << (c - tx::c_ChannelsPerChip);
    }
    if (maskA) {
        if (apply)
            logger().info() << "TX7516 A: power down " << toHex(maskA, 8) << "\n";
        // Undoing writes 0, which clears the whole register and not just the bits set before.
        if (!m_Pulser->writePulser(tx::c_ChipA, tx::c_RegPowerDown, apply ? maskA : 0u))
            return false;
    }
    if (maskB) {
        if (apply)
            logger().info() << "TX7516 B: power down " << toHex(maskB, 8) << "\n";
        if (!m_Pulser->writePulser(tx::c_ChipB, tx::c_RegPowerDown, apply ? maskB : 0u))
            return false;
    }
    return true;
}

// Fails on any error bit in the status or in either chip's masked error word, and names the ones
// found in a single line.
bool ChannelTest::checkPulserFlags(std::ostream& failures)
{
    const uint32_t status = m_Pulser->readStatus();
    const uint32_t errA = m_Pulser->readErrorA() & tx::c_ErrorWordMask;
    const uint32_t errB = m_Pulser->readErrorB() & tx::c_ErrorWordMask;
    if ((status & tx::c_StatusErrors) || errA || errB) {
        failures << "TX7516 error flags set:";
        if (status & tx::c_StatusCrc)
            failures << " CRC_ERR";
        if (status & tx::c_StatusThermal)
            failures << " TSHUT";
        if (status & tx::c_StatusTiming)
            failures << " TIMING_ERR";
        if (status & tx::c_StatusTrSwitch)
            failures << " TRSW_ERR";
        if (errA)
            failures << " ERR_A=" << toHex(errA, 8);
        if (errB)
            failures << " ERR_B=" << toHex(errB, 8);
        failures << "\n";
        return false;
    }
    logger().info() << "TX7516 status OK (no CRC/TSHUT/timing/T-R-switch errors)\n";
    return true;
}

// Puts a space before the first index, so callers end their text without one: 3 and 20 give " 3,
// 20". An empty list prints nothing.
void printIndexList(const std::vector<int>& indexes, std::ostream& stream)
{
    for (size_t i = 0; i < indexes.size(); ++i)
        stream << (i == 0 ? " " : ", ") << indexes[i];
}

namespace {
// Writes the low byte first, as BMP requires, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
} // namespace

// Builds an 8-bit greyscale BMP in memory and writes it in one go. Each 32-bit word of scan-line
// memory gives two neighbouring pixels.
bool writeScanLineBmp(const volatile uint32_t* lines, int firstWord, int firstLine, int width, int height,
                      const std::string& path)
{
    // BMP rows are padded to a multiple of four bytes: a width of 128 stays 128, while 130 becomes
    // 132.
    const uint32_t stride = (uint32_t(width) + 3) & ~3u;
    const uint32_t imageSize = uint32_t(height) * stride;
    std::string out;
    // 1078 bytes come before the pixels: 14 for the file header, 40 for the info header and 256
    // palette entries of 4 bytes. The same number serves as the pixel offset below.
    out.reserve(1078 + imageSize);
    out += "BM";
    put32(out, imageSize + 1078);
    put16(out, 0);
    put16(out, 0);
    put32(out, 1078);
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);
    put32(out, imageSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, 256);
    put32(out, 0);
    // Gives blue, green and red the same value, so a pixel's byte is its brightness: entry 0x80 is
    // 0x00808080.
    for (uint32_t i = 0; i < 256; ++i)
        put32(out, i | i << 8 | i << 16);
    // A positive height means that BMP stores the bottom row first, hence the walk from the last
    // line back to the first.
    for (int line = firstLine + height - 1; line >= firstLine; --line) {
        std::string row;
        // Counts words, not pixels: from word 0 a width of 128 takes 64 words.
        for (int w = firstWord; w < (firstWord + width) / 2; ++w) {
            const uint32_t word = quellmar::regRead32(lines + line * c_WordsPerLine + w);
            // Takes bits 1 to 8 of the lower half and, in the next line, the same bits of the
            // upper half, dropping the lowest bit of each. The word 0x01FE0100 gives the pixels
            // 128 and 255.
            row.push_back(char((word >> 1) & 0xFF));
            row.push_back(char((word >> 17) & 0xFF));
        }
        // Brings the row to exactly the stride, so the image size in the header stays true.
        row.resize(stride, '\0');
        out += row;
    }
    if (!writeFileReplacing(path, out)) {
        logger().error() << "Failed to open " << path << " for write!\n";
        return false;
    }
    logger().info() << "Scan-line memory dump written to " << path << "\n";
    return true;
}
