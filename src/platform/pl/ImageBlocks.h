// The windows of the image blocks of the ultrasound IP that the
// application maps and dumps: processing, scan converter and wavelet
// filter. Offsets are bytes from the start of each window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::proc {
constexpr uint32_t c_Offset = 0x300000;
constexpr size_t c_Size = 0xF004C;
} // namespace quellmar::pl::proc

namespace quellmar::pl::scanconv {
constexpr uint32_t c_Offset = 0x400000;
constexpr size_t c_Size = 0x1400;
} // namespace quellmar::pl::scanconv

namespace quellmar::pl::wavelet {
constexpr uint32_t c_Offset = 0x600000;
constexpr size_t c_Size = 0xF0008;
} // namespace quellmar::pl::wavelet
