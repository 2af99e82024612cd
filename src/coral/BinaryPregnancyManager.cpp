/*
 * Gathers encodings of promising frames and asks a diagnostic head for a verdict on them. A
 * detector result enters processFrame(), passes the runEncoder() gate, is encoded and joins a
 * sliding window; a window that is long enough goes to the head. Feature counts and verdicts both
 * leave through the aiResult signal, the verdict by way of relayVerdict().
 */
#include "coral/BinaryPregnancyManager.h"

#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/RootPath.h"

namespace {
constexpr int c_Capacity = 192;
constexpr int c_HeadAfter = 20;
} // namespace

BinaryPregnancyManager::BinaryPregnancyManager(KelbryManager* facade, AiFrameRings* rings)
    : CoralManagerBase("Binary Pregnancy", {2.0f, 0.95f, 0.95f, 2.0f, 0.9f}, c_Capacity, 20, 192, 192, facade, rings)
{
}

bool BinaryPregnancyManager::runEncoder(const CoralDetectorResult& result) const
{
    // Pregnant 0.5 and horn 0.35 add up to 0.85 and pass together, though neither would alone. An
    // invalid result reads as -1 for each score and so fails both tests.
    return result.getPregnant() + result.getHorn() > 0.8f || result.getFluid() > 0.93f;
}

CoralDetectorInterpreter* BinaryPregnancyManager::createDetectorInterpreter()
{
    return new CoralDetectorInterpreter(modelPath(c_DetectorFile), m_Context);
}

CoralEncoderInterpreter* BinaryPregnancyManager::createEncoderInterpreter()
{
    return new CoralEncoderInterpreter(modelPath(c_EncoderFile), m_Context);
}

CoralBaseInterpreter* BinaryPregnancyManager::createDiagnosticInterpreter()
{
    auto* head = new CoralDiagnosticInterpreter(modelPath(c_HeadFile), m_Context);
    // With an automatic connection Qt calls relayVerdict() directly when the head emits in this
    // object's thread, and queues the call otherwise.
    connect(head, &CoralDiagnosticInterpreter::notifyInterpreterResults, this, &BinaryPregnancyManager::relayVerdict,
            Qt::AutoConnection);
    return head;
}

void BinaryPregnancyManager::relayVerdict(const CoralDiagnosticResult& result)
{
    emit aiResult(QVariant::fromValue(result));
}

void BinaryPregnancyManager::processFrame(const CoralDetectorResult& result, int loop)
{
    if (!runEncoder(result))
        return;
    if (!encodeFrame(loop))
        return;
    m_Encodings.append(m_EncoderInterpreter->getResults());
    // One encoding is added per call, so dropping the oldest one is enough to keep the window at
    // 192.
    if (m_Encodings.size() > c_Capacity)
        m_Encodings.removeFirst();
    LOGV << "Feature count: " << m_Encodings.size();
    emit aiResult(QVariant::fromValue(FeatureCount{m_Encodings.size()}));
    emit aiResult(QVariant::fromValue(m_FeatureCounters));
    // The head first runs with the 21st encoding; up to then just the counts are reported.
    if (m_Encodings.size() <= c_HeadAfter)
        return;
    if (!reshapeEncodings())
        return;
    m_DiagnosticStats.startSample();
    if (m_DiagnosticInterpreter->invokeInterpreter(reinterpret_cast<const uint8_t*>(m_HeadInput.constData()),
                                                   size_t(m_HeadInput.size()))) {
        // The sample is closed for a successful run; a failed one reports an error and ends the
        // running state instead.
        m_DiagnosticStats.stopSample();
        return;
    }
    emitError("Failed to invoke diagnostic interpreter");
    clearRunning();
}

AiDisplayItemBase* BinaryPregnancyManager::createDisplayItem()
{
    AiDisplayFactory* factory = m_Facade ? m_Facade->displayFactory() : nullptr;
    return factory ? factory->createPregnancyItem(this) : nullptr;
}
