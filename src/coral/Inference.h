// The AI subsystem's own small inference interface: a loaded model, an
// interpreter built for it with its input and output tensors, and the
// backend that loads and builds them. The AI's interpreters see
// nothing else of the engine underneath, so the engine can be swapped (the
// Arm NN reference backend on the desktop and in CI, a scripted backend for
// the error paths in tests) without touching them.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

namespace coral {

// Element types as the model format names them.
enum class TensorType { Float32, Float16, Int32, UInt8, Int64, Int16, Int8, Bool, Unknown };

// The format's own type name ("FLOAT32", "UINT8", ...), "Unknown type" else.
const char* tensorTypeName(TensorType type);

struct TensorInfo {
    QString name;
    TensorType type = TensorType::Unknown;
    QVector<int> shape;
    // Per-tensor affine quantisation; quantized false when the tensor has none.
    bool quantized = false;
    float scale = 0.f;
    int zeroPoint = 0;

    int elementCount() const;
    int byteSize() const;
};

// A model read from a file; what an interpreter is built from.
class InferenceModel {
public:
    virtual ~InferenceModel() = default;
    virtual QString path() const = 0;
};

// One model ready to run: its tensors hold the bytes of the last run.
class InferenceInterpreter {
public:
    virtual ~InferenceInterpreter() = default;

    // Makes the tensors' memory; nothing else works before it succeeded.
    virtual bool allocateTensors(QString* error) = 0;
    virtual int inputCount() const = 0;
    virtual int outputCount() const = 0;
    virtual TensorInfo inputInfo(int index) const = 0;
    virtual TensorInfo outputInfo(int index) const = 0;
    // Null for an index outside the lists or before allocation.
    virtual uint8_t* inputData(int index) = 0;
    virtual const uint8_t* outputData(int index) const = 0;
    virtual bool invoke(QString* error) = 0;
};

// Loads models and builds interpreters for them. One backend stands for one
// opened accelerator; every interpreter of a model manager shares it.
class InferenceBackend {
public:
    virtual ~InferenceBackend() = default;
    // Null with the reason on failure.
    virtual std::unique_ptr<InferenceModel> loadModel(const QString& path, QString* error) = 0;
    virtual std::unique_ptr<InferenceInterpreter> buildInterpreter(const InferenceModel& model, QString* error) = 0;
};

} // namespace coral
