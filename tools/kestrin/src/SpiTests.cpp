/*
 * Checks register access by saving the current values, writing random patterns, reading them back
 * and restoring what was saved. The check objects are built in the test constructors and carry the
 * pattern, the saved value and the value read from one phase of run() to the next. While registers
 * are accessed, log output is captured, so that a driver's messages can become the test's error
 * text. Comparison results go to the normal log instead.
 */
#include "SpiTests.h"

#include "Logger.h"

#include <cstdlib>
#include <sstream>

AfeRegisterCheck::AfeRegisterCheck(const std::string& n, int s, uint16_t a)
    : name(n)
    , sen(s)
    , address(a)
    , pattern(static_cast<uint16_t>(std::rand() % 0xFFFF))
{
}

AfeSpiTest::AfeSpiTest(Afe5832Driver& afe)
    : Test("AFE5832 SPI access")
    , m_Afe(afe)
{
    m_Checks.push_back(std::make_unique<AfeRegisterCheck>("DTGCe", SENe, 436));
    m_Checks.push_back(std::make_unique<AfeRegisterCheck>("DTGCo", SENo, 436));
    m_Checks.push_back(std::make_unique<AfeRegisterCheck>("ADC", SENe, 5));
    m_Checks.push_back(std::make_unique<AfeRegisterCheck>("VCAe", SENe, 197));
    m_Checks.push_back(std::make_unique<AfeRegisterCheck>("VCAo", SENo, 197));
}

bool AfeSpiTest::run()
{
    std::stringstream capture;
    Logger& log = logger();
    log.pushCapture(capture);
    // Shared exit for a failed register access: the captured messages become the error text, and
    // the one open capture is popped. It must be called with exactly one capture pushed.
    auto accessFailed = [&] {
        setError(capture.str());
        log.popCapture();
        return false;
    };

    size_t longest = 0;
    for (auto& c : m_Checks) {
        if (!m_Afe.readAfe(c->sen, c->address, c->saved))
            return accessFailed();
        longest = std::max(longest, c->name.size());
    }
    // All patterns are written before the first one is read back, so a write that lands in another
    // check's register shows up as a mismatch there.
    for (auto& c : m_Checks) {
        if (!m_Afe.writeAfe(c->sen, c->address, c->pattern))
            return accessFailed();
    }
    int mismatches = 0;
    for (auto& c : m_Checks) {
        if (!m_Afe.readAfe(c->sen, c->address, c->read))
            return accessFailed();
        const bool ok = c->read == c->pattern;
        if (!ok)
            ++mismatches;
        // The capture is lifted for the result line so that it reaches the normal log, then pushed
        // again because the next readAfe may fail and accessFailed pops once.
        log.popCapture();
        (ok ? log.info() : log.error()) << "AFE5832 " << padRight(c->name, longest) << " register ";
        if (c->sen == SENo)
            log << " (SENo:";
        else if (c->sen == SENe)
            log << " (SENe:";
        else
            log << " (Invalid SEN:" << c->sen;
        log << toHex(c->address, 4) << ") read " << toHex(c->read, 4) << " expected " << toHex(c->pattern, 4) << " => "
            << (ok ? "passed" : "failed") << "\n";
        log.pushCapture(capture);
    }
    for (auto& c : m_Checks) {
        if (!m_Afe.writeAfe(c->sen, c->address, c->saved))
            return accessFailed();
    }

    bool verdict = true;
    // With five checks, five mismatches give the single general message, while two mismatches give
    // one line for each of the two registers plus the supply hint.
    if (mismatches == int(m_Checks.size())) {
        setError("All register access checks have failed!");
        verdict = false;
    } else if (mismatches > 0) {
        std::string text;
        for (auto& c : m_Checks)
            if (c->read != c->pattern)
                text += "AFE SPI access to " + c->name + " has failed!\n";
        setError(text + "Check AFE supply rails!");
        verdict = false;
    }
    log.popCapture();
    return verdict;
}

TxRegisterCheck::TxRegisterCheck(const std::string& n, char letter, int p, uint16_t a, int words)
    : name(n)
    , device(letter)
    , page(p)
    , address(a)
    , pattern(size_t(words))
    , saved(size_t(words))
    , readBack(size_t(words))
{
    // Each word is joined from two draws, as one rand() call need not deliver 32 bits: high 0x1234
    // and low 0xABCD give 0x1234ABCD.
    for (uint32_t& w : pattern) {
        const uint32_t high = uint32_t(std::rand() % 0xFFFF);
        const uint32_t low = uint32_t(std::rand() % 0xFFFF);
        w = high << 16 | low;
    }
}

int deviceIdFromLetter(char letter)
{
    if (letter == 'A' || letter == 'a')
        return 1;
    if (letter == 'B' || letter == 'b')
        return 2;
    logger().error() << "Invalid device ID for TX7516 SPI access " << letter << "\n";
    return -1;
}

TxSpiTest::TxSpiTest(Tx7516Driver& tx)
    : Test("TX7516 SPI access")
    , m_Tx(tx)
{
    auto add = [this](const char* name, char dev, int page, uint16_t address, int words) {
        m_Checks.push_back(std::make_unique<TxRegisterCheck>(name, dev, page, address, words));
    };
    // Page 0 means that no page is selected before the access.
    add("TR_SW_DIS|PDn", 'A', 0, 0x007, 1);
    add("TR_SW_DIS|PDn", 'B', 0, 0x007, 1);
    add("Pattern Page  1", 'A', 1, 0x3F8, 8);
    add("Pattern Page  2", 'A', 2, 0x3F8, 8);
    add("Pattern Page 15", 'A', 15, 0x3F8, 8);
    add("Pattern Page  1", 'B', 1, 0x3F8, 8);
    add("Pattern Page  3", 'B', 3, 0x3F8, 8);
    add("Pattern Page 16", 'B', 16, 0x3F8, 8);
    add("Delay Page", 'A', 17, 0x3F8, 8);
    add("Delay Page", 'B', 17, 0x3F8, 8);
}

// Register 2 takes a one-hot page mask: page 1 writes 0x1, page 17 writes 0x10000. For page 0 or
// below nothing is written and the call succeeds.
bool TxSpiTest::selectPage(int device, int page)
{
    return page <= 0 || m_Tx.writePulser(device, 2, uint32_t(1) << (page - 1));
}

// The size of into sets how many words are read, so the caller must size it beforehand; the
// TxRegisterCheck constructor does this for saved and readBack.
bool TxSpiTest::readCheck(TxRegisterCheck& check, std::vector<uint32_t>& into)
{
    const int device = deviceIdFromLetter(check.device);
    if (device < 0 || !selectPage(device, check.page))
        return false;
    return m_Tx.readPulser(device, check.address, int(into.size()), into);
}

bool TxSpiTest::writeCheck(TxRegisterCheck& check, const std::vector<uint32_t>& from)
{
    const int device = deviceIdFromLetter(check.device);
    if (device < 0 || !selectPage(device, check.page))
        return false;
    return m_Tx.writePulser(device, check.address, from);
}

bool TxSpiTest::run()
{
    std::stringstream capture;
    Logger& log = logger();
    log.pushCapture(capture);

    // Nothing is written until all blocks have been saved, so a failure in this loop can return
    // without restoring.
    size_t longest = 0;
    for (auto& c : m_Checks) {
        if (!readCheck(*c, c->saved)) {
            setError(capture.str());
            log.popCapture();
            return false;
        }
        longest = std::max(longest, c->name.size());
    }
    bool failed = false;
    for (auto& c : m_Checks) {
        if (!writeCheck(*c, c->pattern)) {
            failed = true;
            break;
        }
    }
    // Reading back makes sense only when all patterns were written; after a failed write the code
    // goes straight to restoring.
    if (!failed) {
        for (auto& c : m_Checks) {
            if (!readCheck(*c, c->readBack)) {
                failed = true;
                break;
            }
        }
    }
    // Every block gets its saved values back, even after a failed restore.
    bool restored = true;
    // writeCheck stands left of && so that an earlier failure cannot short-circuit the remaining
    // restores.
    for (auto& c : m_Checks)
        restored = writeCheck(*c, c->saved) && restored;
    if (failed || !restored) {
        setError(capture.str());
        log.popCapture();
        return false;
    }
    log.popCapture();

    bool anyFailed = false;
    for (auto& c : m_Checks) {
        // An 8-word block at 0x3F8 is logged word by word as 0x3F8 to 0x3FF.
        for (size_t i = 0; i < c->pattern.size(); ++i) {
            const bool ok = c->readBack[i] == c->pattern[i];
            anyFailed = anyFailed || !ok;
            (ok ? log.info() : log.error())
                << "TX7516 " << c->device << " " << padRight(c->name, longest + 1) << " "
                << toHex(uint32_t(c->address + i), 3) << " read " << toHex(c->readBack[i], 8) << " expected "
                << toHex(c->pattern[i], 8) << (ok ? " => passed\n" : " => FAILED\n");
        }
    }
    if (anyFailed) {
        setError("TX7516 SPI access has failed!");
        return false;
    }
    return true;
}
