// Soft-key menus and dialog entries: a menu above its key, closed by its
// own key, handing other keys on to the bar; dialogs made on first use,
// with the bar disabled while they are open.
#include "KitFixture.h"
#include "LogCapture.h"

#include "input/BaseComboBox.h"
#include "menus/BaseMenu.h"
#include "menus/DialogOpenActionHandler.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// A dialog class with the three constructors the entries use; it records
// which one built it.
class ProbeDialog : public BaseDialog {
public:
    // The entry falls back on these two constants when it is given a null title or the type -1;
    // creatorChoice expects both back from the dialog it made.
    static constexpr const char* c_Title = "Probe Page";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::Centered;
    ProbeDialog(const QString& title, DialogType type, QWidget* parent)
        : BaseDialog(title, type, parent)
    {
    }
};

} // namespace

// Each test function builds its own KitFixture, so no window, bar or menu carries over from one
// test to the next.
class TestMenus : public QObject {
    Q_OBJECT

private slots:
    void menuOpensAboveItsKeyAndHandsOtherKeysOn();
    void submenuClosesOnAnySoftKey();
    void menuOutsideTheBarStaysClosed();
    void dialogEntryBuildsOnceAndDisablesBar();
    void softKeyFromAFocusedListReachesTheBar();
    void creatorChoice_data();
    void creatorChoice();
    void connectActionTriggeredBrackets();
};

void TestMenus::menuOpensAboveItsKeyAndHandsOtherKeysOn()
{
    KitFixture kit;
    kit.show();
    auto* menu = new BaseMenu("Settings", kit.bar);
    // A hidden and a disabled entry come before Audio, so opening on Audio shows that both were
    // skipped, not just that the first entry was taken.
    menu->addAction("Hidden")->setVisible(false);
    menu->addAction("Disabled")->setEnabled(false);
    QAction* audio = menu->addAction("Audio");
    menu->addAction("Video");
    QAction* open = menu->createAction();
    QAction depth("Depth");
    QSignalSpy depthSpy(&depth, &QAction::triggered);
    // The place in the list decides the key: depth is second and answers F2, open is fourth and
    // answers F4. The menu was built without a key and takes F4 from the place of its own action.
    kit.bar->setBaseActions(softKeys(nullptr, &depth, nullptr, open));
    QCOMPARE(menu->getFKey(), Quellmar::Key_F4);

    QTest::keyClick(kit.bar, Qt::Key_F4);
    QVERIFY(menu->isVisible());
    // Opened on its first entry the keys can choose, marked.
    QCOMPARE(menu->activeAction(), audio);
    QCOMPARE(menu->geometry().x(), kit.bar->getButtonPosition(Quellmar::Key_F4).x());
    // The offscreen screen (800 x 600) pushes the popup up; at 1024 x 768
    // it sits on the bar.
    if (QGuiApplication::primaryScreen()->size().height() >= 768)
        QCOMPARE(menu->geometry().y() + menu->sizeHint().height(), kit.bar->mapToGlobal(QPoint(0, 0)).y());
    // With the popup open, the key goes to the menu and not to the bar. Its own key only closes
    // it.
    QTest::keyClick(menu, Qt::Key_F4);
    QVERIFY(!menu->isVisible());

    QTest::keyClick(kit.bar, Qt::Key_F4);
    QVERIFY(menu->isVisible());
    // F2 is not the menu's key, so the menu closes and the bar gets the key. The action may fire
    // only once events are processed, hence the waiting compare on the spy.
    QTest::keyClick(menu, Qt::Key_F2);
    QVERIFY(!menu->isVisible());
    QTRY_COMPARE(depthSpy.count(), 1);
    delete open;
}

void TestMenus::submenuClosesOnAnySoftKey()
{
    KitFixture kit;
    kit.show();
    auto* menu = new BaseMenu("Settings", kit.bar);
    BaseMenu* sub = menu->addBaseMenu("Development");
    QCOMPARE(sub->getFKey(), Quellmar::Key_None);
    QAction* open = menu->createAction();
    QAction scan("Scan");
    QSignalSpy scanSpy(&scan, &QAction::triggered);
    kit.bar->setBaseActions(softKeys(&scan, nullptr, nullptr, open));
    // The submenu is opened alone, without its parent menu. It has no key of its own, so F1 cannot
    // count as one: it closes the submenu and still reaches scan in the first place of the bar.
    sub->popup(QPoint(100, 500));
    QTest::keyClick(sub, Qt::Key_F1);
    QVERIFY(!sub->isVisible());
    QTRY_COMPARE(scanSpy.count(), 1);
    QCOMPARE(sub->getMainWindow(), &kit.window);
    delete open;
}

void TestMenus::menuOutsideTheBarStaysClosed()
{
    KitFixture kit;
    LogCapture log;
    // Declared after kit, the menu is destroyed before the window that is its parent, so the
    // window never deletes this stack object. Having a key is not enough to open it: its parent is
    // the window, not the bar.
    BaseMenu menu("Loose", &kit.window, Quellmar::Key_F1);
    menu.showMenu();
    QVERIFY(!menu.isVisible());
    QVERIFY(log.contains("Loose is not a child of the BaseButtonBar!"));
    QAction action("x");
    QVERIFY(!menu.connectActionTriggered(&action, &kit.window, &QWidget::show));
    QVERIFY(log.contains("BottomButtonBar nullptr"));
}

void TestMenus::dialogEntryBuildsOnceAndDisablesBar()
{
    KitFixture kit;
    kit.show();
    QAction base("Base");
    kit.bar->setBaseActions(softKeys(&base));
    // The null title and the type -1 leave both to the dialog class. The last argument is the key,
    // which the dialog made later reports as its own.
    DialogOpenAction<ProbeDialog> entry("Scan", QString(), nullptr, nullptr, -1, Quellmar::Key_F1);
    entry.trigger();
    QPointer<QDialog> first = entry.getDialog();
    QVERIFY(first && first->isVisible());
    QCOMPARE(static_cast<BaseDialog*>(first.data())->getFKey(), Quellmar::Key_F1);
    QVERIFY(!kit.bar->isEnabled());
    // Triggering again while the dialog is open must give the same dialog, not a second one.
    entry.trigger();
    QCOMPARE(entry.getDialog(), first.data());
    // Closing also deletes the dialog, but not necessarily at once, so the QPointer is waited on.
    // After that the entry holds no dialog, the bar is enabled with the focus on its first button,
    // and the next trigger builds a new dialog.
    first->close();
    QTRY_VERIFY(!first);
    QVERIFY(!entry.getDialog());
    QVERIFY(kit.bar->isEnabled());
    QVERIFY(kit.bar->button(0)->hasFocus());
    entry.trigger();
    QVERIFY(entry.getDialog());
    delete entry.getDialog();

    DialogOpenAction<ProbeDialog> menuEntry("Audio");
    menuEntry.trigger();
    QCOMPARE(static_cast<BaseDialog*>(menuEntry.getDialog())->getFKey(), Quellmar::Key_None);
    QCOMPARE(menuEntry.getDialog()->parentWidget(), &kit.window);
    delete menuEntry.getDialog();
}

// A page opened from the bar with the focus in a drop-down list: another
// soft key closes the page and opens what the bar shows under that key.
void TestMenus::softKeyFromAFocusedListReachesTheBar()
{
    KitFixture kit;
    kit.show();
    auto* menu = new BaseMenu("Settings", kit.bar);
    menu->addAction("Audio");
    QAction* openMenu = menu->createAction();
    QAction scan("Scan");
    kit.bar->setBaseActions(softKeys(&scan, nullptr, nullptr, openMenu));
    DialogOpenAction<ProbeDialog> entry("Scan", QString(), nullptr, nullptr, -1, Quellmar::Key_F1);
    entry.trigger();
    QPointer<QDialog> page = entry.getDialog();
    QVERIFY(page && page->isVisible());
    // The list is a child of the page, so F4 first arrives at the list. It must not open the
    // list's popup but close the page, whose key is F1, and then open the menu in the fourth
    // place.
    auto* list = new BaseComboBox("Exam type", {"Cow", "Calf"}, page);
    list->show();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_F4);
    QVERIFY(!list->isPopupOpen());
    QTRY_VERIFY(!page);
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    delete openMenu;
}

void TestMenus::creatorChoice_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("madeTitle");
    QTest::addColumn<int>("madeType");
    // QString() is null and gives the class's own title, while QString("") in the next row is
    // empty but not null and is kept as it is.
    QTest::newRow("null title: the dialog's own") << QString() << -1 << "Probe Page" << int(BaseDialog::Centered);
    QTest::newRow("empty title") << QString("") << -1 << "" << int(BaseDialog::Centered);
    QTest::newRow("title and type") << QString("Typed") << int(BaseDialog::TopRight) << "Typed"
                                    << int(BaseDialog::TopRight);
}

void TestMenus::creatorChoice()
{
    QFETCH(QString, title);
    QFETCH(int, type);
    QFETCH(QString, madeTitle);
    QFETCH(int, madeType);
    KitFixture kit;
    DialogOpenAction<ProbeDialog> entry("Open", title, nullptr, nullptr, type);
    entry.trigger();
    auto* made = qobject_cast<BaseDialog*>(entry.getDialog());
    QVERIFY(made);
    QCOMPARE(made->getTitleText(), madeTitle);
    QCOMPARE(int(made->getType()), madeType);
    delete made;
}

void TestMenus::connectActionTriggeredBrackets()
{
    KitFixture kit;
    auto* menu = new BaseMenu("Settings", kit.bar);
    QAction* item = menu->addAction("Backup");
    QStringList order;
    connect(kit.bar, &BaseButtonBar::actionStarted, [&] { order << "started"; });
    connect(kit.bar, &BaseButtonBar::actionFinished, [&] { order << "finished"; });
    QWidget target;
    connect(&target, &QWidget::windowTitleChanged, [&] { order << "work"; });
    // A local class cannot have Q_OBJECT, but connecting by member pointer needs none. The
    // target's title starts empty, so setting "busy" is a real change and logs "work" once.
    struct Worker : QObject {
        QWidget* w;
        void run() { w->setWindowTitle("busy"); }
    } worker;
    worker.w = &target;
    QVERIFY(menu->connectActionTriggered(item, &worker, &Worker::run));
    item->trigger();
    QCOMPARE(order, QStringList({"started", "work", "finished"}));
}

// Widgets need the QApplication this macro creates. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
