// The device form of the registry's environment: the texts of the
// information settings come from the programmable logic, the probe scripts,
// the device variant and the boot environment.
#include "settings/Settings.h"

#include "models/BaseModel.h"
#include "probe/Probe.h"
#include "utilities/UbootEnv.h"
#include "varnisk/CtrlVarnisk.h"

Settings::Environment Settings::Environment::device()
{
    Environment environment;
    environment.fpgaVersion = []() {
        return CtrlVarnisk::Instance()->getBuildTS(QStringLiteral("MM/dd/yyyy - hh:mm:ss"), QStringLiteral("N/A"));
    };
    environment.luaVersion = []() { return Probe::Instance()->getLuaVersion(); };
    environment.modelId = []() { return Quellmar::enumToString(BaseModel::getBaseModelId()); };
    environment.bootVariable = [](const QString& name) { return UbootEnv::getVar(name, QStringLiteral("N/A")); };
    return environment;
}
