// The only access to the U-Boot environment: variables read through
// fw_printenv (the whole environment in one run, kept until a write or until
// the tool, its configuration or the storage it names changes), and any number of variables written in one fw_setenv -s
// run (one flash rewrite) followed by flash_unlock on the environment partition.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class UbootEnv : public QObject {
    Q_OBJECT

public:
    UbootEnv() = delete;

    // The value, or defaultValue when the variable cannot be read or is empty.
    // A name the full listing lacks is asked for alone, as a reader that
    // prints only what it is asked for needs.
    static QString getVar(const QString& name, const QString& defaultValue);
    // All pairs in one environment write; a null value removes the variable.
    // True when fw_setenv succeeded, and for an empty list.
    static bool setVars(const QList<QPair<QString, QString>>& vars);
    static bool setVar(const QString& name, const QString& value);

    // The tools' configuration file under a device root other than "/"
    // (a test or the simulated board); empty on the device, where the tools
    // use their own default.
    static QString configFile();
};
