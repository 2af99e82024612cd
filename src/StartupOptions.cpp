#include "StartupOptions.h"
#include "platform/DevicePaths.h"

#include <QStringList>

namespace StartupOptions {

const QMap<QString, qlog::Severity>& severityTable()
{
    static const QMap<QString, qlog::Severity> c_Table = {
        {"verbose", qlog::verbose}, {"debug", qlog::debug}, {"info", qlog::info}, {"warning", qlog::warning},
        {"error", qlog::error},     {"fatal", qlog::fatal}, {"none", qlog::none},
    };
    return c_Table;
}

QList<QCommandLineOption> buildOptions(const QString& quellmarArgs)
{
    // QMap keys are sorted, which gives the value name its ascending order.
    const QString levelNames = QStringList(severityTable().keys()).join(", ");
    QList<QCommandLineOption> options = {
        QCommandLineOption({"p", "log-path"}, "Set the log output directory", "/path/to/dir",
                           quellmar::c_DefaultLogDir),
        QCommandLineOption({"l", "logging"}, "Set the type of logging", "none, color, journalctl", "none"),
        QCommandLineOption({"s", "log-level"}, "Set the logging level", levelNames, "debug"),
    };
    if (quellmarArgs.isNull())
        return options;

    const QStringList parts = quellmarArgs.split(';', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList fields = part.split('=', Qt::SkipEmptyParts);
        if (fields.size() != 2)
            continue;
        for (QCommandLineOption& option : options) {
            if (option.names().contains(fields.at(0)))
                option.setDefaultValue(fields.at(1));
        }
    }
    return options;
}

qlog::Severity severityFromName(const QString& name)
{
    return severityTable().value(name, qlog::debug);
}

} // namespace StartupOptions
