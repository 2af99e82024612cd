#include "monitoring/SystemMonitor.h"

#include "core/Log.h"
#include "platform/DevicePaths.h"
#include "platform/SysfsAttribute.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

const QString SystemMonitor::SettingsFile = QStringLiteral("systemMonitorSettings.jsonc");

namespace {

QString chargerFile(const char* name)
{
    return QLatin1String(quellmar::c_ChargerSupplyDir) + QLatin1Char('/') + QLatin1String(name);
}

QString gaugeFile(const char* name)
{
    return QLatin1String(quellmar::c_GaugeSupplyDir) + QLatin1Char('/') + QLatin1String(name);
}

// The first line of an attribute, trimmed; false when it cannot be read.
bool readFirstLine(const QString& path, QString& line)
{
    const quellmar::AttributeResult result = quellmar::readAttribute(path.toStdString());
    if (!result.ok())
        return false;
    line = QString::fromStdString(result.value).section(QLatin1Char('\n'), 0, 0).trimmed();
    return true;
}

// The first line as a decimal number; -1 when unreadable or not a number.
int readIntLine(const QString& path)
{
    QString line;
    if (!readFirstLine(path, line))
        return -1;
    bool ok = false;
    const int value = line.toInt(&ok);
    return ok ? value : -1;
}

} // namespace

SystemMonitor::SystemMonitor(QObject* parent)
    : QObject(parent)
    , m_Timer(new QTimer(this))
{
    qRegisterMetaType<BatteryStatus>("BatteryStatus");
    connect(m_Timer, &QTimer::timeout, this, &SystemMonitor::updateMeasurements);
}

void SystemMonitor::handleThreadStarted()
{
    LOGD << "System monitor started";
    {
        QMutexLocker lock(&m_Mutex);
        m_ThreadStarted = true;
    }
    connect(QThread::currentThread(), &QThread::finished, m_Timer, &QTimer::stop);
    applyUpdateFrequency();
    updateMeasurements();
}

void SystemMonitor::applyUpdateFrequency()
{
    m_Timer->start(config().updateIntervalMs);
}

void SystemMonitor::updateMeasurements()
{
    m_BatteryStatus = readChargerAndGauge();
    emit notifyBatteryStatusUpdated(m_BatteryStatus);
}

void SystemMonitor::readChargerState(BatteryStatus& status)
{
    status.batteryPresent = false;
    status.online = false;
    status.charging = false;
    const QString present = chargerFile("present");
    QString line;
    if (readFirstLine(present, line))
        status.batteryPresent = line.toInt() == 1;
    else
        LOGE << "Cannot open " << present;
    if (readFirstLine(chargerFile("online"), line))
        status.online = line.toInt() == 1;
    if (readFirstLine(chargerFile("status"), line))
        status.charging = line == QLatin1String("Charging");
}

BatteryStatus SystemMonitor::readChargerAndGauge()
{
    BatteryStatus status;
    readChargerState(status);
    if (status.batteryPresent) {
        status.capacity = readIntLine(gaugeFile("capacity"));
        status.timeToFull = readIntLine(gaugeFile("time_to_full_avg"));
        status.timeToEmpty = readIntLine(gaugeFile("time_to_empty_avg"));
    }
    return status;
}

SystemMonitor::Config SystemMonitor::config() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Config;
}

bool SystemMonitor::setLoggingEnabled(int enable)
{
    LOGD << "Set logging enable: " << enable;
    QMutexLocker lock(&m_Mutex);
    m_Config.logging = enable == 1;
    return true;
}

bool SystemMonitor::setUpdateFrequency(int seconds)
{
    LOGD << "Set update frequency: " << seconds;
    if (seconds < 10)
        LOGW << "Update frequency " << seconds << "s is below 10s; battery charging may be affected by I2C bus traffic";
    QMutexLocker lock(&m_Mutex);
    m_Config.updateIntervalMs = seconds * 1000;
    // The timer lives in the monitor's thread: it is restarted there.
    if (m_ThreadStarted)
        QMetaObject::invokeMethod(this, &SystemMonitor::applyUpdateFrequency, Qt::QueuedConnection);
    return true;
}

bool SystemMonitor::isAcceptedTarget(const QString& text, QUrl* url)
{
    if (!text.startsWith(QLatin1String("http://")) || !text.contains(QLatin1String("/write?db=")))
        return false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty() ||
        !parsed.userInfo().isEmpty() || parsed.hasFragment() || parsed.path() != QLatin1String("/write"))
        return false;
    const QUrlQuery query(parsed);
    if (query.queryItemValue(QStringLiteral("db")).isEmpty())
        return false;
    if (url)
        *url = parsed;
    return true;
}

bool SystemMonitor::setUrl(QString url)
{
    QUrl parsed;
    const bool accepted = isAcceptedTarget(url, &parsed);
    if (accepted)
        LOGD << "Set URL: " << url;
    QMutexLocker lock(&m_Mutex);
    m_Config.posting = accepted;
    if (accepted)
        m_Config.target = parsed;
    return true;
}

QStringList SystemMonitor::postArguments(const QString& line) const
{
    const Config current = config();
    if (!current.posting)
        return {};
    return {QStringLiteral("--silent"),
            QStringLiteral("--max-time"),
            QStringLiteral("5"),
            QStringLiteral("--data-binary"),
            line,
            QStringLiteral("--url"),
            current.target.toString(QUrl::FullyEncoded)};
}

bool SystemMonitor::setBatteryTempThreshold(int celsius)
{
    LOGD << "Set BattTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.battery.threshold = celsius;
    return true;
}

bool SystemMonitor::setBatteryTempShutdownThreshold(int celsius)
{
    QMutexLocker lock(&m_Mutex);
    m_Config.battery.shutdown = celsius;
    return true;
}

bool SystemMonitor::setBatteryTempHysteresis(int celsius)
{
    LOGD << "Set BattTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.battery.release = celsius;
    return true;
}

bool SystemMonitor::setPSTempThreshold(int celsius)
{
    LOGD << "Set PSTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.ps.threshold = celsius;
    return true;
}

bool SystemMonitor::setPSTempShutdownThreshold(int celsius)
{
    QMutexLocker lock(&m_Mutex);
    m_Config.ps.shutdown = celsius;
    return true;
}

bool SystemMonitor::setPSTempHysteresis(int celsius)
{
    LOGD << "Set PSTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.ps.release = celsius;
    return true;
}

bool SystemMonitor::setPLTempThreshold(int celsius)
{
    LOGD << "Set PLTempThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.pl.threshold = celsius;
    return true;
}

bool SystemMonitor::setPLTempShutdownThreshold(int celsius)
{
    LOGD << "Set PLTempShutdownThreshold: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.pl.shutdown = celsius;
    return true;
}

bool SystemMonitor::setPLTempHysteresis(int celsius)
{
    LOGD << "Set PLTempHysteresis: " << celsius;
    QMutexLocker lock(&m_Mutex);
    m_Config.pl.release = celsius;
    return true;
}

bool SystemMonitor::setTempMonitoringEnabled(int enable)
{
    LOGD << "Enable Temperature Monitoring: " << enable;
    QMutexLocker lock(&m_Mutex);
    m_Config.supervision = enable == 1;
    return true;
}
