#include "aidialogs/AiDialogServices.h"

#include "statisticsUploader/StatisticsCollector.h"

CollectorStatisticsSource::CollectorStatisticsSource(StatisticsCollector* collector)
    : m_Collector(collector)
{
}

QString CollectorStatisticsSource::getDatabaseConnection() const
{
    return m_Collector ? m_Collector->getDatabaseConnection() : QString();
}
