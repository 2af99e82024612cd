// Uploads the stored scan-statistics records and their recordings one by
// one to the cloud service, then prunes the uploaded recordings.
//
// Partial: no upload runs yet; once started the machine finds nothing to
// send and reaches its final state at once (finished()).
#pragma once

#include <QStateMachine>

class StatisticsUploader : public QStateMachine {
    Q_OBJECT

public:
    explicit StatisticsUploader(QObject* parent = nullptr);
};
