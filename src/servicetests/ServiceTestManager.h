// Closes the service-test round trip at start-up. The selection and probe
// test dialogs set "run_tests" and reboot into the maintenance image, which
// runs the tests, leaves a results bundle in "<results>/pending", clears
// "run_tests" when the run completed and sets "service_test_error" when it
// failed. The constructor (inside the main window's, before the event loop)
// promotes the pending bundle to "<results>/last" and reads and clears both
// variables; showStartupDialogs() tells the user once, from the Welcome
// state.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class ServiceTestResultDialog;

class ServiceTestManager : public QObject {
    Q_OBJECT

public:
    ServiceTestManager(QWidget* parentWidget, QObject* parent = nullptr);

    // The error box, the interrupted-run box and the result dialog of a new
    // bundle, each at most once; returns the result dialog (opened
    // window-modal, deleted when closed) or null.
    ServiceTestResultDialog* showStartupDialogs();

    // The device paths of the last bundle and of its run summary.
    static QString getLastBundleDir();
    static QString getResultJsonPath();

    // The maintenance image's error code as the user reads it.
    static QString errorReason(const QString& code);

private:
    bool promotePendingBundle();
    bool checkStaleRunTests();
    bool checkRunError();

    QPointer<QWidget> m_parentWidget;
    bool m_newResults = false;
    bool m_staleRun = false;
    bool m_runError = false;
    QString m_runErrorReason;
};
