// What a box's own event loop may not take away. A box (or dialog) run
// with exec() runs every event in its loop, deferred deletes included,
// while the code that opened it waits in the frames below for exec() to
// return: the box itself, the dialog it was asked from and the windows it
// was opened over must all still be there then. A key, a remote command,
// a timer, the stick, the battery or a peer handled inside that loop may
// close any of them (a dialog closed on a global key deletes itself
// later), and a deferred delete posted before the box opened may come due
// inside its loop too. While a hold stands, the deferred delete of every
// widget waits; the waiting ones go from the loop the outermost box was
// opened from, once it has returned. Closed widgets are hidden, so waiting
// shows nothing. A direct delete cannot be held: code that closes a
// dialog on a global key or event closes it (close() or deleteLater()),
// never deletes it.
//
// The kit's boxes and dialogs hold through their exec(); a nested loop of
// one's own over a window holds one the same way:
//     const BoxHold hold;
//     loop.exec();
#pragma once

#include <QObject>

class QWidget;

class BoxHold {
public:
    BoxHold();
    ~BoxHold();
    BoxHold(const BoxHold&) = delete;
    BoxHold& operator=(const BoxHold&) = delete;

    // Whether a deferred delete of the object waits now.
    static bool holds(const QObject* object);
    // Whether a box's loop runs now.
    static bool running();
};

// A box has no soft keys: while it runs on top, F1 to F5 do nothing.
// The bar behind it still shows the keys of the dialog or state it was
// opened over, and they would act under the box (a second question over
// the first). The filter is the application's last, so it sees the keys
// before the variant's routing does.
class BoxSoftKeys : public QObject {
public:
    explicit BoxSoftKeys(QWidget* box);
    ~BoxSoftKeys() override;
    BoxSoftKeys(const BoxSoftKeys&) = delete;
    BoxSoftKeys& operator=(const BoxSoftKeys&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_Box;
};
