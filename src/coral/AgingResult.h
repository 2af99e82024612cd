// The foetal-age estimate: one decoded run of the ageing head
// (AgingDiagnosticResult with its ordinal decoding), the value published
// for an ageing scan (AgingProgress) and the model that computes it from the
// frame selector's counts and the head's checkpoints (AgingProgressModel).
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

class AgingDiagnosticResult {
    Q_GADGET

public:
    enum Status {
        Under20Days = -3,
        Under30Days = -2,
        Over210Days = -1,
        HighConfidence = 0,
        LowConfidence = 1,
        NoConfidence = 2
    };
    Q_ENUM(Status)

    // The ages the head's ordinals stand for, and the widths of a confident
    // estimate around them.
    static constexpr int c_OrdinalCount = 58;
    static const float c_Thresholds[c_OrdinalCount];
    static const float c_Widths[c_OrdinalCount];

    AgingDiagnosticResult() = default;
    AgingDiagnosticResult(float age, float delta, Status status);

    float getAge() const { return m_Age; }
    float getDelta() const { return m_Delta; }
    Status getStatus() const { return m_Status; }
    void update(float age, float delta, Status status);

    // p[i]: the probability that the age exceeds c_Thresholds[i].
    static AgingDiagnosticResult fromOrdinal(const float* p, int count);
    // The key name of a status; empty for a value without one.
    static QString statusName(Status status);

private:
    float m_Age = -1.f;
    float m_Delta = -1.f;
    Status m_Status = NoConfidence;
};

struct AgingProgress {
    float progress = 0.f;
    int state = 0;
    bool showAge = false;
    float age = 0.f;
    float delta = 0.f;
    AgingDiagnosticResult::Status status = AgingDiagnosticResult::Under20Days;
};

Q_DECLARE_METATYPE(AgingProgress)

class AgingProgressModel {
public:
    AgingProgressModel() = default;
    void reset();
    void processFrame(unsigned foetusCount, unsigned fluidCount, bool admittedNow);
    void processCheckpoint(float age, float delta, AgingDiagnosticResult::Status status);
    const AgingProgress& getCurrent() const { return m_Current; }

    void setBar(float x);
    void pushAge(float age);
    bool isAgeStable() const;
    void recomputeState();

private:
    AgingProgress m_Current;
    bool m_Admitted = false;
    bool m_CheckpointSeen = false;
    bool m_HighConfidenceSeen = false;
    float m_Bar = 0.f;
    float m_RecentAges[3] = {0.f, 0.f, 0.f};
    int m_RecentAgeCount = 0;
};

// The ageing overlay's age text: "Age:" while the age is not to be shown,
// else the age line "Age: %1 ± %2" (the age right-aligned in three places),
// "Age: < 30", or, for an age known only to lie beyond the head's last
// ordinal, that ordinal's age with "+" (215 for the full head; a head with
// fewer outputs stops earlier and claims no more than its last age).
QString agingAgeText(const AgingProgress& progress);
