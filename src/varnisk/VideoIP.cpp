/*
 * Controls the LCD output and the YUV to RGB conversion of the video block through its own device
 * node. The constructor opens and maps the node, and create hands out an object only when that
 * worked, so the other methods can count on a mapped window. The setters that can refuse their
 * arguments check them before the first register write, so a refused call changes nothing. dump
 * prints the block's registers from a fixed table.
 */
#include "varnisk/VideoIP.h"

#include "core/Log.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/pl/VideoBlocks.h"
#include "varnisk/MappedNode.h"
#include "varnisk/RegDump.h"

#include <fcntl.h>

namespace qv = quellmar::pl::qyrvideo;

VideoIP* VideoIP::create(QObject* parent)
{
    auto* object = new VideoIP(parent);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

VideoIP::VideoIP(QObject* parent)
    : QObject(parent)
{
    m_Fd = openMappedNode(m_Window, quellmar::c_QyrVideoNode, qv::c_MapSize, "Failed to open qyr_video driver file!",
                          "Failed to mmap qyr_video memory!");
    if (m_Fd < 0)
        return;
    m_Valid = true;
}

VideoIP::~VideoIP()
{
    // The mapping is released before the descriptor it came from is closed; m_Fd is negative when
    // the constructor got no window.
    m_Window.unmap();
    if (m_Fd >= 0)
        quellmar::deviceIo().close(m_Fd);
}

void VideoIP::enableLcd(bool on)
{
    if (on)
        m_Window.set32(qv::c_LcdControl, qv::c_LcdOn);
    else
        m_Window.clear32(qv::c_LcdControl, qv::c_LcdOn);
}

bool VideoIP::setLCDBrightness(int percent)
{
    // As unsigned, -1 becomes a huge number, so values below 0 and above 100 fail the same test.
    if (unsigned(percent) > 100u)
        return false;
    // 50 percent gives 0.5 * 256 = 128; the fraction is cut off, so 1 percent (2.56) gives 2.
    const int level = int(float(percent) / 100.0f * 256);
    // Two writes, as the block expects: the field cleared, then set.
    m_Window.clear32(qv::c_LcdControl, qv::c_LcdBacklight);
    m_Window.set32(qv::c_LcdControl, (uint32_t(level) << qv::c_LcdBacklightShift) & qv::c_LcdBacklight);
    return true;
}

bool VideoIP::setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets)
{
    if (!isThreeByThree(matrix)) {
        LOGE << "Invalid size of yuv2rgb requires 3x3";
        return false;
    }
    if (offsets.size() != 3) {
        LOGE << "Invalid size of offsets requires 3, got " << offsets.size();
        return false;
    }
    // Five matrix entries and the first offset are used; the other entries and offsets only have
    // to be present.
    m_Window.write16(qv::c_YAdjust, fixed13(matrix[0][0]));
    // The register takes the offset with its sign turned and cut to 8 bits: -16 is written as
    // 0x10.
    m_Window.write16(qv::c_YOffset, uint16_t(-offsets[0] & 0xFF));
    m_Window.write16(qv::c_GCoeffU, fixed13(matrix[1][1]));
    m_Window.write16(qv::c_GCoeffV, fixed13(matrix[1][2]));
    m_Window.write16(qv::c_RbCoeffU, fixed13(matrix[2][1]));
    m_Window.write16(qv::c_RbCoeffV, fixed13(matrix[0][2]));
    return true;
}

void VideoIP::dump(QTextStream& stream, int indent, int width)
{
    LOGD << "Dump Video IP config";
    // The dump's base is this window's own start, and the offsets in the table below are relative
    // to it too.
    RegDump group(QStringLiteral("QyrVideoIP"), reinterpret_cast<uintptr_t>(m_Window.address(0)),
                  QStringLiteral("*****"));
    const struct {
        const char* name;
        uint32_t offset;
        int width; // bytes; 4 x count for runs
        unsigned long count;
    } c_Registers[] = {
        {"DMA Status", 0x000, 4, 1},
        {"DMA Y-Plane offset", 0x004, 4, 1},
        {"DMA UV-Plane offset", 0x008, 4, 1},
        {"DMA stride", 0x00C, 4, 1},
        {"X-Res", 0x010, 2, 1},
        {"Y-Res", 0x012, 2, 1},
        {"DMA Debug", 0x014, 4, 1},
        {"G-Convert coeff U", 0x020, 2, 1},
        {"G-Convert coeff V", 0x022, 2, 1},
        {"RB-Convert coeff U", 0x024, 2, 1},
        {"RB-Convert coeff V", 0x026, 2, 1},
        {"Y-Adjust", 0x028, 2, 1},
        {"Y-Offset", 0x02A, 2, 1},
        {"LCD Control", 0x100, 4, 1},
        {"LCD H-Timing 0", 0x104, 4, 1},
        {"LCD H-Timing 1", 0x108, 4, 1},
        {"LCD V-Timing 0", 0x10C, 4, 1},
        {"LCD V-Timing 1", 0x110, 4, 1},
        {"LCD Position", 0x114, 4, 1},
        {"DP Control", 0x200, 4, 1},
        {"DP H-Timing 0", 0x204, 4, 1},
        {"DP H-Timing 1", 0x208, 4, 1},
        {"DP V-Timing 0", 0x20C, 4, 1},
        {"DP V-Timing 1", 0x210, 4, 1},
        {"DP H-Scaler", 0x214, 4, 1},
        {"DP V-Scaler", 0x218, 4, 1},
        {"DP Scaler Debug", 0x2F0, 4, 1},
        {"Scratch", 0x3FC, 4, 1},
        {"LCD PLL Status", 0x400, 4, 1},
        {"LCD PLL", 0x600, 4, 24},
        {"DP PLL Status", 0x800, 4, 1},
        {"DP PLL", 0xA00, 4, 24},
    };
    for (const auto& r : c_Registers) {
        const QString name = QString::fromLatin1(r.name);
        // Two 16-bit registers can share one word, as X-Res at 0x010 and Y-Res at 0x012 do, so
        // these rows get a half-word pointer; their count is not used.
        if (r.width == 2)
            group.append(new RegDumpEntry(name, reinterpret_cast<volatile uint16_t*>(m_Window.address(r.offset))));
        else
            group.append(new RegDumpEntry(name, m_Window.address(r.offset), r.count));
    }
    group.dump(stream, indent, width);
}
