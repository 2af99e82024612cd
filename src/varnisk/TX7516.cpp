/*
 * Switches the pulser chips on and off and moves register words to and from them through the
 * transmit block's SPI engine. A transfer waits until the engine is not busy, puts a command word
 * and the data into the block's memory, sets the start bit and polls the trigger register for the
 * outcome. Longer reads and writes are cut into several such transfers. Control and status access
 * goes straight to the mapped registers, while dumpTxMem reads the chips' own registers over SPI.
 * Both chips share the one engine, so a transfer has to finish before another begins.
 */
#include "varnisk/TX7516.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/RegisterAccess.h"
#include "varnisk/DumpText.h"
#include "varnisk/RegDump.h"

#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace quellmar::pl::tx;

namespace {

// The dump's rows: global registers 1 to 62, and the paged registers 64 to
// 1023 of every page.
constexpr uint16_t c_GlobalFirst = 1;
constexpr int c_GlobalCount = 62;
constexpr uint16_t c_PageFirst = c_PagedFirst;
// With 960 rows, readWords needs eight transfers per page: seven of 128 words and one of 64.
constexpr int c_PageRows = c_PageRegisters;

constexpr WindowRow c_Rows[] = {
    {"TxCtrl", c_TxCtrl, 1},
    {"TxStatus", c_TxStatus, 1},
    {"TxErrorA", c_TxErrorA, 1},
    {"TxErrorB", c_TxErrorB, 1},
    {"TxDelayMon", c_TxDelayMon, 1},
    {"TxDelayMon", c_TxDelayMon + 0x4, 1},
    {"TxDelayMon", c_TxDelayMon + 0x8, 1},
    {"TxDelayMon", c_TxDelayMon + 0x10, 1},
    {"TxSpiCtrl", c_TxSpiCtrl, 1},
    {"TxSpiTrig", c_TxSpiTrig, 1},
    {"TxSpiTrig", c_TxSpiTrigMirror, 1},
    {"TxSpiMem", c_TxSpiMem, 256},
    {"TxSpiInitMem", c_TxSpiInitMem, 256},
};

} // namespace

uint32_t TX7516::commandWord(PulserID chip, uint16_t address, int count, bool read)
{
    return quellmar::pl::tx::commandWord(uint32_t(chip), address, count, read);
}

bool TX7516::spiStateHolds(SpiState state, uint32_t trig)
{
    switch (state) {
    case Busy:
        return trig & c_SpiBusy;
    case NotBusy:
        return !(trig & c_SpiBusy);
    case ReadDone:
        return (trig & c_SpiState) == c_SpiValid;
    case Idle:
        return !(trig & c_SpiState);
    }
    return false;
}

TX7516* TX7516::create(int fd, QObject* parent)
{
    auto* object = new TX7516(fd, parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

TX7516::TX7516(int fd, QObject* parent)
    : QObject(parent)
{
    m_Valid = m_Window.map(fd, c_Offset, c_Size);
    if (!m_Valid)
        LOGE << "Failed to mmap TX7516 memory!";
}

TX7516::~TX7516() = default;

// TxCtrl is a 16-bit register: its low half is read and written alone.
uint16_t TX7516::ctrl() const
{
    return m_Window.read16(c_TxCtrl);
}

void TX7516::setCtrl(uint16_t value)
{
    m_Window.write16(c_TxCtrl, value);
}

void TX7516::startSpi()
{
    // Read, then written back with the start bit added, so the other bits of the register go back
    // as they were read.
    setReg(c_TxSpiTrig, reg(c_TxSpiTrig) | c_SpiStart);
}

TX7516::Tx7516State TX7516::getState() const
{
    // The enable bit is tested first, so a block that is off reports Disabled whatever its status
    // bits say. With both error bits set, the CRC error wins over the thermal one.
    if (!(ctrl() & c_CtrlEnable))
        return Disabled;
    const uint32_t status = reg(c_TxStatus);
    if (status & c_StatusCrc)
        return ErrorCRC;
    if (status & c_StatusThermal)
        return ErrorTSHUT;
    return Enabled;
}

bool TX7516::isEnabled()
{
    return ctrl() & c_CtrlEnable;
}

bool TX7516::checkCtrlFlag(const uint16_t& flags) const
{
    // True only if all the given bits are set; one of two is not enough, and flags of 0 always
    // pass.
    return (ctrl() & flags) == flags;
}

bool TX7516::checkStatusFlag(const uint32_t& flags) const
{
    return (reg(c_TxStatus) & flags) == flags;
}

void TX7516::enable()
{
    // Only the Enabled state ends the call here. The two error states are logged and then run on
    // to the write below, which sets the enable bit again.
    switch (getState()) {
    case ErrorCRC:
        LOGW << "TX7516 Pulsers are in CRC error state!";
        break;
    case ErrorTSHUT:
        LOGW << "TX7516 Pulsers are in thermal shutdown!";
        break;
    case Enabled:
        return;
    case Disabled:
        break;
    }
    // getState answers Disabled before it looks at the status, so a thermal shutdown has to be
    // read here directly; it adds the reset bit to the enable.
    if (reg(c_TxStatus) & c_StatusThermal) {
        LOGD << "Reset Pulsers";
        setCtrl(c_CtrlEnable | c_CtrlReset);
    } else {
        setCtrl(c_CtrlEnable);
    }
}

void TX7516::disable()
{
    setCtrl(0);
}

void TX7516::setEnabled(const bool& enabled)
{
    if (enabled)
        enable();
    else
        disable();
}

void TX7516::setDisabled(const bool& disabled)
{
    setEnabled(!disabled);
}

bool TX7516::waitSpi(SpiState state, int polls)
{
    // The register is read before the first sleep, so a state that already holds costs no delay.
    // 1000 polls, 100 us apart, add up to about 100 ms.
    for (int i = 0; i < polls; ++i) {
        if (spiStateHolds(state, reg(c_TxSpiTrig)))
            return true;
        quellmar::sleepUs(100);
    }
    return false;
}

bool TX7516::readAllowed(PulserID chip, int count)
{
    // One chip answers a read; both at once would drive the data line
    // together.
    if (chip != PulserA && chip != PulserB) {
        LOGE << "TX7516 Invalid device ID " << int(chip) << " expected 1 or 2";
        return false;
    }
    if (count < 1) {
        LOGE << "TX7516 SPI read of " << count << " words refused";
        return false;
    }
    return true;
}

bool TX7516::readTransfer(PulserID chip, uint16_t addr, int count, uint32_t* values)
{
    if (!waitSpi(NotBusy, c_ShortPolls)) {
        LOGE << "TX7516 SPI is still busy after 100ms!";
        return false;
    }
    setReg(c_TxSpiMem, commandWord(chip, addr, count, true));
    setReg(c_TxSpiData, 0);
    startSpi();
    // There is no return here: if the engine is still busy at the next read of the register, the
    // test of the valid and busy bits below turns the timeout into a failure.
    if (!waitSpi(NotBusy, c_LongPolls))
        LOGE << "TX7516 SPI read access timed out after 1ms!";

    const uint32_t trig = reg(c_TxSpiTrig);
    if (trig & c_SpiError) {
        LOGE << "TX7516 SPI error occurred!";
        return false;
    }
    // An engine still busy has not delivered this read: a set valid bit
    // would be the previous transfer's, and its data stale.
    if ((trig & c_SpiValid) && !(trig & c_SpiBusy)) {
        for (int i = 0; i < count; ++i)
            values[i] = reg(c_TxSpiReadData + 4 * i);
        return true;
    }
    LOGE << "TX7516 SPI read failed";
    return false;
}

bool TX7516::readWords(PulserID chip, uint16_t addr, int count, uint32_t* values)
{
    if (!readAllowed(chip, count))
        return false;
    // At most 128 words per transfer, in address order.
    for (int done = 0; done < count; done += c_MaxReadWords) {
        // A failure ends the loop at once; values then holds the words of the earlier transfers
        // and, behind them, whatever the caller had there.
        if (!readTransfer(chip, uint16_t(addr + done), std::min(count - done, c_MaxReadWords), values + done))
            return false;
    }
    return true;
}

bool TX7516::readPulser(PulserID chip, uint16_t addr, int count, QList<unsigned int>& values)
{
    if (!readAllowed(chip, count))
        return false;
    // The words of each transfer are appended once it succeeded, so a
    // failed transfer leaves those read before it in the list.
    values.reserve(values.size() + count);
    uint32_t words[c_MaxReadWords];
    for (int done = 0; done < count; done += c_MaxReadWords) {
        const int n = std::min(count - done, c_MaxReadWords);
        if (!readTransfer(chip, uint16_t(addr + done), n, words))
            return false;
        for (int i = 0; i < n; ++i)
            values.append(words[i]);
    }
    return true;
}

bool TX7516::readPulser(PulserID chip, uint16_t addr, unsigned int& value)
{
    QList<unsigned int> values;
    if (!readPulser(chip, addr, 1, values))
        return false;
    value = values.first();
    return true;
}

bool TX7516::writePulser(PulserID chip, uint16_t addr, QList<unsigned int>& values)
{
    // Unlike a read, a write may address both chips, since neither has to answer with data.
    if (chip != PulserA && chip != PulserB && chip != PulserBoth) {
        LOGE << "TX7516 Invalid device ID " << int(chip) << " expected 1,2 or 3 (both)";
        return false;
    }
    const int n = values.size();
    if (n < 1) {
        LOGE << "TX7516 SPI write without values refused";
        return false;
    }
    if (n > c_MaxWriteWords) {
        QList<unsigned int> head = values.mid(0, c_MaxWriteWords);
        QList<unsigned int> tail = values.mid(c_MaxWriteWords);
        // The tail is sent only if the head succeeded, and is split again when it is still too
        // long. A failure can thus leave the front of the list written in the chip.
        return writePulser(chip, addr, head) && writePulser(chip, uint16_t(addr + c_MaxWriteWords), tail);
    }
    if (!waitSpi(NotBusy, c_ShortPolls)) {
        LOGE << "TX7516 SPI is still busy after 100ms!";
        return false;
    }
    setReg(c_TxSpiMem, commandWord(chip, addr, n, false));
    for (int i = 0; i < n; ++i)
        setReg(c_TxSpiData + 4 * i, values[i]);
    // Zeroes the word behind the last value, which may still hold data of a longer transfer
    // before; a write of n values so fills n + 1 data words.
    setReg(c_TxSpiData + 4 * n, 0);
    startSpi();
    if (!waitSpi(NotBusy, c_ShortPolls)) {
        LOGE << "TX7516 SPI is still busy after 100ms!";
        return false;
    }
    if (reg(c_TxSpiTrig) & c_SpiError) {
        LOGE << "TX7516 SPI error occurred!";
        return false;
    }
    return true;
}

bool TX7516::writePulser(PulserID chip, uint16_t addr, unsigned int value)
{
    QList<unsigned int> values{value};
    return writePulser(chip, addr, values);
}

void TX7516::dumpTxMem(QTextStream& stream, int, int)
{
    const PulserID chips[] = {PulserA, PulserB};
    for (PulserID chip : chips) {
        stream << (chip == PulserA ? "--- TX7516 A --- {\n" : "--- TX7516 B --- {\n");
        stream << "GBL Page {\n";
        uint32_t global[c_GlobalCount];
        if (readWords(chip, c_GlobalFirst, c_GlobalCount, global)) {
            // "GG: WWWWWWWW" per register.
            dumpText::Chunk text(stream);
            for (int i = 0; i < c_GlobalCount; ++i) {
                char* end = text.line(13);
                end = dumpText::putFixed(end, static_cast<uint32_t>(c_GlobalFirst + i), 2);
                *end++ = ':';
                *end++ = ' ';
                end = dumpText::putFixed(end, global[i], 8);
                *end++ = '\n';
                text.commit(end);
            }
        }
        stream << "}\n";

        // The 17 pages side by side: page p's register 64 + r at
        // pages[p * 960 + r].
        std::vector<uint32_t> pages(size_t(c_Pages) * c_PageRows);
        bool failed = false;
        for (int i = 0; i < c_Pages; ++i) {
            // Each page has to be selected before its registers 64 to 1023 are read. The select
            // word has one bit per page: i = 0 writes 0x1 and i = 16 writes 0x10000. The last page
            // stays selected after the loop.
            if (!writePulser(chip, c_RegPageSelect, 1u << i) ||
                !readWords(chip, c_PageFirst, c_PageRows, pages.data() + size_t(i) * c_PageRows)) {
                failed = true;
                break;
            }
        }
        // One failed page drops the whole table of this chip, and the loop goes on with the next
        // chip.
        if (failed) {
            stream << "Failed reading page memory\n";
            continue;
        }
        stream << "     ";
        // Each heading is nine characters wide, like the eight digits and the space of a column,
        // and the five blanks before it match the row label.
        for (int j = 1; j <= c_Pages; ++j)
            stream << QString(" Page %1 ").arg(j, 2);
        stream << "\n";
        // "rrrr " (lower case) then "WWWWWWWW " per page and a new line:
        // 159 characters a row.
        constexpr size_t c_RowLength = 5 + c_Pages * 9 + 1;
        {
            dumpText::Chunk text(stream);
            for (int r = 0; r < c_PageRows; ++r) {
                char* end = text.line(c_RowLength);
                end = dumpText::putFixed(end, static_cast<uint32_t>(r + c_PageFirst), 4, false);
                *end++ = ' ';
                for (int p = 0; p < c_Pages; ++p) {
                    // A row runs across the pages: for p = 2 and r = 5 the word is at 2 * 960 + 5
                    // = 1925.
                    end = dumpText::putFixed(end, pages[size_t(p) * c_PageRows + size_t(r)], 8);
                    *end++ = ' ';
                }
                *end++ = '\n';
                text.commit(end);
            }
        }
        stream << "}\n";
    }
}

void TX7516::dump(QTextStream& stream, int indent, int step)
{
    dumpWindowRows(stream, indent, step, QStringLiteral("TX7516 Control"), QStringLiteral("****"), m_Window, c_Rows);
}
