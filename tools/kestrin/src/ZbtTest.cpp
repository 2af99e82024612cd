/*
 * Tests the memory by writing random words, reading them back and comparing, first in normal mode
 * and then in LSB mode. run() picks the fast or the full variant by mode. Both switch the driver's
 * test mode on around the accesses and leave it and the LSB mode off at the end. Mismatch lines
 * are captured in the logger and become the error text when the verdict is bad.
 */
#include "ZbtTest.h"

#include "Logger.h"

#include "platform/pl/HostBlock.h"
#include "platform/pl/ZbtMemory.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {
constexpr uint32_t c_LastWord = quellmar::pl::zbt::c_IndexMask;
// What a word reads as in the low-four-bit mode.
constexpr int32_t c_LsbBits = int32_t(quellmar::pl::host::c_ZbtLsbBits);

// Reports runs of mismatching words, one line per run: its first and last
// word.
bool compareRuns(const std::vector<int32_t>& written, const std::vector<int32_t>& read, bool lsb)
{
    // Expects read to be at least as long as written.
    Logger& log = logger();
    bool ok = true;
    bool open = false;
    for (uint32_t j = 0; j < written.size(); ++j) {
        const int32_t expected = lsb ? (written[j] & c_LsbBits) : written[j];
        const bool match = read[j] == expected;
        if (!match) {
            ok = false;
            if (!open) {
                log.error() << (lsb ? "LSB Region " : "Region ") << toHex(j, 8);
                open = true;
            }
        } else if (open) {
            // The run ended one word earlier: mismatches at words 5 to 7 are closed when word 8
            // matches, with 7 as the last word.
            log.error() << ".." << toHex(j - 1, 8) << " FAILED\n";
            open = false;
        }
    }
    // A run that reaches the end has no matching word to close it. The last word is named here, so
    // written must cover the whole memory.
    if (open)
        log.error() << ".." << toHex(c_LastWord, 8) << " FAILED\n";
    return ok;
}
} // namespace

int32_t randomWord()
{
    const uint32_t high = uint32_t(std::rand()) & 0xFFFF;
    const uint32_t low = uint32_t(std::rand()) & 0xFFFF;
    return static_cast<int32_t>(high << 16 | low);
}

ZbtTest::ZbtTest(ZbtDriver& zbt)
    : Test("ZBT Test")
    , m_Zbt(&zbt)
{
}

ZbtTest::~ZbtTest() = default;

// A region that is refused leaves the previous one in place. The sum is taken in 64 bits so that
// large int values cannot overflow: start 0xFFFF0 with size 16 is accepted, with size 17 it is
// not. Negative values pass here, but runFull ignores a region with a negative start or a size
// below 1.
void ZbtTest::setErrorRegion(int start, int size)
{
    // The region [start, start + size) may include the last word: its end
    // may be 0x100000, one past word 0xFFFFF.
    if (int64_t(start) + int64_t(size) <= int64_t(c_LastWord) + 1) {
        m_ErrorStart = start;
        m_ErrorSize = size;
    }
}

bool ZbtTest::run()
{
    if (m_Mode == 0)
        return runFast();
    if (m_Mode == 1)
        return runFull();
    logger().error() << "Invalid ZBT Test mode " << m_Mode << "\n";
    return false;
}

bool ZbtTest::runFast()
{
    Logger& log = logger();
    log.info() << "Run fast ZBT test\n";
    std::stringstream failures;
    log.pushCapture(failures);
    m_Zbt->setTestMode(true);
    m_Zbt->setLsbMode(false);

    // The 22 addresses are 0, the powers of two from 1 to 0x80000 and the last word. They are all
    // different, so no write replaces another's data unless address lines are faulty.
    std::vector<uint32_t> addresses{0};
    for (int k = 0; k < 20; ++k)
        addresses.push_back(1u << k);
    addresses.push_back(c_LastWord);
    std::vector<int32_t> data;
    for (size_t i = 0; i < addresses.size(); ++i)
        data.push_back(randomWord());

    bool verdict = true;
    for (int pass = 0; pass < 2; ++pass) {
        const bool lsb = pass == 1;
        m_Zbt->setLsbMode(lsb);
        // All words are written before any is read, so two addresses that reach the same cell show
        // up as a mismatch.
        for (size_t i = 0; i < addresses.size(); ++i)
            m_Zbt->writeWord(addresses[i], data[i]);
        for (size_t i = 0; i < addresses.size(); ++i) {
            const int32_t r = m_Zbt->readWord(addresses[i]);
            const int32_t expected = lsb ? (data[i] & c_LsbBits) : data[i];
            const bool ok = r == expected;
            verdict = verdict && ok;
            (ok ? log.info() : log.error())
                << (lsb ? "LSB Mode Address: " : "Address: ") << toHex(addresses[i], 8) << " read " << toHex(r, 8)
                << " expected " << toHex(expected, 8) << (ok ? " => passed\n" : " => FAILED\n");
        }
    }
    m_Zbt->setLsbMode(false);
    m_Zbt->setTestMode(false);
    if (!verdict)
        setError(failures.str());
    log.popCapture();
    std::cout << "Passed ? " << (verdict ? 1 : 0) << "\n" << std::flush;
    return verdict;
}

bool ZbtTest::runFull()
{
    Logger& log = logger();
    log.info() << "Run full ZBT test\n";
    m_Zbt->setTestMode(true);
    m_Zbt->setLsbMode(false);
    std::vector<int32_t> written(ZbtDriver::c_Words);
    for (int32_t& w : written)
        w = randomWord();
    m_Zbt->writeBlock(0, written);
    // Overwrites part of the data with zeros so that the first comparison has something to report.
    // The LSB pass rewrites the whole memory, so the region does not show there.
    if (m_ErrorSize >= 1 && m_ErrorStart >= 0) {
        log.info() << "Set ZBT error region " << toHex(m_ErrorStart, 8) << ":" << m_ErrorSize << "\n";
        m_Zbt->writeBlock(uint32_t(m_ErrorStart), std::vector<int32_t>(size_t(m_ErrorSize), 0));
    }
    std::stringstream failures;
    log.pushCapture(failures);
    bool verdict = compareRuns(written, m_Zbt->readBlock(0, int(ZbtDriver::c_Words)), false);
    m_Zbt->setLsbMode(true);
    m_Zbt->writeBlock(0, written);
    // compareRuns stands left of && so that the LSB pass is compared even when the first pass
    // failed.
    verdict = compareRuns(written, m_Zbt->readBlock(0, int(ZbtDriver::c_Words)), true) && verdict;
    m_Zbt->setLsbMode(false);
    m_Zbt->setTestMode(false);
    if (!verdict)
        setError(failures.str());
    log.popCapture();
    return verdict;
}
