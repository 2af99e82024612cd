// kestrin: self-test of the receive front ends (AFE5832), the pulsers
// (TX7516), the 32 receive channels, a probe behind the MUX board and the
// ZBT memory, through register windows of /dev/varnisk_pl.
#include "ChannelTest.h"
#include "Drivers.h"
#include "Logger.h"
#include "Options.h"
#include "ProbeTest.h"
#include "SpiTests.h"
#include "ZbtTest.h"
#include "platform/DevicePaths.h"

#include "platform/DeviceIo.h"

#ifdef QUELLMAR_WITH_SIMBOARD
#include "simboard/SimBoard.h"
#endif

#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <memory>

namespace {

// Indents each line of the text. Text ending in a newline gives one more line of just the indent,
// as does empty text: "a\n" prints two lines.
void printErrorText(const std::string& text)
{
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        std::cerr << "   " << text.substr(start, end == std::string::npos ? std::string::npos : end - start) << "\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef QUELLMAR_WITH_SIMBOARD
    // Only with QUELLMAR_BOARD=sim; refused without a root.
    if (!quellmar::sim::registerDefaultBoard())
        return 1;
#endif
    Options options;
    if (!parseOptions(argc, argv, options))
        return -1;

    // Must come before the SPI tests are constructed, as their checks draw the random patterns in
    // the constructors. The seed has a resolution of one second.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    auto log = std::make_unique<Logger>(options.verbose);
    setLogger(log.get());
    // The global pointer is cleared before the logger is destroyed, so it never points to a dead
    // object.
    auto endLog = [&log] {
        setLogger(nullptr);
        log.reset();
    };

    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
    if (fd < 0) {
        logger().error() << "Failed to open dev/varnisk_pl!\n";
        endLog();
        return -1;
    }

    std::unique_ptr<BeFoDriver> befo;
    std::unique_ptr<Afe5832Driver> afe;
    std::unique_ptr<Tx7516Driver> tx;
    std::unique_ptr<HostDriver> host;
    std::unique_ptr<ZbtDriver> zbt;
    // Reverse order of creation: zbt was built on host and afe on befo, so the users go before
    // what they use. Resetting a driver that was not created yet does nothing, which lets
    // driverFailed call this at any stage.
    auto teardownDrivers = [&] {
        zbt.reset();
        host.reset();
        tx.reset();
        afe.reset();
        befo.reset();
    };
    // Logs first, while the logger still exists, and closes the descriptor last because the
    // drivers were built with it. The return value -1 reaches the shell as exit status 255.
    auto driverFailed = [&](const char* text) {
        if (text)
            logger().error() << text;
        teardownDrivers();
        endLog();
        io.close(fd);
        return -1;
    };
    befo = std::make_unique<BeFoDriver>(fd);
    if (!befo->isValid())
        return driverFailed(nullptr);
    afe = std::make_unique<Afe5832Driver>(fd, *befo);
    if (!afe->isValid())
        return driverFailed("Failed to create AFE5832 driver!\n");
    tx = std::make_unique<Tx7516Driver>(fd);
    if (!tx->isValid())
        return driverFailed("Failed to create TX7516 driver!\n");
    host = std::make_unique<HostDriver>(fd);
    if (!host->isValid())
        return driverFailed("Failed to create Host module driver!\n");
    zbt = std::make_unique<ZbtDriver>(fd, *host);
    if (!zbt->isValid())
        return driverFailed("Failed to create ZBT module driver!\n");

    // Values are passed on only when the option was given; otherwise the test keeps its own
    // defaults. A negative txCase or turnaroundDelay counts as not given.
    auto channel = std::make_unique<ChannelTest>(*afe, *tx, *host, fd);
    if (options.hasChMin)
        channel->setMinimum(options.chMin);
    if (options.hasChMax)
        channel->setMaximum(options.chMax);
    if (options.hasRelLo)
        channel->setRelativeLow(options.relLo);
    if (options.hasRelHi)
        channel->setRelativeHigh(options.relHi);
    if (!options.powerDown.empty())
        channel->setPowerDownChannels(options.powerDown);
    if (options.keepRunning)
        channel->setKeepRunning();
    if (options.txCase >= 0)
        channel->setTestCase(unsigned(options.txCase));
    channel->setJsonReport(options.json);

    auto probe = std::make_unique<ProbeTest>(*afe, *tx, *host, *befo, fd);
    if (options.hasElMin)
        probe->setElementMin(options.elMin);
    if (options.hasElMax)
        probe->setElementMax(options.elMax);
    if (!options.powerDown.empty())
        probe->setPowerDownChannels(options.powerDown);
    if (options.keepRunning)
        probe->setKeepRunning();
    if (options.txCase >= 0)
        probe->setTestCase(unsigned(options.txCase));
    if (options.apertureShift > 0)
        probe->setApertureShift(options.apertureShift);
    if (options.turnaroundDelay >= 0)
        probe->setTurnaroundDelay(unsigned(options.turnaroundDelay));
    probe->setJsonReport(options.json);

    auto zbtTest = std::make_unique<ZbtTest>(*zbt);
    zbtTest->setMode(options.zbtMode);
    // Passed on without a check here: setErrorRegion refuses a region beyond the last word, and
    // runFull skips one that is negative or empty.
    zbtTest->setErrorRegion(options.zbtErrStart, options.zbtErrSize);

    auto afeTest = std::make_unique<AfeSpiTest>(*afe);
    auto txTest = std::make_unique<TxSpiTest>(*tx);

    // The order matters: the index ties a test to its default below and to its entry in
    // options.selected, and it is also the order of running and reporting.
    Test* slots[5] = {afeTest.get(), txTest.get(), channel.get(), probe.get(), zbtTest.get()};
    // Without a selection, the two SPI tests and the channel test run; the probe and ZBT tests
    // must be asked for.
    const bool byDefault[5] = {true, true, true, false, false};
    for (int s = 0; s < 5; ++s)
        slots[s]->setEnabled(options.defaultSelection ? byDefault[s] : options.selected[s]);

    bool overall = true;
    size_t longestName = 0;
    size_t longestDuration = 0;
    for (Test* test : slots) {
        if (!test->isEnabled())
            continue;
        longestName = std::max(longestName, test->name().size());
        std::string header = "=== " + test->name() + " ===";
        // Pads the header to 100 characters: "=== ZBT Test ===" has 16, so 84 more are added.
        if (header.size() < 100)
            header.append(100 - header.size(), '=');
        logger().info() << "\n\n" << header << "\n";
        // execute() stands left of && so that the remaining tests still run after one has failed.
        overall = test->execute() && overall;
        longestDuration = std::max(longestDuration, test->durationText().size());
    }

    std::cout << "\n";
    for (Test* test : slots) {
        if (!test->hasRun())
            continue;
        const std::string duration = test->durationText();
        // Right-aligns the durations: if the longest is "1234 msec" with 9 characters, "12 msec"
        // with 7 gets 9 + 1 - 7 = 3 spaces and the longest gets 1. The subtraction cannot wrap,
        // because longestDuration covers each test that ran.
        const std::string line = padRight(test->name(), longestName + 1) + "(" +
            std::string(longestDuration + 1 - duration.size(), ' ') + duration + ")";
        if (test->passed()) {
            std::cout << line << " passed\n";
        } else {
            // Passed lines go to stdout and failures to stderr; flushing at each change keeps them
            // in order when both reach the same terminal.
            std::cout << std::flush;
            std::cerr << line << " FAILED:\n";
            printErrorText(test->error());
            std::cerr << std::flush;
        }
    }
    if (overall)
        std::cout << "\nAll tests passed\n\n";
    std::cout << std::flush;

    // The tests hold references or pointers to the drivers, so they are destroyed first, then the
    // drivers, the logger and finally the descriptor.
    afeTest.reset();
    txTest.reset();
    channel.reset();
    probe.reset();
    zbtTest.reset();
    teardownDrivers();
    endLog();
    io.close(fd);
    return overall ? 0 : 1;
}
