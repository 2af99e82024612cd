// What the AI dialogs need of the application that does not exist below
// them: the statistics collector's database connection. The shell hands it
// in; tests install their own with setInstance().
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QString>

// The AI scan statistics as the dialogs read them.
class AiStatisticsSource {
public:
    static const QString TableName; // "scanevent"
    static const QString DatabaseFilePath; // below the root

    virtual ~AiStatisticsSource() = default;
    // The name of the collector's open SQL connection; empty when it has none.
    virtual QString getDatabaseConnection() const = 0;
};

class AiDialogServices : public QObject, public quellmar::Singleton<AiDialogServices> {
    Q_OBJECT

public:
    AiDialogServices() = default;

    // Null (the default) while no collector runs.
    AiStatisticsSource* statisticsSource() const { return m_Statistics; }
    void setStatisticsSource(AiStatisticsSource* source) { m_Statistics = source; }

private:
    friend class quellmar::Singleton<AiDialogServices>;
    static AiDialogServices* createInstance() { return new AiDialogServices; }

    AiStatisticsSource* m_Statistics = nullptr; // not owned
};
