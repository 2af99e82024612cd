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
    // Begins the full listing at once, beside the rest of the start (one run
    // of fw_printenv takes 6-7 ms on the desktop); the next read or write
    // takes its result, as a listing of its own would have given it, unless
    // the tool, its configuration or the storage changed meanwhile. Uses no
    // Qt object: callable before the application is made. A reader that
    // cannot be started leaves the next read to run it as usual.
    static void readAhead();
    // All pairs in one environment write; a null value removes the variable.
    // True when fw_setenv succeeded, and for an empty list.
    static bool setVars(const QList<QPair<QString, QString>>& vars);
    static bool setVar(const QString& name, const QString& value);

    // The tools' configuration file under a device root other than "/"
    // (a test or the simulated board); empty on the device, where the tools
    // use their own default.
    static QString configFile();
};
