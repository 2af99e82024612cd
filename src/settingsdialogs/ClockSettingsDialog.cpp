#include "settingsdialogs/ClockSettingsDialog.h"

#include "core/ClockTimer.h"
#include "core/Log.h"
#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "input/SettingsEditors.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"
#include "widgets/InfoBars.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QSignalBlocker>
#include <QTimeZone>

#include <algorithm>

namespace {

const QString c_Service = QStringLiteral("org.freedesktop.timedate1");
const QString c_Path = QStringLiteral("/org/freedesktop/timedate1");
const QString c_Interface = QStringLiteral("org.freedesktop.timedate1");
const QString c_Properties = QStringLiteral("org.freedesktop.DBus.Properties");

int msToNextMinute()
{
    return (60 - QTime::currentTime().second()) * 1000;
}

} // namespace

ClockSettingsDialog::ClockSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                                         bool withAutoDateTime)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    Settings* settings = Settings::Instance();

    // Network time as the system has it; the embedded form sets the clock
    // by hand, so it switches network time off.
    m_ntpState = readProperty(QStringLiteral("NTP"), QStringLiteral("Failed to get NTP")) ? Network : Manual;
    if (m_ntpState == Network && !withAutoDateTime) {
        if (!printDBusError(QStringLiteral("Failed to SetNTP to false"),
                            callTimedate(QStringLiteral("SetNTP"), {false, false})))
            m_ntpState = Manual;
    }
    const bool automatic = m_ntpState != Manual;

    if (withAutoDateTime) {
        m_autoDateTime = new BaseSliderToggle(QStringLiteral("autoDateTime"), this, 0, 1, 1);
        m_autoDateTime->setToggleLabels({QStringLiteral("OFF"), QStringLiteral("ON")});
        m_autoDateTime->setTogglePosition(automatic ? 1 : 0);
        addToLayout(m_autoDateTime, QStringLiteral("Auto Date & Time"));
        connect(m_autoDateTime, &BaseSliderToggle::valueChanged, this, &ClockSettingsDialog::switchAutoDateTime);
    }

    // The country table: each country of the Country setting with the zones
    // Qt knows for it, sorted.
    SettingsObject* country = nullptr;
    QString longest;
    if (addSettingComboBox(CountrySetting::Identifier, QStringLiteral("Country:"), QStringLiteral("CountryCode"))) {
        country = settings->getSetting(CountrySetting::Identifier);
        const QList<QLocale> locales =
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
        for (const QLocale& locale : locales) {
            const QString name = QLocale::countryToString(locale.country());
            if (m_countryTimeZones.contains(name) || country->getOptionIndex(name) < 0)
                continue;
            QStringList zones;
            for (const QByteArray& id : QTimeZone::availableTimeZoneIds(locale.country())) {
                const QString zone = QString::fromUtf8(id);
                if (!zones.contains(zone))
                    zones << zone;
                if (zone.size() > longest.size())
                    longest = zone;
            }
            std::sort(zones.begin(), zones.end());
            m_countryTimeZones.insert(name, zones);
        }
    } else {
        LOGE << "Missing country setting!";
    }

    m_timeZoneBox = new BaseComboBox(QStringLiteral("timeZones"), QStringList{longest}, this);
    m_timeZoneBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addToLayout(m_timeZoneBox, QStringLiteral("Time Zone"));

    m_dateEdit = new BaseDateTimeEdit(QDate::currentDate(), this);
    m_timeEdit = new BaseDateTimeEdit(QTime::currentTime(), this);
    m_timeEdit->setTimeFormat(true);
    addToLayout(m_dateEdit, QStringLiteral("Date"));
    addToLayout(m_timeEdit, QStringLiteral("Time"));
    connect(m_dateEdit, &BaseDateTimeEdit::finishEditing, this, &ClockSettingsDialog::applyDateTime);
    connect(m_timeEdit, &BaseDateTimeEdit::finishEditing, this, &ClockSettingsDialog::applyDateTime);
    showAutomaticTime(automatic, true);

    if (addSettingSlider(QStringLiteral("TimeFormat"), QStringLiteral("Time Format"))) {
        SettingsObject* format = settings->getSetting(SettingName::TimeFormat);
        m_timeEdit->setTimeFormat(format->get() != 0);
        connect(format, &SettingsObject::currentOptionChanged, this, &ClockSettingsDialog::switchTimeFormat);
    }

    if (country) {
        setCountry(country->toString());
        connect(country, &SettingsObject::valueChanged, this,
                [this](SettingsObject* setting) { setCountry(setting->toString()); });
    } else {
        setCountry(QString());
    }

    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const int found = m_timeZoneBox->findText(system, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        const QSignalBlocker blocker(m_timeZoneBox);
        m_timeZoneBox->setCurrentIndex(found);
    } else {
        LOGE << "Invalid System timezone '" << system << "' for country '"
             << (country ? country->toString() : QString()) << "'";
    }
    // From here on a change of the list applies a zone; building never does.
    connect(m_timeZoneBox, &QComboBox::currentTextChanged, this, &ClockSettingsDialog::setTimeZone);
    m_built = true;

    // A change the system refuses says so under the rows, one sentence.
    m_refusalLabel = new OutsideTextLabel(QString(), this);
    m_refusalLabel->setObjectName(QStringLiteral("ClockRefusal"));
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setStyleSheet(QStringLiteral("color: #ffd27f; background: transparent;"));
    m_refusalLabel->hide();
    if (auto* form = qobject_cast<QFormLayout*>(contentLayout()))
        form->addRow(m_refusalLabel);

    m_clockTimer = new ClockTimer(this);
    connect(m_clockTimer, &ClockTimer::timeout, this, &ClockSettingsDialog::updateDateTimeClockSettings);
    m_clockTimer->start(msToNextMinute());
    finalize();
}

ClockSettingsDialog::ClockSettingsDialog(const QString& title, QWidget* parent)
    : ClockSettingsDialog(title, c_Type, parent, true)
{
}

ClockSettingsDialog::ClockSettingsDialog(QWidget* parent)
    : ClockSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent, true)
{
}

ClockSettingsDialog::~ClockSettingsDialog() = default;

bool ClockSettingsDialog::enableNtp(bool enable)
{
    if (!setNtp(enable))
        return false;
    m_ntpState = enable ? Network : Manual;
    return true;
}

QDBusMessage ClockSettingsDialog::callTimedate(const QString& method, const QList<QVariant>& arguments) const
{
    // A plain method call rather than a QDBusInterface, which would first
    // ask a stalled service for its introspection with D-Bus's default
    // time-out.
    const bool property = method == QLatin1String("Get");
    QDBusMessage call =
        QDBusMessage::createMethodCall(c_Service, c_Path, property ? c_Properties : c_Interface, method);
    call.setArguments(arguments);
    return QDBusConnection::systemBus().call(call, QDBus::Block, c_TimeDateTimeoutMs);
}

bool ClockSettingsDialog::readProperty(const QString& name, const QString& errorPrefix)
{
    const QDBusMessage reply = callTimedate(QStringLiteral("Get"), {c_Interface, name});
    if (printDBusError(errorPrefix, reply) || reply.arguments().isEmpty())
        return false;
    const QVariant first = reply.arguments().first();
    if (!first.canConvert<QDBusVariant>())
        return false;
    const QVariant value = first.value<QDBusVariant>().variant();
    return value.type() == QVariant::Bool && value.toBool();
}

bool ClockSettingsDialog::setNtp(bool enable)
{
    const QString prefix =
        enable ? QStringLiteral("Failed to SetNTP to true") : QStringLiteral("Failed to SetNTP to false");
    return !printDBusError(prefix, callTimedate(QStringLiteral("SetNTP"), {enable, false}));
}

void ClockSettingsDialog::recordRealNtpState()
{
    const bool on = readProperty(QStringLiteral("NTP"), QStringLiteral("Failed to get NTP"));
    m_ntpState = on ? Network : Manual;
    LOGW << "Network time stays " << (on ? "on" : "off");
    if (m_autoDateTime) {
        const QSignalBlocker blocker(m_autoDateTime);
        m_autoDateTime->setTogglePosition(on ? 1 : 0);
    }
    showAutomaticTime(on, false);
}

void ClockSettingsDialog::showAutomaticTime(bool automatic, bool building)
{
    auto* form = qobject_cast<QFormLayout*>(contentLayout());
    for (BaseDateTimeEdit* editor : {m_dateEdit, m_timeEdit}) {
        editor->setEnabled(!automatic);
        editor->setStyleSheet(automatic ? QStringLiteral("font-style: italic;")
                                        : QStringLiteral("font-style: normal;"));
        QWidget* label = form ? form->labelForField(editor) : nullptr;
        if (!label)
            continue;
        if (building)
            label->setStyleSheet(automatic ? QStringLiteral("font: italic") : QStringLiteral("font: none"));
        else
            label->setStyleSheet(automatic ? QStringLiteral("font-style: italic;")
                                           : QStringLiteral("font-weight: normal;"));
    }
}

void ClockSettingsDialog::restartTimerAtNextMinute()
{
    if (m_clockTimer)
        m_clockTimer->start(msToNextMinute());
}

void ClockSettingsDialog::switchTimeFormat(const QVariant& value)
{
    m_timeEdit->setTimeFormat(value.toString() == QLatin1String("24h"));
}

void ClockSettingsDialog::switchAutoDateTime(int value)
{
    restartTimerAtNextMinute();
    if (value != 0) {
        m_dateEdit->setDate(QDate::currentDate());
        m_timeEdit->setTime(QTime::currentTime());
    }
    showAutomaticTime(value != 0, false);
    applyDateTime();
}

void ClockSettingsDialog::updateDateTimeClockSettings()
{
    const int interval = m_clockTimer->interval();
    switch (m_ntpState) {
    case Network:
        m_dateEdit->setDate(QDate::currentDate());
        m_timeEdit->setTime(QTime::currentTime());
        if (interval != 60000)
            m_clockTimer->start(60000);
        break;
    case NetworkPending:
        if (readProperty(QStringLiteral("NTPSynchronized"), QStringLiteral("Failed to get NTPSynchronized"))) {
            m_ntpState = Network;
            m_dateEdit->setDate(QDate::currentDate());
            m_timeEdit->setTime(QTime::currentTime());
            restartTimerAtNextMinute();
        } else if (interval != 1000) {
            m_clockTimer->start(1000);
        }
        break;
    default:
        // Manual time runs on by itself; the clock is read again on a zone
        // change or a switch of the toggle.
        if (interval != 60000) {
            m_timeEdit->setTime(m_timeEdit->time().addMSecs(interval));
            m_clockTimer->start(60000);
        } else {
            m_timeEdit->setTime(m_timeEdit->time().addSecs(60));
        }
        break;
    }
}

QString ClockSettingsDialog::currentZone() const
{
    const QVariant zone = Settings::Instance()->contains(TimeZoneSetting::Identifier)
        ? Settings::Instance()->get(TimeZoneSetting::Identifier)
        : QVariant();
    return zone.isValid() ? zone.toString() : QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

void ClockSettingsDialog::setCountry(const QString& name)
{
    QStringList zones;
    if (!name.isNull() && m_countryTimeZones.contains(name)) {
        zones = m_countryTimeZones.value(name);
    } else {
        QSet<QString> seen;
        for (auto it = m_countryTimeZones.cbegin(); it != m_countryTimeZones.cend(); ++it)
            for (const QString& zone : it.value())
                if (!seen.contains(zone)) {
                    seen.insert(zone);
                    zones << zone;
                }
    }
    // A country of several zones never silently takes the first of them:
    // the current zone stays when it belongs to the country, a single zone
    // is taken, otherwise the user chooses.
    const QString current = currentZone();
    QString apply;
    {
        const QSignalBlocker blocker(m_timeZoneBox);
        m_timeZoneBox->clear();
        m_timeZoneBox->addItems(zones);
        if (zones.contains(current)) {
            m_timeZoneBox->setCurrentText(current);
        } else if (zones.size() == 1) {
            apply = zones.first();
        } else if (!zones.isEmpty()) {
            m_timeZoneBox->insertItem(0, QString::fromUtf8(c_ChooseZone));
            m_timeZoneBox->setCurrentIndex(0);
            LOGI << "Country '" << name << "' has " << zones.size() << " time zones; waiting for a choice";
        }
    }
    if (m_built && !apply.isEmpty())
        setTimeZone(apply);
}

void ClockSettingsDialog::setTimeZone(const QString& zone)
{
    if (zone.isNull() || zone == QLatin1String(c_ChooseZone))
        return;
    const int placeholder = m_timeZoneBox->findText(QString::fromUtf8(c_ChooseZone), Qt::MatchExactly);
    if (placeholder >= 0) {
        const QSignalBlocker blocker(m_timeZoneBox);
        m_timeZoneBox->removeItem(placeholder);
        m_timeZoneBox->setCurrentText(zone);
    }
    if (Settings::Instance()->set(TimeZoneSetting::Identifier, zone, false) != Settings::SUCCESS) {
        LOGE << "Failed to set time zone to '" << zone << "'";
        // The list shows the zone the system keeps; one the list does not
        // hold (the unit's own, outside the country's) is asked for again,
        // so that the list never names a zone that is not in force.
        const QSignalBlocker blocker(m_timeZoneBox);
        const QString kept = currentZone();
        if (m_timeZoneBox->findText(kept, Qt::MatchExactly) >= 0) {
            m_timeZoneBox->setCurrentText(kept);
        } else {
            if (m_timeZoneBox->findText(QString::fromUtf8(c_ChooseZone), Qt::MatchExactly) < 0)
                m_timeZoneBox->insertItem(0, QString::fromUtf8(c_ChooseZone));
            m_timeZoneBox->setCurrentIndex(0);
        }
        showRefusal(QStringLiteral("The system did not take the time zone %1; %2 stays.").arg(zone, kept));
        return;
    }
    showRefusal(QString());
    showClock();
}

void ClockSettingsDialog::applyDateTime()
{
    if (!m_autoDateTime || m_autoDateTime->getPosValue() == 0) {
        const QTime now = QTime::currentTime();
        const QTime edited = m_timeEdit->time();
        m_timeEdit->setTime(QTime(edited.hour(), edited.minute(), now.second(), now.msec()));
        restartTimerAtNextMinute();
        bool manual = true;
        if (m_ntpState != Manual) {
            if (setNtp(false)) {
                m_ntpState = Manual;
            } else {
                // The system keeps network time: setting the clock by hand
                // would be refused, and the page shows what holds.
                const QString reason = m_lastError;
                recordRealNtpState();
                manual = m_ntpState == Manual;
                if (!manual) {
                    showRefusal(
                        QStringLiteral("The system keeps network time (%1), so the clock cannot be set by hand.")
                            .arg(reason));
                    showClock();
                }
            }
        }
        if (manual) {
            const qint64 usec = QDateTime(m_dateEdit->date(), m_timeEdit->time()).toMSecsSinceEpoch() * 1000;
            if (printDBusError(QStringLiteral("Failed to SetTime to %1").arg(usec),
                               callTimedate(QStringLiteral("SetTime"), {QVariant::fromValue(usec), false, false}))) {
                showRefusal(QStringLiteral("The system did not take the new date and time (%1).").arg(m_lastError));
                showClock();
            } else
                showRefusal(QString());
        }
    } else if (m_ntpState == Manual) {
        m_ntpState = NetworkPending;
        if (setNtp(true)) {
            showRefusal(QString());
            if (m_clockTimer)
                m_clockTimer->start(1000);
        } else {
            const QString reason = m_lastError;
            recordRealNtpState();
            showRefusal(QStringLiteral("The system did not switch network time on (%1).").arg(reason));
        }
    }
    if (auto* top = qobject_cast<TopScanningInfo*>(KitServices::Instance()->topInfo()))
        top->updateDateTime();
}

bool ClockSettingsDialog::printDBusError(const QString& pref, const QDBusMessage& msg)
{
    if (msg.errorMessage().isNull() && msg.errorName().isNull())
        return false;
    LOGE << QStringLiteral("%1:(%2) %3").arg(pref, msg.errorName(), msg.errorMessage());
    m_lastError = msg.errorMessage().isEmpty() ? msg.errorName() : msg.errorMessage();
    return true;
}

void ClockSettingsDialog::showRefusal(const QString& sentence)
{
    if (!m_refusalLabel)
        return;
    m_refusalLabel->setText(sentence);
    // Its lines at the width of the rows, each of them: a page held to the
    // height of its rows (the welcome's) grows by that much.
    const QLayout* rows = contentLayout();
    const int width = rows && rows->contentsRect().width() > 0 ? rows->contentsRect().width() : this->width();
    m_refusalLabel->setMinimumHeight(sentence.isEmpty() ? 0 : m_refusalLabel->heightForWidth(width));
    m_refusalLabel->setVisible(!sentence.isEmpty());
    // A page of its own grows by the line where it stands, over the
    // soft keys, its Back button under the line.
    if (isVisible())
        adjustSize();
}

void ClockSettingsDialog::showClock()
{
    // A date or a time the system did not take is not left shown as if it
    // were the clock's.
    m_dateEdit->setDate(QDate::currentDate());
    m_timeEdit->setTime(QTime::currentTime());
}
