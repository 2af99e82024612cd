// The three start-up options of quellmar, their built-in defaults, the
// defaults the boot variable quellmar_args replaces, and the severity table.
#pragma once

#include "core/Log.h"

#include <QCommandLineOption>
#include <QList>
#include <QMap>
#include <QString>

namespace StartupOptions {

// name -> severity: "verbose" ... "none".
const QMap<QString, qlog::Severity>& severityTable();

// log-path, logging, log-level, in this order, with the built-in defaults
// replaced by the pairs of quellmarArgs ("name=value;name=value"). A null
// quellmarArgs (variable absent) keeps the built-in defaults.
QList<QCommandLineOption> buildOptions(const QString& quellmarArgs);

// A name of the table selects its severity; anything else selects debug.
qlog::Severity severityFromName(const QString& name);

} // namespace StartupOptions
