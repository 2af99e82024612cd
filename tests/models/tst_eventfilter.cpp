// The variant as the application's event filter: the order in which pushed
// filters see an event, the stack surviving filters that push and pop
// during the walk, dialog tracking, the key lock and the Welcome state.
#include "FakeModelHost.h"
#include "LogCapture.h"
#include "TestRoot.h"

#include "core/SystemEvents.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "monitoring/SystemSound.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// A pushed filter that writes its name into a shared log for every key
// press it is offered, runs an optional action and consumes when told.
class NamedFilter : public QObject {
public:
    NamedFilter(const QString& name, QStringList& log)
        : m_Log(log)
    {
        setObjectName(name);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        m_Log << objectName();
        if (action)
            action();
        return consume;
    }
    std::function<void()> action;
    bool consume = false;

private:
    QStringList& m_Log;
};

// A receiver that keeps every key event it gets.
class Receiver : public QObject {
public:
    QList<QPair<int, int>> events; // (type, key)
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            events << qMakePair(int(event->type()), static_cast<QKeyEvent*>(event)->key());
            return true;
        }
        return QObject::event(event);
    }
};

// A receiver that keeps what the swapped copies it gets say.
class SwappedReceiver : public QObject {
public:
    struct Seen {
        int type;
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int count;
        int original;
    };
    QList<Seen> events; // only key events that are swapped copies
    int plain = 0; // key events that are not
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::event(event);
        if (auto* copy = dynamic_cast<SwappedKeyEvent*>(event))
            events << Seen{int(copy->type()),    copy->key(),   copy->text(),          copy->modifiers(),
                           copy->isAutoRepeat(), copy->count(), copy->getOriginalKey()};
        else
            ++plain;
        return true;
    }
};

void press(QObject* receiver, int key, QEvent::Type type = QEvent::KeyPress)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &event);
}

} // namespace

class TestEventFilter : public QObject {
    Q_OBJECT

private slots:
    void pushedFiltersSeeEventsLastPushedFirst();
    void walkSurvivesChangesOfTheStack_data();
    void walkSurvivesChangesOfTheStack();
    void pushTwiceAndDestroyedFilters();
    void dialogsAreTrackedUntilHiddenOrDeleted();
    void keyLockConsumesKeysAndPointer();
    void welcomeSkipsOnlyTheRewriting();
    void saveKeyFollowsItsAction();
    void swappedKeysKeepTheKeyPressed();
};

void TestEventFilter::pushedFiltersSeeEventsLastPushedFirst()
{
    FakeModelHost host;
    QyrLiteModel model(&host);
    QStringList log;
    NamedFilter a("A", log), b("B", log), c("C", log);
    model.pushEventFilter(&a);
    model.pushEventFilter(&b);
    model.pushEventFilter(&c);
    Receiver receiver;
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(log, (QStringList{"C", "B", "A"}));

    model.popEventFilter(&b);
    log.clear();
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(log, (QStringList{"C", "A"}));

    // A consuming filter ends the walk and the receiver never sees the key.
    c.consume = true;
    log.clear();
    receiver.events.clear();
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(log, QStringList{"C"});
    QVERIFY(receiver.events.isEmpty());
}

void TestEventFilter::walkSurvivesChangesOfTheStack_data()
{
    // Filters A, B, C, D are pushed in that order; the one named in "actor"
    // changes the stack while it is offered the key.
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("stackAfter");
    QTest::newRow("top pops itself") << "D"
                                     << "pop D" << QStringList{"D", "C", "B", "A"} << QStringList{"A", "B", "C"};
    QTest::newRow("top pops the one below") << "D"
                                            << "pop C" << QStringList{"D", "B", "A"} << QStringList{"A", "B", "D"};
    QTest::newRow("middle pops the two below it") << "C"
                                                  << "pop below" << QStringList{"D", "C"} << QStringList{"C", "D"};
    QTest::newRow("middle pops everything above and below") << "C"
                                                            << "pop all" << QStringList{"D", "C"} << QStringList{};
    // A filter pushed during the walk is not offered the key that is under
    // way; it comes first from the next key on.
    QTest::newRow("push during the walk")
        << "B"
        << "push E" << QStringList{"D", "C", "B", "A"} << QStringList{"A", "B", "C", "D", "E"};
    QTest::newRow("bottom deletes the top")
        << "A"
        << "delete D" << QStringList{"D", "C", "B", "A"} << QStringList{"A", "B", "C"};
}

void TestEventFilter::walkSurvivesChangesOfTheStack()
{
    QFETCH(QString, actor);
    QFETCH(QString, change);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, stackAfter);
    FakeModelHost host;
    QyrLiteModel model(&host);
    QStringList log;
    QMap<QString, NamedFilter*> filters;
    for (const char* name : {"A", "B", "C", "D", "E"})
        filters.insert(name, new NamedFilter(name, log));
    for (const char* name : {"A", "B", "C", "D"})
        model.pushEventFilter(filters.value(name));
    const QStringList words = change.split(' ');
    bool done = false;
    filters.value(actor)->action = [&]() {
        if (done)
            return;
        done = true;
        if (words[0] == "pop" && words[1] == "all") {
            for (QObject* filter : model.eventFilters())
                model.popEventFilter(filter);
        } else if (words[0] == "pop" && words[1] == "below") {
            model.popEventFilter(filters.value("A"));
            model.popEventFilter(filters.value("B"));
        } else if (words[0] == "pop") {
            model.popEventFilter(filters.value(words[1]));
        } else if (words[0] == "push") {
            model.pushEventFilter(filters.value(words[1]));
        } else {
            delete filters.take(words[1]);
        }
    };
    Receiver receiver;
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(log, seen);
    QStringList stack;
    for (QObject* filter : model.eventFilters())
        stack << filter->objectName();
    QCOMPARE(stack, stackAfter);
    QCOMPARE(receiver.events.size(), 1);
    qDeleteAll(filters);
}

void TestEventFilter::pushTwiceAndDestroyedFilters()
{
    FakeModelHost host;
    QyrLiteModel model(&host);
    QStringList seen;
    auto* a = new NamedFilter("A", seen);
    NamedFilter unnamed(QString(), seen);
    unnamed.setObjectName(QString()); // never named: no brackets
    LogCapture log;
    model.pushEventFilter(a);
    model.pushEventFilter(&unnamed);
    model.pushEventFilter(a);
    const QStringList warnings = log.messagesAt(qlog::warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(QRegularExpression("^Event filter for A\\[QObject\\(0x[0-9A-F]{16}\\)\\] is already installed!$")
                 .match(warnings.first())
                 .hasMatch(),
             qPrintable(warnings.first()));
    QVERIFY2(
        !log.messages().filter(QRegularExpression("^Install event filter for QObject\\(0x[0-9A-F]{16}\\)$")).isEmpty(),
        qPrintable(log.all()));
    Receiver receiver;
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(seen, (QStringList{"", "A"})); // A offered once, from its first place

    delete a;
    QCOMPARE(model.eventFilters(), QList<QObject*>{&unnamed});
    QVERIFY(!log.messages()
                 .filter(QRegularExpression("^Remove event filter for A\\[QObject\\(0x[0-9A-F]{16}\\)\\]$"))
                 .isEmpty());

    // Popping what is not on the stack changes and logs nothing.
    const int lines = log.all().count('\n');
    NamedFilter stranger("S", seen);
    model.popEventFilter(&stranger);
    QCOMPARE(log.all().count('\n'), lines);
    QCOMPARE(model.eventFilters().size(), 1);
}

void TestEventFilter::dialogsAreTrackedUntilHiddenOrDeleted()
{
    FakeModelHost host;
    QyrProModel model(&host);
    QDialog first;
    auto* second = new QDialog;
    QVERIFY(!model.hasOpenDialogs());
    // Two Show events without a Hide: listed once, so one Hide clears it.
    QShowEvent show;
    QCoreApplication::sendEvent(&first, &show);
    QCoreApplication::sendEvent(&first, &show);
    second->show();
    QVERIFY(model.hasOpenDialogs());
    first.hide();
    QHideEvent hide;
    QCoreApplication::sendEvent(&first, &hide);
    QVERIFY(model.hasOpenDialogs());
    delete second; // deleted while shown
    QVERIFY(!model.hasOpenDialogs());
}

void TestEventFilter::keyLockConsumesKeysAndPointer()
{
    TestRoot root;
    QVERIFY(root.isValid());
    root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray("1"));
    Settings settings{Settings::Environment()};
    Settings::setInstance(&settings);
    FakeModelHost host;
    host.window.show();
    QyrProModel model(&host);
    model.installDefaultCursor();
    model.setCursorTimeout(10);
    qRegisterMetaType<SystemSound::Pattern>();
    QSignalSpy sounds(SystemSound::Instance(), &SystemSound::played);
    QStringList seen;
    NamedFilter filter("F", seen);
    model.pushEventFilter(&filter);

    model.toggleKeyLock();
    QVERIFY(model.isKeyLocked());
    QVERIFY(host.keyLockIcon.isVisible());
    QCOMPARE(root.readFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click")), QByteArray("0"));
    Receiver receiver;
    press(&receiver, Qt::Key_Escape);
    press(&receiver, Qt::Key_Escape, QEvent::KeyRelease);
    QVERIFY(receiver.events.isEmpty());
    QVERIFY(seen.isEmpty());

    // A trackpad movement is consumed and does not bring back the pointer.
    model.hideCursor();
    QVERIFY(model.isCursorHidden());
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host.window, &move);
    QVERIFY(model.isCursorHidden());

    // A copy the variant sends while locked is still delivered.
    QKeyEvent source(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    model.sendKeyEvent(&receiver, &source, Qt::Key_Return);
    QCOMPARE(receiver.events, (QList<QPair<int, int>>{{QEvent::KeyPress, Qt::Key_Return}}));
    QCOMPARE(seen, QStringList{"F"}); // the pushed filters see the copy

    // Unlocking without a "KeyClicks" setting leaves the attribute alone.
    model.toggleKeyLock();
    QVERIFY(!model.isKeyLocked());
    QVERIFY(!host.keyLockIcon.isVisible());
    QCOMPARE(root.readFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click")), QByteArray("0"));
    QCOMPARE(sounds.size(), 2); // the lock and the unlock pattern
    QCOMPARE(sounds.at(0).at(0).value<SystemSound::Pattern>(), SystemSound::KeyboardLocked);
    QCOMPARE(sounds.at(1).at(0).value<SystemSound::Pattern>(), SystemSound::KeyboardUnlocked);
    QCoreApplication::sendEvent(&host.window, &move);
    QVERIFY(!model.isCursorHidden());
    press(&receiver, Qt::Key_Escape);
    QCOMPARE(seen, (QStringList{"F", "F"}));
    Settings::setInstance(nullptr);
}

void TestEventFilter::welcomeSkipsOnlyTheRewriting()
{
    FakeModelHost host;
    QyrProModel model(&host);
    QStringList seen;
    NamedFilter filter("F", seen);
    model.pushEventFilter(&filter);
    Receiver receiver;
    // In live scanning the Pro keypad's Left is the gain key.
    press(&receiver, Quellmar::Key_Left);
    QCOMPARE(receiver.events.last().second, int(Quellmar::Key_GainMinus));
    model.handleSystemStateChanged(Quellmar::Welcome);
    receiver.events.clear();
    seen.clear();
    press(&receiver, Quellmar::Key_Left);
    QCOMPARE(receiver.events, (QList<QPair<int, int>>{{QEvent::KeyPress, Quellmar::Key_Left}}));
    QCOMPARE(seen, QStringList{"F"});
    // The post-filter still runs: the oblong key's Tag works only in
    // live scanning, so here it passes on.
    press(&receiver, Quellmar::Key_Oblong);
    QCOMPARE(receiver.events.last().second, int(Quellmar::Key_Oblong));
    QCOMPARE(host.tagPagesMade, 0);
}

void TestEventFilter::saveKeyFollowsItsAction()
{
    FakeModelHost host;
    QyrLiteModel model(&host);
    Receiver receiver;
    // Image: a Save pressed elsewhere goes to the main window unchanged.
    press(&receiver, Quellmar::Key_Save);
    QVERIFY(receiver.events.isEmpty());
    QCOMPARE(host.window.keys, QList<int>{Quellmar::Key_Save});
    // Image with the main window as receiver: not consumed, so it arrives once.
    press(&host.window, Quellmar::Key_Save);
    QCOMPARE(host.window.keys, (QList<int>{Quellmar::Key_Save, Quellmar::Key_Save}));
    // Video: the main window gets a Record key instead.
    model.setSaveKeyAction(BaseModel::SaveBtnAction::Video);
    press(&receiver, Quellmar::Key_Save);
    QCOMPARE(host.window.keys.last(), int(Quellmar::Key_Record));
    QCOMPARE(host.window.keys.size(), 3);
}

QTEST_MAIN(TestEventFilter)
#include "tst_eventfilter.moc"

// What a variant delivers for a key it swaps is a copy that names the key
// pressed: sent on its own, and made by the Pro keypad's gain key.
void TestEventFilter::swappedKeysKeepTheKeyPressed()
{
    FakeModelHost host;
    QyrProModel model(&host);
    SwappedReceiver receiver;

    QKeyEvent review(QEvent::KeyRelease, Quellmar::Key_Review, Qt::ShiftModifier, QStringLiteral("r"), true, 3);
    QVERIFY(model.sendKeyEvent(&receiver, &review, Quellmar::Key_Save));
    QCOMPARE(receiver.events.size(), 1);
    const SwappedReceiver::Seen& save = receiver.events.first();
    QCOMPARE(save.type, int(QEvent::KeyRelease));
    QCOMPARE(save.key, int(Qt::Key_F12));
    QCOMPARE(save.text, QStringLiteral("F12"));
    QCOMPARE(save.modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QVERIFY(save.autoRepeat);
    QCOMPARE(save.count, 3);
    QCOMPARE(save.original, int(Qt::Key_F6));

    // In live scanning the Pro keypad's Left is the gain key.
    receiver.events.clear();
    press(&receiver, Quellmar::Key_Left);
    QCOMPARE(receiver.plain, 0);
    QCOMPARE(receiver.events.size(), 1);
    QCOMPARE(receiver.events.first().key, int(Quellmar::Key_GainMinus));
    QCOMPARE(receiver.events.first().original, int(Quellmar::Key_Left));
}
