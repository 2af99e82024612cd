// The dialogs over the running window: each the settings menu and the
// development menu open, every shipped settings page, the upload's, and
// every kind of box over a dialog, with every key and event in its loop.
#include "OutsideText.h"
#include "WindowBench.h"

#include "connectivity/IpcServer.h"

#include <QScopeGuard>

#include <tuple>

using namespace quellmar::sim;
using namespace windowbench;

namespace {
// Each kind of box over the dialog that opens it, with every global key
// and event in its loop (below).
// Which of the keys and events a case sends: Export All's progress box
// takes twice as long as the others for each, so its keys and its events
// are cases of their own.
enum class Intrusions { Every, Keys, Events };
void boxesOutliveEveryKeyAndEvent(const QString& opener, Intrusions which = Intrusions::Every);
} // namespace

namespace {

// A key or an event of the unit, sent while a box runs its loop.
struct Intrusion {
    QString name;
    std::function<void(WindowBench&, MainWindow*)> send;
    // A soft key: the box has none, so it opens no box over the box.
    bool softKey = false;
    // A key of the keypad, not an event of the unit.
    bool key = false;
};

QList<Intrusion> keysAndEvents()
{
    QList<Intrusion> all;
    // Every key of the Pro's keypad that acts whatever has the focus.
    const QList<QPair<const char*, int>> keys = {{"Patient", Quellmar::Key_Patient},
                                                 {"Review", Quellmar::Key_Review},
                                                 {"Freeze", Quellmar::Key_Freeze},
                                                 {"Save", Quellmar::Key_Save},
                                                 {"Record", Quellmar::Key_Record},
                                                 {"Caliper", Quellmar::Key_Caliper},
                                                 {"Annotate", Quellmar::Key_Annotate},
                                                 {"F1", Quellmar::Key_F1},
                                                 {"F3", Quellmar::Key_F3},
                                                 {"F4", Quellmar::Key_F4},
                                                 {"F5", Quellmar::Key_F5},
                                                 {"Triangle up", Quellmar::Key_TriangleUp},
                                                 {"Triangle down", Quellmar::Key_TriangleDn},
                                                 {"Oblong", Quellmar::Key_Oblong}};
    for (const auto& key : keys)
        all.append({QStringLiteral("the %1 key").arg(QLatin1String(key.first)),
                    [code = key.second](WindowBench&, MainWindow*) { press(code); },
                    key.second >= Quellmar::Key_F1 && key.second <= Quellmar::Key_F5, true});
    // The Patient key closes the database; the remote control's freeze
    // then leaves live scanning while the closed dialog waits for the box
    // to be deleted.
    all.append({QStringLiteral("the Patient key, then a change to Cineloop"), [](WindowBench&, MainWindow* window) {
                    press(Quellmar::Key_Patient);
                    QTest::qWait(100);
                    window->getStateMachine()->transitionTo(Quellmar::Cineloop);
                }});
    // What the remote control, the inactivity timer and the battery ask of
    // the machine: another mode, from wherever it is.
    const QList<QPair<const char*, Quellmar::SystemStateId>> modes = {{"Normal", Quellmar::Normal},
                                                                      {"Review", Quellmar::Review},
                                                                      {"Menu", Quellmar::Menu},
                                                                      {"DeepPwrDn", Quellmar::DeepPwrDn}};
    for (const auto& mode : modes)
        all.append(
            {QStringLiteral("a change to %1").arg(QLatin1String(mode.first)),
             [id = mode.second](WindowBench&, MainWindow* window) { window->getStateMachine()->transitionTo(id); }});
    all.append(
        {QStringLiteral("the stick pulled out"), [](WindowBench& bench, MainWindow*) { unplugUsbStick(bench.board); }});
    all.append({QStringLiteral("a battery step's warning"), [](WindowBench&, MainWindow* window) {
                    emit window->getServices()->getBattery()->warningRequested(QStringLiteral("Battery low"),
                                                                               Qt::yellow, Qt::black, 2000);
                }});
    return all;
}

// No, else the box's first button.
void answerNo(QDialog* box)
{
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    const auto no = std::find_if(buttons.begin(), buttons.end(),
                                 [](const QPushButton* button) { return button->text() == QLatin1String("No"); });
    if (no != buttons.end())
        (*no)->click();
    else if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->close(); // a notice without buttons (the bench's probe has no scripts)
}

// Sends the intrusion from inside the loop of the next box that shows;
// then, as a hand would a moment later, closes a menu it popped up and
// answers that box and every one after it (No, else its first button). A
// progress box ends with its job.
class Intruder : public QObject {
public:
    Intruder(WindowBench& bench, MainWindow* window, Intrusion intrusion)
        : m_Bench(bench)
        , m_Window(window)
        , m_Intrusion(std::move(intrusion))
    {
        qApp->installEventFilter(this);
        m_Hand.setInterval(300);
        connect(&m_Hand, &QTimer::timeout, this, [] {
            // A menu the intrusion popped up over the box goes first.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(widget); box && box->isVisible() &&
                    (qobject_cast<StaticMessageBox*>(box) || qobject_cast<BaseMessageBox*>(box)))
                    answerNo(box);
        });
    }
    ~Intruder() override { qApp->removeEventFilter(this); }
    bool sent = false;
    QString box;
    // The boxes shown while the first was still showing.
    int overTheBox = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog ||
            !(qobject_cast<StaticMessageBox*>(dialog) || qobject_cast<BaseMessageBox*>(dialog) ||
              qobject_cast<BaseProgressDialog*>(dialog)))
            return false;
        if (sent) {
            if (m_First && m_First->isVisible() && dialog != m_First)
                ++overTheBox;
            return false;
        }
        sent = true;
        m_First = dialog;
        box = QString::fromLatin1(dialog->metaObject()->className()) + " " + dialog->objectName();
        // The hand is ready first: the intrusion may itself wait for a box.
        QTimer::singleShot(0, this, [this] {
            m_Hand.start();
            m_Intrusion.send(m_Bench, m_Window);
        });
        return false;
    }

private:
    WindowBench& m_Bench;
    MainWindow* m_Window;
    Intrusion m_Intrusion;
    QTimer m_Hand;
    QPointer<QDialog> m_First;
};

QString labelsOf(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return widget->objectName() + ": " + texts.join(" | ");
}

// Back to live scanning from wherever the intrusion left the unit, as an
// operator would: Freeze (and the Patient key for the database) until
// Normal with no dialog shown.
bool backToLive(MainWindow* window)
{
    SystemStateMachine* fsm = window->getStateMachine();
    // What a key or an answer changes: the state, the dialog that blocks
    // live scanning, the modal widget.
    const auto scene = [&] {
        return std::make_tuple(fsm->getCurrentStateId(), NormalState::blockingDialog(window),
                               QApplication::activeModalWidget());
    };
    for (int step = 0; step < 8; ++step) {
        QTest::qWait(200);
        QApplication::setActiveWindow(window);
        if (fsm->getCurrentStateId() == Quellmar::Normal && !NormalState::blockingDialog(window))
            return true;
        // The next step once this one has shown, as a hand waits for the
        // screen: a loaded machine's answer takes longer than the pause.
        const auto before = scene();
        const auto answered = qScopeGuard([&] { (void)QTest::qWaitFor([&] { return scene() != before; }, 10000); });
        auto* box = qobject_cast<QDialog*>(NormalState::blockingDialog(window));
        if (box && (qobject_cast<StaticMessageBox*>(box) || qobject_cast<BaseMessageBox*>(box)))
            answerNo(box);
        else if (fsm->getCurrentStateId() == Quellmar::DeepPwrDn || QApplication::activeModalWidget())
            press(Quellmar::Key_Select);
        else if (fsm->getCurrentStateId() == Quellmar::Normal && shown<PatientDatabaseDialog>())
            press(Quellmar::Key_Patient);
        else
            press(Quellmar::Key_Freeze);
    }
    return fsm->getCurrentStateId() == Quellmar::Normal && !NormalState::blockingDialog(window);
}

} // namespace

// Every kind of box the Pro shows over a dialog (a blocking success box
// over the patient database's Create, the questions of its Delete and of
// Review's Delete All, the progress box of Review's Export All), each with
// every global key and every event of the unit sent inside the box's loop:
// the dialog the box was opened from and the code that waits for the box
// are still there when it returns, and the keypad brings the unit back to
// live scanning and opens the database again.
namespace {

void boxesOutliveEveryKeyAndEvent(const QString& opener, Intrusions which)
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    WindowBench bench(setUpOnThisVersion("PRO"), Lid::Open, true);
    bench.chain->start(30);
    const QString stick = bench.root.path() + "/run/media/sda1";
    QVERIFY2(bench.startShown(), bench.failure());
    MainWindow* window = bench.window();
    SystemStateMachine* fsm = bench.fsm();

    int round = 0;
    for (const Intrusion& intrusion : keysAndEvents()) {
        const QString what = intrusion.name + " in the loop of " + opener;
        ++round;
        if ((which == Intrusions::Keys && !intrusion.key) || (which == Intrusions::Events && intrusion.key))
            continue;
        fprintf(stderr, "round %d: %s\n", round, qPrintable(what));
        QVERIFY2(plugUsbStick(bench.board, stick.toStdString(), false) || QFileInfo(stick).isDir(), qPrintable(what));
        // The dialog and what the box needs, then the key that opens it.
        int boxKey = Quellmar::Key_None;
        if (opener == "create" || opener == "delete patient") {
            press(Quellmar::Key_Patient);
            PatientDatabaseDialog* database = nullptr;
            QTRY_VERIFY2((database = shown<PatientDatabaseDialog>()), qPrintable(what));
            QTRY_COMPARE(QApplication::focusWidget(), database->findChild<QWidget*>("m_Patient"));
            QVERIFY(
                typeHere(QStringLiteral("cow") + QString(QChar('a' + round % 26)) + QString(QChar('a' + round / 26))));
            if (opener == "create") {
                press(Quellmar::Key_F2);
                CreatePatientDialog* create = nullptr;
                QTRY_VERIFY2((create = database->createDialog()) && create->isVisible(), qPrintable(what));
                QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
                press(Quellmar::Key_Right);
                QVERIFY(typeHere(QStringLiteral("smith")));
                for (int step = 0; step < 6 && QApplication::focusWidget() != create->button(); ++step)
                    press(Quellmar::Key_Down);
                QCOMPARE(QApplication::focusWidget(), create->button());
                boxKey = Quellmar::Key_Select;
            } else {
                // A patient chosen first: created, then Delete asks.
                press(Quellmar::Key_F2);
                CreatePatientDialog* create = nullptr;
                QTRY_VERIFY2((create = database->createDialog()) && create->isVisible(), qPrintable(what));
                QTRY_COMPARE(QApplication::focusWidget(), create->findChild<QWidget*>("m_Patient"));
                press(Quellmar::Key_Right);
                QVERIFY(typeHere(QStringLiteral("smith")));
                for (int step = 0; step < 6 && QApplication::focusWidget() != create->button(); ++step)
                    press(Quellmar::Key_Down);
                const BoxAnswerer success;
                press(Quellmar::Key_Select);
                QTRY_VERIFY2(!database->createDialog(), qPrintable(what));
                boxKey = Quellmar::Key_F4;
            }
        } else {
            press(Quellmar::Key_Save);
            QTest::qWait(300);
            press(Quellmar::Key_Review);
            ReviewDialog* review = nullptr;
            QTRY_VERIFY2((review = shown<ReviewDialog>()), qPrintable(what));
            QTRY_VERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
            boxKey = opener == "export" ? Quellmar::Key_F2 : Quellmar::Key_F3;
        }
        Intruder intruder(bench, window, intrusion);
        press(boxKey);
        QTRY_VERIFY2(intruder.sent, qPrintable(what + ": no box came up"));
        QWidget* blocking = nullptr;
        // Export All's job asks its own questions over its progress box.
        const bool quietBox = intrusion.softKey && opener != "export";
        if (quietBox)
            QTRY_VERIFY2(!QApplication::activeModalWidget(), qPrintable(what));
        QVERIFY2(!quietBox || intruder.overTheBox == 0,
                 qPrintable(what + " (" + intruder.box + "): the soft key acted on the bar behind the box"));
        QVERIFY2(backToLive(window),
                 qPrintable(what + " (" + intruder.box + "): the keypad does not come back to live scanning; in " +
                            Quellmar::enumToString(fsm->getCurrentStateId()) + " under " +
                            ((blocking = NormalState::blockingDialog(window)) ? labelsOf(blocking) : "no dialog")));
        // Live scanning's soft keys: the bar hidden with its base list
        // alone, so F2 opens the menu (not one of the menu's dialogs over
        // live scanning), and Freeze leaves it and whatever F2 opened.
        BaseButtonBar* bar = window->getBottomButtonBar();
        QVERIFY2(!bar->isVisible() && bar->stackDepth() == 1,
                 qPrintable(QStringLiteral("%1: the bar is %2 with %3 lists in live scanning")
                                .arg(what, bar->isVisible() ? "shown" : "hidden")
                                .arg(bar->stackDepth())));
        press(Quellmar::Key_F2);
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Menu, 30000);
        press(Quellmar::Key_Freeze);
        QTRY_COMPARE_WITH_TIMEOUT(fsm->getCurrentStateId(), Quellmar::Normal, 30000);
        QTRY_VERIFY2(!NormalState::blockingDialog(window), qPrintable(what + ": Freeze left a dialog open"));
        // The keypad still reaches the database: the Patient key opens it
        // and closes it again.
        press(Quellmar::Key_Patient);
        QTRY_VERIFY2(shown<PatientDatabaseDialog>(), qPrintable(what + ": the Patient key opens nothing after it"));
        press(Quellmar::Key_Patient);
        QTRY_VERIFY2(window->findChildren<PatientDatabaseDialog*>().isEmpty(), qPrintable(what));
    }
}

} // namespace

class TestWindowDialogs : public QObject {
    Q_OBJECT

private slots:
    void settingsMenuOpensEachDialogThereIs_data();
    void settingsMenuOpensEachDialogThereIs();
    void everyShippedPageFindsItsSettings_data();
    void everyShippedPageFindsItsSettings();
    void clockPageTimeFormatAgreesWithTheTopBar();
    void uploadDialogWaitsForFreeze();
    void engineeringToolsFromTheDevelopmentMenu_data();
    void engineeringToolsFromTheDevelopmentMenu();
    void remotePairingNamesTheClientAsText();
    // One table, one test for each dialog's box: each takes a minute.
    void successBoxOverThePatientDatabaseOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("create"); }
    void questionOverThePatientDatabaseOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("delete patient"); }
    void questionOverReviewOutlivesEveryKeyAndEvent() { boxesOutliveEveryKeyAndEvent("delete files"); }
    void progressBoxOverReviewOutlivesEveryKey() { boxesOutliveEveryKeyAndEvent("export", Intrusions::Keys); }
    void progressBoxOverReviewOutlivesEveryEvent() { boxesOutliveEveryKeyAndEvent("export", Intrusions::Events); }
};

void TestWindowDialogs::settingsMenuOpensEachDialogThereIs_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::newRow("Lite") << QByteArray("echo model_id=LITE");
    QTest::newRow("Pro") << QByteArray("echo model_id=PRO");
}

void TestWindowDialogs::settingsMenuOpensEachDialogThereIs()
{
    QFETCH(QByteArray, modelLine);
    WindowBench bench(modelLine);
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    const QList<SettingsMenu*> menus = window->findChildren<SettingsMenu*>();
    QCOMPARE(menus.size(), 1);
    const QHash<QString, QAction*> entries = actionsByText(menus.first());

    // The shell provides these dialogs: each entry is in the menu and opens
    // its dialog.
    // The Lite, which has no Patient key, reaches the patient database here.
    const bool lite = modelLine.contains("LITE");
    QCOMPARE(entries.contains(QStringLiteral("Patient Database")), lite);
    QStringList texts({"Clock", "Audio", "Video", "Miscellaneous", "Gain/TGC"});
    if (lite)
        texts << QStringLiteral("Patient Database");
    for (const QString& entry : qAsConst(texts)) {
        const QByteArray name = entry.toUtf8();
        const char* text = name.constData();
        QVERIFY2(!log.contains(QStringLiteral("No dialog for the settings entry ") + entry), text);
        QAction* action = entries.value(entry);
        QVERIFY2(action, text);
        const QList<QDialog*> before = shownDialogs(window);
        action->trigger();

        QList<QDialog*> opened;
        QTRY_VERIFY2((opened = shownDialogs(window)).size() > before.size(), text);
        QCoreApplication::processEvents();
        for (QDialog* dialog : opened) {
            if (before.contains(dialog))
                continue;
            // Its title whole, on the variant's screen.
            if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("DialogTitle")); title && title->isVisible())
                QVERIFY2(
                    title->width() >= title->sizeHint().width() && dialog->geometry().right() < 1024,
                    qPrintable(
                        QString("%1: %2 of %3").arg(title->text()).arg(title->width()).arg(title->sizeHint().width())));
            dialog->close();
        }
        QTRY_COMPARE(shownDialogs(window).size(), before.size());
    }
}

void TestWindowDialogs::everyShippedPageFindsItsSettings_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<int>("debugMode");
    QTest::newRow("Pro") << QByteArray("PRO") << 0;
    QTest::newRow("Pro, debug mode") << QByteArray("PRO") << 1;
    QTest::newRow("Lite") << QByteArray("LITE") << 0;
    QTest::newRow("Lite, debug mode") << QByteArray("LITE") << 1;
}

// Every settings page the variant offers, opened over the window whose
// registry the shell filled from the shipped catalogues: a row names its
// setting by a text of its own, and a name nothing registers leaves the row
// out with only a log line, so a misspelt row shows here.
void TestWindowDialogs::everyShippedPageFindsItsSettings()
{
    QFETCH(QByteArray, model);
    QFETCH(int, debugMode);
    WindowBench bench("echo model_id=" + model);
    bench.skipWelcome();
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    QCOMPARE(Settings::Instance()->set(QStringLiteral("DebugMode"), QVariant(debugMode)), Settings::SUCCESS);
    using Page = std::function<QWidget*()>;
    QList<QPair<QString, Page>> pages{
        {"Audio", [window] { return new AudioOptionsDialog(window); }},
        {"Misc", [window] { return new MiscOptionsDialog(window); }},
        {"Gain", [window] { return new GainSettingsDialog(window); }},
        {"Clock", [window] { return new ClockSettingsDialog(window); }},
        {"Scan", [window] { return new ScanDialog(ScanDialog::c_Title, ScanDialog::c_Type, window); }},
        {"Video",
         [window] { return new VideoOptionsDialog(VideoOptionsDialog::c_Title, VideoOptionsDialog::c_Type, window); }},
        {"Tag", [window] { return new RfidTagSettingDialog(window); }},
        {"WiFi", [window] { return new WifiSettingsDialog(QStringLiteral("WiFi"), BaseDialog::BottomLeft, window); }},
        {"Bluetooth",
         [window] { return new BluetoothRelayDialog(window->getServices()->getBluetoothRelayService(), window); }},
    };
    if (model == "PRO") {
        pages.append({"Pro keyboard", [window] { return new QyrProKeyboardSettingsDialog(window); }});
        pages.append({"Pro advanced", [window] { return new QyrProAdvancedSettingsDialog(window); }});
    } else {
        pages.append({"Lite keyboard", [window] { return new QyrLiteKeyboardSettingsDialog(window); }});
        pages.append({"Lite advanced", [window] { return new QyrLiteAdvancedSettingsDialog(window); }});
    }
    for (const auto& [name, make] : pages) {
        const int before = log.messages().size();
        QPointer<QWidget> page = make();
        page->show();
        QCoreApplication::processEvents();
        const QStringList said = log.messages().mid(before);
        for (const QString& line : said)
            QVERIFY2(!line.startsWith(QLatin1String("No setting with name")), qPrintable(name + ": " + line));
        delete page;
    }
}

// The clock page on the shipped catalogue: its Time Format row's ends name
// the two clocks, and the page's time and the top bar's clock agree after
// every toggle made from the keys.
void TestWindowDialogs::clockPageTimeFormatAgreesWithTheTopBar()
{
    WindowBench bench("echo model_id=LITE");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    auto* top = qobject_cast<TopScanningInfo*>(window->getTopInfo());
    QVERIFY(top);
    auto* page = new ClockSettingsDialog(window);
    page->show();
    SettingsSlider* row = nullptr;
    for (SettingsSlider* slider : page->findChildren<SettingsSlider*>())
        if (slider->getSetting()->getName() == QLatin1String("TimeFormat"))
            row = slider;
    QVERIFY(row && row->toggle());
    QStringList ends;
    for (QLabel* label : row->toggle()->sideLabels())
        ends << label->text();
    QCOMPARE(ends, (QStringList{"12h", "24h"}));
    auto agree = [&] {
        const bool page24h = page->timeEdit()->displayFormat() == QLatin1String("HH:mm");
        const bool top24h = !top->dateTimeFormat().contains(QLatin1String("AP"));
        return page24h == top24h && page24h == (row->toggle()->getPosValue() == 1);
    };
    QVERIFY(agree());
    QCOMPARE(row->toggle()->getPosValue(), 1); // shipped: 24 hours
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Left}) {
        const int before = row->toggle()->getPosValue();
        QTest::keyClick(row->getSlider(), key);
        QCOMPARE(row->toggle()->getPosValue(), 1 - before);
        QVERIFY2(agree(), qPrintable(page->timeEdit()->displayFormat() + " / " + top->dateTimeFormat()));
    }
    QCOMPARE(Settings::Instance()->get(QStringLiteral("TimeFormat")).toString(), QStringLiteral("12h"));
    delete page;
}

// The upload behind its dialog on the window: "Upload" with its progress,
// and at the end (the scanner stays on) the word to press Freeze, which
// closes it; the outcome comes back then.
void TestWindowDialogs::uploadDialogWaitsForFreeze()
{
    WindowBench bench("echo model_id=PRO");
    QVERIFY2(bench.start(WindowBench::Until::Applied), bench.failure());
    MainWindow* window = bench.window();
    QCOMPARE(Settings::Instance()->getSetting(QStringLiteral("ShutdownAfterUpload"))->get(), 0);
    UploadFiles job({}, window);
    QString title;
    QString end;
    int endValue = -1;
    int looks = 0;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        auto* dialog = window->findChild<ProgressScreensaverDialog*>(QStringLiteral("UploadProgress"));
        if (!dialog || !dialog->isVisible())
            return;
        title = dialog->titleLabel()->text();
        // The watchdog: a dialog that never shows the end is closed.
        if (dialog->messageLabel()->text() == QLatin1String("Complete. Press Freeze to Exit.") || ++looks > 500) {
            end = dialog->messageLabel()->text();
            endValue = dialog->progressBar()->value();
            look.stop();
            QTest::keyClick(dialog, Qt::Key(Quellmar::Key_Freeze));
        }
    });
    look.start(20);
    // Nothing to upload: nothing failed.
    QString error;
    QVERIFY(job.start(error));
    QCOMPARE(title, QStringLiteral("Upload"));
    QCOMPARE(end, QStringLiteral("Complete. Press Freeze to Exit."));
    QCOMPARE(endValue, 100);
    QCOMPARE(error, QString());
    QTRY_VERIFY(!window->findChild<ProgressScreensaverDialog*>(QStringLiteral("UploadProgress")));
}

void TestWindowDialogs::engineeringToolsFromTheDevelopmentMenu_data()
{
    QTest::addColumn<QByteArray>("modelLine");
    QTest::addColumn<QString>("variant");
    QTest::newRow("Lite") << QByteArray("echo model_id=LITE") << "lite";
    QTest::newRow("Pro") << QByteArray("echo model_id=PRO") << "pro";
}

// Each engineering tool the development menu holds opens its dialog on the
// running window, and "Generate Screenshots" saves every picture its
// variant's manifest names, with no error box on the way and the AI off
// after.
void TestWindowDialogs::engineeringToolsFromTheDevelopmentMenu()
{
    QFETCH(QByteArray, modelLine);
    QFETCH(QString, variant);
    WindowBench bench(modelLine + " ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION);
    bench.skipWelcome();
    bench.root.writeFile("/usr/share/quellmar/resources/lua/test/gain.lua", "TestMode.Gain = function() end\n");
    // The frame rings and the accelerator the AI uses for its screenshot.
    std::unique_ptr<ImageChain> chain = addImageChain(bench.board);
    SimZerad zerad;
    zerad.addTo(bench.board);
    QDir().mkpath(bench.root.file(quellmar::c_AiModelDir));
    for (const QString& model : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
        QVERIFY(
            TestRoot::copyFile(QUELLMAR_CORAL_MODEL_DIR "/" + model, bench.root.file(quellmar::c_AiModelDir) + model));
    bench.board.prepareRoot();
    QVERIFY2(bench.start(), bench.failure());
    LogCapture& log = bench.log;
    MainWindow* window = bench.window();
    const QList<DevelopmentMenu*> menus = window->findChildren<DevelopmentMenu*>();
    QCOMPARE(menus.size(), 1);
    const QHash<QString, QAction*> entries = actionsByText(menus.first());
    const QList<QPair<const char*, const char*>> tools{{"Idle Capture", "IdleCaptureDialog"},
                                                       {"Lua Test Modes", "LuaScriptsDialog"},
                                                       {"Config Dump", "CfgDumpDialog"},
                                                       {"Power", "PowerTestDialog"},
                                                       {"Lite Keypad Test", "KeyPadTestDialogQyrLite"},
                                                       {"Pro Keypad Test", "KeyPadTestDialogQyrPro"}};
    // The Pro's keypads are the Pro's only.
    QCOMPARE(entries.contains(QStringLiteral("Pro Keypad Test")), variant == "pro");
    for (const auto& tool : tools) {
        if (variant != "pro" && QLatin1String(tool.first) == QLatin1String("Pro Keypad Test"))
            continue;
        QAction* action = entries.value(QLatin1String(tool.first));
        QVERIFY2(action, tool.first);
        action->trigger();
        QDialog* opened = nullptr;
        QTRY_VERIFY2((opened = [&]() -> QDialog* {
                         for (QDialog* dialog : shownDialogs(window))
                             if (QLatin1String(dialog->metaObject()->className()) == QLatin1String(tool.second))
                                 return dialog;
                         return nullptr;
                     }()),
                     tool.first);
        QVERIFY2(!log.mentions(QStringLiteral("No GMM weights")), tool.first);
        QPointer<QDialog> watched(opened);
        opened->close();
        QTRY_VERIFY2(watched.isNull() || watched->isHidden(), tool.first);
    }

    QAction* generate = entries.value(QStringLiteral("Generate Screenshots"));
    QVERIFY(generate);
    // A fresh unit: the disclaimer is due, and the run never writes it.
    SettingsObject* disclaimer = Settings::Instance()->getSetting(QStringLiteral("ShowKelbryDisclaimer"));
    QVERIFY(disclaimer);
    QCOMPARE(disclaimer->get(), 1);
    QList<int> disclaimerWrites;
    connect(disclaimer, &SettingsObject::valueChanged,
            [&disclaimerWrites, disclaimer] { disclaimerWrites << disclaimer->get(); });
    BoxAnswerer boxes;
    QRectF overlay; // where the AI's result item stood while it was shown
    QTimer overlayWatch;
    connect(&overlayWatch, &QTimer::timeout, [&overlay, window] {
        CoralManagerBase* model = window->getKelbryManager()->getCurrentModel();
        if (AiDisplayItemBase* item = model ? model->getDisplayItem() : nullptr; item && item->isVisible())
            overlay = item->mapRectToScene(item->childrenBoundingRect() | item->boundingRect());
    });
    overlayWatch.start(50);
    generate->trigger();
    QVERIFY(BaseScreenshotGenerator::getRunStatus().startsWith("Running 1/"));
    QTRY_VERIFY_WITH_TIMEOUT(BaseScreenshotGenerator::getRunStatus().startsWith("Done"), 120000);
    QCOMPARE(BaseScreenshotGenerator::getRunStatus(), QString("Done OK"));
    QVERIFY2(boxes.seen.isEmpty(),
             qPrintable(boxes.seen.join(", ") + "\n" + log.messages().filter("Zerad").join("\n")));
    QCOMPARE(disclaimer->get(), 1);
    QVERIFY(disclaimerWrites.isEmpty());
    QFile manifestFile(bench.root.file(QStringLiteral("/usr/share/quellmar/resources/json/") +
                                       (variant == "pro" ? "ProScreenshot.jsonc" : "LiteScreenshot.jsonc")));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    QByteArray text = manifestFile.readAll();
    text.remove(0, text.indexOf('{')); // the comment above the object
    const QJsonArray shots = QJsonDocument::fromJson(text).object().value("screenshots").toArray();
    QVERIFY(shots.size() >= 5);
    const QString images = bench.root.file("/usr/share/quellmar/resources/help/images/" + variant + "/");
    for (const QJsonValue& shot : shots) {
        for (const char* field : {"screen", "buttonBar"}) {
            const QString name = shot.toObject().value(QLatin1String(field)).toString();
            if (name.isEmpty())
                continue;
            QImageReader reader(images + name);
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), QString(field) == "screen" ? QSize(1024, 768) : QSize(1024, 30));
        }
        // The Lite shows no soft-key bar while frozen or measuring: its
        // pictures have nothing there, and no strip of it is asked for.
        const QString type = shot.toObject().value("type").toString();
        if (variant == "lite" && (type == "Freeze" || type == "Caliper")) {
            QVERIFY2(shot.toObject().value("buttonBar").toString().isEmpty(), qPrintable(type));
            const QImage screen(images + shot.toObject().value("screen").toString());
            // Left of the side bar, whose column runs down to the bottom
            // while the soft-key bar is hidden (its grey map reaches there).
            int drawn = 0;
            for (int y = 738; y < 768; ++y)
                for (int x = 0; x < 1024 - 64; ++x)
                    drawn += qGray(screen.pixel(x, y)) > 40;
            QCOMPARE(drawn, 0);
        }
    }
    // The AI's picture shows its result item where it stood: the coloured
    // lights.
    QVERIFY(overlay.width() > 50);
    const QImage ai(images + "ai-pregnancy.png");
    QCOMPARE(ai.size(), QSize(1024, 768));
    int coloured = 0;
    for (int y = int(overlay.top()); y < int(overlay.bottom()); ++y)
        for (int x = int(overlay.left()); x < int(overlay.right()); ++x)
            coloured += QColor(ai.pixel(x, y)).hsvSaturation() > 150 && QColor(ai.pixel(x, y)).value() > 150;
    QVERIFY2(coloured > 20, qPrintable(QString::number(coloured)));
    QVERIFY(!window->getServices()->isAiEnabled());
    QTRY_COMPARE(window->getStateMachine()->getCurrentStateId(), Quellmar::Normal);
}

// Remote Access switched on from the development menu: a client that names
// itself with markup asks to pair, and the question names it as its
// characters beside the code the client shows.
void TestWindowDialogs::remotePairingNamesTheClientAsText()
{
    WindowBench bench("echo model_id=PRO");
    bench.skipWelcome();
    QVERIFY2(bench.start(), bench.failure());
    MainWindow* window = bench.window();
    const QList<DevelopmentMenu*> menus = window->findChildren<DevelopmentMenu*>();
    QCOMPARE(menus.size(), 1);
    QAction* remote = actionsByText(menus.first()).value("Remote Access");
    QVERIFY(remote);
    remote->setChecked(true);
    QVERIFY(remote->isChecked());
    IpcServer* server = IpcServer::running();
    QVERIFY(server);
    for (const QString& markup : OutsideText::c_Markups) {
        BoxAnswerer boxes;
        boxes.answers = {StaticMessageBox::No};
        QString misread = "no box";
        boxes.onShown = [&](QDialog* box) { misread = OutsideText::misread(box, markup); };
        // As the server hands on a remote client's pair-init.
        emit server->notifyPairingRequest(QUuid::createUuid(), markup, "042042");
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(misread, QString());
        QVERIFY2(boxes.seen.first().contains("042042"), qPrintable(boxes.seen.first()));
    }
    remote->setChecked(false);
}

QUELLMAR_WINDOW_TEST_MAIN(TestWindowDialogs)

#include "tst_windowdialogs.moc"
