// The accelerator runtime as the AI subsystem sees it: a process-wide
// manager that lists the Edge TPUs on the bus and opens one, and the opened
// device's context, which every interpreter of a model manager shares and
// which holds the inference backend the interpreters are built on.
//
// Models compiled for the Edge TPU cannot run here, so the default manager
// finds the accelerator on the USB bus like the runtime does and opens it
// as an Arm NN backend that runs the (uncompiled) model files on the CPU.
#pragma once

#include "coral/Inference.h"
#include "core/Singleton.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class EdgeTpuContext {
public:
    explicit EdgeTpuContext(std::shared_ptr<coral::InferenceBackend> backend, bool ready = true);
    virtual ~EdgeTpuContext();
    EdgeTpuContext(const EdgeTpuContext&) = delete;
    EdgeTpuContext& operator=(const EdgeTpuContext&) = delete;

    virtual bool IsReady() const { return m_Ready; }
    coral::InferenceBackend* backend() const { return m_Backend.get(); }

private:
    std::shared_ptr<coral::InferenceBackend> m_Backend;
    bool m_Ready;
};

// The process's manager is EdgeTpuManager::Instance() (core/Singleton.h):
// the USB one unless a test set another.
class EdgeTpuManager : public quellmar::Singleton<EdgeTpuManager> {
    friend class quellmar::Singleton<EdgeTpuManager>;

public:
    enum DeviceType { ApexPci = 0, ApexUsb = 1, ApexReference = 2 };
    struct DeviceEnumerationRecord {
        DeviceType type = ApexUsb;
        QString path;
    };

    virtual ~EdgeTpuManager() = default;
    virtual QVector<DeviceEnumerationRecord> EnumerateEdgeTpu() const = 0;
    // The first available device; null when none opens.
    virtual std::shared_ptr<EdgeTpuContext> OpenDevice() = 0;

private:
    static EdgeTpuManager* createInstance();
};

// Finds the accelerator by its USB identities and opens an Arm NN backend.
class UsbEdgeTpuManager : public EdgeTpuManager {
public:
    QVector<DeviceEnumerationRecord> EnumerateEdgeTpu() const override;
    std::shared_ptr<EdgeTpuContext> OpenDevice() override;
};
