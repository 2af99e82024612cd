#include "coral/EdgeTpu.h"

#include "coral/ArmNnBackend.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "platform/SysfsAttribute.h"

#include <QDir>

#include <atomic>

namespace {

const QStringList c_AcceleratorIds = {"1a6e:089a", "18d1:9302"};
std::atomic<EdgeTpuManager*> s_Installed{nullptr};

QString readId(const QString& file)
{
    const quellmar::AttributeResult result = quellmar::readAttribute(file.toStdString());
    if (!result.ok())
        return QString();
    return QString::fromStdString(result.value).trimmed().toLower();
}

} // namespace

EdgeTpuContext::EdgeTpuContext(std::shared_ptr<coral::InferenceBackend> backend, bool ready)
    : m_Backend(std::move(backend))
    , m_Ready(ready)
{
}

EdgeTpuContext::~EdgeTpuContext() = default;

EdgeTpuManager* EdgeTpuManager::GetSingleton()
{
    if (EdgeTpuManager* installed = s_Installed.load())
        return installed;
    static UsbEdgeTpuManager usbManager;
    return &usbManager;
}

void EdgeTpuManager::setSingleton(EdgeTpuManager* manager)
{
    s_Installed.store(manager);
}

QVector<EdgeTpuManager::DeviceEnumerationRecord> UsbEdgeTpuManager::EnumerateEdgeTpu() const
{
    QVector<DeviceEnumerationRecord> records;
    QStringList paths;
    // Only the identity the device takes once its firmware runs is an Edge TPU.
    const QStringList found = UsbUtil::findUsbIdsOnBus({c_AcceleratorIds.last()}, &paths);
    for (const QString& path : paths)
        records.append({ApexUsb, path});
    Q_UNUSED(found)
    return records;
}

std::shared_ptr<EdgeTpuContext> UsbEdgeTpuManager::OpenDevice()
{
    if (EnumerateEdgeTpu().isEmpty())
        return nullptr;
    auto backend = std::make_shared<coral::ArmNnBackend>();
    if (!backend->isValid())
        return nullptr;
    return std::make_shared<EdgeTpuContext>(backend);
}

namespace UsbUtil {

QStringList findUsbIdsOnBus(const QStringList& ids, QStringList* devicePaths)
{
    QStringList present;
    QDir dir(Quellmar::rootPath(quellmar::c_UsbDevicesDir));
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QHash<QString, QString> onBus;
    for (const QString& entry : entries) {
        const QString base = QString(quellmar::c_UsbDevicesDir) + '/' + entry;
        const QString vendor = readId(base + "/idVendor");
        const QString product = readId(base + "/idProduct");
        if (vendor.isEmpty() || product.isEmpty())
            continue;
        const QString id = vendor + ':' + product;
        if (!onBus.contains(id))
            onBus.insert(id, base);
    }
    for (const QString& id : ids) {
        if (onBus.contains(id.toLower())) {
            present << id;
            if (devicePaths)
                *devicePaths << onBus.value(id.toLower());
        }
    }
    return present;
}

bool isHubOnBus()
{
    return !findUsbIdsOnBus({"0424:3803"}).isEmpty();
}

} // namespace UsbUtil
