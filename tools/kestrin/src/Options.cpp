/*
 * Turns argv into an Options record, stopping at the first mistake. parseOptions loops over
 * getopt_long, converts each argument with the strict number helpers and stores the result, often
 * with a flag or a special default that tells "given" from "not given". The helpers report bad
 * text by throwing, and one catch block in the loop turns that into an error message, the usage
 * text and a false result. Fields set before a mistake keep their new values, so the record is
 * only complete when parseOptions returns true.
 */
#include "Options.h"

#include "platform/pl/ZbtMemory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <getopt.h>
#include <iostream>
#include <stdexcept>

namespace {

// Used by the usage text, the range check and its error message, so the three agree on the limit.
constexpr int c_MaxTurnaround = 4095;

// Numbering starts at 256, above every one-byte character code, so a long-only option can't be
// mistaken for a short option letter in the switch.
enum LongOnly {
    OptChMin = 256,
    OptChMax,
    OptRelLo,
    OptRelHi,
    OptElMin,
    OptElMax,
    OptTxPd,
    OptTxCase,
    OptKeepRunning,
    OptMode,
    OptZbtErr,
    OptTxApShift,
    OptTaDly,
};

// With a null flag pointer getopt_long returns the fourth field, so a long option and its letter
// reach the same case. The all-zero entry marks the end of the table and must stay last.
const option c_LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"verbose", no_argument, nullptr, 'v'},
    {"json", no_argument, nullptr, 'j'},
    {"channel", no_argument, nullptr, 'c'},
    {"probe", no_argument, nullptr, 'p'},
    {"afe-spi", no_argument, nullptr, 'a'},
    {"tx-spi", no_argument, nullptr, 't'},
    {"zbt", no_argument, nullptr, 'z'},
    {"ch-min", required_argument, nullptr, OptChMin},
    {"ch-max", required_argument, nullptr, OptChMax},
    {"rel-lo", required_argument, nullptr, OptRelLo},
    {"rel-hi", required_argument, nullptr, OptRelHi},
    {"el-min", required_argument, nullptr, OptElMin},
    {"el-max", required_argument, nullptr, OptElMax},
    {"tx-pd", required_argument, nullptr, OptTxPd},
    {"tx-case", required_argument, nullptr, OptTxCase},
    {"keep-running", no_argument, nullptr, OptKeepRunning},
    {"mode", required_argument, nullptr, OptMode},
    {"zbt-err", required_argument, nullptr, OptZbtErr},
    {"tx-ap-shift", required_argument, nullptr, OptTxApShift},
    {"ta-dly", required_argument, nullptr, OptTaDly},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number: an optional "-" and digits, nothing else, within
// 32 bits. strtol and stoi alone would read "abc" as 0, "12x" and "1.5" as
// 12 and 1, and skip leading blanks and a "+", turning a typo into a value.
bool parseWhole(const std::string& text, int& value, bool& overflow)
{
    overflow = false;
    // Skips a leading minus. The size test after it then rejects both the empty text (0 == 0) and
    // a lone "-" (1 == 1).
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == first)
        return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // strtoll sets errno on a range error but doesn't clear it on success, so an old ERANGE would
    // otherwise be taken for an overflow.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    // Two stages of overflow: 3000000000 fits long long and is caught by the comparison, while a
    // number too long even for 64 bits is caught by ERANGE. Both set overflow, so that the callers
    // can word the error differently from a typing mistake.
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
        overflow = true;
        return false;
    }
    value = int(parsed);
    return true;
}

// Converts the argument of a single-value option. It throws instead of returning a status; the
// message becomes the second line of the error that parseOptions prints.
int toInteger(const std::string& text)
{
    int value = 0;
    bool overflow = false;
    if (parseWhole(text, value, overflow))
        return value;
    if (overflow)
        throw std::out_of_range("Expects a 32-bit integer");
    throw std::invalid_argument("Expects a decimal integer");
}

float toDecimal(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so the end pointer must have moved and
    // must stand on the terminator: "1.5x" and "abc" are both refused. Unlike parseWhole this
    // accepts an exponent and leading blanks.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE)
        throw std::invalid_argument("Expects a decimal number");
    return float(value);
}

// One piece of a list or of a pair: a whole number, else "stoi", the text
// the list options have always answered with.
int pieceToInt(const std::string& piece)
{
    int value = 0;
    bool overflow = false;
    if (parseWhole(piece, value, overflow))
        return value;
    if (overflow)
        throw std::out_of_range("stoi");
    throw std::invalid_argument("stoi");
}

} // namespace

// The turnaround limit comes from the constant, but the other ranges and defaults are typed into
// the text and must be edited together with the checks in parseOptions. The caller chooses the
// stream; parseOptions passes standard output even after an error, while the error message itself
// goes to standard error.
void printUsage(std::ostream& out, const char* invocation)
{
    out << "Runs the frontend test, used to test the AFE5832,TX7516, and ZBT of the Varnisk\n"
        << "Usage: " << invocation << "[OPTIONS]...\n"
        << "\n"
        << "  -h | --help     print help\n"
        << "  -v | --verbose  enable verbose mode\n"
        << "  -j | --json     write a machine-readable JSON report (channel/probe tests)\n"
        << "  -c | --channel  enables the channel test\n"
        << "  -p | --probe    enables the probe test (requires MUX board and probe)\n"
        << "  -a | --afe-spi  enables the AFE5832 SPI test\n"
        << "  -t | --tx-spi   enables the TX7516 SPI test\n"
        << "  -z | --zbt      enables the ZBT test\n"
        << "\n"
        << "Channel Test options\n"
        << "   --keep-running     keeps the system in run state\n"
        << "   --ch-min <min>     set the minimum absolute threshold\n"
        << "   --ch-max <max>     set the maximum absolute threshold\n"
        << "   --rel-lo <factor>  relative lower-outlier factor vs. the array centre\n"
        << "                        (asymmetric TX cases only; 0 disables, e.g. 0.6)\n"
        << "   --rel-hi <factor>  relative upper-outlier factor vs. the array centre\n"
        << "                        (asymmetric TX cases only; 0 disables, e.g. 1.7)\n"
        << "   --tx-pd  <ch,...>  set TX7516 channel in power down\n"
        << "   --tx-case <+|-|s>  set TX7516 pulse shape for the test\n"
        << "                        + positive only\n"
        << "                        - negative only\n"
        << "                        s positive and negative\n"
        << "                        (if not set all 3 are tested)\n"
        << "\n"
        << "Probe Test options (--keep-running, --tx-pd, --tx-case apply as well)\n"
        << "   --el-min <min>     set the minimum element threshold\n"
        << "   --el-max <max>     set the maximum element threshold\n"
        << "   --tx-ap-shift <n>  debug: shift the TX aperture so the beam reported as\n"
        << "                        element k fires element k+n (n = 1..8)\n"
        << "   --ta-dly <n>       override the TX turnaround delay (0.." << c_MaxTurnaround << " ticks) placing\n"
        << "                        the pulser sync point relative to the MUX latch\n"
        << "   note: the probe test runs only the symmetric TX case unless --tx-case is set\n"
        << "\n"
        << "ZBT Test options\n"
        << "   --mode <fast|full> Sets the test mode for the ZBT test\n"
        << "                         fast: access only address 0,1,2,4,8,16,..2^10\n"
        << "                         full: files the entire ZBT with random data and\n"
        << "                                 reads them back\n"
        << "   --zbt-err <start:size> Sets a ZBT error region defined by start address and size\n"
        << "\n"
        << std::flush;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    const char* invocation = argc > 0 ? argv[0] : "kestrin";
    // optind is a global of getopt. Resetting it makes parsing start at the first argument even if
    // getopt ran before in this process.
    optind = 1;
    // The first explicit test choice switches the default selection off; further choices add to
    // it. Choosing the same test twice changes nothing.
    auto select = [&o](int slot) {
        o.defaultSelection = false;
        o.selected[slot] = true;
    };
    int index = 0;
    for (;;) {
        // getopt_long writes index only when it matches a long option. Resetting it on each turn
        // keeps the name of an earlier long option out of the message for a later short one.
        index = -1;
        const int opt = getopt_long(argc, argv, "jvhcatzp", c_LongOptions, &index);
        if (opt == -1)
            break;
        const std::string name = index >= 0 ? c_LongOptions[index].name : std::string();
        // optarg is null for an option without argument, and a std::string must not be built from
        // null.
        const std::string arg = optarg ? optarg : "";
        try {
            switch (opt) {
            case 'h':
                printUsage(std::cout, invocation);
                // Help also returns false, so the arguments after it are not looked at.
                return false;
            case 'v':
                o.verbose = true;
                break;
            case 'j':
                o.json = true;
                break;
            case 'a':
                // The slots run AFE SPI, TX SPI, channel, probe, ZBT, which differs from the order
                // in the usage text. Code that reads selected must use the same numbers.
                select(0);
                break;
            case 't':
                select(1);
                break;
            case 'c':
                select(2);
                break;
            case 'p':
                select(3);
                break;
            case 'z':
                select(4);
                break;
            case OptChMin:
                // The value is stored before the flag: when the conversion throws, hasChMin stays
                // as it was. The other threshold and factor options keep this order too.
                o.chMin = toInteger(arg);
                o.hasChMin = true;
                break;
            case OptChMax:
                o.chMax = toInteger(arg);
                o.hasChMax = true;
                break;
            case OptRelLo:
                o.relLo = toDecimal(arg);
                o.hasRelLo = true;
                break;
            case OptRelHi:
                o.relHi = toDecimal(arg);
                o.hasRelHi = true;
                break;
            case OptElMin:
                o.elMin = toInteger(arg);
                o.hasElMin = true;
                break;
            case OptElMax:
                o.elMax = toInteger(arg);
                o.hasElMax = true;
                break;
            case OptTxPd: {
                // Splits the list at the commas. For "3,7" the first turn finds the comma at 1,
                // takes "3" and moves start to 2; the second finds no comma, takes "7" and ends.
                // An empty piece, as in "3,,7" or "3,", reaches pieceToInt as empty text and is
                // refused.
                size_t start = 0;
                for (;;) {
                    const size_t comma = arg.find(',', start);
                    const std::string piece =
                        arg.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    const int channel = pieceToInt(piece);
                    if (channel < 0 || channel > 31)
                        throw std::out_of_range("Channel index '" + std::to_string(channel) +
                                                "' is out of range 0..31");
                    // Channels are appended, so a repeated option extends the list, and duplicates
                    // stay in it.
                    o.powerDown.push_back(channel);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
                break;
            }
            case OptTxCase: {
                // One character exactly: "++" or "-x" is a typing mistake,
                // not a choice of the first.
                const char first = arg.size() == 1 ? arg[0] : '\0';
                // The numbers 0, 1 and 2 index the per-case tables of the probe test (TX +, TX -,
                // TX +/-). Without this option txCase stays -1.
                if (first == '+')
                    o.txCase = 0;
                else if (first == '-')
                    o.txCase = 1;
                else if (first == 's')
                    o.txCase = 2;
                else {
                    std::cerr << "Invalid option for " << name << " '" << arg << "'\n";
                    printUsage(std::cout, invocation);
                    return false;
                }
                break;
            }
            case OptKeepRunning:
                o.keepRunning = true;
                break;
            case OptMode:
                // The match is exact and case-sensitive. Without the option zbtMode keeps its
                // default 1, the full test.
                if (arg == "fast")
                    o.zbtMode = 0;
                else if (arg == "full")
                    o.zbtMode = 1;
                else
                    throw std::invalid_argument("Expects 'fast', or 'full'");
                break;
            case OptZbtErr: {
                // Splits at the first colon only. "1:2:3" leaves "2:3" as the size, which
                // pieceToInt refuses because of the second colon.
                const size_t colon = arg.find(':');
                if (colon == std::string::npos)
                    throw std::invalid_argument("Expects '<start>:<size>'");
                const int start = pieceToInt(arg.substr(0, colon));
                const int size = pieceToInt(arg.substr(colon + 1));
                // The memory has 0x100000 words: the region lies within it
                // and holds at least one word.
                constexpr int64_t words = quellmar::pl::zbt::c_Words;
                // Both values may be close to the 32-bit limit, so the sum is formed in 64 bits,
                // where it can't overflow. The end is exclusive: with 1048576 words, 1048575:1
                // just fits and 1048575:2 does not.
                if (start < 0 || size < 1 || int64_t(start) + int64_t(size) > words)
                    throw std::out_of_range("The region " + std::to_string(start) + ":" + std::to_string(size) +
                                            " is not within the " + std::to_string(words) + " words of the memory");
                o.zbtErrStart = start;
                o.zbtErrSize = size;
                break;
            }
            case OptTxApShift: {
                const int n = toInteger(arg);
                // Zero is refused here because 0 is the default that stands for no shift.
                if (n < 1 || n > 8) {
                    std::cerr << "Invalid argument for option --" << name << " '" << arg << "' (expects 1..8)\n";
                    printUsage(std::cout, invocation);
                    return false;
                }
                o.apertureShift = n;
                break;
            }
            case OptTaDly: {
                const int n = toInteger(arg);
                // Zero is a valid delay, which is why the unset default of turnaroundDelay is -1
                // and not 0.
                if (n < 0 || n > c_MaxTurnaround) {
                    std::cerr << "Invalid argument for option --" << name << " '" << arg << "' (expects 0.."
                              << c_MaxTurnaround << ")\n";
                    printUsage(std::cout, invocation);
                    return false;
                }
                o.turnaroundDelay = n;
                break;
            }
            default: // the parser has complained already
                printUsage(std::cout, invocation);
                return false;
            }
        } catch (const std::exception& e) {
            std::cerr << "Invalid argument for option --" << name << " '" << arg << "'\n" << e.what() << "\n";
            printUsage(std::cout, invocation);
            return false;
        }
    }
    // Every option is named; a word beside them is a mistake, not something
    // to drop silently.
    if (optind < argc) {
        std::cerr << "Unexpected argument '" << argv[optind] << "'\n";
        printUsage(std::cout, invocation);
        return false;
    }
    return true;
}
