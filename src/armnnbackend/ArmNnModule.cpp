/*
 * Gives the program one C entry point that makes an Arm NN backend, or returns null when the
 * runtime or its reference backend is missing.
 */
#include "coral/ArmNnModule.h"

#include "armnnbackend/ArmNnBackend.h"

#include <memory>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) coral::InferenceBackend* quellmar_armnn_open_backend()
{
    auto backend = std::make_unique<coral::ArmNnBackend>();
    if (!backend->isValid())
        return nullptr;
    // The caller owns the returned backend.
    return backend.release();
}

// Checked against the type the program calls it through.
static_assert(std::is_same<decltype(&quellmar_armnn_open_backend), coral::OpenArmNnBackend>::value,
              "the entry's type is the one the program calls");
