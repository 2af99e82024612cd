/*
 * Drives the compositor through its mapped registers and, for buffer sizes, through ioctls on the
 * same descriptor. The constructor maps the node and takes over the mode and chroma already set in
 * the hardware, so creating the object changes nothing on the screen. Mode and chroma are then
 * cached and written through, while buffer and playback state is read from the registers on each
 * call. The accessors do not test for a mapping, so an object should come from create, which
 * returns one only when the window is mapped.
 */
#include "varnisk/MultiFrameBufferCtrl.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "varnisk/MappedNode.h"
#include "varnisk/RegDump.h"

#include <fcntl.h>

namespace ys = quellmar::pl::yselt;

namespace {

// Masks of the two 10-bit buffer IDs in the playback word: first in bits 9-0, last in bits 25-16.
constexpr uint32_t c_PlaybackFirst = 0x3FF;
constexpr uint32_t c_PlaybackLast = 0x3FFu << 16;

int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

// Gives null when the node cannot be opened or mapped; otherwise the object belongs to parent.
MultiFrameBufferCtrl* MultiFrameBufferCtrl::create(QObject* parent)
{
    auto* object = new MultiFrameBufferCtrl(parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

MultiFrameBufferCtrl::MultiFrameBufferCtrl(QObject* parent)
    : QObject(parent)
{
    m_Fd = openMappedNode(m_Window, quellmar::c_YseltNode, ys::c_MapSize, "Failed to open yselt driver file!",
                          "Failed to mmap frame buffer composite memory!");
    // m_Valid stays false, which makes create discard the object.
    if (m_Fd < 0)
        return;
    m_Valid = true;
    // The layer bits alone tell the mode: bit 3 (several NV12 buffers) is
    // the driver's and says nothing about what is shown.
    const uint32_t control = m_Window.read32(ys::c_Control);
    const uint32_t layers = control & (ys::c_ControlUltrasound | ys::c_ControlOverlay);
    // The on bit is tested before the layers because setMode(Off) clears only that bit and can
    // leave layer bits behind.
    if (!(control & ys::c_ControlOn))
        m_Mode = Off;
    else if (layers == ys::c_ControlOverlay)
        m_Mode = OverlayOnly;
    else if (layers == (ys::c_ControlOverlay | ys::c_ControlUltrasound))
        m_Mode = Dual;
    else if (layers == ys::c_ControlUltrasound)
        m_Mode = UltrasoundOnly;
    else
        m_Mode = Off;
    // Chroma is stored as a byte with 128 added, Cb in bits 7-0 and Cr in bits 15-8. Example:
    // 0x7090 gives blue 144 - 128 = 16 and red 112 - 128 = -16.
    const uint32_t cbcr = m_Window.read32(ys::c_UltrasoundCbCr);
    m_ChromaBlue = int(cbcr & 0xFF) - 128;
    m_ChromaRed = int((cbcr >> 8) & 0xFF) - 128;
}

MultiFrameBufferCtrl::~MultiFrameBufferCtrl()
{
    m_Window.unmap();
    if (m_Fd >= 0)
        quellmar::deviceIo().close(m_Fd);
}

// Compares with the cached mode, not with the register, so asking for the current mode writes
// nothing.
void MultiFrameBufferCtrl::setMode(const Mode& mode)
{
    if (mode == m_Mode)
        return;
    const uint32_t layers = ys::c_ControlUltrasound | ys::c_ControlOverlay;
    switch (mode) {
    // The layer bits stay as they are; each of the other modes sets up its own layers again.
    case Off:
        m_Window.clear32(ys::c_Control, ys::c_ControlOn);
        break;
    // Both layer bits are wanted, so there is none to clear first.
    case Dual:
        m_Window.set32(ys::c_Control, ys::c_ControlOn | layers);
        break;
    // set32 only adds bits, so the other layer must be cleared first or it would stay visible. The
    // on bit is not touched by the clear.
    case OverlayOnly:
        m_Window.clear32(ys::c_Control, layers);
        m_Window.set32(ys::c_Control, ys::c_ControlOn | ys::c_ControlOverlay);
        break;
    case UltrasoundOnly:
        m_Window.clear32(ys::c_Control, layers);
        m_Window.set32(ys::c_Control, ys::c_ControlOn | ys::c_ControlUltrasound);
        break;
    default:
        QM_UNREACHABLE("a frame-buffer mode outside its enumeration");
        LOGE << "Invalid Multi Frame Buffer mode: " << int(mode);
        // Returns before the assignment below, so m_Mode keeps the last mode that was written.
        return;
    }
    m_Mode = mode;
}

// The value is an offset from neutral chroma, 0 being neutral. It is stored as given and limited
// only on its way to the register.
bool MultiFrameBufferCtrl::setChromaBlue(int value)
{
    m_ChromaBlue = value;
    writeColorConversion();
    return true;
}

bool MultiFrameBufferCtrl::setChromaRed(int value)
{
    m_ChromaRed = value;
    writeColorConversion();
    return true;
}

// Writes both chroma bytes together and keeps the upper half of the word. Example: blue 16 and red
// -16 become 0x90 and 0x70, so the low half is 0x7090. Blue 200 would be 328 and is limited to
// 255; without the limit it would spill into the red byte.
void MultiFrameBufferCtrl::writeColorConversion()
{
    const uint32_t cb = uint32_t(clampByte(m_ChromaBlue + 128));
    const uint32_t cr = uint32_t(clampByte(m_ChromaRed + 128));
    const uint32_t old = m_Window.read32(ys::c_UltrasoundCbCr);
    m_Window.write32(ys::c_UltrasoundCbCr, (old & 0xFFFF0000u) | cb | (cr << 8));
}

// The shape is checked before the first write, so a rejected matrix leaves the registers
// unchanged. In each row the offset lies at byte 2, between the first and second coefficients,
// which is why the coefficients go to 0, 4 and 6. A coefficient of 0.5 is written as 4096.
bool MultiFrameBufferCtrl::setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets)
{
    if (!isThreeByThree(matrix)) {
        LOGE << "Invalid size of rgb2yuv requires 3x3";
        return false;
    }
    for (int row = 0; row < 3; ++row) {
        const uint32_t base = ys::convertRow(row);
        m_Window.write16(base + 0, fixed13(matrix[row][0]));
        m_Window.write16(base + 4, fixed13(matrix[row][1]));
        m_Window.write16(base + 6, fixed13(matrix[row][2]));
        // Fewer than three offsets leave the missing rows' offsets alone.
        if (row < offsets.size())
            m_Window.write16(base + 2, uint16_t(offsets[row] & 0xFF));
    }
    return true;
}

// The status word has the count in bits 26-16 and the buffer ID in bits 9-0: 0x00080003 means 8
// buffers, ID 3.
uint32_t MultiFrameBufferCtrl::getNV12BufferCount() const
{
    return (m_Window.read32(ys::c_Nv12Status) >> 16) & 0x7FF;
}

uint32_t MultiFrameBufferCtrl::getNV12BufferID() const
{
    return m_Window.read32(ys::c_Nv12Status) & 0x3FF;
}

// Returns 0 on failure, after logging the request's name, so callers must treat 0 as "size
// unknown".
uint32_t MultiFrameBufferCtrl::sizeRequest(unsigned long request, const char* name) const
{
    uint32_t size = 0;
    if (m_Fd < 0 || quellmar::deviceIo().ioctl(m_Fd, request, &size) != 0) {
        LOGE << "Failed to call " << name;
        return 0;
    }
    return size;
}

uint32_t MultiFrameBufferCtrl::getNV12BufferSize() const
{
    return sizeRequest(ys::c_Nv12BufferSizeIoctl, "NV12_BUFFER_SIZE_IOCTL");
}

uint32_t MultiFrameBufferCtrl::getCineLoopBufferSize() const
{
    return sizeRequest(ys::c_SconvBufferSizeIoctl, "SCONV_BUFFER_SIZE_IOCTL");
}

// The cine status word packs three values: count in bits 30-20, buffer ID in bits 17-8 and state
// in bits 1-0. Example: 0x00400502 is 4 buffers, ID 5, paused.
uint32_t MultiFrameBufferCtrl::getCineLoopBufferCount() const
{
    return (m_Window.read32(ys::c_CineStatus) >> 20) & 0x7FF;
}

uint32_t MultiFrameBufferCtrl::getCineLoopBufferId() const
{
    return (m_Window.read32(ys::c_CineStatus) >> 8) & 0x3FF;
}

// The low half is at the lower offset. The high half is widened before the shift, since shifting a
// 32-bit value by 32 is undefined. Low 0x80000000 and high 0x8 give 0x880000000.
uint64_t MultiFrameBufferCtrl::getLatestBufferAddr() const
{
    return uint64_t(m_Window.read32(ys::c_CineLatest)) | (uint64_t(m_Window.read32(ys::c_CineLatest + 4)) << 32);
}

// The register's codes 1 to 3 are one above the enumeration's values and 0 means Unkown, so the
// field cannot simply be cast.
MultiFrameBufferCtrl::PlaybackState MultiFrameBufferCtrl::getPlaybackState() const
{
    switch (m_Window.read32(ys::c_CineStatus) & 0x3) {
    case 1:
        return Live;
    case 2:
        return Paused;
    case 3:
        return Playback;
    default:
        return Unkown;
    }
}

int MultiFrameBufferCtrl::getPlaybackStartBufferId() const
{
    return int(m_Window.read32(ys::c_CinePlayback) & c_PlaybackFirst);
}

int MultiFrameBufferCtrl::getPlaybackEndBufferId() const
{
    return int((m_Window.read32(ys::c_CinePlayback) & c_PlaybackLast) >> 16);
}

// Reads, changes and writes back the word, so the end ID and the other bits survive. IDs are cut
// to 10 bits, which keeps a large one out of the neighbouring bits.
void MultiFrameBufferCtrl::setPlaybackStartBufferId(int id)
{
    const uint32_t word = m_Window.read32(ys::c_CinePlayback);
    m_Window.write32(ys::c_CinePlayback, (word & ~c_PlaybackFirst) | (uint32_t(id) & 0x3FF));
}

void MultiFrameBufferCtrl::setPlaybackEndBufferId(int id)
{
    const uint32_t word = m_Window.read32(ys::c_CinePlayback);
    m_Window.write32(ys::c_CinePlayback, (word & ~c_PlaybackLast) | ((uint32_t(id) & 0x3FF) << 16));
}

// Changes both IDs in a single write, so the hardware does not see a new start paired with the old
// end. Start 2 and end 9 put 0x00090002 into the two fields.
void MultiFrameBufferCtrl::setPlaybackRange(int start, int end)
{
    const uint32_t word = m_Window.read32(ys::c_CinePlayback);
    m_Window.write32(ys::c_CinePlayback,
                     (word & ~(c_PlaybackFirst | c_PlaybackLast)) | (uint32_t(start) & 0x3FF) |
                         ((uint32_t(end) & 0x3FF) << 16));
}

// The range goes in before the run bit, so playback does not start on the previous range.
void MultiFrameBufferCtrl::startPlaybackRange(int start, int stop)
{
    setPlaybackRange(start, stop);
    startPlayback();
}

void MultiFrameBufferCtrl::startPlayback()
{
    m_Window.set32(ys::c_CinePlayback, ys::c_CinePlaybackRun);
}

// Takes back only the run bit, so a later startPlayback can use the same range.
void MultiFrameBufferCtrl::stopPlayback()
{
    m_Window.clear32(ys::c_CinePlayback, ys::c_CinePlaybackRun);
}

// A step is requested by setting one bit in the seek register; the playback state is not checked.
void MultiFrameBufferCtrl::nextFrame()
{
    m_Window.set32(ys::c_CineSeek, ys::c_CineSeekForward);
}

void MultiFrameBufferCtrl::prevFrame()
{
    m_Window.set32(ys::c_CineSeek, ys::c_CineSeekBack);
}

// Indexes outside the timestamp memory give 0 without a register access.
uint32_t MultiFrameBufferCtrl::getBufferTimeUs(int buffer) const
{
    if (buffer < 0 || buffer >= ys::c_TimestampCount)
        return 0;
    return m_Window.read32(ys::timestamp(buffer));
}

// Builds one group of typed entries and prints it in the order of the calls below. The pointer
// type passed to each entry gives the register's width and sign.
void MultiFrameBufferCtrl::dump(QTextStream& stream, int indent, int width)
{
    LOGD << "Dump YseltIP config";
    RegDump group(QStringLiteral("YseltIP"), reinterpret_cast<uintptr_t>(m_Window.address(0)), QStringLiteral("*****"));
    auto w32 = [&](const char* name, uint32_t offset, unsigned long count = 1) {
        group.append(new RegDumpEntry(QString::fromLatin1(name), m_Window.address(offset), count));
    };
    // The byte offset is halved because the pointer counts 16-bit elements: offset 6 is element 3.
    auto w16 = [&](const char* name, uint32_t offset) {
        group.append(new RegDumpEntry(QString::fromLatin1(name),
                                      reinterpret_cast<volatile uint16_t*>(m_Window.address(0)) + offset / 2));
    };
    // Signed, because conversion coefficients can be negative.
    auto s16 = [&](const char* name, uint32_t offset) {
        group.append(new RegDumpEntry(QString::fromLatin1(name),
                                      reinterpret_cast<volatile int16_t*>(m_Window.address(0)) + offset / 2));
    };
    auto w8 = [&](const char* name, uint32_t offset) {
        group.append(new RegDumpEntry(QString::fromLatin1(name),
                                      reinterpret_cast<volatile uint8_t*>(m_Window.address(0)) + offset));
    };
    auto w64 = [&](const char* name, uint32_t offset) {
        group.append(new RegDumpEntry(QString::fromLatin1(name),
                                      reinterpret_cast<volatile uint64_t*>(m_Window.address(offset))));
    };
    w32("Control", ys::c_Control);
    w32("Framerate", ys::c_Framerate);
    w16("X_Res", ys::c_XRes);
    w16("Y_Res", ys::c_YRes);
    w32("System Clock MHz", ys::c_SystemClock);
    w64("OverlayAddr", ys::c_OverlayAddr);
    w32("OverlayStride", ys::c_OverlayStride);
    w64("NV12 start of region", ys::c_Nv12Start);
    w64("NV12 end of region", ys::c_Nv12End);
    w32("NV12 UV offset", ys::c_Nv12UvOffset);
    w32("NV12 Stride", ys::c_Nv12Stride);
    w32("NV12 buffer size", ys::c_Nv12BufferSize);
    w32("NV12 buffer status", ys::c_Nv12Status);
    w32("UltraSoundCbCr", ys::c_UltrasoundCbCr);
    w32("UltraSoundStride", ys::c_UltrasoundStride);
    w32("TriggersMissed", ys::c_TriggersMissed);
    w16("MinFrameTime", ys::c_MinFrameTime);
    w16("MaxFrameTime", ys::c_MaxFrameTime);
    w16("AxiWriteErrors", ys::c_AxiWriteErrors);
    w16("AxiReadErrors", ys::c_AxiReadErrors);
    const char* const rows[] = {"Y", "Cb", "Cr"};
    // Follows the layout that setNV12Coefficients writes: R at 0, offset at 2, G at 4, B at 6.
    for (int row = 0; row < 3; ++row) {
        const QByteArray r = rows[row];
        s16((r + "ConvertCoeffR").constData(), ys::convertRow(row));
        s16((r + "ConvertOffset").constData(), ys::convertRow(row) + 2);
        s16((r + "ConvertCoeffG").constData(), ys::convertRow(row) + 4);
        s16((r + "ConvertCoeffB").constData(), ys::convertRow(row) + 6);
    }
    // The four range limits are consecutive bytes starting at c_RangeYMin.
    w8("RangeYMin", ys::c_RangeYMin);
    w8("RangeYMax", ys::c_RangeYMin + 1);
    w8("RangeUVMin", ys::c_RangeYMin + 2);
    w8("RangeUVMax", ys::c_RangeYMin + 3);
    w32("CineLoopStatus", ys::c_CineStatus);
    w32("CineLoopSeek", ys::c_CineSeek);
    w32("CineLoopPlayback", ys::c_CinePlayback);
    w64("CineLoopSOR", ys::c_CineStart);
    w64("CineLoopEOR", ys::c_CineEnd);
    w32("CineLoopBufSize", ys::c_CineBufferSize);
    w64("CineLoopLatestBuf", ys::c_CineLatest);
    w32("TimestampRAM", ys::timestamp(0), ys::c_TimestampCount);
    group.dump(stream, indent, width);
}
