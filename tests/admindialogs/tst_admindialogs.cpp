// The administration dialogs driven from the keypad: the reset column asks
// before it acts, the boot-environment page writes what changed through
// Debian's fw_setenv on a file-backed environment, the system information
// rows, the first-start welcome through Apply, the tutorial page with the
// variant's picture, and the restore list.
#include "BoxAnswerer.h"
#include "FakeModelHost.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "OutsideText.h"
#include "UpdateFixture.h"

#include "admindialogs/ResetDialog.h"
#include "admindialogs/RestoreDialog.h"
#include "admindialogs/SystemInfoDialog.h"
#include "admindialogs/UBootEnvDialog.h"
#include "admindialogs/WelcomeDialog.h"
#include "admindialogs/WelcomeTutorialDialog.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "input/Notices.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "settings/StringSettingsObject.h"
#include "settingsdialogs/ClockSettingsDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "workflows/WorkflowManager.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Collects the captions in findChildren order, which follows the object tree and not the screen
// position, so a test that compares the whole list also fixes the order in which the buttons are
// made. It asks isHidden() and not isVisible(), because the children of a dialog that was never
// shown are not visible yet, and some tests read the captions before any show().
QStringList buttonTexts(QWidget* dialog)
{
    QStringList texts;
    for (BasePushButton* b : dialog->findChildren<BasePushButton*>())
        if (!b->isHidden() && b->text() != "Back")
            texts << b->text();
    return texts;
}

// Takes the first exact match, hidden buttons included, and returns null when there is none. The
// callers use the result unchecked, so ask only for a caption that the dialog is known to have.
BasePushButton* button(QWidget* dialog, const QString& text)
{
    for (BasePushButton* b : dialog->findChildren<BasePushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The key goes to the given widget, whether or not it holds the focus. Tests of the focus order
// must therefore pass QApplication::focusWidget() themselves.
void press(QWidget* target, int key)
{
    QTest::keyClick(target, Qt::Key(key));
}

} // namespace

// Qt Test runs the private slots in the order declared here. Each test builds an UpdateFixture and
// then a KitFixture, so the window goes before the services and files beneath it, and a dialog
// declared later on the stack goes before its parent window.
class TestAdminDialogs : public QObject {
    Q_OBJECT

private slots:
    void resetAsksBeforeEveryReset();
    void resetSelectTwiceResetsNothing();
    void resetOffersWorkflowsWithData();
    void bootEnvWritesOnlyWhatChanged();
    // Qt Test pairs this with bootEnvRefuses() by the "_data" suffix and runs that test once for
    // each row. Renaming one without the other leaves the QFETCH calls without data.
    void bootEnvRefuses_data();
    void bootEnvRefuses();
    void systemInfoRows();
    void systemInfoShowsAProbesVersionAsText();
    void welcomeOnlyWhenDue();
    void welcomeApplyReportsChoices();
    void welcomeFromTheKeypad_data();
    void welcomeFromTheKeypad();
    void tutorialShowsVariantPicture();
    void tutorialWithoutPictureIsAnError();
    void restoreListsBackupsNewestFirst();
    void restoreRefusesWithoutChoice();
};

void TestAdminDialogs::resetAsksBeforeEveryReset()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    f.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\":[\"Default\"]}");
    BoxAnswerer boxes;
    // One No for each of the two questions that the test raises.
    boxes.answers = {StaticMessageBox::No, StaticMessageBox::No};
    QPointer<ResetDialog> dialog = new ResetDialog(&kit.window);
    dialog->show();
    QCOMPARE(buttonTexts(dialog), (QStringList{"Reset All Settings", "Reset Scan Settings", "Reset System"}));
    // Select on the button that holds the focus when the dialog opens.
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first);
    QCOMPARE(qobject_cast<BasePushButton*>(first)->text(), QString("Reset All Settings"));
    press(first, Qt::Key_Return);
    // Polls while events are processed, as the question need not be open by the time the key press
    // returns.
    QTRY_VERIFY(boxes.saw("This resets the settings of every user to their defaults"));
    // The QPointer turns null if the dialog deletes itself, so this also catches a No that closes
    // the dialog.
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(QFile::exists(f.root.file("/home/dunlith/users/users.json")));
    // A reset that goes through restarts the program with systemctl, so an empty call list shows
    // that none was set off.
    QVERIFY(f.root.fakeCalls("systemctl").isEmpty());

    press(button(dialog, "Reset Scan Settings"), Qt::Key_Return);
    QTRY_VERIFY(boxes.saw("This will reset all scan settings to defaults and remove your customizations."));
    QVERIFY(dialog && dialog->isVisible());
}

// A double press of Select must do no harm: the first press opens the question and the second
// lands on its focused button. That button has to be No, so no answer is chosen in advance here,
// only "press what has the focus".
void TestAdminDialogs::resetSelectTwiceResetsNothing()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    f.root.writeFile("/home/dunlith/users/users.json", "{\"userNames\":[\"Default\"]}");
    // The second Select goes to whatever holds the focus in the question.
    BoxAnswerer boxes(BoxAnswerer::Keys);
    boxes.answers = {BoxAnswerer::Focused};
    QPointer<ResetDialog> dialog = new ResetDialog(&kit.window);
    dialog->show();
    press(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(boxes.openedOn, QStringList{"No"});
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(QFile::exists(f.root.file("/home/dunlith/users/users.json")));
    QVERIFY(f.root.fakeCalls("systemctl").isEmpty());
    delete dialog;
}

void TestAdminDialogs::resetOffersWorkflowsWithData()
{
    UpdateFixture f;
    KitFixture kit;
    WorkflowManager workflows;
    // Set before the dialog is constructed, because the captions are compared straight after
    // construction, without a show() or an event loop in between.
    f.services.setWorkflowManager(&workflows);
    // The two lambdas below hold this flag and the counter by reference, so the test can change
    // the answer about stored data and count the purges from outside.
    bool hasData = true;
    int purges = 0;
    workflows.registerResetInfo(Quellmar::WorkflowId::BeefWorkflow,
                                {"Reset Dudav Workflow", "Sure?", "Failed.", [&hasData] { return hasData; },
                                 [&purges] { return ++purges > 0; }});
    workflows.registerResetInfo(Quellmar::WorkflowId::Palvek, {}); // an empty record is not kept
    ResetDialog dialog(&kit.window);
    // The dialog lives on the stack. If closing it also deleted it, the object would be destroyed
    // a second time at the end of the scope. The other stack dialogs in these tests switch the
    // attribute off for the same reason.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    // The workflow's entry comes between the built-in resets, ahead of "Reset System". The empty
    // Palvek record adds no button.
    QCOMPARE(buttonTexts(&dialog),
             (QStringList{"Reset All Settings", "Reset Scan Settings", "Reset Dudav Workflow", "Reset System"}));
    BoxAnswerer boxes;
    boxes.answers = {StaticMessageBox::No};
    button(&dialog, "Reset Dudav Workflow")->click();
    QVERIFY(boxes.saw("Sure?"));
    QCOMPARE(purges, 0);
    // The same button again, now with Yes. The purge lambda returns true from its first call on
    // (++purges gives 1, and 1 > 0), so this is the success path, which ends in a restart of the
    // service.
    boxes.answers = {StaticMessageBox::Yes};
    button(&dialog, "Reset Dudav Workflow")->click();
    QCOMPARE(purges, 1);
    QTRY_COMPARE(f.root.fakeCalls("systemctl"), QStringList{"restart quellmar"});
    hasData = false;
    // A second dialog is built after the flag has changed. With no stored data the workflow's
    // button is left out, and of the four captions three remain.
    ResetDialog without(&kit.window);
    without.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(buttonTexts(&without).size(), 3);
}

void TestAdminDialogs::bootEnvWritesOnlyWhatChanged()
{
    UpdateFixture f("serial=QYR-0042\nstatic_gateway=10.0.0.1\n");
    QVERIFY(f.envOk);
    KitFixture kit;
    BoxAnswerer boxes;
    UBootEnvDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    // The environment given above has no model_id, so LITE is what the page shows for a missing
    // one.
    QCOMPARE(dialog.modelCombo()->currentText(), QString("LITE"));
    QCOMPARE(dialog.ipModeToggle()->getPosValue(), 1); // the gateway alone makes it static
    QCOMPARE(dialog.staticIpEdit()->text(), QString());
    // The spaces are trimmed before the serial is stored: the environment must still hold exactly
    // "serial=QYR-0042" after Apply.
    dialog.serialEdit()->setText("  QYR-0042  ");
    dialog.modelCombo()->setCurrentIndex(1); // PRO
    dialog.applyButton()->click();
    QStringList env = f.envDump();
    QVERIFY(env.contains("model_id=PRO"));
    // Nothing on the page was set for lcd_en here; it comes with the choice of PRO.
    QVERIFY(env.contains("lcd_en=1"));
    QVERIFY(env.contains("serial=QYR-0042"));
    // The report lists unchanged variables too, and shows one without a value as "<cleared>". The
    // static address was never set, so it appears that way although the gateway has a value.
    QVERIFY(boxes.saw("Current environment:\nmodel_id=PRO\nserial=QYR-0042\nlcd_en=1\nstatic_ip=<cleared>\n"
                      "static_gateway=10.0.0.1"));

    // DHCP clears both editors; Apply removes the address variables.
    dialog.ipModeToggle()->setTogglePosition(0);
    QCOMPARE(dialog.staticIpEdit()->isEnabled(), false);
    dialog.applyButton()->click();
    env = f.envDump();
    // Searching the joined dump for the bare name finds the variable with any value, even an empty
    // one, so this proves that it was removed and not just blanked.
    QVERIFY(!env.join('\n').contains("static_gateway"));
    QVERIFY(boxes.saw("static_gateway=<cleared>"));
}

void TestAdminDialogs::bootEnvRefuses_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");
    // Three spaces and not an empty string: the serial has to be trimmed before it is checked for
    // being empty.
    QTest::newRow("empty serial") << "   "
                                  << ""
                                  << "Serial number cannot be empty.";
    QTest::newRow("octet above 255") << "S1"
                                     << "192.168.1.256"
                                     << "Invalid IP address '192.168.1.256'.";
    // Read as a number, 010 is within 0 to 255, so only a check of the written form refuses it.
    // Some parsers take a leading zero as octal, which would make this 8.0.0.1.
    QTest::newRow("three digits from 0") << "S1"
                                         << "010.0.0.1"
                                         << "Invalid IP address '010.0.0.1'.";
    // Some address parsers accept a short form such as 1.2.3 and fill in the rest; the page
    // insists on four parts.
    QTest::newRow("three parts") << "S1"
                                 << "1.2.3"
                                 << "Invalid IP address '1.2.3'.";
}

void TestAdminDialogs::bootEnvRefuses()
{
    QFETCH(QString, serial);
    QFETCH(QString, address);
    QFETCH(QString, text);
    UpdateFixture f("model_id=PRO\n");
    KitFixture kit;
    BoxAnswerer boxes;
    UBootEnvDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    // The whole environment is compared afterwards, so a refusal that had already written one of
    // the other variables would fail too.
    const QStringList before = f.envDump();
    dialog.serialEdit()->setText(serial);
    // The toggle goes to static before the address is typed, since the DHCP position disables the
    // address editor and clears it.
    dialog.ipModeToggle()->setTogglePosition(1);
    dialog.staticIpEdit()->setText(address);
    dialog.applyButton()->click();
    QVERIFY2(boxes.saw(text), qPrintable(boxes.seen.join("; ")));
    QCOMPARE(f.envDump(), before);
}

void TestAdminDialogs::systemInfoRows()
{
    UpdateFixture f;
    KitFixture kit;
    SystemInfoDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(dialog.rowValue("Firmware Version:"), QString("2.8.1"));
    QCOMPARE(dialog.rowValue("Wi-Fi Daemon:"), QString("N/A")); // no Wi-Fi manager
    QCOMPARE(dialog.rowValue("Total Runtime:"), QString("0000h 00m 00s")); // no run-time counter
    QVERIFY(dialog.dataPolicyButton()); // not accepted yet
    Settings::Instance()->set("DataPolicy", 1, true);
    // The policy button is looked for on a new dialog, constructed after the acceptance was
    // stored.
    SystemInfoDialog accepted(&kit.window);
    accepted.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(!accepted.dataPolicyButton());
}

// The probe's package names its Lua version with markup: the system
// information's row shows it as its characters.
void TestAdminDialogs::systemInfoShowsAProbesVersionAsText()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    for (const QString& markup : OutsideText::c_Markups) {
        // As the device's environment fills it from the probe.
        auto* version = qobject_cast<VersionSetting*>(Settings::Instance()->getSetting(SettingName::LuaVersion));
        QVERIFY(version);
        version->setText(markup);
        SystemInfoDialog dialog(&kit.window);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.show();
        // The dialog must really be on the screen before its display is judged. Equal text in the
        // row proves little by itself, since a Qt label that renders markup still returns the
        // markup as its text; hence the second check, where an empty string means nothing was
        // misread.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.rowValue("Lua Version:"), markup);
        QCOMPARE(OutsideText::misread(&dialog, markup), QString());
    }
}

void TestAdminDialogs::welcomeOnlyWhenDue()
{
    UpdateFixture f("serial=1\n");
    KitFixture kit;
    // The factory returns a dialog that the test has to delete, or null when no welcome is due.
    // The scoped pointer deletes it before its parent window goes.
    QScopedPointer<WelcomeDialog> dialog(WelcomeDialog::createWelcomeDialog(&kit.window));
    QVERIFY(dialog);
    // Accepts the title from the window title or, if that is empty, from the first label. It ends
    // in UNKNOWN because neither the environment text nor this test names a model.
    QCOMPARE(dialog->windowTitle().isEmpty() ? dialog->findChild<QLabel*>()->text() : dialog->windowTitle(),
             QString("Welcome DUNLITH QYR UNKNOWN"));
    Settings::Instance()->set("ShowWelcomeDialog", 0, true);
    QVERIFY(!WelcomeDialog::createWelcomeDialog(&kit.window));
}

void TestAdminDialogs::welcomeApplyReportsChoices()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    BoxAnswerer boxes;
    QPointer<WelcomeDialog> dialog = WelcomeDialog::createWelcomeDialog(&kit.window);
    QVERIFY(dialog);
    // This is the dialog's own signal with two flags, which hides QDialog::done(int). The first
    // flag tells whether the country was confirmed, the second whether the data policy was
    // accepted.
    QSignalSpy done(dialog.data(), &WelcomeDialog::done);
    dialog->open();
    QVERIFY(!dialog->applyButton()->isEnabled());
    // A plain QDialog closes on Escape. The welcome must stay open on these keys until Apply has
    // gone through.
    for (int key : {Qt::Key_Escape, Qt::Key_F1, Qt::Key_F5, Qt::Key_F12})
        press(dialog, key);
    QVERIFY(dialog && dialog->isVisible());

    // Declining, then No to the opt-out question: the dialog stays.
    emit dialog->privacyNotice()->accepted(false);
    // Declining is an answer as well: Apply waits for a decision on the notice, not for consent.
    QVERIFY(dialog->applyButton()->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), dialog->applyButton());
    boxes.answers = {StaticMessageBox::No};
    press(dialog->applyButton(), Qt::Key_Return);
    QVERIFY(boxes.saw("Opting out of the Trevanne Data Policy will disable all AI features."));
    QVERIFY(dialog);
    // The setting is still 1, so a welcome that was not completed is due again at the next start.
    QCOMPARE(Settings::Instance()->get("ShowWelcomeDialog").toInt(), 1);

    // Accepting, then the country question once.
    emit dialog->privacyNotice()->accepted(true);
    // Read while the dialog still exists. Without a country field there is no country to confirm,
    // and the first flag of done is then expected to be false.
    const bool hasCountry = dialog->findChild<QObject*>("CountryCode") != nullptr;
    boxes.answers = {StaticMessageBox::Yes};
    press(dialog->applyButton(), Qt::Key_Return);
    QTRY_VERIFY(!dialog);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), hasCountry);
    QCOMPARE(done.first().at(1).toBool(), true);
    QCOMPARE(Settings::Instance()->get("ShowWelcomeDialog").toInt(), 0);
}

void TestAdminDialogs::welcomeFromTheKeypad_data()
{
    // The key that goes from the country question's No to its Yes: the
    // Pro's Left; the Lite has Up and Down only (its gain keys are no arrows
    // while the welcome steps run).
    QTest::addColumn<int>("towardsYes");
    QTest::newRow("pro") << int(Qt::Key_Left);
    QTest::newRow("lite") << int(Qt::Key_Up);
}

// Walks the whole welcome with key presses alone, each sent to the widget that holds the focus, so
// a field that cannot be reached or left by keypad makes the test fail. Both rows take the same
// path and differ only in the key that moves from No to Yes.
void TestAdminDialogs::welcomeFromTheKeypad()
{
    QFETCH(int, towardsYes);
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    // The clinic name as the miscellaneous catalogue ships it: the page's first row.
    Settings::Instance()->addSetting(
        new StringSettingsObject("ClinicName", "", 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_ALWAYS));
    QPointer<WelcomeDialog> dialog = WelcomeDialog::createWelcomeDialog(&kit.window);
    QVERIFY(dialog);
    // The editor exists only if the ClinicName setting is there, which is why the setting is added
    // before the dialog is created.
    QVERIFY(dialog->clinicNameEdit());
    QSignalSpy done(dialog.data(), &WelcomeDialog::done);
    dialog->open();
    QTRY_COMPARE(QApplication::focusWidget(), dialog->clinicNameEdit());
    auto focused = [] { return QApplication::focusWidget(); };
    ClockSettingsDialog* clock = dialog->clockPage();
    PrivacyNotice* notice = dialog->privacyNotice();
    QAbstractButton* agree = notice->agreeBox();

    // Down only, one press at a time, until the agree box holds the focus:
    // on the way every field of the clock page, the zone list still waiting
    // for a choice among them, then the notice scrolled to its end.
    QCOMPARE(clock->timeZoneBox()->currentText(), QString(ClockSettingsDialog::c_ChooseZone));
    // Holds each widget once, in the order in which it first got the focus. Presses that only
    // scroll the notice or move inside a field add nothing.
    QList<QWidget*> passed;
    // The limit of 300 presses turns a focus chain that never reaches the box into a failed
    // comparison below instead of an endless loop.
    for (int i = 0; i < 300 && focused() != agree; ++i) {
        press(focused(), Qt::Key_Down);
        if (!passed.contains(focused()))
            passed << focused();
    }
    QCOMPARE(focused(), agree);
    QVERIFY(notice->wasRead());
    const QList<QWidget*> fields{clock->findChild<QWidget*>("CountryCode"),
                                 clock->timeZoneBox(),
                                 clock->dateEdit(),
                                 clock->timeEdit(),
                                 notice->getNoticeEdit(),
                                 agree};
    // Each field must come later in the list than the one before it, with other widgets allowed in
    // between: positions 0, 2, 3 pass, while 2, 1 fail. A field that was never reached has
    // position -1 and fails too, even as the first, because -1 is not greater than the starting
    // -1.
    int at = -1;
    for (QWidget* field : fields) {
        QVERIFY2(passed.indexOf(field) > at, qPrintable(field->objectName()));
        at = passed.indexOf(field);
    }

    // One Down too many goes on to the opt-out box and round to the top
    // (Apply is not yet to be had); Up from there comes straight back.
    press(focused(), Qt::Key_Down);
    QCOMPARE(focused(), notice->optOutBox());
    press(focused(), Qt::Key_Down);
    QCOMPARE(focused(), dialog->clinicNameEdit());
    press(focused(), Qt::Key_Up);
    QCOMPARE(focused(), notice->optOutBox());
    press(focused(), Qt::Key_Up);
    QCOMPARE(focused(), agree);

    // Select ticks the box and goes to Apply; Select presses it.
    press(focused(), Qt::Key_Return);
    QVERIFY(agree->isChecked());
    QTRY_COMPARE(focused(), dialog->applyButton());
    // The country question opens on No; one key to Yes and Select.
    QStringList lit;
    // The country question may hold up the key press that opens it until it is answered, so the
    // answer has to come from a timer that was started beforehand.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Until the question opens, the active modal widget is null or the welcome dialog itself;
        // both mean waiting for the next tick.
        if (!box || box == dialog)
            return;
        // Stopped before any key is sent, since events processed during the presses could
        // otherwise run this handler again on the same box.
        answer.stop();
        QApplication::setActiveWindow(box);
        auto litText = [box] {
            // The focus is read from the box itself. If something other than a button has it, the
            // text is empty and the comparison with "No" and "Yes" fails.
            auto* button = qobject_cast<QAbstractButton*>(box->focusWidget());
            return button ? button->text() : QString();
        };
        lit << litText();
        press(box->focusWidget(), towardsYes);
        lit << litText();
        press(box->focusWidget(), Qt::Key_Return);
    });
    answer.start();
    press(focused(), Qt::Key_Return);
    QTRY_VERIFY(!dialog);
    // The first entry was taken before the direction key and the second after it, so the question
    // opened on No and a single press reached Yes.
    QCOMPARE(lit, (QStringList{"No", "Yes"}));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), true);
    QCOMPARE(done.first().at(1).toBool(), true);
    QCOMPARE(Settings::Instance()->get("ShowWelcomeDialog").toInt(), 0);
    QCOMPARE(Settings::Instance()->get("DataPolicy").toInt(), 1);
}

void TestAdminDialogs::tutorialShowsVariantPicture()
{
    UpdateFixture f;
    KitFixture kit;
    kit.show();
    FakeModelHost host;
    QyrLiteModel model(&host);
    // The dialog takes its picture from the current model, so the model is set before the dialog
    // is constructed.
    f.services.setModel(&model);
    // The shipped welcome page and the variant's shipped picture.
    QPointer<WelcomeTutorialDialog> dialog = new WelcomeTutorialDialog(&kit.window);
    QVERIFY(dialog->pageView());
    QVERIFY(dialog->pageView()->toHtml().contains("lite/UnitPicture.png"));
    // The placeholder in the shipped page must be replaced, not merely followed by the picture's
    // path.
    QVERIFY(!dialog->pageView()->toHtml().contains("MODEL_IMAGE"));
    // With focus refused by the page, the keypad starts on the start button and Select works at
    // once.
    QCOMPARE(dialog->pageView()->focusPolicy(), Qt::NoFocus);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    dialog->open();
    QTRY_COMPARE(QApplication::focusWidget(), dialog->startButton());
    press(dialog->startButton(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    // The window would delete the dialog only after the model and its host, which are declared
    // later and so are destroyed first. Deleting through the QPointer does no harm if the dialog
    // has already gone.
    delete dialog;
}

void TestAdminDialogs::tutorialWithoutPictureIsAnError()
{
    UpdateFixture f;
    KitFixture kit;
    FakeModelHost host;
    QyrProModel model(&host);
    f.services.setModel(&model);
    QFile::remove(f.root.file("/usr/share/quellmar/resources/help/images/pro/UnitPicture.png"));
    // Starts before the dialog is constructed, because the missing picture is reported from the
    // constructor. The logged path is the device's own, without the test root in front.
    LogCapture log;
    WelcomeTutorialDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(!dialog.pageView());
    QVERIFY(!dialog.startButton());
    QVERIFY(
        log.contains("Welcome device image not found: /usr/share/quellmar/resources/help/images/pro/UnitPicture.png"));
    QVERIFY(kit.sounds.beeps.contains("critical"));
}

void TestAdminDialogs::restoreListsBackupsNewestFirst()
{
    UpdateFixture f;
    KitFixture kit;
    const QString dir = "/run/media/sda1/";
    f.root.writeFile(dir + "backup_1.zip", "a");
    {
        // Written a minute before the others.
        QFile older(f.stickFile("backup_1.zip"));
        // QFile can set a file's time only while the file is open. The minute's difference keeps
        // the order certain, as files written one right after another could carry the same time.
        QVERIFY(older.open(QIODevice::ReadWrite));
        QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // Of the four files two are listed: a plain archive and the first part of a split one. The
    // .002 part is left out because it cannot be restored by itself, and other.zip because of its
    // name.
    f.root.writeFile(dir + "backup_2.zip.001", "b");
    f.root.writeFile(dir + "backup_1.zip.002", "c");
    f.root.writeFile(dir + "other.zip", "d");
    RestoreDialog dialog(&kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(dialog.backupList());
    QStringList names;
    for (int i = 0; i < dialog.backupList()->count(); ++i)
        names << dialog.backupList()->item(i)->text();
    QCOMPARE(names, (QStringList{"backup_2.zip.001", "backup_1.zip"}));
    // Row 1 is the older archive. The row shows the bare file name, while the selection becomes
    // the full path on the stick.
    dialog.selectBackupFile(dialog.backupList()->item(1));
    QCOMPARE(dialog.selectedBackup(), f.stickFile("backup_1.zip"));
    QFile::remove(f.stickFile("backup_2.zip.001"));
    dialog.selectBackupFile(dialog.backupList()->item(0)); // gone: the choice stays
    QCOMPARE(dialog.selectedBackup(), f.stickFile("backup_1.zip"));
}

void TestAdminDialogs::restoreRefusesWithoutChoice()
{
    UpdateFixture f;
    KitFixture kit;
    f.root.writeFile("/run/media/sda1/backup_1.zip", "a");
    BoxAnswerer boxes;
    auto* dialog = new RestoreDialog(&kit.window);
    // A backup is there but no row was chosen, so the refusal shows that the dialog does not pick
    // one for the user.
    dialog->restoreButton()->click();
    QVERIFY(boxes.saw("No backup file selected"));
    QVERIFY(f.root.fakeCalls("systemctl").isEmpty());
    f.attachStick(false);
    RestoreDialog none(&kit.window);
    none.setAttribute(Qt::WA_DeleteOnClose, false);
    // Without a stick the list widget is not made at all, so callers have to expect null here and
    // not an empty list.
    QVERIFY(!none.backupList());
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for the class, as Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestAdminDialogs)
#include "tst_admindialogs.moc"
