// The base of the pipelines that encode the live image (the MP4 recorder and
// the live RTP stream): maps the compositor's NV12 and scan-converter rings
// read-only, builds the shared head of the chain (live appsrc, clock-synced
// identity, the H.264 encoder, High-profile caps, parser) with every encoded
// sequence parameter set tagged full-range BT.709, and feeds the appsrc one
// mapped frame per request without copying, paced by the compositor's NV12
// writer index.
#pragma once

#include "core/Quellmar.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>

typedef struct _GstElement GstElement;
class MultiFrameBufferCtrl;

class BaseGstPipeline : public QObject {
    Q_OBJECT

public:
    static constexpr int c_Width = 1024;
    static constexpr int c_Height = 768;
    static constexpr int c_Nv12FrameBytes = c_Width * c_Height * 3 / 2;
    static constexpr int c_SconvFrameBytes = c_Width * c_Height;
    static constexpr int c_DefaultFrameRate = 30;
    // Polls of the writer index, 1 ms apart, before a frame is pushed anyway.
    static constexpr int c_PacingPolls = 34;

    BaseGstPipeline(MultiFrameBufferCtrl* mfb, QObject* parent);
    ~BaseGstPipeline() override;

    bool setFramebuffer(const Quellmar::Framebuffer& framebuffer);
    Quellmar::Framebuffer framebuffer() const { return m_framebuffer; }

    bool preparePipeline(const char* name, int frameRate);
    bool addAndLinkElements(QList<GstElement*> elements);
    void destroyElements();

    virtual void startPipeline();
    virtual void callbackAppSrcNeedData();
    virtual void pushScanConvBuffer(int bufferId);

    bool isNv12Mapped() const { return m_nv12Map != nullptr; }
    bool isSconvMapped() const { return m_sconvMap != nullptr; }
    int frameCount() const { return m_frameCount; }
    int nv12ReadIndex() const { return m_nv12ReadIndex; }

protected:
    // The "need-data" handler a subclass connects, with the object as data.
    static void onNeedData(GstElement* appsrc, unsigned int length, void* self);
    // Frame i of a ring, or null when it would lie outside the mapping.
    const uint8_t* nv12Frame(int index) const;
    const uint8_t* sconvFrame(int index) const;

    GstElement* m_pipeline = nullptr;
    GstElement* m_appSrc = nullptr;
    GstElement* m_identity = nullptr;
    GstElement* m_encoder = nullptr;
    GstElement* m_h264CapsFilter = nullptr;
    GstElement* m_h264Parse = nullptr;
    int32_t m_frameRate = c_DefaultFrameRate;
    int32_t m_nv12MapSize = 0;
    int32_t m_nv12Fd = -1;
    void* m_nv12Map = nullptr;
    int32_t m_sconvMapSize = 0;
    int32_t m_sconvFd = -1;
    void* m_sconvMap = nullptr;
    Quellmar::Framebuffer m_framebuffer = Quellmar::NV12_FB;
    MultiFrameBufferCtrl* m_mfb = nullptr;
    std::atomic<int32_t> m_frameCount{0}; // counted on the streaming thread, read on any
    int32_t m_nv12ReadIndex = 0;
    bool m_performanceLog = false;
    std::chrono::system_clock::time_point m_perfStart;
    uint64_t m_perfPrevElapsed = 0;
    uint64_t m_perfElapsed = 0;
    int32_t m_perfHighWaterMark = 0;

private:
    void mapRing(const char* path, int32_t size, int32_t& fd, void*& map);
    void performanceLog(int distance, bool waited);
};
