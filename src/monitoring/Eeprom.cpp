/*
 * Keeps a running total of the unit's operating seconds in a record of the board EEPROM. The total
 * is always worked out afresh as the count read from the record plus the uptime gained since this
 * object was made. A timer writes it back at intervals, and the destructor does so once more.
 * Nothing is written until the stored count has been read successfully.
 */
#include "monitoring/Eeprom.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>

Eeprom::Eeprom(QObject* parent, int interval)
    : QObject(parent)
{
    // On failure the count starts from 0 for display only; m_StoredRead stays false and keeps
    // updateTotalRuntime() from writing.
    m_StoredRead = readTotalRuntime(m_StoredRuntime);
    if (!m_StoredRead) {
        LOGE << "Failed to read total runtime!";
        m_StoredRuntime = 0;
    }
    m_TotalRuntime = m_StoredRuntime;
    if (!getUptimeSec(m_StartUptime)) {
        LOGE << "Failed to read uptime!";
        m_StartUptime = 0;
    }
    m_Timer = std::make_unique<QTimer>();
    connect(m_Timer.get(), &QTimer::timeout, this, &Eeprom::updateTotalRuntime);
    // The interval is in milliseconds, and the timer needs a running event loop in this thread.
    m_Timer->start(interval);
    LOGI << "Total runtime: " << m_TotalRuntime;
}

Eeprom::~Eeprom()
{
    if (m_Timer) {
        m_Timer->stop();
        m_Timer.reset();
    }
    // Saves the time since the last tick, which would otherwise be lost.
    updateTotalRuntime();
    LOGI << "Total runtime: " << m_TotalRuntime;
}

// Changes total only on success. The record is eight bytes, lowest first: 0x10, 0x27 and six zeros
// read as 10000 seconds.
bool Eeprom::readTotalRuntime(quint64& total)
{
    QFile file(Quellmar::rootPath(quellmar::c_BoardEepromFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LOGE << "Error opening EEPROM for reading";
        return false;
    }
    if (!file.seek(c_RuntimeOffset)) {
        LOGE << "Failed to seek EEPROM";
        return false;
    }
    uchar bytes[8];
    if (file.read(reinterpret_cast<char*>(bytes), sizeof bytes) != qint64(sizeof bytes)) {
        LOGE << "Failed to read " << 8 << " bytes from EEPROM";
        return false;
    }
    quint64 value = qFromLittleEndian<quint64>(bytes);
    // An erased or never-written EEPROM.
    if (value == ~quint64(0))
        value = 0;
    total = value;
    LOGD << "Read total runtime: " << value;
    return true;
}

bool Eeprom::writeTotalRuntime(quint64 total)
{
    // ReadWrite matters below: QFile truncates a file opened with WriteOnly alone. Unbuffered lets
    // write() itself report a failure instead of a later flush.
    QFile file(Quellmar::rootPath(quellmar::c_BoardEepromFile));
    // Only the eight bytes of the record are written; the rest of the
    // EEPROM belongs to other records.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        LOGE << "Error opening EEPROM for writing";
        return false;
    }
    if (!file.seek(c_RuntimeOffset)) {
        LOGE << "Failed to seek EEPROM";
        return false;
    }
    uchar bytes[8];
    qToLittleEndian(total, bytes);
    if (file.write(reinterpret_cast<const char*>(bytes), sizeof bytes) != qint64(sizeof bytes)) {
        LOGE << "Failed to write to EEPROM";
        return false;
    }
    return true;
}

bool Eeprom::getUptimeSec(quint64& seconds)
{
    QFile file(Quellmar::rootPath(quellmar::c_UptimeFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOGE << "Failed to open " << quellmar::c_UptimeFile;
        return false;
    }
    QByteArray text = file.readAll();
    // Keeps the whole seconds of the first number: "12345.67 54321.00" becomes "12345.67" and then
    // "12345". The fraction is cut off, not rounded.
    text = text.left(text.indexOf(' '));
    text = text.left(text.indexOf('.'));
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok) {
        LOGE << "Failed to convert uptime to unsinged long";
        return false;
    }
    seconds = value;
    return true;
}

bool Eeprom::getTotalRuntime(quint64& total)
{
    quint64 uptime = 0;
    if (!getUptimeSec(uptime)) {
        LOGE << "Failed to read current uptime";
        return false;
    }
    // With 90000 stored, an uptime of 200 at the start and 500 now, the total is 90300. Uptime is
    // used, so setting the clock does not disturb it.
    total = m_StoredRuntime + uptime - m_StartUptime;
    return true;
}

QString Eeprom::formatRuntime(quint64 total)
{
    // The days are split off first: 90300 leaves 3900 seconds and gives "1d 01:05:00". Below 86400
    // the days part is left out, so 59 gives "00:00:59".
    const quint64 rest = total % 86400;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                       .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (total > 86399)
        text.prepend(QStringLiteral("%1d ").arg(total / 86400));
    return text;
}

bool Eeprom::getTotalRuntime(QString& text)
{
    // The text is left untouched when the uptime cannot be read.
    quint64 total = 0;
    if (!getTotalRuntime(total))
        return false;
    text = formatRuntime(total);
    return true;
}

void Eeprom::updateTotalRuntime()
{
    // A count that could not be read is never written over: this run's
    // time alone would replace the unit's life. The record is tried again
    // at every update, and counting goes on from it once it reads.
    if (!m_StoredRead) {
        quint64 stored = 0;
        if (!readTotalRuntime(stored)) {
            LOGE << "Total runtime not updated: the stored count could not be read";
            return;
        }
        m_StoredRead = true;
        // Taken over once and not changed by later writes. The uptime gained is counted from the
        // start of the run, so adding it to a total already written would count the same time
        // twice.
        m_StoredRuntime = stored;
    }
    if (!getTotalRuntime(m_TotalRuntime)) {
        LOGE << "Failed to get total runtime";
        return;
    }
    if (!writeTotalRuntime(m_TotalRuntime))
        LOGE << "Failed to update total runtime";
}
