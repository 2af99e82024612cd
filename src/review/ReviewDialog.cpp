#include "review/ReviewDialog.h"

#include "core/Log.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

#include <QAction>
#include <QLabel>
#include <QStateMachine>
#include <QVBoxLayout>

ReviewDialog::ReviewDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReviewDialog"));
    // Drawn inside the main window as the kit's dialogs are, so that the
    // keypad's keys reach it once it has the focus (a window of its own
    // never becomes the active one on the device). Freeze (Escape) closes
    // it, which leaves Review on the Lite, which has no Review key.
    setWindowFlags(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Review"), this));
    if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar()) {
        // Owned by the list on the bar: the review state deletes it with
        // the list when it is left.
        m_OpenAll = new QAction(QStringLiteral("Open All"));
        bar->pushActionList({m_OpenAll, nullptr, nullptr, nullptr, nullptr});
    }
}

void ReviewDialog::openMedia(const QStringList& files, EnterReplayEvent::PlaybackMode mode)
{
    if (!m_Fsm) {
        LOGE << "No state machine to replay on";
        return;
    }
    m_Fsm->postEvent(new EnterReplayEvent(files, mode));
}

void ReviewDialog::reject()
{
    QDialog::reject();
    close();
}
