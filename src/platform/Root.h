// Every absolute path of the device (/dev, /sys, /home/dunlith, /usr/share,
// /tmp files the system owns, programs it runs) is resolved here, below the
// root directory named by QUELLMAR_ROOT ("/" when unset). Plain C++ so the
// command-line tools use it too.
#pragma once

#include <string>

namespace quellmar {

// The root directory without a trailing slash ("" for "/").
std::string rootDir();
// Tests: use this root instead of the environment's.
void setRootDir(const std::string& dir);
// Read QUELLMAR_ROOT again at the next call.
void resetRootDir();
// An absolute device path below the root; a relative path is returned as is.
std::string rootPath(const std::string& absolutePath);

} // namespace quellmar
