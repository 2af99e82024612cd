#include "catalogues/GoggleBrightnessSetting.h"
#include "platform/DevicePaths.h"

#include "connectivity/Netlink.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "utilities/SafeProcess.h"

#include <QFileInfo>

const char* const GoggleBrightnessSetting::c_DeviceName = "ttyACM0";
const char* const GoggleBrightnessSetting::c_Program = "goggle-command";

GoggleBrightnessSetting::GoggleBrightnessSetting(SettingsObjectJsonInitializer* initializer, int category)
    : SettingsObject(initializer, category)
    , m_Watcher(std::make_unique<Netlink>(QString::fromLatin1(c_DeviceName), false))
{
    if (m_Watcher->openUevent() != 0) {
        LOGE << "Failed to open netlink socket, setting disabled!";
        setEnabled(false);
    }
    connect(m_Watcher.get(), &Netlink::notifyDeviceAdded, this, &GoggleBrightnessSetting::deviceAdded);
    connect(m_Watcher.get(), &Netlink::notifyDeviceRemoved, this, &GoggleBrightnessSetting::deviceRemoved);
}

GoggleBrightnessSetting::~GoggleBrightnessSetting() = default;

bool GoggleBrightnessSetting::checkGogglesPresent()
{
    return QFileInfo::exists(Quellmar::rootPath(quellmar::c_GoggleNode));
}

bool GoggleBrightnessSetting::isEnabled()
{
    if (!SettingsObject::isEnabled())
        return false;
    // A value may be stored while the goggles are away.
    if (m_Applying)
        return true;
    return checkGogglesPresent();
}

SettingsObject::SetResult GoggleBrightnessSetting::set(int value)
{
    m_Applying = true;
    const SetResult result = SettingsObject::set(value);
    m_Applying = false;
    return result;
}

bool GoggleBrightnessSetting::elaborateSet(int value)
{
    if (!checkGogglesPresent())
        return true;
    LOGD << "Setting goggle brightness to " << value;
    const SafeProcess::ExecutionResult result = SafeProcess::execute(
        QString::fromLatin1(c_Program), {QStringLiteral("-b %1").arg(value)}, c_ProgramTimeoutMs, 0, false);
    if (result.state != SafeProcess::SuccessfulExit) {
        LOGE << "Failed to execute goggle-command";
        return false;
    }
    return true;
}

void GoggleBrightnessSetting::deviceAdded()
{
    LOGD << "ACM Device added, setting brightness";
    emit configChanged(this);
    set(get());
}

void GoggleBrightnessSetting::deviceRemoved()
{
    LOGD << "ACM Device removed, disabling setting";
    emit configChanged(this);
}
