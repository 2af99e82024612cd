#include "aidialogs/AiSetupDialog.h"

#include "aidialogs/AiDialogServices.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/InternetConnectionChecker.h"
#include "connectivity/WifiManager.h"
#include "core/Assert.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseLineEdit.h"
#include "input/Notices.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"
#include "wireless/WifiStationWidget.h"

#include <QAbstractTransition>
#include <QApplication>
#include <QCloseEvent>
#include <QFinalState>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalTransition>
#include <QStackedWidget>
#include <QState>
#include <QStateMachine>
#include <QStyle>
#include <QTimer>

namespace {

// The Wi-Fi LED while the form page's connect sequence works: 200 and the
// pattern 0x3535 are the period and blink pattern of the host's LED block.
constexpr int c_BusyLedPeriod = 200;
constexpr uint16_t c_BusyLedPattern = 0x3535;
constexpr int c_ProgressIntervalMs = 500;

const char* const c_ConnectionNotice =
    "<strong>Connection Notice!</strong><br/>When clicking <strong>Connect</strong> the following will "
    "occur:<ul><li>The device will temporarily lose its current connection.</li><li>The blue LED will begin "
    "blinking, indicating the device is busy setting up.</li><li>Once setup is complete, the LED will return to a "
    "steady light.<br/>At that point, you may safely reconnect.</li></ul>";

QString stateKey(WifiCommon::WifiState state)
{
    const QString key = Quellmar::enumToString(state);
    return key.isNull() ? QStringLiteral("(null)") : key;
}

} // namespace

AiSetupDialog::AiSetupDialog(QWidget* parent)
    : SettingsBaseDialog(QString(), BaseDialog::Centered, parent, true, nullptr)
    , m_DisplayPresent(AiDialogServices::Instance()->isDisplayPresent())
{
    m_Tick = style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(m_IconSize, QIcon::Normal, QIcon::Off);
    m_Cross = style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(m_IconSize, QIcon::Normal, QIcon::Off);

    m_DataPolicyIcon = createStatusLabel(tr("Data Policy:"));
    m_WifiIcon = createStatusLabel(tr("WiFi:"));
    m_InternetIcon = createStatusLabel(tr("Internet"));

    m_Pages = new QStackedWidget;
    m_PageIndex.insert(DataPolicy, m_Pages->count());
    m_Pages->addWidget(createDataPolicyWidget());
    m_PageIndex.insert(WiFiSetup, m_Pages->count());
    m_Pages->addWidget(createWiFiSetupWidget());
    m_PageIndex.insert(WiFiSetupNoDisplay, m_Pages->count());
    m_Pages->addWidget(createWiFiSetupWidgetNoDisplay());
    m_PageIndex.insert(InternetCheck, m_Pages->count());
    m_Pages->addWidget(createInternetWidget());

    addToLayout(m_Pages, QString());
    finalize();

    // Back rejects the dialog, which in Qt 5 hides and deletes it without a
    // close event: the Wi-Fi mode is given back on every way out.
    connect(this, &QDialog::finished, this, &AiSetupDialog::resetWifiMode);
}

AiSetupDialog::~AiSetupDialog()
{
    resetWifiMode();
}

WifiManager* AiSetupDialog::wifiManager() const
{
    return ConnectivityServices::Instance()->wifiManager();
}

void AiSetupDialog::setStatusIcon(QLabel* label, const bool& ok)
{
    label->setPixmap(ok ? m_Tick : m_Cross);
}

QLabel* AiSetupDialog::createStatusLabel(const QString& text)
{
    if (!m_StatusForm) {
        m_StatusForm = new HidingFormLayout;
        // Keeps "Data Policy:" clear of its icon in the kit's large type.
        m_StatusForm->setHorizontalSpacing(12);
        addToLayout(m_StatusForm, QString());
    }
    auto* icon = new QLabel;
    icon->setPixmap(m_Cross);
    m_StatusForm->addRow(text, icon);
    return icon;
}

void AiSetupDialog::changeState(const State& state)
{
    if (state == m_State)
        return;
    m_State = state;
    QWidget* back = getBackButton();
    switch (state) {
    case DataPolicy:
        setTitle(tr("Data Policy"));
        // Back stays a way out: the user may leave without deciding.
        if (back)
            back->setEnabled(true);
        break;
    case WiFiSetup:
        setTitle(tr("WiFi Setup"));
        if (back)
            back->setEnabled(true);
        setWifiStationMode();
        break;
    case WiFiSetupNoDisplay:
        setTitle(tr("WiFi Setup"));
        if (back)
            back->setEnabled(true);
        break;
    case InternetCheck:
        setTitle(tr("Check Internet connection"));
        // The check ends by itself (its ping has a time-out).
        if (back)
            back->setEnabled(false);
        emit startInternetCheck();
        break;
    case Done:
        KitServices::Instance()->beepSuccess(false);
        if (back)
            back->setEnabled(true);
        break;
    }
    if (m_PageIndex.contains(state))
        m_Pages->setCurrentIndex(m_PageIndex.value(state));
}

void AiSetupDialog::goToNextState(const State& state)
{
    switch (state) {
    case DataPolicy:
        if (!m_DataPolicyAccepted) {
            changeState(DataPolicy);
            return;
        }
        Q_FALLTHROUGH();
    case WiFiSetup:
        if (!m_WifiConnected) {
            changeState(m_DisplayPresent ? WiFiSetup : WiFiSetupNoDisplay);
            return;
        }
        Q_FALLTHROUGH();
    case InternetCheck:
        if (!m_InternetConnected) {
            changeState(InternetCheck);
            return;
        }
        Q_FALLTHROUGH();
    case Done:
        changeState(Done);
        if (QWidget* back = getBackButton())
            back->setFocus(Qt::TabFocusReason);
        return;
    default:
        QM_UNREACHABLE("a set-up step outside its enumeration");
        LOGE << "Invalid state: " << int(state);
        return;
    }
}

QWidget* AiSetupDialog::createDataPolicyWidget()
{
    SettingsObject* setting = Settings::Instance()->getSetting(DataPolicySetting::Identifier);
    if (setting) {
        handleDataPolicyChanged(setting->getCurrentOption());
        connect(setting, &SettingsObject::currentOptionChanged, this, &AiSetupDialog::handleDataPolicyChanged);
    } else {
        LOGE << "Failed to get " << DataPolicySetting::Identifier << " settings object";
    }
    if (m_DataPolicyAccepted)
        return new QLabel(tr("Data policy accepted"));
    auto* notice = new PrivacyNotice;
    connect(notice, &PrivacyNotice::accepted, this, &AiSetupDialog::handleDataPolicyAccepted);
    return notice;
}

void AiSetupDialog::handleDataPolicyChanged(const QVariant& value)
{
    if (value.userType() == QMetaType::Int) {
        const int policy = value.toInt();
        if (policy == 1) {
            m_DataPolicyAccepted = true;
            LOGD << "Data Policy accepted!";
        } else {
            // Only an explicit 1 is consent: a value the setting should
            // never hold counts as declined.
            if (policy != 0)
                LOGW << "Data Policy settings is " << policy;
            m_DataPolicyAccepted = false;
            LOGD << "Data Policy declined!";
        }
    } else {
        LOGE << "Invalid type of Data Policy settings value " << (value.typeName() ? value.typeName() : "(null)")
             << " expected Int!";
        m_DataPolicyAccepted = false;
    }
    setStatusIcon(m_DataPolicyIcon, m_DataPolicyAccepted);
}

void AiSetupDialog::handleDataPolicyAccepted(const bool& accepted)
{
    LOGD << "Data Policy " << (accepted ? "accepted" : "declined");
    if (!accepted)
        return;
    setStatusIcon(m_WifiIcon, m_WifiConnected);
    goToNextState(WiFiSetup);
}

QWidget* AiSetupDialog::createInternetWidget()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* progress = new QLabel;
    form->addRow(tr("Check internet connected"), progress);

    auto* timer = new QTimer(this);
    timer->setInterval(c_ProgressIntervalMs);
    connect(timer, &QTimer::timeout, progress, [progress]() {
        if (progress->text().size() > 4)
            progress->setText(QString());
        else
            progress->setText(progress->text() + QLatin1Char('.'));
    });

    auto* checker = new InternetConnectionChecker(this);
    connect(this, &AiSetupDialog::startInternetCheck, timer, qOverload<>(&QTimer::start));
    connect(this, &AiSetupDialog::startInternetCheck, checker, &InternetConnectionChecker::start);
    connect(checker, &InternetConnectionChecker::done, this, &AiSetupDialog::handleInternetCheck);
    connect(checker, &InternetConnectionChecker::done, timer, &QTimer::stop);
    return page;
}

void AiSetupDialog::handleInternetCheck(const bool& connected)
{
    m_InternetConnected = connected;
    setStatusIcon(m_InternetIcon, connected);
    if (m_State != InternetCheck)
        return;
    if (connected) {
        goToNextState(Done);
        return;
    }
    StaticMessageBox::showCritical(tr("Cannot connect to the internet!"), tr("Please select a different WiFi network."),
                                   this, StaticMessageBox::Ok, StaticMessageBox::NoButton);
    changeState(WiFiSetup);
}

bool AiSetupDialog::setWifiStationMode()
{
    WifiManager* wifi = wifiManager();
    if (!wifi) {
        LOGE << "WifiManager unavailable; cannot switch to station mode";
        return false;
    }
    if (m_StationModeSet) {
        LOGD << "WiFi was already switched to Station mode";
        return true;
    }
    m_PreviousWifiState = wifi->getWifiState();
    if (m_PreviousWifiState == WifiCommon::Station) {
        LOGD << "WiFi is already in Station mode";
        return true;
    }
    if (!wifi->setStateTemporary(WifiCommon::Station)) {
        LOGE << "Failed to change to WiFi station mode!";
        return false;
    }
    LOGD << "Successfully change to station mode";
    m_StationModeSet = true;
    return true;
}

void AiSetupDialog::resetWifiMode()
{
    WifiManager* wifi = wifiManager();
    if (!wifi) {
        LOGE << "WifiManager unavailable; cannot reset WiFi mode";
        return;
    }
    if (m_Enable5G) {
        m_Enable5G = false;
        if (wifi->setBand(WifiCommon::Band5G))
            LOGD << "WiFi frequency changed to 5GHz";
        else
            LOGE << "Failed to change WiFi frequency to 5GHz";
    }
    if (m_StationModeSet) {
        m_StationModeSet = false;
        if (wifi->setStateTemporary(m_PreviousWifiState))
            LOGD << "WiFi reset to " << stateKey(m_PreviousWifiState);
        else
            LOGW << "Did not reset WiFi mode to " << stateKey(m_PreviousWifiState);
    }
}

QWidget* AiSetupDialog::createWiFiSetupWidget()
{
    m_StationPanel = new WifiStationWidget(
        WifiStationWidget::Options(WifiStationWidget::ShowStatus) | WifiStationWidget::DisableOnGuiLock, nullptr);
    // The panel shows a joined network only from its first refresh on; the
    // manager knows it at once.
    const WifiManager* wifi = m_StationPanel->getControl();
    m_WifiConnected = m_StationPanel->isConnected() ||
        (wifi && wifi->getWifiState() == WifiCommon::Station && !wifi->getConnectedBssid().getSsid().isEmpty());
    setStatusIcon(m_WifiIcon, m_WifiConnected);

    connect(m_StationPanel, &WifiStationWidget::wifiConnected, this, &AiSetupDialog::handleWiFiConnected);
    connect(m_StationPanel, &WifiStationWidget::wifiDisconnected, this, &AiSetupDialog::handleWiFiDisconnected);
    connect(m_StationPanel, &WifiStationWidget::internetConnected, this, [this]() { handleInternetCheck(true); });
    connect(m_StationPanel, &WifiStationWidget::connectionError, this, &AiSetupDialog::handleConnectionError);
    connect(m_StationPanel, &WifiStationWidget::lockGui, this, [this](const bool& lock) {
        QWidget* back = getBackButton();
        if (!back)
            return;
        // A running connect sequence keeps Back disabled until it ends.
        const bool sequenceRunning = m_ConnectSequence && m_ConnectSequence->isRunning();
        back->setEnabled(!lock && !sequenceRunning);
        if (!lock && isVisible() && !QApplication::focusWidget())
            back->setFocus(Qt::OtherFocusReason);
    });
    return m_StationPanel;
}

void AiSetupDialog::handleWiFiConnected()
{
    m_WifiConnected = true;
    setStatusIcon(m_WifiIcon, true);
    emit startInternetCheck();
    if (m_State == WiFiSetup)
        goToNextState(InternetCheck);
}

void AiSetupDialog::handleWiFiDisconnected()
{
    m_WifiConnected = false;
    setStatusIcon(m_WifiIcon, false);
}

void AiSetupDialog::handleConnectionError(const WifiCommon::WifiErrorType&, const QString& err)
{
    if (m_State != WiFiSetup)
        return;
    StaticMessageBox::showCritical(tr("Failed to connect!"), err, this, StaticMessageBox::Ok,
                                   StaticMessageBox::NoButton);
}

void AiSetupDialog::showConnectError(const QString& text)
{
    m_ErrorText->setText(text);
    m_ErrorText->show();
    m_ErrorIcon->show();
}

void AiSetupDialog::setConnectSequenceTimeout(int ms)
{
    m_ConnectTimeout->setInterval(ms);
}

QWidget* AiSetupDialog::createWiFiSetupWidgetNoDisplay()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_Ssid = new BaseLineEdit;
    form->addRow(tr("SSID:"), m_Ssid);
    m_Passphrase = new BaseLineEdit;
    m_Passphrase->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Passphrase:"), m_Passphrase);
    m_Connect = new BasePushButton(tr("Connect"));
    form->addRow(m_Connect);
    auto* notice = new QLabel(QString::fromLatin1(c_ConnectionNotice));
    notice->setTextFormat(Qt::RichText);
    notice->setWordWrap(true);
    form->addRow(notice);
    m_ErrorIcon = new QLabel;
    m_ErrorIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(m_IconSize));
    m_ErrorIcon->hide();
    m_ErrorText = new OutsideTextLabel;
    m_ErrorText->setWordWrap(true);
    m_ErrorText->hide();
    form->addRow(m_ErrorIcon, m_ErrorText);

    m_ConnectSequence = new QStateMachine(this);
    auto* switching = new QState(m_ConnectSequence);
    auto* joining = new QState(m_ConnectSequence);
    auto* checking = new QState(m_ConnectSequence);
    auto* finished = new QFinalState(m_ConnectSequence);
    m_ConnectSequence->setInitialState(switching);

    // The whole sequence has a limit: without one, a daemon that never
    // sends scan results would leave Back disabled for good.
    m_ConnectTimeout = new QTimer(this);
    m_ConnectTimeout->setSingleShot(true);
    m_ConnectTimeout->setInterval(c_ConnectSequenceTimeoutMs);
    for (QState* state : {switching, joining, checking}) {
        auto* timedOut = state->addTransition(m_ConnectTimeout, &QTimer::timeout, finished);
        connect(timedOut, &QAbstractTransition::triggered, this, [this]() {
            LOGE << "WiFi setup timed out";
            KitServices::Instance()->beepCritical(false);
            showConnectError(tr("WiFi setup timed out"));
        });
    }

    auto* sequenceChecker = new InternetConnectionChecker(this);

    connect(m_Connect, &QPushButton::clicked, this, [this]() {
        if (!m_ConnectSequence->isRunning())
            m_ConnectSequence->start();
    });
    connect(m_ConnectSequence, &QStateMachine::started, this, [this]() {
        if (QWidget* back = getBackButton())
            back->setEnabled(false);
        m_Connect->setEnabled(true);
        m_ConnectTimeout->start();
        if (WifiManager* wifi = m_StationPanel->getControl())
            wifi->disableWifiLedControl();
        if (AiSetupHost* host = AiDialogServices::Instance()->setupHost())
            host->blinkWifiLed(c_BusyLedPeriod, c_BusyLedPattern);
    });

    // A switch that fails ends the sequence at once, so that Back returns.
    switching->addTransition(this, &AiSetupDialog::stationModeFailed, finished);
    connect(switching, &QState::entered, this, [this]() {
        if (!setWifiStationMode()) {
            const QString text = tr("Failed to start WiFi in station mode!");
            LOGE << text;
            showConnectError(text);
            m_Ssid->setEnabled(false);
            m_Passphrase->setEnabled(false);
            m_Connect->setEnabled(false);
            KitServices::Instance()->beepCritical(false);
            QTimer::singleShot(0, this, &AiSetupDialog::stationModeFailed);
            return;
        }
        KitServices::Instance()->beepWarning(false);
        LOGD << "Switch to WiFi station mode";
    });
    if (WifiManager* wifi = m_StationPanel->getControl())
        switching->addTransition(wifi, &WifiManager::newScanResults, joining);

    connect(joining, &QState::entered, this, [this]() {
        LOGD << "Connect to " << m_Ssid->text();
        m_StationPanel->connectToStation(m_Ssid->text(), m_Passphrase->text());
    });
    joining->addTransition(m_StationPanel, &WifiStationWidget::wifiConnected, checking);
    joining->addTransition(m_StationPanel, &WifiStationWidget::connectionError, finished);

    connect(checking, &QState::entered, this, [sequenceChecker]() {
        LOGD << "Check internet connection";
        sequenceChecker->start();
    });
    auto* offline = checking->addTransition(sequenceChecker, &InternetConnectionChecker::notConnected, finished);
    connect(offline, &QAbstractTransition::triggered, this, [this]() {
        KitServices::Instance()->beepCritical(false);
        showConnectError(tr("No Internet"));
    });
    auto* online = checking->addTransition(sequenceChecker, &InternetConnectionChecker::isConnected, finished);
    connect(online, &QAbstractTransition::triggered, this, [this]() { m_SequenceReachedInternet = true; });

    connect(m_StationPanel, &WifiStationWidget::connectionError, this,
            [this](const WifiCommon::WifiErrorType&, const QString& msg) { showConnectError(msg); });

    connect(m_ConnectSequence, &QStateMachine::finished, this, [this]() {
        m_ConnectTimeout->stop();
        if (QWidget* back = getBackButton())
            back->setEnabled(true);
        // After a failed switch the inputs stay disabled; Back is the way on.
        m_Connect->setEnabled(m_Ssid->isEnabled());
        resetWifiMode();
        if (WifiManager* wifi = m_StationPanel->getControl())
            wifi->enableWifiLedControl();
        if (m_SequenceReachedInternet) {
            m_SequenceReachedInternet = false;
            goToNextState(Done);
        }
    });
    return page;
}

void AiSetupDialog::showEvent(QShowEvent* event)
{
    if (!m_DisplayPresent)
        m_WifiIcon->hide();
    SettingsBaseDialog::showEvent(event);
    goToNextState(DataPolicy);
    setFocus(Qt::TabFocusReason);
}

void AiSetupDialog::keyPressEvent(QKeyEvent* event)
{
    QWidget* back = getBackButton();
    if (back && !back->isEnabled()) {
        event->ignore();
        return;
    }
    SettingsBaseDialog::keyPressEvent(event);
}

void AiSetupDialog::closeEvent(QCloseEvent* event)
{
    resetWifiMode();
    SettingsBaseDialog::closeEvent(event);
}
