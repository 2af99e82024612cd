/*
 * Runs the Wi-Fi page: a mode box chooses which panel of a stack is shown, and the manager is told
 * of the new mode. The manager's signals drive the rest, as status text, errors, mode changes and
 * the locking of the controls during its work. The mode box's row, the stack's page and the
 * WifiState value are used as the same number throughout, so their orders must agree.
 */
#include "wireless/WifiSettingsDialog.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/SettingsEditors.h"
#include "widgets/OutsideTextLabel.h"
#include "wireless/WifiDirectDialog.h"
#include "wireless/WifiStationWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMetaEnum>
#include <QStackedWidget>
#include <QTimer>

WifiSettingsDialog::WifiSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true)
    , m_Manager(ConnectivityServices::Instance()->wifiManager())
{
    setFixedWidth(300);
    // The widgets below stay null and no signal is connected in this case; showEvent() checks the
    // manager again before it touches any of them.
    if (!m_Manager) {
        LOGE << "WifiManager unavailable; WiFi settings dialog is inert";
        return;
    }
    m_StatusLabel = new OutsideTextLabel(m_Manager->getStatus());
    m_StatusLabel->setObjectName(QStringLiteral("Status"));
    m_StatusLabel->setWordWrap(true);
    addToLayout(m_StatusLabel, tr("Status"));
    connect(m_Manager, &WifiManager::updateStatus, m_StatusLabel, &QLabel::setText);

    auto* animation = new QTimer(this);
    animation->setInterval(500);
    connect(animation, &QTimer::timeout, this, &WifiSettingsDialog::animateStatus);
    // The dots in the status line run exactly as long as the page is locked.
    connect(m_Manager, &WifiManager::lockGui, animation, QOverload<>::of(&QTimer::start));
    connect(m_Manager, &WifiManager::unlockGui, animation, &QTimer::stop);
    connect(m_Manager, &WifiManager::reportError, this, &WifiSettingsDialog::showErrorMessage);

    QStringList modes;
    const QMetaEnum states = QMetaEnum::fromType<WifiCommon::WifiState>();
    // There is one row per key in key order, and the row is later cast straight to WifiState, so
    // the enum's values must run from 0 without gaps.
    for (int i = 0; i < states.keyCount(); ++i)
        modes << (states.value(i) == WifiCommon::AP ? QStringLiteral("Direct") : QString::fromLatin1(states.key(i)));
    m_ModeBox = new BaseComboBox(QStringLiteral("WiFi Mode"), modes);
    m_ModeBox->setCurrentIndex(int(m_Manager->getWifiState()));
    addToLayout(m_ModeBox, tr("WiFi Mode"));

    m_StreamRow = addSettingSlider(QStringLiteral("DunlithStream"), tr("Dunlith Stream"));

    m_Stack = new QStackedWidget();
    // The pages are added in mode order: this blank one for row 0, then the access point panel for
    // row 1 and the station panel for row 2.
    auto* empty = new QWidget();
    empty->setStyleSheet(QStringLiteral("background-color: transparent"));
    auto* emptyLayout = new HidingFormLayout(empty);
    setCurrentLayout(emptyLayout);
    addToLayout(new QLabel(), QString());
    m_Stack->addWidget(empty);
    m_Direct = new WifiDirectDialog(this);
    m_Stack->addWidget(m_Direct);
    m_Station = new WifiStationWidget(nullptr);
    m_Stack->addWidget(m_Station);
    setCurrentLayout(nullptr);
    m_Stack->setCurrentIndex(m_ModeBox->currentIndex());
    connect(m_ModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), m_Stack, &QStackedWidget::setCurrentIndex);
    addToLayout(m_Stack, QString());

    if (!connect(m_Manager, &WifiManager::lockGui, this, &WifiSettingsDialog::lockGui))
        LOGE << "Failed to connect lock GUI";
    if (!connect(m_Manager, &WifiManager::unlockGui, this, &WifiSettingsDialog::unlockGui))
        LOGE << "Failed to connect lock unlock GUI";
    connect(m_ModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WifiSettingsDialog::handleModeChange);
    // This also runs when handleDaemonModeChanged() moves the box, so the manager then receives
    // the mode it has just announced. It is connected after the page switch and
    // handleModeChange(), so the layout is updated first.
    connect(m_ModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_Manager->setState(WifiCommon::WifiState(index)); });
    connect(m_Manager, &WifiManager::notifyModeChanged, this, &WifiSettingsDialog::handleDaemonModeChanged);
    finalize();
}

void WifiSettingsDialog::handleModeChange(int index)
{
    if (!m_StreamRow)
        return;
    if (index == 0)
        hideInLayout(m_StreamRow);
    else if (index == 1 || index == 2)
        showInLayout(m_StreamRow);
}

void WifiSettingsDialog::handleDaemonModeChanged(WifiCommon::WifiState state)
{
    if (m_ModeBox->currentIndex() != int(state))
        m_ModeBox->setCurrentIndex(int(state));
}

void WifiSettingsDialog::lockGui()
{
    // The focus is noted before anything is disabled, since Qt takes it away from a widget that
    // becomes disabled.
    m_Refocus = QApplication::focusWidget();
    m_ModeBox->setEnabled(false);
    if (m_StreamRow)
        m_StreamRow->setEnabled(false);
    m_Stack->setEnabled(false);
    showInLayout(m_StatusLabel);
    setFocus(Qt::ActiveWindowFocusReason);
}

void WifiSettingsDialog::unlockGui()
{
    // The controls are enabled before the focus goes back, because a disabled widget cannot take
    // it. The status row stays visible only in station mode.
    m_ModeBox->setEnabled(true);
    if (m_StreamRow) {
        m_StreamRow->setEnabled(true);
        if (m_ModeBox->currentIndex() != 0)
            showInLayout(m_StreamRow);
    }
    m_Stack->setEnabled(true);
    if (m_ModeBox->currentIndex() != int(WifiCommon::Station))
        hideInLayout(m_StatusLabel);
    if (m_Refocus)
        m_Refocus->setFocus(Qt::TabFocusReason);
}

// Adds one dot per tick and drops all three on the fourth: "Busy", "Busy.", "Busy..", "Busy..."
// and "Busy" again, two seconds a round. A new status from the manager simply replaces the text,
// and the dots continue from there.
void WifiSettingsDialog::animateStatus()
{
    QString text = m_StatusLabel->text();
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    else
        text += QLatin1Char('.');
    m_StatusLabel->setText(text);
}

void WifiSettingsDialog::showErrorMessage(WifiCommon::WifiErrorType type, QString msg)
{
    QString title = tr("Connection Failed");
    if (type == WifiCommon::InvalidPassphrase)
        title = tr("Invalid Passphrase");
    else if (type == WifiCommon::ConnectionTimeout)
        title = tr("Connection Timeout");
    BaseMessageBox* box = BaseMessageBox::criticalOk(title, msg, nullptr);
    box->open();
    box->adjustSize();
}

void WifiSettingsDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    if (!m_Manager)
        return;
    // The manager is asked for fresh data each time the page is shown; the layout below is set up
    // only the first time.
    m_Manager->refresh();
    if (!m_FirstShow)
        return;
    m_FirstShow = false;
    // A lock that began before the constructor connected the signals went unheard, so it is
    // applied here. The mode box gets the focus first, so that lockGui() can note it as the place
    // to return to.
    if (m_Manager->isGuiLocked()) {
        m_ModeBox->setFocus(Qt::TabFocusReason);
        lockGui();
    } else if (m_ModeBox->currentIndex() != int(WifiCommon::Station)) {
        hideInLayout(m_StatusLabel);
    }
    // handleModeChange() runs only on a change, and the first mode was set before it was
    // connected, so the slider's row is hidden here.
    if (m_ModeBox->currentIndex() == 0 && m_StreamRow)
        hideInLayout(m_StreamRow);
}
