// Model of the IP's host block (register space 0x000000..0x0F0104): probe
// and freeze inputs, the interrupt enable/pending/acknowledge words that
// drive the simulated interrupt line, system monitor, device DNA, the
// Wi-Fi LED, the high-voltage supply and the AES engine's word protocol.
#pragma once

#include "platform/pl/HostBlock.h"
#include "simboard/PlBlockModel.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace quellmar::sim {

class HostBlockModel : public PlBlockModel {
public:
    // Offsets in the register space (the block's window starts it).
    static constexpr uint64_t c_ProbeCtrl = pl::host::c_Offset + pl::host::c_ProbeCtrl;
    static constexpr uint64_t c_RadLedCtrl = pl::host::c_Offset + pl::host::c_RadLedCtrl;
    static constexpr uint64_t c_HvCtrl = pl::host::c_Offset + pl::host::c_HvCtrl;
    static constexpr uint64_t c_IrqEnable = pl::host::c_Offset + pl::host::c_IrqEnable;
    static constexpr uint64_t c_IrqPending = pl::host::c_Offset + pl::host::c_IrqPending;
    static constexpr uint64_t c_IrqAcknowledge = pl::host::c_Offset + pl::host::c_IrqAcknowledge;
    static constexpr uint64_t c_SysMon = pl::host::c_Offset + pl::host::c_SysMon;
    static constexpr uint64_t c_Dna = pl::host::c_Offset + pl::host::c_Dna;
    static constexpr uint64_t c_AesCtrl = pl::host::c_Offset + pl::host::c_AesCtrl;
    static constexpr uint64_t c_AesDataIn = pl::host::c_Offset + pl::host::c_AesDataIn;
    static constexpr uint64_t c_AesDataOut = pl::host::c_Offset + pl::host::c_AesDataOut;
    static constexpr uint64_t c_ZbtCtrl = pl::host::c_Offset + pl::host::c_ZbtCtrl;

    // The engine's key words; the IP's own key is not known to the
    // application, so any fixed key that round-trips will do.
    static constexpr uint32_t c_AesModelKey[4] = {0x5155454C, 0x4C4D4152, 0x56415249, 0x534B2121};

    const char* name() const override { return "host"; }
    uint64_t base() const override { return pl::host::c_Offset; }
    uint64_t size() const override { return pl::host::c_Size; }
    void onRead(uint64_t offset, unsigned width) override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;
    void reset() override;
    void attach() override;

    // Inputs. A change sets the pending bit of its pair (0x1/0x4 on the
    // rising edge, 0x2/0x8 on the falling one) unless raise is false.
    void setProbeConnected(bool connected, bool raise = true);
    void setFreezePushed(bool pushed, bool raise = true);

    // The IP sets bits in its pending word; the line fires while
    // pending & enable is non-zero, and the simulated kernel then reads,
    // acknowledges and signals the whole pending word.
    void raiseInterrupt(uint32_t bits);
    uint32_t pending() const;
    uint32_t enabled() const;

    void setSysMonRaw(uint32_t raw);
    // Words at 0x060, 0x064, 0x068 (lowest first).
    void setDna(uint32_t low, uint32_t mid, uint32_t high);

    // High voltage: whether the IP's system control currently has the
    // supply on, and a supply that refuses to come on.
    void setSystemHvOn(bool on);
    void setHvFault(bool fault);

    // AES engine. The output of a block is ready on the n-th read of
    // AesCtrl after its last input word (1: the first read); a negative n
    // means never. From block stallAtBlock on (0-based, -1: none) the
    // output is never ready.
    void setAesReadyAfterReads(int reads);
    void setAesStallAtBlock(int block);
    int aesBlocksDone() const;
    int aesStopWrites() const;
    int aesStartWrites() const;
    // Ciphertext (16-byte initial block first) that the engine turns back
    // into plain; plain must be a multiple of 16 bytes.
    static std::vector<uint8_t> aesEncrypt(const std::vector<uint8_t>& initialBlock, const std::vector<uint8_t>& plain);

private:
    void updateLine();
    void aesControl(uint32_t value);
    void aesDataIn(uint32_t word);

    // The inputs, shared with the other processes of the root.
    struct State {
        bool probe = false;
        bool freeze = false;
    };
    State m_Local;
    State* m_S = &m_Local;
    bool m_SystemHvOn = false;
    bool m_HvFault = false;
    bool m_InService = false;

    bool m_AesRunning = false;
    std::vector<uint32_t> m_AesIn;
    uint32_t m_AesChain[4] = {};
    bool m_AesHaveChain = false;
    std::deque<uint32_t> m_AesOut;
    int m_AesReadyAfter = 3;
    int m_AesStallAt = -1;
    int m_AesReadsLeft = 0;
    int m_AesBlocks = 0;
    int m_AesStops = 0;
    int m_AesStarts = 0;
};

} // namespace quellmar::sim
