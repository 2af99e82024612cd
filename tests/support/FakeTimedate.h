// systemd-timedated on a test's bus, as far as the clock page and the time
// zone setting go: NTP and NTPSynchronized, SetNTP, SetTime and SetTimezone.
// As timedated does, it takes a zone of the system's time-zone database and
// refuses any other with its InvalidTimeZone error, and refuses SetTime
// while NTP is on. A test makes it refuse a call (or never answer a zone)
// with the flags below, and may give the refusals a reason of its own (the
// daemon's error text, which the page shows). It runs on the service's thread (FakeDBusService):
// what the test reads of it is locked or atomic.
#pragma once

#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>

class FakeTimedate : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ ntp)
    Q_PROPERTY(bool NTPSynchronized READ synchronized)

public:
    static constexpr const char* c_Service = "org.freedesktop.timedate1";
    static constexpr const char* c_Path = "/org/freedesktop/timedate1";

    bool ntp() const { return m_Ntp; }
    bool synchronized() const { return m_Synchronized; }
    void setNtpState(bool on) { m_Ntp = on; }
    void setSynchronized(bool on) { m_Synchronized = on; }
    // Each call as "<method> <arguments but the time>", in order.
    QStringList calls() const;
    void clearCalls();
    // The error text of every refusal from here on; empty: timedated's own.
    void setRefusalText(const QString& text);

    std::atomic<bool> refuseNtp{false};
    std::atomic<bool> refuseTime{false};
    std::atomic<bool> refuseZone{false};
    std::atomic<bool> stallZone{false}; // SetTimezone is never answered
    std::atomic<qlonglong> lastTime{0};

public slots:
    void SetNTP(bool use, bool interactive);
    void SetTime(qlonglong usec, bool relative, bool interactive);
    void SetTimezone(const QString& zone, bool interactive);

private:
    void record(const QString& call);
    QString refusalText(const QString& own) const;

    mutable QMutex m_Mutex;
    QStringList m_Calls;
    QString m_RefusalText;
    std::atomic<bool> m_Ntp{false};
    std::atomic<bool> m_Synchronized{false};
};
