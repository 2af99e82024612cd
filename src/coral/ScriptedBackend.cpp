/*
 * Serves scripted models from one mutex-guarded Shared block, which the backend and its
 * interpreters own together, so an interpreter may outlive the backend. A loaded model carries no
 * more than its path; buildInterpreter looks the script up again by that path and gives the
 * interpreter a copy. The interpreter then works from its copy, except for failInvoke, which
 * invoke reads afresh from the shared table. Buffers exist only after allocateTensors, so the
 * order is load, build, allocate, fill the inputs, invoke, read the outputs.
 */
#include "coral/ScriptedBackend.h"

#include <QMutexLocker>

namespace coral {

namespace {

class ScriptedModelFile : public InferenceModel {
public:
    QString path() const override { return m_Path; }
    QString m_Path;
};

class ScriptedInterpreter : public InferenceInterpreter {
public:
    ScriptedInterpreter(std::shared_ptr<ScriptedBackend::Shared> shared, const QString& path,
                        const ScriptedModel& model)
        : m_Shared(std::move(shared))
        , m_Path(path)
        , m_Model(model)
    {
    }

    // Makes each buffer anew, zero-filled, so a second call wipes the earlier contents and ends
    // the use of pointers handed out before. A scripted failure returns before touching the
    // buffers.
    bool allocateTensors(QString* error) override
    {
        if (m_Model.failAllocate) {
            if (error)
                *error = "scripted allocation failure";
            return false;
        }
        m_In.clear();
        m_Out.clear();
        for (const TensorInfo& info : m_Model.inputs)
            m_In << QByteArray(info.byteSize(), '\0');
        for (const TensorInfo& info : m_Model.outputs)
            m_Out << QByteArray(info.byteSize(), '\0');
        return true;
    }
    int inputCount() const override { return m_Model.inputs.size(); }
    int outputCount() const override { return m_Model.outputs.size(); }
    // value() gives a default TensorInfo for an index out of range, where at() would assert.
    TensorInfo inputInfo(int index) const override { return m_Model.inputs.value(index); }
    TensorInfo outputInfo(int index) const override { return m_Model.outputs.value(index); }
    uint8_t* inputData(int index) override
    {
        if (index < 0 || index >= m_In.size())
            return nullptr;
        return reinterpret_cast<uint8_t*>(m_In[index].data());
    }
    // Null before allocateTensors and for an index out of range. Ask again after an invoke:
    // compute gets the arrays themselves and may replace one, which leaves an older pointer
    // dangling.
    const uint8_t* outputData(int index) const override
    {
        if (index < 0 || index >= m_Out.size())
            return nullptr;
        return reinterpret_cast<const uint8_t*>(m_Out[index].constData());
    }
    bool invoke(QString* error) override
    {
        bool fail = false;
        {
            // The lock ends before compute runs, so compute may call the backend without
            // deadlocking on this non-recursive mutex.
            QMutexLocker lock(&m_Shared->mutex);
            fail = m_Shared->models.value(m_Path).failInvoke;
            // Counted before the failure is acted on: two good invokes and a failed one give 3.
            ++m_Shared->invokes[m_Path];
        }
        if (fail) {
            if (error)
                *error = "scripted invoke failure";
            return false;
        }
        if (m_Model.compute)
            m_Model.compute(m_In, m_Out);
        return true;
    }

private:
    std::shared_ptr<ScriptedBackend::Shared> m_Shared;
    QString m_Path;
    ScriptedModel m_Model;
    QVector<QByteArray> m_In;
    QVector<QByteArray> m_Out;
};

} // namespace

void ScriptedBackend::setModel(const QString& path, const ScriptedModel& model)
{
    QMutexLocker lock(&m_Shared->mutex);
    // Replaces the whole entry, with any failInvoke set earlier; the invoke count of the path runs
    // on.
    m_Shared->models.insert(path, model);
}

void ScriptedBackend::setFailInvoke(const QString& path, bool fail)
{
    QMutexLocker lock(&m_Shared->mutex);
    m_Shared->models[path].failInvoke = fail;
}

int ScriptedBackend::invokeCount(const QString& path) const
{
    QMutexLocker lock(&m_Shared->mutex);
    return m_Shared->invokes.value(path);
}

std::unique_ptr<InferenceModel> ScriptedBackend::loadModel(const QString& path, QString* error)
{
    QMutexLocker lock(&m_Shared->mutex);
    if (!m_Shared->models.contains(path)) {
        if (error)
            *error = "no scripted model";
        return nullptr;
    }
    auto model = std::make_unique<ScriptedModelFile>();
    model->m_Path = path;
    return model;
}

std::unique_ptr<InferenceInterpreter> ScriptedBackend::buildInterpreter(const InferenceModel& model, QString* error)
{
    QMutexLocker lock(&m_Shared->mutex);
    const ScriptedModel scripted = m_Shared->models.value(model.path());
    if (scripted.failBuild) {
        if (error)
            *error = "scripted build failure";
        return nullptr;
    }
    return std::make_unique<ScriptedInterpreter>(m_Shared, model.path(), scripted);
}

// By the usual rule (raw - zeroPoint) * scale, the defaults map raw 0 to 0.0 and raw 255 to 255 /
// 255 = 1.0.
TensorInfo uint8Tensor(const QString& name, const QVector<int>& shape, float scale, int zeroPoint)
{
    TensorInfo info;
    info.name = name;
    info.type = TensorType::UInt8;
    info.shape = shape;
    info.quantized = true;
    info.scale = scale;
    info.zeroPoint = zeroPoint;
    return info;
}

} // namespace coral
