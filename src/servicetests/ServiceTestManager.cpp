/*
 * Takes over at start what a service-test run left behind and tells the user about it later. The
 * constructor does the file and u-boot work and keeps three flags and the wording of the error;
 * showStartupDialogs() spends those flags one after another and does no checking of its own. Paths
 * are handled as device paths here and turned into real ones by the three directory helpers.
 * Failures on the way are logged and do not stop the start.
 */
#include "servicetests/ServiceTestManager.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "servicetests/ServiceTests.h"
#include "utilities/UbootEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace {

bool isDirectory(const QString& devicePath)
{
    return QFileInfo(Quellmar::rootPath(devicePath)).isDir();
}

bool renameDirectory(const QString& from, const QString& to)
{
    // A rename does not merge into or replace a directory that has content, which is why
    // promotePendingBundle() moves the old bundle away first.
    return QDir().rename(Quellmar::rootPath(from), Quellmar::rootPath(to));
}

bool removeDirectory(const QString& devicePath)
{
    return QDir(Quellmar::rootPath(devicePath)).removeRecursively();
}

} // namespace

ServiceTestManager::ServiceTestManager(QWidget* parentWidget, QObject* parent)
    : QObject(parent)
    , m_parentWidget(parentWidget)
{
    m_newResults = promotePendingBundle();
    m_staleRun = checkStaleRunTests();
    m_runError = checkRunError();
}

QString ServiceTestManager::getLastBundleDir()
{
    return ServiceTests::getResultsDir() + QStringLiteral("/last");
}

QString ServiceTestManager::getResultJsonPath()
{
    return getLastBundleDir() + QStringLiteral("/result.json");
}

// The last bundle is set aside, not removed, until the pending one has taken
// its name: a rename that fails puts it back, so a start never loses the
// results it already had. A set-aside bundle left by a start that ended in
// between is put back (or dropped, when a new last bundle is in place) first.
bool ServiceTestManager::promotePendingBundle()
{
    const QString results = ServiceTests::getResultsDir();
    const QString pending = results + QStringLiteral("/pending");
    const QString last = results + QStringLiteral("/last");
    const QString previous = results + QStringLiteral("/last.previous");
    // Comes before the test for a pending bundle, so that a start without new results also
    // recovers from an interrupted swap.
    if (isDirectory(previous)) {
        if (!isDirectory(last) && renameDirectory(previous, last))
            LOGW << "Restored service-test results kept aside at " << previous;
        else if (!removeDirectory(previous))
            LOGE << "Failed to remove old service-test results at " << previous;
    }
    if (!isDirectory(pending))
        return false;
    const bool hadLast = isDirectory(last);
    if (hadLast && !renameDirectory(last, previous)) {
        LOGE << "Failed to remove old service-test results at " << last;
        return false;
    }
    if (!renameDirectory(pending, last)) {
        LOGE << "Failed to promote service-test results from " << pending;
        if (hadLast && !renameDirectory(previous, last))
            LOGE << "Failed to restore old service-test results from " << previous;
        return false;
    }
    LOGI << "New service-test results promoted to " << last;
    // The new bundle is in place by now, so a failure here is only logged; the next start finds
    // both directories and tries the removal again.
    if (hadLast && !removeDirectory(previous))
        LOGE << "Failed to remove old service-test results at " << previous;
    return true;
}

bool ServiceTestManager::checkStaleRunTests()
{
    const QString value = UbootEnv::getVar(QStringLiteral("run_tests"), QString());
    if (value.isEmpty())
        return false;
    LOGW << "u-boot variable run_tests still set - service-test run did not complete (interrupted or unsupported "
            "maintenance image)";
    // A failed clear still returns true: the user hears of the run, and the variable, if still
    // set, is reported again at the next start.
    if (!UbootEnv::setVar(QStringLiteral("run_tests"), QString()))
        LOGE << "failed to clear u-boot variable run_tests";
    return true;
}

QString ServiceTestManager::errorReason(const QString& code)
{
    // Text that is no number converts to 0 and so ends in the default branch as "code 0"; "3"
    // gives the missing results path.
    switch (const int number = code.toInt(nullptr, 10)) {
    case 1:
        return QStringLiteral("the partition holding the test definitions could not be mounted");
    case 2:
        return QStringLiteral("the service-test definitions file was not found");
    case 3:
        return QStringLiteral("no results path is configured in the service-test definitions file");
    case 4:
        return QStringLiteral("the results could not be written to the configured path");
    default:
        return QStringLiteral("an unknown error occurred (code %1)").arg(number);
    }
}

bool ServiceTestManager::checkRunError()
{
    const QString value = UbootEnv::getVar(QStringLiteral("service_test_error"), QString());
    if (value.isEmpty())
        return false;
    LOGW << "Service-test run reported error code " << value;
    if (!UbootEnv::setVar(QStringLiteral("service_test_error"), QString()))
        LOGE << "failed to clear u-boot variable service_test_error";
    // showStartupDialogs() puts this text in the middle of a sentence, so the reasons start in
    // lower case and carry no full stop.
    m_runErrorReason = errorReason(value);
    return true;
}

ServiceTestResultDialog* ServiceTestManager::showStartupDialogs()
{
    if (m_runError) {
        // Cleared before the box opens, so that a second call, even one made while the box is up,
        // does not show it again.
        m_runError = false;
        StaticMessageBox::showWarning(QStringLiteral("Service Tests"),
                                      QStringLiteral("The service tests could not be completed because ") +
                                          m_runErrorReason +
                                          QStringLiteral(".\nPlease check the configuration and try again."),
                                      m_parentWidget, StaticMessageBox::Ok);
    }
    if (m_staleRun) {
        m_staleRun = false;
        StaticMessageBox::showWarning(
            QStringLiteral("Service Tests"),
            QStringLiteral("The service tests did not complete.\nThe run may have been interrupted, or this "
                           "maintenance image does not support them.\nYou can try running them again."),
            m_parentWidget, StaticMessageBox::Ok);
    }
    if (!m_newResults)
        return nullptr;
    m_newResults = false;
    auto* dialog = new ServiceTestResultDialog(m_parentWidget);
    // The dialog deletes itself on closing, so a caller that keeps the returned pointer must
    // expect it to go; open() does not wait for the user.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->setFocus(Qt::OtherFocusReason);
    return dialog;
}
