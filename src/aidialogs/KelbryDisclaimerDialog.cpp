#include "aidialogs/KelbryDisclaimerDialog.h"

#include "input/Notices.h"
#include "widgets/KeypadButtons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

KelbryDisclaimerDialog::KelbryDisclaimerDialog(QWidget* parent)
    : BaseDialog(QStringLiteral("Kelbry Disclaimer"), BaseDialog::FullScreen, parent, true)
    , m_notice(new ScrollableNotice(QStringLiteral(":/notice/kelbry-disclaimer.htm")))
    , m_acceptButton(new BasePushButton(QStringLiteral("Accept")))
    , m_declineButton(new BasePushButton(QStringLiteral("Decline")))
{
    setBackButtonVisible(false);
    // The caller reads the answer after exec() and deletes the dialog.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral("background-color: #444"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acceptButton);
    buttons->addWidget(m_declineButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_notice, 1);
    layout->addLayout(buttons);
    m_acceptButton->setEnabled(false);
    m_declineButton->setEnabled(false);
    addToContentLayout(layout);

    connect(m_notice, &ScrollableNotice::read, this, [this] {
        m_acceptButton->setEnabled(true);
        m_declineButton->setEnabled(true);
        m_acceptButton->setFocus(Qt::TabFocusReason);
    });
    connect(m_notice, &ScrollableNotice::focusAction, this, [this] { m_acceptButton->setFocus(Qt::TabFocusReason); });
    connect(m_acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_declineButton, &QPushButton::clicked, this, &QDialog::reject);
    m_acceptButton->installEventFilter(this);
    m_declineButton->installEventFilter(this);
}

bool KelbryDisclaimerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_acceptButton || watched == m_declineButton)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QWidget* target = nullptr;
        if (key == Qt::Key_Up)
            target = m_notice;
        else if (watched == m_acceptButton && key == Qt::Key_Right)
            target = m_declineButton;
        else if (watched == m_declineButton && key == Qt::Key_Left)
            target = m_acceptButton;
        if (target) {
            target->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

void KelbryDisclaimerDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || (key >= Qt::Key_F1 && key <= Qt::Key_F5)) {
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

void KelbryDisclaimerDialog::showEvent(QShowEvent* event)
{
    m_notice->setFocus(Qt::TabFocusReason);
    BaseDialog::showEvent(event);
}
