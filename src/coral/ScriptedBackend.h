// An inference backend whose models are written in code: each has the
// tensors it is given and computes its outputs with a function, and each
// step (load, build, allocate, invoke) can be made to fail. It reaches the
// checks of the interpreters that the real model files cannot (a float
// output, a tensor without quantisation) and the failures of the engine.
#pragma once

#include "coral/Inference.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace coral {

struct ScriptedModel {
    QVector<TensorInfo> inputs;
    QVector<TensorInfo> outputs;
    // Fills the outputs from the inputs; null leaves them as they are.
    std::function<void(const QVector<QByteArray>& inputs, QVector<QByteArray>& outputs)> compute;
    bool failBuild = false;
    bool failAllocate = false;
    bool failInvoke = false;
};

class ScriptedBackend : public InferenceBackend {
public:
    // The model served for path; a path without one fails to load.
    void setModel(const QString& path, const ScriptedModel& model);
    // Changes a model's failure switches; interpreters built already follow.
    void setFailInvoke(const QString& path, bool fail);
    int invokeCount(const QString& path) const;

    std::unique_ptr<InferenceModel> loadModel(const QString& path, QString* error) override;
    std::unique_ptr<InferenceInterpreter> buildInterpreter(const InferenceModel& model, QString* error) override;

    struct Shared {
        mutable QMutex mutex;
        QHash<QString, ScriptedModel> models;
        QHash<QString, int> invokes;
    };

private:
    std::shared_ptr<Shared> m_Shared = std::make_shared<Shared>();
};

// A uint8 tensor with per-tensor quantisation.
TensorInfo uint8Tensor(const QString& name, const QVector<int>& shape, float scale = 1.f / 255, int zeroPoint = 0);

} // namespace coral
