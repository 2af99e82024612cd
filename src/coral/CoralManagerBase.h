// The model thread: brings up the Edge TPU, builds the model's detector,
// encoder and head, and loops over the compositor's frames, publishing the
// detector's result of every new frame and handing the frame to the model
// (processFrame). On the GUI thread it installs and shows the model's
// overlay and tells the end of one scanned animal from the scan states.
#pragma once

#include "coral/AiDisplayItemBase.h"
#include "coral/AiFrameRings.h"
#include "coral/CoralDetectorResult.h"
#include "coral/CoralFrameSource.h"
#include "coral/CoralInterpreters.h"
#include "coral/EdgeTpu.h"
#include "core/Quellmar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <memory>

class KelbryManager;
class QGraphicsItem;
class QGraphicsObject;

class CoralManagerBase : public QThread {
    Q_OBJECT

public:
    // The probe's scan states, by the probe's numbers.
    enum ScanState { DeepPowerDown = 0, Freeze = 1, Update = 2, Run = 3, RunIdle = 4 };
    Q_ENUM(ScanState)

    static constexpr int c_FrameSize = CoralFrameSource::c_SconvFrameSize;

    // A model file of the models' directory, below the root.
    static QString modelPath(const char* fileName);

    class StageStats {
    public:
        struct Accumulator {
            int64_t total = 0;
            int64_t min = INT64_MAX;
            int64_t max = 0;
            int count = 0;
        };
        static void resetAccumulator(Accumulator& a) { a = Accumulator(); }
        static void addSample(Accumulator& a, int64_t ns);
        void reset();
        void attach(const CoralBaseInterpreter* interpreter);
        void startSample() { m_Timer.start(); }
        void stopSample();
        QString format() const { return formatAccumulator(m_Invoke); }
        QString formatFill() const { return formatAccumulator(m_Fill); }
        QString formatAccumulator(const Accumulator& a) const;
        const Accumulator& invoke() const { return m_Invoke; }

    private:
        const CoralBaseInterpreter* m_Interpreter = nullptr;
        QElapsedTimer m_Timer;
        Accumulator m_Invoke;
        Accumulator m_Fill;
    };

    CoralManagerBase(const QString& displayName, const QList<float>& thresholds, int encodingCapacity,
                     int requiredFeatures, int bytesPerEncoding, int encodingsPerInput, KelbryManager* facade,
                     AiFrameRings* rings);
    ~CoralManagerBase() override;

    bool isInitializing() const { return m_Initializing.load(); }
    bool isRunning() const { return m_Running.load(); }
    int getRequiredFeaturesCount() const { return m_RequiredFeatures; }

    // Overlay handling (GUI thread).
    AiDisplayItemBase* getDisplayItem() const { return m_DisplayItem; }
    QGraphicsItem* getCustomDisplayItem() const;
    void setDisplayItem(AiDisplayItemBase* item) { m_DisplayItem = item; }
    void connectDisplayItem(AiDisplayItemBase* item);
    void disconnectDisplayItem(AiDisplayItemBase* item);
    void removeFromScene(QGraphicsItem* item);
    void installDisplayItem(QGraphicsItem* item);

    void recordScanActivity() { m_ScanActivity.store(true); }
    void emitError(const QString& message, const char* function = nullptr);
    bool reshapeEncodings();
    void clearFeatureCounters();
    const QByteArray& headInput() const { return m_HeadInput; }
    const FeatureCounts& featureCounters() const { return m_FeatureCounters; }

    // Accelerator bring-up (model thread).
    static bool writeGpio(const QDir& directory, const QString& value);
    bool enableDevice(bool enable);
    bool isCoralOnBus(QString* id = nullptr) const;
    bool waitForCoralGone(int timeoutMs);
    bool waitForCoralPresent(int timeoutMs);
    bool waitForTpuEnumeration(int timeoutMs);
    bool openDevice();
    const std::shared_ptr<EdgeTpuContext>& context() const { return m_Context; }

    // The frames skipped by the cursor since the last statistics.
    int skippedFrames() const { return m_Frames.skippedFrames(); }

signals:
    void notifyError(const QString& errMsg);
    void aiResult(const QVariant& result);
    void notifyScanDone();
    void resetUi();
    void notifyInitializing(bool initializing);

public slots:
    virtual void exit(int code = 0);
    virtual void quit();
    virtual void start(QThread::Priority priority);
    void start() { start(QThread::InheritPriority); }
    virtual void terminate();
    void installDefaultDisplayItem();
    void installCustomDisplayItem(QGraphicsItem* customItem);
    void reset();
    void handleScanStateChanged(const CoralManagerBase::ScanState& state);
    void setFramebuffer(Quellmar::Framebuffer selection);
    void hideDisplayItem();
    // The image's depth scale in nm per pixel; it takes effect at the next
    // head run on the model thread (no interpreter is touched here).
    virtual void setDepthScaling(int scaling);
    void handleProbeFormatChanged(int scaling);

protected:
    void run() override;

    virtual void resetPipeline();
    virtual CoralDetectorInterpreter* createDetectorInterpreter() = 0;
    virtual CoralEncoderInterpreter* createEncoderInterpreter() = 0;
    virtual CoralBaseInterpreter* createDiagnosticInterpreter() = 0;
    virtual void processFrame(const CoralDetectorResult& result, int loop) = 0;
    virtual AiDisplayItemBase* createDisplayItem() = 0;
    // Whether the model takes the depth scale (setDepthScaling overridden).
    virtual bool usesDepthScaling() const { return false; }

    const uint8_t* getFrameBuffer(int handle, int frameId) { return m_Frames.getFrameBuffer(handle, frameId); }
    // The bytes of a view getFrameBuffer hands out, 0 for an unknown handle.
    size_t frameViewBytes(int handle) const
    {
        const auto& views = m_Frames.views();
        return handle >= 0 && handle < views.size() ? size_t(views.at(handle).output.size()) : 0;
    }
    int depthScaling() const { return m_DepthScale.load(); }
    void clearRunning() { m_Running.store(false); }
    // Runs the encoder over the frame of loop, timed, and marks the scan
    // active; false (reported, the loop ended) when it cannot run.
    bool encodeFrame(int loop);
    void writeStatistics();

    std::shared_ptr<EdgeTpuContext> m_Context;
    CoralDetectorInterpreter* m_DetectorInterpreter = nullptr;
    CoralEncoderInterpreter* m_EncoderInterpreter = nullptr;
    CoralBaseInterpreter* m_DiagnosticInterpreter = nullptr;
    int m_DetectorView = -1;
    int m_EncoderView = -1;
    StageStats m_DetectorStats;
    StageStats m_EncoderStats;
    StageStats m_DiagnosticStats;
    QString m_DisplayName;
    QList<float> m_Thresholds;
    int m_EncodingCapacity;
    int m_RequiredFeatures;
    int m_BytesPerEncoding;
    int m_EncodingsPerInput;
    QList<QByteArray> m_Encodings;
    FeatureCounts m_FeatureCounters;
    QByteArray m_HeadInput;
    KelbryManager* m_Facade;

private:
    QGraphicsItem* customItem() const;
    void setCustomItem(QGraphicsItem* item);
    bool startUp();
    bool failStartUp(const QString& message);
    void endStartUp();
    void deleteInterpreters();
    void countFeatures(const CoralDetectorResult& result);
    // The loop's wait for the next frame (model thread), and its end.
    void noteFrame();
    std::chrono::nanoseconds liveFrameWait() const;
    void waitForFrame();
    void wakeLoop();

    std::atomic<bool> m_Running{false};
    CoralFrameSource m_Frames;
    EdgeTpuManager* m_TpuManager = nullptr;
    std::atomic<bool> m_ResetRequest{false};
    std::atomic<bool> m_Initializing{false};
    std::atomic<bool> m_ScanActivity{false};
    std::atomic<bool> m_StatisticsDue{false};
    // The image is frozen (or the probe powered down): no live frames come.
    std::atomic<bool> m_Frozen{false};
    // Guards nothing but the check-then-wait of waitForFrame against the
    // wake of a stop, a reset or a scan state.
    QMutex m_WaitMutex;
    QWaitCondition m_Wake;
    // When the loop last took a frame, and the time between its last two
    // (model thread only).
    std::chrono::steady_clock::time_point m_LastFrameAt;
    std::chrono::nanoseconds m_FramePeriod{std::chrono::milliseconds(33)};
    std::atomic<int> m_DepthScale{AgingDiagnosticInterpreter::c_DefaultDepthScale};
    int64_t m_RunStartNs = -1; // on the process clock; -1 before the first Run
    ScanState m_LastScanState = Run;
    ScanState m_CurrentScanState = RunIdle;
    AiDisplayItemBase* m_DisplayItem = nullptr;
    // A workflow's own item; one that is an object is also watched, since
    // the workflow deletes it with itself.
    QGraphicsItem* m_CustomItem = nullptr;
    QPointer<QGraphicsObject> m_CustomObject;
    bool m_CustomIsObject = false;
    QElapsedTimer m_LoopTimer;
    int m_Loop = 0;
};

Q_DECLARE_METATYPE(CoralManagerBase::ScanState)
