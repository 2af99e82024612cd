/*
 * Keeps a local copy of the Wi-Fi daemon's state and turns requests from the rest of the program
 * into asynchronous D-Bus calls. State comes in by two paths that meet in applyProperties(): a
 * full GetAll read in syncFromDaemon(), and PropertiesChanged messages passed on by
 * handleDaemonSignal(). Replies are handled in callbacks installed by watch(), so a method that
 * returns true has only sent its request. start() must run before state changes are accepted, and
 * a daemon that appears, leaves or is replaced is followed through the service watcher. The
 * interface lock is derived from availability, a running transition and a pending connect, and
 * setState() closes it early.
 */
#include "connectivity/WifiManager.h"

#include "connectivity/DBusValues.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLocale>
#include <QMetaEnum>
#include <QTimer>

namespace {

const char* const c_PropertiesInterface = "org.freedesktop.DBus.Properties";
const int c_SyncRetryMs = 1000;

// Returns a handle to the one shared system bus connection. Calls, subscriptions and the service
// watcher therefore use the same link, and messages sent to the daemon keep their order.
QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

// A mode text of the daemon; anything else is Off.
WifiCommon::WifiState modeFromText(const QString& text, bool* known = nullptr)
{
    // The text must equal an enum key exactly. "AP" gives AP with ok true; an unknown or empty
    // text gives Off with ok false. The known flag lets applyProperties() tell a real "Off" from a
    // text it could not read.
    bool ok = false;
    const int value = QMetaEnum::fromType<WifiCommon::WifiState>().keyToValue(text.toLatin1().constData(), &ok);
    if (known)
        *known = ok;
    return ok ? WifiCommon::WifiState(value) : WifiCommon::Off;
}

WifiCommon::WifiBand bandFromText(const QString& text)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<WifiCommon::WifiBand>().keyToValue(text.toLatin1().constData(), &ok);
    // Unlike the mode, an unreadable band is not reported to the caller; it just becomes Band2G4.
    // A config reply without a Band key ends up here with an empty text.
    return ok ? WifiCommon::WifiBand(value) : WifiCommon::Band2G4;
}

QString errorText(const QDBusPendingCallWatcher* watcher)
{
    return watcher->error().message();
}

} // namespace

WifiManager::WifiManager(QObject* parent)
    : QObject(parent)
{
    // Registered by name so that these types can be carried by queued signals and stored in a
    // QVariant. This has to happen before the first such signal is delivered.
    qRegisterMetaType<WifiSsid>("WifiSsid");
    qRegisterMetaType<WifiBss>("WifiBss");
    qRegisterMetaType<QList<WifiSsid>>("QList<WifiSsid>");
    qRegisterMetaType<WifiCommon::WifiState>("WifiCommon::WifiState");
    qRegisterMetaType<WifiCommon::WifiErrorType>("WifiCommon::WifiErrorType");
    WifiDaemonInterface::registerTypes();

    m_Proxy = new WifiDaemonInterface(WifiDaemonInterface::c_Service, WifiDaemonInterface::c_Path, bus(), this);
    // The daemon's signals reach one slot as raw messages: each is checked
    // against its signature before an argument is read (a typed slot would
    // have Qt demarshal an argument of another type, which ends the process).
    const QString interface = QString::fromLatin1(WifiDaemonInterface::staticInterfaceName());
    // All names lead to the same slot, which tells them apart by the message's member. A new
    // daemon signal needs an entry here and a branch with its signature in handleDaemonSignal().
    for (const char* name :
         {"ScanResultsReady", "NetworkConnected", "NetworkDisconnected", "ConnectFailed", "ApFailed", "Error"})
        bus().connect(WifiDaemonInterface::c_Service, WifiDaemonInterface::c_Path, interface, QLatin1String(name), this,
                      SLOT(handleDaemonSignal(QDBusMessage)));
    bus().connect(WifiDaemonInterface::c_Service, WifiDaemonInterface::c_Path, c_PropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this, SLOT(handleDaemonSignal(QDBusMessage)));
    // Watches the name rather than the proxy, so the manager can be built before the daemon runs
    // and survive its restarts.
    m_ServiceWatcher = new QDBusServiceWatcher(WifiDaemonInterface::c_Service, bus(),
                                               QDBusServiceWatcher::WatchForRegistration |
                                                   QDBusServiceWatcher::WatchForUnregistration |
                                                   QDBusServiceWatcher::WatchForOwnerChange,
                                               this);
    connect(m_ServiceWatcher, &QDBusServiceWatcher::serviceRegistered, this, &WifiManager::handleServiceRegistered);
    connect(m_ServiceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &WifiManager::handleServiceUnregistered);
    connect(m_ServiceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &WifiManager::handleServiceOwnerChanged);
}

WifiManager::~WifiManager() = default;

// Logs with the location passed in, so the message can point at the caller instead of at this
// method. Methods that test m_DaemonAvailable directly stay silent or log text of their own.
bool WifiManager::isDaemonAvailable(const JsonSourceLocation& location) const
{
    if (!m_DaemonAvailable)
        qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, size_t(location.line), location.file)
            << "WiFi daemon is not available";
    return m_DaemonAvailable;
}

// Calls the handler once, whether the call succeeded or failed, so each handler must test
// isError() first. The watcher is a child of the manager, which is also the connection's context:
// if the manager is destroyed, no handler runs on it afterwards. deleteLater() is used because the
// watcher is still emitting its signal at that point.
void WifiManager::watch(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher*)> handler)
{
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [handler](QDBusPendingCallWatcher* finished) {
        handler(finished);
        finished->deleteLater();
    });
}

bool WifiManager::start()
{
    m_Started = true;
    // Records that the displayPresent callback is set, so supportsStation() does not call an empty
    // one. The mains state is different: its value is read here and kept, while the display is
    // asked again on each check.
    m_ModelTaken = bool(m_Device.displayPresent);
    if (m_Device.onMains)
        m_OnMains = m_Device.onMains();
    else
        LOGE << "Battery is NULL";

    // The setting is looked up before the daemon is contacted. A country that arrives this early
    // cannot be sent yet, because setCountryCode() drops it while the daemon is unavailable; the
    // initial sync sends it again.
    m_CountrySettingConnected = Settings::Instance()->contains(CountrySetting::Identifier) &&
        Settings::Instance()->connectToSetting(CountrySetting::Identifier, this, &WifiManager::handleCountryChanged,
                                               true, Qt::AutoConnection);
    if (!m_CountrySettingConnected)
        LOGE << CountrySetting::Identifier << " setting not found; 5GHz disabled";

    // The proxy may have been built before the daemon took its name, so an invalid proxy is not
    // proof of absence and the bus is asked again with a blocking call. A failed query counts as
    // "not registered". Waiting is still a successful start: handleServiceRegistered() runs when
    // the name appears.
    if (!m_Proxy->isValid()) {
        QDBusConnectionInterface* names = bus().interface();
        if (!names || !names->isServiceRegistered(WifiDaemonInterface::c_Service).value()) {
            LOGW << "kerlind is not on the bus yet, waiting for it";
            setStatus(QStringLiteral("Waiting for WiFi service"));
            return true;
        }
    }
    handleServiceRegistered();
    return true;
}

// Only stops new work: state changes are refused and a scheduled sync retry does nothing. The
// subscriptions stay, and replies already on their way are still handled.
void WifiManager::shutdown()
{
    m_Started = false;
}

void WifiManager::refresh()
{
    if (m_Started && m_DaemonAvailable)
        syncFromDaemon(false);
    else
        LOGW << "refresh() ignored: WiFi daemon not available yet";
}

// A temporary mode hides the regular one without replacing it. With m_State at AP and a pending
// temporary Station, this returns Station, while m_State still holds AP.
WifiCommon::WifiState WifiManager::getAppliedState() const
{
    return m_TemporaryPending ? m_TemporaryState : m_State;
}

// Models that are not lite can always use station mode. A lite one needs mains power, as sampled
// in start(), or a display that is present right now, so the answer may change between two calls.
bool WifiManager::supportsStation() const
{
    if (!m_Device.lite)
        return true;
    if (!m_ModelTaken) {
        LOGE << "supportsStation() before start()";
        return false;
    }
    if (m_OnMains || m_Device.displayPresent())
        return true;
    LOGE << "Station mode needs A/C power or a present display on LITE models";
    return false;
}

void WifiManager::setStatus(const QString& status)
{
    m_Status = status;
    emit updateStatus(m_Status);
}

bool WifiManager::setState(WifiCommon::WifiState state)
{
    if (!m_Started)
        return false;
    // A request for the mode already applied succeeds without a call. After a hardware or module
    // error the same mode is sent again, because the daemon may hold the mode without a working
    // radio.
    if (state == getAppliedState() && m_DaemonAvailable && !m_HardwareErrorPending)
        return true;
    if (state == WifiCommon::Station && !supportsStation()) {
        LOGE << "Station mode not supported on this device/power state";
        emit reportError(WifiCommon::StateChangeError, QStringLiteral("Station mode is not available on this device."));
        // The mode has not changed; sending the current one again lets a view that already moved
        // its selection go back.
        emit notifyModeChanged(m_State);
        return false;
    }
    if (!m_DaemonAvailable)
        return false;
    // m_State takes the new mode before the daemon answers, and the old one is kept for the error
    // path. When the daemon later reports the same mode, applyProperties() sees no difference and
    // emits no notifyModeChanged.
    const WifiCommon::WifiState previous = m_State;
    m_State = state;
    m_TemporaryPending = false;
    m_HardwareErrorPending = false;
    // Locks directly, because m_TransitionInProgress is not set until the daemon reports it. The
    // next updateGuiLock() works the lock out again from the flags, for instance when
    // TransitionInProgress arrives or the call fails.
    applyGuiLock(true);
    watch(m_Proxy->SetMode(Quellmar::enumToString(state)), [this, previous](QDBusPendingCallWatcher* watcher) {
        if (!watcher->isError())
            return;
        const QString message = errorText(watcher);
        LOGE << "SetMode failed: " << message;
        emit reportError(WifiCommon::StateChangeError, message);
        m_State = previous;
        emit notifyModeChanged(previous);
        updateGuiLock();
    });
    return true;
}

bool WifiManager::setStateTemporary(WifiCommon::WifiState state)
{
    if (!m_Started || !m_DaemonAvailable)
        return false;
    if (state == WifiCommon::Station && !supportsStation()) {
        LOGE << "Station mode not supported on this device/power state";
        return false;
    }
    // Both the mode and its pending flag are saved, so a failed request restores an earlier
    // temporary mode too. If Station was pending and a switch to AP fails, Station is pending
    // again. m_State and the interface lock are not touched.
    const WifiCommon::WifiState previous = m_TemporaryState;
    const bool previousPending = m_TemporaryPending;
    m_TemporaryState = state;
    m_TemporaryPending = true;
    watch(m_Proxy->SetTemporaryMode(Quellmar::enumToString(state)),
          [this, previous, previousPending](QDBusPendingCallWatcher* watcher) {
              if (!watcher->isError())
                  return;
              const QString message = errorText(watcher);
              LOGE << "SetTemporaryMode failed: " << message;
              m_TemporaryState = previous;
              m_TemporaryPending = previousPending;
              emit reportError(WifiCommon::StateChangeError, message);
          });
    return true;
}

// Emits only when the lock really changes, so repeated calls with the same value do not make
// receivers count or flicker.
void WifiManager::applyGuiLock(bool locked)
{
    if (locked == m_GuiLocked)
        return;
    m_GuiLocked = locked;
    if (locked)
        emit lockGui();
    else
        emit unlockGui();
}

void WifiManager::updateGuiLock()
{
    // Any one of the three reasons is enough to stay locked. Code that changes one of these flags
    // must call this afterwards, or the interface keeps its old lock state.
    applyGuiLock(!m_DaemonAvailable || m_TransitionInProgress || m_ConnectPending);
}

// Before start() this only notes that the daemon is there; start() then does the sync. The lock is
// not lifted here but once the sync delivers TransitionInProgress, so the interface does not open
// on stale values.
void WifiManager::handleServiceRegistered()
{
    LOGI << "kerlind is available, syncing state";
    m_DaemonAvailable = true;
    if (m_Started)
        syncFromDaemon(true);
}

void WifiManager::handleServiceUnregistered()
{
    LOGW << "kerlind left the bus (restarting?)";
    m_DaemonAvailable = false;
    m_TemporaryPending = false;
    setStatus(QStringLiteral("WiFi service restarting"));
    m_ConnectPending = false;
    updateGuiLock();
    // The link is cleared before the signal goes out, so a receiver that asks the manager sees no
    // connection, while the copy still tells it which network was lost. Without a link no signal
    // is sent.
    if (!m_ConnectedBss.getSsid().isEmpty()) {
        const WifiBss left = m_ConnectedBss;
        m_ConnectedBss = WifiBss();
        emit stationDisconnected(left);
    }
}

void WifiManager::handleServiceOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    if (oldOwner.isEmpty() || newOwner.isEmpty())
        return; // a plain arrival or departure, told by its own signal
    LOGW << "kerlind was replaced on the bus";
    // A direct handover gives neither an arrival nor a departure, so both steps are run here. The
    // first drops what the old process had reported, the second reads everything from the new one.
    handleServiceUnregistered();
    handleServiceRegistered();
}

void WifiManager::syncFromDaemon(bool initial)
{
    // A counter and not a flag, because a refresh() can overlap the initial sync. While it is
    // above zero, applyProperties() holds back the internet and time events.
    ++m_SyncsInFlight;
    QDBusMessage call = QDBusMessage::createMethodCall(WifiDaemonInterface::c_Service, WifiDaemonInterface::c_Path,
                                                       c_PropertiesInterface, QStringLiteral("GetAll"));
    call << QString::fromLatin1(WifiDaemonInterface::staticInterfaceName());
    watch(bus().asyncCall(call), [this, initial](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            LOGE << "GetAll failed: " << errorText(watcher);
            --m_SyncsInFlight;
            // One retry per failure run: the first error schedules another try after 1000 ms, the
            // second resets the counter and gives up. The timer checks started and available
            // again, since both may have changed while it waited.
            if (m_SyncRetries == 0) {
                m_SyncRetries = 1;
                QTimer::singleShot(c_SyncRetryMs, this, [this, initial] {
                    if (m_Started && m_DaemonAvailable)
                        syncFromDaemon(initial);
                });
            } else {
                m_SyncRetries = 0;
                LOGE << "Giving up on the WiFi state sync; unlocking the UI";
                // No reply will clear the transition flag now, so it is dropped to keep the
                // interface from staying locked. A pending connect still holds the lock.
                m_TransitionInProgress = false;
                updateGuiLock();
            }
            return;
        }
        m_SyncRetries = 0;
        // value(0) yields an invalid QVariant if the reply has no arguments, where at(0) would
        // read past the end of the list.
        const QVariantMap properties =
            demarshalMap(watcher->reply().arguments().value(0), QStringLiteral("GetAll reply"));
        applyProperties(properties);
        // Decremented only after the properties are applied, so that applyProperties() still
        // treats them as part of a full read. The link is then announced below, in a fixed order:
        // station, internet, time.
        --m_SyncsInFlight;
        if (initial) {
            if (m_State == WifiCommon::Station) {
                if (supportsStation()) {
                    if (m_State == WifiCommon::Station && !m_ConnectedBss.getSsid().isEmpty()) {
                        emit stationConnected(m_ConnectedBss);
                        if (m_InternetValidated) {
                            emit internetConnected();
                            m_InternetAnnounced = true;
                        }
                        if (properties.value(QStringLiteral("TimeSynchronized")).toBool())
                            emit notifyTimeSynchronized();
                    }
                } else {
                    // The daemon may come up in a mode it kept from before, which this device
                    // cannot use at present. setState() sends the change like any other request.
                    LOGW << "Persisted Station mode not supported on this device; demoting to AP";
                    setState(WifiCommon::AP);
                }
            }
            // Repeated on each initial sync, so a daemon that has restarted gets the country
            // again.
            setCountryCodeFromCountry();
        }
        // These are sent after the properties are in place and answered later. notifyClientReady
        // therefore means the properties are known, not that the lists or the passphrase have
        // arrived.
        fetchApConfig();
        fetchScanResults();
        fetchSavedNetworks();
        if (initial)
            emit notifyClientReady();
    });
}

void WifiManager::handleDaemonSignal(const QDBusMessage& message)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (message.interface() == QLatin1String(c_PropertiesInterface)) {
        // The signature test must come first: the conditions are evaluated left to right, and
        // args.at(0) is valid only once three arguments are known to exist. The third argument,
        // the list of invalidated names, is not used.
        if (member != QLatin1String("PropertiesChanged") || !DBusValues::hasSignalSignature(message, "sa{sv}as") ||
            args.at(0).toString() != QLatin1String(WifiDaemonInterface::staticInterfaceName()))
            return;
        applyProperties(DBusValues::toVariantMap(args.at(1), QStringLiteral("PropertiesChanged")));
        return;
    }
    // Each signal of the daemon with the signature it has.
    if (member == QLatin1String("ScanResultsReady")) {
        if (DBusValues::hasSignalSignature(message, ""))
            handleScanResultsReady();
    } else if (member == QLatin1String("NetworkConnected")) {
        if (DBusValues::hasSignalSignature(message, "a{sv}"))
            handleNetworkConnected(DBusValues::toVariantMap(args.at(0), member));
    } else if (member == QLatin1String("NetworkDisconnected")) {
        if (DBusValues::hasSignalSignature(message, "a{sv}s"))
            handleNetworkDisconnected(DBusValues::toVariantMap(args.at(0), member), args.at(1).toString());
    } else if (member == QLatin1String("ConnectFailed")) {
        if (DBusValues::hasSignalSignature(message, "a{sv}s"))
            handleConnectFailed(DBusValues::toVariantMap(args.at(0), member), args.at(1).toString());
    } else if (member == QLatin1String("ApFailed")) {
        if (DBusValues::hasSignalSignature(message, "s"))
            handleApFailed(args.at(0).toString());
    } else if (member == QLatin1String("Error")) {
        if (DBusValues::hasSignalSignature(message, "ss"))
            handleDaemonError(args.at(0).toString(), args.at(1).toString());
    }
}

// Accepts partial maps: a missing key leaves its field alone, which lets one method serve both
// GetAll and PropertiesChanged. The order matters, since the mode is settled before the link
// events at the end are judged by it.
void WifiManager::applyProperties(const QVariantMap& map)
{
    if (map.contains(QStringLiteral("Mode"))) {
        bool known = false;
        const WifiCommon::WifiState mode = modeFromText(map.value(QStringLiteral("Mode")).toString(), &known);
        // A reported change of the regular mode ends a temporary one. Leaving Station also resets
        // the internet announcement, so the next station link can be announced anew.
        if (known && mode != m_State) {
            m_State = mode;
            m_TemporaryPending = false;
            if (mode != WifiCommon::Station)
                m_InternetAnnounced = false;
            emit notifyModeChanged(mode);
        } else if (!known && m_State != WifiCommon::Off) {
            m_State = WifiCommon::Off;
            m_TemporaryPending = false;
            m_InternetAnnounced = false;
            emit notifyModeChanged(WifiCommon::Off);
        }
    }
    if (map.contains(QStringLiteral("DiagnosticHold"))) {
        const bool hold = map.value(QStringLiteral("DiagnosticHold")).toBool();
        if (hold != m_DiagnosticHold) {
            m_DiagnosticHold = hold;
            emit notifyDiagnosticHoldChanged(hold);
        }
    }
    // Collects the four access point values, so a message that changes both band and channel gives
    // one notifyApConfigChanged instead of two.
    bool apChanged = false;
    if (map.contains(QStringLiteral("Band"))) {
        const WifiCommon::WifiBand band = bandFromText(map.value(QStringLiteral("Band")).toString());
        apChanged = apChanged || band != m_Band;
        m_Band = band;
    }
    if (map.contains(QStringLiteral("Channel2G4"))) {
        const int channel = map.value(QStringLiteral("Channel2G4")).toInt();
        apChanged = apChanged || channel != m_Channel2G4;
        m_Channel2G4 = channel;
    }
    if (map.contains(QStringLiteral("Channel5G"))) {
        const int channel = map.value(QStringLiteral("Channel5G")).toInt();
        apChanged = apChanged || channel != m_Channel5G;
        m_Channel5G = channel;
    }
    if (map.contains(QStringLiteral("ApSsid"))) {
        const QString ssid = map.value(QStringLiteral("ApSsid")).toString();
        apChanged = apChanged || ssid != m_ApSsid;
        m_ApSsid = ssid;
    }
    if (apChanged)
        emit notifyApConfigChanged();
    if (map.contains(QStringLiteral("Status")))
        setStatus(map.value(QStringLiteral("Status")).toString());
    if (map.contains(QStringLiteral("TransitionInProgress"))) {
        m_TransitionInProgress = map.value(QStringLiteral("TransitionInProgress")).toBool();
        // A transition that has begun means the daemon is working on the mode again, so the
        // earlier hardware error no longer forces a resend in setState().
        if (m_TransitionInProgress)
            m_HardwareErrorPending = false;
        updateGuiLock();
    }
    if (map.contains(QStringLiteral("CurrentNetwork"))) {
        const QVariantMap network =
            demarshalMap(map.value(QStringLiteral("CurrentNetwork")), QStringLiteral("CurrentNetwork"));
        // A record without an Ssid means no link and resets the stored one. No station signal is
        // emitted here; those come from NetworkConnected, NetworkDisconnected and the initial
        // sync.
        m_ConnectedBss =
            network.value(QStringLiteral("Ssid")).toString().isEmpty() ? WifiBss() : buildBssFromNetworkRecord(network);
    }
    if (map.contains(QStringLiteral("Ipv4Address"))) {
        const QString address = map.value(QStringLiteral("Ipv4Address")).toString();
        if (address != m_Ipv4Address) {
            m_Ipv4Address = address;
            emit notifyIpAddressChanged(address);
        }
    }
    if (map.contains(QStringLiteral("Version")))
        m_DaemonVersion = map.value(QStringLiteral("Version")).toString();

    // Link events only outside a full read and while the station is up; the
    // initial sync announces the link itself.
    const bool gateOpen = m_SyncsInFlight == 0 && getAppliedState() == WifiCommon::Station;
    if (map.contains(QStringLiteral("InternetValidated"))) {
        m_InternetValidated = map.value(QStringLiteral("InternetValidated")).toBool();
        if (m_InternetValidated) {
            // The value is stored even when it may not be announced, and the initial sync reads it
            // from there. Returning here skips only the time events, which need the open gate as
            // well.
            if (!gateOpen)
                return;
            // Limits the signal to once per validated period. Reports of true, true, false, true
            // give two internetConnected signals, at the first and the last.
            if (!m_InternetAnnounced) {
                emit internetConnected();
                m_InternetAnnounced = true;
            }
        } else {
            m_InternetAnnounced = false;
        }
    }
    if (gateOpen && map.contains(QStringLiteral("TimeSynchronized"))) {
        if (map.value(QStringLiteral("TimeSynchronized")).toBool())
            emit notifyTimeSynchronized();
        else
            emit notifyTimeNotSynchronized();
    }
}

void WifiManager::handleApFailed(const QString& reason)
{
    LOGE << "AP failed: " << reason;
    // setState() may have closed the lock without a transition being reported, so the flags are
    // evaluated again here.
    updateGuiLock();
    emit reportError(WifiCommon::StateChangeError, reason);
}

void WifiManager::handleDaemonError(const QString& category, const QString& message)
{
    LOGE << "kerlind error (" << category << "): " << message;
    if (category == QLatin1String("module") || category == QLatin1String("hardware")) {
        // Makes setState() send the same mode again when the user retries it. The general error
        // report below follows for every category, these two included.
        m_HardwareErrorPending = true;
        emit notifyRadioReleaseFailed(message);
    }
    emit reportError(WifiCommon::StationConnectionError, message);
}

// The access point, the country, the LED, the diagnostic hold.

bool WifiManager::supports5G() const
{
    return !m_Started || m_CountrySettingConnected;
}

// True means the request was sent, not accepted. A value other than the passphrase is not stored
// on success: it comes back as a property change through applyProperties(). The config key can
// differ from the property name, as with "Ssid" here and "ApSsid" there.
bool WifiManager::sendApConfig(const QString& key, const QVariant& value)
{
    if (!m_Started || !m_DaemonAvailable)
        return false;
    watch(m_Proxy->SetApConfig(QVariantMap{{key, value}}), [this, key, value](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            const QString message = errorText(watcher);
            LOGE << "SetApConfig " << key << " failed: " << message;
            emit reportError(WifiCommon::StateChangeError, message);
            // Nothing was changed locally, so this makes views read the old value again in place
            // of the one just entered.
            emit notifyApConfigChanged();
            return;
        }
        // The passphrase is no daemon property: the manager keeps its copy.
        if (key == QLatin1String("Passphrase")) {
            m_ApPassphrase = value.toString();
            emit notifyApConfigChanged();
        }
    });
    return true;
}

bool WifiManager::setBand(WifiCommon::WifiBand band)
{
    if (band == WifiCommon::Band5G && m_Started && !m_CountrySettingConnected) {
        LOGE << "5GHz is not supported (no country setting)";
        return false;
    }
    return sendApConfig(QStringLiteral("Band"), Quellmar::enumToString(band));
}

void WifiManager::set2G4Channel(WifiCommon::Wifi2G4Channel channel)
{
    sendApConfig(QStringLiteral("Channel2G4"), int(channel));
}

void WifiManager::set5GChannel(WifiCommon::Wifi5GChannel channel)
{
    sendApConfig(QStringLiteral("Channel5G"), int(channel));
}

void WifiManager::setApSsid(const QString& ssid)
{
    sendApConfig(QStringLiteral("Ssid"), ssid);
}

void WifiManager::setApPassphrase(const QString& passphrase)
{
    sendApConfig(QStringLiteral("Passphrase"), passphrase);
}

void WifiManager::fetchApConfig()
{
    watch(m_Proxy->GetApConfig(), [this](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            LOGE << "GetApConfig failed: " << errorText(watcher);
            return;
        }
        const QVariantMap config =
            demarshalMap(watcher->reply().arguments().value(0), QStringLiteral("GetApConfig reply"));
        // Unlike applyProperties(), this overwrites every field: a missing channel becomes 0 and a
        // missing name or passphrase becomes empty. It is also how the manager learns a passphrase
        // it did not set itself.
        m_Band = bandFromText(config.value(QStringLiteral("Band")).toString());
        m_Channel2G4 = config.value(QStringLiteral("Channel2G4"), 0).toInt();
        m_Channel5G = config.value(QStringLiteral("Channel5G"), 0).toInt();
        m_ApSsid = config.value(QStringLiteral("Ssid"), QString()).toString();
        m_ApPassphrase = config.value(QStringLiteral("Passphrase"), QString()).toString();
        emit notifyApConfigChanged();
    });
}

void WifiManager::setCountryCode(const QString& code)
{
    // The reply is not watched, so a rejected code leaves no trace here. Dropping the pending
    // reply does not cancel the call.
    if (m_Started && m_DaemonAvailable)
        m_Proxy->SetCountryCode(code);
}

// Looks for a locale whose country has the stored English name, then takes the code from a locale
// name of that country. "Germany" leads to a name such as "de_DE", which splits into "de" and
// "DE", and "DE" is sent. Names that do not split in two, such as "C", are passed over. If no
// country matches, nothing is sent.
void WifiManager::setCountryCodeFromCountry()
{
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
    for (const QLocale& locale : all) {
        if (QLocale::countryToString(locale.country()) != m_Country)
            continue;
        const QList<QLocale> ofCountry =
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, locale.country());
        if (ofCountry.isEmpty())
            continue;
        const QStringList parts = ofCountry.first().name().split(QLatin1Char('_'), Qt::KeepEmptyParts);
        if (parts.size() == 2) {
            setCountryCode(parts.at(1));
            return;
        }
    }
    LOGE << "Invalid country " << m_Country;
}

void WifiManager::handleCountryChanged(const QVariant& value)
{
    m_Country = value.toString();
    setCountryCodeFromCountry();
}

void WifiManager::setWifiLedControlEnabled(bool enable)
{
    if (isDaemonAvailable())
        m_Proxy->SetLedEnabled(enable);
}

void WifiManager::setDiagnosticHold(bool hold)
{
    if (isDaemonAvailable())
        m_Proxy->SetDiagnosticHold(hold);
}

void WifiManager::restrictToNetwork(const QString& ssid)
{
    if (isDaemonAvailable())
        m_Proxy->SetNetworkRestriction(ssid);
}

void WifiManager::enableAllNetworks()
{
    // m_Started is tested first, so before start() this does nothing and logs nothing.
    if (m_Started && isDaemonAvailable())
        m_Proxy->ClearNetworkRestriction();
}

// Scans, saved networks and the station.

void WifiManager::requestScan()
{
    if (m_DaemonAvailable)
        m_Proxy->Scan();
}

void WifiManager::handleScanResultsReady()
{
    fetchScanResults();
    fetchSavedNetworks();
}

void WifiManager::fetchScanResults()
{
    watch(m_Proxy->GetScanResults(), [this](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            LOGE << "GetScanResults failed: " << errorText(watcher);
            return;
        }
        QList<WifiSsid> list;
        const QVariantMapList records =
            demarshalMapList(watcher->reply().arguments().value(0), QStringLiteral("GetScanResults reply"));
        for (const QVariantMap& record : records)
            list.append(buildSsidFromScanRecord(record));
        // The list is replaced as a whole, so networks that have gone out of range drop out. After
        // a failed call the previous list stays.
        m_ScanResults = list;
        emit newScanResults(list);
    });
}

void WifiManager::fetchSavedNetworks()
{
    if (!m_DaemonAvailable)
        return;
    watch(m_Proxy->GetSavedNetworks(), [this](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            LOGE << "GetSavedNetworks failed: " << errorText(watcher);
            return;
        }
        QList<WifiSsid> list;
        const QVariantMapList records =
            demarshalMapList(watcher->reply().arguments().value(0), QStringLiteral("GetSavedNetworks reply"));
        for (const QVariantMap& record : records)
            list.append(buildSsidFromSavedRecord(record));
        m_SavedNetworks = list;
        emit notifySavedNetworksChanged();
    });
}

void WifiManager::connectStation(const WifiSsid& ssid)
{
    if (!m_DaemonAvailable)
        return;
    // Set before the call so the interface is locked at once. A successful reply does not clear
    // it; that is left to NetworkConnected, ConnectFailed or the loss of the daemon.
    m_ConnectPending = true;
    updateGuiLock();
    const QString kept = m_Status;
    setStatus(QStringLiteral("Connecting to %1").arg(ssid.getSsid()));
    // The return type is spelled out because the two proxy methods return different reply types. A
    // known network with id 3 and no passphrase goes by its id; the same network with a newly
    // typed passphrase goes through ConnectNetwork, so the new text reaches the daemon.
    QDBusPendingCall call = [&]() -> QDBusPendingCall {
        if (ssid.isKnown() && ssid.getNetworkId() >= 0 && ssid.getPassphrase().isEmpty())
            return m_Proxy->ConnectSavedNetwork(ssid.getNetworkId());
        QString security = ssid.getSecurity();
        // Used when the scan gave no security type, as for a network typed in by hand: no
        // passphrase means "open", any passphrase means "wpa-psk".
        if (security.isEmpty())
            security = ssid.getPassphrase().isEmpty() ? QStringLiteral("open") : QStringLiteral("wpa-psk");
        return m_Proxy->ConnectNetwork(QVariantMap{{QStringLiteral("Ssid"), ssid.getSsid()},
                                                   {QStringLiteral("Passphrase"), ssid.getPassphrase()},
                                                   {QStringLiteral("Security"), security},
                                                   {QStringLiteral("Hidden"), ssid.isHidden()}});
    }();
    watch(call, [this, kept](QDBusPendingCallWatcher* watcher) {
        if (!watcher->isError())
            return;
        const QString message = errorText(watcher);
        LOGE << "Connect request failed: " << message;
        emit reportError(WifiCommon::StationConnectionError, message);
        m_ConnectPending = false;
        updateGuiLock();
        // Puts back the status shown before "Connecting to", as the daemon has no reason to send a
        // new one for a refused request.
        setStatus(kept);
    });
}

void WifiManager::handleNetworkConnected(const QVariantMap& record)
{
    m_ConnectedBss = buildBssFromNetworkRecord(record);
    m_ConnectPending = false;
    updateGuiLock();
    emit stationConnected(m_ConnectedBss);
    // A first connection can add a saved network, so the list is read again.
    fetchSavedNetworks();
}

void WifiManager::handleConnectFailed(const QVariantMap& record, const QString& reason)
{
    WifiSsid network(record.value(QStringLiteral("Ssid")).toString());
    // An absent Id becomes -1, the value the other methods take as "no saved entry".
    network.setNetworkId(record.value(QStringLiteral("Id"), -1).toInt());
    m_ConnectPending = false;
    updateGuiLock();
    // A wrong password gives two signals, first invalidPassphrase with the network, then the
    // general report. Reasons other than this and "timeout" share the last branch.
    if (reason == QLatin1String("wrong-password")) {
        const QString text = QStringLiteral("The passphrase for %1 is invalid").arg(network.getSsid());
        LOGE << text;
        emit invalidPassphrase(network);
        emit reportError(WifiCommon::InvalidPassphrase, text);
    } else if (reason == QLatin1String("timeout")) {
        const QString text = QStringLiteral("Timed out trying to connect to %1.\nCheck that the network is in range "
                                            "and the SSID is correct.")
                                 .arg(network.getSsid());
        LOGE << text;
        emit reportError(WifiCommon::ConnectionTimeout, text);
    } else {
        const QString text =
            QStringLiteral("Connecting to %1 failed.\nCheck that the network is in range.").arg(network.getSsid());
        LOGE << text;
        emit reportError(WifiCommon::ConnectionFailed, text);
    }
}

void WifiManager::handleNetworkDisconnected(const QVariantMap& record, const QString& reason)
{
    LOGI << "Disconnected: " << reason;
    // The stored link may already be empty, since a CurrentNetwork change can arrive before this
    // signal. In that case the record in the message says which network was left.
    const WifiBss left = m_ConnectedBss.getSsid().isEmpty() ? buildBssFromNetworkRecord(record) : m_ConnectedBss;
    m_ConnectedBss = WifiBss();
    emit stationDisconnected(left);
}

void WifiManager::disconnectStation()
{
    if (isDaemonAvailable())
        m_Proxy->Disconnect();
}

void WifiManager::forgetStation(const WifiSsid& ssid)
{
    if (!isDaemonAvailable())
        return;
    // A negative id stands for a network the daemon has not saved, so there is nothing to forget.
    if (ssid.getNetworkId() < 0) {
        LOGE << "Cannot forget " << ssid.getSsid() << " without a saved network id";
        return;
    }
    m_Proxy->ForgetNetwork(ssid.getNetworkId());
    // Sent right after ForgetNetwork without waiting for its reply. Messages on one connection
    // reach the daemon in order, so it receives the removal before these reads.
    fetchSavedNetworks();
    fetchScanResults();
}

// The daemon's records.

WifiSsid WifiManager::buildSsidFromScanRecord(const QVariantMap& record)
{
    WifiSsid ssid(record.value(QStringLiteral("Ssid")).toString());
    // A saved network whose password was refused is shown as not known, though it keeps its id.
    // With id 4, connectStation() then uses ConnectNetwork with a passphrase instead of the saved
    // entry, and forgetStation() can still remove it.
    const bool known = record.value(QStringLiteral("Known"), false).toBool() &&
        !record.value(QStringLiteral("DisabledByWrongPassword"), false).toBool();
    ssid.setKnown(known);
    ssid.setHidden(record.value(QStringLiteral("Hidden"), false).toBool());
    ssid.setNetworkId(record.value(QStringLiteral("SavedNetworkId"), -1).toInt());
    ssid.setSecurity(record.value(QStringLiteral("Security")).toString());
    for (const QVariantMap& entry : demarshalMapList(record.value(QStringLiteral("Bsss")), QStringLiteral("Bsss")))
        ssid.addBssid(WifiBss(entry.value(QStringLiteral("Bssid")).toString(),
                              entry.value(QStringLiteral("Frequency"), 0).toInt(),
                              entry.value(QStringLiteral("SignalDbm"), 0).toInt(),
                              entry.value(QStringLiteral("Flags")).toString(), ssid.getSsid()));
    return ssid;
}

WifiSsid WifiManager::buildSsidFromSavedRecord(const QVariantMap& record)
{
    WifiSsid ssid(record.value(QStringLiteral("Ssid")).toString());
    ssid.setKnown(true);
    ssid.setHidden(record.value(QStringLiteral("Hidden"), false).toBool());
    // Saved records call the id "Id", scan records "SavedNetworkId". Security and access points
    // are not filled in here; connecting by id does not need them.
    ssid.setNetworkId(record.value(QStringLiteral("Id"), -1).toInt());
    return ssid;
}

WifiBss WifiManager::buildBssFromNetworkRecord(const QVariantMap& record)
{
    WifiBss bss(record.value(QStringLiteral("Bssid")).toString(), record.value(QStringLiteral("Frequency"), 0).toInt(),
                record.value(QStringLiteral("SignalDbm"), 0).toInt(), QString(),
                record.value(QStringLiteral("Ssid")).toString());
    // A missing or unreadable address gives a null QHostAddress, so receivers should test isNull()
    // before showing it.
    bss.setIpAddress(QHostAddress(record.value(QStringLiteral("IpAddress")).toString()));
    bss.setDhcpServer(QHostAddress(record.value(QStringLiteral("DhcpServer")).toString()));
    return bss;
}

QVariantMapList WifiManager::demarshalMapList(const QVariant& value, const QString& what)
{
    return DBusValues::toVariantMapList(value, what);
}

QVariantMap WifiManager::demarshalMap(const QVariant& value, const QString& what)
{
    return DBusValues::toVariantMap(value, what);
}
