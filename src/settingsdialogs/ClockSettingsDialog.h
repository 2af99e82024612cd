// The clock page: date and time, country and time zone, the 12- or 24-hour
// display and whether the system keeps its clock by network time. Date,
// time, zone and network time belong to the operating system and go
// through systemd-timedated on the system bus.
//
// Two forms: the full page of the settings menu ("Auto Date & Time" row,
// network time left as found) and the embedded form a first-start dialog
// lays out as one of its rows (title "Clock", BaseDialog::Embedded, no
// automatic row): it switches network time off when built, and its owner
// switches it on again with enableNtp(true) when it goes.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QDBusMessage>
#include <QHash>
#include <QStringList>
#include <QVariant>

class BaseComboBox;
class BaseDateTimeEdit;
class BaseSliderToggle;
class QLabel;
class ClockTimer;

class ClockSettingsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Clock Settings";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    // timedated answers at once; one that hangs must not hold the GUI
    // thread for D-Bus's default 25 s.
    static constexpr int c_TimeDateTimeoutMs = 5000;
    // The first entry of the zone list while a country with several zones
    // waits for the user's choice; never applied.
    static constexpr const char* c_ChooseZone = "Choose a time zone";

    enum NtpState { Manual = 0, Network = 1, NetworkPending = 2 };

    ClockSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                        bool withAutoDateTime = true);
    ClockSettingsDialog(const QString& title, QWidget* parent);
    explicit ClockSettingsDialog(QWidget* parent);
    ~ClockSettingsDialog() override;

    // SetNTP(enable); on success the page's state follows. False on a failed call.
    bool enableNtp(bool enable);

    int ntpState() const { return m_ntpState; }
    BaseSliderToggle* autoDateTime() const { return m_autoDateTime; }
    BaseComboBox* timeZoneBox() const { return m_timeZoneBox; }
    BaseDateTimeEdit* dateEdit() const { return m_dateEdit; }
    BaseDateTimeEdit* timeEdit() const { return m_timeEdit; }
    ClockTimer* clockTimer() const { return m_clockTimer; }
    // The sentence under the rows after a change the system refused; hidden
    // while the last change held.
    QLabel* refusalLabel() const { return m_refusalLabel; }
    QStringList countryTimeZones(const QString& country) const { return m_countryTimeZones.value(country); }

protected slots:
    void switchTimeFormat(const QVariant& value);
    void switchAutoDateTime(int value);
    void updateDateTimeClockSettings();
    void setTimeZone(const QString& zone);
    void setCountry(const QString& name);
    void applyDateTime();
    bool printDBusError(const QString& pref, const QDBusMessage& msg);

private:
    QDBusMessage callTimedate(const QString& method, const QList<QVariant>& arguments) const;
    // The boolean property of timedated; false when it cannot be read.
    bool readProperty(const QString& name, const QString& errorPrefix);
    bool setNtp(bool enable);
    // After a refused SetNTP: the state, the toggle and the editors as the
    // system has them.
    void recordRealNtpState();
    void showAutomaticTime(bool automatic, bool building);
    void restartTimerAtNextMinute();
    void showRefusal(const QString& sentence);
    QString currentZone() const;
    void showClock();

    int m_ntpState = Manual;
    BaseSliderToggle* m_autoDateTime = nullptr;
    BaseComboBox* m_timeZoneBox = nullptr;
    BaseDateTimeEdit* m_dateEdit = nullptr;
    BaseDateTimeEdit* m_timeEdit = nullptr;
    ClockTimer* m_clockTimer = nullptr; // on the process clock, so a test moves it on
    QLabel* m_refusalLabel = nullptr;
    QString m_lastError;
    QHash<QString, QStringList> m_countryTimeZones;
    bool m_built = false;
};
