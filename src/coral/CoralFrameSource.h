// The frames the model thread reads: the two mapped rings, the cursor that
// takes the next frame of the selected ring (snapping to the newest when it
// falls behind), and the frame views cut from the current frame for each
// model input: a horizontally centred crop over all 768 lines, decimated
// by point sampling or 2 x 2 box averaging.
#pragma once

#include "coral/AiFrameRings.h"
#include "coral/CoralInterpreters.h"
#include "coral/FrameMapping.h"
#include "core/Quellmar.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <cstdint>

class CoralFrameSource {
public:
    static constexpr int c_LineBytes = 1024;
    static constexpr int c_Lines = 768;
    static constexpr int c_SconvFrameSize = c_LineBytes * c_Lines;
    static constexpr int c_Nv12FrameSize = c_LineBytes * c_Lines * 3 / 2;

    struct FrameView {
        int width = 0;
        int height = 0;
        int factor = 1;
        CoralBaseInterpreter::DecimationMethod method = CoralBaseInterpreter::DecimationMethod::Point;
        QByteArray output;
        QByteArray scratch;
        int frameId = -1;
        int64_t prepTotal = 0;
        int64_t prepMin = INT64_MAX;
        int64_t prepMax = 0;
        int prepCount = 0;
    };

    // Maps both rings through the rings' sizes; a null rings maps nothing.
    explicit CoralFrameSource(const AiFrameRings* rings);

    bool isMapped() const { return m_Nv12Mapping && m_SconvMapping; }
    void setSelection(Quellmar::Framebuffer selection) { m_Selection.store(selection); }
    Quellmar::Framebuffer selection() const { return m_Selection.load(); }

    bool updateCurrentFrame();
    void resetCursor() { m_LastFrameIndex = -1; }
    const uint8_t* currentFrame() const { return m_CurrentFrame; }
    QSharedPointer<FrameMapping> currentMapping() const { return m_CurrentMapping; }
    int skippedFrames() const { return m_SkippedFrames; }
    void clearSkippedFrames() { m_SkippedFrames = 0; }
    int lastFrameIndex() const { return m_LastFrameIndex; }

    void clearViews() { m_Views.clear(); }
    int registerFrameConsumer(int width, int height, CoralBaseInterpreter::DecimationMethod method);
    int registerFrameConsumer(const CoralBaseInterpreter* interpreter);
    const uint8_t* getFrameBuffer(int handle, int frameId);
    void logFrameViewStats();
    const QVector<FrameView>& views() const { return m_Views; }

    // Cuts one view out of a 1024 x 768 frame into view.output.
    static void prepareView(const uint8_t* frame, FrameView& view);
    // A view of the given input shape with its buffers made.
    static FrameView makeView(int width, int height, CoralBaseInterpreter::DecimationMethod method);

private:
    const AiFrameRings* m_Rings;
    QSharedPointer<FrameMapping> m_Nv12Mapping;
    QSharedPointer<FrameMapping> m_SconvMapping;
    QSharedPointer<FrameMapping> m_CurrentMapping;
    const uint8_t* m_CurrentFrame = nullptr;
    std::atomic<Quellmar::Framebuffer> m_Selection{Quellmar::SCONV_FB};
    int m_LastFrameIndex = -1;
    int m_SkippedFrames = 0;
    QVector<FrameView> m_Views;
};
