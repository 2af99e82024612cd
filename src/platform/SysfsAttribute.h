// Text attributes of sysfs (and any other one-value file below the root):
// one open, one read or one write, one close, through deviceIo(), so that a
// simulated attribute can be a model and a test can make it fail. The
// error keeps the errno of the call that failed. Plain C++ for the tools.
#pragma once

#include <string>

namespace quellmar {

struct AttributeResult {
    int error = 0; // errno of the call that failed; 0 on success
    std::string value; // read: the text without its trailing newline
    std::string errorText; // "read /sys/...: No such device"; empty on success
    bool ok() const { return error == 0; }
};

// Reads an attribute by its device path ("capacity" in c_GaugeSupplyDir,
// say). sysfs hands an attribute out whole in one page (4096 bytes);
// a longer file is cut there.
AttributeResult readAttribute(const std::string& attributePath);

// Writes value in a single write, as sysfs takes one store per write; a
// short write is an error (EIO). No newline is added.
AttributeResult writeAttribute(const std::string& attributePath, const std::string& value);

} // namespace quellmar
