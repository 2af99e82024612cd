// The model runners of the AI subsystem: the base, which owns one model and
// its interpreter bound to the shared accelerator context, and the
// detector, the feature encoder, the pregnancy diagnostic head and the
// ageing head built on it.
#pragma once

#include "coral/AgingResult.h"
#include "coral/CoralDetectorResult.h"
#include "coral/EdgeTpu.h"
#include "coral/Inference.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CoralBaseInterpreter : public QObject {
    Q_OBJECT

public:
    enum class DecimationMethod { Point = 0, BoxAverage2x2 = 1 };
    Q_ENUM(DecimationMethod)

    CoralBaseInterpreter(const QString& modelPath, const std::shared_ptr<EdgeTpuContext>& context,
                         QObject* parent = nullptr, DecimationMethod method = DecimationMethod::Point);
    ~CoralBaseInterpreter() override;

    virtual bool loadModel();
    virtual bool buildInterpreter();
    // input holds inputBytes bytes: a model whose input needs more is not
    // run (a head built for a larger input would read past the buffer).
    virtual bool invokeInterpreter(const uint8_t* input, size_t inputBytes) = 0;

    QSize getInputDims() const;
    int getInputBytes() const;
    DecimationMethod getDecimation() const { return m_Decimation; }
    int64_t getLastFillNs() const { return m_LastFillNs; }
    QString getModelPath() const { return m_ModelPath; }

protected:
    bool isBuilt() const { return m_Interpreter && m_Built; }
    // The shared first steps of a run: the build check, the copy of height
    // x width bytes into the first input (timed when asked) and the run.
    // False, and nothing copied, when that is more than the input holds or
    // than the input tensor holds.
    bool fillAndInvoke(const uint8_t* input, size_t inputBytes, bool timeFill);
    // After the run: the model's one output, quantized bytes. False (logged,
    // with unquantized for an output that is not quantized) otherwise, or
    // when data is asked for and the output has none.
    bool quantizedOutput(coral::TensorInfo& out, const uint8_t** data, const char* unquantized) const;

    std::shared_ptr<EdgeTpuContext> m_Context;
    std::unique_ptr<coral::InferenceModel> m_Model;
    bool m_ModelLoaded = false;
    std::unique_ptr<coral::InferenceInterpreter> m_Interpreter;
    bool m_Built = false;
    int64_t m_LastFillNs = 0;
    QString m_ModelPath;
    DecimationMethod m_Decimation;
};

class CoralDetectorInterpreter : public CoralBaseInterpreter {
    Q_OBJECT

public:
    CoralDetectorInterpreter(const QString& modelPath, const std::shared_ptr<EdgeTpuContext>& context,
                             DecimationMethod method = DecimationMethod::Point, QObject* parent = nullptr);
    bool invokeInterpreter(const uint8_t* input, size_t inputBytes) override;
    const CoralDetectorResult& getResults() const { return m_LastResult; }

signals:
    void notifyInterpreterResults(CoralDetectorResult results);

private:
    CoralDetectorResult m_LastResult;
};

struct CoralEncoderResult {
    QByteArray bytes;
};

class CoralEncoderInterpreter : public CoralBaseInterpreter {
    Q_OBJECT

public:
    CoralEncoderInterpreter(const QString& modelPath, const std::shared_ptr<EdgeTpuContext>& context,
                            DecimationMethod method = DecimationMethod::Point, QObject* parent = nullptr);
    bool invokeInterpreter(const uint8_t* input, size_t inputBytes) override;
    QByteArray getResults() const { return m_LastOutput; }

signals:
    void notifyInterpreterResults(CoralEncoderResult results);

private:
    QByteArray m_LastOutput;
};

struct CoralDiagnosticResult {
    uint8_t score = 0;
};

Q_DECLARE_METATYPE(CoralDiagnosticResult)

class CoralDiagnosticInterpreter : public CoralBaseInterpreter {
    Q_OBJECT

public:
    CoralDiagnosticInterpreter(QString modelPath, std::shared_ptr<EdgeTpuContext> context, QObject* parent = nullptr);
    bool invokeInterpreter(const uint8_t* input, size_t inputBytes) override;
    CoralDiagnosticResult getResults() const { return m_LastResult; }

signals:
    void notifyInterpreterResults(CoralDiagnosticResult result);

private:
    CoralDiagnosticResult m_LastResult;
};

class AgingDiagnosticInterpreter : public CoralBaseInterpreter {
    Q_OBJECT

public:
    static constexpr int c_DefaultDepthScale = 121512; // nm per pixel

    AgingDiagnosticInterpreter(const QString& modelPath, const std::shared_ptr<EdgeTpuContext>& context,
                               QObject* parent = nullptr);
    void setScaling(int nmPerPixel);
    int getScaling() const { return m_DepthScale.load(); }
    int getFrameSlots() const;
    int getFeatureDim() const;
    AgingDiagnosticResult getResults() const { return m_LastResult; }
    bool invokeInterpreter(const uint8_t* input, size_t inputBytes) override;

private:
    AgingDiagnosticResult m_LastResult;
    std::atomic<int> m_DepthScale{c_DefaultDepthScale};
};
