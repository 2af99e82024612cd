// The users dialog on a temporary users directory: the lists, creating a
// user, and the three answers to deleting one, failures included.
#include "KitFixture.h"
#include "LogCapture.h"
#include "RegistryFixture.h"

#include "pages/UsersDialog.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KitResources.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks the users dialog against real folders on disk. The Users fixture lays out three user
// folders, a hidden one and a plain file before it builds the dialog, so that the lists have them
// to read or leave out. The tests reach the dialog's widgets by object name: items() reads a combo
// box, and remove() picks a user, presses the button and answers the question that appears.
// Results are read back from the lists, the folders and the signals, and for a failed removal also
// from the notifier and the beep.
struct Users {
    Users()
    {
        dir.mkpath(".");
        for (const char* name : {"anna", "ben", "cleo", ".hidden"})
            dir.mkpath(name);
        QFile file(dir.filePath("notes.txt"));
        file.open(QIODevice::WriteOnly);
        dialog = new UsersDialog("Users", BaseDialog::Centered, &kit.window);
        kit.show();
        dialog->show();
    }
    // The dialog is a child of kit.window. A destructor's body runs before the members are
    // destroyed, so the dialog goes while its window still exists.
    ~Users() { delete dialog; }
    QStringList items(const char* name) const
    {
        QStringList texts;
        auto* box = dialog->findChild<QComboBox*>(name);
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        // Sorted, so that a test can compare with an alphabetical list whatever order the box has.
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Chooses user in the delete list, presses Delete User and answers.
    void remove(const QString& user, const QString& answer)
    {
        auto* box = dialog->findChild<QComboBox*>("UserDelete");
        // findText() gives -1 for a name that is not listed, which leaves the box without a
        // current item and with an empty text; the rows with an empty name depend on this.
        box->setCurrentIndex(box->findText(user));
        dialog->findChild<BasePushButton*>("Delete User")->click();
        // The click returns while the question is still open, so the box has to be looked up among
        // the top-level windows.
        BaseMessageBox* question = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<BaseMessageBox*>(w); b && b->isVisible())
                question = b;
        QVERIFY(question);
        QVERIFY(question->textLabel()->text().contains("<b>" + user + "</b>"));
        // The answer is done once the question has gone.
        QPointer<BaseMessageBox> asked(question);
        question->findChild<BasePushButton*>(answer)->click();
        QTRY_VERIFY(!asked);
    }

    KitFixture kit;
    RegistryFixture registry;
    QDir dir{Settings::usersDirPath()};
    UsersDialog* dialog = nullptr;
};

} // namespace

class TestUsersDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void listsOnlyUserFolders();
    void createUser();
    void deleteAnswers_data();
    void deleteAnswers();
    void failedRemovalIsReported();
    void unsafeNamesRemoveNothing_data();
    void unsafeNamesRemoveNothing();
    void setIdDialogFields();
};

void TestUsersDialog::listsOnlyUserFolders()
{
    Users u;
    const QStringList expected{"anna", "ben", "cleo"};
    QCOMPARE(u.items("UserSelect"), expected);
    QCOMPARE(u.items("UserDelete"), expected);
}

void TestUsersDialog::createUser()
{
    Users u;
    LogCapture log;
    QSignalSpy updated(u.dialog, &UsersDialog::updateList);
    // The name field is untouched here, so its initial text, Set Username, becomes the folder's
    // name.
    u.dialog->findChild<BasePushButton*>("Create User")->click();
    QVERIFY(u.dir.exists("Set Username"));
    QVERIFY(u.items("UserSelect").contains("Set Username"));
    u.dialog->findChild<BasePushButton*>("Create User")->click();
    QVERIFY(log.contains("Folder already exists!"));
    QCOMPARE(u.items("UserSelect").count("Set Username"), 1);
    u.dialog->findChild<BaseLineEdit*>("Set Username")->setText("../escape");
    u.dialog->findChild<BasePushButton*>("Create User")->click();
    QVERIFY(!QDir(u.dir.filePath("..")).exists("escape"));
    // Three clicks, three signals in total: the click that met an existing folder is counted too.
    QCOMPARE(updated.count(), 3);
}

void TestUsersDialog::deleteAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("archived");
    QTest::newRow("Yes deletes user and data") << "Yes" << false << false << false;
    // The user leaves both lists and the folder anna is gone, but one archive folder now holds
    // scan.mp4.
    QTest::newRow("No archives the data") << "No" << false << false << true;
    QTest::newRow("Cancel keeps everything") << "Cancel" << true << true << false;
}

void TestUsersDialog::deleteAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, listed);
    QFETCH(bool, folder);
    QFETCH(bool, archived);
    Watchdog dog;
    Users u;
    QFile data(u.dir.filePath("anna/scan.mp4"));
    data.open(QIODevice::WriteOnly);
    data.close();
    u.remove("anna", answer);
    QCOMPARE(u.items("UserSelect").contains("anna"), listed);
    QCOMPARE(u.items("UserDelete").contains("anna"), listed);
    QCOMPARE(u.dir.exists("anna"), folder);
    QVERIFY(u.dir.exists("ben") && u.dir.exists("cleo"));
    // QDir leaves hidden entries out unless QDir::Hidden is given. The star matches whatever
    // follows the user's name in the archive's name.
    const QStringList hidden = u.dir.entryList({UsersDialog::archivePrefix() + "anna-*"}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(hidden.size(), archived ? 1 : 0);
    if (archived)
        QVERIFY(QFile::exists(u.dir.filePath(hidden.first() + "/scan.mp4")));
    // An archived user does not come back at the next open.
    UsersDialog again("Users", BaseDialog::Centered, &u.kit.window);
    QCOMPARE(again.userList().contains("anna"), listed);
}

void TestUsersDialog::failedRemovalIsReported()
{
    Watchdog dog;
    Users u;
    u.registry.root().addFakeProgram("rm", 1); // first on PATH
    QSignalSpy failed(u.dialog, &UsersDialog::deleteFailed);
    u.remove("ben", "Yes");
    // Compared without waiting: remove() returns once the question is destroyed, and the signal
    // must have come by then.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(u.kit.window.findChildren<BaseNotifier*>().size(), 1);
    QCOMPARE(u.kit.sounds.beeps.last(), QString("critical"));
}

void TestUsersDialog::unsafeNamesRemoveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::newRow("empty list, Yes") << ""
                                     << "Yes";
    QTest::newRow("empty list, No") << ""
                                    << "No";
    QTest::newRow("the parent, Yes") << ".."
                                     << "Yes";
}

// With the real rm: the folder of an empty name is the users folder itself,
// and ".." the folder above it.
void TestUsersDialog::unsafeNamesRemoveNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    Watchdog dog;
    Users u;
    // A file next to the users folder: removing the parent would take it along, which the check of
    // the three user folders alone would not tell apart.
    QFile beside(QDir(u.dir.filePath("..")).filePath("beside.txt"));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    auto* box = u.dialog->findChild<QComboBox*>("UserDelete");
    // Replaces the dialog's own entries to hand it a name that its list would not offer. For an
    // empty name the box stays empty, and remove() then selects index -1.
    box->clear();
    if (!name.isEmpty())
        box->addItem(name);
    u.remove(name, answer);
    QVERIFY(u.dir.exists("anna") && u.dir.exists("ben") && u.dir.exists("cleo"));
    QVERIFY(beside.exists());
}

void TestUsersDialog::setIdDialogFields()
{
    KitFixture kit;
    SetIDDialog dialog("Patient", BaseDialog::TopRight, &kit.window);
    // The dialog is not shown, so this size must already be set by its construction.
    QCOMPARE(dialog.size(), QSize(250, 100));
    QVERIFY(dialog.findChild<BaseLineEdit*>("PatientID"));
    QVERIFY(dialog.findChild<BaseLineEdit*>("Tag"));
}

QTEST_MAIN(TestUsersDialog)
#include "tst_usersdialog.moc"
