/*
 * Clears the scene down to a wandering logo and battery, and runs a statistics upload beside them
 * when mains power allows. Entry saves what it alters, groups the remaining items and installs an
 * application-wide event filter; exit undoes this in an order that depends on the grouping. The
 * uploader has its own lifetime: its finished, stopped and destroyed signals put the Wi-Fi back,
 * clear m_Uploader and take the icon away, partly after the state has been left.
 */
#include "statemachine/DeepPowerDownState.h"

#include "cloud/StatisticsUploader.h"
#include "connectivity/InternetConnectionChecker.h"
#include "core/Log.h"
#include "graphicsItems/BatteryIconItem.h"
#include "probe/Probe.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "statemachine/SystemStateMachine.h"

#include <QApplication>
#include <QGraphicsColorizeEffect>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QRandomGenerator64>
#include <QSignalTransition>
#include <QWidget>

namespace {

// The screen the group wanders over, and its margin to every edge.
constexpr int c_ScreenWidth = 1024;
constexpr int c_ScreenHeight = 768;
constexpr int c_Margin = 5;
constexpr int c_MoveIntervalMs = 2000;
// The logo is shown to fit 300 by 200 pixels; a lone battery icon 300 wide.
constexpr double c_LogoWidth = 300;
constexpr double c_LogoHeight = 200;

// A uniform integer in [lower, upper) from one 32-bit draw.
int boundedDraw(int lower, int upper)
{
    // The low 32 bits of the draw are scaled to the span and the high half of the product is kept.
    // For 5 and 719 the span is 714: a draw of 0x80000000 gives 5 + 357 = 362, the largest draw
    // gives 718. The 64-bit product cannot overflow for an int span, but upper must not be below
    // lower, since the difference is cast to unsigned.
    const quint64 r = QRandomGenerator64::global()->generate();
    const quint64 draw = r & 0xffffffffu;
    return lower + int((draw * quint64(upper - lower)) >> 32);
}

} // namespace

DeepPowerDownState::DeepPowerDownState(SystemStateMachine* fsm)
    : SystemState(Quellmar::DeepPwrDn, fsm, fsm, nullptr, 3.0)
    , m_LogoTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("DeepPowerDownState"));
    connect(m_LogoTimer, &QTimer::timeout, this, &DeepPowerDownState::moveLogo);
}

DeepPowerDownState::~DeepPowerDownState()
{
    LOGD << "DeepPowerDownState destructor";
    // Deleting the uploader emits destroyed while this object's connections still stand, so the
    // handler set in startStatisticsUploader runs here and removes the icon.
    if (m_Uploader) {
        LOGD << "Destroyed when StatisticsUploader created!";
        resetWifiMode();
        delete m_Uploader;
    }
}

// Creates the transition on the first call and returns the same one afterwards. This state is its
// source and so its parent, which deletes it.
QSignalTransition* DeepPowerDownState::getExitTransition()
{
    if (!m_ExitTransition)
        // Without a target until the host aims it.
        m_ExitTransition = new QSignalTransition(this, &DeepPowerDownState::exitState, this);
    return m_ExitTransition;
}

// The flag is read when mains power changes and on entry. Turning it off does not stop an upload
// that is under way.
void DeepPowerDownState::setStatisticsUploadEnabled(const bool& enabled)
{
    m_UploadEnabled = enabled;
    if (!enabled)
        LOGW << "Statistics upload disabled!";
}

void DeepPowerDownState::createTransitions()
{
    SystemState::createTransitions();
    if (SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr)
        host->onAcStatusChanged(this, [this](bool ac) { handleAcChanged(ac); });
}

void DeepPowerDownState::handleAcChanged(const bool& ac)
{
    // Kept even while the state is inactive, because onEntry decides from it whether to start the
    // upload. Losing mains power leaves a running uploader alone.
    m_AcConnected = ac;
    if (m_UploadEnabled && ac && active())
        startStatisticsUploader();
}

WifiModeControl* DeepPowerDownState::wifi() const
{
    return getFsm() ? getFsm()->getWifi() : nullptr;
}

// Builds the uploader but does not start it: that is left to the reachability check or the clock
// callback at the end. m_Uploader stays set until the object is really destroyed, so a call
// between the end of one upload and its deletion is turned away.
void DeepPowerDownState::startStatisticsUploader()
{
    if (m_Uploader) {
        LOGW << "StatisticsUploader is already running!";
        return;
    }
    showUploadIcon();
    if (!setWifiStationMode())
        return;
    LOGD << "Starting statistics uploader";
    m_Uploader = new StatisticsUploader();
    StatisticsUploader* uploader = m_Uploader;
    // Reaching its final state ends the uploader here, whereas stop() leads to the stopped
    // handler, which cleans up alike but never shuts the unit down. The deletion is deferred
    // because the uploader is still emitting this signal.
    connect(uploader, &QStateMachine::finished, this, [this, uploader] {
        LOGD << "StatisticsUploader finished";
        uploader->deleteLater();
        resetWifiMode();
        bool shutdown = false;
        if (SettingsObject* setting = Settings::Instance()->getSetting(SettingName::ShutdownAfterUpload))
            shutdown = setting->get() != 0;
        if (shutdown) {
            LOGD << "Upload finished, shutting down machine.";
            if (SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr)
                host->shutdown(QStringLiteral("Shutdown"), QStringLiteral("Upload finished, shutting down."));
        }
    });
    connect(uploader, &QStateMachine::stopped, this, [this, uploader] {
        LOGW << "StatisticsUploader stopped";
        uploader->deleteLater();
        resetWifiMode();
    });
    // Clears the pointer for every way the uploader can go, including the one in onExit that
    // deletes it before it ever ran.
    connect(uploader, &QObject::destroyed, this, [this] {
        LOGD << "StatisticsUploader destroyed";
        m_Uploader = nullptr;
        removeUploadIcon();
    });
    // m_PreviousWifiState was filled by setWifiStationMode above. The check may answer after the
    // uploader has gone, hence the test of m_Uploader in the handler.
    if (m_PreviousWifiState == WifiModeControl::Station) {
        auto* checker = new InternetConnectionChecker(this);
        connect(checker, &InternetConnectionChecker::done, this, [this](bool connected) {
            if (connected && m_Uploader) {
                LOGD << "Internet connected, starting StatisticsUploader";
                m_Uploader->start();
            }
        });
        checker->start();
    }
    // The upload starts once the clock is synchronised, so that the records
    // carry true times; a second start of a running uploader does nothing.
    if (WifiModeControl* control = wifi())
        control->onTimeSynchronized(uploader, [uploader] { uploader->start(); });
}

// Returns true when station mode is in force, whether it was so before or was switched on here.
// m_WifiChanged tells the two apart, so that resetWifiMode undoes just a switch made here. A call
// while such a switch is still in force overwrites both the flag and the remembered mode.
bool DeepPowerDownState::setWifiStationMode()
{
    WifiModeControl* control = wifi();
    if (!control) {
        LOGE << "WifiManager unavailable; cannot switch to station mode";
        return false;
    }
    m_WifiChanged = false;
    m_PreviousWifiState = control->getWifiState();
    if (m_PreviousWifiState == WifiModeControl::Station) {
        LOGD << "WiFi is already in Station mode";
        return true;
    }
    m_WifiChanged = control->setStateTemporary(WifiModeControl::Station);
    if (!m_WifiChanged) {
        LOGE << "Failed to change to WiFi station mode!";
        return false;
    }
    LOGD << "Successfully change to station mode";
    return true;
}

void DeepPowerDownState::resetWifiMode()
{
    if (!m_WifiChanged)
        return;
    // Cleared before the attempt, so the several paths that end an upload can each call this and
    // the mode is put back once. A failed reset is logged and not tried again.
    m_WifiChanged = false;
    WifiModeControl* control = wifi();
    const auto previous = WifiModeControl::WifiState(m_PreviousWifiState);
    if (!control)
        LOGE << "WifiManager unavailable; cannot reset WiFi mode";
    else if (control->setStateTemporary(previous))
        LOGD << "WiFi reset to " << WifiModeControl::key(previous);
    else
        LOGE << "Failed to reset WiFi mode to " << WifiModeControl::key(previous);
}

void DeepPowerDownState::showUploadIcon()
{
    if (m_UploadIcon) {
        LOGE << "Upload icon already exists!";
        return;
    }
    m_UploadIcon = new QGraphicsSvgItem(QStringLiteral(":/icons/cloud-upload.svg"));
    auto* effect = new QGraphicsColorizeEffect();
    effect->setColor(QColor(255, 115, 45));
    effect->setStrength(1.0);
    m_UploadIcon->setGraphicsEffect(effect);
    // The place is worked out in scene coordinates, 10 pixels to the right of the battery, and the
    // icon is scaled to the battery's width: a battery 300 wide at x 5 puts it at 315, and an icon
    // 24 wide gets the scale 12.5.
    if (m_Battery) {
        const QRectF battery = m_Battery->sceneBoundingRect();
        m_UploadIcon->setPos(battery.x() + battery.width() + 10, battery.y());
        const double width = m_UploadIcon->boundingRect().width();
        if (width > 0)
            m_UploadIcon->setScale(battery.width() / width);
    } else if (m_Logo) {
        const QRectF logo = m_Logo->sceneBoundingRect();
        m_UploadIcon->setPos(logo.x(), logo.y() + logo.height() + 10);
        m_UploadIcon->setScale(2.5);
    } else {
        LOGE << "Neither battery icon, nor logo found!";
        delete m_UploadIcon;
        m_UploadIcon = nullptr;
        return;
    }
    // Joining the group keeps the icon where it stands in the scene, and from then on it moves
    // with the logo. The group's bounds grow with it, so moveLogo keeps the icon on the screen
    // too.
    if (m_LogoGroup)
        m_LogoGroup->addToGroup(m_UploadIcon);
    else if (m_Scene)
        m_Scene->addItem(m_UploadIcon);
}

void DeepPowerDownState::removeUploadIcon()
{
    if (!m_UploadIcon)
        return;
    // Leaving the group first lets its bounds shrink again; the item is then still in the scene
    // and is taken out before it is deleted.
    if (m_LogoGroup)
        m_LogoGroup->removeFromGroup(m_UploadIcon);
    if (m_UploadIcon->scene())
        m_UploadIcon->scene()->removeItem(m_UploadIcon);
    delete m_UploadIcon;
    m_UploadIcon = nullptr;
}

void DeepPowerDownState::moveLogo()
{
    if (!m_LogoGroup) {
        LOGE << "Logo group is null!";
        return;
    }
    const QRectF bounds = m_LogoGroup->boundingRect();
    // The upper bounds leave room for the group's size: at 300 wide, x is drawn from 5 up to 718,
    // as 1024 - 300 - 5 = 719 is itself excluded.
    const int x = boundedDraw(c_Margin, int(c_ScreenWidth - bounds.width() - c_Margin));
    const int y = boundedDraw(c_Margin, int(c_ScreenHeight - bounds.height() - c_Margin));
    m_LogoGroup->setPos(x, y);
}

// Installed on the application, so it sees events before their receivers do. Returning true
// consumes them: the key that ends the state has no other effect on the window that had the focus.
bool DeepPowerDownState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        emit exitState();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return SystemState::eventFilter(watched, event);
    }
}

void DeepPowerDownState::onEntry(QEvent* event)
{
    if (!Probe::Instance()->setState(Probe::DeepPowerDown, true))
        LOGE << "Failed to set probe to deep power down!";
    m_HiddenItems.clear();
    m_GroupMembers.clear();
    SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr;
    if (!m_Scene && host)
        m_Scene = host->getScene();
    m_Logo = nullptr;
    m_Battery = nullptr;
    m_NothingToUndo = false;

    const QList<QGraphicsItem*> items = m_Scene ? m_Scene->items(Qt::DescendingOrder) : QList<QGraphicsItem*>();
    for (QGraphicsItem* item : items) {
        // The first logo and the first battery in stacking order, topmost first, are kept; a
        // further one is treated like the other items.
        if (item->type() == Quellmar::GraphicsType_Logo && !m_Logo) {
            m_Logo = item;
            m_SavedLogoScale = item->scale();
            m_SavedLogoPos = item->pos();
            continue;
        }
        if (item->type() == Quellmar::GraphicsType_Battery && !m_Battery) {
            m_Battery = item;
            m_SavedBatteryScale = item->scale();
            m_SavedBatteryPos = item->pos();
            continue;
        }
        // Items already hidden are left out, or onExit would show them. Children are left out
        // because they vanish and return with their parent.
        if (item->isVisible() && !item->parentItem()) {
            m_HiddenItems.append(item);
            item->setVisible(false);
        }
    }

    if (m_Logo) {
        m_GroupMembers.insert(m_Logo);
        // boundingRect ignores the item's present scale, so the new one replaces it outright. A
        // logo of 600 by 100 gets the smaller of 0.5 and 2 and appears as 300 by 50.
        const QRectF own = m_Logo->boundingRect();
        if (own.width() > 0 && own.height() > 0)
            m_Logo->setScale(qMin(c_LogoWidth / own.width(), c_LogoHeight / own.height()));
        m_Logo->setPos(0, 0);
        if (m_Battery) {
            // Under the logo with the icon's own gap, left-aligned with it.
            if (auto* icon = dynamic_cast<BatteryIconItem*>(m_Battery))
                icon->setPosToLogo(m_Logo, false, false);
            m_GroupMembers.insert(m_Battery);
        }
    } else if (m_Battery) {
        m_GroupMembers.insert(m_Battery);
        // Here the width already includes the present scale, so that scale is a factor of the new
        // one: at scale 2 and 60 wide in the scene, 2 * 300 / 60 gives 10.
        const double width = m_Battery->sceneBoundingRect().width();
        if (width > 0)
            m_Battery->setScale(m_Battery->scale() * c_LogoWidth / width);
        m_Battery->setPos(0, 0);
    } else {
        // With neither item, or no scene at all, the screen would be blank. The hidden items are
        // shown again, onExit is told to skip its restoring, and the state asks to be left at
        // once.
        for (QGraphicsItem* item : qAsConst(m_HiddenItems))
            item->setVisible(true);
        m_NothingToUndo = true;
        SystemState::onEntry(event);
        emit exitState();
        return;
    }

    // m_Scene cannot be null here, since the logo or battery was found in it.
    m_LogoGroup = m_Scene->createItemGroup(m_GroupMembers.values());
    m_HiddenWidgets.clear();
    if (host) {
        for (QWidget* widget : {host->getTopInfo(), host->getSideInfo()}) {
            if (widget && widget->isVisible()) {
                m_HiddenWidgets.append(widget);
                widget->hide();
            }
        }
        host->beepEnterDeepPowerDown();
    }
    moveLogo();
    m_LogoTimer->start(c_MoveIntervalMs);
    qApp->installEventFilter(this);
    setCursorMode(1);
    // Started after the grouping, so that the upload icon can join the group.
    if (m_UploadEnabled && m_AcConnected)
        startStatisticsUploader();
    SystemState::onEntry(event);
}

void DeepPowerDownState::onExit(QEvent* event)
{
    if (!m_NothingToUndo) {
        m_LogoTimer->stop();
        // Taken down before the group is dissolved, while it can still be removed from it.
        removeUploadIcon();
        if (m_Scene) {
            if (m_LogoGroup)
                m_Scene->destroyItemGroup(m_LogoGroup);
            else
                LOGE << "Logo Group is null!";
        } else {
            LOGE << "Scene is null!";
        }
        m_LogoGroup = nullptr;
        if (m_Logo) {
            m_Logo->setScale(m_SavedLogoScale);
            m_Logo->setPos(m_SavedLogoPos);
            m_Logo = nullptr;
            if (SettingsObject* scale = Settings::Instance()->getSetting(SettingName::LogoScale))
                scale->reapply();
        }
        if (m_Battery) {
            m_Battery->setPos(m_SavedBatteryPos);
            m_Battery->setScale(m_SavedBatteryScale);
        }
        for (QGraphicsItem* item : qAsConst(m_HiddenItems))
            item->setVisible(true);
        m_HiddenItems.clear();
        for (QWidget* widget : qAsConst(m_HiddenWidgets))
            widget->show();
        m_HiddenWidgets.clear();
        if (SystemStateHost* host = getFsm() ? getFsm()->getHost() : nullptr)
            host->beepExitDeepPowerDown();
        qApp->removeEventFilter(this);
        restoreCursorMode();
    }
    m_NothingToUndo = true;
    if (m_Uploader) {
        // stop() leads to the stopped handler, which deletes the uploader and resets the Wi-Fi.
        // One that is not running would never emit it, so both are done here.
        if (m_Uploader->isRunning()) {
            m_Uploader->stop();
        } else {
            LOGW << "Uploader never started, delete and reset WiFi";
            m_Uploader->deleteLater();
            resetWifiMode();
        }
    }
    SystemState::onExit(event);
}
