/*
 * Picks the next frame from one of two mapped rings and cuts model inputs out of it.
 * updateCurrentFrame() moves a cursor through the selected ring and sets the current frame;
 * getFrameBuffer() then prepares a registered view of that frame, once per frame id. Views are
 * registered beforehand and addressed by handle, and consumers with the same shape and method
 * share one. The views read the first 768 lines of 1024 bytes, which in an NV12 frame are the luma
 * plane, so both rings go through the same cutting code.
 */
#include "coral/CoralFrameSource.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

using Method = CoralBaseInterpreter::DecimationMethod;

// The ring sizes are read once, here. With null rings both mappings stay null and
// updateCurrentFrame() returns false.
CoralFrameSource::CoralFrameSource(const AiFrameRings* rings)
    : m_Rings(rings)
{
    if (!m_Rings)
        return;
    const int sconvSize = m_Rings->getCineLoopBufferSize();
    LOGD << "SCONV Buffer size: " << sconvSize;
    m_SconvMapping = FrameMapping::create(quellmar::c_CineFrameBufferNode, sconvSize);
    const int nv12Size = m_Rings->getNV12BufferSize();
    LOGD << "NV12 Buffer size: " << nv12Size;
    m_Nv12Mapping = FrameMapping::create(quellmar::c_Nv12FrameBufferNode, nv12Size);
}

// Returns true when a new frame was taken. On false the current frame and mapping stay as they
// were, so the return value has to be checked before the frame is treated as new.
bool CoralFrameSource::updateCurrentFrame()
{
    if (!m_Rings)
        return false;
    QSharedPointer<FrameMapping> mapping;
    int index;
    int count;
    int frameSize;
    // Loaded once, so that mapping, index, count and frame size below belong to the same ring even
    // if the selection changes meanwhile.
    const Quellmar::Framebuffer selection = m_Selection.load();
    if (selection == Quellmar::NV12_FB) {
        mapping = m_Nv12Mapping;
        index = m_Rings->getNV12BufferID();
        count = m_Rings->getNV12BufferCount();
        frameSize = c_Nv12FrameSize;
    } else {
        if (selection != Quellmar::SCONV_FB)
            LOGW << "Invalid framebuffer, using SCONV_FB";
        mapping = m_SconvMapping;
        index = m_Rings->getCineLoopBufferId();
        count = m_Rings->getCineLoopBufferCount();
        frameSize = c_SconvFrameSize;
    }
    if (count <= 0 || !mapping || index < 0 || index >= count)
        return false;
    int taken = index;
    // A cursor of -1, or one outside the ring's present count, gives no distance to measure, so
    // the reported buffer is taken directly.
    if (m_LastFrameIndex != -1 && m_LastFrameIndex < count) {
        // Adding count keeps the distance positive across the wrap: in a ring of 16, going from 14
        // to 2 gives (2 - 14 + 16) % 16 = 4.
        const int advance = (index - m_LastFrameIndex + count) % count;
        if (advance == 0)
            return false;
        // A short lag is worked off one frame per call; a longer one jumps to the newest buffer.
        // In a ring of 16 the limit is 8, so a distance of 10 jumps and counts 9 frames as
        // skipped. In a ring of 4 the limit is 2, which jumps before the writer comes round to the
        // reader.
        if (advance > std::min(count - 2, 8)) {
            m_SkippedFrames += advance - 1;
            taken = index;
        } else {
            taken = (m_LastFrameIndex + 1) % count;
        }
    }
    m_LastFrameIndex = taken;
    // The reported count may exceed what the mapping holds. Such an index is refused, and the
    // cursor is cleared so that the next call starts from the reported buffer.
    if (taken < mapping->getSize() / frameSize) {
        m_CurrentFrame = mapping->getBase() + size_t(frameSize) * size_t(taken);
        m_CurrentMapping = mapping;
        return true;
    }
    m_LastFrameIndex = -1;
    return false;
}

CoralFrameSource::FrameView CoralFrameSource::makeView(int width, int height, Method method)
{
    FrameView view;
    view.width = width;
    view.height = height;
    view.factor = c_Lines / height;
    view.method = method;
    view.output = QByteArray(width * height, '\0');
    if (view.factor > 1)
        view.scratch = QByteArray(view.factor * width * view.factor, '\0');
    return view;
}

int CoralFrameSource::registerFrameConsumer(const CoralBaseInterpreter* interpreter)
{
    if (!interpreter)
        return -1;
    // An interpreter that is not built reports -1 x -1, which the overload below rejects. Build it
    // before registering.
    const QSize dims = interpreter->getInputDims();
    return registerFrameConsumer(dims.width(), dims.height(), interpreter->getDecimation());
}

// Returns a handle, or -1 when the view cannot be cut. The handle is an index into m_Views, so
// clearViews() makes earlier handles meaningless.
int CoralFrameSource::registerFrameConsumer(int width, int height, Method method)
{
    // The height must divide the 768 lines evenly: 384 gives factor 2, while 512 leaves a
    // remainder and is refused.
    if (width <= 0 || height <= 0 || c_Lines % height != 0) {
        LOGE << QString("Unsupported view dimensions: %1x%2").arg(width).arg(height);
        return -1;
    }
    const int factor = c_Lines / height;
    if (factor * width > c_LineBytes) {
        LOGE << QString("View crop exceeds source width: %1x%2 decimate %3").arg(width).arg(height).arg(factor);
        return -1;
    }
    // The averaging loop reads exactly two lines and two columns per output pixel. Factor 1 is
    // accepted too, as prepareView() then makes a plain copy.
    if (method == Method::BoxAverage2x2 && factor > 2) {
        LOGE << QString("BoxAverage2x2 requires decimation factor 2, got %1").arg(factor);
        return -1;
    }
    for (int i = 0; i < m_Views.size(); ++i) {
        const FrameView& view = m_Views.at(i);
        if (view.width == width && view.height == height && view.method == method)
            return i;
    }
    m_Views.append(makeView(width, height, method));
    const int handle = m_Views.size() - 1;
    LOGD << QString("Frame view %1: crop %2x%3, decimate %4 (%5) -> %6x%7")
                .arg(handle)
                .arg(factor * width)
                .arg(c_Lines)
                .arg(factor)
                .arg(Quellmar::enumToString(method))
                .arg(width)
                .arg(height);
    return handle;
}

void CoralFrameSource::prepareView(const uint8_t* frame, FrameView& view)
{
    const int width = view.width;
    const int height = view.height;
    const int factor = view.factor;
    // Centres the crop: a 384 wide view at factor 2 covers 768 of the 1024 bytes and starts 128
    // bytes in.
    const uint8_t* crop = frame + (c_LineBytes - width * factor) / 2;
    auto* out = reinterpret_cast<uint8_t*>(view.output.data());
    if (factor == 1) {
        for (int i = 0; i < height; ++i)
            std::memcpy(out + i * width, crop + size_t(i) * c_LineBytes, size_t(width));
        return;
    }
    auto* scratch = reinterpret_cast<uint8_t*>(view.scratch.data());
    const int span = factor * width;
    if (view.method == Method::Point) {
        for (int i = 0; i < height; ++i) {
            // Point sampling keeps the first line of each group of factor lines, and below the
            // first byte of each group of factor columns.
            std::memcpy(scratch, crop + size_t(i) * factor * c_LineBytes, size_t(span));
            uint8_t* line = out + i * width;
            for (int j = 0; j < width; ++j)
                line[j] = scratch[j * factor];
        }
        return;
    }
    for (int i = 0; i < height; ++i) {
        std::memcpy(scratch, crop + size_t(2 * i) * c_LineBytes, size_t(span));
        std::memcpy(scratch + span, crop + size_t(2 * i + 1) * c_LineBytes, size_t(span));
        const uint8_t* first = scratch;
        const uint8_t* second = scratch + span;
        uint8_t* line = out + i * width;
        for (int j = 0; j < width; ++j) {
            // The added 2 rounds to nearest: 10, 11, 11 and 11 sum to 43, and (43 + 2) >> 2 is 11.
            // Four bytes of 255 give 1022 >> 2 = 255, so the result fits a byte.
            const unsigned sum = unsigned(first[2 * j]) + first[2 * j + 1] + second[2 * j] + second[2 * j + 1] + 2;
            line[j] = uint8_t(sum >> 2);
        }
    }
}

// The returned pointer refers to the view's own output buffer, which is overwritten when the view
// is prepared for another frame id.
const uint8_t* CoralFrameSource::getFrameBuffer(int handle, int frameId)
{
    if (handle < 0 || handle >= m_Views.size() || !m_CurrentFrame) {
        LOGE << QString("Invalid frame view request: handle %1").arg(handle);
        return nullptr;
    }
    FrameView& view = m_Views[handle];
    // Consumers sharing a view pay for one preparation per frame. The caller must pass a new id
    // for each new frame or it gets the old pixels, and not -1, which a fresh view carries before
    // anything has been prepared.
    if (view.frameId == frameId)
        return reinterpret_cast<const uint8_t*>(view.output.constData());
    QElapsedTimer timer;
    timer.start();
    prepareView(m_CurrentFrame, view);
    const int64_t ns = timer.nsecsElapsed();
    view.prepTotal += ns;
    view.prepMin = std::min(view.prepMin, ns);
    view.prepMax = std::max(view.prepMax, ns);
    ++view.prepCount;
    view.frameId = frameId;
    return reinterpret_cast<const uint8_t*>(view.output.constData());
}

void CoralFrameSource::logFrameViewStats()
{
    for (int i = 0; i < m_Views.size(); ++i) {
        FrameView& view = m_Views[i];
        // Skips views not prepared since the last report, which also keeps the average from
        // dividing by zero.
        if (view.prepCount <= 0)
            continue;
        LOGD << QString("Frame view %1 (%2x%3 %4) prep (ms) min: %5 avg: %6 max: %7 n: %8")
                    .arg(i)
                    .arg(view.width)
                    .arg(view.height)
                    .arg(Quellmar::enumToString(view.method))
                    .arg(double(view.prepMin) / 1e6, 0, 'f', 3)
                    .arg(double(view.prepTotal) / view.prepCount / 1e6, 0, 'f', 3)
                    .arg(double(view.prepMax) / 1e6, 0, 'f', 3)
                    .arg(view.prepCount);
        // Starting over makes each report cover the time since the one before; the minimum goes
        // back to the largest value so that the next sample replaces it.
        view.prepTotal = 0;
        view.prepMin = INT64_MAX;
        view.prepMax = 0;
        view.prepCount = 0;
    }
}
