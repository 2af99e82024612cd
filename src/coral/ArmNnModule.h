// The module the program opens the Arm NN backend from (core/Modules.h).
#pragma once

#include "coral/Inference.h"

namespace coral {

constexpr const char* c_ArmNnModule = "quellmar_armnn";
constexpr const char* c_ArmNnOpenFunction = "quellmar_armnn_open_backend";

// The module's entry: a backend on the CPU reference backend in the
// directory Arm NN's dynamic backends are installed in, or null when no
// runtime could be made or that backend is missing. The caller owns it.
using OpenArmNnBackend = InferenceBackend* (*)();

} // namespace coral
