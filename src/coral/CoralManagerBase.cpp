/*
 * Runs inference on a thread of its own: it power-cycles and opens the USB accelerator, builds the
 * detector, encoder and diagnostic interpreters, then runs the detector on new frames and passes
 * each result to aiResult, the feature counters and processFrame. Other threads steer the loop
 * through atomic flags for running, reset, frozen and statistics; where it may be asleep, the flag
 * is set first and wakeLoop follows. Scan states feed the same flags and decide when a finished
 * scan is announced. The overlay methods keep one display item or custom item in the scene and
 * connected to the results. Interpreters are deleted when the loop ends, while the device context
 * stays until the next open or the destructor.
 */
#include "coral/CoralManagerBase.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/Clock.h"
#include "platform/Root.h"
#include "platform/SysfsAttribute.h"
#include "platform/UsbBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>

#include <algorithm>
#include <chrono>

namespace {

// Raised and lowered in this order by enableDevice; a rollback walks the finished lines backwards.
const int c_PowerLines[] = {418, 420};
// Either id on the bus counts as the accelerator being present.
const std::vector<std::string> c_AcceleratorIds = {"1a6e:089a", "18d1:9302"};
// One attempt waits at most about 750 + 1500 + 500 = 2750 ms, so three take about 8.3 s plus the
// opening itself. Each wait also ends early on a stop.
constexpr int c_OpenAttempts = 3;
constexpr int c_GoneTimeoutMs = 750;
constexpr int c_PresentTimeoutMs = 1500;
constexpr int c_EnumerateTimeoutMs = 500;
constexpr int c_PollMs = 20;
// Waits of the loop for the compositor's next frame, which has no event of
// its own. Live, the loop sleeps until an eighth of a frame period before
// the next frame is due, then looks every 0.25 ms, so a frame that comes in
// time is taken at most 0.25 ms late for about ten wake-ups a frame; when
// no frame came for two periods (the probe idles) it looks every 4 ms.
// Frozen, only a cine-loop step brings a frame, and 20 ms is quicker than
// the keys that step it. A state change, a reset and a stop end any wait.
constexpr std::chrono::microseconds c_FrameLookWait{250};
// Also used before the first frame, when no period has been measured yet.
constexpr std::chrono::milliseconds c_StalledFrameWait{4};
constexpr std::chrono::milliseconds c_FrozenFrameWait{20};
// The period the frames came at, bounded to the compositor's 10 to 200 Hz.
constexpr std::chrono::milliseconds c_MinFramePeriod{5};
// The upper bound matters after a pause: a gap of 10 s is stored as 100 ms, so the next sleep is
// at most 87.5 ms.
constexpr std::chrono::milliseconds c_MaxFramePeriod{100};

// The bring-up's waits are hardware waits: measured and slept on the
// process clock, so a test runs them on virtual time.
class WaitClock {
public:
    WaitClock()
        : m_StartNs(quellmar::monotonicNs())
    {
    }
    // Whole milliseconds, rounded down: 1999999 ns gives 1.
    qint64 elapsedMs() const { return (quellmar::monotonicNs() - m_StartNs) / 1000000; }

private:
    int64_t m_StartNs;
};

// Gives the device path without the root. exists() and QDir need rootPath() around it, while
// writeSysfs takes it as it is.
QString lineDir(int line)
{
    return QString::fromLatin1(quellmar::c_SysfsGpioDir) + QStringLiteral("/gpio%1").arg(line);
}

bool exists(const QString& devicePath)
{
    return QDir(Quellmar::rootPath(devicePath)).exists();
}

// One value into one sysfs file; the file's device path in the message.
bool writeSysfs(const QString& devicePath, const QString& value)
{
    // The attribute is addressed by its device path, not the rooted one, unlike the directory
    // check in exists().
    const quellmar::AttributeResult result = quellmar::writeAttribute(devicePath.toStdString(), value.toStdString());
    if (!result.ok()) {
        LOGE << "Failed to open " << devicePath;
        return false;
    }
    return true;
}

// Nanoseconds as milliseconds with three decimals: 1234567 becomes "1.235".
QString ms(int64_t ns)
{
    return QString::number(double(ns) / 1e6, 'f', 3);
}

} // namespace

void CoralManagerBase::StageStats::addSample(Accumulator& a, int64_t ns)
{
    a.total += ns;
    a.min = std::min(a.min, ns);
    a.max = std::max(a.max, ns);
    ++a.count;
}

void CoralManagerBase::StageStats::reset()
{
    resetAccumulator(m_Invoke);
    resetAccumulator(m_Fill);
}

// The interpreter is borrowed, not owned. Attaching nullptr turns stopSample into a no-op, which
// run() does before it deletes the interpreters.
void CoralManagerBase::StageStats::attach(const CoralBaseInterpreter* interpreter)
{
    m_Interpreter = interpreter;
    reset();
}

// Called after a successful run, so failed runs leave no sample. The fill time is that of the
// interpreter's latest run, so this must come before the next one.
void CoralManagerBase::StageStats::stopSample()
{
    if (!m_Interpreter)
        return;
    addSample(m_Invoke, m_Timer.nsecsElapsed());
    addSample(m_Fill, m_Interpreter->getLastFillNs());
}

QString CoralManagerBase::StageStats::formatAccumulator(const Accumulator& a) const
{
    if (a.count == 0)
        return QStringLiteral("-");
    // The first arg() call fills the three times and the second the count. The average is safe to
    // divide because a count of 0 returned above.
    QString text = QStringLiteral("%1/%2/%3 n=%4").arg(ms(a.min), ms(a.total / a.count), ms(a.max)).arg(a.count);
    // The rate uses the fastest sample, so it is the best case seen. Bytes times 1000 over
    // nanoseconds is MB/s: 76800 bytes in 2000000 ns give up=75.0KiB and eff=38.4MB/s. A minimum
    // of 0 would divide by zero and is skipped.
    const int bytes = m_Interpreter ? m_Interpreter->getInputBytes() : 0;
    if (bytes > 0 && a.min > 0)
        text += QStringLiteral(" up=%1KiB eff=%2MB/s")
                    .arg(double(bytes) / 1024, 0, 'f', 1)
                    .arg(double(bytes) * 1000 / double(a.min), 0, 'f', 1);
    return text;
}

CoralManagerBase::CoralManagerBase(const QString& displayName, const QList<float>& thresholds, int encodingCapacity,
                                   int requiredFeatures, int bytesPerEncoding, int encodingsPerInput,
                                   KelbryManager* facade, AiFrameRings* rings)
    : m_DisplayName(displayName)
    , m_Thresholds(thresholds)
    , m_EncodingCapacity(encodingCapacity)
    , m_RequiredFeatures(requiredFeatures)
    , m_BytesPerEncoding(bytesPerEncoding)
    , m_EncodingsPerInput(encodingsPerInput)
    , m_Facade(facade)
    , m_Frames(rings)
{
    // Types carried by queued signals or by QVariant across threads must be known to the
    // meta-object system, under the names used in the signatures.
    qRegisterMetaType<CoralDetectorResult>("CoralDetectorResult");
    qRegisterMetaType<FeatureCount>("FeatureCount");
    qRegisterMetaType<FeatureCounts>("FeatureCounts");
    qRegisterMetaType<CoralDiagnosticResult>("CoralDiagnosticResult");
    qRegisterMetaType<AgingProgress>("AgingProgress");
    qRegisterMetaType<QGraphicsItem*>("QGraphicsItem*");
    qRegisterMetaType<CoralManagerBase::ScanState>("CoralManagerBase::ScanState");
    // countFeatures walks the keys present in this map, so a class not inserted here is not
    // counted.
    for (auto index : {CoralDetectorResult::PREGNANT, CoralDetectorResult::HORN, CoralDetectorResult::OVARY,
                       CoralDetectorResult::FLUID})
        m_FeatureCounters.insert(index, 0);
    // Null rings are just logged here; the check that the frames are mapped comes in startUp.
    if (!rings)
        LOGE << "MultiFrameBufferCtrl nullptr";
    if (m_Facade)
        m_DepthScale.store(m_Facade->getDepthScaling());
}

CoralManagerBase::~CoralManagerBase()
{
    removeFromScene(customItem());
    removeFromScene(m_DisplayItem);
    setCustomItem(nullptr);
    // The context is released before the power is cut, so the device is not switched off under an
    // open handle.
    m_Context.reset();
    enableDevice(false);
}

// Thread control ---------------------------------------------------------

void CoralManagerBase::exit(int code)
{
    // The flag is cleared before the wake so that the woken loop sees it. run() does not call
    // exec(), so it is this flag, not QThread::exit, that ends the loop.
    m_Running.store(false);
    wakeLoop();
    QThread::exit(code);
}

void CoralManagerBase::quit()
{
    // Ends the loop as exit() does, and also takes the overlays out of their scene.
    m_Running.store(false);
    wakeLoop();
    removeFromScene(customItem());
    removeFromScene(m_DisplayItem);
    setCustomItem(nullptr);
    QThread::quit();
}

void CoralManagerBase::start(QThread::Priority priority)
{
    // Must be set before the thread runs: openDevice and the loop both test it, and a false value
    // would make the start-up give up as if stopped.
    m_Running.store(true);
    if (m_DisplayItem) {
        m_DisplayItem->show();
        m_DisplayItem->handleAiInitializing();
    }
    QThread::start(priority);
}

void CoralManagerBase::terminate()
{
    m_Running.store(false);
    wakeLoop();
    hideDisplayItem();
    QThread::terminate();
}

void CoralManagerBase::emitError(const QString& message, const char* function)
{
    // The function name goes to the log alone; the signal carries the bare message.
    if (function)
        LOGE << message << " (" << function << ")";
    else
        LOGE << message;
    emit notifyError(message);
}

// The thread --------------------------------------------------------------

bool CoralManagerBase::failStartUp(const QString& message)
{
    // Returns false so that startUp can report, clean up and leave in one statement. The device
    // context is kept; the next openDevice or the destructor releases it.
    emitError(message);
    deleteInterpreters();
    endStartUp();
    return false;
}

// Pairs with the notifyInitializing(true) at the top of startUp. Each way out of startUp passes
// through here, otherwise listeners would stay in the initializing state.
void CoralManagerBase::endStartUp()
{
    m_Initializing.store(false);
    emit notifyInitializing(false);
}

// Pointers are cleared as they are deleted, so this can run after a partial start-up and again
// later without a double delete.
void CoralManagerBase::deleteInterpreters()
{
    delete m_DiagnosticInterpreter;
    m_DiagnosticInterpreter = nullptr;
    delete m_EncoderInterpreter;
    m_EncoderInterpreter = nullptr;
    delete m_DetectorInterpreter;
    m_DetectorInterpreter = nullptr;
}

// Returns true with the device open, all three interpreters built and both views registered. On
// false the interpreters are gone and the end of initializing has been announced, so run() can
// simply return.
bool CoralManagerBase::startUp()
{
    m_Initializing.store(true);
    emit notifyInitializing(true);
    if (!m_Frames.isMapped())
        return failStartUp("Framebuffers not mapped");
    // openDevice also returns false when a stop was requested. That is no error, so the message is
    // kept for the case where the thread is still meant to run.
    if (!openDevice()) {
        if (m_Running.load())
            return failStartUp("Failed to open coral device");
        endStartUp();
        return false;
    }
    // A stop while the models load ends the start-up between its steps,
    // without a message, so that shutting down never waits for a whole
    // start nor enters the loop.
    auto stopped = [this] {
        if (m_Running.load())
            return false;
        deleteInterpreters();
        endStartUp();
        return true;
    };
    // Created after openDevice because the interpreters are bound to the shared context that it
    // opens.
    m_DetectorInterpreter = createDetectorInterpreter();
    if (!m_DetectorInterpreter)
        return failStartUp("Failed to create detector interpreter");
    if (!m_DetectorInterpreter->loadModel())
        return failStartUp("Detector interpreter failed to load model");
    if (!m_DetectorInterpreter->buildInterpreter())
        return failStartUp("Failed to build detector interpreter");
    if (stopped())
        return false;
    m_EncoderInterpreter = createEncoderInterpreter();
    if (!m_EncoderInterpreter)
        return failStartUp("Failed to create encoder interpreter");
    if (!m_EncoderInterpreter->loadModel())
        return failStartUp("Encoder interpreter failed to load model");
    if (!m_EncoderInterpreter->buildInterpreter())
        return failStartUp("Failed to build encoder interpreter");
    if (stopped())
        return false;
    // Views of an earlier start are dropped first, since their interpreters no longer exist.
    m_Frames.clearViews();
    m_DetectorView = m_Frames.registerFrameConsumer(m_DetectorInterpreter);
    // After a failed detector registration the encoder is not registered; -1 lets the one check
    // below cover both.
    m_EncoderView = m_DetectorView < 0 ? -1 : m_Frames.registerFrameConsumer(m_EncoderInterpreter);
    if (m_DetectorView < 0 || m_EncoderView < 0)
        return failStartUp("Failed to register frame views");
    m_DiagnosticInterpreter = createDiagnosticInterpreter();
    if (!m_DiagnosticInterpreter)
        return failStartUp("Failed to create diagnostic interpreter");
    if (!m_DiagnosticInterpreter->loadModel())
        return failStartUp("Diagnostic interpreter failed to load model");
    if (!m_DiagnosticInterpreter->buildInterpreter())
        return failStartUp("Failed to build diagnostic interpreter");
    if (stopped())
        return false;
    // Read again here because the scaling may have changed since the constructor took it.
    if (usesDepthScaling() && m_Facade)
        setDepthScaling(m_Facade->getDepthScaling());
    // The slot just raises a flag. The loop writes and clears the statistics itself when the next
    // frame arrives, so they are not read while it is updating them.
    connect(
        this, &CoralManagerBase::resetUi, this, [this] { m_StatisticsDue.store(true); }, Qt::AutoConnection);
    m_DetectorStats.attach(m_DetectorInterpreter);
    m_EncoderStats.attach(m_EncoderInterpreter);
    m_DiagnosticStats.attach(m_DiagnosticInterpreter);
    resetPipeline();
    // A reset requested during the start-up is already met by the resetPipeline above, so the
    // request is dropped.
    m_ResetRequest.store(false);
    endStartUp();
    m_LoopTimer.start();
    m_Loop = 0;
    return true;
}

void CoralManagerBase::run()
{
    if (!startUp())
        return;
    while (m_Running.load()) {
        // Without exec() this is where events posted to objects living in this thread are
        // delivered, once a pass.
        QCoreApplication::processEvents();
        // Read and cleared in one step: a reset requested after this point stays set and is served
        // in the next pass.
        const bool resetRequested = m_ResetRequest.exchange(false);
        // Counts passes, including those that found no frame, so the average logged at the end is
        // time per pass, not per frame.
        ++m_Loop;
        if (resetRequested)
            resetPipeline();
        // After the wait the loop starts over, so a stop or reset that ended the wait is acted on
        // before a frame is looked for.
        if (!m_Frames.updateCurrentFrame()) {
            waitForFrame();
            continue;
        }
        noteFrame();
        if (m_StatisticsDue.exchange(false))
            writeStatistics();
        const uint8_t* view = m_Frames.getFrameBuffer(m_DetectorView, m_Loop);
        m_DetectorStats.startSample();
        // A missing view is treated like a failed run. Either one clears m_Running, so the thread
        // ends and needs a new start() to resume.
        if (!view || !m_DetectorInterpreter->invokeInterpreter(view, frameViewBytes(m_DetectorView))) {
            emitError("Failed to invoke detector interpreter");
            m_Running.store(false);
            break;
        }
        m_DetectorStats.stopSample();
        // Worked on as a copy: the frame reference is added to it, and the interpreter may
        // overwrite its own result on the next run.
        CoralDetectorResult copy = m_DetectorInterpreter->getResults();
        copy.setFrame(m_Frames.currentMapping(), m_Frames.currentFrame(), c_FrameSize);
        emit aiResult(QVariant::fromValue(copy));
        countFeatures(copy);
        processFrame(copy, m_Loop);
    }
    LOGV << "Loop speed average: " << (m_Loop > 0 ? double(m_LoopTimer.elapsed()) / m_Loop : 0.0) << " ms";
    // Detached before the deletion below, since the statistics hold plain pointers to the
    // interpreters.
    m_DetectorStats.attach(nullptr);
    m_EncoderStats.attach(nullptr);
    m_DiagnosticStats.attach(nullptr);
    deleteInterpreters();
}

// Runs the encoder on its view of the current frame, for the same pass number as the detector. On
// success the output stays in the encoder interpreter for the caller to fetch.
bool CoralManagerBase::encodeFrame(int loop)
{
    const uint8_t* view = getFrameBuffer(m_EncoderView, loop);
    m_EncoderStats.startSample();
    if (!view || !m_EncoderInterpreter->invokeInterpreter(view, frameViewBytes(m_EncoderView))) {
        emitError("Failed to invoke encoder interpreter");
        clearRunning();
        return false;
    }
    m_EncoderStats.stopSample();
    // An encoded frame is recorded as scan activity, as is a feature counted over its threshold.
    recordScanActivity();
    return true;
}

// Counts frames, not objects: a class gains at most one per result. The class value is the index
// into the thresholds, a class beyond the list is skipped, and the score must exceed the
// threshold, so 0.5 against 0.5 does not count.
void CoralManagerBase::countFeatures(const CoralDetectorResult& result)
{
    bool grew = false;
    for (auto it = m_FeatureCounters.begin(); it != m_FeatureCounters.end(); ++it) {
        const int index = int(it.key());
        if (index < m_Thresholds.size() && result.get(it.key()) > m_Thresholds.at(index)) {
            ++it.value();
            grew = true;
        }
    }
    if (grew)
        recordScanActivity();
}

// Callers change their flag first. Taking the mutex keeps the wake from falling between
// waitForFrame's check and its wait, where it would be lost.
void CoralManagerBase::wakeLoop()
{
    const QMutexLocker lock(&m_WaitMutex);
    m_Wake.wakeAll();
}

void CoralManagerBase::noteFrame()
{
    const auto now = std::chrono::steady_clock::now();
    // A default time point means no frame has come yet; the first frame sets just the starting
    // point and leaves the period alone.
    if (m_LastFrameAt != std::chrono::steady_clock::time_point())
        m_FramePeriod = std::clamp<std::chrono::nanoseconds>(now - m_LastFrameAt, c_MinFramePeriod, c_MaxFramePeriod);
    m_LastFrameAt = now;
}

// With a 20 ms period the early wake is at 17.5 ms: 5 ms after a frame it returns 12.5 ms, after
// 18 ms it returns 0.25 ms, and beyond 40 ms it returns 4 ms.
std::chrono::nanoseconds CoralManagerBase::liveFrameWait() const
{
    if (m_LastFrameAt == std::chrono::steady_clock::time_point())
        return c_StalledFrameWait;
    const auto since = std::chrono::steady_clock::now() - m_LastFrameAt;
    const auto wakeAt = m_FramePeriod - m_FramePeriod / 8;
    if (since < wakeAt)
        return wakeAt - since;
    if (since > 2 * m_FramePeriod)
        return c_StalledFrameWait;
    return c_FrameLookWait;
}

void CoralManagerBase::waitForFrame()
{
    // Remembered because the wait length depends on it; if the state changes before the lock is
    // held, the method returns and the next pass computes a new wait.
    const bool frozen = m_Frozen.load();
    const std::chrono::nanoseconds wait = frozen ? c_FrozenFrameWait : liveFrameWait();
    QMutexLocker lock(&m_WaitMutex);
    // Checked under the lock that wakeLoop takes: a change made before it
    // is seen here, one made after it wakes the wait.
    if (!m_Running.load() || m_ResetRequest.load() || m_Frozen.load() != frozen)
        return;
    // A precise timer is needed, since a coarse one may be off by a few percent of the interval.
    // Waking early does no harm, as the loop just looks again.
    m_Wake.wait(&m_WaitMutex, QDeadlineTimer(wait, Qt::PreciseTimer));
}

// Clears nothing itself: the loop empties the pipeline at the start of its next pass, so the
// encodings do not change in the middle of one. The overlays are told at once through resetUi.
void CoralManagerBase::reset()
{
    LOGW << "Reset";
    m_ResetRequest.store(true);
    wakeLoop();
    emit resetUi();
}

void CoralManagerBase::resetPipeline()
{
    m_Encodings.clear();
    clearFeatureCounters();
    m_Frames.resetCursor();
}

void CoralManagerBase::clearFeatureCounters()
{
    // Values are zeroed rather than the map cleared, because countFeatures needs the keys.
    for (auto it = m_FeatureCounters.begin(); it != m_FeatureCounters.end(); ++it)
        it.value() = 0;
}

// Builds the head input from the newest encodings, oldest first. With 8 per input and 4 required,
// 3 held give false and leave m_HeadInput untouched, 6 held give those six and two encodings of
// zeros, and 10 held give entries 2 to 9.
bool CoralManagerBase::reshapeEncodings()
{
    if (m_Encodings.size() < m_RequiredFeatures)
        return false;
    m_HeadInput.clear();
    const int first = m_Encodings.size() <= m_EncodingsPerInput ? 0 : m_Encodings.size() - m_EncodingsPerInput;
    for (int i = first; i < m_Encodings.size(); ++i)
        m_HeadInput.append(m_Encodings.at(i));
    // The result has exactly this size as long as each encoding holds m_BytesPerEncoding bytes; a
    // short input is padded, a long one is not cut.
    const int size = m_EncodingsPerInput * m_BytesPerEncoding;
    if (m_HeadInput.size() < size)
        m_HeadInput.append(QByteArray(size - m_HeadInput.size(), '\0'));
    return true;
}

void CoralManagerBase::writeStatistics()
{
    LOGD << QString("%1 invoke min/avg/max (ms) detect: %2 encoder: %3 diagnostic: %4")
                .arg(m_DisplayName, m_DetectorStats.format(), m_EncoderStats.format(), m_DiagnosticStats.format());
    LOGD << QString("%1 tensor fill min/avg/max (ms) detect: %2 encoder: %3")
                .arg(m_DisplayName, m_DetectorStats.formatFill(), m_EncoderStats.formatFill());
    m_Frames.logFrameViewStats();
    LOGD << QString("%1 frames skipped (cursor snaps): %2").arg(m_DisplayName).arg(m_Frames.skippedFrames());
    // Cleared after logging, so each report covers the time since the previous one.
    m_DetectorStats.reset();
    m_EncoderStats.reset();
    m_DiagnosticStats.reset();
    m_Frames.clearSkippedFrames();
}

void CoralManagerBase::setFramebuffer(Quellmar::Framebuffer selection)
{
    // An unknown selection keeps the current framebuffer, but the reset below still happens.
    switch (selection) {
    case Quellmar::NV12_FB:
        LOGD << "Set active framebuffer to NV12_FB";
        m_Frames.setSelection(selection);
        break;
    case Quellmar::SCONV_FB:
        LOGD << "Set active framebuffer to SCONV_FB";
        m_Frames.setSelection(selection);
        break;
    default:
        LOGE << "Invalid framebuffer selection";
        break;
    }
    reset();
}

void CoralManagerBase::setDepthScaling(int scaling)
{
    m_DepthScale.store(scaling);
}

void CoralManagerBase::handleProbeFormatChanged(int scaling)
{
    // Managers that do not use depth scaling ignore probe changes and keep their stored value.
    if (usesDepthScaling())
        setDepthScaling(scaling);
}

// Scan segmentation and the overlay (GUI thread) ---------------------------

void CoralManagerBase::handleScanStateChanged(const CoralManagerBase::ScanState& state)
{
    LOGD << "Last State: " << Quellmar::enumToString(m_LastScanState)
         << " Current State: " << Quellmar::enumToString(m_CurrentScanState)
         << " New State: " << Quellmar::enumToString(state);
    // A negative start time means that no Run state has been seen yet.
    const qint64 runMs = m_RunStartNs >= 0 ? (quellmar::monotonicNs() - m_RunStartNs) / 1000000 : 0;
    // A run counts as a scan if activity was recorded or it lasted long enough: 999 ms without
    // activity is suppressed, 1000 ms is reported.
    const bool activity = m_ScanActivity.load() || (m_RunStartNs >= 0 && runMs > 999);
    // Looks two states back: the run must have been entered from Update or RunIdle. Freeze, Run,
    // Freeze therefore announces nothing, however long it lasted.
    if ((m_LastScanState == Update || m_LastScanState == RunIdle) && m_CurrentScanState == Run) {
        if (state == RunIdle) {
            if (activity) {
                LOGD << "Scan done (anatomy -> idle)";
                emit notifyScanDone();
            } else {
                LOGI << "scan done suppressed: no anatomy and Run lasted " << runMs
                     << " ms - replayed idle-detect round trip, not a scan";
            }
        } else if (state == Freeze) {
            if (activity) {
                LOGD << "Scan done (user pressed freeze)";
                emit notifyScanDone();
            } else {
                LOGI << "freeze scan done suppressed: no anatomy and Run lasted " << runMs
                     << " ms - replayed idle-detect round trip, not a scan";
            }
        }
    }
    // Must follow the check above, which still needs the activity and start time of the run that
    // is ending.
    if (state == Run) {
        reset();
        m_ScanActivity.store(false);
        m_RunStartNs = quellmar::monotonicNs();
    }
    m_LastScanState = m_CurrentScanState;
    m_CurrentScanState = state;
    // Set before the wake, so a loop asleep on the old state's wait picks the new length at once.
    m_Frozen.store(state == Freeze || state == DeepPowerDown);
    wakeLoop();
}

QGraphicsItem* CoralManagerBase::customItem() const
{
    // An object is never read through the plain pointer: it may be gone.
    return m_CustomObject || !m_CustomIsObject ? m_CustomItem : nullptr;
}

// The flag remembers that the item was an object. With it, customItem can tell a destroyed object
// (tracked pointer null, flag true) from a plain item (null, flag false), which cannot be tracked
// and must stay alive while it is set here.
void CoralManagerBase::setCustomItem(QGraphicsItem* item)
{
    m_CustomItem = item;
    m_CustomObject = item ? item->toGraphicsObject() : nullptr;
    m_CustomIsObject = m_CustomObject != nullptr;
}

QGraphicsItem* CoralManagerBase::getCustomDisplayItem() const
{
    if (QGraphicsItem* item = customItem())
        return item;
    return m_DisplayItem;
}

void CoralManagerBase::connectDisplayItem(AiDisplayItemBase* item)
{
    if (!item)
        return;
    // Unique connections let an item be installed again without its slots being called twice per
    // signal.
    connect(this, &CoralManagerBase::resetUi, item, &AiDisplayItemBase::reset, Qt::UniqueConnection);
    connect(this, &CoralManagerBase::aiResult, item, &AiDisplayItemBase::handleResultVariant, Qt::UniqueConnection);
}

void CoralManagerBase::disconnectDisplayItem(AiDisplayItemBase* item)
{
    if (!item)
        return;
    disconnect(this, nullptr, item, nullptr);
}

void CoralManagerBase::removeFromScene(QGraphicsItem* item)
{
    // removeItem takes the item out without deleting it; ownership passes back to the caller.
    if (item && item->scene())
        item->scene()->removeItem(item);
}

void CoralManagerBase::installDisplayItem(QGraphicsItem* item)
{
    if (m_Facade)
        m_Facade->installDisplayItem(KelbryManager::CoralManagerBaseKey(), item);
}

void CoralManagerBase::hideDisplayItem()
{
    if (m_DisplayItem)
        m_DisplayItem->hide();
    if (QGraphicsItem* item = customItem())
        item->hide();
}

// Drops the custom item and shows the display item, created on first need. If
// installCustomDisplayItem has put an overlay into m_DisplayItem, that overlay is the one shown
// again.
void CoralManagerBase::installDefaultDisplayItem()
{
    removeFromScene(customItem());
    setCustomItem(nullptr);
    if (!m_DisplayItem) {
        m_DisplayItem = createDisplayItem();
        if (!m_DisplayItem) {
            LOGE << "createDisplayItem() returned nullptr";
            return;
        }
    }
    connectDisplayItem(m_DisplayItem);
    if (!m_DisplayItem->scene())
        installDisplayItem(m_DisplayItem);
    // When the thread is not running, start() does this later.
    if (m_Running.load()) {
        m_DisplayItem->show();
        m_DisplayItem->handleAiInitializing();
    }
}

void CoralManagerBase::installCustomDisplayItem(QGraphicsItem* item)
{
    if (!item)
        return;
    removeFromScene(m_DisplayItem);
    disconnectDisplayItem(m_DisplayItem);
    // Installing the item that is already set leaves it in its scene, so it is not removed and
    // added again.
    if (customItem() && customItem() != item)
        removeFromScene(customItem());
    setCustomItem(nullptr);
    // An overlay of this type takes the place of m_DisplayItem and is connected to the results.
    // Any other item becomes the custom item: it is shown and hidden, but gets no signals from
    // here.
    if (auto* overlay = dynamic_cast<AiDisplayItemBase*>(item)) {
        connectDisplayItem(overlay);
        m_DisplayItem = overlay;
        if (!overlay->scene())
            installDisplayItem(overlay);
        if (m_Running.load()) {
            overlay->show();
            overlay->handleAiInitializing();
        }
        return;
    }
    setCustomItem(item);
    if (!item->scene())
        installDisplayItem(item);
    if (m_Running.load())
        item->show();
}

// Accelerator power and bring-up ------------------------------------------

bool CoralManagerBase::writeGpio(const QDir& directory, const QString& value)
{
    if (!directory.exists()) {
        LOGE << "GPIO Dir " << directory.absolutePath() << " does not exist";
        return false;
    }
    if (value != "1" && value != "0") {
        LOGE << "Invalid value, must be either 0 or 1";
        return false;
    }
    // The directory is below the root; the files are written by their
    // device paths, so that the simulated board sees them.
    const QString root = QFile::decodeName(quellmar::rootDir().c_str());
    QString devicePath = directory.absolutePath();
    // Compared with the slash added, so that with root /tmp/board a path under /tmp/board2 is not
    // cut. /tmp/board/sys/x becomes /sys/x.
    if (!root.isEmpty() && devicePath.startsWith(root + '/'))
        devicePath = devicePath.mid(root.size());
    // Direction comes first, because a sysfs GPIO accepts a value only while it is an output.
    if (!writeSysfs(devicePath + "/direction", "out"))
        return false;
    return writeSysfs(devicePath + "/value", value);
}

bool CoralManagerBase::enableDevice(bool enable)
{
    // A line that is not exported counts as already off, so disabling works at any time, including
    // before the first enable.
    if (!enable) {
        LOGD << "Disable Zerad";
        for (int line : c_PowerLines) {
            const QString dir = lineDir(line);
            if (exists(dir)) {
                if (!writeGpio(QDir(Quellmar::rootPath(dir)), "0")) {
                    LOGE << "Failed to set GPIO " << line;
                    return false;
                }
                writeSysfs(QString::fromLatin1(quellmar::c_SysfsGpioDir) + "/unexport", QString::number(line));
            } else {
                LOGD << "GPIO " << line << " not exported, nothing to disable";
            }
        }
        return true;
    }
    LOGD << "Enable Zerad";
    // Steps done so far, latest last: (line, set to 1?) per line.
    QList<QPair<int, bool>> done;
    // Undoes the finished steps, latest first, and returns false for the caller to pass on. If 418
    // is up and setting 420 fails, 420 is just unexported, then 418 is set to 0 and unexported.
    auto rollBack = [&done] {
        for (int i = done.size() - 1; i >= 0; --i) {
            const int line = done[i].first;
            if (done[i].second)
                writeGpio(QDir(Quellmar::rootPath(lineDir(line))), "0");
            writeSysfs(QString::fromLatin1(quellmar::c_SysfsGpioDir) + "/unexport", QString::number(line));
        }
        return false;
    };
    for (int line : c_PowerLines) {
        const QString dir = lineDir(line);
        if (exists(dir)) {
            LOGW << "GPIO " << line << " already exported";
        } else {
            if (!writeSysfs(QString::fromLatin1(quellmar::c_SysfsGpioDir) + "/export", QString::number(line)))
                return rollBack();
            // The export write can succeed without the line's directory being there, and the
            // writes below need it.
            if (!exists(dir)) {
                LOGE << "Failed to export GPIO " << line;
                return rollBack();
            }
        }
        // Noted before the value is written, so a failed write still gets the line unexported; the
        // flag turns true once the line is really set.
        done.append({line, false});
        if (!writeGpio(QDir(Quellmar::rootPath(dir)), "1")) {
            LOGE << "Failed to set GPIO " << line;
            return rollBack();
        }
        done.last().second = true;
    }
    return true;
}

bool CoralManagerBase::isCoralOnBus(QString* id) const
{
    const std::vector<std::string> found = quellmar::usbIdsOnBus(c_AcceleratorIds);
    if (found.empty())
        return false;
    if (id)
        *id = QString::fromStdString(found.front());
    return true;
}

// The bus is checked before the stop flag and the time, so a timeout of 0 still looks once and a
// device that leaves at the last moment counts as gone.
bool CoralManagerBase::waitForCoralGone(int timeoutMs)
{
    const WaitClock timer;
    for (;;) {
        if (!isCoralOnBus()) {
            LOGD << "Zerad left the USB bus after " << timer.elapsedMs() << " ms";
            return true;
        }
        if (!m_Running.load()) {
            LOGD << "Stop requested while waiting for the Zerad to leave the bus";
            return false;
        }
        if (timer.elapsedMs() >= timeoutMs) {
            LOGW << "Zerad still on the USB bus " << timeoutMs << " ms after power down";
            return false;
        }
        quellmar::sleepUs(c_PollMs * 1000);
    }
}

bool CoralManagerBase::waitForCoralPresent(int timeoutMs)
{
    const WaitClock timer;
    for (;;) {
        QString id;
        if (isCoralOnBus(&id)) {
            LOGD << "Zerad on the USB bus (" << id << ") after " << timer.elapsedMs() << " ms";
            return true;
        }
        if (!m_Running.load()) {
            LOGD << "Stop requested while waiting for the Zerad to enumerate";
            return false;
        }
        if (timer.elapsedMs() >= timeoutMs) {
            LOGW << "Zerad did not enumerate within " << timeoutMs << " ms";
            return false;
        }
        quellmar::sleepUs(c_PollMs * 1000);
    }
}

// A device on the USB bus is not necessarily listed by the accelerator library yet, so this wait
// follows waitForCoralPresent.
bool CoralManagerBase::waitForTpuEnumeration(int timeoutMs)
{
    const WaitClock timer;
    LOGD << "Enumerating devices";
    for (;;) {
        const auto devices = m_TpuManager->EnumerateEdgeTpu();
        if (!devices.isEmpty()) {
            for (const auto& device : devices)
                LOGD << "Found: " << device.path << ", " << int(device.type);
            return true;
        }
        if (!m_Running.load()) {
            LOGD << "Stop requested while enumerating the Zerad";
            return false;
        }
        if (timer.elapsedMs() < timeoutMs) {
            quellmar::sleepUs(c_PollMs * 1000);
            continue;
        }
        LOGW << "Zerad failed to enumerate within " << timeoutMs << " ms";
        return false;
    }
}

bool CoralManagerBase::openDevice()
{
    m_TpuManager = EdgeTpuManager::Instance();
    if (!m_TpuManager) {
        LOGE << "Failed to get EdgeTpuManager";
        return false;
    }
    // Kept outside the loop so that the message at the end can tell a device that would not power
    // down from one that did not come back.
    bool lastLeftBus = true;
    for (int attempt = 1; attempt <= c_OpenAttempts; ++attempt) {
        if (!m_Running.load()) {
            LOGD << "Stop requested, abandoning Zerad open";
            return false;
        }
        if (attempt > 1)
            LOGW << "Retrying Zerad open, attempt " << attempt << " of " << c_OpenAttempts;
        // Each attempt is a full power cycle, the first included. The old context goes first,
        // because it refers to the device about to lose power.
        m_Context.reset();
        enableDevice(false);
        lastLeftBus = waitForCoralGone(c_GoneTimeoutMs);
        // Without having seen the device leave, the presence check below could succeed at once on
        // the device that was never reset.
        if (!lastLeftBus)
            continue;
        // A GPIO failure ends the opening at once; just the bus, enumeration and open steps are
        // retried.
        if (!enableDevice(true)) {
            LOGE << "Failed to enable device";
            return false;
        }
        if (!waitForCoralPresent(c_PresentTimeoutMs))
            continue;
        if (!waitForTpuEnumeration(c_EnumerateTimeoutMs))
            continue;
        LOGD << "Opening device";
        m_Context = m_TpuManager->OpenDevice();
        if (!m_Context) {
            LOGW << "Failed to open device on attempt " << attempt;
            continue;
        }
        LOGD << "Opened the device!";
        // A context that is not ready is no success; it is released by the next attempt or after
        // the loop.
        if (m_Context->IsReady()) {
            LOGD << "Device is ready!";
            return true;
        }
        LOGW << "Device not ready on attempt " << attempt;
    }
    m_Context.reset();
    // A stop during the last attempt ends here as well and should not be logged as a device
    // failure.
    if (m_Running.load()) {
        QString reason;
        // Ordered from the most specific finding to the widest: stuck on the bus, present but not
        // opened, absent with the on-board hub visible, and absent together with the hub.
        if (!lastLeftBus)
            reason = "the Zerad did not leave the USB bus after power down (check the AI_POR_B/AI_EN GPIOs and the "
                     "Zerad power rail)";
        else if (isCoralOnBus())
            reason = "the Zerad is on the USB bus but could not be opened";
        else if (quellmar::isOnBoardUsbHubOnBus())
            reason = "the Zerad never appeared on the USB bus";
        else
            reason = "the Zerad never appeared on the USB bus, and neither did the on-board USB hub (the USB bus "
                     "itself is likely down)";
        LOGE << "Zerad failed to open after " << c_OpenAttempts << " attempts: " << reason;
    }
    return false;
}

QString CoralManagerBase::modelPath(const char* fileName)
{
    // The two parts are joined as they stand, with no separator added, and the root is put in
    // front of the result.
    return Quellmar::rootPath(QString::fromLatin1(quellmar::c_AiModelDir) + QString::fromLatin1(fileName));
}
