// One named set of the four 16-tap filters of a wavelet level (analysis
// and synthesis, low- and high-pass), as the coefficient file gives it. A
// tap is a fixed-point number with 26 fraction bits (1.0 is 0x4000000).
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

class WaveletFilter {
public:
    static constexpr int c_TapCount = 16;
    static constexpr int c_FractionBits = 26;

    WaveletFilter();
    // One member of the coefficient file: either "coefficients" (the
    // analysis low-pass, the others derived from it) or all four of
    // "AnalysisL", "AnalysisH", "SynthesisL", "SynthesisH".
    WaveletFilter(const QString& name, const QJsonValue& value);
    // Valid exactly when each filter has 16 taps; the name stays empty.
    WaveletFilter(const QVector<int>& analysisL, const QVector<int>& analysisH, const QVector<int>& synthesisL,
                  const QVector<int>& synthesisH, const int& index);
    virtual ~WaveletFilter();
    WaveletFilter(const WaveletFilter&) = default;
    WaveletFilter& operator=(const WaveletFilter&) = default;

    bool isValid() const { return m_Valid; }
    QString getName() const { return m_Name; }
    int getIndex() const { return m_Index; }
    QVector<int> getAnalysisL() const { return m_AnalysisL; }
    QVector<int> getAnalysisH() const { return m_AnalysisH; }
    QVector<int> getSynthesisL() const { return m_SynthesisL; }
    QVector<int> getSynthesisH() const { return m_SynthesisH; }

    // Both valid and all 64 taps equal; names and indexes do not count.
    bool operator==(const WaveletFilter& other) const;
    bool operator!=(const WaveletFilter& other) const { return !(*this == other); }

    // The four filters to the log at debug level.
    void dump() const;

    // One array of 1 to 16 numbers into 16 taps, centred; false for an
    // empty or longer array or an element that is not a number.
    virtual bool parseJson(const QJsonArray& array, int* taps);
    // The analysis high-pass and both synthesis filters from the analysis
    // low-pass: high-pass[k] = (-1)^(k+1) L[15 - k], synthesis low-pass = L.
    virtual void createOthers();

    // x * 2^26 rounded half away from zero, saturated to the int range.
    static int toTap(double coefficient);

private:
    bool readFilter(const QJsonObject& object, const QString& key, QVector<int>& filter);

    bool m_Valid = false;
    QString m_Name;
    QVector<int> m_AnalysisL;
    QVector<int> m_AnalysisH;
    QVector<int> m_SynthesisL;
    QVector<int> m_SynthesisH;
    int m_Index = -1;
};
