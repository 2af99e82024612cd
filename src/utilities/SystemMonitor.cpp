#include "utilities/SystemMonitor.h"

#include "core/Log.h"

#include <QMutexLocker>
#include <QUrlQuery>

const QString SystemMonitor::SettingsFile = QStringLiteral("systemMonitorSettings.jsonc");

SystemMonitor::SystemMonitor(QObject* parent)
    : QObject(parent)
{
}

void SystemMonitor::handleThreadStarted()
{
    LOGD << "System monitor started";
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
