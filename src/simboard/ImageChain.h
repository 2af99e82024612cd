// The simulated image chain behind the application's image blocks: the
// scan converter's logic side (window record 0 in, bounding polygon and
// the format interrupt out), a speckle phantom rendered into the
// scan-converter (cine-loop) ring /dev/fb2 and the NV12 ring /dev/fb1 at
// the acquisition rate while the sequencer runs, and the compositor's
// cine-loop state (live, paused after freeze, playback, single steps).
// The NV12 frames hold what the screen shows: the ultrasound layer with
// the application's graphics (/dev/fb0, the overlay layer) composed over
// it through the compositor's RGB-to-YCbCr conversion, each layer as the
// compositor's mode has it on.
// docs/SIMULATED_IMAGE.md gives the record's meaning, the point numbering
// and the phantom's structures in millimetres.
#pragma once

#include "simboard/PlBlockModel.h"
#include "simboard/SimDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quellmar::sim {

class CompositorDevice;
class SimBoard;
class VarniskPlDevice;

// Window record 0 as the probe scripts leave it, in screen pixels.
struct ScanGeometry {
    bool valid = false;
    bool sector = false;
    int x = 0, y = 0, width = 0, height = 0; // the window's rectangle
    double pixelsPerMmX = 1, pixelsPerMmY = 1;
    double apexX = 0, apexY = 0; // sector: centre of the arcs
    double skinRadius = 0; // sector: radius of the probe face
    double halfAngle = 0; // sector: radians
    double gainDb = 0; // the beam former's gain against mid gain
    // The depth-dependent gains of the beam former, in dB: the near gain
    // over the near third of the depth, the far gain over the far two
    // thirds, and the seven time-gain-compensation sliders, one a seventh
    // of the depth each from the skin down (the eighth has no band).
    double nearGainDb = 0, farGainDb = 0;
    static constexpr int c_TgcBands = 7;
    double tgcDb[c_TgcBands] = {};
    double depthMm() const { return height / pixelsPerMmY; }
    // The gain the beam former adds at a fraction of the image's depth (0
    // the skin, 1 the deepest line): near and far cross over one band
    // around the third, the sliders are points at their bands' middles,
    // joined by straight lines and level beyond the first and the last.
    double depthGainDb(double fraction) const;
    bool operator==(const ScanGeometry& o) const
    {
        return valid == o.valid && sector == o.sector && x == o.x && y == o.y && width == o.width &&
            height == o.height && pixelsPerMmX == o.pixelsPerMmX && pixelsPerMmY == o.pixelsPerMmY &&
            apexX == o.apexX && apexY == o.apexY && skinRadius == o.skinRadius && halfAngle == o.halfAngle;
    }
};

class ScanConverterModel : public PlBlockModel {
public:
    const char* name() const override { return "scan-converter"; }
    uint64_t base() const override;
    uint64_t size() const override;
    void onWrite(uint64_t offset, unsigned width, uint64_t value) override;

    // The geometry of record 0 and the gray table, as the logic holds them.
    ScanGeometry geometry() const;
    void grayTable(uint8_t table[256]) const;
    int formatsApplied() const;
    // Called after each format the logic applies, with the device's lock
    // held (so it must not take it); none: nullptr.
    void setFormatObserver(std::function<void()> observer);

    // The polygon words for a geometry (10 points, the logic's numbering).
    static void boundingPoints(const ScanGeometry& g, uint32_t words[10]);
    // Window record 0 with what the scripts gave the beam former: elements
    // and pitch, the array's radius (the gain is not the record's).
    static ScanGeometry decode(const uint8_t record[32], uint32_t probeDef, uint32_t radiusMm);

private:
    ScanGeometry current() const; // under the lock
    int m_Formats = 0;
    std::function<void()> m_FormatObserver;
};

// A frame buffer node: memory behind mmap only.
class FrameBufferDevice : public SimDevice {
public:
    FrameBufferDevice(std::string devicePath, size_t size)
        : SimDevice(std::move(devicePath), size)
    {
    }
};

// The phantom: renders one 1024 x 768 grey frame of the geometry at time t.
class SpecklePhantom {
public:
    static constexpr int c_Width = 1024;
    static constexpr int c_Height = 768;
    static constexpr int c_FrameBytes = c_Width * c_Height;

    SpecklePhantom();
    void render(const ScanGeometry& g, const uint8_t gray[256], double timeSeconds, uint8_t* frame);
    // What the frames of a geometry share, made now rather than with its
    // first frame; the geometry it was last made for.
    void prepare(const ScanGeometry& g);
    const ScanGeometry& preparedGeometry() const { return m_MapGeometry; }
    // The lateral drift of every structure at time t, in millimetres.
    static double driftMm(double timeSeconds);
    // Whether frames are made eight pixels at a time (AVX2, where the
    // processor has it) or four (SSE2); both give the same image. Tests
    // switch the wide form off to compare.
    bool wide() const { return m_Wide; }
    void setWide(bool wide) { m_Wide = wide && m_CanWide; }

private:
    // What stays the same from frame to frame of one format, made once per
    // geometry, so a frame costs no trigonometry and no structure search.
    // A pixel's depth in the body depends on its row only (the tissue
    // under a curved array is laid out in Cartesian millimetres), so each
    // row keeps its attenuation, its half of the speckle hash and the one
    // structure or fascia its depth meets (the structures lie at depths
    // apart); its lateral place depends on its column only, so each column
    // keeps that. Only the drift and the gain change between frames.
    struct Row {
        float depthFraction; // of the image's depth, for the beam former's gains
        float attenuationDb;
        uint32_t depthHash;
        float ez2; // the structure's ellipse term at this depth
        int16_t structure; // -1: none
        bool fascia;
    };
    // Pixels side by side in one row (a curved image's row may hold two).
    struct Run {
        uint32_t offset;
        uint32_t count;
        uint32_t firstPixel; // its first column, into m_PixelXMm
        uint32_t row;
    };
    void buildMap(const ScanGeometry& g);
    void addRow(float zMm, float depthMm);
    void renderRun(const Run& run, float drift, float gain, const uint8_t gray[256], uint8_t* frame) const;
    // Eight pixels at a time where the processor has AVX2: the run's pixels
    // up to a multiple of eight, the same steps as renderRun's, through
    // m_Gray32; returns how many it rendered.
    uint32_t renderRunWide(const Run& run, float drift, float gain, uint8_t* frame) const;

    float m_SpeckleDb[4096];
    int32_t m_Gray32[256]; // the frame's grey table, one word a level
    bool m_CanWide = false;
    bool m_Wide = false;
    ScanGeometry m_MapGeometry;
    std::vector<Row> m_Rows;
    std::vector<float> m_RowGainDb; // the frame's gain of each row
    std::vector<Run> m_Runs;
    std::vector<float> m_PixelXMm; // each column's lateral place
};

class ImageChain {
public:
    ImageChain(VarniskPlDevice& pl, CompositorDevice& compositor, FrameBufferDevice& nv12, FrameBufferDevice& cine,
               FrameBufferDevice* graphics = nullptr);
    ~ImageChain();

    // One acquisition period: a new frame while the sequencer runs, the
    // cine state otherwise. Tests call it; the desktop's thread calls it
    // at the rate.
    void step();
    void start(int framesPerSecond);
    void stop();
    // Called on the chain's own thread in every period it steps (not in a
    // caller's step()), once the period's picture is in the cine ring and
    // before the NV12 output, so a display can show each frame as it comes
    // instead of sampling the rings. It runs inside the step: it must not
    // step or ask for what the step works out. Setting another or none
    // waits for a call in progress: once it returns, the old one is not
    // called.
    void setPeriodObserver(std::function<void()> observer);
    uint64_t framesRendered() const { return m_Frames; }
    // What is worked out for the next frame: the format the phantom's map is
    // made for, and the graphics write whose conversion is ready (counted
    // from 1; 0 none yet).
    ScanGeometry mappedGeometry() const;
    uint64_t graphicsWritesPrepared() const;
    // The phantom's time of a frame (frames counted from 0).
    static constexpr int c_AcquisitionRate = 30;
    static double phantomSeconds(uint64_t frame);
    // NV12 output buffers per acquisition period (a 60 Hz display).
    static constexpr int c_RefreshesPerFrame = 2;
    // The lines a frame's sweep acquires: one for each of the simulated
    // probes' 128 elements.
    static constexpr int c_SweepLines = 128;

    // Every frame carries its index (frames counted from 0) in its bottom
    // c_StampLines lines: c_StampBits cells of 32 pixels, least significant
    // bit first, 235 for a one and 16 for a zero, so that it survives
    // H.264 and tests can tell which frames a recording holds.
    static constexpr int c_StampLines = 16;
    // The overlay layer's pixels (the graphics frame buffer's contents,
    // premultiplied 0xAARRGGBB, c_Width x c_Height, stride in pixels), as
    // the application draws them; the display side of the desktop writes
    // them whenever the window's graphics change. Composed into every NV12
    // frame from the next period on, but for the frame index's lines,
    // which stay the stamp's.
    void writeGraphics(const uint32_t* pixels, int stride);
    static constexpr int c_StampBits = 32;
    static void stampFrameIndex(uint8_t* luminance, uint32_t index);
    // The index read back from a 1024 x 768 luminance plane; -1 when a cell
    // is neither clearly bright nor clearly dark.
    static int64_t readFrameIndex(const uint8_t* luminance);

private:
    // A new format's map and new graphics' conversion, worked out on the
    // chain's thread as soon as they are written rather than in the next
    // period's frame (which the logic has no such work for); woken by the
    // format observer and by writeGraphics.
    void prepareAhead();
    void wakeToPrepare();
    // The sequencer has taken RUN (its observer, with the device's lock
    // held): the chain's next period is the end of the first sweep.
    void acquisitionStarted();
    // How long the sequencer takes to acquire a frame's lines: one
    // pulse-echo per line at the scan profile's repetition period.
    std::chrono::microseconds sweepTime() const;
    // The step; with tell, as a period of the chain's thread, the observer
    // is called as soon as the display's picture is in place (a live
    // frame's cine buffer), before the NV12 output the recordings read.
    void advance(bool tell);
    void tellObserver();
    // The compositor's RGB-to-YCbCr rows, BT.709 while unprogrammed.
    void conversionRows(int coefficients[3][4]) const;
    // What an NV12 buffer of the ring shows: the picture (a live period's
    // frame, a cine buffer or black, of the frames rendered so far) and the
    // graphics, mode and conversion over it. While nothing of it changes
    // (frozen, in Review, in deep power-down) the ring's buffers already
    // hold the output: the logic goes on stepping through them, as the
    // device's does at the display's rate, and nothing is composed or
    // copied again.
    struct OutputKey {
        static constexpr int64_t c_Live = -2;
        static constexpr int64_t c_Black = -1;
        int64_t picture = c_Black; // c_Live, c_Black or the cine buffer
        uint64_t generation = 0; // frames rendered when it was written
        uint64_t graphicsWrites = 0;
        uint32_t control = 0;
        int coefficients[3][4] = {};
        bool operator==(const OutputKey& other) const;
    };
    OutputKey outputKey(int64_t picture) const;
    // Whether the compositor puts graphics over the picture now.
    bool overlayShows() const;
    // Writes the output of the period into the ring's next buffers, each
    // only when it does not hold that output already; luminance gives the
    // picture when one must be written.
    void writeNv12(const OutputKey& key, const std::function<const uint8_t*()>& luminance);
    // The NV12 frame of the luminance with the graphics over it, in
    // m_Composed; false when the mode leaves the overlay off or it is empty.
    bool composeGraphics(const uint8_t* luminance);
    // What the graphics give every frame, worked out again only when they
    // or the conversion rows changed (with m_GraphicsMutex held).
    void prepareGraphics(const int coefficients[3][4]);

    VarniskPlDevice& m_Pl;
    CompositorDevice& m_Compositor;
    FrameBufferDevice& m_Nv12;
    FrameBufferDevice& m_Cine;
    FrameBufferDevice* m_Graphics;
    mutable std::mutex m_GraphicsMutex; // the graphics frame buffer's pixels, m_GraphicsEmpty and m_GraphicsWrites
    bool m_GraphicsEmpty = true;
    uint64_t m_GraphicsWrites = 0; // counted from 1
    // The graphics as the compositor puts them over each frame, from the
    // write and the conversion rows they were worked out for: each pixel's
    // alpha and its luminance over black, and the whole chroma plane,
    // which the ultrasound layer (grey, neutral chroma) leaves as it is.
    uint64_t m_PreparedWrites = ~uint64_t(0);
    int m_PreparedCoefficients[3][4] = {};
    std::vector<uint8_t> m_OverlayAlpha;
    std::vector<int32_t> m_OverlayLuma;
    std::vector<uint8_t> m_OverlayChroma;
    std::vector<uint8_t> m_Composed; // one NV12 frame
    std::vector<std::optional<OutputKey>> m_Nv12Holds; // what each buffer of the ring holds
    SpecklePhantom m_Phantom;
    std::vector<uint8_t> m_Frame;
    mutable std::mutex m_StepMutex; // one step at a time (the thread and a test), and what it works out
    std::mutex m_WakeMutex; // m_PrepareAsked and the thread's wait between periods
    std::condition_variable m_Wake;
    bool m_PrepareAsked = false;
    bool m_RunStarted = false;
    std::chrono::steady_clock::time_point m_RunStartedAt;
    std::atomic<uint64_t> m_Frames{0};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
    std::mutex m_ObserverMutex; // the observer, and a call of it in progress
    std::function<void()> m_PeriodObserver;
};

// The scan-converter model, both rings and the chain on a board that has
// the varnisk devices and the compositor; the chain is owned by the board's
// caller.
std::unique_ptr<ImageChain> addImageChain(SimBoard& board);

} // namespace quellmar::sim
