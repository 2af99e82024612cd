// The service-test round trip on the application's side, through Debian's
// own U-Boot environment tools on a file-backed environment: the
// definitions file, the selection dialog driven from the keypad and its
// hand-off through the boot variables, and the start-up checks that promote
// a pending bundle and report a failed or interrupted run.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "ServiceTestFixture.h"
#include "TestSetting.h"

#include "servicetests/ServiceTestDialog.h"
#include "servicetests/ServiceTestManager.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "servicetests/ServiceTests.h"
#include "sighandler/SigHandler.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Lists the ticked boxes in the order checkBoxes() gives them and marks a disabled one with "
// (forced)", so a single comparison covers the tick, the lock and the order.
QStringList checkedLabels(const ServiceTestDialog& dialog)
{
    QStringList labels;
    for (BaseCheckBox* box : dialog.checkBoxes())
        if (box->isChecked())
            labels << box->text() + (box->isEnabled() ? "" : " (forced)");
    return labels;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared: initTestCase() once before the
// rest, and a slot with a _data twin once per row of that twin. Each test builds its own fixtures,
// so the only state shared between them is the two members below and what is global to the
// process.
class TestServiceTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void definitionsAreReadAsWritten();
    void definitionFailuresSayWhy_data();
    void definitionFailuresSayWhy();
    void resultsPathFallsBack_data();
    void resultsPathFallsBack();

    void startupChecks_data();
    void startupChecks();
    void failedPromotionKeepsTheLastBundle();
    void setAsideBundleIsRestored();

    void selectionStartsCheckedOutsideDebugMode();
    void requiredTestsAreForcedOneLevelPerPass();
    void runHandsTheSelectionToTheMaintenanceImage();
    void runWithoutSelectionOrConfirmationWritesNothing();
    void lastResultsButtonFollowsTheBundle();
    void missingDefinitionsMakeAnErrorDialog();

private:
    // True only when both the unshare and the private remount in initTestCase() worked.
    // failedPromotionKeepsTheLastBundle() depends on it before it mounts anything.
    bool m_Namespace = false;
    QString m_NamespaceWhy;
};

void TestServiceTests::initTestCase()
{
    initKitResources();
    qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);
    // A mount namespace of the test's own, so a test can put a mount point
    // where a rename must fail (as the kernel refuses to move one).
    m_Namespace = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!m_Namespace)
        m_NamespaceWhy = QString::fromLocal8Bit(strerror(errno));
}

void TestServiceTests::definitionsAreReadAsWritten()
{
    ServiceTestFixture f;
    LogCapture log;
    // Six entries at positions 0 to 5. Position 1 lacks a command and position 3 is a plain
    // string, so four definitions come back, from positions 0, 2, 4 and 5.
    f.writeDefinitions(
        {ServiceTestFixture::def("a",
                                 {{"timeoutSec", 30}, {"default", true}, {"artifacts", QJsonArray{"a-report.json"}}}),
         QJsonObject{{"id", "b"}, {"label", "B"}}, // no command: skipped
         ServiceTestFixture::def("c", {{"timeoutSec", 2.5}, {"default", "true"}, {"requires", QJsonArray{"a", 5}}}),
         "not an object", ServiceTestFixture::def("a", {{"timeoutSec", "30"}, {"needsProbe", true}, {"mfsOnly", true}}),
         // Beyond every integer: the default, without converting it.
         ServiceTestFixture::def("d", {{"timeoutSec", 1e300}})});
    QString error;
    const QList<ServiceTestDef> defs = ServiceTests::loadDefinitions(&error);
    // Skipped entries are only logged. The error text stays empty as long as usable definitions
    // remain.
    QCOMPARE(error, QString());
    QCOMPARE(defs.size(), 4);
    QCOMPARE(defs[3].timeoutSec, 60);
    QCOMPARE(defs[0].index, 0);
    QCOMPARE(defs[0].timeoutSec, 30);
    QCOMPARE(defs[0].defaultSelected, true);
    QCOMPARE(defs[0].artifacts, QStringList{"a-report.json"});
    QCOMPARE(defs[0].description, QString("About a"));
    QCOMPARE(defs[1].index, 2); // positions are never renumbered
    // The file says 2.5 here: a fractional timeout is not rounded but replaced by the default of
    // 60. The text "30" further down ends the same way.
    QCOMPARE(defs[1].timeoutSec, 60);
    // The file holds the text "true", not a JSON boolean, and that counts as false.
    QCOMPARE(defs[1].defaultSelected, false);
    // The number 5 in the list is not dropped; it becomes an empty id and keeps its place.
    QCOMPARE(defs[1].requiredIds, (QStringList{"a", ""}));
    QCOMPARE(defs[2].index, 4);
    QCOMPARE(defs[2].id, QString("a")); // the same id twice is kept
    QCOMPARE(defs[2].timeoutSec, 60);
    QVERIFY(defs[2].needsProbe && defs[2].mfsOnly);
    // The number in the message is the position in the file's array, counted from 0, and an entry
    // that is no object at all gets the same wording as one with a missing key.
    QVERIFY(log.contains("Service test entry 1 is missing id/label/cmd; skipping"));
    QVERIFY(log.contains("Service test entry 3 is missing id/label/cmd; skipping"));
}

void TestServiceTests::definitionFailuresSayWhy_data()
{
    // An empty value stands for no file at all, not for a file of zero bytes. The second column is
    // the start of the expected message, which leaves room for the parser's detail after "Parse
    // error: ".
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << "File not found: /usr/share/quellmar/resources/json/serviceTests.json";
    QTest::newRow("broken") << QByteArray("{\"tests\": [") << "Parse error: ";
    QTest::newRow("empty tests") << QByteArray("{\"tests\": []}") << "No valid test entries found";
    // A "tests" value of the wrong type is handled like an empty list and has no message of its
    // own.
    QTest::newRow("tests not an array") << QByteArray("{\"tests\": 3}") << "No valid test entries found";
}

void TestServiceTests::definitionFailuresSayWhy()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    ServiceTestFixture f;
    const QString path = f.root.file("/usr/share/quellmar/resources/json/serviceTests.json");
    if (file.isEmpty())
        QFile::remove(path);
    else
        f.root.writeFile("/usr/share/quellmar/resources/json/serviceTests.json", file);
    QString why;
    QVERIFY(ServiceTests::loadDefinitions(&why).isEmpty());
    QVERIFY2(why.startsWith(error), qPrintable(why));
    QVERIFY(ServiceTests::loadDefinitions(nullptr).isEmpty()); // a null error only logs
}

void TestServiceTests::resultsPathFallsBack_data()
{
    // The column is a QJsonValue and not a string so that rows can carry a number or Undefined,
    // the value Qt uses for an absent key.
    QTest::addColumn<QJsonValue>("path");
    QTest::addColumn<QString>("dir");
    QTest::newRow("written") << QJsonValue("/data/st") << "/data/st";
    QTest::newRow("trailing slash kept") << QJsonValue("/data/st/") << "/data/st/";
    QTest::newRow("empty") << QJsonValue("") << "/home/dunlith/service-test";
    QTest::newRow("not text") << QJsonValue(5) << "/home/dunlith/service-test";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "/home/dunlith/service-test";
}

void TestServiceTests::resultsPathFallsBack()
{
    QFETCH(QJsonValue, path);
    QFETCH(QString, dir);
    ServiceTestFixture f;
    f.writeDefinitions({ServiceTestFixture::def("a")}, path);
    QCOMPARE(ServiceTests::getResultsDir(), dir);
    // The path is joined as plain text, so the row with the trailing slash expects
    // "/data/st//last/result.json", double slash included.
    QCOMPARE(ServiceTestManager::getResultJsonPath(), dir + "/last/result.json");
}

void TestServiceTests::startupChecks_data()
{
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<bool>("pending");
    // One expected fragment per message box, in the order the boxes must appear. The column after
    // it says whether the results dialog has to open as well.
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("dialog");
    const QString failed = "The service tests could not be completed because ";
    const QString interrupted = "The service tests did not complete.";
    QTest::newRow("clean start") << QByteArray() << false << QStringList() << false;
    QTest::newRow("error 2") << QByteArray("service_test_error=2\n") << false
                             << QStringList{failed +
                                            "the service-test definitions file was not found.\nPlease check "
                                            "the configuration and try again."}
                             << false;
    // A code without a text of its own falls back to the general wording with the number in it. A
    // value that is no number, as in the next row, is reported as code 0.
    QTest::newRow("error 7") << QByteArray("service_test_error=7\n") << false
                             << QStringList{failed + "an unknown error occurred (code 7)."} << false;
    QTest::newRow("error not a number") << QByteArray("service_test_error=x1\n") << false
                                        << QStringList{failed + "an unknown error occurred (code 0)."} << false;
    // A run_tests variable still present at start-up is what marks a run as interrupted; its value
    // does not show up in the expected text.
    QTest::newRow("interrupted") << QByteArray("run_tests=0,2\n") << false << QStringList{interrupted} << false;
    QTest::newRow("new results") << QByteArray() << true << QStringList() << true;
    // With everything set at once, the error box comes first, the interrupted box second, and the
    // new results are still promoted and shown.
    QTest::newRow("all three") << QByteArray("run_tests=1\nservice_test_error=4\n") << true
                               << QStringList{failed + "the results could not be written", interrupted} << true;
}

void TestServiceTests::startupChecks()
{
    QFETCH(QByteArray, env);
    QFETCH(bool, pending);
    QFETCH(QStringList, boxes);
    QFETCH(bool, dialog);
    ServiceTestFixture f("serial=QYR-0042\n" + env);
    QVERIFY(f.envOk);
    KitFixture kit;
    kit.show();
    f.writeDefinitions({ServiceTestFixture::def("a")});
    // An old bundle exists in every row, so the rows that expect no dialog also prove that old
    // results alone do not open one.
    f.writeBundle("last", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("old", 0)}}});
    if (pending)
        f.writeBundle("pending", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("new", 0)}}});
    Watchdog watchdog(20000);
    // Has to exist before showStartupDialogs(), because the boxes are counted as soon as that call
    // returns.
    BoxAnswerer answerer;
    ServiceTestManager manager(&kit.window);
    // The checks ran in the constructor: both variables are gone already.
    QVERIFY(!f.envMentions("run_tests"));
    QVERIFY(!f.envMentions("service_test_error"));
    QPointer<ServiceTestResultDialog> shown = manager.showStartupDialogs();
    QCOMPARE(answerer.seen.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(answerer.seen[i].contains(boxes[i]), qPrintable(answerer.seen[i]));
    QCOMPARE(bool(shown), dialog);
    const QString last = f.root.file("/home/dunlith/service-test/last/result.json");
    // With a pending bundle, "last" must now hold the new results; without one it must still hold
    // the old. The single comparison with the pending flag covers both.
    QCOMPARE(QString(f.root.readFile("/home/dunlith/service-test/last/result.json")).contains("\"new\""), pending);
    QVERIFY(!QFileInfo::exists(f.root.file("/home/dunlith/service-test/pending")));
    if (shown) {
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->results().first().id, QString("new"));
        shown->close();
    }
    // Each report once per start.
    QVERIFY(!manager.showStartupDialogs());
    // The list of seen boxes keeps growing over the test, so an unchanged size means the second
    // call raised none.
    QCOMPARE(answerer.seen.size(), boxes.size());
    QVERIFY(QFileInfo::exists(last));
}

// The old bundle stays until the new one has its name: a pending bundle
// that cannot be moved (here a mount point, which the kernel will not
// rename) leaves the last results as they were, and the next start tries
// again.
void TestServiceTests::failedPromotionKeepsTheLastBundle()
{
    QUELLMAR_REQUIRE_PEER(m_Namespace, "no mount namespace: " + m_NamespaceWhy);
    ServiceTestFixture f;
    KitFixture kit;
    LogCapture log;
    f.writeDefinitions({ServiceTestFixture::def("a")});
    f.writeBundle("last", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("old", 0)}}});
    const QString pending = f.root.file("/home/dunlith/service-test/pending");
    QVERIFY(QDir().mkpath(pending));
    // Mounted before the bundle is written: a mount hides whatever the directory already held, so
    // files written earlier would vanish from view.
    QVERIFY(mount("tmpfs", QFile::encodeName(pending).constData(), "tmpfs", 0, "size=64k") == 0);
    f.writeBundle("pending", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("new", 0)}}});
    {
        // Promotion is tried in the constructor, so by the next line it has already failed, and
        // with nothing new to report no dialog may come.
        ServiceTestManager manager(&kit.window);
        QVERIFY(!manager.showStartupDialogs());
    }
    QVERIFY(log.contains("Failed to promote service-test results from /home/dunlith/service-test/pending"));
    QVERIFY(f.root.readFile("/home/dunlith/service-test/last/result.json").contains("\"old\""));
    // No set-aside copy may remain after the failure, or the next start would find both "last" and
    // "last.previous".
    QVERIFY(!QFileInfo::exists(f.root.file("/home/dunlith/service-test/last.previous")));
    // The new results must survive in "pending", since that is what a later start would promote.
    QVERIFY(QFileInfo::exists(pending + "/result.json"));
    // A directory that is a mount point cannot be removed, so the tmpfs has to go before the
    // test's directory tree can be cleared.
    QVERIFY(umount(QFile::encodeName(pending).constData()) == 0);
}

// A start that ended between setting the old bundle aside and moving the
// new one in: the next start puts the old one back.
void TestServiceTests::setAsideBundleIsRestored()
{
    ServiceTestFixture f;
    KitFixture kit;
    f.writeDefinitions({ServiceTestFixture::def("a")});
    // Neither "last" nor "pending" is written, which is the state between the two renames. The
    // restored bundle is not new, so no dialog is expected for it.
    f.writeBundle("last.previous", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("old", 0)}}});
    ServiceTestManager manager(&kit.window);
    QVERIFY(!manager.showStartupDialogs());
    QVERIFY(f.root.readFile("/home/dunlith/service-test/last/result.json").contains("\"old\""));
    QVERIFY(!QFileInfo::exists(f.root.file("/home/dunlith/service-test/last.previous")));
}

void TestServiceTests::selectionStartsCheckedOutsideDebugMode()
{
    ServiceTestFixture f;
    KitFixture kit;
    f.writeDefinitions({ServiceTestFixture::def("a", {{"default", true}}), ServiceTestFixture::def("b"),
                        ServiceTestFixture::def("hidden", {{"mfsOnly", true}, {"default", true}})});
    {
        LogCapture log;
        ServiceTestDialog dialog(&kit.window);
        // The dialog lives on the stack. With WA_DeleteOnClose set, closing it would make Qt
        // delete an object that was never allocated with new.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        // Without the setting every listed test starts ticked, even "b", which has no default
        // flag. The mfsOnly entry gets no box although its default is true.
        QCOMPARE(checkedLabels(dialog), (QStringList{"Test a", "Test b"}));
        QVERIFY(log.contains("DebugMode setting not found; defaulting to selecting all tests"));
        QCOMPARE(dialog.descriptionLabel()->text(), QString("About a"));
        QCOMPARE(dialog.buildIndicesCsv(), QString("0,1"));
    }
    TestSetting* debug = new TestSetting("DebugMode", 1, 0, 1, 1);
    QVERIFY(f.settings->addSetting(debug));
    // A second dialog is built because the first one chose its ticks before the setting existed.
    // Now the default flag decides, and only "a" starts ticked.
    ServiceTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(checkedLabels(dialog), QStringList{"Test a"});
    // The description follows the focus.
    kit.show();
    // The kit window and the dialog are shown first because a widget in a hidden window does not
    // receive focus.
    dialog.show();
    dialog.checkBoxes()[1]->setFocus();
    QTRY_COMPARE(dialog.descriptionLabel()->text(), QString("About b"));
}

void TestServiceTests::requiredTestsAreForcedOneLevelPerPass()
{
    ServiceTestFixture f;
    KitFixture kit;
    // With DebugMode on and no default flags, nothing starts ticked, so each forced box below
    // results from a toggle made here.
    QVERIFY(f.settings->addSetting(new TestSetting("DebugMode", 1, 0, 1, 1)));
    // A chain: "a" needs "b", and "b" needs "c". The id "nobody" matches no definition and must
    // simply have no effect.
    f.writeDefinitions({ServiceTestFixture::def("a", {{"requires", QJsonArray{"b", "nobody"}}}),
                        ServiceTestFixture::def("b", {{"requires", QJsonArray{"c"}}}), ServiceTestFixture::def("c"),
                        ServiceTestFixture::def("d")});
    ServiceTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(checkedLabels(dialog), QStringList());
    dialog.checkBoxes()[0]->setChecked(true);
    // "c" is still free although "b" is now ticked: one pass forces only what was required by the
    // boxes ticked when it began.
    QCOMPARE(checkedLabels(dialog), (QStringList{"Test a", "Test b (forced)"}));
    dialog.checkBoxes()[3]->setChecked(true); // any toggle is the next pass
    QCOMPARE(checkedLabels(dialog), (QStringList{"Test a", "Test b (forced)", "Test c (forced)", "Test d"}));
    // Forced boxes are disabled but still count as selected, so their positions are part of the
    // list.
    QCOMPARE(dialog.buildIndicesCsv(), QString("0,1,2,3"));
    dialog.checkBoxes()[0]->setChecked(false);
    // B is free again and stays checked; C stays forced while B is checked.
    QCOMPARE(checkedLabels(dialog), (QStringList{"Test b", "Test c (forced)", "Test d"}));
}

void TestServiceTests::runHandsTheSelectionToTheMaintenanceImage()
{
    ServiceTestFixture f;
    QVERIFY(f.envOk);
    KitFixture kit;
    kit.show();
    // The positions are a=0, hidden=1, b=2, two empty objects at 3 and 4, and c=5. DebugMode is
    // absent, so all the visible tests are ticked and the list handed over must read 0,2,5, with
    // the gaps kept.
    f.writeDefinitions({ServiceTestFixture::def("a"), ServiceTestFixture::def("hidden", {{"mfsOnly", true}}),
                        ServiceTestFixture::def("b"), QJsonObject(), QJsonObject(), ServiceTestFixture::def("c")});
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    answerer.answers = {StaticMessageBox::Yes};
    // Allocated with new and held in a QPointer, which turns null if the dialog deletes itself on
    // closing; the delete at the end is then harmless.
    QPointer<ServiceTestDialog> dialog = new ServiceTestDialog(&kit.window);
    dialog->show();
    // From the keypad: Select on "Run Tests".
    dialog->runButton()->setFocus();
    QTest::keyClick(dialog->runButton(), Qt::Key_Return);
    QTRY_VERIFY(answerer.saw("The system will reboot into maintenance and run the selected tests."));
    QVERIFY(f.envHas("boot_maint=1"));
    QVERIFY(f.envHas("run_tests=0,2,5"));
    // The whole call list is compared, so the reboot must be requested exactly once and nothing
    // else may go through sudo.
    QTRY_COMPARE(f.root.fakeCalls("sudo"), QStringList{"/sbin/reboot"});
    delete dialog;
    // The instance is global to the process, so it is cleared here to keep it from carrying over
    // into the tests that follow.
    SigHandler::setInstance(nullptr);
}

void TestServiceTests::runWithoutSelectionOrConfirmationWritesNothing()
{
    ServiceTestFixture f;
    QVERIFY(f.envOk);
    KitFixture kit;
    // Makes only "b" start ticked, so clearing that one box later leaves an empty selection.
    QVERIFY(f.settings->addSetting(new TestSetting("DebugMode", 1, 0, 1, 1)));
    f.writeDefinitions({ServiceTestFixture::def("a"), ServiceTestFixture::def("b", {{"default", true}})});
    Watchdog watchdog(20000);
    BoxAnswerer answerer;
    ServiceTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    answerer.answers = {StaticMessageBox::No};
    dialog.runButton()->click();
    QVERIFY(answerer.saw("Run Service Tests"));
    dialog.checkBoxes()[1]->setChecked(false);
    dialog.runButton()->click();
    QVERIFY(answerer.saw("No tests selected."));
    // One box per click: the confirmation answered with No, then the refusal. An empty selection
    // must not lead to a confirmation too.
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(!f.envMentions("boot_maint"));
    QVERIFY(!f.envMentions("run_tests"));
    QVERIFY(f.root.fakeCalls("sudo").isEmpty());
}

void TestServiceTests::lastResultsButtonFollowsTheBundle()
{
    ServiceTestFixture f;
    KitFixture kit;
    kit.show();
    f.writeDefinitions({ServiceTestFixture::def("a")});
    {
        ServiceTestDialog dialog(&kit.window);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.show();
        // isHidden() tells whether the button itself was hidden, whereas isVisible() also depends
        // on its parents being shown.
        QVERIFY(dialog.showResultsButton()->isHidden());
    }
    // Written before the second dialog is built, whose button is expected to be available from the
    // start.
    f.writeBundle("last", QJsonObject{{"tests", QJsonArray{ServiceTestFixture::test("a", 1)}}});
    QPointer<ServiceTestDialog> dialog = new ServiceTestDialog(&kit.window);
    dialog->show();
    QVERIFY(!dialog->showResultsButton()->isHidden());
    dialog->showResultsButton()->setFocus();
    QTest::keyClick(dialog->showResultsButton(), Qt::Key_Return);
    // The result dialog is looked up below the main window, so it has to be parented somewhere in
    // that tree to be found.
    QPointer<ServiceTestResultDialog> results = kit.window.findChild<ServiceTestResultDialog*>();
    QVERIFY(results);
    QTRY_VERIFY(results->isVisible());
    QCOMPARE(results->results().first().label, QString("Test a")); // the definition's label
    // Back on the result dialog returns the focus to the button.
    QTest::keyClick(results, Qt::Key_Escape);
    // The QPointer turns null only when the object is destroyed, so this proves that Escape
    // deletes the dialog and does not merely hide it.
    QTRY_VERIFY(!results);
    QTRY_COMPARE(QApplication::focusWidget(), dialog->showResultsButton());
    delete dialog;
}

void TestServiceTests::missingDefinitionsMakeAnErrorDialog()
{
    ServiceTestFixture f;
    KitFixture kit;
    QFile::remove(f.root.file("/usr/share/quellmar/resources/json/serviceTests.json"));
    ServiceTestDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(dialog.checkBoxes().isEmpty());
    // Without definitions there is no run button at all, so callers of runButton() have to expect
    // null.
    QVERIFY(!dialog.runButton());
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    // The dialog puts its own heading above the loader's error text, so the message must name the
    // absent file, by its path without the test root.
    QVERIFY(texts.contains("Service test definitions unavailable.\nFile not found: "
                           "/usr/share/quellmar/resources/json/serviceTests.json"));
    QVERIFY(kit.sounds.beeps.contains("critical"));
}

QUELLMAR_PEER_TEST_MAIN(TestServiceTests)
#include "tst_servicetests.moc"
