// The main window: the application's only top-level window. Its
// constructor makes the window's frame, its central widget and the rows of
// its layout; the composition root (ShellComposition, made once Instance()
// returns the window) builds the services and asks the window for the rest
// of its widgets as soon as what they read exists: the image area, the
// patient tag, the logo, the overlay items and the bars around the image
// area. The window owns the composition; the services and their objects
// stay reachable through getServices() for the rest of the process.
// prepareForShutdown, shutdown and the destructor take the system down.
//
// The window is what the layers below see of the shell: the catalogues
// (CatalogueHost), the widget kit (KitServices' interfaces, the power and
// administration ones through ShellAdministration) and the engineering
// tools (ShellEngineeringHost). A getter answers null for an object whose
// subsystem is not built here.
#pragma once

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
class BaseModel;
class BaseVideoPane;
class Battery;
class BatteryIconItem;
class BluetoothIconItem;
class FocusArrowItem;
class KelbryManager;
class Lua;
class LuaConsole;
class MultiFrameBufferCtrl;
class NV12OptionCfg;
class QDialog;
class QFrame;
class QGraphicsItem;
class QHBoxLayout;
class QVBoxLayout;
class RfidTagItem;
class ShellComposition;
class ShellServices;
class KeyLockIconItem;
class LogoItem;
class SystemStateMachine;
class UpdateFlowController;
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

    // Each answers the held object, null before the step that creates it,
    // after its release, or when its device or subsystem is not there. The
    // subsystems that are not widgets are the services'; the window forwards
    // only to those it uses itself.
    ShellServices* getServices() const;
    BaseModel* getModel();
    BaseButtonBar* getBottomButtonBar() const;
    BaseVideoPane* getVideoPane() const { return m_VideoPane; }
    QWidget* getTopInfo() const { return m_TopInfo; }
    QWidget* getSideInfo() const { return m_SideInfo; }
    QGraphicsItem* getLogo() const;
    LogoItem* getLogoItem() const { return m_Logo; }
    QGraphicsItem* getKeyLockIcon() const;
    RfidTagItem* getRfidTagItem() const { return m_TagItem; }
    WorkflowManager* getWorkflowManager();
    KelbryManager* getKelbryManager();
    MultiFrameBufferCtrl* getMultiFB() const;
    UpdateFlowController* getUpdateFlowController() const;
    // The state machine, null until it exists; transitionTo posts a change
    // of the system state to it.
    SystemStateMachine* getStateMachine() const;
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState);
    // What startScanning hands the probe: the variant's image area rounded
    // to whole pixels (right and bottom as left plus width less one).
    static QRect roundedImageArea(const QRectF& area);

    // The catalogues' view of the window.
    void setFormat24h(bool format24h) override;

    // AI model switching: the only way a model starts or stops.
    bool setAIDetectorEnabled(Quellmar::KelbryModel model);
    bool confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog);
    bool isAiEnabled() const override;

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
    const QStringList& appliedSettings() const;
    bool isUpdateDownloading() const;

    // The composition root's steps, each once and in this order: the
    // widgets it asks for as soon as what they read exists.
    // The image area beneath everything, with the Bluetooth relay's icon
    // the services show; the icon goes into its scene with the overlay items.
    void addImageArea(BluetoothIconItem* bluetoothIcon);
    // The patient tag over the image; it reads the reader's tag setting.
    RfidTagItem* addPatientTag();
    void addLogo();
    // The key-lock icon beside the battery's, and the items into the image
    // area; the probe's focus arrow may be null.
    void addOverlayItems(Battery* battery, FocusArrowItem* focusArrow);
    // The key-lock icon, a hidden child item of the battery's icon; without
    // a battery (or one without an icon) there is nothing to place it by:
    // null, and the icon made before, if any, stays.
    KeyLockIconItem* createKeyLockIcon(Battery* battery);
    // The variant's soft-key bar and the information bars in their rows,
    // hidden until the state machine shows them.
    void addBars(BaseModel& model);

public slots:
    QString executeLuaCmd(const QString& text);
    void setMultiFBDual();
    void prepareForShutdown();
    // Ends the services, then says so (shutdownDone): the process's main
    // ends the application's loop on it, so a window ended where no loop
    // of the application runs (a test's) leaves the loops run after it
    // working.
    void shutdown();
    void handlePowerButton();
    void handleLidRestart(const bool& open);
    void startScanning();
    void handleKelbryError(const QString& error);
    // The AI's logo or the plain one.
    void showAiLogo(bool on);

signals:
    void shutdownDone();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class quellmar::Singleton<MainWindow>;
    static MainWindow* createInstance();
    // The composition asks for the window: it is made once Instance()
    // returns it.
    void finishInstance();

    explicit MainWindow(QWidget* parent = nullptr);

    // The widgets, the window's children; they go after the composition.
    BluetoothIconItem* m_BluetoothIcon = nullptr; // the image area's scene owns it
    QFrame* m_CentralWidget = nullptr;
    QVBoxLayout* m_MainLayout = nullptr;
    QHBoxLayout* m_MiddleLayout = nullptr;
    QHBoxLayout* m_BottomLayout = nullptr;
    BaseVideoPane* m_VideoPane = nullptr;
    RfidTagItem* m_TagItem = nullptr;
    LogoItem* m_Logo = nullptr;
    KeyLockIconItem* m_KeyLockIcon = nullptr;
    QPointer<BaseButtonBar> m_BottomBar;
    QWidget* m_TopInfo = nullptr;
    QWidget* m_SideInfo = nullptr;

    bool m_Format24h = false;
    Lua* m_Lua = nullptr;
    std::unique_ptr<LuaConsole> m_LuaConsole;
    // Made last, destroyed first: the services go before the widgets.
    std::unique_ptr<ShellComposition> m_Composition;
};
