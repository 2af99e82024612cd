// What the configuration dump takes from outside the IP: the version texts
// of the settings registry and the wall-clock time of its "Date" line. The
// shell gives the controller one that reads the registry; tests give fixed
// texts and time for golden files.
#pragma once

#include <QDateTime>
#include <QString>

class CfgDumpSource {
public:
    virtual ~CfgDumpSource() = default;
    // The text of a read-only setting ("LuaVersion", "BuildTimeStamp",
    // "QuellmarVersion"); false when there is no such setting.
    virtual bool settingText(const QString& name, QString* text) const = 0;
    virtual QDateTime now() const = 0;
};
