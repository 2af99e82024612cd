#include "aidialogs/AiDialogServices.h"

#include "cloud/StatisticsCollector.h"
#include "core/Log.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Host.h"

CollectorStatisticsSource::CollectorStatisticsSource(StatisticsCollector* collector)
    : m_Collector(collector)
{
}

QString CollectorStatisticsSource::getDatabaseConnection() const
{
    return m_Collector ? m_Collector->getDatabaseConnection() : QString();
}

void DeviceAiSetupHost::blinkWifiLed(int period, uint16_t pattern)
{
    if (Host* host = CtrlVarnisk::Instance()->getHost())
        host->blinkWifiLed(period, pattern);
    else
        LOGW << "No host block; the WiFi LED does not blink";
}
