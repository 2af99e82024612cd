// The register windows of the frame-buffer compositor (/dev/yselt, mapped
// 8192 bytes from 0) and of the video output (/dev/qyr_video, 2656 bytes
// from 0), and the compositor node's size requests. Offsets are bytes from
// the start of each window; coefficients are 16-bit two's complement with
// 13 fraction bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmar::pl::yselt {
constexpr size_t c_MapSize = 8192;
// Bit 0 output on, bit 1 ultrasound layer, bit 2 overlay layer, bit 3 set
// by the driver when there are several NV12 buffers.
constexpr uint32_t c_Control = 0x000;
constexpr uint32_t c_ControlOn = 1u << 0;
constexpr uint32_t c_ControlUltrasound = 1u << 1;
constexpr uint32_t c_ControlOverlay = 1u << 2;
constexpr uint32_t c_ControlNv12Ring = 1u << 3;
constexpr uint32_t c_Framerate = 0x004;
constexpr uint32_t c_XRes = 0x008; // u16
constexpr uint32_t c_YRes = 0x00A; // u16
constexpr uint32_t c_SystemClock = 0x00C;
constexpr uint32_t c_OverlayAddr = 0x010; // u64
constexpr uint32_t c_OverlayStride = 0x018;
constexpr uint32_t c_Nv12Start = 0x020; // u64
constexpr uint32_t c_Nv12End = 0x028; // u64
constexpr uint32_t c_Nv12UvOffset = 0x030;
constexpr uint32_t c_Nv12Stride = 0x034;
constexpr uint32_t c_Nv12BufferSize = 0x038;
// Bits 0..9 current NV12 buffer, 16..26 number of NV12 buffers.
constexpr uint32_t c_Nv12Status = 0x03C;
// Bits 0..7 Cb, 8..15 Cr of the ultrasound layer.
constexpr uint32_t c_UltrasoundCbCr = 0x040;
constexpr uint32_t c_UltrasoundStride = 0x044;
constexpr uint32_t c_TriggersMissed = 0x080;
constexpr uint32_t c_MinFrameTime = 0x084; // u16
constexpr uint32_t c_MaxFrameTime = 0x086; // u16
constexpr uint32_t c_AxiWriteErrors = 0x088; // u16
constexpr uint32_t c_AxiReadErrors = 0x08A; // u16
// RGB to YCbCr: per row (Y, Cb, Cr at 0x100, 0x108, 0x110) the s16 R
// coefficient, offset, G and B coefficients.
constexpr uint32_t convertRow(int row)
{
    return 0x100 + 8 * uint32_t(row);
}
constexpr uint32_t c_RangeYMin = 0x118; // u8 each
// Bits 0..1 state (1 live, 2 paused, 3 playing), 8..17 current buffer,
// 20..30 filled buffers.
constexpr uint32_t c_CineStatus = 0x200;
// Bit 0 one frame forward, bit 1 one frame back.
constexpr uint32_t c_CineSeek = 0x204;
constexpr uint32_t c_CineSeekForward = 1u << 0;
constexpr uint32_t c_CineSeekBack = 1u << 1;
// Bits 0..9 first buffer, 16..25 last buffer, 31 playback running.
constexpr uint32_t c_CinePlayback = 0x208;
constexpr uint32_t c_CinePlaybackRun = 1u << 31;
constexpr uint32_t c_CineStart = 0x210; // u64
constexpr uint32_t c_CineEnd = 0x218; // u64
constexpr uint32_t c_CineBufferSize = 0x220;
constexpr uint32_t c_CineLatest = 0x240; // u64
constexpr int c_TimestampCount = 1024;
constexpr uint32_t timestamp(int buffer)
{
    return 0x1000 + 4 * uint32_t(buffer);
}

// _IOR('s', 110, 4) and _IOR('s', 115, 4): the byte size of the whole NV12
// region and of the whole cine-loop region.
constexpr unsigned long c_Nv12BufferSizeIoctl = 0x8004736EUL;
constexpr unsigned long c_SconvBufferSizeIoctl = 0x80047373UL;
// One NV12 buffer when the device tree gives no region; the cine-loop
// buffer (1024 x 768, 8 bit) and the ultrasound stride the driver writes.
constexpr uint32_t c_Nv12SingleRegion = 0x120000;
constexpr uint32_t c_CineBufferBytes = 0xC0000;
constexpr uint32_t c_UltrasoundStrideBytes = 1024;
} // namespace quellmar::pl::yselt

namespace quellmar::pl::qyrvideo {
constexpr size_t c_MapSize = 0xA60;
constexpr uint32_t c_GCoeffU = 0x020; // u16 each
constexpr uint32_t c_GCoeffV = 0x022;
constexpr uint32_t c_RbCoeffU = 0x024;
constexpr uint32_t c_RbCoeffV = 0x026;
constexpr uint32_t c_YAdjust = 0x028;
constexpr uint32_t c_YOffset = 0x02A;
// Bits 0 and 30: LCD on (set and cleared together); 16..24 backlight 0..256.
constexpr uint32_t c_LcdControl = 0x100;
constexpr uint32_t c_LcdOn = (1u << 0) | (1u << 30);
constexpr uint32_t c_LcdBacklight = 0x1FFu << 16;
constexpr int c_LcdBacklightShift = 16;
} // namespace quellmar::pl::qyrvideo
