#include "aidialogs/AiDialogServices.h"

const QString AiStatisticsSource::TableName = QStringLiteral("scanevent");
const QString AiStatisticsSource::DatabaseFilePath = QStringLiteral("/home/dunlith/users/ai_stats.sqlite");
