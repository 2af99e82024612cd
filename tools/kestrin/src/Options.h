// kestrin's command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct Options {
    bool verbose = false;
    bool json = false;
    bool selected[5] = {};
    bool defaultSelection = true;
    bool hasChMin = false, hasChMax = false;
    int chMin = 0, chMax = 0;
    bool hasRelLo = false, hasRelHi = false;
    float relLo = 0, relHi = 0;
    bool hasElMin = false, hasElMax = false;
    int elMin = 0, elMax = 0;
    std::vector<int> powerDown;
    int txCase = -1;
    bool keepRunning = false;
    int apertureShift = 0;
    int turnaroundDelay = -1;
    int zbtMode = 1;
    int zbtErrStart = -1;
    int zbtErrSize = -1;
};

void printUsage(std::ostream& out, const char* invocation);
// Parses argv; false when the program must end with status 255 (the
// messages and the usage text are written already).
bool parseOptions(int argc, char** argv, Options& options);
