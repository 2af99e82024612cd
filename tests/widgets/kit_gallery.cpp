// Not a test: draws each dialog kind, the message boxes, the keyboards and
// a settings page on a 1024 x 768 main window and saves a picture of the
// screen for each, for a person to look at. Run it under Xvfb:
//   xvfb-run -s "-screen 0 1024x768x24" kit_gallery <folder>
#include "KitFixture.h"
#include "RegistryFixture.h"

#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "menus/BaseMenu.h"
#include "menus/SettingsMenu.h"
#include "pages/SettingsBaseDialog.h"
#include "pages/UsersDialog.h"
#include "pages/VideoOptionsDialog.h"
#include "settings/StringSettingsObject.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KitResources.h"
#include "widgets/TreeViews.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

// Builds one main window from the two fixtures, then brings up each widget in turn and lets snap()
// run the event loop and save the whole screen under a numbered name. The order matters: the style
// sheet is in place before the widgets are made, and settings are registered before the pages that
// show them. A dialog is closed, hidden or deleted after its picture, because whatever is still on
// the screen lands in the next one too. The folder is shared by main() and snap() and is set
// before the first picture.
QString g_Folder;

// The shell's dialogs as plain entries; no stick.
struct GalleryAdministration : KitAdministration {
    // The action carries the entry's text and belongs to owner; nothing is connected to it here,
    // so triggering it opens no dialog.
    QAction* createDialogAction(const QString& entry, QWidget*, QObject* owner) override
    {
        return new QAction(entry, owner);
    }
    QAction* createBluetoothRelayAction(QObject*, QWidget*) override { return nullptr; }
    QString usbMountPoint() override { return QString(); }
    bool checkBackupSpace() override { return false; }
    bool backup(const QString&, QString&) override { return false; }
    bool exportLogs() override { return false; }
};

void snap(const QString& name)
{
    // Twenty rounds with a 10 ms sleep give at least 200 ms, in which queued layouts, paints and
    // the X server's own work can finish. A single pass could catch a window half drawn.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // Window 0 means the whole screen, so separate top-level windows such as message boxes and
    // toasts are in the picture along with the main window.
    QGuiApplication::primaryScreen()->grabWindow(0).save(g_Folder + "/" + name + ".png");
}

// The caller deletes the dialog once its picture is taken; parent would otherwise keep it until
// the main window goes.
BaseDialog* sample(const QString& title, BaseDialog::DialogType type, QWidget* parent)
{
    auto* dialog = new BaseDialog(title, type, parent);
    auto* form = new QFormLayout;
    form->addRow("Depth", new BaseLineEdit("12 cm"));
    form->addRow("Gain", new BaseLineEdit("40 dB"));
    dialog->addToContentLayout(form);
    return dialog;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current folder.
    g_Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_Folder);
    // The style sheet is read from the kit's resources, so these have to be registered before the
    // ":/" path is opened.
    initKitResources();
    QFile sheet(":/qss/base_style.qss");
    sheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    KitFixture kit;
    RegistryFixture registry;
    kit.window.setStyleSheet("background-color: black;");
    // The fixture's plain widgets make way for the real bars, and the services are pointed at the
    // new ones below. Deleting a child also takes it off the window's list, so it is not deleted
    // twice. Nothing after this may use kit.top or kit.side.
    delete kit.top;
    delete kit.side;
    auto* top = new TopScanningInfo(&kit.window);
    top->move(0, 0);
    auto* side = new SideInfoBar(&kit.window);
    // At x = 960 and 713 high: 768 less the 25 above it and the 30 left for the soft-key bar.
    side->setGeometry(1024 - 64, 25, 64, 768 - 25 - 30);
    kit.services.setTopInfo(top);
    kit.services.setSideInfo(side);
    GalleryAdministration administration;
    kit.services.setAdministration(&administration);
    auto* settingsMenu = new SettingsMenu("Settings", kit.bar, Quellmar::Key_F4, SettingsMenu::SubMenus(0x17F));
    QAction scan("Scan"), depth("Depth"), review("Review"), back("Back");
    QAction* open = settingsMenu->createAction();
    kit.bar->setBaseActions(softKeys(&scan, &depth, &review, open, &back));
    kit.show();
    snap("00-main-window");

    const QList<QPair<QString, BaseDialog::DialogType>> kinds{{"01-content-area", BaseDialog::ContentArea},
                                                              {"02-bottom-left", BaseDialog::BottomLeft},
                                                              {"03-top-right", BaseDialog::TopRight},
                                                              {"04-centered", BaseDialog::Centered},
                                                              {"05-full-screen", BaseDialog::FullScreen}};
    for (const auto& kind : kinds) {
        // mid(3) drops the number and dash, so "01-content-area" gives the title "content-area".
        BaseDialog* dialog = sample(kind.first.mid(3), kind.second, &kit.window);
        dialog->show();
        snap(kind.first);
        delete dialog;
    }
    BaseDialog* barDialog = sample("Bar area", BaseDialog::ButtonBarArea, &kit.window);
    barDialog->show();
    snap("06-button-bar-area");
    delete barDialog;

    // showQuestion() does not return until the box is closed, so picture and closing are queued
    // beforehand and run from the event loop inside that call. Queued after it, they would never
    // be reached.
    KitFixture::later(300, [] {
        snap("07-static-question");
        // The box is created inside showQuestion() and no pointer to it comes out, so it is looked
        // up among the top-level windows by its type.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<StaticMessageBox*>(w))
                box->close();
    });
    StaticMessageBox::showQuestion("Delete recording", "Delete the clip recorded at 10:42?", &kit.window);

    BaseMessageBox* typed = BaseMessageBox::warningYesNo("Unsaved Changes!",
                                                         "Are you sure you want to close the keyboard? Any changes "
                                                         "will be lost.",
                                                         &kit.window);
    typed->show();
    snap("08-typed-warning");
    typed->close();

    // The 5000 ms outlast the roughly 200 ms that snap() waits, so the three toasts can share one
    // picture.
    BaseNotifier::toastSuccess("Image saved", 5000);
    BaseNotifier::toastWarning("USB drive almost full", 5000, nullptr);
    auto* error = BaseNotifier::toast("Export failed", BaseNotifier::TopRight, &kit.window, 5000);
    error->setBackgroundColor(Qt::red);
    error->show();
    snap("09-toasts");

    auto* progress = BaseProgressDialog::progress("Export", "Copying clip 3 of 8", 0, 100);
    progress->show();
    progress->updateProgress(40);
    snap("10-progress");
    progress->close();

    // The keyboards live on the stack with the main window as parent. Being declared after kit
    // they are destroyed before it and leave its child list; declared earlier, the window would
    // try to delete them itself.
    FullKeyboard full(&kit.window);
    BaseLineEdit field("Bessie 42");
    full.setLineEdit(&field);
    full.setLabel("Cow name");
    full.show();
    snap("11-full-keyboard");
    full.hide();
    HexKeyboard hex(&kit.window);
    hex.show();
    snap("12-hex-keyboard");
    hex.hide();
    NumberKeyboard number(true, &kit.window);
    number.setText("-12");
    number.show();
    snap("13-number-keyboard");
    number.hide();

    registry.add(new TestSetting("Depth", 12, 4, 30, 1, "cm"));
    registry.add(new TestSetting("Gain", 40, 0, 90, 1, "dB"));
    registry.add(new TestSetting("AutoFreeze", 1, 0, 1, 1));
    // This is the constructor with options: the value 0 is the index of "Pen", and the range is 0
    // to 2.
    registry.add(new TestSetting("Mode", 0, {QString("Pen"), QString("Gen"), QString("Res")}));
    registry.add(new TestSetting("Persistence", 2, 0, 4, 1));
    auto* page = new SettingsBaseDialog("Scan Settings", BaseDialog::TopRight, &kit.window);
    page->addSettingSlider("Depth");
    page->addSettingSlider("Gain");
    page->addSettingSlider("AutoFreeze", "Auto freeze");
    page->addSettingComboBox("Mode", "Frequency");
    page->addSettingComboBox("Persistence");
    page->finalize();
    page->show();
    snap("14-settings-page");
    delete page;

    settingsMenu->showMenu();
    snap("15-settings-menu");
    settingsMenu->close();

    auto* users = new UsersDialog("Users", BaseDialog::Centered, &kit.window);
    users->show();
    snap("16-users");
    delete users;

    for (const char* name : {"GoggleBrightness", "LCDBrightness", "ChromaBlue", "ChromaRed"})
        registry.add(new TestSetting(name, 6, 0, 10, 1));
    registry.add(new TestSetting("NV12ColorConversion", 0, {QString("BT.601 limited"), QString("BT.709 full")}));
    registry.add(new TestSetting("DebugMode", 1, 0, 1, 1));
    auto* video = makeDialog<VideoOptionsDialog>(&kit.window);
    video->show();
    snap("17-video-options");
    delete video;

    // registry.add() takes only a TestSetting, so a text setting goes to the registry directly.
    registry.settings().addSetting(new StringSettingsObject(
        "BluetoothTag", "COW-0042", 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
    auto* tag = new RfidTagSettingDialog(&kit.window);
    tag->show();
    snap("18-patient-id");
    delete tag;

    // The recordings of one visit as the patient dialogs pick them: one
    // already chosen (highlighted), the current one selected.
    const QString visit = registry.root().file("/home/dunlith/users/User1/visit-0042");
    QDir().mkpath(visit + "/cine");
    for (const char* name :
         {"L7.5-Repro-20261217-07.12.03.mp4", "L7.5-Repro-20261217-07.14.40.mp4", "L7.5-Repro-20261217-07.15.22.jpg"}) {
        QFile file(visit + "/" + name);
        // Opening for writing creates an empty file, which is enough for a list that shows names;
        // the destructor closes it.
        file.open(QIODevice::WriteOnly);
    }
    auto* files = new BaseDialog("Recordings", BaseDialog::Centered, &kit.window);
    auto* list = new FileSystemTreeView("Recordings", files);
    list->setMinimumSize(520, 260);
    auto* box = new QVBoxLayout;
    box->addWidget(list);
    files->addToContentLayout(box);
    list->showFiles(visit, false);
    // The file system model reads the folder in the background, so rows arrive while events run.
    // Four are expected, the three files and the cine folder; after 50 rounds, at least 500 ms,
    // the picture is taken with whatever has arrived.
    for (int i = 0; i < 50 && list->getTreeView()->model()->rowCount(list->getTreeView()->rootIndex()) < 4; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    list->highlightFile(visit + "/L7.5-Repro-20261217-07.12.03.mp4", true);
    // Relies on the view using the QFileSystemModel itself: with a proxy model in between, the
    // cast would give null.
    list->getTreeView()->setCurrentIndex(qobject_cast<QFileSystemModel*>(list->getTreeView()->model())
                                             ->index(visit + "/L7.5-Repro-20261217-07.14.40.mp4"));
    files->show();
    list->setFocus();
    snap("19-file-list");
    delete files;
    delete open;
    return 0;
}
