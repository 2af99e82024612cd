#include "coral/EdgeTpu.h"

#include "coral/ArmNnModule.h"
#include "core/Modules.h"
#include "platform/UsbBus.h"

namespace {

// The accelerator boots as "1a6e:089a" and takes this identity once its
// firmware runs; only then is it an Edge TPU.
constexpr const char* c_RunningAcceleratorId = "18d1:9302";

// The engine's module, loaded by the first open (on the AI's thread) and
// kept: a missing module is said once and every open then fails.
coral::OpenArmNnBackend armNnOpener()
{
    static const auto opener =
        quellmar::moduleFunction<coral::OpenArmNnBackend>(coral::c_ArmNnModule, coral::c_ArmNnOpenFunction);
    return opener;
}

} // namespace

EdgeTpuContext::EdgeTpuContext(std::shared_ptr<coral::InferenceBackend> backend, bool ready)
    : m_Backend(std::move(backend))
    , m_Ready(ready)
{
}

EdgeTpuContext::~EdgeTpuContext() = default;

EdgeTpuManager* EdgeTpuManager::createInstance()
{
    return new UsbEdgeTpuManager;
}

QVector<EdgeTpuManager::DeviceEnumerationRecord> UsbEdgeTpuManager::EnumerateEdgeTpu() const
{
    QVector<DeviceEnumerationRecord> records;
    for (const quellmar::UsbDevice& device : quellmar::usbDevicesOnBus()) {
        if (device.id == c_RunningAcceleratorId)
            records.append({ApexUsb, QString::fromStdString(device.path)});
    }
    return records;
}

std::shared_ptr<EdgeTpuContext> UsbEdgeTpuManager::OpenDevice()
{
    if (EnumerateEdgeTpu().isEmpty())
        return nullptr;
    const coral::OpenArmNnBackend open = armNnOpener();
    std::shared_ptr<coral::InferenceBackend> backend(open ? open() : nullptr);
    if (!backend)
        return nullptr;
    return std::make_shared<EdgeTpuContext>(backend);
}
