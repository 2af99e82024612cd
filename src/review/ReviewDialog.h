// The review browser the review state shows.
//
// Partial: what the review state relies on. It deletes itself when closed
// (Freeze, on both variants, or Back); opening media posts an
// EnterReplayEvent with the files and the playback mode to the state
// machine; with a soft-key bar it pushes its own list ("Open All" first)
// and never pops it, which the review state does when it is left, on
// both variants. The media list, the thumbnails and the patient
// filter come with the patient and review dialogs.
#pragma once

#include "core/SystemEvents.h"

#include <QDialog>
#include <QPointer>
#include <QStateMachine>

class ReviewDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReviewDialog(QWidget* parent = nullptr);

    // The machine the replay requests go to.
    void setStateMachine(QStateMachine* fsm) { m_Fsm = fsm; }
    // Opens media as the browser's Open does: a replay of `files`.
    void openMedia(const QStringList& files,
                   EnterReplayEvent::PlaybackMode mode = EnterReplayEvent::PlaybackMode::Normal);

    QAction* openAllAction() const { return m_OpenAll; }

public slots:
    void reject() override;

private:
    QPointer<QStateMachine> m_Fsm;
    QAction* m_OpenAll = nullptr;
};
