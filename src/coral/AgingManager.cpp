/*
 * Takes each detector result through selection, encoding and ageing, and publishes the scan's
 * progress. Frames the selector bins are encoded and cached by serial; a rate-limited head run
 * then turns a selection of those encodings into a checkpoint for the progress model. Between
 * resets, a progress value goes out only when it differs from the last one sent. resetPipeline has
 * to precede a scan's frames, since it restarts the serials, cache, timer and progress together
 * and sizes the selection buffer from the head.
 */
#include "coral/AgingManager.h"

#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/RootPath.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int c_PruneAbove = 400;
// Compared with <=, so the head waits until at least 100 whole milliseconds have elapsed.
constexpr int c_HeadIntervalMs = 99;

int roundHalfUp(float value)
{
    // Ties go up for negative values too: -2.5 gives -2, where std::round would give -3.
    return int(std::floor(value + 0.5f));
}

// Compares at whole percents and whole days, so small jitter sends no signal: progress 0.801 and
// 0.804 both count as 80, while ages 30.4 and 30.6 differ as 30 and 31.
bool sameProgress(const AgingProgress& a, const AgingProgress& b)
{
    return roundHalfUp(a.progress * 100) == roundHalfUp(b.progress * 100) && a.state == b.state &&
        a.showAge == b.showAge && roundHalfUp(a.age) == roundHalfUp(b.age) &&
        roundHalfUp(a.delta) == roundHalfUp(b.delta) && a.status == b.status;
}

} // namespace

AgingManager::AgingManager(KelbryManager* facade, AiFrameRings* rings)
    : CoralManagerBase("Aging", {2.0f, 0.95f, 2.0f, 2.0f, 2.0f}, 192, 15, 288, 64, facade, rings)
{
    qRegisterMetaType<AgingProgress>("AgingProgress");
}

// Null when there is no head or it has another type; resetPipeline then sets zero frame slots, and
// processFrame stops before it needs the head.
AgingDiagnosticInterpreter* AgingManager::getAgingDiagnosticInterpreter() const
{
    return dynamic_cast<AgingDiagnosticInterpreter*>(m_DiagnosticInterpreter);
}

CoralDetectorInterpreter* AgingManager::createDetectorInterpreter()
{
    return new CoralDetectorInterpreter(modelPath(c_DetectorFile), m_Context);
}

CoralEncoderInterpreter* AgingManager::createEncoderInterpreter()
{
    return new CoralEncoderInterpreter(modelPath(c_EncoderFile), m_Context);
}

CoralBaseInterpreter* AgingManager::createDiagnosticInterpreter()
{
    return new AgingDiagnosticInterpreter(modelPath(c_HeadFile), m_Context);
}

AiDisplayItemBase* AgingManager::createDisplayItem()
{
    AiDisplayFactory* factory = m_Facade ? m_Facade->displayFactory() : nullptr;
    return factory ? factory->createAgingItem(this) : nullptr;
}

void AgingManager::resetPipeline()
{
    CoralManagerBase::resetPipeline();
    m_Selector.reset();
    m_EncodingsBySerial.clear();
    m_NextSerial = 0;
    m_HeadDue = false;
    m_HeadTimer.start();
    m_Progress.reset();
    m_LastEmitted = AgingProgress();
    // Sent without comparison, so listeners drop the previous scan's values even if no frame
    // follows.
    emit aiResult(QVariant::fromValue(m_LastEmitted));
    AgingDiagnosticInterpreter* head = getAgingDiagnosticInterpreter();
    m_FrameSlots = head ? head->getFrameSlots() : 0;
    m_SelectedSerials.resize(qMax(0, m_FrameSlots));
}

// Lays the encodings out as one row of featureDim bytes per slot, in the order of serials. With
// featureDim 4, the third serial starts at byte 8. Unused slots stay zero, a short encoding is
// padded with zeros and a long one is cut.
QByteArray AgingManager::gatherHeadInput(const unsigned* serials, int count, int frameSlots, int featureDim) const
{
    QByteArray input(frameSlots * featureDim, '\0');
    const int rows = qMin(count, frameSlots);
    for (int i = 0; i < rows; ++i) {
        const auto it = m_EncodingsBySerial.constFind(serials[i]);
        // A serial without an encoding keeps its zero row, so later rows do not shift.
        if (it == m_EncodingsBySerial.constEnd())
            continue;
        std::memcpy(input.data() + i * featureDim, it->constData(), size_t(qMin(it->size(), featureDim)));
    }
    return input;
}

void AgingManager::emitProgressIfChanged()
{
    const AgingProgress& current = m_Progress.getCurrent();
    if (sameProgress(current, m_LastEmitted))
        return;
    m_LastEmitted = current;
    emit aiResult(QVariant::fromValue(current));
}

void AgingManager::processFrame(const CoralDetectorResult& result, int loop)
{
    const unsigned serial = m_NextSerial;
    const bool binned = m_Selector.ingest(serial, result.getBackground(), result.getPregnant(), result.getHorn(),
                                          result.getOvary(), result.getFluid());
    if (binned) {
        if (!encodeFrame(loop))
            return;
        m_EncodingsBySerial.insert(serial, m_EncoderInterpreter->getResults());
        m_HeadDue = true;
        emit aiResult(QVariant::fromValue(m_FeatureCounters));
        // Keeps just the encodings whose serials the selector still lists as live; without this
        // the cache would grow for the whole scan.
        if (m_EncodingsBySerial.size() > c_PruneAbove) {
            unsigned live[AgingFrameSelector::c_MaxLive];
            const int n = m_Selector.getLiveIndices(live);
            QHash<unsigned, QByteArray> kept;
            for (int i = 0; i < n; ++i) {
                const auto it = m_EncodingsBySerial.constFind(live[i]);
                if (it != m_EncodingsBySerial.constEnd())
                    kept.insert(live[i], *it);
            }
            m_EncodingsBySerial.swap(kept);
        }
    }
    ++m_NextSerial;
    m_Progress.processFrame(m_Selector.getFoetusCount(), m_Selector.getFluidCount(), m_Selector.isAdmitted());
    emitProgressIfChanged();
    // m_HeadDue survives the early returns below, so an encoding that arrives during the wait is
    // still used by a later frame.
    if (!m_HeadDue || m_FrameSlots < 1)
        return;
    if (m_HeadTimer.elapsed() <= c_HeadIntervalMs)
        return;
    // Restarted before the selection, so an empty selection also waits a full interval before the
    // next try.
    m_HeadTimer.restart();
    const int chosen = m_Selector.select(m_SelectedSerials.data(), m_FrameSlots);
    if (chosen == 0)
        return;
    m_HeadDue = false;
    AgingDiagnosticInterpreter* head = getAgingDiagnosticInterpreter();
    // The depth scale is taken here, on the model thread, so that a format
    // change on the GUI thread never reaches an interpreter the model
    // thread may be deleting.
    const int scale = depthScaling();
    if (scale != m_AppliedScale) {
        head->setScaling(scale);
        m_AppliedScale = scale;
    }
    const QByteArray input =
        gatherHeadInput(m_SelectedSerials.constData(), chosen, m_FrameSlots, head->getFeatureDim());
    m_DiagnosticStats.startSample();
    if (!head->invokeInterpreter(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()))) {
        emitError("Failed to invoke diagnostic interpreter");
        clearRunning();
        return;
    }
    m_DiagnosticStats.stopSample();
    const AgingDiagnosticResult r = head->getResults();
    // The second update in this frame: the counts went out above, and the checkpoint may now
    // change the age, status and bar.
    m_Progress.processCheckpoint(r.getAge(), r.getDelta(), r.getStatus());
    emitProgressIfChanged();
}
