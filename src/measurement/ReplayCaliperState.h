// Measuring on a paused replay: the Caliper mode whose scaling and active
// area come from the medium's calibration instead of the probe, which it
// leaves alone. The replay state makes one for itself and enters it from
// its paused states through ReplayCaliperEntryTransition, which refuses a
// medium without calibration (notifyInvalidMetaData: the replay warns).
#pragma once

#include "fileoperations/MediaMetadata.h"
#include "measurement/CaliperState.h"

#include <QEventTransition>

class ReplayState;

class ReplayCaliperState : public CaliperState {
    Q_OBJECT

public:
    explicit ReplayCaliperState(ReplayState* replayState);
    // The state under `replayState` with its entry transitions: from each
    // of `sources` on the caliper and annotate keys of the main window,
    // taken on a calibrated medium only (freezing the medium), otherwise
    // the replay's warning, queued.
    static ReplayCaliperState* createWithEntries(ReplayState* replayState, const QList<QState*>& sources);

    bool supportsChangeSysStateEntry() const override { return false; }
    MediaCalibration getCalibration() const { return m_Calibration; }

protected:
    void onEntry(QEvent* event) override;
    bool freezeForMeasurement() override { return true; }
    double getMeasurementScaling() const override;
    QRectF getMeasurementActiveArea() const override;
    QString refusalText() const override;

private:
    ReplayState* m_ReplayState;
    MediaCalibration m_Calibration;
};

class ReplayCaliperEntryTransition : public QEventTransition {
    Q_OBJECT

public:
    ReplayCaliperEntryTransition(QState* source, QObject* watched, ReplayState* replayState,
                                 const QList<Quellmar::KeyCodes>& keys, QState* target);

signals:
    void notifyInvalidMetaData();

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent*) override { }

private:
    ReplayState* m_ReplayState;
    QList<Quellmar::KeyCodes> m_Keys;
};
