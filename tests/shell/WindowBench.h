// The bench of the window's tests: the simulated board with the boot
// environment's reader answering model_id, the main window built on it in a
// temporary root of its own, and its end in the bench's destructor as the
// process's main ends it (the preparation, the shutdown, the window gone),
// whatever the case did or failed to do before. Beside it, the helpers the
// cases of several behaviours share: the keys of the keypad, the shown
// dialogs and toasts, the menus' entries.
#pragma once

#include "BoxAnswerer.h"
#include "LogCapture.h"
#include "MissingPeer.h"
#include "PatientRecords.h"
#include "ScriptPackage.h"
#include "TestRoot.h"
#include "WaitMarks.h"
#include "WindowKeys.h"

#include "../fileoperations/MediaPeers.h"
#include "BaseScene.h"
#include "BaseVideoPane.h"
#include "MainWindow.h"
#include "QuellmarShell.h"
#include "ShellServices.h"
#include "aidialogs/AiDialogServices.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "beef/BeefWorkflow.h"
#include "beef/BeefWorkflowDb.h"
#include "cloud/StatisticsCollector.h"
#include "cloud/UploadFiles.h"
#include "cloud/UploadJobUi.h"
#include "connectivity/BluetoothRelayService.h"
#include "connectivity/DunlithStreamControl.h"
#include "coral/AgingResult.h"
#include "coral/CoralManagerBase.h"
#include "coral/KelbryManager.h"
#include "core/SystemEvents.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/BaseScreenshotGenerator.h"
#include "engineering/EngineeringHost.h"
#include "fileoperations/Backup.h"
#include "fileoperations/FileJobUi.h"
#include "fileoperations/Recording.h"
#include "fileoperations/Restore.h"
#include "fileoperations/UsbWatcher.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/GridItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "gstreamer/MediaPipelineFactory.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "input/SettingsEditors.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measurement/CaliperState.h"
#include "menus/DevelopmentMenu.h"
#include "menus/SettingsMenu.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "monitoring/Battery.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "monitoring/SystemMonitor.h"
#include "monitoring/SystemSound.h"
#include "pages/ScanDialog.h"
#include "pages/VideoOptionsDialog.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdatabase/RecordingFolder.h"
#include "patientdatabase/SqlDatabase.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "patientdialogs/PatientDialogServices.h"
#include "patientdialogs/PatientEntryDialogs.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/Gpio.h"
#include "platform/RegisterAccess.h"
#include "platform/pl/ScanBlock.h"
#include "probe/Probe.h"
#include "review/ReviewDialog.h"
#include "review/ReviewServices.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "settingsdialogs/AudioOptionsDialog.h"
#include "settingsdialogs/ClockSettingsDialog.h"
#include "settingsdialogs/GainSettingsDialog.h"
#include "settingsdialogs/HelpDialog.h"
#include "settingsdialogs/MiscOptionsDialog.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "settingsdialogs/VariantSettingsDialogs.h"
#include "sighandler/SigHandler.h"
#include "simboard/ImageChain.h"
#include "simboard/ProbeEeprom.h"
#include "simboard/SennicDevices.h"
#include "simboard/SimBoard.h"
#include "simboard/SimFileSystem.h"
#include "simboard/SimGpio.h"
#include "simboard/SimZerad.h"
#include "simboard/TxBlockModel.h"
#include "simboard/UsbStick.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/VideoIpDevices.h"
#include "simdisplay/SimDisplay.h"
#include "statemachine/NormalState.h"
#include "statemachine/ReplayState.h"
#include "statemachine/ReviewState.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpdateFlowController.h"
#include "update/UpdateServices.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"
#include "wireless/BluetoothRelayDialog.h"
#include "wireless/WifiSettingsDialog.h"
#include "workflows/WorkflowManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStorageInfo>
#include <QStyleOptionGraphicsItem>
#include <QSvgWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace windowbench {

// The lid line: absent (no GPIO chip), open (0) or closed (1).
enum class Lid { None, Open, Closed };

// The boot environment's answer for a unit set up before on this version
// ("PRO", "LITE"): its model and the version it last ran, so that no
// welcome of a new version holds the start.
inline QByteArray setUpOnThisVersion(const QByteArray& model)
{
    return "echo model_id=" + model + " ;;\n*quellmar_version*) echo quellmar_version=" QUELLMAR_APP_VERSION;
}

// The window shown and active for its keys. The bench's probe has no
// scripts, so the "Lua Error" box stands over the window, and a unit's
// keypad would stay with it (it blocks the window; the operator cannot close
// it): closed here, the window's own keys are tested without it.
inline bool showForTheKeys(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    for (BaseMessageBox* box : window->findChildren<BaseMessageBox*>()) {
        bool scriptless = false;
        for (QLabel* label : box->findChildren<QLabel*>())
            scriptless = scriptless || label->text().contains(QLatin1String("Lua decryption has failed"));
        if (scriptless && box->isVisible())
            box->close();
    }
    QApplication::setActiveWindow(window);
    // On an X server the keys go where its input focus is, which Qt's
    // active window does not move: the window takes it, and holds it per the
    // server and per Qt before a key is sent (one sent while the window's
    // activation is still on its way goes where the focus was before).
    return windowkeys::giveTheKeys(window->windowHandle());
}

class WindowBench {
public:
    // How far start() takes the window: made, through the start's re-apply
    // of the stored settings, or on to live scanning.
    enum class Until { Made, Applied, Normal };

    // modelLine: fw_printenv's answer for model_id, a case of its script
    // (setUpOnThisVersion() adds the version's). imageChain: the scan
    // converter and its frame buffers too, for the recordings of a case.
    explicit WindowBench(const QByteArray& modelLine, Lid lid = Lid::Open, bool imageChain = false)
    {
        if (lid != Lid::None)
            board.gpio()
                .addChip(quellmar::c_GpioChip1Node)
                .setLevel(quellmar::c_LidSensorLine, lid == Lid::Open ? 0 : 1);
        board.addDevice(std::make_shared<quellmar::sim::RegisterWindowDevice>(quellmar::c_QyrVideoNode,
                                                                              quellmar::sim::c_VideoIpWindowSize));
        board.addDevice(std::make_shared<quellmar::sim::CompositorDevice>());
        quellmar::sim::addVarniskDevices(board);
        if (imageChain)
            chain = quellmar::sim::addImageChain(board);
        board.install();
        board.prepareRoot();
        root.addFakeScript("fw_printenv", "case \"$*\" in\n*model_id*) " + modelLine + " ;;\n*) exit 1 ;;\nesac\n");
        root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray());
    }
    WindowBench(const WindowBench&) = delete;
    WindowBench& operator=(const WindowBench&) = delete;
    ~WindowBench()
    {
        // The window a case left standing ends as the process ends it; one
        // the case ended itself is gone already.
        if (m_Window) {
            m_Window->prepareForShutdown();
            m_Window->shutdown();
        }
        MainWindow::setInstance(nullptr);
        Settings::setInstance(nullptr);
        CtrlVarnisk::setInstance(nullptr);
        SigHandler::setInstance(nullptr);
        if (chain)
            chain->stop();
        chain.reset();
        m_Zerad.reset();
        board.uninstall();
    }

    // A unit set up before: no welcome dialog holds the start.
    void skipWelcome() { root.writeFile("/home/dunlith/users/systemSettings.json", "{\"ShowWelcomeDialog\": 0}\n"); }

    // The accelerator and the shipped AI models below the root, so that the
    // window's models run (on the frames the chain gives, or on none).
    bool addAiModels()
    {
        m_Zerad = std::make_unique<quellmar::sim::SimZerad>();
        m_Zerad->addTo(board);
        QDir().mkpath(root.file(quellmar::c_AiModelDir));
        for (const QString& name : QDir(QUELLMAR_CORAL_MODEL_DIR).entryList({"qvm_*.tflite"}, QDir::Files))
            if (!TestRoot::copyFile(QUELLMAR_CORAL_MODEL_DIR "/" + name, root.file(quellmar::c_AiModelDir) + name))
                return false;
        board.prepareRoot();
        return true;
    }

    // The shipped probe scripts below the root and an L7.5 plugged in: the
    // probe attaches and scans.
    bool plugAScanningProbe()
    {
        const QString package = root.file("/usr/share/quellmar/resources/lua.tare");
        QFile::remove(package);
        if (!TestRoot::copyFile(QStringLiteral(QUELLMAR_LUA_PACKAGE), package))
            return false;
        return quellmar::sim::plugProbe(board, "L7.5", false);
    }

    // Makes the window and waits for `until`; false, with failure() saying
    // what did not come, when it does not come in time.
    bool start(Until until = Until::Normal)
    {
        m_Window = MainWindow::Instance();
        if (until == Until::Made)
            return true;
        if (!QTest::qWaitFor([this] { return log.contains(QStringLiteral("Reapply settings done")); }, 20000))
            return fail("the start's re-apply of the settings did not end");
        if (until == Until::Applied)
            return true;
        if (!QTest::qWaitFor([this] { return fsm()->getCurrentStateId() == Quellmar::Normal; }, 20000))
            return fail("no live scanning after the start, in " + Quellmar::enumToString(fsm()->getCurrentStateId()));
        return true;
    }

    // In live scanning on a unit set up before, the window shown and active.
    bool startShown()
    {
        skipWelcome();
        if (!start())
            return false;
        return showForTheKeys(m_Window) || fail("the window was not shown");
    }

    // startShown() on a probe that scans, the chain running.
    bool startScanningShown()
    {
        chain->start(30);
        skipWelcome();
        if (!plugAScanningProbe())
            return fail("no probe plugged in");
        if (!start())
            return false;
        if (!QTest::qWaitFor([] { return Probe::Instance()->getState() == Probe::Run; }, 5000))
            return fail("the probe does not scan");
        return showForTheKeys(m_Window) || fail("the window was not shown");
    }

    MainWindow* window() const { return m_Window; }
    ShellServices* services() const { return m_Window ? m_Window->getServices() : nullptr; }
    SystemStateMachine* fsm() const { return m_Window ? m_Window->getStateMachine() : nullptr; }
    const char* failure() const { return m_Failure.constData(); }

    TestRoot root;
    quellmar::sim::SimBoard board;
    std::unique_ptr<quellmar::sim::ImageChain> chain;
    // From the bench's making on, through the window's whole run.
    LogCapture log;

private:
    bool fail(const QString& why)
    {
        m_Failure = why.toUtf8();
        return false;
    }

    std::unique_ptr<quellmar::sim::SimZerad> m_Zerad;
    QPointer<MainWindow> m_Window;
    QByteArray m_Failure;
};

// The Pro's bench scanning live on its shown window, the keys that enter a
// mode typed.
struct ProScanning : WindowBench {
    ProScanning()
        : WindowBench(setUpOnThisVersion("PRO"), Lid::Open, true)
    {
    }
    bool startIn(const QList<int>& keys)
    {
        if (!startScanningShown())
            return false;
        for (int code : keys) {
            QTest::keyClick(window()->windowHandle(), Qt::Key(code));
            QTest::qWait(50);
        }
        return true;
    }
};

// The tag reader's serial link, open, fed by the test.
class ReaderLine : public RelayLink {
public:
    QBluetoothSocket::SocketState state() const override { return QBluetoothSocket::ConnectedState; }
    qint64 write(const QByteArray& bytes) override { return bytes.size(); }
    void connectToService(const QBluetoothAddress&, const QBluetoothUuid&) override { }
    void disconnectFromService() override { }
    void abort() override { }
    QString peerName() const override { return QStringLiteral("Wand"); }
    QBluetoothAddress peerAddress() const override { return QBluetoothAddress(QStringLiteral("00:1A:7D:DA:3F:A2")); }
};

// A key of the keypad, delivered where the keypad's keys go: the focused
// widget, or the window when nothing has the focus.
inline void press(int key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = MainWindow::Instance();
    QTest::keyClick(target, Qt::Key(key));
}

// A key as the keypad sends it: on an X server through its input (XTest),
// to whichever window holds the input focus; offscreen to the focus widget.
inline void xPress(int code)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        press(code);
        return;
    }
    const char* name = windowkeys::xName(Qt::Key(code));
    QVERIFY(name);
    if (code == Qt::Key_F13)
        windowkeys::bindRecordKey();
    // Sent once, and seen to reach a window of the application: its press,
    // as the key that closes a box can take the box's window with it before
    // the release, sent after, comes (which then reaches no window).
    struct PressSeen : QObject {
        explicit PressSeen(int key)
            : key(key)
        {
            qApp->installEventFilter(this);
        }
        ~PressSeen() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            seen = seen || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key);
            return QObject::eventFilter(watched, event);
        }
        int key;
        bool seen = false;
    } press(code);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)});
    QVERIFY(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(xdotool.exitCode(), 0);
    if (!QTest::qWaitFor([&] { return press.seen; }, 30000)) {
        // Where the server had the focus, and the application's windows.
        QStringList windows;
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->handle())
                windows << QStringLiteral("%1 %2%3 '%4'")
                               .arg(window->winId())
                               .arg(QLatin1String(window->metaObject()->className()))
                               .arg(window->isVisible() ? QString() : QStringLiteral(" hidden"))
                               .arg(window->title());
        QWindow* focus = QGuiApplication::focusWindow();
        QFAIL(qPrintable(QStringLiteral("the key reached no window of the application: the server's focus %1, Qt's "
                                        "focus window %2; the application's windows: %3")
                             .arg(windowkeys::serverFocus())
                             .arg(focus ? QString::number(focus->winId()) : QStringLiteral("none"))
                             .arg(windows.join(QStringLiteral(", ")))));
    }
}

// A quick tap as the X server hands it over: press and release in one batch.
inline void tap(QWindow* handle, int code)
{
    qt_handleKeyEvent(handle, QEvent::KeyPress, code, Qt::NoModifier);
    qt_handleKeyEvent(handle, QEvent::KeyRelease, code, Qt::NoModifier);
}

// Select on the focused line edit opens its keyboard; the letters on it,
// then its Enter.
inline bool typeHere(const QString& text)
{
    auto* edit = qobject_cast<BaseLineEdit*>(QApplication::focusWidget());
    if (!edit)
        return false;
    QTest::keyClick(edit, Qt::Key_Return);
    if (!QTest::qWaitFor([edit] { return edit->peekKeyboard() && edit->peekKeyboard()->isVisible(); }))
        return false;
    BaseKeyboard* keyboard = edit->peekKeyboard();
    for (QChar c : text)
        keyboard->buttonClicked(Qt::Key_A + (c.toUpper().unicode() - 'A'));
    keyboard->buttonClicked(Qt::Key_Enter);
    if (!QTest::qWaitFor([keyboard] { return !keyboard->isVisible(); }))
        return false;
    // The offscreen platform activates no window when the keyboard's goes
    // (the device's does): the window is made active again, as there.
    QApplication::setActiveWindow(edit->window());
    return QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; });
}

// The shown widget of that class, if any.
template <class T>
T* shown()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The toasts showing over the window.
inline QStringList shownToasts(MainWindow* window)
{
    QStringList toasts;
    for (BaseNotifier* toast : window->findChildren<BaseNotifier*>())
        if (!toast->isHidden())
            toasts << toast->label()->text();
    return toasts;
}

// The actions of a menu and its sub-menus, by text.
inline QHash<QString, QAction*> actionsByText(QMenu* menu)
{
    QHash<QString, QAction*> found;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            found.insert(actionsByText(action->menu()));
        else
            found.insert(action->text(), action);
    }
    return found;
}

// The dialogs shown over the window (which itself is not shown here).
inline QList<QDialog*> shownDialogs(QWidget* window)
{
    QList<QDialog*> shown;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (!dialog->isHidden())
            shown << dialog;
    return shown;
}

// The window tests' main. Each case's unit gets a network of its own
// (loopback only), as on the desktop run: the cases run side by side, and
// every unit's remote-control server takes the same loopback port, so a
// unit would find it taken by another case's and say so over the window.
inline void prepareTheProcess(QApplication& app)
{
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0 && QProcess::execute("ip", {"link", "set", "lo", "up"}) != 0)
        qFatal("loopback of the test's own network did not come up");
}

} // namespace windowbench

#define QUELLMAR_WINDOW_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                                                                \
        windowbench::prepareTheProcess(app);                                                                           \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return quellmar::test::peerTestResult(QTest::qExec(&test, argc, argv));                                        \
    }
