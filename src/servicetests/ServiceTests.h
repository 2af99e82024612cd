// The reader of the service-test definitions, "serviceTests.json", which
// the application and the maintenance image share: the application lists,
// selects and labels the tests and finds the results directory in it; the
// maintenance image runs the selected entries' commands. Static functions
// only, and nothing is cached: a corrected file counts at the next call.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One accepted entry of the file's "tests" array.
struct ServiceTestDef {
    // The entry's position in "tests", skipped entries counted: the number
    // by which "run_tests" selects it.
    int index = -1;
    QString id;
    QString label;
    QString description;
    QString cmd; // run by the maintenance image, never here
    int timeoutSec = 60;
    bool defaultSelected = false;
    bool needsProbe = false;
    bool mfsOnly = false; // not offered in the selection dialog
    QStringList artifacts;
    QStringList requiredIds;
};

class ServiceTests {
public:
    ServiceTests() = delete;

    // The device path of the definitions file.
    static QString getDefinitionsFile();
    // The file's "resultsPath" exactly as written, or the default results
    // directory when the file gives none; never fails.
    static QString getResultsDir();
    // The accepted entries in file order. An empty list means no test can be
    // offered; `error` (when not null) then says why.
    static QList<ServiceTestDef> loadDefinitions(QString* error);
};
