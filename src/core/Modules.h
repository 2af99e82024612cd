// The program's modules: shared objects installed beside it and loaded the
// first time a part of the program needs what they bring (the AI engine,
// the clips' tags, the remote control's pairing cryptography). Their
// libraries are then no part of the program's start: the dynamic loader
// maps and relocates every library a program links before its main runs.
#pragma once

#include <QString>

namespace quellmar {

// The folder of the modules: lib/quellmar beside the running program's own
// folder (bin/quellmar as installed). The build tree lays out the program,
// the tests' programs and the modules alike.
QString moduleDirectory();

// The function `function` of the module lib<module>.so in that folder. The
// module is loaded, with everything it links, the first time any thread
// asks for one of its functions, and stays for the process. Null, with the
// reason logged as an error, when the module cannot be loaded or lacks the
// function. Its users ask once and keep the answer, so a missing module is
// said once and each use after fails.
void* moduleFunction(const char* module, const char* function);

template <typename Function>
Function moduleFunction(const char* module, const char* function)
{
    return reinterpret_cast<Function>(moduleFunction(module, function));
}

} // namespace quellmar
