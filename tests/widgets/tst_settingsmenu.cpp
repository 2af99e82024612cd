// The settings menu: its entries in the flags' order whatever the caller's,
// the dialog entries it opens, the relay entry, and the backup and log
// export through the shell's administration with their message boxes.
#include "BoxAnswerer.h"
#include "KitFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"

#include "dialogs/StaticMessageBox.h"
#include "menus/SettingsMenu.h"
#include "pages/VideoOptionsDialog.h"
#include "widgets/KitResources.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Plain entries named after their menu text, and USB operations that answer as told.
struct FakeAdministration : KitAdministration {
    // The owner becomes the action's parent and deletes it; the widget is of no use to a plain
    // entry.
    QAction* createDialogAction(const QString& entry, QWidget*, QObject* owner) override
    {
        return new QAction(entry, owner);
    }
    // A null action stands for a unit without the relay service, which the menu has to cope with.
    QAction* createBluetoothRelayAction(QObject* owner, QWidget*) override
    {
        return relay ? new QAction("Bluetooth Relay", owner) : nullptr;
    }
    QString usbMountPoint() override { return mount; }
    bool checkBackupSpace() override { return space; }
    // Success follows from an empty error text, so a row of test data cannot ask for both success
    // and an error.
    bool backup(const QString& sourceDir, QString& errorText) override
    {
        calls << "backup " + sourceDir;
        errorText = backupError;
        return backupError.isEmpty();
    }
    // The export itself looks for the waiting box, as it is the one moment when the box has to be
    // up. Nothing is recorded if the box is absent or hidden.
    bool exportLogs() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "StaticMessageBoxExport Logs" && w->isVisible())
                calls << "export while waiting";
        return exported;
    }
    bool relay = true;
    QString mount;
    bool space = true;
    QString backupError;
    bool exported = false;
    QStringList calls;
};

// The administration is the last member and is destroyed first, while the services in kit still
// exist. The destructor therefore takes the pointer back before the members go.
struct Menus {
    Menus()
    {
        kit.services.setAdministration(&administration);
        kit.show();
    }
    ~Menus() { kit.services.setAdministration(nullptr); }
    // The menu is hung on the button bar, because it stays empty under another parent, as
    // outsideTheBarStaysEmpty() shows.
    SettingsMenu* build(SettingsMenu::SubMenus entries)
    {
        return new SettingsMenu("Settings", kit.bar, Quellmar::Key_F4, entries);
    }
    // Searches one level down, in the sub-menus and not among the menu's own entries, and answers
    // null if no text matches.
    QAction* systemEntry(SettingsMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->menu())
                for (QAction* entry : a->menu()->actions())
                    if (entry->text() == text)
                        return entry;
        return nullptr;
    }
    KitFixture kit;
    RegistryFixture registry;
    FakeAdministration administration;
};

// Keeps the order of the menu. A separator would turn up as an empty text, so comparing the list
// also notices an extra one.
QStringList texts(QMenu* menu)
{
    QStringList found;
    for (QAction* a : menu->actions())
        found << a->text();
    return found;
}

} // namespace

class TestSettingsMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void entriesInFlagOrder_data();
    void entriesInFlagOrder();
    void systemSubMenu();
    void relayWithoutService();
    void outsideTheBarStaysEmpty();
    void videoEntryOpensItsPage();
    void backup_data();
    void backup();
    void exportLogs_data();
    void exportLogs();
};

void TestSettingsMenu::entriesInFlagOrder_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("none") << 0 << QStringList();
    QTest::newRow("system only") << 0x2 << QStringList{"System"};
    // Or-ing the flags gives the same number in both orders, so this row and the next ask for the
    // same menu. System Info has to come first either way.
    QTest::newRow("database | info") << int(SettingsMenu::PatientDatabase | SettingsMenu::SystemInfo)
                                     << QStringList{"System Info", "Patient Database"};
    QTest::newRow("info | database") << int(SettingsMenu::SystemInfo | SettingsMenu::PatientDatabase)
                                     << QStringList{"System Info", "Patient Database"};
    // 0x17F is 0x1FF without 0x80, the relay's flag. 0x7F below also lacks 0x100, the flag of the
    // patient database.
    QTest::newRow("no built-in display") << 0x17F
                                         << QStringList{"System Info", "System",        "Clock",    "Audio",
                                                        "Video",       "Miscellaneous", "Gain/TGC", "Patient Database"};
    QTest::newRow("built-in display") << 0x7F << QStringList{"System Info", "System",        "Clock",   "Audio",
                                                             "Video",       "Miscellaneous", "Gain/TGC"};
    QTest::newRow("all") << 0x1FF
                         << QStringList{"System Info",   "System",   "Clock",           "Audio",           "Video",
                                        "Miscellaneous", "Gain/TGC", "Bluetooth Relay", "Patient Database"};
}

void TestSettingsMenu::entriesInFlagOrder()
{
    QFETCH(int, flags);
    QFETCH(QStringList, entries);
    Menus m;
    SettingsMenu* menu = m.build(SettingsMenu::SubMenus(flags));
    QCOMPARE(menu->objectName(), QString("Settings Menu"));
    QCOMPARE(texts(menu), entries);
    QCOMPARE(menu->getFKey(), Quellmar::Key_F4);
}

void TestSettingsMenu::systemSubMenu()
{
    Menus m;
    SettingsMenu* menu = m.build(SettingsMenu::System);
    // System is the one flag given, so its sub-menu hangs on the first action.
    QMenu* system = menu->actions().at(0)->menu();
    QVERIFY(system);
    QCOMPARE(texts(system), QStringList({"Upgrade", "Reset", "Backup", "Restore", "Export Logs"}));
    QCOMPARE(m.systemEntry(menu, "Export Logs")->shortcut(), QKeySequence());
}

void TestSettingsMenu::relayWithoutService()
{
    Menus m;
    LogCapture log;
    // The relay is asked for between two other entries. A null action must be skipped and logged
    // without losing the entry after it.
    m.administration.relay = false;
    SettingsMenu* menu = m.build(SettingsMenu::Video | SettingsMenu::BluetoothRelay | SettingsMenu::PatientDatabase);
    QCOMPARE(texts(menu), QStringList({"Video", "Patient Database"}));
    QVERIFY(log.contains("Failed to get Bluetooth Relay Service!"));
}

void TestSettingsMenu::outsideTheBarStaysEmpty()
{
    Menus m;
    LogCapture log;
    // The parent is the main window and not its button bar, so the menu adds nothing, although the
    // flags ask for eight entries.
    SettingsMenu menu("Settings", &m.kit.window, Quellmar::Key_F4, SettingsMenu::SubMenus(0x17F));
    QVERIFY(menu.actions().isEmpty());
    QVERIFY(log.contains("Couldn't find MainWindow!"));
}

void TestSettingsMenu::videoEntryOpensItsPage()
{
    Menus m;
    m.registry.add(new TestSetting("GoggleBrightness", 5, 0, 10, 1));
    SettingsMenu* menu = m.build(SettingsMenu::Video);
    // The action made here belongs to the caller, which deletes it at the end of the test.
    QAction* open = menu->createAction();
    QAction scan("Scan");
    // The menu's action is put on the fourth soft key, which matches the Key_F4 the menu was built
    // with.
    m.kit.bar->setBaseActions(softKeys(&scan, nullptr, nullptr, open));
    // With no widget named, QTest sends the key to the one that would get it now. Once the menu is
    // open, that is the menu.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F4);
    QVERIFY(menu->isVisible());
    // Return needs an active entry. Down is sent only if the menu opened without one, as it could
    // otherwise move past the first entry.
    if (!menu->activeAction())
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QCOMPARE(menu->activeAction() ? menu->activeAction()->text() : QString(), QString("Video"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QPointer<VideoOptionsDialog> page;
    // The assignment is repeated on each try until the page exists. The QPointer then lets the
    // check after close() see that the page has been deleted.
    QTRY_VERIFY((page = m.kit.window.findChild<VideoOptionsDialog*>()));
    QCOMPARE(page->getTitleText(), QString("Video Options"));
    QVERIFY(page->isVisible());
    QVERIFY(!menu->isVisible());
    page->close();
    QTRY_VERIFY(!page);
    delete open;
}

// The calls column shows how far a backup gets: without a mount point or without room it stops
// before backup() is called. Boxes are written as title, bar and text.
void TestSettingsMenu::backup_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no stick") << QString() << true << QString() << QStringList()
                              << QStringList{"USB Not Found | USB device not found for backup.\nPlug in device and try "
                                             "again."};
    QTest::newRow("no room") << "/media/usb" << false << QString() << QStringList()
                             << QStringList{
                                    "Not Enough Space | The USB device does not have enough space for a backup"};
    QTest::newRow("fails") << "/media/usb" << true << "rsync: disk full" << QStringList{"backup /home/dunlith/"}
                           << QStringList{"Backup Failed! | rsync: disk full"};
    // A backup that succeeds ends without a message box.
    QTest::newRow("succeeds") << "/media/usb" << true << QString() << QStringList{"backup /home/dunlith/"}
                              << QStringList();
}

void TestSettingsMenu::backup()
{
    QFETCH(QString, mount);
    QFETCH(bool, space);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, boxes);
    Menus m;
    Watchdog dog;
    m.administration.mount = mount;
    m.administration.space = space;
    m.administration.backupError = error;
    SettingsMenu* menu = m.build(SettingsMenu::System);
    QSignalSpy started(m.kit.bar, &BaseButtonBar::actionStarted);
    QSignalSpy finished(m.kit.bar, &BaseButtonBar::actionFinished);
    // The answerer has to exist before the entry is triggered, as trigger() returns only after the
    // backup and its boxes are done.
    BoxAnswerer answerer;
    m.systemEntry(menu, "Backup")->trigger();
    QCOMPARE(m.administration.calls, calls);
    QCOMPARE(answerer.seen, boxes);
    // The bar reports one start and one finish in every row, also where the backup is refused
    // before it begins.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestSettingsMenu::exportLogs_data()
{
    QTest::addColumn<bool>("exported");
    QTest::addColumn<QString>("box");
    // The result only chooses the closing box; the export has to run under the waiting box in both
    // rows.
    QTest::newRow("fails") << false
                           << "Failed | Failed to export logs to USB.\nMake sure a USB drive is plugged into the unit.";
    QTest::newRow("succeeds") << true << "Success | Successfully exported logs to USB";
}

void TestSettingsMenu::exportLogs()
{
    QFETCH(bool, exported);
    QFETCH(QString, box);
    Menus m;
    Watchdog dog;
    m.administration.exported = exported;
    SettingsMenu* menu = m.build(SettingsMenu::System);
    QSignalSpy started(m.kit.bar, &BaseButtonBar::actionStarted);
    BoxAnswerer answerer;
    m.systemEntry(menu, "Export Logs")->trigger();
    // A single entry shows that the waiting box was visible during the export and that the export
    // ran once.
    QCOMPARE(m.administration.calls, QStringList{"export while waiting"});
    QCOMPARE(answerer.seen, QStringList{box});
    QCOMPARE(started.count(), 0); // an ordinary slot: the bar reports nothing
    // Override cursors are stacked, so a null answer means that each one set during the export has
    // been taken off again.
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TestSettingsMenu)
#include "tst_settingsmenu.moc"
