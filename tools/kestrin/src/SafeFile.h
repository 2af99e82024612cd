// The report and dump files kestrin writes have fixed names in /tmp, a
// directory everybody may write to. A planted symlink with such a name must
// not make the tool overwrite its target: the content goes into a fresh
// temporary file beside it, which is then renamed over the name (rename
// replaces a symlink itself, never the file it points to).
#pragma once

#include <string>

// Writes data to the device path (resolved below the root) atomically;
// false when the temporary file cannot be created, written or renamed.
bool writeFileReplacing(const std::string& devicePath, const std::string& data);

// The fixed report and scan-line dump names (device paths; the dump names
// are completed with the test case's suffix and ".bmp").
constexpr const char* c_ChannelReportPath = "/tmp/fe-channel-report.json";
constexpr const char* c_ProbeReportPath = "/tmp/fe-probe-report.json";
constexpr const char* c_ChannelDumpPrefix = "/tmp/sldump-";
constexpr const char* c_ProbeDumpPrefix = "/tmp/sldump-probe-";
