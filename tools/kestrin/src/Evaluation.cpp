// Judging one test case from its per-entry amplitudes: robust statistics,
// an optional relative window that follows the level across the array, the
// window check, the bar chart and the failure text.
#include "ChannelTest.h"

#include "Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// The fitted ends may differ by at most 2:1 on a healthy array; beyond that
// the fit is distrusted and the flat centre with at most 1.4 above it used.
constexpr float c_EnvelopeRatio = 2.0f;
// Caps the upper factor in the fallback. With a centre of 1000 and a factor of 1.6 the upper limit
// becomes 1400 instead of 1600.
constexpr float c_FlatUpperCap = 1.4f;
// One more than the factor 100 in printBarChart(), because positions run from 0 to 100 inclusive.
constexpr int c_BarColumns = 101;
} // namespace

// Fits a line by medians so that a few dead or hot entries do not tilt it. For {10, 12, 100, 16,
// 18} the ten pair slopes have the median 2, the residuals are 10, 10, 96, 10, 10, and the result
// is slope 2, intercept 10 despite the outlier.
void fitTheilSen(const std::vector<int>& v, float& slope, float& intercept)
{
    const size_t n = v.size();
    if (n == 0) {
        slope = intercept = 0;
        return;
    }
    if (n == 1) {
        slope = 0;
        intercept = float(v[0]);
        return;
    }
    std::vector<float> slopes;
    slopes.reserve(n * (n - 1) / 2);
    for (size_t i = 1; i < n; ++i)
        for (size_t k = 0; k < i; ++k)
            slopes.push_back(float(v[i] - v[k]) / float(i - k));
    std::sort(slopes.begin(), slopes.end());
    // For an even number of slopes this takes the upper of the two middle ones, without averaging;
    // the intercept below is picked the same way.
    slope = slopes[slopes.size() / 2];
    std::vector<float> residuals(n);
    for (size_t k = 0; k < n; ++k)
        residuals[k] = float(v[k]) - slope * float(k);
    std::sort(residuals.begin(), residuals.end());
    intercept = residuals[n / 2];
}

// Mean of the middle half; the input must be sorted in ascending order. For 32 values q is 8 and
// indexes 8 to 23 are averaged. Only an empty input gives 0.
int interquartileMean(const std::vector<int>& sorted)
{
    const size_t n = sorted.size();
    const size_t q = n / 4;
    if (n < 2 * q + 1)
        return 0;
    int64_t sum = 0;
    for (size_t i = q; i <= n - q - 1; ++i)
        sum += sorted[i];
    return int(sum / int64_t(n - 2 * q));
}

// The stricter of the absolute and relative limits wins. When the relative side is switched off
// its vector is empty, and the absolute limit applies alone.
int ChannelTest::lowerLimit(size_t index) const
{
    return index < m_LowLimits.size() ? std::max(m_WindowMin, m_LowLimits[index]) : m_WindowMin;
}

int ChannelTest::upperLimit(size_t index) const
{
    return index < m_HighLimits.size() ? std::min(m_WindowMax, m_HighLimits[index]) : m_WindowMax;
}

bool ChannelTest::isOutsideWindow(size_t index, int value) const
{
    return value < lowerLimit(index) || value > upperLimit(index);
}

// Judges one test case and returns true when no failure remains. The limits are rebuilt from these
// values on each call and stay in the members afterwards, so isOutsideWindow() refers to the case
// evaluated last. The absolute window must be set beforehand.
bool ChannelTest::evaluate(const std::vector<int>& values, int testCase, const std::string& noun,
                           std::ostream& failures)
{
    Logger& log = logger();
    const size_t n = values.size();
    std::vector<int> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const int median = n >= 2 ? (sorted[n / 2 - 1] + sorted[n / 2]) / 2 : (n == 1 ? sorted[0] : 0);

    float slope = 0;
    float intercept = 0;
    fitTheilSen(values, slope, intercept);
    const int centre = interquartileMean(sorted);
    // A case outside 0 to 2 uses the factors and the label of case 2.
    const int c = testCase >= 0 && testCase <= 2 ? testCase : 2;
    const float lo = m_RelLow[c];
    float hi = m_RelHigh[c];
    const float a = intercept;
    const float b = intercept + float(n > 0 ? n - 1 : 0) * slope;
    const float emin = std::min(a, b);
    const float emax = std::max(a, b);
    if (lo > 0 || hi > 0) {
        bool useFit = false;
        // The ratio is meaningful only when both ends of the line are at least 1. A lower end also
        // leads to the flat centre, but without the notice.
        if (emin >= 1 && emax / emin <= c_EnvelopeRatio) {
            useFit = true;
        } else if (emin >= 1) {
            char notice[200];
            std::snprintf(notice, sizeof notice,
                          "Level trend %.2f:1 exceeds the healthy %.1f:1 envelope - checking against the flat "
                          "centre with the %.1f upper factor",
                          double(emax / emin), double(c_EnvelopeRatio), double(c_FlatUpperCap));
            log.info() << notice << "\n";
        }
        if (!useFit) {
            slope = 0;
            intercept = float(centre);
            hi = std::min(hi, c_FlatUpperCap);
        }
    }
    const float mid = intercept + 0.5f * float(n > 0 ? n - 1 : 0) * slope;
    // Scales the line so that its middle equals the interquartile mean. With 32 entries, intercept
    // 845 and slope 10 the middle is 1000; a centre of 1050 gives w = 1.05, so entry 0 expects
    // 887.25 and factors 0.5 and 1.6 allow 444 to 1420.
    const float w = mid >= 1 ? float(centre) / mid : 1.0f;

    m_LowLimits.clear();
    m_HighLimits.clear();
    for (size_t i = 0; i < n; ++i) {
        const float e = (intercept + float(i) * slope) * w;
        if (lo > 0)
            m_LowLimits.push_back(int(std::lround(lo * e)));
        if (hi > 0)
            m_HighLimits.push_back(int(std::lround(e * hi)));
    }
    // These summary limits come from the flat centre and serve the output only; the verdict uses
    // the per-entry limits above. INT_MAX stands for no upper limit.
    m_ReportLow = lo > 0 ? int(std::lround(float(centre) * lo)) : 0;
    m_ReportHigh = hi > 0 ? int(std::lround(float(centre) * hi)) : INT_MAX;
    m_ReportSlope = (!m_LowLimits.empty() || !m_HighLimits.empty()) ? w * slope : 0.0f;

    std::vector<int> failed;
    int minimum = INT_MAX;
    int maximum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isOutsideWindow(i, values[i]))
            failed.push_back(int(i));
        minimum = std::min(minimum, values[i]);
        maximum = std::max(maximum, values[i]);
    }
    log.info() << "Min: " << minimum << " Max: " << maximum << " Median: " << median << " Window: " << m_WindowMin
               << ".." << m_WindowMax << "\n";
    if (m_ReportLow > 0 || m_ReportHigh != INT_MAX) {
        char slopeText[32];
        std::snprintf(slopeText, sizeof slopeText, "%.1f", double(m_ReportSlope));
        log.info() << "Centre: " << centre << " RelLo: " << std::max(m_ReportLow, 0)
                   << " RelHi: " << (m_ReportHigh == INT_MAX ? 0 : m_ReportHigh) << " Slope: " << slopeText
                   << "/entry\n";
    }
    if (m_ReportFile.empty())
        printBarChart(values, minimum, maximum);

    // Runs after the chart, so the chart shows the raw verdict of each entry, while the failure
    // text, the report and the return value use the list as this hook leaves it.
    waiveFailures(values, failed);

    std::string hintText;
    if (!failed.empty()) {
        static const char* const c_Label[3] = {"positive only: ", "negative only: ", "+/-: "};
        failures << "Invalid " << noun << "s of test case TX " << c_Label[c];
        for (size_t i = 0; i < failed.size(); ++i)
            failures << (i ? ", " : "") << failed[i];
        failures << "\n";
        std::stringstream hints;
        addDebugHints(values, failed, hints);
        hintText = hints.str();
        failures << hintText;
    }
    if (!m_ReportFile.empty())
        appendCaseJson(testCase, values, failed, centre, hintText);
    return failed.empty();
}

// Draws one line per entry on a common axis that covers both the window and the data. For a window
// of 300..3000 and data of 200..3200 a column is 30 wide: the window marks fall in columns 3 and
// 93, and a value of 1720 in column 50.
void ChannelTest::printBarChart(const std::vector<int>& values, int dataMin, int dataMax)
{
    const size_t n = values.size();
    const int low = std::min(m_WindowMin, dataMin);
    const int high = std::max(m_WindowMax, dataMax);
    // A zero span has no column positions; everything is drawn in column 0.
    const float scale = high > low ? 100.0f / float(high - low) : 0.0f;
    const int b = int(float(m_WindowMin - low) * scale);
    const int cMark = int(float(m_WindowMax - low) * scale);
    const int indexWidth = n > 0 ? int(std::ceil(std::log10(double(n)))) : 0;
    const double valueDigits = dataMax > 0 ? std::ceil(std::log10(double(dataMax))) : 0.0;
    const int valueWidth = valueDigits > 0 ? int(valueDigits) : 0;
    Logger& log = logger();
    for (size_t i = 0; i < n; ++i) {
        const int value = values[i];
        const int p = int(float(value - low) * scale);
        std::string bar(c_BarColumns, ' ');
        for (int col = 0; col < c_BarColumns; ++col) {
            // The order sets the priority: the value's '+' hides a window mark in the same column,
            // and a mark hides the dashes, which run from the lower window mark to the value on
            // either side.
            if (col == p)
                bar[size_t(col)] = '+';
            else if (col == b || col == cMark)
                bar[size_t(col)] = '|';
            else if (col >= std::min(p, b) && col <= std::max(p, b))
                bar[size_t(col)] = '-';
        }
        log.info() << toDec(static_cast<long long>(i), indexWidth) << ": " << bar << " " << toDec(value, valueWidth)
                   << (isOutsideWindow(i, value) ? " FAILED\n" : " passed\n");
    }
}
