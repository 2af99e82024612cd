// The texts the recorder embeds: an installed provider's (the replay state
// hands the replayed file's), else MediaMetadata's for the exam's patient,
// with the AI's last ageing progress added where no provider speaks. A
// clip takes its text when it starts (again when the probe's format
// changes during an AI recording) and writes it as its final tags at its
// end; a still takes it when it is written.
#pragma once

#include "coral/AgingResult.h"

#include <QString>
#include <QVariant>

#include <functional>

class PatientDatabaseManager;

class RecordingMetadata {
public:
    void setProvider(const std::function<QString()>& provider) { m_provider = provider; }
    void clearProvider() { m_provider = nullptr; }
    // Not owned; null leaves the patient section out.
    void setPatientDatabase(const PatientDatabaseManager* patientDb) { m_patientDb = patientDb; }

    // The provider's text, or a fresh one.
    QString current() const;
    // A still's: current() and the ageing progress.
    QString still() const { return withAgeing(current()); }

    // Every AI result: an ageing progress is kept for the texts that follow.
    void takeAiResult(const QVariant& result);
    // AI recording switched on or off: the kept progress is forgotten.
    void forgetAiResult() { m_hasAgingProgress = false; }

    // The running clip's text, taken at its start; what a clip carries from
    // its first index on.
    const QString& startClip();
    void retakeClip() { m_clip = current(); }
    // The clip's final tags: its text and the ageing progress, empty when
    // it started without a text. The clip's text is forgotten.
    QString finishClip();
    void dropClip() { m_clip.clear(); }

private:
    QString withAgeing(QString text) const;

    std::function<QString()> m_provider;
    const PatientDatabaseManager* m_patientDb = nullptr;
    QString m_clip;
    AgingProgress m_lastAgingProgress;
    bool m_hasAgingProgress = false;
};
