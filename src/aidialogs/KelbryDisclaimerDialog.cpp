#include "aidialogs/KelbryDisclaimerDialog.h"

#include "input/Notices.h"
#include "widgets/KeypadButtons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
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
    connect(qApp, &QApplication::focusChanged, this, &KelbryDisclaimerDialog::keepTheKeypad);
}

// A notice destroyed while it shows hides in QDialog's destructor, and the
// focus moves on then: the keypad's keeper must not hear of it, this part
// of the object being gone by that time.
KelbryDisclaimerDialog::~KelbryDisclaimerDialog()
{
    disconnect(qApp, nullptr, this, nullptr);
}

// Until it is answered the notice stands over the window and has the keys. A
// dialog opened meanwhile (Review asked for in the same breath as the AI, a
// remote command) waits beneath it, and the window's own step of the focus
// does not take the keys away; only a box opened over the notice has them
// while it runs.
void KelbryDisclaimerDialog::keepTheKeypad(QWidget* old, QWidget* now)
{
    if (!isVisible())
        return;
    if (now && (now == this || isAncestorOf(now))) {
        m_keypad = now;
        return;
    }
    if (now && now->window() != window())
        return;
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog != this && dialog->isModal())
            return;
    }
    if (old && (old == this || isAncestorOf(old)))
        m_keypad = old;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        raise();
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == this || isAncestorOf(focus)))
            return;
        QWidget* target = m_keypad && m_keypad->isVisible() && m_keypad->isEnabled() ? m_keypad.data() : m_notice;
        target->setFocus(Qt::OtherFocusReason);
    });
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
