// The composition root of the running application. Given the window's
// frame, it builds the shell's services (ShellServices) and the hosts
// through which the libraries below reach the shell, asks the window for
// each group of its widgets as soon as what they read exists, and hands
// every subsystem what it uses: the catalogues their objects, the overlay
// owners their item makers, the window's slots their signals, and the
// libraries' service holders the shell's objects. start() then loads the
// settings files and brings the system up.
//
// The start-up order is fixed: the services first (the IP controller, the
// secrets, the registry, the probe), the image area, the display and
// Bluetooth catalogues, the patient tag (it reads the Bluetooth tag), the
// kit's holders before the variant builds its bars, the variant with its
// catalogue, the logo, the miscellaneous catalogue (it sets the tag and
// the recorder), the overlay items, the bars (the top bar reads the
// clinic's name), the bars' holders and last the stick's watcher.
//
// Every holder filled is recorded with how it is cleared; the destructor
// clears them in the reverse order, unhooks the variant and the probe's
// focus arrow from the window, and destroys the services before the
// window's widgets go.
//
// Adding a holder: fill it through hold() at the step where what it holds
// exists, with the clear that empties it again while it still holds the
// shell's object. Only what a holder follows by a QPointer (the kit's
// window and bars, the update flow's variant) is set directly: it stays
// until its object goes, after the services, which may still ask for it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class BaseModel;
class BluetoothIconItem;
class DeviceAiSetupHost;
class FocusArrowItem;
class MainWindow;
class QThread;
class RecorderNotices;
class ShellAdministration;
class ShellAiCatalogueHost;
class ShellEngineeringHost;
class ShellFileJobUi;
class ShellIpcCommandHost;
class ShellModelHost;
class ShellServices;
class UsbWatcher;

class ShellComposition : public QObject {
    Q_OBJECT

public:
    // The window outlives it, and finds it through its getters while it
    // builds.
    explicit ShellComposition(MainWindow& window);
    ~ShellComposition() override;

    // Everything around the window's frame, in the order above.
    void build();

    ShellServices* services() const { return m_Services.get(); }
    // Null before the step that makes it.
    BaseModel* model() const { return m_Model; }
    // The names whose stored values the loaders applied since start.
    const QStringList& appliedSettings() const { return m_AppliedSettings; }

    // The system settings, the state machine's start and, once it runs,
    // the user's settings, the remote control and the network.
    void start();

private:
    void buildServices();
    void buildImageArea();
    void installKit();
    void buildVariant();
    void buildBars();
    void applyUserSettings();
    // Fills a holder now; clear runs at teardown, last filled first.
    void hold(const std::function<void()>& fill, std::function<void()> clear);

    MainWindow& m_Window;
    // Reads the font database while the services are built; ended by the
    // destructor at the latest.
    std::unique_ptr<QThread> m_FontReader;
    // What the holders were filled with, cleared in the reverse order.
    std::vector<std::function<void()>> m_Releases;

    // Held objects, in the order they are made; the services go first in
    // the destructor, once the holders are cleared.
    BluetoothIconItem* m_BluetoothIcon = nullptr; // the image area's scene owns it
    std::unique_ptr<ShellIpcCommandHost> m_IpcCommandHost;
    std::unique_ptr<RecorderNotices> m_RecorderNotices;
    std::unique_ptr<ShellServices> m_Services;
    std::unique_ptr<ShellAdministration> m_Administration;
    std::unique_ptr<ShellAiCatalogueHost> m_AiCatalogueHost;
    std::unique_ptr<ShellFileJobUi> m_FileJobUi;
    std::unique_ptr<ShellModelHost> m_ModelHost;
    std::unique_ptr<ShellEngineeringHost> m_EngineeringHost;
    BaseModel* m_Model = nullptr; // the window's child
    std::unique_ptr<DeviceAiSetupHost> m_AiSetupHost;
    QPointer<FocusArrowItem> m_FocusArrow; // the probe's; shown in the image area
    UsbWatcher* m_UsbWatcher = nullptr; // the window's child

    QStringList m_AppliedSettings;
    QMetaObject::Connection m_StartedConnection;
};
