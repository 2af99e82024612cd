// The application's total run time over the unit's life, in seconds, kept
// in the board EEPROM (bytes 256 to 263, unsigned 64-bit little-endian; all
// ones read as 0). Every write stores the absolute total, the stored count
// plus the uptime since this object was built, so a repeated or lost write
// never counts time twice. Written every interval and once more when the
// object is destroyed at the orderly end, but only once the stored count
// has been read: a count that cannot be read is never overwritten.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class Eeprom : public QObject {
    Q_OBJECT

public:
    static const qint64 c_RuntimeOffset = 256;

    Eeprom(QObject* parent, int interval);
    ~Eeprom() override;

    bool getTotalRuntime(quint64& total);
    // "01:02:05", with "1d " in front past a day.
    bool getTotalRuntime(QString& text);
    static bool getUptimeSec(quint64& seconds);
    static bool readTotalRuntime(quint64& total);
    static bool writeTotalRuntime(quint64 total);
    static QString formatRuntime(quint64 total);

private slots:
    void updateTotalRuntime();

private:
    quint64 m_StartUptime = 0;
    quint64 m_StoredRuntime = 0;
    bool m_StoredRead = false; // the stored count was read; only then is it written
    quint64 m_TotalRuntime = 0;
    std::unique_ptr<QTimer> m_Timer;
};
