/*
 * Loads a .tflite file, turns it into an Arm NN network and runs it on the CPU reference backend.
 * loadModel() checks the bytes, parses them and notes the tensors at the network's ends;
 * buildInterpreter() optimises that network and loads it into the runtime; the interpreter then
 * needs allocateTensors() before its data pointers and invoke() work. The runtime is shared
 * between the backend and its interpreters, so it lives until the last of them is gone. Failures
 * come back as false or null with a text in the caller's error string, if it gave one.
 */
#include "armnnbackend/ArmNnBackend.h"

#include "armnnbackend/ModelCheck.h"

#include <QFile>

#include <armnn/ArmNN.hpp>
#include <armnn/BackendRegistry.hpp>
#include <armnnTfLiteParser/ITfLiteParser.hpp>

#include <vector>

namespace coral {

struct ArmNnBackend::Private {
    // Arm NN hands the runtime out with its own destroy function, so the pointer needs that
    // deleter even while it is null.
    armnn::IRuntimePtr runtime{nullptr, &armnn::IRuntime::Destroy};
};

namespace {

// Arm NN throws its own exceptions, and from the libraries under it others
// (boost's numeric overflow among them): none may leave the backend.
template <typename F>
bool guarded(QString* error, F&& work)
{
    // The work's own answer is passed on. A text is written here only for an exception, so work
    // that returns false has to set its own message.
    try {
        return work();
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("unknown exception");
    }
    return false;
}

TensorInfo toInfo(const std::string& name, const armnn::TensorInfo& info)
{
    TensorInfo result;
    result.name = QString::fromStdString(name);
    // The two signed 8-bit kinds fall together as Int8; a type not listed becomes Unknown instead
    // of failing the model.
    switch (info.GetDataType()) {
    case armnn::DataType::Float32:
        result.type = TensorType::Float32;
        break;
    case armnn::DataType::Float16:
        result.type = TensorType::Float16;
        break;
    case armnn::DataType::QAsymmU8:
        result.type = TensorType::UInt8;
        break;
    case armnn::DataType::QAsymmS8:
    case armnn::DataType::QSymmS8:
        result.type = TensorType::Int8;
        break;
    case armnn::DataType::QSymmS16:
        result.type = TensorType::Int16;
        break;
    case armnn::DataType::Signed32:
        result.type = TensorType::Int32;
        break;
    case armnn::DataType::Boolean:
        result.type = TensorType::Bool;
        break;
    default:
        result.type = TensorType::Unknown;
        break;
    }
    const armnn::TensorShape& shape = info.GetShape();
    for (unsigned i = 0; i < shape.GetNumDimensions(); ++i)
        result.shape << int(shape[i]);
    // The parser gives a tensor without quantisation parameters the scale 0.
    if (info.IsQuantized() && info.GetQuantizationScale() > 0.f) {
        // A quantised value q stands for scale * (q - zeroPoint): with scale 0.5 and zero point
        // 10, a stored 14 means 2.0.
        result.quantized = true;
        result.scale = info.GetQuantizationScale();
        result.zeroPoint = info.GetQuantizationOffset();
    }
    return result;
}

// A parsed network that has not been optimised yet. It is only read when an interpreter is built,
// so one model can serve several interpreters.
class ArmNnModel : public InferenceModel {
public:
    QString path() const override { return m_Path; }

    QString m_Path;
    armnnTfLiteParser::ITfLiteParserPtr m_Parser{nullptr, &armnnTfLiteParser::ITfLiteParser::Destroy};
    armnn::INetworkPtr m_Network{nullptr, &armnn::INetwork::Destroy};
    // Entry i here and entry i of the name list describe the same tensor. In a binding, first is
    // the id the runtime knows the tensor by and second is its type and shape.
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Inputs;
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Outputs;
    std::vector<std::string> m_InputNames;
    std::vector<std::string> m_OutputNames;
};

class ArmNnInterpreter : public InferenceInterpreter {
public:
    // The bindings are copied and the infos converted here, so the interpreter does not refer to
    // the model afterwards.
    ArmNnInterpreter(std::shared_ptr<ArmNnBackend::Private> backend, const ArmNnModel& model)
        : m_Backend(std::move(backend))
        , m_Inputs(model.m_Inputs)
        , m_Outputs(model.m_Outputs)
    {
        for (size_t i = 0; i < m_Inputs.size(); ++i)
            m_InputInfos << toInfo(model.m_InputNames[i], m_Inputs[i].second);
        for (size_t i = 0; i < m_Outputs.size(); ++i)
            m_OutputInfos << toInfo(model.m_OutputNames[i], m_Outputs[i].second);
    }
    ~ArmNnInterpreter() override
    {
        // Without a successful load m_Id is still its initial 0, which could be the id of another
        // interpreter's network in the shared runtime. The call is guarded because an exception
        // leaving a destructor ends the program.
        if (m_Loaded)
            guarded(nullptr, [this] { return m_Backend->runtime->UnloadNetwork(m_Id) == armnn::Status::Success; });
    }

    bool load(armnn::IOptimizedNetworkPtr network, QString* error)
    {
        std::string message;
        // The runtime takes over the optimised network and writes the new network's id to m_Id,
        // which invoke() and the destructor use.
        const armnn::Status status =
            m_Backend->runtime->LoadNetwork(m_Id, std::move(network), message, armnn::INetworkProperties());
        if (status != armnn::Status::Success) {
            if (error)
                *error = QString::fromStdString(message);
            return false;
        }
        m_Loaded = true;
        return true;
    }

    bool allocateTensors(QString* error) override
    {
        return guarded(error, [this] { return allocate(); });
    }

    bool allocate()
    {
        // A second call starts from fresh zeroed buffers, so pointers handed out by inputData()
        // and outputData() before it no longer hold.
        m_InputData.clear();
        m_OutputData.clear();
        m_InputTensors.clear();
        m_OutputTensors.clear();
        // One byte vector per tensor, sized by its type and shape: a UINT8 tensor of 1 x 192 x 256
        // x 1 takes 49152 bytes.
        for (const auto& binding : m_Inputs)
            m_InputData.emplace_back(binding.second.GetNumBytes(), 0);
        for (const auto& binding : m_Outputs)
            m_OutputData.emplace_back(binding.second.GetNumBytes(), 0);
        // The tensors keep bare pointers into the byte vectors, so those must not be resized while
        // the tensors are in use.
        for (size_t i = 0; i < m_Inputs.size(); ++i)
            m_InputTensors.emplace_back(m_Inputs[i].first,
                                        armnn::ConstTensor(m_Inputs[i].second, m_InputData[i].data()));
        for (size_t i = 0; i < m_Outputs.size(); ++i)
            m_OutputTensors.emplace_back(m_Outputs[i].first,
                                         armnn::Tensor(m_Outputs[i].second, m_OutputData[i].data()));
        m_Allocated = true;
        return true;
    }

    int inputCount() const override { return m_InputInfos.size(); }
    int outputCount() const override { return m_OutputInfos.size(); }
    // QVector::value() gives a default TensorInfo for an index out of range, where the data
    // getters below give null.
    TensorInfo inputInfo(int index) const override { return m_InputInfos.value(index); }
    TensorInfo outputInfo(int index) const override { return m_OutputInfos.value(index); }
    uint8_t* inputData(int index) override
    {
        if (!m_Allocated || index < 0 || index >= int(m_InputData.size()))
            return nullptr;
        return m_InputData[size_t(index)].data();
    }
    const uint8_t* outputData(int index) const override
    {
        if (!m_Allocated || index < 0 || index >= int(m_OutputData.size()))
            return nullptr;
        return m_OutputData[size_t(index)].data();
    }

    bool invoke(QString* error) override
    {
        if (!m_Allocated) {
            if (error)
                *error = "tensors not allocated";
            return false;
        }
        // Runs in the calling thread on the buffers set up by allocate(): the caller fills
        // inputData() before and reads outputData() after.
        return guarded(error, [&] {
            if (m_Backend->runtime->EnqueueWorkload(m_Id, m_InputTensors, m_OutputTensors) == armnn::Status::Success)
                return true;
            if (error)
                *error = "EnqueueWorkload failed";
            return false;
        });
    }

private:
    // Keeps the runtime alive after the backend object is deleted; the destructor still needs it
    // to unload the network.
    std::shared_ptr<ArmNnBackend::Private> m_Backend;
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Inputs;
    std::vector<armnnTfLiteParser::BindingPointInfo> m_Outputs;
    QVector<TensorInfo> m_InputInfos;
    QVector<TensorInfo> m_OutputInfos;
    std::vector<std::vector<uint8_t>> m_InputData;
    std::vector<std::vector<uint8_t>> m_OutputData;
    armnn::InputTensors m_InputTensors;
    armnn::OutputTensors m_OutputTensors;
    // Means something only while m_Loaded is true.
    armnn::NetworkId m_Id = 0;
    bool m_Loaded = false;
    bool m_Allocated = false;
};

} // namespace

ArmNnBackend::ArmNnBackend(const QString& backendPath)
    : d(std::make_shared<Private>())
{
    armnn::IRuntime::CreationOptions options;
    // The path has to be in the options before the runtime is created, because creating it is what
    // loads the dynamic backends.
    options.m_DynamicBackendsPath = (backendPath.isEmpty() ? defaultBackendPath() : backendPath).toStdString();
    QString error;
    // An exception does not leave the constructor; the object is then left without a runtime and
    // isValid() answers false.
    if (!guarded(&error, [&] {
            d->runtime = armnn::IRuntime::Create(options);
            return true;
        }))
        d->runtime.reset();
}

ArmNnBackend::~ArmNnBackend() = default;

QString ArmNnBackend::defaultBackendPath()
{
    // A variable that is set but empty counts as not set, and the build-time directory is used.
    const QByteArray fromEnv = qgetenv("QUELLMAR_ARMNN_BACKENDS");
    if (!fromEnv.isEmpty())
        return QFile::decodeName(fromEnv);
    return QStringLiteral(QUELLMAR_ARMNN_BACKEND_DIR);
}

bool ArmNnBackend::isValid() const
{
    // The registry is asked only once a runtime exists, as CpuRef may come from a dynamic backend
    // that the runtime registers.
    return d->runtime && armnn::BackendRegistryInstance().IsBackendRegistered("CpuRef");
}

std::unique_ptr<InferenceModel> ArmNnBackend::loadModel(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    // Read one byte past the limit: a larger file is refused without being
    // read whole.
    const QByteArray bytes = file.read(qint64(c_MaxModelBytes) + 1);
    // The check and the parser both work on these bytes in memory, so a file that changes on disk
    // meanwhile cannot get past the check. A file over the limit arrives here one byte too long
    // and is refused by its size.
    QString reason;
    if (!checkModel(bytes, &reason)) {
        if (error)
            *error = QStringLiteral("model refused: ") + reason;
        return nullptr;
    }
    auto model = std::make_unique<ArmNnModel>();
    model->m_Path = path;
    // The parser reports a model it cannot take by throwing; guarded() turns that into an error
    // text and a null result.
    const bool loaded = guarded(error, [&] {
        model->m_Parser = armnnTfLiteParser::ITfLiteParser::Create();
        model->m_Network =
            model->m_Parser->CreateNetworkFromBinary(std::vector<uint8_t>(bytes.constBegin(), bytes.constEnd()));
        if (!model->m_Network || model->m_Parser->GetSubgraphCount() < 1) {
            if (error)
                *error = "no subgraph";
            return false;
        }
        // The order of these names fixes the tensor indices that the interpreter's callers use.
        model->m_InputNames = model->m_Parser->GetSubgraphInputTensorNames(0);
        model->m_OutputNames = model->m_Parser->GetSubgraphOutputTensorNames(0);
        for (const std::string& name : model->m_InputNames)
            model->m_Inputs.push_back(model->m_Parser->GetNetworkInputBindingInfo(0, name));
        for (const std::string& name : model->m_OutputNames)
            model->m_Outputs.push_back(model->m_Parser->GetNetworkOutputBindingInfo(0, name));
        return true;
    });
    if (!loaded)
        return nullptr;
    return model;
}

std::unique_ptr<InferenceInterpreter> ArmNnBackend::buildInterpreter(const InferenceModel& model, QString* error)
{
    // A model made by another backend fails the cast and is refused.
    const auto* armModel = dynamic_cast<const ArmNnModel*>(&model);
    if (!armModel || !armModel->m_Network || !d->runtime) {
        if (error)
            *error = "not an Arm NN model";
        return nullptr;
    }
    std::unique_ptr<InferenceInterpreter> result;
    guarded(error, [&] {
        // There is no second backend to fall back on: an operator CpuRef does not support makes
        // the optimisation fail.
        const std::vector<armnn::BackendId> backends = {armnn::Compute::CpuRef};
        std::vector<std::string> messages;
        armnn::IOptimizedNetworkPtr optimized =
            armnn::Optimize(*armModel->m_Network, backends, d->runtime->GetDeviceSpec(), armnn::OptimizerOptions(),
                            armnn::Optional<std::vector<std::string>&>(messages));
        if (!optimized) {
            if (error)
                *error = messages.empty() ? QString("optimisation failed") : QString::fromStdString(messages.front());
            return false;
        }
        // If load() fails, the interpreter is destroyed with m_Loaded false and unloads nothing.
        auto interpreter = std::make_unique<ArmNnInterpreter>(d, *armModel);
        if (!interpreter->load(std::move(optimized), error))
            return false;
        // Set only after the load, so a failure or an exception on the way leaves the result null.
        // That is why guarded()'s own answer is not looked at.
        result = std::move(interpreter);
        return true;
    });
    return result;
}

} // namespace coral
