// The machine-readable report of the channel and probe tests: one compact
// JSON object per file, replaced on every run.
#include "ChannelTest.h"

#include "Logger.h"
#include "SafeFile.h"

#include <algorithm>
#include <sstream>

// Numbers other than 0 to 2 give an empty label, which the report then carries as "label":"".
std::string caseLabel(int testCase)
{
    switch (testCase) {
    case 0:
        return "TX +";
    case 1:
        return "TX -";
    case 2:
        return "TX +/-";
    default:
        return std::string();
    }
}

// Drops control characters below 0x20 instead of escaping them, so a tab in a hint vanishes. The
// cast to unsigned keeps bytes from 0x80 up, such as UTF-8 text, from counting as negative and
// being dropped too.
std::string jsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '"')
            out += "\\\"";
        else if (ch == '\\')
            out += "\\\\";
        else if (u < 0x20)
            continue;
        else
            out.push_back(ch);
    }
    return out;
}

void ChannelTest::appendCaseJson(int testCase, const std::vector<int>& values, const std::vector<int>& failed,
                                 int centre, const std::string& hints)
{
    std::ostringstream o;
    // An upper limit of INT_MAX is written as 0, and a negative lower one is raised to 0, so -5
    // reads as 0.
    o << "{\"label\":\"" << jsonEscape(caseLabel(testCase)) << "\",\"window\":{\"min\":" << m_WindowMin
      << ",\"max\":" << m_WindowMax << "},\"relative\":{\"centre\":" << centre << ",\"lo\":" << std::max(m_ReportLow, 0)
      << ",\"hi\":" << (m_ReportHigh == INT_MAX ? 0 : m_ReportHigh) << ",\"slope\":" << double(m_ReportSlope)
      << "},\"channels\":[";
    for (size_t i = 0; i < values.size(); ++i) {
        const bool passed = !isOutsideWindow(i, values[i]);
        // Waived means outside the window yet absent from failed: with index 3 outside and failed
        // = {7}, channel 3 gets passed false and waived true.
        const bool waived = !passed && std::find(failed.begin(), failed.end(), int(i)) == failed.end();
        o << (i ? "," : "") << "{\"index\":" << i << ",\"value\":" << values[i]
          << ",\"passed\":" << (passed ? "true" : "false") << ",\"waived\":" << (waived ? "true" : "false") << "}";
    }
    o << "],\"hints\":[";
    std::istringstream lines(hints);
    std::string line;
    // Blank lines are skipped, so the comma depends on this flag and not on a line count.
    bool first = true;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        o << (first ? "" : ",") << "\"" << jsonEscape(line) << "\"";
        first = false;
    }
    o << "]}";
    m_CaseJson.push_back(o.str());
}

void ChannelTest::writeJsonReport()
{
    if (m_ReportFile.empty())
        return;
    std::string text = "{\"test\":\"" + jsonEscape(name()) + "\",\"cases\":[";
    for (size_t i = 0; i < m_CaseJson.size(); ++i)
        text += (i ? "," : "") + m_CaseJson[i];
    text += "]}\n";
    // A write failure is only logged; the test's verdict stays as it is.
    if (!writeFileReplacing(m_ReportFile, text))
        logger().error() << "Failed to write JSON report to " << m_ReportFile << "\n";
}
