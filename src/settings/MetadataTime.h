// The time stamp that opens the metadata text of stored media: the key
// "CURRENT_TIME=" and the local time as "MMM/dd/yyyy-hh:mm:ss-t" (English
// month names, 24-hour clock, the time zone's abbreviation). The registry
// writes it at the head of its metadata text; the media metadata refreshes
// it in a text taken from a replayed file.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace Quellmar {

inline QString metadataTimeKey()
{
    return QStringLiteral("CURRENT_TIME=");
}

inline QString metadataTime(const QDateTime& time = QDateTime::currentDateTime())
{
    return QLocale(QLocale::English).toString(time, QStringLiteral("MMM/dd/yyyy-hh:mm:ss-t"));
}

} // namespace Quellmar
