/*
 * Decodes the head's ordinal probabilities into an age, a margin and a status, and folds
 * successive estimates into the progress of one scan. Decoding keeps no state; the progress model
 * does, fed by processFrame with the selector's counts and by processCheckpoint with each head
 * result. Until a reset, its bar never falls and its admitted, checkpoint and high-confidence
 * flags stay set, while age, margin and status follow the latest checkpoint. The text function
 * renders the published value without changing it.
 */
#include "coral/AgingResult.h"

#include <QMetaEnum>

#include <algorithm>
#include <cmath>

// Must stay in ascending order: fromOrdinal interpolates between neighbours and searches for the
// first entry above the age.
const float AgingDiagnosticResult::c_Thresholds[c_OrdinalCount] = {
    15, 20, 22, 24, 26, 28,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41, 42, 43,
    44, 45, 46, 47, 48, 49,  50,  51,  52,  53,  54,  55,  56,  57,  59,  62,  64,  67, 69, 72,
    77, 82, 87, 92, 97, 102, 107, 112, 117, 122, 127, 135, 145, 155, 165, 175, 185, 215};

// Entry i serves ages from c_Thresholds[i] up to, but not including, c_Thresholds[i + 1].
const float AgingDiagnosticResult::c_Widths[c_OrdinalCount] = {
    6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f, 6.4f,  6.4f,
    6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.4f,  6.5f,  7.3f,  7.4f,  7.4f,  7.4f,  7.4f,  7.4f, 7.4f,  7.4f,
    9.4f,  11.3f, 13.2f, 15.2f, 15.2f, 15.2f, 15.2f, 15.2f, 15.2f, 18.f,  18.f,  18.f,  18.f, 18.2f, 26.7f,
    29.9f, 38.f,  38.f,  55.9f, 55.9f, 55.9f, 55.9f, 55.9f, 58.1f, 67.3f, 72.1f, 72.1f, 72.1f};

AgingDiagnosticResult::AgingDiagnosticResult(float age, float delta, Status status)
    : m_Age(age)
    , m_Delta(delta)
    , m_Status(status)
{
}

void AgingDiagnosticResult::update(float age, float delta, Status status)
{
    m_Age = age;
    m_Delta = delta;
    m_Status = status;
}

QString AgingDiagnosticResult::statusName(Status status)
{
    return QString::fromLatin1(QMetaEnum::fromType<Status>().valueToKey(int(status)));
}

// Takes the age from where the probabilities cross 0.5, and the spread from the distribution they
// imply around its mean. Outputs beyond c_OrdinalCount are ignored; null or empty input gives 15
// days as Under20Days.
AgingDiagnosticResult AgingDiagnosticResult::fromOrdinal(const float* p, int count)
{
    if (count < 1 || !p)
        return AgingDiagnosticResult(15.f, 0.f, Under20Days);
    const int n = std::min(count, c_OrdinalCount);
    float flat[c_OrdinalCount];
    // A running maximum from the right makes the probabilities non-increasing: 0.9, 0.4, 0.6
    // becomes 0.9, 0.6, 0.6. The count k below is then also the position of the crossing.
    flat[n - 1] = p[n - 1];
    for (int i = n - 2; i >= 0; --i)
        flat[i] = std::max(p[i], flat[i + 1]);

    int k = 0;
    for (int i = 0; i < n; ++i)
        if (flat[i] > 0.5f)
            ++k;

    const float* T = c_Thresholds;
    float age;
    if (k == 0) {
        age = 15.f;
    } else if (k == n) {
        age = T[n - 1];
    } else {
        // The divisor is positive because flat[k - 1] > 0.5 >= flat[k]. With flat[1] = 0.8 and
        // flat[2] = 0.4, k is 2, f is 0.3 / 0.4 = 0.75 and the age is 20 + 2 * 0.75 = 21.5.
        const float f = (flat[k - 1] - 0.5f) / (flat[k - 1] - flat[k]);
        age = T[k - 1] + (T[k] - T[k - 1]) * f;
    }

    // F[i] is the probability that the age is at most T[i], clamped to 0..1.
    double F[c_OrdinalCount];
    for (int i = 0; i < n; ++i) {
        if (flat[i] < 0.f)
            F[i] = 1.0;
        else if (flat[i] > 1.f)
            F[i] = 0.0;
        else
            F[i] = 1.0 - double(flat[i]);
    }
    // Puts the mass between two thresholds on the upper one and the remainder beyond the last
    // threshold on the last entry. F of 0.1, 0.6, 0.9 gives M of 0.1, 0.5, 0.4.
    double M[c_OrdinalCount];
    M[0] = F[0];
    for (int i = 1; i < n; ++i)
        M[i] = F[i] - F[i - 1];
    M[n - 1] += 1.0 - F[n - 1];
    double S = 0.0;
    for (int i = 0; i < n; ++i)
        S += M[i];
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += (M[i] / S) * double(T[i]);
    double variance = 0.0;
    for (int i = 0; i < n; ++i)
        variance += (M[i] / S) * (double(T[i]) - mean) * (double(T[i]) - mean);
    // In a normal distribution, 1.349 standard deviations span the middle half. A deviation of 10
    // gives a spread of 13.49 and a delta of about 7.
    const float spread = float(1.349 * std::sqrt(variance));
    const float delta = 0.52f * spread;

    Status status;
    // The low ages are tested before k == n, so a three-output head with all outputs above 0.5
    // gives age 22 and Under30Days, not Over210Days.
    if (age <= 20.f) {
        status = Under20Days;
    } else if (age < 30.f) {
        status = Under30Days;
    } else if (k == n) {
        // A spread of zero means all the mass sits on one threshold, and it counts as no
        // confidence rather than perfect confidence.
        status = Over210Days;
    } else if (spread <= 1e-6f) {
        status = NoConfidence;
    } else {
        // At age 50.5 the first larger threshold is 51, so w is 7.4: a spread up to 7.4 is high
        // confidence, up to 16.28 low. The initial value serves ages at or above the last
        // threshold.
        float w = 72.1f;
        for (int i = 0; i <= 56; ++i) {
            if (T[i + 1] > age) {
                w = c_Widths[i];
                break;
            }
        }
        if (spread <= w)
            status = HighConfidence;
        else if (spread <= 2.2f * w)
            status = LowConfidence;
        else
            status = NoConfidence;
    }
    return AgingDiagnosticResult(age, delta, status);
}

void AgingProgressModel::reset()
{
    *this = AgingProgressModel();
}

// The bar never moves back: after 0.9, a call with 0.8 leaves 0.9.
void AgingProgressModel::setBar(float x)
{
    m_Bar = std::max(m_Bar, x);
    m_Current.progress = m_Bar;
}

// Keeps the three latest ages, oldest first.
void AgingProgressModel::pushAge(float age)
{
    if (m_RecentAgeCount < 3) {
        m_RecentAges[m_RecentAgeCount++] = age;
        return;
    }
    m_RecentAges[0] = m_RecentAges[1];
    m_RecentAges[1] = m_RecentAges[2];
    m_RecentAges[2] = age;
}

// Needs three ages within 3 days of each other: 40, 41.5, 43 is stable; 40, 41, 43.5 is not.
bool AgingProgressModel::isAgeStable() const
{
    if (m_RecentAgeCount < 3)
        return false;
    const auto range = std::minmax({m_RecentAges[0], m_RecentAges[1], m_RecentAges[2]});
    return range.second - range.first <= 3.0f;
}

// State 0 is not yet admitted, 1 is admitted with no age to show, 2 is an age shown after some
// high-confidence checkpoint in this scan, and 3 is an age shown without one. A later Under20Days
// hides the age and returns the state to 1.
void AgingProgressModel::recomputeState()
{
    if (!m_Admitted)
        m_Current.state = 0;
    else if (!m_CheckpointSeen || !m_Current.showAge)
        m_Current.state = 1;
    else
        m_Current.state = m_HighConfidenceSeen ? 2 : 3;
}

// Admission is latched, so a later false in admittedNow does not undo it.
void AgingProgressModel::processFrame(unsigned foetusCount, unsigned fluidCount, bool admittedNow)
{
    if (admittedNow)
        m_Admitted = true;
    if (m_Admitted) {
        if (!m_CheckpointSeen)
            setBar(0.8f);
        recomputeState();
        return;
    }
    const float foetus = float(foetusCount);
    const float fluid = float(fluidCount);
    // A foetus count of 10 fills this stage alone, or 5 together with a fluid count of 25. Counts
    // of 4 and 15 give max(0.4, min(0.8, 0.6)) = 0.6 and a bar of 0.48.
    const float b = std::max(foetus / 10.f, std::min(foetus / 5.f, fluid / 25.f));
    setBar(b > 1.f ? 0.8f : 0.8f * b);
    recomputeState();
}

void AgingProgressModel::processCheckpoint(float age, float delta, AgingDiagnosticResult::Status status)
{
    m_Current.status = status;
    m_Current.age = age;
    m_Current.delta = delta;
    m_Admitted = true;
    m_CheckpointSeen = true;
    bool confidence = true;
    switch (status) {
    case AgingDiagnosticResult::HighConfidence:
        m_HighConfidenceSeen = true;
        setBar(1.0f);
        pushAge(age);
        break;
    case AgingDiagnosticResult::LowConfidence:
        setBar(0.9f);
        pushAge(age);
        break;
    case AgingDiagnosticResult::NoConfidence:
        setBar(0.8f);
        pushAge(age);
        break;
    // Ages outside the measurable range are not pushed, so stability is judged on the other
    // checkpoints alone.
    case AgingDiagnosticResult::Under20Days:
        setBar(0.8f);
        m_Current.showAge = false;
        confidence = false;
        break;
    case AgingDiagnosticResult::Under30Days:
    case AgingDiagnosticResult::Over210Days:
        setBar(0.8f);
        m_Current.showAge = true;
        confidence = false;
        break;
    }
    // Once shown, the age stays shown until an Under20Days checkpoint. A first LowConfidence has
    // to wait for three stable ages, while NoConfidence shows its age at once.
    if (confidence && !m_Current.showAge)
        m_Current.showAge = m_HighConfidenceSeen || isAgeStable() || status == AgingDiagnosticResult::NoConfidence;
    recomputeState();
}

QString agingAgeText(const AgingProgress& progress)
{
    if (!progress.showAge)
        return QStringLiteral("Age:");
    switch (progress.status) {
    case AgingDiagnosticResult::Over210Days:
        // The age of the head's last ordinal: 215 for the full head, less for
        // a head with fewer outputs, which knows no more than that.
        return QStringLiteral("Age: %1+").arg(qRound(progress.age));
    case AgingDiagnosticResult::Under30Days:
        return QStringLiteral("Age: < %1").arg(30);
    case AgingDiagnosticResult::Under20Days:
        return QStringLiteral("Age:");
    default:
        break;
    }
    return QStringLiteral("Age: %1 %2 %3")
        .arg(double(progress.age), 3, 'f', 0)
        .arg(QChar(0x00B1))
        .arg(double(progress.delta), 0, 'f', 0);
}
