// The annotation registry and direct typing: which items the registry
// owns and deletes, what a placed item announces, and a typed label's text
// by the keys pressed.
#include "measureItems/AnnotateItems.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measurement/AnnotateControllers.h"
#include "models/QyrLiteModel.h"
#include "statemachine/SystemStateHost.h"
#include "widgets/KitResources.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

namespace {

// Exercises the controllers behind annotations: the registry that owns placed items, the
// controller for direct typing, and the one that runs the on-screen keyboard. They work without
// the application, over a host with little more than a device model and a scene, and that scene
// also supplies the drawing configuration. The tests stand in for the controllers' receivers: they
// connect to the signals, put announced labels into a scene and count what arrives. Ownership is
// watched through QPointer, which turns null when its object is deleted.
class ConfigScene : public QGraphicsScene, public EditConfigScene {
public:
    // With a fixed rectangle the scene does not grow as items are added.
    ConfigScene() { setSceneRect(0, 0, 1024, 768); }
    // The interface asks for a mutable config from a const method, so the cast takes away the
    // const that the method adds; the member itself is not const.
    CaliperDrawingConfig* getEditConfig() const override { return const_cast<CaliperDrawingConfig*>(&config); }
    // Null tables: these tests need no gestation tables.
    CaliperDrawingConfig config{nullptr};
};

// The image area's scene, where items go without a drawing scene, and the
// device model whose cursor mode the keyboard holds.
class SceneHost : public SystemStateHost {
public:
    // Apart from the model and the scene, the host has nothing to offer: other pointers are null,
    // questions are answered with false or an empty value, and actions do nothing.
    QWidget* getMainWindow() override { return nullptr; }
    BaseModel* getModel() override { return &model; }
    BaseButtonBar* getBottomButtonBar() override { return nullptr; }
    QWidget* getVideoPane() override { return nullptr; }
    QGraphicsScene* getScene() override { return &scene; }
    // The rectangle comes back unchanged, so no position is shifted by an image area.
    QRectF alignWithinActiveArea(const QRectF& rect) override { return rect; }
    QMediaPlayer* getMediaPlayer() override { return nullptr; }
    LogoItem* getLogo() override { return nullptr; }
    SystemState* createCaliperState(SystemStateMachine*) override { return nullptr; }
    QWidget* getTopInfo() override { return nullptr; }
    QWidget* getSideInfo() override { return nullptr; }
    void beepEnterDeepPowerDown() override { }
    void beepExitDeepPowerDown() override { }
    QMetaObject::Connection onAcStatusChanged(QObject*, std::function<void(bool)>) override { return {}; }
    void shutdown(const QString&, const QString&) override { }
    bool hasWorkflowManager() override { return false; }
    QRect workflowOverlayArea() override { return {}; }
    QVector<ReplayState*> createDebugReplayStates(SystemStateMachine*, QState*) override { return {}; }
    QDialog* createWelcomeDialog(QWidget*, std::function<void(bool, bool)>) override { return nullptr; }
    QDialog* showServiceTestStartupDialogs() override { return nullptr; }
    QDialog* createAiSetupDialog(QWidget*, bool) override { return nullptr; }
    QDialog* createTutorialDialog(QWidget*) override { return nullptr; }
    SystemState* createReplayCaliperState(ReplayState*, const QList<QState*>&) override { return nullptr; }
    bool setScanStatisticsEnabled(bool) override { return false; }
    void startScanning() override { }

    QyrLiteModel model;
    ConfigScene scene;
};

// Key code and text are kept apart because a key event carries both, and they need not agree: an
// unknown key can bring two characters.
struct KeyPress {
    int key;
    QString text;
};

} // namespace

// Lets the list travel in a QVariant, as addColumn() and QFETCH need. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<KeyPress>)

class TestAnnotateControllers : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function.
    void initTestCase() { initKitResources(); }
    void registryOwnsWhatWasAdded();
    void placedItemsAreAnnounced();
    void typedLabel_data();
    void typedLabel();
    void keysWhileNotTyping();
    void keyboardHoldsTheCursorWhileUp();
};

void TestAnnotateControllers::registryOwnsWhatWasAdded()
{
    SceneHost host;
    // Made on the heap so that the test decides when the registry dies and can look at the items
    // afterwards.
    auto* registry = new AnnotateGraphicsController(&host, nullptr);
    QPointer<AnnotateArrow> placed = new AnnotateArrow();
    QPointer<AnnotateLabel> following = new AnnotateLabel();
    registry->addToScene(placed, nullptr);
    registry->addToScene(following, nullptr);
    QCOMPARE(placed->scene(), &host.scene);
    // The label now follows the cursor and was added last, and both are needed for it to be the
    // last tracking item.
    following->handleStartTracking(QStringLiteral("L"));
    QCOMPARE(registry->getLastTrackingItem(), following.data());

    // An item the registry never saw is neither removed nor deleted.
    QPointer<AnnotateLabel> stranger = new AnnotateLabel();
    host.scene.addItem(stranger);
    registry->removeItem(stranger);
    registry->removeItem(nullptr);
    QVERIFY(stranger);
    QCOMPARE(registry->items().size(), 2);

    // Only the last item is looked at: a placed last item keeps a
    // following one before it.
    QPointer<AnnotateLabel> last = new AnnotateLabel();
    // This label never starts tracking, so it counts as placed. The order is now arrow, following
    // label, placed label, and the search stops at the placed one.
    registry->addToScene(last, nullptr);
    QVERIFY(!registry->getLastTrackingItem());
    QVERIFY(!registry->cancelLastTracking());
    QVERIFY(following && last);
    // Removing an owned item deletes it at once, with no event loop needed. The following label is
    // last again, so the cancel that just failed now finds it and deletes it.
    registry->removeItem(last);
    QVERIFY(!last);
    QVERIFY(registry->cancelLastTracking());
    QVERIFY(!following);
    QCOMPARE(registry->items(), QList<BaseAnnotateGraphics*>{placed.data()});

    // Released items stay with their scene when the registry goes.
    registry->releaseItems();
    delete registry;
    QVERIFY(placed);
    QCOMPARE(placed->scene(), &host.scene);

    // A new registry can take over a released item. This time it is deleted without releasing, so
    // the arrow goes with it, while the stranger stays with the scene.
    registry = new AnnotateGraphicsController(&host, nullptr);
    registry->addToScene(placed, nullptr);
    delete registry;
    QVERIFY(!placed);
    QVERIFY(stranger);
}

void TestAnnotateControllers::placedItemsAreAnnounced()
{
    SceneHost host;
    // Declared after the host, so it is destroyed first, while the scene its items stand in still
    // exists.
    AnnotateGraphicsController registry(&host, nullptr);
    QList<SceneEditItem*> registered;
    // Collecting into a list lets one comparison check both which item was announced and how
    // often.
    connect(&registry, &AnnotateGraphicsController::notifyItemRegistered, this,
            [&](SceneEditItem* item) { registered << item; });
    auto* label = new AnnotateLabel();
    registry.addToScene(label, nullptr);
    registry.removeItem(nullptr);
    // Added twice over the registry's life (a label moved between scenes),
    // it is still announced once per placement.
    registry.releaseItems();
    // A connection made at the first add and kept through the release would double up here and
    // give two entries instead of one.
    registry.addToScene(label, nullptr);
    label->handleStartTracking(QStringLiteral("Left kidney"));
    label->fixLabel(QPointF(40, 50));
    QCOMPARE(registered, QList<SceneEditItem*>{static_cast<SceneEditItem*>(label)});
}

// Each row starts from a label that already reads "a". The columns give the text after all keys
// and whether the label was placed or cancelled; with both false it is still being typed.
void TestAnnotateControllers::typedLabel_data()
{
    QTest::addColumn<QList<KeyPress>>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("cancelled");
    const KeyPress enter{Qt::Key_Enter, QString()};
    const KeyPress back{Qt::Key_Backspace, QString()};
    // "a" becomes "ab" with the first key; Return then places the label, and its "\r" is not added
    // to the text.
    QTest::newRow("letters then Select") << QList<KeyPress>{{Qt::Key_B, "b"}, {Qt::Key_Return, "\r"}} << "ab" << true
                                         << false;
    // What is typed comes from the event's text, not the key code, so both characters are
    // appended.
    QTest::newRow("a key with two characters")
        << QList<KeyPress>{{Qt::Key_unknown, "cd"}, enter} << "acd" << true << false;
    // The tab does carry text, but it is not a printable character and is dropped like the empty
    // ones.
    QTest::newRow("keys without text change nothing")
        << QList<KeyPress>{{Qt::Key_Left, QString()}, {Qt::Key_F3, QString()}, {Qt::Key_unknown, "\t"}} << "a" << false
        << false;
    // The text goes from "a" to "ab", back to "a", then to "ac".
    QTest::newRow("Backspace shortens") << QList<KeyPress>{{Qt::Key_B, "b"}, back, {Qt::Key_C, "c"}} << "ac" << false
                                        << false;
    // The last character is not removed: the label is cancelled and still reads "a".
    QTest::newRow("Backspace on one character cancels") << QList<KeyPress>{back} << "a" << false << true;
    QTest::newRow("Freeze cancels") << QList<KeyPress>{{Qt::Key_B, "b"}, {Qt::Key_Escape, "\x1b"}} << "ab" << false
                                    << true;
}

// Runs once for each row of typedLabel_data().
void TestAnnotateControllers::typedLabel()
{
    QFETCH(QList<KeyPress>, keys);
    QFETCH(QString, shown);
    QFETCH(bool, placed);
    QFETCH(bool, cancelled);
    ConfigScene scene;
    AnnotateTypingController typing(nullptr);
    AnnotateLabel* label = nullptr;
    // The receiver puts the label in its scene before it starts to follow.
    connect(&typing, &AnnotateTypingController::notifyLabelCreated, this, [&](AnnotateLabel* created) {
        // A failed QVERIFY leaves only this lambda. The label then stays null, and the check after
        // start() is what stops the test.
        QVERIFY(!created->isTracking());
        label = created;
        scene.addItem(created);
    });
    QList<AnnotateLabel*> cancels;
    connect(&typing, &AnnotateTypingController::notifyLabelCancelled, this,
            [&](AnnotateLabel* cancelled) { cancels << cancelled; });
    // The creation signal is delivered within this call, so the label is set as soon as it
    // returns.
    typing.start(QStringLiteral("a"), Qt::yellow, Qt::black);
    QVERIFY(label);
    QVERIFY(typing.isActive());
    QCOMPARE(label->getLabel(), QStringLiteral("a"));
    QCOMPARE(label->getColor(), QColor(Qt::yellow));

    for (const KeyPress& press : keys) {
        QKeyEvent event(QEvent::KeyPress, press.key, Qt::NoModifier, press.text);
        // While typing, a key is taken even when it changes nothing. In the rows a placing or
        // cancelling key comes last, since an idle controller refuses keys.
        QVERIFY(typing.processKey(&event));
    }
    QCOMPARE(label->getLabel(), shown);
    // A cancelled label no longer follows either, so visibility is what tells a placed one from
    // it.
    QCOMPARE(!label->isTracking() && label->isVisible(), placed);
    // Exactly one signal for a cancelled label and none otherwise. The label is hidden but not yet
    // deleted, so it can still be read here.
    QCOMPARE(cancels, cancelled ? QList<AnnotateLabel*>{label} : QList<AnnotateLabel*>());
    if (cancelled)
        QVERIFY(!label->isVisible());
    QCOMPARE(typing.isActive(), !placed && !cancelled);
}

// An idle controller must refuse keys so that they can be handled elsewhere, both before a label
// is started and after a reset.
void TestAnnotateControllers::keysWhileNotTyping()
{
    ConfigScene scene;
    AnnotateTypingController typing(nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QVERIFY(!typing.processKey(&key));
    typing.cancel(); // nothing to cancel

    AnnotateLabel* label = nullptr;
    connect(&typing, &AnnotateTypingController::notifyLabelCreated, this, [&](AnnotateLabel* created) {
        label = created;
        scene.addItem(created);
    });
    typing.start(QStringLiteral("x"), Qt::white, Qt::black);
    // Reset lets go of the label without touching it.
    typing.reset();
    // The "a" is refused again and does not reach the label, which still follows and still reads
    // "x".
    QVERIFY(!typing.processKey(&key));
    QVERIFY(label->isTracking());
    QCOMPARE(label->getLabel(), QStringLiteral("x"));
}

void TestAnnotateControllers::keyboardHoldsTheCursorWhileUp()
{
    SceneHost host;
    // Starts in a mode other than Visible, so that both the change on opening and the return on
    // closing can be seen.
    host.model.setCursorMode(BaseModel::AutoHide);
    // On the heap, because the last part deletes the controller while a keyboard is up.
    auto* keyboards = new AnnotateVirtualKeyboardController(&host, nullptr, nullptr);
    QList<AnnotateLabel*> placed;
    int closed = 0;
    // The label was in no scene when the keyboard opened; placing it there is left to the receiver
    // of this signal.
    connect(keyboards, &AnnotateVirtualKeyboardController::notifyKeyboardLabelPlaced, this, [&](AnnotateLabel* label) {
        placed << label;
        host.scene.addItem(label);
    });
    connect(keyboards, &AnnotateVirtualKeyboardController::notifyKeyboardClosed, this, [&] { ++closed; });

    auto* label = new AnnotateLabel();
    keyboards->openKeyboard(label, AnnotateLabelKeyboard::LabelContext::NewLabel, QString(), nullptr, nullptr);
    QVERIFY(keyboards->isKeyboardOpen());
    QPointer<AnnotateLabelKeyboard> first = keyboards->keyboard();
    QCOMPARE(host.model.getCursorMode(), BaseModel::Visible);
    // A second keyboard is not opened over the first.
    auto* other = new AnnotateLabel();
    // The refused label is not taken over, so the test deletes it itself.
    keyboards->openKeyboard(other, AnnotateLabelKeyboard::LabelContext::NewLabel, QString(), nullptr, nullptr);
    QCOMPARE(keyboards->keyboard(), first.data());
    delete other;

    // The buttons pass key codes only; O and K arrive in the label as lower case "ok".
    first->buttonClicked(Qt::Key_Clear);
    first->buttonClicked(Qt::Key_O);
    first->buttonClicked(Qt::Key_K);
    // Placing, closing and giving back the cursor mode all happen within this call, so they are
    // checked without waiting.
    keyboards->flushKeyboard();
    QCOMPARE(placed, QList<AnnotateLabel*>{label});
    QCOMPARE(label->getLabel(), QStringLiteral("ok"));
    QCOMPARE(closed, 1);
    QVERIFY(!keyboards->isKeyboardOpen());
    QCOMPARE(host.model.getCursorMode(), BaseModel::AutoHide);
    // The keyboard already counts as closed, but the object lives until the event loop runs, which
    // this macro allows while it waits.
    QTRY_VERIFY(!first); // deleted once its signal has run

    // Deleted while up: the keyboard goes without a closing signal.
    auto* edited = new AnnotateLabel();
    host.scene.addItem(edited);
    // This time the label is already in the scene and the keyboard opens with its text, as for
    // editing a placed label.
    keyboards->openKeyboard(edited, AnnotateLabelKeyboard::LabelContext::PlacedLabel, QStringLiteral("x"), nullptr,
                            nullptr);
    QPointer<AnnotateLabelKeyboard> second = keyboards->keyboard();
    QVERIFY(second);
    // The keyboard goes at once, with no event loop in between, and the count stays at the 1 from
    // the first keyboard.
    delete keyboards;
    QVERIFY(!second);
    QCOMPARE(closed, 1);
}

QTEST_MAIN(TestAnnotateControllers)
#include "tst_annotatecontrollers.moc"
