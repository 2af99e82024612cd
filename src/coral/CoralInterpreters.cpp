/*
 * Runs the models behind one common load, build and invoke sequence. A caller runs loadModel(),
 * then buildInterpreter(), and then invokeInterpreter() for each input. The detector, encoder and
 * diagnostic classes go through fillAndInvoke(), which copies the input into the first tensor and
 * runs the model, and then read the output in their own form. The ageing head has two inputs and
 * does its own checks, filling and decoding. Each class keeps its latest output in a member, which
 * a later run replaces.
 */
#include "coral/CoralInterpreters.h"

#include "core/Log.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

using coral::TensorInfo;
using coral::TensorType;

// Stores its arguments; the file is not touched until loadModel().
CoralBaseInterpreter::CoralBaseInterpreter(const QString& modelPath, const std::shared_ptr<EdgeTpuContext>& context,
                                           QObject* parent, DecimationMethod method)
    : QObject(parent)
    , m_Context(context)
    , m_ModelPath(modelPath)
    , m_Decimation(method)
{
}

CoralBaseInterpreter::~CoralBaseInterpreter()
{
    // The interpreter before the model it was built from, the context last.
    m_Interpreter.reset();
    // The model must outlive the interpreter, which is why loadModel() and buildInterpreter() keep
    // the two in separate members.
    m_Model.reset();
}

// A missing context or backend ends in the same failure as a model the backend rejects, though
// without a reason to log.
bool CoralBaseInterpreter::loadModel()
{
    if (!QFileInfo::exists(m_ModelPath)) {
        LOGE << "Model not found: " << m_ModelPath;
        return false;
    }
    LOGD << "Load model: " << m_ModelPath;
    QString reason;
    m_Model = m_Context && m_Context->backend() ? m_Context->backend()->loadModel(m_ModelPath, &reason) : nullptr;
    if (!m_Model) {
        LOGE << "Failed to load model: " << m_ModelPath;
        if (!reason.isEmpty())
            LOGW << reason;
        return false;
    }
    LOGD << "Model loaded.";
    m_ModelLoaded = true;
    return true;
}

// Needs a successful loadModel() first. m_Built is set after the tensors are allocated, because
// tensor shapes and data pointers are used from then on.
bool CoralBaseInterpreter::buildInterpreter()
{
    if (!m_Model || !m_ModelLoaded) {
        LOGE << "Model not loaded!";
        return false;
    }
    LOGD << "Building interpreter";
    QString reason;
    m_Interpreter = m_Context->backend()->buildInterpreter(*m_Model, &reason);
    if (!m_Interpreter) {
        LOGE << "Failed to interpreter!";
        if (!reason.isEmpty())
            LOGD << reason;
        return false;
    }
    if (!m_Interpreter->allocateTensors(&reason)) {
        LOGE << "Failed to allocate tensors!";
        return false;
    }
    LOGD << "Interpreter built.";
    m_Built = true;
    return true;
}

QSize CoralBaseInterpreter::getInputDims() const
{
    if (!isBuilt()) {
        LOGE << "Interpreter not built";
        return QSize(-1, -1);
    }
    const TensorInfo info = m_Interpreter->inputInfo(0);
    if (info.shape.size() < 3)
        return QSize(-1, -1);
    // The shape is read as batch, height, width, so index 2 is the width and index 1 the height.
    // The -1 x -1 returned on failure is refused when a frame view is registered from it.
    return QSize(info.shape.at(2), info.shape.at(1));
}

// Adds up all inputs, so a model with two inputs reports the total and not the size of the first.
int CoralBaseInterpreter::getInputBytes() const
{
    if (!isBuilt()) {
        LOGE << "Interpreter not built";
        return 0;
    }
    int bytes = 0;
    for (int i = 0; i < m_Interpreter->inputCount(); ++i)
        bytes += m_Interpreter->inputInfo(i).byteSize();
    return bytes;
}

// Copies the input into tensor 0 and runs the model. On true the output tensors hold this run's
// result, valid until the next run overwrites them.
bool CoralBaseInterpreter::fillAndInvoke(const uint8_t* input, size_t inputBytes, bool timeFill)
{
    if (!isBuilt()) {
        LOGE << "Interpreter not built";
        return false;
    }
    const TensorInfo info = m_Interpreter->inputInfo(0);
    uint8_t* target = m_Interpreter->inputData(0);
    if (info.shape.size() >= 3 && target && input) {
        // One byte per element of height x width: a 384 x 384 input copies 147456 bytes.
        const size_t bytes = size_t(info.shape.at(1)) * size_t(info.shape.at(2));
        // Checked against both sides, since the copy could otherwise read past the caller's buffer
        // or write past the tensor.
        if (bytes > inputBytes || bytes > size_t(info.byteSize())) {
            LOGE << QString("The model's input of %1 bytes does not fit: the input holds %2, the tensor %3")
                        .arg(bytes)
                        .arg(inputBytes)
                        .arg(info.byteSize());
            return false;
        }
        QElapsedTimer timer;
        if (timeFill)
            timer.start();
        std::memcpy(target, input, bytes);
        // Covers the copy alone, not the model run. Callers that do not ask for timing leave the
        // previous figure in place.
        if (timeFill)
            m_LastFillNs = timer.nsecsElapsed();
    }
    QString reason;
    if (!m_Interpreter->invoke(&reason)) {
        LOGE << "Failed to invoke interpreter!";
        return false;
    }
    return true;
}

// Accepts a model with exactly one output, of type uint8 and with quantisation parameters, since
// the callers rely on that layout. Pass data to have the output pointer fetched and checked too,
// or null to skip that; unquantized is the text logged when the parameters are missing.
bool CoralBaseInterpreter::quantizedOutput(coral::TensorInfo& out, const uint8_t** data, const char* unquantized) const
{
    if (m_Interpreter->outputCount() != 1) {
        LOGW << "Got more than one output tensor";
        return false;
    }
    if (data) {
        *data = m_Interpreter->outputData(0);
        if (!*data) {
            LOGE << "Failed to get outTensor pointer";
            return false;
        }
    }
    out = m_Interpreter->outputInfo(0);
    if (out.type != TensorType::UInt8) {
        LOGW << "Unhandled tensor type: " << coral::tensorTypeName(out.type);
        return false;
    }
    if (!out.quantized) {
        LOGW << unquantized;
        return false;
    }
    return true;
}

CoralDetectorInterpreter::CoralDetectorInterpreter(const QString& modelPath,
                                                   const std::shared_ptr<EdgeTpuContext>& context,
                                                   DecimationMethod method, QObject* parent)
    : CoralBaseInterpreter(modelPath, context, parent, method)
{
    // Registering the type by name lets the result travel through queued signal connections
    // between threads.
    qRegisterMetaType<CoralDetectorResult>("CoralDetectorResult");
}

bool CoralDetectorInterpreter::invokeInterpreter(const uint8_t* input, size_t inputBytes)
{
    TensorInfo out;
    // The order matters: the output is looked at after a successful run, and the short circuit
    // skips it otherwise.
    if (!fillAndInvoke(input, inputBytes, true) || !quantizedOutput(out, nullptr, "No quatization"))
        return false;
    // No pointer check is needed before this, because the result's constructor turns null data
    // into an invalid result. An output without five scores is likewise stored and emitted as
    // invalid, and the run still counts as done.
    m_LastResult = CoralDetectorResult(&out, m_Interpreter->outputData(0));
    emit notifyInterpreterResults(m_LastResult);
    return true;
}

CoralEncoderInterpreter::CoralEncoderInterpreter(const QString& modelPath,
                                                 const std::shared_ptr<EdgeTpuContext>& context,
                                                 DecimationMethod method, QObject* parent)
    : CoralBaseInterpreter(modelPath, context, parent, method)
{
    qRegisterMetaType<CoralEncoderResult>("CoralEncoderResult");
}

// Emits nothing: the manager fetches the bytes after the call. A failed run leaves the previous
// output in m_LastOutput, so the return value must be checked first.
bool CoralEncoderInterpreter::invokeInterpreter(const uint8_t* input, size_t inputBytes)
{
    TensorInfo out;
    const uint8_t* data = nullptr;
    if (!fillAndInvoke(input, inputBytes, true) || !quantizedOutput(out, &data, "No quantization"))
        return false;
    m_LastOutput.clear();
    // The bytes are copied out because the tensor's memory is reused by the next run.
    m_LastOutput.append(reinterpret_cast<const char*>(data), out.byteSize());
    return true;
}

CoralDiagnosticInterpreter::CoralDiagnosticInterpreter(QString modelPath, std::shared_ptr<EdgeTpuContext> context,
                                                       QObject* parent)
    : CoralBaseInterpreter(modelPath, context, parent, DecimationMethod::Point)
{
    qRegisterMetaType<CoralDiagnosticResult>("CoralDiagnosticResult");
}

bool CoralDiagnosticInterpreter::invokeInterpreter(const uint8_t* input, size_t inputBytes)
{
    if (!fillAndInvoke(input, inputBytes, false))
        return false;
    const TensorInfo out = m_Interpreter->outputInfo(0);
    const uint8_t* data = m_Interpreter->outputData(0);
    if (out.type == TensorType::UInt8 && data) {
        // The raw quantised byte from 0 to 255, without scale or zero point applied.
        m_LastResult.score = data[0];
        emit notifyInterpreterResults(m_LastResult);
        return true;
    }
    LOGW << "Unhandled tensor type: " << coral::tensorTypeName(out.type);
    return false;
}

AgingDiagnosticInterpreter::AgingDiagnosticInterpreter(const QString& modelPath,
                                                       const std::shared_ptr<EdgeTpuContext>& context, QObject* parent)
    : CoralBaseInterpreter(modelPath, context, parent, DecimationMethod::Point)
{
}

// Sets the image scale that the next run feeds to the head as its depth input. Anything below 1 is
// replaced by the default, so the stored scale is not taken from a zero or negative argument.
void AgingDiagnosticInterpreter::setScaling(int nmPerPixel)
{
    if (nmPerPixel < 1) {
        m_DepthScale.store(c_DefaultDepthScale);
        LOGE << QString("Invalid depth scale: %1 nm/pixel, defaults to: %2 nm/pixel")
                    .arg(nmPerPixel)
                    .arg(c_DefaultDepthScale);
        return;
    }
    if (nmPerPixel != m_DepthScale.load())
        LOGD << QString("Update depth scale: %1 nm/pixel").arg(nmPerPixel);
    m_DepthScale.store(nmPerPixel);
}

// The second dimension from the end of the encodings input: a shape of {1, 64, 192} has 64 slots.
// 0 stands for not built, no second input or too few dimensions.
int AgingDiagnosticInterpreter::getFrameSlots() const
{
    if (!isBuilt() || m_Interpreter->inputCount() < 2)
        return 0;
    const QVector<int> shape = m_Interpreter->inputInfo(1).shape;
    return shape.size() < 2 ? 0 : shape.at(shape.size() - 2);
}

// The last dimension of the same input, 192 in a shape of {1, 64, 192}, which is the number of
// bytes one encoding takes.
int AgingDiagnosticInterpreter::getFeatureDim() const
{
    if (!isBuilt() || m_Interpreter->inputCount() < 2)
        return 0;
    const QVector<int> shape = m_Interpreter->inputInfo(1).shape;
    return shape.isEmpty() ? 0 : shape.last();
}

// Input 0 takes a single depth byte worked out here and input 1 the caller's encodings. No signal
// is emitted; the decoded result goes into m_LastResult.
bool AgingDiagnosticInterpreter::invokeInterpreter(const uint8_t* input, size_t inputBytes)
{
    if (!isBuilt()) {
        LOGE << "Interpreter not built";
        return false;
    }
    if (m_Interpreter->inputCount() < 2) {
        LOGW << "Ageing head needs two inputs";
        return false;
    }
    const TensorInfo depthInfo = m_Interpreter->inputInfo(0);
    const TensorInfo encodingsInfo = m_Interpreter->inputInfo(1);
    // The head's inputs must be uint8 quantised tensors; anything else is
    // refused as a failed run.
    if (depthInfo.type != TensorType::UInt8 || encodingsInfo.type != TensorType::UInt8 || !depthInfo.quantized) {
        LOGW << "Unhandled tensor type: "
             << coral::tensorTypeName(depthInfo.type != TensorType::UInt8 ? depthInfo.type : encodingsInfo.type);
        return false;
    }
    // The encodings are frame slots x feature bytes, as the manager gathers
    // them (getFrameSlots, getFeatureDim): a tensor with a further dimension
    // above 1 needs more than that and is not run.
    uint8_t* depthData = m_Interpreter->inputData(0);
    // The pointers are fetched before the size check so that one test can refuse the run before
    // anything is written.
    uint8_t* encodingsData = m_Interpreter->inputData(1);
    const size_t encodingsBytes = size_t(qMax(0, getFrameSlots())) * size_t(qMax(0, getFeatureDim()));
    // The tensor must be exactly slots x features in size and the caller's buffer at least as
    // large, so the copy stays within both.
    if (!depthData || !encodingsData || depthInfo.byteSize() < 1 || !input ||
        size_t(encodingsInfo.byteSize()) != encodingsBytes || encodingsBytes > inputBytes) {
        LOGE << QString("The ageing head's encodings of %1 bytes do not fit: the input holds %2, the slots %3")
                    .arg(encodingsInfo.byteSize())
                    .arg(inputBytes)
                    .arg(encodingsBytes);
        return false;
    }
    // Worked in double and then quantised like any tensor value, divided by the scale plus the
    // zero point. At 100000 nm per pixel the value is 0.2; with a scale of 0.001 and a zero point
    // of 0 it becomes 200.
    const double depth = double(m_DepthScale.load()) * 2 / 1000000 / double(depthInfo.scale) + depthInfo.zeroPoint;
    const long rounded = std::lround(depth);
    // Clamped before the cast, since a value such as 300 would otherwise wrap round to 44.
    depthData[0] = uint8_t(std::clamp(rounded, 0L, 255L));
    std::memcpy(encodingsData, input, encodingsBytes);
    QString reason;
    if (!m_Interpreter->invoke(&reason)) {
        LOGE << "Failed to invoke interpreter!";
        return false;
    }
    // A model without outputs counts as a successful run and leaves the last result unchanged.
    if (m_Interpreter->outputCount() < 1)
        return true;
    const TensorInfo out = m_Interpreter->outputInfo(0);
    if (out.type != TensorType::UInt8) {
        LOGW << "Unhandled tensor type: " << coral::tensorTypeName(out.type);
        return false;
    }
    // Limited to the size of the array below, so a wider output tensor cannot overrun it; a
    // narrower one passes on just the n entries it has.
    const int n = std::min(out.shape.isEmpty() ? 0 : out.shape.last(), int(AgingDiagnosticResult::c_OrdinalCount));
    float probabilities[AgingDiagnosticResult::c_OrdinalCount];
    const uint8_t* data = m_Interpreter->outputData(0);
    if (!data)
        return false;
    for (int i = 0; i < n; ++i)
        probabilities[i] = float(int(data[i]) - out.zeroPoint) * out.scale;
    const AgingDiagnosticResult next = AgingDiagnosticResult::fromOrdinal(probabilities, n);
    // Compares at the precision the log line shows, so a steady reading does not fill the log. An
    // age going from 40.2 to 40.4 stays at 40 and is not logged, while a delta going from 1.24 to
    // 1.26 changes from 1.2 to 1.3 and is.
    const bool changed = std::floor(next.getAge() + 0.5f) != std::floor(m_LastResult.getAge() + 0.5f) ||
        std::floor(next.getDelta() * 10 + 0.5f) != std::floor(m_LastResult.getDelta() * 10 + 0.5f) ||
        next.getStatus() != m_LastResult.getStatus();
    // Stored whether or not it differs visibly; the comparison above governs the logging alone.
    m_LastResult = next;
    if (changed)
        LOGD << QString("Aging %1d ± %2 %3")
                    .arg(double(next.getAge()), 3, 'f', 0)
                    .arg(double(next.getDelta()), 4, 'f', 1)
                    .arg(AgingDiagnosticResult::statusName(next.getStatus()));
    return true;
}
