#include "cloud/StatisticsUploader.h"

#include <QFinalState>
#include <QState>

StatisticsUploader::StatisticsUploader(QObject* parent)
    : QStateMachine(parent)
{
    auto* nextRecord = new QState(this);
    auto* done = new QFinalState(this);
    // With no records pending the first look already ends the run.
    nextRecord->addTransition(nextRecord, &QState::entered, done);
    setInitialState(nextRecord);
}
