// The check a model file passes before the inference engine reads it. Arm
// NN's TensorFlow Lite parser trusts what it indexes: a mutated file can
// crash it, make it abort on an assertion (a pooling stride of 0, several
// quantisation scales on one tensor) or allocate gigabytes. So a file is
// taken only when it is a well-formed flat buffer of the model format and
// stays within what this system's models are: one subgraph of
// AVERAGE_POOL_2D, RESHAPE and ADD operators over uint8 tensors of rank 1
// to 4 with per-tensor quantisation (see models/make_test_models.py), with
// every index in range and no field the format has beyond those.
#pragma once

#include <QByteArray>
#include <QString>

namespace coral {

// The limits, with room above the largest of the system's models (a full
// 1024 x 768 frame is 786 432 elements; the models hold fewer than 10
// tensors and operators).
constexpr int c_MaxModelBytes = 32 * 1024 * 1024;
constexpr int c_MaxDimension = 4096;
constexpr long long c_MaxTensorElements = 1024 * 1024;
constexpr int c_MaxTensors = 256;
constexpr int c_MaxOperators = 256;
constexpr int c_MaxGraphPorts = 8;

// True when the bytes may be handed to the engine; else false with the
// reason ("tensor 3: ...") in *error.
bool checkModel(const QByteArray& bytes, QString* error);

} // namespace coral
