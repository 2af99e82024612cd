// The main window: the application's only top-level window and its service
// locator. Its constructor builds the shell's services (ShellServices: every
// long-lived object that is not a widget), then the widgets around them: the
// image area and its overlay items, the device variant the services chose,
// the catalogues that bind settings to the widgets and the bars around the
// image area; the objects stay reachable through the getters for the rest
// of the process. finalize,
// applyUserSettings and startScanning bring the system up;
// prepareForShutdown, shutdown and the destructor take it down.
//
// The window is what the layers below see of the shell: the catalogues
// (CatalogueHost), the widget kit (KitServices' interfaces, the power and
// administration ones through ShellAdministration) and the engineering
// tools (ShellEngineeringHost). A getter answers null for an object whose
// subsystem is not built here.
#pragma once

#include "ShellServices.h"
#include "catalogues/CatalogueHost.h"
#include "core/Quellmar.h"
#include "core/Singleton.h"
#include "widgets/KitServices.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <memory>

class BaseButtonBar;
class AiVideoChain;
class CollectorStatisticsSource;
class BaseModel;
class BaseVideoPane;
class Battery;
class BluetoothIconItem;
class BluetoothRelayService;
class DunlithStreamControl;
class DeviceAiSetupHost;
class Eeprom;
class FocusArrowItem;
class GridItem;
class KelbryManager;
class LidSensorMonitor;
class Lua;
class LuaConsole;
class MultiFrameBufferCtrl;
class NV12OptionCfg;
class PatientDatabaseManager;
class PowerButtonMonitor;
class QDialog;
class QFrame;
class QGraphicsItem;
class QHBoxLayout;
class QThread;
class QVBoxLayout;
class Recording;
class RecorderNotices;
class RfidTagItem;
class SecretsDecrypter;
class ServiceTestManager;
class ShellAdministration;
class ShellAiCatalogueHost;
class ShellFileJobUi;
class ShellDisplayOutputs;
class ShellModelHost;
class ShellEngineeringHost;
class ShellStateHost;
class ShellIpcCommandHost;
class ShellWorkflowHost;
class KeyLockIconItem;
class LogoItem;
class StatisticsCollector;
class SystemMonitor;
class SystemStateMachine;
class UpdateDownloader;
class UpdateFlowController;
class UsbWatcher;
class VideoIP;
class WifiManager;
class WorkflowManager;

class MainWindow : public QMainWindow,
                   public quellmar::Singleton<MainWindow>,
                   public CatalogueHost,
                   public KitStateSource,
                   public KitAiStatus {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.trevanne.LuaConsole")

public:
    // Instance(); main destroys it with setInstance(nullptr) after the event
    // loop ends.
    ~MainWindow() override;

    QString getModelStyleSheet() const;

    // The service locator. Each answers the held object, null before the
    // step that creates it, after its release, or when its device or
    // subsystem is not there. The subsystems that are not widgets are the
    // services'; these forward to them.
    ShellServices* getServices() const { return m_Services.get(); }
    BaseModel* getModel() override { return m_Model; }
    BaseButtonBar* getBottomButtonBar() const;
    BaseVideoPane* getVideoPane() const { return m_VideoPane; }
    QWidget* getTopInfo() const { return m_TopInfo; }
    QWidget* getSideInfo() const { return m_SideInfo; }
    Battery* getBattery() const { return m_Services ? m_Services->getBattery() : nullptr; }
    WifiManager* getWifiManager() const { return m_Services ? m_Services->getWifiManager() : nullptr; }
    Eeprom* getEeprom() const { return m_Services ? m_Services->getEeprom() : nullptr; }
    SystemMonitor* getSystemMonitor() const { return m_Services ? m_Services->getSystemMonitor() : nullptr; }
    KelbryManager* getKelbryManager() const { return m_Services ? m_Services->getKelbryManager() : nullptr; }
    MultiFrameBufferCtrl* getMultiFB() const { return m_Services ? m_Services->getMultiFB() : nullptr; }
    VideoIP* getVideoIP() const { return m_Services ? m_Services->getVideoIP() : nullptr; }
    SystemStateMachine* getFsmMachine() const { return getStateMachine(); }
    BluetoothRelayService* getBluetoothRelayService() const
    {
        return m_Services ? m_Services->getBluetoothRelayService() : nullptr;
    }
    BluetoothIconItem* getBluetoothIcon() override { return m_BluetoothIcon; }
    // Made last by the constructor; null before.
    UsbWatcher* getUsbWatcher() const { return m_UsbWatcher; }
    QGraphicsItem* getLogo() const;
    LogoItem* getLogoItem() const { return m_Logo; }
    QGraphicsItem* getKeyLockIcon() const;
    RfidTagItem* getRfidTagItem() const { return m_TagItem; }
    StatisticsCollector* getStatisticsCollector() const
    {
        return m_Services ? m_Services->getStatisticsCollector() : nullptr;
    }
    PatientDatabaseManager* getPatientDB() const { return m_Services ? m_Services->getPatientDB() : nullptr; }
    WorkflowManager* getWorkflowManager() override { return m_Services ? m_Services->getWorkflowManager() : nullptr; }
    UpdateFlowController* getUpdateFlowController() const
    {
        return m_Services ? m_Services->getUpdateFlowController() : nullptr;
    }
    ServiceTestManager* getServiceTestManager() const
    {
        return m_Services ? m_Services->getServiceTestManager() : nullptr;
    }
    Recording* getRecording() const { return m_Services ? m_Services->getRecording() : nullptr; }
    // The state machine, null until it exists; transitionTo posts a change
    // of the system state to it.
    SystemStateMachine* getStateMachine() const { return m_Services ? m_Services->getStateMachine() : nullptr; }
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState);
    // What startScanning hands the probe: the variant's image area rounded
    // to whole pixels (right and bottom as left plus width less one).
    static QRect roundedImageArea(const QRectF& area);

    // The catalogues' view of the window.
    DisplayOutputs* getDisplayOutputs() override;
    GridItem* getGrid() override;
    QObject* getFsm() override;
    KelbryManager* getKelbryManager() override { return m_Services ? m_Services->getKelbryManager() : nullptr; }
    void setFormat24h(bool format24h) override;

    // AI model switching: the only way a model starts or stops.
    bool setAIDetectorEnabled(Quellmar::KelbryModel model);
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog);
    bool isAiEnabled() const override { return m_Services && m_Services->isAiEnabled(); }

    // The NV12 colour conversion to the display, the compositor and the
    // recorder; always true.
    bool setNV12Config(const NV12OptionCfg& config);

    // The command console's set-up: the option parser module, then the
    // command script.
    void setupLuaCommands();
    void updateLuaCommands();

    // The widget kit's view of the window.
    int currentStateId() const override;

    // The names whose stored values the loaders applied since start.
    const QStringList& appliedSettings() const { return m_AppliedSettings; }
    bool isUpdateDownloading() const { return m_Services && m_Services->isUpdateDownloading(); }

public slots:
    QString executeLuaCmd(const QString& text);
    void setMultiFBDual();
    void prepareForShutdown();
    void shutdown();
    void handlePowerButton();
    void handleLidRestart(const bool& open);
    void startScanning();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void handleKelbryError(const QString& error);

private:
    friend class quellmar::Singleton<MainWindow>;
    static MainWindow* createInstance();
    // The subsystems that ask for the window are built once Instance()
    // returns it.
    void finishInstance() { finalize(); }

    explicit MainWindow(QWidget* parent = nullptr);
    void createModel();
    void buildLayout();
    void installKit();
    void wireKit();
    void finalize();
    void applyUserSettings();
    void showAiLogo(bool on);

    // Held objects, in the order the constructor makes them. The services
    // go first in the destructor, once the widgets are unhooked from the
    // kit; the widgets are the window's children and go after them.
    BluetoothIconItem* m_BluetoothIcon = nullptr; // the image area's scene owns it
    std::unique_ptr<ShellStateHost> m_StateHost;
    std::unique_ptr<ShellIpcCommandHost> m_IpcCommandHost;
    std::unique_ptr<ShellWorkflowHost> m_WorkflowHost;
    std::unique_ptr<RecorderNotices> m_RecorderNotices;
    std::unique_ptr<ShellServices> m_Services;
    BaseVideoPane* m_VideoPane = nullptr;
    RfidTagItem* m_TagItem = nullptr;
    BaseModel* m_Model = nullptr;
    LogoItem* m_Logo = nullptr;
    QFrame* m_CentralWidget = nullptr;
    QVBoxLayout* m_MainLayout = nullptr;
    KeyLockIconItem* m_KeyLockIcon = nullptr;
    QPointer<FocusArrowItem> m_FocusArrow; // the probe's; shown in the image area
    QPointer<BaseButtonBar> m_BottomBar;
    QWidget* m_TopInfo = nullptr;
    QWidget* m_SideInfo = nullptr;
    QHBoxLayout* m_BottomLayout = nullptr;
    std::unique_ptr<DeviceAiSetupHost> m_AiSetupHost;
    std::unique_ptr<ShellAdministration> m_Administration;
    std::unique_ptr<ShellModelHost> m_ModelHost;
    std::unique_ptr<ShellEngineeringHost> m_EngineeringHost;
    std::unique_ptr<ShellAiCatalogueHost> m_AiCatalogueHost;
    std::unique_ptr<ShellFileJobUi> m_FileJobUi;
    UsbWatcher* m_UsbWatcher = nullptr; // a child

    bool m_Format24h = false;
    QStringList m_AppliedSettings;
    QMetaObject::Connection m_StartedConnection;
    Lua* m_Lua = nullptr;
    std::unique_ptr<LuaConsole> m_LuaConsole;
};
