// The transmit block of the programmable logic, which drives the two TI
// TX7516 pulser chips A and B: enable and reset, their error state,
// register access over the block's SPI engine, and the register dumps.
#pragma once

#include "platform/MappedWindow.h"
#include "platform/pl/TxBlock.h"

#include <QList>
#include <QObject>

class QTextStream;

class TX7516 : public QObject {
    Q_OBJECT
public:
    enum Tx7516State { Disabled = 0, Enabled = 1, ErrorCRC = 2, ErrorTSHUT = 3 };
    Q_ENUM(Tx7516State)
    enum PulserID { PulserA = 1, PulserB = 2, PulserBoth = 3 };
    enum SpiState { Busy = 0, NotBusy = 1, ReadDone = 2, Idle = 3 };

    // The register map is platform/pl/TxBlock.h.
    static constexpr int c_MaxReadWords = quellmar::pl::tx::c_MaxReadWords;
    static constexpr int c_MaxWriteWords = quellmar::pl::tx::c_MaxWriteWords;
    static constexpr int c_ShortPolls = 1000;
    static constexpr int c_LongPolls = 10000;

    // The command word of a transfer.
    static uint32_t commandWord(PulserID chip, uint16_t address, int count, bool read);
    static bool spiStateHolds(SpiState state, uint32_t trig);

    static TX7516* create(int fd, QObject* parent);
    ~TX7516() override;

    bool isValid() const { return m_Valid; }
    Tx7516State getState() const;
    bool isEnabled();
    bool checkCtrlFlag(const uint16_t& flags) const;
    bool checkStatusFlag(const uint32_t& flags) const;

    bool waitSpi(SpiState state, int polls);
    bool readPulser(PulserID chip, uint16_t addr, int count, QList<unsigned int>& values);
    bool readPulser(PulserID chip, uint16_t addr, unsigned int& value);
    bool writePulser(PulserID chip, uint16_t addr, QList<unsigned int>& values);
    bool writePulser(PulserID chip, uint16_t addr, unsigned int value);

    void dumpTxMem(QTextStream& stream, int indent, int step);
    void dump(QTextStream& stream, int indent, int step);

    const quellmar::MappedWindow& window() const { return m_Window; }

public slots:
    void enable();
    void disable();
    void setEnabled(const bool& enabled);
    void setDisabled(const bool& disabled);

private:
    TX7516(int fd, QObject* parent);

    uint32_t reg(uint32_t offset) const { return m_Window.read32(offset); }
    void setReg(uint32_t offset, uint32_t value) const { m_Window.write32(offset, value); }
    // The checks of a read: one chip, at least one word (logged).
    static bool readAllowed(PulserID chip, int count);
    // One SPI read of 1..128 words into values[0..count).
    bool readTransfer(PulserID chip, uint16_t addr, int count, uint32_t* values);
    // A read of any length into values[0..count), 128 words a transfer:
    // the same transfers as readPulser, without a list.
    bool readWords(PulserID chip, uint16_t addr, int count, uint32_t* values);
    uint16_t ctrl() const;
    void setCtrl(uint16_t value);
    void startSpi();

    bool m_Valid = false;
    quellmar::MappedWindow m_Window;
};
