#include "admindialogs/WelcomeDialog.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "input/Notices.h"
#include "input/SettingsEditors.h"
#include "settings/Settings.h"
#include "settingsdialogs/SettingsDialogs.h"
#include "utilities/UbootEnv.h"
#include "widgets/KeypadButtons.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QTimer>

namespace {

bool usable(const QWidget* widget)
{
    return widget && widget->isEnabled() && !widget->isHidden();
}

} // namespace

WelcomeDialog* WelcomeDialog::createWelcomeDialog(QWidget* mainWindow)
{
    SettingsObject* show = Settings::Instance()->contains(SettingName::ShowWelcomeDialog)
        ? Settings::Instance()->getSetting(SettingName::ShowWelcomeDialog)
        : nullptr;
    if (!show || show->get() != 1)
        return nullptr;
    const QString model = UbootEnv::getVar(QStringLiteral("model_id"), QStringLiteral("UNKNOWN"));
    return new WelcomeDialog(QStringLiteral("Welcome DUNLITH QYR %1").arg(model), BaseDialog::FullScreen, mainWindow);
}

WelcomeDialog::WelcomeDialog(QString title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, false, nullptr)
{
    setObjectName(QStringLiteral("WelcomeDialog"));
    m_clinicName = addSettingLineEdit(QStringLiteral("ClinicName"), QStringLiteral("Clinic Name:"));
    // Without the automatic date-and-time toggle: the page switches network
    // time off while the dialog is up.
    m_clock = new ClockSettingsDialog(QStringLiteral("Clock"), BaseDialog::Embedded, this, false);
    m_clock->adjustSize();
    // As wide as its rows, and as high as they are: a refusal shown under
    // them later adds its lines, which the data policy below makes room for.
    m_clock->setMaximumWidth(m_clock->width());
    m_clock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    addToLayout(m_clock, QString());
    m_notice = new PrivacyNotice(this);
    addToLayout(m_notice, QString());
    m_apply = new BasePushButton(QStringLiteral("Apply"), this);
    m_apply->setEnabled(false);
    addToLayout(m_apply, QString());
    if (QWidget* first = m_notice->getFirstFocusTarget())
        setFocusWidgets(m_notice, first, first);
    connect(m_notice, &ScrollableNotice::read, this, [this] {
        QWidget* first = m_notice->getFirstFocusTarget();
        QWidget* last = m_notice->getLastFocusTarget();
        if (first && last)
            setFocusWidgets(m_notice, first, last);
    });
    connect(m_notice, &PrivacyNotice::accepted, this, &WelcomeDialog::acceptDataPolicy);
    connect(m_apply, &QPushButton::clicked, this, &WelcomeDialog::clickApply);
    if (m_clinicName)
        m_clinicName->installEventFilter(this);
    m_apply->installEventFilter(this);
    finalize();
}

WelcomeDialog::~WelcomeDialog()
{
    // The embedded clock page switched network time off for the hand-set
    // clock; it goes on again as the dialog goes.
    LOGD << "Enable NTP";
    if (m_clock)
        m_clock->enableNtp(true);
}

void WelcomeDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    LOGI << "Welcome page shown";
    QTimer::singleShot(0, this, [this] {
        if (usable(m_clinicName)) {
            m_clinicName->setFocus(Qt::TabFocusReason);
            return;
        }
        for (QWidget* child : m_clock->findChildren<QWidget*>())
            if ((child->focusPolicy() & Qt::TabFocus) && usable(child)) {
                child->setFocus(Qt::TabFocusReason);
                return;
            }
    });
}

void WelcomeDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || (key >= Qt::Key_F1 && key <= Qt::Key_F5) || key == Qt::Key_F12) {
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

QWidget* WelcomeDialog::resolvePrivacyNoticeUpTarget() const
{
    if (!m_notice)
        return nullptr;
    QWidget* last = m_notice->getLastFocusTarget();
    if (m_notice->wasRead() && usable(last))
        return last;
    return m_notice->getFirstFocusTarget();
}

bool WelcomeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up) {
        QWidget* target = nullptr;
        if (watched == m_clinicName)
            target = usable(m_apply) ? m_apply : resolvePrivacyNoticeUpTarget();
        else if (watched == m_apply)
            target = resolvePrivacyNoticeUpTarget();
        if (target) {
            target->setFocus(Qt::BacktabFocusReason);
            event->accept();
            return true;
        }
    }
    return SettingsBaseDialog::eventFilter(watched, event);
}

void WelcomeDialog::acceptDataPolicy(bool accepted)
{
    m_dataPolicyAccepted = accepted;
    LOGD << "Data Policy has been " << (accepted ? "accepted" : "declined");
    m_apply->setEnabled(true);
    m_apply->setFocus(Qt::TabFocusReason);
}

void WelcomeDialog::clickApply()
{
    if (!m_dataPolicyAccepted &&
        StaticMessageBox::showWarning(QStringLiteral("Data Policy declined!"),
                                      QStringLiteral("Opting out of the Trevanne Data Policy will disable all AI "
                                                     "features.\n\nAre you sure you want to proceed with opting out?"),
                                      this, StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
                                      StaticMessageBox::Yes) != StaticMessageBox::Yes) {
        m_notice->focusAccept();
        return;
    }
    const Settings::SetResult result = Settings::Instance()->set(SettingName::ShowWelcomeDialog, 0, false);
    if (result == Settings::SUCCESS)
        LOGD << "Welcome dialog disabled";
    else if (result == Settings::SET_FAILED)
        LOGE << "Disabling welcome dialog failed!";
    else if (result != Settings::SETTING_DOES_NOT_EXISTS)
        LOGE << "Disabling welcome dialog failed: " << QMetaEnum::fromType<Settings::SetResult>().valueToKey(result);

    QString country;
    if (!Settings::Instance()->get(SettingName::Country, country)) {
        LOGE << "Failed to get selected country from the settings!";
    } else if (m_countryQuestionPending) {
        m_countryQuestionPending = false;
        if (auto* combo = findChild<SettingsComboBox*>(QStringLiteral("CountryCode"))) {
            QString text;
            if (!m_dataPolicyAccepted)
                text = QStringLiteral("If you are using streaming to view the dunlithQYR, you will have\nto re-connect "
                                      "your device to the network and restart the stream\nafter selecting YES.\n\n");
            text += QStringLiteral("Are you sure %1 is the country you are in?").arg(country);
            if (StaticMessageBox::showWarning(QStringLiteral("Switching to 5GHz WiFi for Better Performance"), text,
                                              this,
                                              StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
                                              StaticMessageBox::No) != StaticMessageBox::Yes) {
                LOGD << "Wrong country";
                combo->setFocus(Qt::TabFocusReason);
                return;
            }
            m_countryConfirmed = true;
        }
    } else {
        m_countryConfirmed = true;
    }
    emit done(m_countryConfirmed, m_dataPolicyAccepted);
    back();
}
