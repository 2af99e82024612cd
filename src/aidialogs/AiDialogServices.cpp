#include "aidialogs/AiDialogServices.h"
#include "platform/DevicePaths.h"

const QString AiStatisticsSource::TableName = QStringLiteral("scanevent");
const QString AiStatisticsSource::DatabaseFilePath = QString::fromLatin1(quellmar::c_AiStatsDatabase);
