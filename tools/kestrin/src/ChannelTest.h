// The channel test: the pulsers fire into the 32 receive channels without a
// probe, and each channel's summed amplitude over a band of scan lines is
// judged against an absolute and a relative window. ProbeTest derives from
// it for the 128 probe elements behind the MUX board.
#pragma once

#include "Drivers.h"
#include "Test.h"

#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

class ChannelTest : public Test {
public:
    ChannelTest(Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, int fd);
    ChannelTest(const std::string& name, Afe5832Driver& afe, Tx7516Driver& pulser, HostDriver& host, int fd);
    ~ChannelTest() override;

    void setMinimum(int value);
    void setMaximum(int value);
    void setRelativeLow(float factor);
    void setRelativeHigh(float factor);
    void setPowerDownChannels(const std::vector<int>& channels) { m_PowerDown = channels; }
    void setKeepRunning() { m_KeepRunning = true; }
    void setTestCase(unsigned testCase);
    void setJsonReport(bool on);

    // Evaluation (no hardware): public so that its arithmetic can be
    // checked on its own.
    bool evaluate(const std::vector<int>& values, int testCase, const std::string& noun, std::ostream& failures);
    bool isOutsideWindow(size_t index, int value) const;
    int lowerLimit(size_t index) const;
    int upperLimit(size_t index) const;
    void printBarChart(const std::vector<int>& values, int dataMin, int dataMax);
    void setWindow(int min, int max)
    {
        m_WindowMin = min;
        m_WindowMax = max;
    }
    int reportLow() const { return m_ReportLow; }
    int reportHigh() const { return m_ReportHigh; }
    float reportSlope() const { return m_ReportSlope; }
    const std::vector<int>& lowLimits() const { return m_LowLimits; }
    const std::vector<int>& highLimits() const { return m_HighLimits; }
    const std::vector<std::string>& caseJson() const { return m_CaseJson; }
    int testCase() const { return m_TestCase; }

    void appendCaseJson(int testCase, const std::vector<int>& values, const std::vector<int>& failed, int centre,
                        const std::string& hints);
    void writeJsonReport();

protected:
    bool run() override;
    virtual void waiveFailures(const std::vector<int>& values, std::vector<int>& failed);
    virtual void addDebugHints(const std::vector<int>& values, const std::vector<int>& failed, std::ostream& hints);
    virtual std::string reportPath() const;

    bool runCase(int testCase, std::ostream& failures);
    bool mapMemories();
    bool acquire(int testCase, std::ostream& failures);
    bool acquireOnce(int testCase, std::ostream& failures);
    void holdScanLines(bool hold);
    void accumulateLines(const volatile uint32_t* lines, std::vector<int>& values, int firstEntry) const;
    bool applyPowerDown(bool apply);
    bool checkPulserFlags(std::ostream& failures);
    void setScanCtrl(uint32_t value);

    int m_Fd;
    Afe5832Driver* m_Afe;
    Tx7516Driver* m_Pulser;
    HostDriver* m_Host;
    // The scan-line memory and the first four scan registers; m_ScanLines
    // is the first word of the mapped lines.
    quellmar::MappedWindow m_ScanLineWindow;
    quellmar::MappedWindow m_ScanRegs;
    volatile uint32_t* m_ScanLines = nullptr;
    int m_WindowMin = 0;
    int m_WindowMax = 0;
    int m_ReportLow = 0;
    int m_ReportHigh = INT_MAX;
    float m_ReportSlope = 0;
    std::vector<int> m_LowLimits;
    std::vector<int> m_HighLimits;
    int m_CaseMin[3] = {300, 300, 600};
    int m_CaseMax[3] = {3000, 3000, 3400};
    float m_RelLow[3] = {0.5f, 0.5f, 0.6f};
    float m_RelHigh[3] = {1.6f, 1.6f, 1.4f};
    int m_FirstLine = 40;
    int m_LineCount = 16;
    std::vector<int> m_PowerDown;
    bool m_KeepRunning = false;
    int m_TestCase = -1;
    std::string m_ReportFile;
    std::vector<std::string> m_CaseJson;
};

// " 2, 20": a blank before the first index, ", " between indexes.
void printIndexList(const std::vector<int>& indexes, std::ostream& stream);
// An uncompressed 8-bit grey BMP of scan lines (top eight bits of each
// 9-bit amplitude); the path is a device path resolved below the root.
bool writeScanLineBmp(const volatile uint32_t* lines, int firstWord, int firstLine, int width, int height,
                      const std::string& path);
void fitTheilSen(const std::vector<int>& values, float& slope, float& intercept);
int interquartileMean(const std::vector<int>& sorted);
std::string caseLabel(int testCase);
std::string jsonEscape(const std::string& text);
