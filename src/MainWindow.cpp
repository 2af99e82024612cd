/*
 * Builds the main window in stages and gives the rest of the program one place to reach the
 * shell's parts. The constructor makes only the empty frame and layouts; finishInstance() creates
 * the composition that owns the services. The add functions depend on each other: the image area,
 * tag and logo must exist before addOverlayItems(), and the tag and image area before addBars().
 * Most getters go through the composition and answer null without it, whereas the shutdown, power
 * and lid functions expect the services to be there.
 */
#include "MainWindow.h"

#include "BaseVideoPane.h"
#include "QuellmarShell.h"
#include "ShellComposition.h"
#include "ShellServices.h"
#include "coral/KelbryManager.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/SystemEvents.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/StaticMessageBox.h"
#include "engineering/Lua.h"
#include "engineering/LuaConsole.h"
#include "graphicsItems/BatteryIconItem.h"
#include "graphicsItems/BluetoothIconItem.h"
#include "graphicsItems/FocusArrowItem.h"
#include "graphicsItems/KeyLockIconItem.h"
#include "graphicsItems/LogoItem.h"
#include "graphicsItems/RfidTagItem.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/LidSensorMonitor.h"
#include "monitoring/PowerButtonMonitor.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "statemachine/SystemStateMachine.h"
#include "update/UpdateFlowController.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/ScanConverter.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/BaseNotifier.h"
#include "widgets/InfoBars.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int c_Width = 1024;
constexpr int c_Height = 768;

using Quellmar::resourcePath;

// The product's support contact: deployment values.
constexpr const char* c_SupportEmail = "support@trevanne.com";
constexpr const char* c_SupportPhone = "+1 800 555 0199";

QString supportContact()
{
    // "Email:" has 6 characters and is padded to 14, so 8 spaces stand before the address.
    return QStringLiteral("\n%1%2\nPhone Number: %3")
        .arg(QStringLiteral("Email:").leftJustified(14, QLatin1Char(' ')), QLatin1String(c_SupportEmail),
             QLatin1String(c_SupportPhone));
}

} // namespace

MainWindow* MainWindow::createInstance()
{
    // The window has no composition yet, so getServices() and the getters built on it return null
    // until finishInstance() runs.
    return new MainWindow;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("quellmar"));
    resize(c_Width, c_Height);
    setAttribute(Qt::WA_TranslucentBackground);

    m_CentralWidget = new QFrame(this);
    m_CentralWidget->setAttribute(Qt::WA_NoSystemBackground);
    m_CentralWidget->setFrameRect(QRect(0, 0, c_Width, c_Height));
    m_CentralWidget->setFixedSize(c_Width, c_Height);
    setCentralWidget(m_CentralWidget);

    // Three rows: the top bar, the side bar at the right of the image and
    // the soft-key strip, all made with the variant's bars.
    m_MainLayout = new QVBoxLayout();
    m_MainLayout->setContentsMargins(0, 0, 0, 0);
    m_MainLayout->setSpacing(0);
    m_MiddleLayout = new QHBoxLayout();
    m_MiddleLayout->setContentsMargins(0, 0, 0, 0);
    m_MiddleLayout->setSpacing(0);
    m_MainLayout->addLayout(m_MiddleLayout);

    m_MainLayout->setAlignment(Qt::AlignCenter);
    m_CentralWidget->setLayout(m_MainLayout);
}

void MainWindow::finishInstance()
{
    // The member is set before build() runs, so code called during the build can already reach the
    // composition through the window's getters.
    m_Composition = std::make_unique<ShellComposition>(*this);
    m_Composition->build();
    m_Composition->start();
}

void MainWindow::addImageArea(BluetoothIconItem* bluetoothIcon)
{
    m_BluetoothIcon = bluetoothIcon;
    // The pane is placed by geometry and not by a layout. It fills the whole central widget, and
    // the bars laid out later lie over it.
    m_VideoPane = new BaseVideoPane(m_CentralWidget);
    m_VideoPane->setFocusPolicy(Qt::NoFocus);
    m_VideoPane->setGeometry(0, 0, c_Width, c_Height);
}

RfidTagItem* MainWindow::addPatientTag()
{
    // The item has no owner until addOverlayItems() puts it into the scene.
    m_TagItem = new RfidTagItem();
    return m_TagItem;
}

void MainWindow::addLogo()
{
    // The logo's path points into the Qt resources, which are registered before the item is given
    // the path.
    Quellmar::initShellResources();
    m_Logo = new LogoItem(QStringLiteral(":/logos/dunlithLite.svg"));
}

KeyLockIconItem* MainWindow::createKeyLockIcon(Battery* battery)
{
    // The lock icon is built on the battery's icon. With no battery, or a battery without an icon,
    // the result is null and the window goes on without a lock icon.
    BatteryIconItem* batteryIcon = battery ? battery->getIcon() : nullptr;
    if (!batteryIcon) {
        LOGE << "Cannot create KeyLockIcon without Battery";
        return nullptr;
    }
    m_KeyLockIcon = new KeyLockIconItem(batteryIcon);
    m_KeyLockIcon->setVisible(false);
    return m_KeyLockIcon;
}

void MainWindow::addOverlayItems(Battery* battery, FocusArrowItem* focusArrow)
{
    // The lock icon is made first because the Bluetooth icon takes it as its reference, which is
    // null when there is no battery icon.
    createKeyLockIcon(battery);
    m_BluetoothIcon->setReferenceIcon(m_KeyLockIcon);

    // Items with the same z value are stacked in the order they are added, so changing this order
    // can change which one covers the other.
    m_VideoPane->addItem(m_Logo);
    if (focusArrow)
        m_VideoPane->addItem(focusArrow);
    m_VideoPane->addItem(m_TagItem);
    if (m_KeyLockIcon)
        m_VideoPane->addItem(m_KeyLockIcon);
    m_VideoPane->addItem(m_BluetoothIcon);
}

namespace {

// The side bar's grey map as the scan converter's table holds it. A child
// of the bar: it goes with the bar, and a converter gone before it leaves
// the picture empty.
class ConverterGrayMap : public QObject, public GrayMapSource {
public:
    explicit ConverterGrayMap(ScanConverter* converter)
        : m_Converter(converter)
    {
    }
    QByteArray getGrayMap() const override
    {
        QList<unsigned char> levels;
        if (m_Converter)
            m_Converter->getGrayMap(levels);
        QByteArray map;
        map.reserve(levels.size());
        for (unsigned char level : levels)
            map.append(char(level));
        return map;
    }

private:
    QPointer<ScanConverter> m_Converter;
};

} // namespace

void MainWindow::addBars(BaseModel& model)
{
    // The cast gives null when the model returns no bar or a widget of another type; the tag and
    // the layout below then do without it.
    m_BottomBar = qobject_cast<BaseButtonBar*>(model.createBottomButtonBar());
    if (m_BottomBar) {
        // The patient tag stands above the bar while it shows.
        m_TagItem->setBottomButtonBar(m_BottomBar);
        // Held by the tag, not the window: the bar may change while the
        // window is being destroyed.
        RfidTagItem* tag = m_TagItem;
        connect(m_BottomBar, &BaseButtonBar::visibilityChanged, tag, [tag] { tag->refreshPosition(); });
    }

    auto* top = new TopScanningInfo(m_CentralWidget);
    top->setFocusPolicy(Qt::NoFocus);
    // Applies a clock format that setFormat24h() may have received before this bar existed.
    top->setFormat24h(m_Format24h);
    m_TopInfo = top;
    // The grey-map picture is drawn from the converter's table and redrawn
    // on each change of it (contrast, gamma, sigmoid); without a converter
    // the picture stays empty.
    ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter();
    auto* grayMap = converter ? new ConverterGrayMap(converter) : nullptr;
    auto* side = new SideInfoBar(m_CentralWidget, grayMap);
    if (grayMap) {
        // The bar's constructor needs the source, so the source can only become the bar's child
        // afterwards.
        grayMap->setParent(side);
        connect(converter, &ScanConverter::grayMapChanged, side, &SideInfoBar::updateGrayMap);
    }
    QSizePolicy keepPlace = side->sizePolicy();
    // A hidden side bar still takes up its space, so the rows do not shift when it is shown or
    // hidden.
    keepPlace.setRetainSizeWhenHidden(true);
    side->setSizePolicy(keepPlace);
    side->setFocusPolicy(Qt::NoFocus);
    m_SideInfo = side;

    // Index 0 puts the top bar above the middle row, which the constructor has already added.
    m_MainLayout->insertWidget(0, m_TopInfo);
    m_MiddleLayout->addWidget(m_SideInfo, 0, Qt::AlignRight);
    m_BottomLayout = new QHBoxLayout();
    m_BottomLayout->setContentsMargins(0, 0, 0, 0);
    if (m_BottomBar)
        m_BottomLayout->addWidget(m_BottomBar, 0, Qt::AlignHCenter);
    auto* bottom = new QWidget(m_CentralWidget);
    // The soft-key strip takes the menu bar's background of the style sheet.
    const QRegularExpressionMatch block =
        QRegularExpression(QStringLiteral("QMenuBar\\s?\\{(?=.*\\n)[^}]+\\}")).match(getModelStyleSheet());
    // The match runs from the QMenuBar selector to the first closing brace, across lines. Without
    // such a block, or when the style sheet could not be read and is empty, the strip gets no
    // style of its own.
    if (block.hasMatch()) {
        const QRegularExpressionMatch colour =
            QRegularExpression(QStringLiteral("background-color: (.*);")).match(block.captured(0));
        // The whole declaration is used, not just the colour: a line "background-color: black;" is
        // passed on as it stands, semicolon included.
        if (colour.hasMatch())
            bottom->setStyleSheet(colour.captured(0));
    }
    bottom->setFixedWidth(c_Width);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setLayout(m_BottomLayout);
    m_MainLayout->addWidget(bottom);

    // The state machine shows the bars.
    for (QWidget* bar : {m_TopInfo, m_SideInfo, static_cast<QWidget*>(m_BottomBar.data())})
        if (bar)
            bar->hide();

    // Puts the pane beneath its siblings in the central widget; otherwise it could cover the bars,
    // as it has the full window size.
    m_VideoPane->lower();
    setFocus(Qt::TabFocusReason);
}

MainWindow::~MainWindow()
{
    LOGI << "Destroy MainWindow";
    // The holders let go of the shell's objects and the services go; the
    // widgets, the window's children, go after them.
    m_Composition.reset();
}

const QStringList& MainWindow::appliedSettings() const
{
    // The function returns a reference, so the empty list must outlive the call.
    static const QStringList none;
    return m_Composition ? m_Composition->appliedSettings() : none;
}

QRect MainWindow::roundedImageArea(const QRectF& area)
{
    // The edges are rounded, not the width, so areas that share an edge still meet after rounding.
    // QRect's right and bottom are inclusive, hence the 1 taken off. For left 10.4 and width 100.2
    // the edges round to 10 and 111, giving columns 10 to 110, which is 101 pixels. A left of 0
    // and width of 1024 gives 0 to 1023.
    const int left = int(std::lround(area.left()));
    const int top = int(std::lround(area.top()));
    const int right = int(std::lround(area.left() + area.width())) - 1;
    const int bottom = int(std::lround(area.top() + area.height())) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void MainWindow::startScanning()
{
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    // A probe is attached only when the logic is ready and the Lua scripts are available;
    // otherwise the user gets a toast or an error box. The box is opened without blocking, so the
    // function carries on. Without a model the window's own rectangle serves as the active area.
    if (ctrl->isReady()) {
        Probe* probe = Probe::Instance();
        if (probe->getLuaReady()) {
            probe->attachCurrentProbe(
                roundedImageArea(QRectF(getModel() ? getModel()->getActiveAreaRect() : QRectF(rect()))));
        } else {
            BaseMessageBox* box = BaseMessageBox::criticalNoExit(
                QStringLiteral("Lua Error"),
                QStringLiteral("Lua decryption has failed!\nPlease contact support.\n%1").arg(supportContact()), this);
            box->open();
            box->adjustSize();
        }
    } else {
        LOGE << "The programmable logic is not ready: no probe is attached";
        BaseNotifier::toastError(QStringLiteral("The scanner hardware is not ready."), 5000, this);
    }
    ScanConverter* converter = ctrl->getScanConverter();
    if (converter) {
        // Connected before the converter is enabled, so the first polygon change is not missed.
        // The unique connection keeps repeated calls from adding a second one.
        connect(converter, &ScanConverter::boundingPolyChanged, this, &MainWindow::setMultiFBDual,
                Qt::UniqueConnection);
        converter->setEnabled(true);
    }
}

void MainWindow::setMultiFBDual()
{
    if (MultiFrameBufferCtrl* compositor = getMultiFB()) {
        LOGD << "Compositor in dual mode";
        compositor->setMode(MultiFrameBufferCtrl::Dual);
    }
    // Works once per start: the slot disconnects itself on the first polygon change, even when
    // there is no compositor, and the next startScanning() connects it again.
    if (ScanConverter* converter = CtrlVarnisk::Instance()->getScanConverter())
        disconnect(converter, &ScanConverter::boundingPolyChanged, this, &MainWindow::setMultiFBDual);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    // Transparent wherever no widget draws: the video plane shows through.
    QPainter painter(this);
    // Drawing a transparent colour with the normal mode would leave the old pixels in place; Clear
    // mode really sets them to transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

ShellServices* MainWindow::getServices() const
{
    // Null before finishInstance(). It is null during destruction too, because reset() empties the
    // pointer before it deletes the composition, so callers have to check.
    return m_Composition ? m_Composition->services() : nullptr;
}

BaseModel* MainWindow::getModel()
{
    return m_Composition ? m_Composition->model() : nullptr;
}

WorkflowManager* MainWindow::getWorkflowManager()
{
    return getServices() ? getServices()->getWorkflowManager() : nullptr;
}

KelbryManager* MainWindow::getKelbryManager()
{
    return getServices() ? getServices()->getKelbryManager() : nullptr;
}

MultiFrameBufferCtrl* MainWindow::getMultiFB() const
{
    return getServices() ? getServices()->getMultiFB() : nullptr;
}

UpdateFlowController* MainWindow::getUpdateFlowController() const
{
    return getServices() ? getServices()->getUpdateFlowController() : nullptr;
}

SystemStateMachine* MainWindow::getStateMachine() const
{
    return getServices() ? getServices()->getStateMachine() : nullptr;
}

bool MainWindow::isUpdateDownloading() const
{
    return getServices() && getServices()->isUpdateDownloading();
}

bool MainWindow::isAiEnabled() const
{
    return getServices() && getServices()->isAiEnabled();
}

BaseButtonBar* MainWindow::getBottomButtonBar() const
{
    return m_BottomBar;
}

void MainWindow::setFormat24h(bool format24h)
{
    // Kept for a top bar built after the catalogue is applied.
    m_Format24h = format24h;
    if (auto* top = qobject_cast<TopScanningInfo*>(m_TopInfo))
        top->setFormat24h(format24h);
}

int MainWindow::currentStateId() const
{
    SystemStateMachine* fsm = getStateMachine();
    // Without a state machine the window reports Normal, so callers need no special case during
    // the start.
    return fsm ? fsm->getCurrentStateId() : Quellmar::Normal;
}

bool MainWindow::setNV12Config(const NV12OptionCfg& config)
{
    // The services are used unchecked here, so this may be called only once the composition has
    // built them.
    return getServices()->getDisplayOutputs()->setNV12Config(config);
}

QString MainWindow::getModelStyleSheet() const
{
    // The resources must be registered before the style sheet can be opened. If opening fails the
    // result is an empty string, not an error.
    initKitResources();
    QFile file(QStringLiteral(":/qss/base_style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MainWindow::prepareForShutdown()
{
    getServices()->prepareForShutdown();
}

void MainWindow::shutdown()
{
    LOGD << "Shutdown";
    getServices()->shutdown();
    LOGD << "Quit Application";
    // Emitted after the services' shutdown() has returned, so a receiver may take them as
    // finished.
    emit shutdownDone();
}

void MainWindow::handlePowerButton()
{
    // Stays set until showWarning() returns, so a press that arrives while the warning is open is
    // dropped and does not stack a second one.
    static bool warningShown = false;
    if (isUpdateDownloading()) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Shutdown blocked during update download.";
        getUpdateFlowController()->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(
            QStringLiteral("Shutdown Blocked"),
            QStringLiteral("Shutdown is blocked during an update download.\nCancel the download to allow shutdown."),
            nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    // Without a monitor the function logs an error and returns, so no shutdown follows.
    PowerButtonMonitor* button = getServices()->getPowerButtonMonitor();
    if (!button) {
        LOGE << "PowerButtonMonitor nullptr";
        return;
    }
    LOGW << "Shutdown";
    // The monitor is stopped before the shutdown is requested.
    button->stop();
    SigHandler::Instance()->shutdown(QStringLiteral("Shutdown"), QStringLiteral("The system is shutting down"));
}

void MainWindow::handleLidRestart(const bool& open)
{
    // Separate from the flag in handlePowerButton(), so an open power button warning does not
    // suppress this one.
    static bool warningShown = false;
    if (isUpdateDownloading()) {
        if (warningShown)
            return;
        warningShown = true;
        LOGW << "Lid restart blocked during update download.";
        getUpdateFlowController()->showUpdateDownloadDialog();
        StaticMessageBox::showWarning(QStringLiteral("LITE mode blocked"),
                                      QStringLiteral("Switching to LITE mode is blocked during an update download."),
                                      nullptr, StaticMessageBox::Ok, StaticMessageBox::NoButton);
        warningShown = false;
        return;
    }
    // As with the power button, a missing monitor ends the function, here without a restart.
    LidSensorMonitor* lid = getServices()->getLidSensorMonitor();
    if (!lid) {
        LOGE << "LidSensorMonitor nullptr";
        return;
    }
    lid->stop();
    // The lid's new position only selects the reason text; opening and closing both restart the
    // application.
    SigHandler::Instance()->restartQuellmar(open ? QStringLiteral("Lid opened") : QStringLiteral("Lid closed"),
                                            QStringLiteral("restart application"));
}

void MainWindow::showAiLogo(bool on)
{
    if (m_Logo)
        m_Logo->setFilename(on ? QStringLiteral(":/logos/kelbryLogo.svg") : QStringLiteral(":/logos/dunlithLite.svg"));
    // The scale setting is applied again after the file change, so that it also holds for the new
    // picture. This happens even when there is no logo item.
    if (SettingsObject* scale = Settings::Instance()->getSetting(SettingName::LogoScale))
        scale->reapply();
}

bool MainWindow::setAIDetectorEnabled(Quellmar::KelbryModel model)
{
    return getServices()->setAIDetectorEnabled(model);
}

bool MainWindow::confirmKelbryDisclaimer(Quellmar::KelbryModel model, QPointer<QDialog>* dialog)
{
    return getServices()->confirmKelbryDisclaimer(model, dialog);
}

void MainWindow::handleKelbryError(const QString& error)
{
    LOGE << QStringLiteral("Error from Zerad manager: %1").arg(error);
    // The model is stopped before the message is shown, so it does not wait for the user to close
    // the box.
    if (KelbryManager* kelbry = getKelbryManager())
        kelbry->stopModel();
    // Both texts go into a single arg() call. With chained calls, a "%2" inside the first text
    // would be taken for a place marker.
    StaticMessageBox::showCritical(
        QStringLiteral("Failed to enable Kelbry"),
        QStringLiteral("Kelbry could not be started. Please select the Kelbry model again.\n\nIf it keeps failing, "
                       "power the machine off and turn it back on. If the\nissue persists, contact Trevanne "
                       "Support.%1\n\nError: %2")
            .arg(supportContact(), error),
        this, StaticMessageBox::Ok, StaticMessageBox::NoButton);
}

void MainWindow::setupLuaCommands()
{
    m_Lua = Lua::Instance();
    m_LuaConsole = std::make_unique<LuaConsole>(m_Lua, resourcePath(QStringLiteral("/lua/alt_getopt.lua")),
                                                resourcePath(QStringLiteral("/lua/cmds.lua")));
    m_LuaConsole->setup();
}

void MainWindow::updateLuaCommands()
{
    // Does nothing before the first command; an update alone does not create the console.
    if (m_LuaConsole)
        m_LuaConsole->update();
}

QString MainWindow::executeLuaCmd(const QString& text)
{
    // The console is set up on its first command.
    if (!m_LuaConsole)
        setupLuaCommands();
    return m_LuaConsole->execute(text);
}

QGraphicsItem* MainWindow::getLogo() const
{
    return m_Logo;
}

QGraphicsItem* MainWindow::getKeyLockIcon() const
{
    return m_KeyLockIcon;
}

void MainWindow::transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState)
{
    // The event is posted, so the change happens when the machine processes it, and
    // currentStateId() may still give the old state right after this call. Without a state machine
    // the request is dropped.
    if (SystemStateMachine* fsm = getStateMachine())
        fsm->postEvent(new ChangeSysStateEvent(target, returnState));
}
