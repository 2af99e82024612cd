// The idle-detection module's nodes as user space sees them: the telemetry
// node (commands as ioctls, one telemetry record per read, the R5 carve-out
// by mmap) and the acquisition node (the current capture bin matrix per
// read), both named in platform/DevicePaths.h. Records are little-endian and packed; every command
// record ends with the R5's 24-byte error text. Plain C++ so that the
// application and the simulated board share them.
#pragma once

#include "platform/DevicePaths.h"

#include <cstdint>

namespace quellmar::sennic {

constexpr const char* c_TelemetryNode = quellmar::c_SennicTelemetryNode;
constexpr const char* c_AcquNode = quellmar::c_SennicAcquNode;

constexpr unsigned c_ErrorTextBytes = 24;
constexpr unsigned c_ParamArgBytes = 24;

// Carve-out: the telemetry block in the first 0x2000 bytes, then four ring
// slots of one bin matrix each (32 x 32 words: bits 19..0 sum, 31..20 count).
constexpr unsigned c_CarveoutBytes = 0x6000;
constexpr unsigned c_RingOffset = 0x2000;
constexpr unsigned c_RingSlots = 4;
constexpr unsigned c_SlotBytes = 0x1000;
constexpr unsigned c_BinColumns = 32;
constexpr unsigned c_BinRows = 32;
constexpr unsigned c_BinWords = c_BinColumns * c_BinRows;
constexpr uint32_t c_BinSumMask = 0xFFFFF;
constexpr int c_BinCountShift = 20;

// The LOAD_WEIGHTS size limits of the module.
constexpr uint32_t c_WeightsMin = 24;
constexpr uint32_t c_WeightsMax = 65536;

enum State : uint32_t {
    Dormant = 0,
    Capture = 1,
    Active = 2,
    LoadWeights = 3,
    ActiveErr = 4,
    CaptureErr = 5,
    NoWeights = 6,
};

enum FrameStatus : uint32_t { FrameOk = 0, FrameEmpty = 1, FrameTooNarrow = 2 };

enum Param : uint32_t {
    GainDb = 1, // s32
    NllThreshold = 2, // float
    Hysteresis = 3, // three bytes: idle frames, anatomy frames, third value
};

// Event bits of the SIGUSR1 value.
constexpr uint32_t c_EventIdle = 0x200;
constexpr uint32_t c_EventActive = 0x400;
constexpr uint32_t c_EventCaptureReady = 0x4000;
constexpr uint32_t c_EventFrameError = 0x1000000;
constexpr uint32_t c_EventFrameErrorCleared = 0x2000000;

#pragma pack(push, 1)
struct Telemetry {
    uint32_t seq;
    uint32_t bufIdx;
    uint32_t isIdle;
    uint32_t timestampUs;
    uint32_t r5State;
    uint32_t bufferHeld;
    uint32_t plStatusReg;
    uint32_t nllBits;
    uint32_t weightsLoaded;
    uint32_t nllThresholdBits;
    uint8_t weightsMd5[16];
    char fwBuildStamp[32];
    uint32_t frameStatus;
    uint32_t cineloopIdAtPublish;
};
struct StateArg {
    uint32_t state; // the enable flag for SET_TELEMETRY_PUBLISH
    char errmsg[c_ErrorTextBytes];
};
struct ErrorArg {
    char errmsg[c_ErrorTextBytes];
};
struct LoadWeightsArg {
    uint32_t size;
    uint32_t reserved;
    uint64_t data; // address of the bytes in the caller's memory
    char errmsg[c_ErrorTextBytes];
};
struct ParamArg {
    uint32_t id;
    uint32_t argsSize; // 0..24
    uint8_t args[c_ParamArgBytes]; // arguments in, values out, or the error text
};
#pragma pack(pop)
static_assert(sizeof(Telemetry) == 96, "telemetry record");
static_assert(sizeof(StateArg) == 28 && sizeof(ErrorArg) == 24, "state and error records");
static_assert(sizeof(LoadWeightsArg) == 40 && sizeof(ParamArg) == 32, "weights and parameter records");

// Type '5'.
constexpr unsigned long c_SetPid = 0x40043500UL;
constexpr unsigned long c_SetState = 0xc01c3501UL;
constexpr unsigned long c_GetState = 0xc01c3502UL;
constexpr unsigned long c_BufferDone = 0xc0183503UL;
constexpr unsigned long c_LoadWeights = 0xc0283504UL;
constexpr unsigned long c_GetFwStamp = 0x80203505UL;
constexpr unsigned long c_GetIsIdle = 0x80043506UL;
constexpr unsigned long c_SetTelemetryPublish = 0xc01c3507UL;
constexpr unsigned long c_ResetIdleDetection = 0xc0183508UL;
// The size field says 8: the header; the 24 argument bytes follow it.
constexpr unsigned long c_SetParam = 0x40083509UL;
constexpr unsigned long c_GetParam = 0xc008350aUL;
// read, nr 11, 4 bytes: the OR of every event word signalled to the
// registered process since the last request, cleared by the request. A
// SIGUSR1 raised while another (this module's or the IP's) is pending is
// lost with its word; reading this after each signal recovers its bits.
constexpr unsigned long c_GetEventsAccumulated = 0x8004350bUL;

} // namespace quellmar::sennic
