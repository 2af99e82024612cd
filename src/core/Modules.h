// The program's modules: shared objects installed beside it and loaded the
// first time a part of the program needs what they bring (the AI engine,
// the clips' tags, the engineering charts). Their libraries are then no
// part of the program's start: the dynamic loader maps and relocates every
// library a program links before its main runs.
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
// reason in *error, when the module cannot be loaded or lacks the function.
void* moduleFunction(const char* module, const char* function, QString* error = nullptr);

template <typename Function>
Function moduleFunction(const char* module, const char* function, QString* error = nullptr)
{
    return reinterpret_cast<Function>(moduleFunction(module, function, error));
}

} // namespace quellmar
