// The receive front-end block of the programmable logic (window 0x140000,
// 0xA800 bytes), which drives the TI AFE5832 analog front ends: register
// access over the block's SPI engine, power-up with LVDS link alignment and
// its ramp check, test patterns, the digital TGC restart and the settings
// of the block's control word. It drives its transfers through the beam
// former and the scan sequencer, so it is made only when both exist.
#pragma once

#include "platform/MappedWindow.h"

#include <QList>
#include <QObject>

class BeFo;
class CtrlVarnisk;
class QTextStream;
class Scan;

class AFE5832 : public QObject {
    Q_OBJECT

public:
    // Serial-enable selection of a transfer: the even line, the odd line,
    // or both at once (writes only).
    enum AfeSEN : uint32_t { SENe = 1, SENo = 2, BOTH = 3 };
    enum SpiState { Busy = 0, NotBusy = 1, ReadDone = 2, Idle = 3 };
    // 2-bit codes of the control word; Clear (3) is the block's own and
    // refused by the setters.
    enum class IdlePwrState : uint32_t { Active = 0, PartialPowerDown = 1, CompletePowerDown = 2, Clear = 3 };
    enum class HpfAssert : uint32_t { Never = 0, OnTransmit = 1, OnTransmitAndIdle = 2, Clear = 3 };
    enum class HpfRelease : uint32_t { AfterTransmit = 0, AfterSettle = 1, AfterLongSettle = 2, Clear = 3 };
    enum class TestMode { Off = 0, Sync = 1, Deskew = 2, Custom = 3, All1s = 4, Toggle = 5, All0s = 6, Ramp = 7 };
    Q_ENUM(TestMode)

    // The register map is platform/pl/AfeBlock.h.

    // Polls of 100 us: before a transfer and for a write (100 ms), and for
    // a read (1 s).
    static constexpr int c_ShortPolls = 1000;
    static constexpr int c_LongPolls = 10000;

    // Whether a front-end register address lies in a bank.
    static bool isDefinedAddress(int address);
    // The command word of one register access in the SPI command memory.
    static uint32_t commandWord(AfeSEN sen, uint16_t address, uint16_t value, bool read, bool last);
    // Whether an AfeSpiCtrl value meets the engine condition.
    static bool spiStateHolds(SpiState state, uint32_t ctrl);
    // The LVDS delay in taps of 2500/48 ps for a delay in picoseconds.
    static uint16_t delayToTaps(int picoseconds);
    // The DCLK sweep report ("DClk edges: 0..2 ..."), or an empty text for
    // an uninitialised sweep.
    static QString dclkEdges(const QList<uint32_t>& sweep);

    static AFE5832* create(int fd, CtrlVarnisk* parent);
    ~AFE5832() override;

    bool isValid() const { return m_Valid; }

    bool waitSpi(SpiState state, int polls);
    bool writeAfe(AfeSEN sen, uint16_t addr, QList<unsigned short>& values);
    bool writeAfe(AfeSEN sen, uint16_t addr, uint16_t value);
    bool readAfe(AfeSEN sen, uint16_t addr, int count, QList<unsigned short>& values);
    bool readAfe(AfeSEN sen, uint16_t addr, uint16_t& value);
    void dumpAfeMem(QTextStream& stream, int indent, int step);
    void dump(QTextStream& stream, int indent, int step);

    bool enable();
    bool isAligned() const;
    uint32_t getLvdsDelayTabCount() const;
    bool isLvdsAutoDelayEnabled() const;
    void clearErrorFlags();
    bool waitLvdsAligned(const int& retries, const int& polls, const int& delayUs);
    void setLvdsDelay(const int& picoseconds);
    void setLvdsAutoDelayEnabled(const bool& enabled) { m_LvdsAutoDelay = enabled; }
    void setTxFastPowerDownEnabled(const bool& enabled) { m_TxFastPowerDown = enabled; }
    void setIdlePowerDown(const AFE5832::IdlePwrState& state);
    void setHpfControl(const AFE5832::HpfAssert& assertCode, const AFE5832::HpfRelease& releaseCode);
    bool setTestMode(const AFE5832::TestMode& mode, const uint16_t& channelMask);

    // The control word the next alignment writes (bit 0 set).
    uint32_t controlWord() const;
    uint16_t lvdsDelayTaps() const { return m_LvdsDelay; }

    const quellmar::MappedWindow& window() const { return m_Window; }

public slots:
    void disable();
    void setEnabled(const bool& enabled);
    void setDisabled(const bool& disabled);
    void resetDTGC();

signals:
    void enableChanged(const bool& enabled);

private:
    AFE5832(int fd, CtrlVarnisk* parent);

    uint32_t spiCtrl() const;
    void startSpi();
    // Loads the command words of a transfer (values null for a read);
    // false, logged, at the first undefined address.
    bool loadCommands(AfeSEN sen, uint16_t addr, int count, const QList<unsigned short>* values);
    void logDClkSweep();

    bool m_Valid = false;
    quellmar::MappedWindow m_Window;
    Scan* m_Scan = nullptr;
    BeFo* m_BeFo = nullptr;
    IdlePwrState m_IdlePwr = IdlePwrState::Active;
    HpfAssert m_HpfAssert = HpfAssert::OnTransmit;
    HpfRelease m_HpfRelease = HpfRelease::AfterTransmit;
    uint32_t m_CtrlHigh = 3;
    bool m_TxFastPowerDown = false;
    bool m_LvdsAutoDelay = true;
    uint16_t m_LvdsDelay = 220;
};
