// The inference backend on Arm NN: reads .tflite files with its TensorFlow
// Lite parser and runs them on the CPU reference backend. Debian installs
// that backend as a dynamic backend in a directory the library does not
// search by itself, so the path is always given explicitly.
#pragma once

#include "coral/Inference.h"

#include <QString>

#include <memory>

namespace coral {

class ArmNnBackend : public InferenceBackend {
public:
    // backendPath: the directory of the dynamic backends; empty for the one
    // found at build time (QUELLMAR_ARMNN_BACKENDS in the environment wins).
    explicit ArmNnBackend(const QString& backendPath = QString());
    ~ArmNnBackend() override;

    // False when no runtime could be made or the reference backend is missing.
    bool isValid() const;

    std::unique_ptr<InferenceModel> loadModel(const QString& path, QString* error) override;
    std::unique_ptr<InferenceInterpreter> buildInterpreter(const InferenceModel& model, QString* error) override;

    static QString defaultBackendPath();

    // The runtime, shared with the interpreters built on it.
    struct Private;

private:
    std::shared_ptr<Private> d;
};

} // namespace coral
