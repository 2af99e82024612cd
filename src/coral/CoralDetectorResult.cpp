/*
 * Turns the detector's output into class scores and answers questions about them. Scores arrive
 * ready made or are dequantised from tensor bytes, and the object is valid when there are exactly
 * five. The getters check that validity first, so an invalid result gives -1, INVALID or 0 instead
 * of reading past the list.
 */
#include "coral/CoralDetectorResult.h"

#include "core/Log.h"

#include <QMetaEnum>

namespace {
constexpr int c_ClassCount = 5;
}

CoralDetectorResult::CoralDetectorResult(const QList<float>& scores, const uint8_t* frame, int frameSize,
                                         const QList<unsigned char>& raw)
    : m_Valid(scores.size() == c_ClassCount)
    , m_Scores(scores)
    , m_Raw(raw)
    , m_Frame(frame)
    , m_FrameSize(frameSize)
{
}

CoralDetectorResult::CoralDetectorResult(const coral::TensorInfo* tensor, const uint8_t* data)
{
    if (!tensor || !data)
        return;
    const int count = tensor->byteSize();
    for (int i = 0; i < count; ++i) {
        const int q = data[i];
        m_Raw.append(static_cast<unsigned char>(q));
        // With a scale of 1/256 and a zero point of 0, the byte 128 becomes 0.5.
        m_Scores.append(float(q - tensor->zeroPoint) * tensor->scale);
    }
    m_Valid = m_Scores.size() == c_ClassCount;
}

float CoralDetectorResult::get(const DetectorIndex& index) const
{
    if (!m_Valid || index == INVALID || int(index) >= m_Scores.size())
        return -1.f;
    return m_Scores.at(int(index));
}

CoralDetectorResult::DetectorIndex CoralDetectorResult::getMaxIndex() const
{
    if (!m_Valid)
        return INVALID;
    float best = -1.f;
    DetectorIndex bestIndex = INVALID;
    for (int i = 0; i < m_Scores.size(); ++i) {
        // The strict comparison lets the lower index win a tie.
        if (m_Scores.at(i) > best) {
            best = m_Scores.at(i);
            bestIndex = DetectorIndex(i);
        }
    }
    return bestIndex;
}

float CoralDetectorResult::getMaxValue() const
{
    const DetectorIndex index = getMaxIndex();
    if (index == INVALID)
        return -1.f;
    return m_Scores.at(int(index));
}

uint8_t CoralDetectorResult::getPregnantByte() const
{
    // Results built from scores alone have no raw bytes, so the sizes differ and 0 is returned.
    if (!m_Valid || m_Raw.size() != m_Scores.size())
        return 0;
    return m_Raw.at(PREGNANT);
}

void CoralDetectorResult::setFrame(const QSharedPointer<FrameMapping>& mapping, const uint8_t* frame, int size)
{
    // The frame pointer refers to memory of the mapping; sharing ownership keeps that mapping
    // alive as long as this result or a copy of it.
    m_Mapping = mapping;
    m_Frame = frame;
    m_FrameSize = size;
}

void CoralDetectorResult::prettyPrint() const
{
    const QMetaEnum keys = QMetaEnum::fromType<DetectorIndex>();
    for (int i = 0; i < keys.keyCount(); ++i) {
        const auto index = DetectorIndex(keys.value(i));
        if (index == INVALID)
            continue;
        QString name = QString::fromLatin1(keys.key(i)).toLower();
        // Turns a key such as PREGNANT into "Pregnant" for the log.
        name[0] = name[0].toUpper();
        LOGI << name << ": " << QString::number(double(get(index)) * 100, 'g', 6);
    }
}
