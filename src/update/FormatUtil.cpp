/*
 * Turns byte counts, rates and seconds into short display texts, with steps that grow coarser as
 * the remaining time grows.
 */
#include "update/FormatUtil.h"

#include <cmath>

namespace {

// Nearest integer, halves upwards.
qint64 roundHalfUp(double value)
{
    return qint64(std::floor(value + 0.5));
}

QString aboutHours(qint64 hours)
{
    return QStringLiteral("about %1 %2 remaining").arg(hours).arg(hours == 1 ? "hour" : "hours");
}

} // namespace

namespace FormatUtil {

QString formatMegaBytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString formatRate(qint64 bytesPerSecond)
{
    const double k = double(bytesPerSecond) / 1024.0;
    // 1048576 B/s gives k = 1024 and so "1.0 MB/s"; 1536 B/s gives "1.5 kB/s".
    if (k >= 1024.0)
        return QStringLiteral("%1 MB/s").arg(k / 1024.0, 0, 'f', 1);
    if (k >= 10.0)
        return QStringLiteral("%1 kB/s").arg(k, 0, 'f', 0);
    return QStringLiteral("%1 kB/s").arg(k, 0, 'f', 1);
}

QString formatEta(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("less than a minute remaining");
    if (seconds < 600) {
        // 89 s gives 1 minute, 90 s gives 2.
        const qint64 m = roundHalfUp(double(seconds) / 60.0);
        return QStringLiteral("about %1 %2 remaining").arg(m).arg(m < 2 ? "minute" : "minutes");
    }
    if (seconds < 3600) {
        // Steps of five minutes: 3450 s gives 12, which would read as 60 minutes and is worded as
        // an hour.
        const qint64 r = roundHalfUp(double(seconds) / 300.0);
        if (r == 12)
            return QStringLiteral("about 1 hour remaining");
        return QStringLiteral("about %1 minutes remaining").arg(r * 5);
    }
    if (seconds < 18000) {
        const qint64 h = seconds / 3600;
        // The rest of the hour in steps of ten minutes: 4000 s leaves 400, t = 1, "about 1 h 10
        // min"; 6900 s leaves 3300, t = 6, which carries into 2 hours.
        const qint64 t = roundHalfUp(double(seconds % 3600) / 600.0);
        if (t == 0)
            return aboutHours(h);
        if (t == 6)
            return aboutHours(h + 1);
        return QStringLiteral("about %1 h %2 min remaining").arg(h).arg(t * 10);
    }
    if (seconds < 86400)
        return QStringLiteral("about %1 hours remaining").arg(roundHalfUp(double(seconds) / 3600.0));
    return QStringLiteral("more than a day remaining");
}

} // namespace FormatUtil
