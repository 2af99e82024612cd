// One service-test world: the update fixture's root (a file-backed U-Boot
// environment under Debian's fw_printenv and fw_setenv, a USB stick folder,
// fakes for sudo and sync) with a definitions file and bundles written
// below the results path.
#pragma once

#include "UpdateFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class ServiceTestFixture : public UpdateFixture {
public:
    explicit ServiceTestFixture(const QByteArray& env = "serial=QYR-0042\nmodel_id=PRO\n")
        : UpdateFixture(env)
    {
    }

    static constexpr const char* c_Results = "/home/dunlith/service-test";

    void writeDefinitions(const QJsonArray& tests, const QJsonValue& resultsPath = QJsonValue(c_Results))
    {
        QJsonObject json{{"tests", tests}};
        if (!resultsPath.isUndefined())
            json.insert("resultsPath", resultsPath);
        root.writeFile("/usr/share/quellmar/resources/json/serviceTests.json",
                       "// the test's definitions\n" + QJsonDocument(json).toJson());
    }
    static QJsonObject def(const QString& id, const QJsonObject& extra = QJsonObject())
    {
        QJsonObject entry{{"id", id}, {"label", "Test " + id}, {"cmd", "run-" + id}, {"description", "About " + id}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry.insert(it.key(), it.value());
        return entry;
    }
    // A bundle directory ("pending" or "last") with its summary and files.
    QString writeBundle(const QString& which, const QJsonObject& summary,
                        const QList<QPair<QString, QByteArray>>& files = {})
    {
        const QString dir = QString::fromLatin1(c_Results) + "/" + which;
        root.writeFile(dir + "/result.json", QJsonDocument(summary).toJson());
        for (const auto& file : files)
            root.writeFile(dir + "/" + file.first, file.second);
        return root.file(dir);
    }
    static QJsonObject test(const QString& id, int exitCode, const QJsonObject& extra = QJsonObject())
    {
        QJsonObject t{{"id", id},           {"label", "Ran " + id},
                      {"cmd", "run-" + id}, {"exitCode", exitCode},
                      {"durationMs", 1200}, {"stdout", "output of " + id + "\n"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            t.insert(it.key(), it.value());
        return t;
    }
    bool envHas(const QString& line) const { return envDump().contains(line); }
    bool envMentions(const QString& name) const { return envDump().join('\n').contains(name + "="); }
};
