// The SPI register tests of the receive front ends (AFE5832) and the
// pulsers (TX7516): save, write random patterns, read back, restore.
#pragma once

#include "Drivers.h"
#include "Test.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AfeRegisterCheck {
    AfeRegisterCheck(const std::string& n, int s, uint16_t a);
    std::string name;
    int sen;
    uint16_t address;
    uint16_t pattern;
    uint16_t saved = 0;
    uint16_t read = 0;
};

class AfeSpiTest : public Test {
public:
    explicit AfeSpiTest(Afe5832Driver& afe);
    const std::vector<std::unique_ptr<AfeRegisterCheck>>& checks() const { return m_Checks; }

protected:
    bool run() override;

private:
    Afe5832Driver& m_Afe;
    std::vector<std::unique_ptr<AfeRegisterCheck>> m_Checks;
};

struct TxRegisterCheck {
    TxRegisterCheck(const std::string& n, char letter, int p, uint16_t a, int words);
    std::string name;
    char device;
    int page;
    uint16_t address;
    std::vector<uint32_t> pattern;
    std::vector<uint32_t> saved;
    std::vector<uint32_t> readBack;
};

// 1 for A or a, 2 for B or b; anything else is logged and gives -1.
int deviceIdFromLetter(char letter);

class TxSpiTest : public Test {
public:
    explicit TxSpiTest(Tx7516Driver& tx);
    const std::vector<std::unique_ptr<TxRegisterCheck>>& checks() const { return m_Checks; }

    bool readCheck(TxRegisterCheck& check, std::vector<uint32_t>& into);
    bool writeCheck(TxRegisterCheck& check, const std::vector<uint32_t>& from);

protected:
    bool run() override;

private:
    bool selectPage(int device, int page);

    Tx7516Driver& m_Tx;
    std::vector<std::unique_ptr<TxRegisterCheck>> m_Checks;
};
