// What the configuration dump takes from outside the IP: the version texts
// of the settings registry and the wall-clock time of its "Date" line. The
// application wires the registry in; tests fix both for golden files.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace CfgDumpEnvironment {

// Gives the text of a read-only setting ("LuaVersion", "BuildTimeStamp",
// "QuellmarVersion"); false when the registry has no such setting.
using SettingText = std::function<bool(const QString& name, QString* text)>;
using Now = std::function<QDateTime()>;

// An empty function restores the default: no registry ("N/A"), the local clock.
void setSettingText(SettingText source);
void setNow(Now now);

bool settingText(const QString& name, QString* text);
QDateTime now();

} // namespace CfgDumpEnvironment
