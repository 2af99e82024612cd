// The ZBT memory of the programmable logic: 0x100000 words of 32 bits,
// addressed by word index. Its test modes are switched in the host block's
// ZbtCtrl (HostBlock.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::zbt {

constexpr uint32_t c_Offset = 0x800000;
constexpr size_t c_Size = 0x400000;
constexpr uint32_t c_Words = 0x100000;
constexpr uint32_t c_IndexMask = c_Words - 1;
constexpr int c_AddressBits = 20;

} // namespace quellmar::pl::zbt
