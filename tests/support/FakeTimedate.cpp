/*
 * Each slot logs its call before it looks at the refusal flags, so a refused or stalled call shows
 * in calls() too. An accepted SetNTP changes the state that later decides whether SetTime is
 * refused. The log and the refusal text share one mutex, held only inside the small helpers.
 */
#include "FakeTimedate.h"

#include <QMutexLocker>
#include <QTimeZone>

QStringList FakeTimedate::calls() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Calls;
}

void FakeTimedate::clearCalls()
{
    QMutexLocker lock(&m_Mutex);
    m_Calls.clear();
}

void FakeTimedate::setRefusalText(const QString& text)
{
    QMutexLocker lock(&m_Mutex);
    m_RefusalText = text;
}

QString FakeTimedate::refusalText(const QString& own) const
{
    QMutexLocker lock(&m_Mutex);
    return m_RefusalText.isEmpty() ? own : m_RefusalText;
}

void FakeTimedate::SetNTP(bool use, bool interactive)
{
    // SetNTP(true, false) is logged as "SetNTP 1 0".
    record(QStringLiteral("SetNTP %1 %2").arg(use).arg(interactive));
    if (refuseNtp) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                       refusalText(QStringLiteral("Not allowed")));
        return;
    }
    m_Ntp = use;
}

void FakeTimedate::SetTime(qlonglong usec, bool relative, bool interactive)
{
    record(QStringLiteral("SetTime %1 %2").arg(relative).arg(interactive));
    // A refused call leaves lastTime as it was.
    if (refuseTime || m_Ntp) {
        sendErrorReply(QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                       refusalText(QStringLiteral("Automatic time synchronization is enabled")));
        return;
    }
    lastTime = usec;
}

void FakeTimedate::SetTimezone(const QString& zone, bool interactive)
{
    record(QStringLiteral("SetTimezone %1 %2").arg(zone).arg(interactive));
    if (stallZone) {
        // Without this, Qt D-Bus would send an empty success reply as soon as the slot returns.
        setDelayedReply(true);
        return;
    }
    // An accepted zone is kept nowhere but in the log.
    if (refuseZone || !QTimeZone::isTimeZoneIdAvailable(zone.toUtf8()))
        sendErrorReply(QStringLiteral("org.freedesktop.timedate1.InvalidTimeZone"),
                       refusalText(QStringLiteral("Invalid or not installed time zone '%1'").arg(zone)));
}

void FakeTimedate::record(const QString& call)
{
    QMutexLocker lock(&m_Mutex);
    m_Calls << call;
}
