// The full-screen notice the user reads and answers before an AI model
// starts. The buttons wake up once the notice has been scrolled to its end;
// exec() answers Accepted or Rejected. Escape and the soft keys do nothing,
// so the only ways out are the two buttons (or the caller closing it).
#pragma once

#include "dialogs/BaseDialog.h"

#include <QPointer>

class BasePushButton;
class ScrollableNotice;

class KelbryDisclaimerDialog : public BaseDialog {
    Q_OBJECT

public:
    explicit KelbryDisclaimerDialog(QWidget* parent);
    ~KelbryDisclaimerDialog() override;

    ScrollableNotice* notice() const { return m_notice; }
    BasePushButton* acceptButton() const { return m_acceptButton; }
    BasePushButton* declineButton() const { return m_declineButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void keepTheKeypad(QWidget* old, QWidget* now);

    ScrollableNotice* m_notice;
    BasePushButton* m_acceptButton;
    BasePushButton* m_declineButton;
    QPointer<QWidget> m_keypad; // the widget of its own that had the keys last
};
