/*
 * Reads the service-test definitions from a JSON file and turns the usable entries of "tests" into
 * ServiceTestDef records. Paths stay device paths throughout and pass through Quellmar::rootPath
 * only for file access, so callers and messages see the device form. Optional fields that are
 * absent or of the wrong type fall back to defaults; an entry is dropped only for an empty id,
 * label or command.
 */
#include "servicetests/ServiceTests.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "platform/DevicePaths.h"
#include "utilities/JsonFile.h"
#include "utilities/JsonNumber.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// An integral number, else the default (also for 2.5 or the text "30").
int integralValue(const QJsonValue& value, int defaultValue)
{
    return int(JsonNumber::integral(value, INT_MIN, INT_MAX).value_or(defaultValue));
}

// A value that is not an array gives an empty list. An element that is not text stays in as an
// empty string, so ["a", 5] yields two elements.
QStringList textList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& element : value.toArray())
        list << element.toString();
    return list;
}

} // namespace

QString ServiceTests::getDefinitionsFile()
{
    return QLatin1String(Quellmar::c_ResourcesDir) + QStringLiteral("/json/serviceTests.json");
}

QString ServiceTests::getResultsDir()
{
    // An unreadable file, an absent "resultsPath" and one that is not text all end at the default
    // below.
    QJsonObject json;
    if (JsonFile::readJsonFile(Quellmar::rootPath(getDefinitionsFile()), json)) {
        const QString path = json.value(QStringLiteral("resultsPath")).toString();
        if (!path.isEmpty())
            return path;
    }
    return QString::fromLatin1(quellmar::c_ServiceTestResultsDir);
}

QList<ServiceTestDef> ServiceTests::loadDefinitions(QString* error)
{
    const QString path = getDefinitionsFile();
    const QString file = Quellmar::rootPath(path);
    // Tested apart from the reading, so that a missing file is not reported as a parse error.
    if (!QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("File not found: %1").arg(path);
        LOGE << "Service test definitions not found: " << path;
        return {};
    }
    QJsonObject json;
    QJsonParseError parseError{};
    if (!JsonFile::readJsonFile(file, json, &parseError)) {
        if (error)
            *error = QStringLiteral("Parse error: %1").arg(parseError.errorString());
        LOGE << "Failed to parse service test definitions: " << parseError.errorString();
        return {};
    }
    QList<ServiceTestDef> defs;
    const QJsonArray tests = json.value(QStringLiteral("tests")).toArray();
    for (int i = 0; i < tests.size(); ++i) {
        // An element that is not an object becomes an empty one here and is then skipped by the id
        // check.
        const QJsonObject entry = tests.at(i).toObject();
        ServiceTestDef def;
        def.index = i;
        def.id = entry.value(QStringLiteral("id")).toString();
        def.label = entry.value(QStringLiteral("label")).toString();
        def.description = entry.value(QStringLiteral("description")).toString();
        def.cmd = entry.value(QStringLiteral("cmd")).toString();
        def.timeoutSec = integralValue(entry.value(QStringLiteral("timeoutSec")), 60);
        def.defaultSelected = entry.value(QStringLiteral("default")).toBool(false);
        def.needsProbe = entry.value(QStringLiteral("needsProbe")).toBool(false);
        def.mfsOnly = entry.value(QStringLiteral("mfsOnly")).toBool(false);
        def.artifacts = textList(entry.value(QStringLiteral("artifacts")));
        def.requiredIds = textList(entry.value(QStringLiteral("requires")));
        // With entry 1 of three rejected, the list holds two tests with the indexes 0 and 2, so a
        // list position must not be used as an index.
        if (def.id.isEmpty() || def.label.isEmpty() || def.cmd.isEmpty()) {
            LOGE << "Service test entry " << i << " is missing id/label/cmd; skipping";
            continue;
        }
        defs << def;
    }
    if (defs.isEmpty() && error && error->isEmpty())
        *error = QStringLiteral("No valid test entries found");
    return defs;
}
