// The pairing agent against BlueZ's mock on a private system bus: it
// registers as BlueZ's agent, and the requests BlueZ would make come from a
// second connection, asynchronously, while the test answers the prompts.
#include "BluezMock.h"
#include "OutsideText.h"
#include "TestBus.h"
#include "wireless/BluezAgent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/StaticMessageBox.h"
#include "input/BaseLineEdit.h"

// Runs the pairing agent against a mocked BlueZ and checks what the operator sees and what BlueZ
// gets back. One bus serves the whole run, while init() builds a fresh mock and a registered agent
// for each test. A test queues answers on an Operator, sends a request without blocking and then
// spins the event loop until the reply is in. Inside that loop the agent opens its prompts and the
// Operator's timer answers them. The recorded window texts and the reply are then compared.
class TestBluezAgent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void registersWithBlueZ();
    void questions_data();
    void questions();
    void pinEntryAndCancel();
    void passkeyAskedAgainUntilValid();
    void deviceNamesAreShownAsText_data();
    void deviceNamesAreShownAsText();

private:
    // Declared in order of dependence: members are destroyed in reverse, so the bus outlives the
    // mock and the agent that use it.
    std::unique_ptr<TestBus> m_Bus;
    std::unique_ptr<BluezMock> m_Bluez;
    std::unique_ptr<BluezAgent> m_Agent;
};

namespace {

// The object path the agent is expected to register; requests are sent to it, so it must equal
// getObjectPath().
const QString c_Path = "/com/example/QtSppRelay/agent";
const QString c_Reader = "00:11:22:33:44:55";

// The first visible top-level window of type T, or null. Hidden windows are skipped because a
// closed prompt may still exist as a widget.
template <class T>
T* openWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Clicks the first button whose whole text matches, ignoring case. It returns at once after the
// click, since the click may close the window. QFAIL marks the test as failed but leaves only this
// helper.
void press(QWidget* window, const QString& text)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text().compare(text, Qt::CaseInsensitive) == 0) {
            button->click();
            return;
        }
    QFAIL(qPrintable("no button " + text));
}

// Joins the label texts into one string, so a test can look for its text without knowing which
// label holds it.
QString texts(QWidget* window)
{
    QStringList all;
    for (QLabel* label : window->findChildren<QLabel*>())
        all << label->text();
    return all.join('|');
}

// The operator at the screen: the prompts run their own modal loops, so the
// answers come from a timer that fires inside them, one step per prompt.
class Operator : public QObject {
public:
    Operator()
    {
        connect(&m_Timer, &QTimer::timeout, this, &Operator::look);
        m_Timer.start(50);
    }
    // When a window of type T is up: type the entry, press the button (none:
    // leave it open) and run the extra action.
    template <class T>
    void expect(const QString& button, const QString& entry = QString(), std::function<void()> then = {})
    {
        // The lambda captures nothing and fixes T at compile time, which lets steps for different
        // window types share one list.
        m_Steps.append({[] { return static_cast<QWidget*>(openWindow<T>()); }, button, entry, std::move(then)});
    }
    QStringList seen;
    // Called with each window the steps answer, before its answer.
    std::function<void(QWidget*)> onShown;

private:
    struct Step {
        std::function<QWidget*()> find;
        QString button;
        QString entry;
        std::function<void()> then;
    };
    // Runs on each timer tick and handles at most one step. A step stays at the head of the list
    // until its window is up, so the order of the expect() calls is the order in which prompts
    // must appear.
    void look()
    {
        // If anything a step runs spins an event loop, the timer fires again inside it; m_Busy
        // keeps that tick from starting the next step halfway through this one.
        if (m_Steps.isEmpty() || m_Busy)
            return;
        QWidget* window = m_Steps.first().find();
        // A window that a step left open on purpose must not be taken as the next step's window.
        if (!window || window == m_Last)
            return;
        const Step step = m_Steps.takeFirst();
        m_Busy = true;
        // The texts are read before the answer, because the click may close the window.
        seen << texts(window);
        if (onShown)
            onShown(window);
        if (!step.entry.isEmpty())
            if (auto* prompt = dynamic_cast<RelayInputDialog*>(window))
                prompt->lineEdit()->setText(step.entry);
        // Only a step without a button remembers its window. After a click the same window may be
        // matched again, as when an empty OK leaves the prompt up.
        m_Last = step.button.isEmpty() ? window : nullptr;
        if (!step.button.isEmpty())
            press(window, step.button);
        // An empty OK leaves the same prompt open for the next step.
        if (step.button == "OK" && dynamic_cast<RelayInputDialog*>(window) && step.entry.isEmpty())
            m_Last = nullptr;
        if (step.then)
            step.then();
        m_Busy = false;
    }
    QTimer m_Timer;
    QList<Step> m_Steps;
    // A QPointer turns null when the widget is deleted, so a later window at the same address is
    // not mistaken for this one.
    QPointer<QWidget> m_Last;
    bool m_Busy = false;
};

} // namespace

void TestBluezAgent::initTestCase()
{
    m_Bus = std::make_unique<TestBus>();
    QVERIFY2(m_Bus->isValid(), m_Bus->daemonErrors().constData());
}

// The order matters: the mock must be serving before it takes calls, the adapter hci0 must exist
// before a device is put on it, and the agent registers last because it needs BlueZ there.
void TestBluezAgent::init()
{
    m_Bluez = std::make_unique<BluezMock>(m_Bus->address());
    QVERIFY(m_Bluez->waitUntilServing());
    m_Bluez->mock("AddAdapter", {"hci0", "chute-scanner"});
    m_Bluez->mock("AddDevice", {"hci0", c_Reader, "Reader"});
    m_Agent = std::make_unique<BluezAgent>(nullptr);
    QVERIFY(m_Agent->registerAsDefault());
}

void TestBluezAgent::cleanup()
{
    // The reverse of init(): the agent goes while the mock it registered with is still on the bus.
    // Resetting an already empty pointer does nothing, so a test may drop the mock itself.
    m_Agent.reset();
    m_Bluez.reset();
}

// A request as BlueZ sends it, from a connection other than the agent's.
QDBusPendingCall request(BluezMock& bluez, const QString& method, const QVariantList& arguments)
{
    // Addressed to the unique name of this process's own system bus connection, where the agent's
    // object lives.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QDBusConnection::systemBus().baseService(), c_Path, "org.bluez.Agent1", method);
    call.setArguments(arguments);
    // It must not block: the agent answers from this same thread, so a blocking call would keep
    // the prompt from ever running. The 60 s timeout is longer than the tests' waits, so a stuck
    // prompt fails in the test's wait first.
    return bluez.control().asyncCall(call, 60000);
}

void TestBluezAgent::registersWithBlueZ()
{
    // BlueZ holds our path: registering it again is refused as a duplicate.
    const QDBusMessage again = m_Bluez->call("/org/bluez", "org.bluez.AgentManager1", "RegisterAgent",
                                             {QVariant::fromValue(QDBusObjectPath(c_Path)), "KeyboardDisplay"});
    QCOMPARE(again.type(), QDBusMessage::ErrorMessage);
    // Registering an agent that is already registered succeeds, although BlueZ itself refuses the
    // path a second time.
    QVERIFY(m_Agent->registerAsDefault());
    QCOMPARE(m_Agent->getObjectPath(), c_Path);

    m_Agent->unregisterAgent();
    QVERIFY(!m_Agent->isRegistered());
    QCOMPARE(m_Agent->getObjectPath(), QString());
    // Asks BlueZ directly: DoesNotExist shows that the agent was removed there too and did not
    // merely clear its own state.
    const QDBusMessage gone = m_Bluez->call("/org/bluez", "org.bluez.AgentManager1", "UnregisterAgent",
                                            {QVariant::fromValue(QDBusObjectPath(c_Path))});
    QCOMPARE(gone.errorName(), QStringLiteral("org.bluez.Error.DoesNotExist"));
    m_Agent->unregisterAgent(); // not registered: nothing happens

    // Without BlueZ there is nothing to register with.
    m_Bluez.reset();
    QVERIFY(!m_Agent->registerAsDefault());
    QVERIFY(!m_Agent->isRegistered());
}

void TestBluezAgent::questions_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QVariant reader = QVariant::fromValue(QDBusObjectPath(BluezMock::devicePath(c_Reader)));
    // The mock is never given this device, so there is no name to read and the prompt falls back
    // to the object path.
    const QVariant unknown = QVariant::fromValue(QDBusObjectPath("/org/bluez/hci0/dev_gone"));
    // The passkey travels as a number, so 0 has to be padded to six digits, 000000. The explicit
    // uint keeps the D-Bus argument type that the agent's method takes.
    QTest::newRow("confirmation, zero passkey")
        << "RequestConfirmation" << QVariantList{reader, QVariant::fromValue(uint(0))}
        << "Does the code below match on Reader (00:11:22:33:44:55)?\n\n000000"
        << "User rejected numeric comparison";
    QTest::newRow("authorization") << "RequestAuthorization" << QVariantList{reader}
                                   << "Allow pairing/authorization for Reader (00:11:22:33:44:55)?"
                                   << "User rejected authorization";
    QTest::newRow("service, device without properties")
        << "AuthorizeService" << QVariantList{unknown, "0000110a-0000-1000-8000-00805f9b34fb"}
        << "Allow /org/bluez/hci0/dev_gone to use service:\n0000110a-0000-1000-8000-00805f9b34fb"
        << "Service not authorized";
}

void TestBluezAgent::questions()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    // No comes first, then Yes on the same registration, so a refusal must leave the agent able to
    // answer the next request.
    for (const bool yes : {false, true}) {
        Operator op;
        op.expect<StaticMessageBox>(yes ? "Yes" : "No");
        QDBusPendingCall reply = request(*m_Bluez, method, arguments);
        // The wait spins the event loop, which delivers the request, runs the prompt and fires the
        // Operator's timer.
        QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 30000);
        QCOMPARE(op.seen.size(), 1);
        QVERIFY2(op.seen.first().contains(text), qPrintable(op.seen.first()));
        if (yes) {
            QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
        } else {
            QCOMPARE(reply.error().name(), QStringLiteral("org.bluez.Error.Rejected"));
            QCOMPARE(reply.error().message(), refusal);
        }
    }
}

void TestBluezAgent::pinEntryAndCancel()
{
    const QVariant reader = QVariant::fromValue(QDBusObjectPath(BluezMock::devicePath(c_Reader)));
    {
        // A PIN typed with blanks around it; an empty OK keeps the prompt open.
        Operator op;
        op.expect<RelayInputDialog>("OK");
        op.expect<RelayInputDialog>("OK", "  1234 ");
        QDBusPendingReply<QString> pin = request(*m_Bluez, "RequestPinCode", {reader});
        QTRY_VERIFY_WITH_TIMEOUT(pin.isFinished(), 30000);
        QVERIFY2(!pin.isError(), qPrintable(pin.error().message()));
        // The blanks around the typed PIN are trimmed before it goes to BlueZ.
        QCOMPARE(pin.value(), QStringLiteral("1234"));
        QVERIFY(op.seen.first().contains("Enter PIN for Reader (00:11:22:33:44:55) (e.g. 0000, 1234):"));
    }
    // BlueZ cancels while the prompt is open: the prompt closes, the notice
    // shows, and the PIN request is refused.
    Operator op;
    BluezMock* bluez = m_Bluez.get();
    QDBusPendingReply<> cancel;
    // No button is named, so the prompt stays open and the extra action sends Cancel while the PIN
    // request is still pending. The reply is kept outside the lambda so that it can be checked at
    // the end.
    op.expect<RelayInputDialog>(QString(), QString(), [&] { cancel = request(*bluez, "Cancel", {}); });
    op.expect<StaticMessageBox>("OK");
    QDBusPendingReply<QString> second = request(*m_Bluez, "RequestPinCode", {reader});
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
    QCOMPARE(op.seen.size(), 2);
    QVERIFY(op.seen.at(1).contains("Pairing request was cancelled."));
    // Cancel itself must be answered without an error by the time the PIN request has been
    // refused.
    QVERIFY(cancel.isFinished() && !cancel.isError());
    QCOMPARE(second.error().name(), QStringLiteral("org.bluez.Error.Rejected"));
    QCOMPARE(second.error().message(), QStringLiteral("User cancelled PIN entry"));
}

void TestBluezAgent::passkeyAskedAgainUntilValid()
{
    const QVariant reader = QVariant::fromValue(QDBusObjectPath(BluezMock::devicePath(c_Reader)));
    Operator op;
    // One above the highest passkey, 999999, and one below zero. Each brings up a notice and then
    // the prompt again.
    for (const char* entry : {"1000000", "-5"}) {
        op.expect<RelayInputDialog>("OK", entry);
        op.expect<StaticMessageBox>("OK");
    }
    op.expect<RelayInputDialog>("OK", "000042");
    QDBusPendingReply<uint> passkey = request(*m_Bluez, "RequestPasskey", {reader});
    QTRY_VERIFY_WITH_TIMEOUT(passkey.isFinished(), 30000);
    QVERIFY2(!passkey.isError(), qPrintable(passkey.error().message()));
    // The leading zeros are only for display: "000042" is returned as the number 42.
    QCOMPARE(passkey.value(), 42u);
    // Two bad entries with a prompt and a notice each, plus the last prompt: 2 * 2 + 1 = 5.
    QCOMPARE(op.seen.size(), 5);
    QVERIFY(op.seen.at(1).contains("Please enter a number between 000000 and 999999."));
}

// A device in radio range names itself with markup: every prompt of the
// pairing, whose first line is that name, shows it as its characters on a
// few lines, so no name can draw a code of its own over the real one.
void TestBluezAgent::deviceNamesAreShownAsText_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("prompt"); // the input dialog, else a box
    QTest::addColumn<QString>("markup");
    const QVariant device = QVariant::fromValue(QDBusObjectPath(BluezMock::devicePath("66:77:88:99:AA:BB")));
    for (const QString& markup : OutsideText::c_Markups) {
        // The two-argument arg() fills both places in one pass, so a percent sign in the markup is
        // not taken for a placeholder.
        const auto row = [&markup](const char* method) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(method, markup)));
        };
        row("RequestConfirmation") << "RequestConfirmation" << QVariantList{device, QVariant::fromValue(uint(42))}
                                   << false << markup;
        row("DisplayPinCode") << "DisplayPinCode" << QVariantList{device, "0000"} << false << markup;
        // The third argument is an unsigned 16-bit number in BlueZ's agent interface, hence the
        // ushort; a plain int would give the call another signature.
        row("DisplayPasskey") << "DisplayPasskey"
                              << QVariantList{device, QVariant::fromValue(uint(42)), QVariant::fromValue(ushort(0))}
                              << false << markup;
        row("RequestAuthorization") << "RequestAuthorization" << QVariantList{device} << false << markup;
        row("AuthorizeService") << "AuthorizeService" << QVariantList{device, "0000110a-0000-1000-8000-00805f9b34fb"}
                                << false << markup;
        row("RequestPinCode") << "RequestPinCode" << QVariantList{device} << true << markup;
        row("RequestPasskey") << "RequestPasskey" << QVariantList{device} << true << markup;
    }
}

void TestBluezAgent::deviceNamesAreShownAsText()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, prompt);
    QFETCH(QString, markup);
    // Added here and not in init() because the name differs per row; init() runs again before each
    // row, so the address is free.
    m_Bluez->mock("AddDevice", {"hci0", "66:77:88:99:AA:BB", markup});
    Operator op;
    QStringList misread;
    op.onShown = [&misread, &markup](QWidget* window) { misread << OutsideText::misread(window, markup); };
    if (prompt)
        op.expect<RelayInputDialog>("Cancel");
    else
        op.expect<StaticMessageBox>(method.startsWith("Display") ? "OK" : "Yes");
    QDBusPendingCall reply = request(*m_Bluez, method, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 20000);
    // One empty string means that exactly one window was shown and that it read correctly. Had no
    // window appeared, the list would be empty and the comparison would fail. The reply may be an
    // error, as after Cancel, so only its arrival is awaited.
    QCOMPARE(misread, QStringList{QString()});
}

QTEST_MAIN(TestBluezAgent)
#include "tst_bluezagent.moc"
