// The short texts of an update download's figures: a size in megabytes, a
// transfer rate and the time left, for the download dialog and the
// downloader's log lines.
#pragma once

#include <QString>

namespace FormatUtil {

// bytes / 1048576 with one decimal and no unit (1572864 gives "1.5").
QString formatMegaBytes(qint64 bytes);
// "x.y MB/s" from 1 MiB/s, "n kB/s" from 10 KiB/s, "x.y kB/s" below.
QString formatRate(qint64 bytesPerSecond);
// A rounded phrase such as "about 1 h 10 min remaining".
QString formatEta(qint64 seconds);

} // namespace FormatUtil
