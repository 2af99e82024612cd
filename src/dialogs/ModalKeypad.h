// The keypad stays with the modal window. A click on a window that a modal
// one blocks (the dialogs and the image area under a box or a dialog opened
// with open()) makes that window active on an X server without a window
// manager, and then no key reaches the application: the blocked window takes
// none and the modal one no longer has the input focus. The modal window is
// made active again at once, on the widget that had the focus there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QWindow;

class ModalKeypad : public QObject {
    Q_OBJECT

public:
    // Watches the application's windows from now on; one per application.
    explicit ModalKeypad(QObject* parent);
    ~ModalKeypad() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* now);

    // The windows a modal window blocks now, as Qt told each of them.
    QVector<QPointer<QWindow>> m_Blocked;
};
