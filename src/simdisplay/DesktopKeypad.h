// The scanner's keypad on a desktop keyboard. The keypad's keys arrive as
// Qt keys (the key-switch driver's codes); most of them are keys a desktop
// keyboard has (the arrows, Page Up and Down, "+", "-", Escape, Return,
// F1 to F12). The two it lacks get desktop keys of the simulated board's
// own, rewritten before anything else in the application sees them:
//
//     desktop key   keypad key   Qt key the application sees
//     Insert        Record       F13
//     Home          Caliper      MediaPlay
#pragma once

#include <QObject>

namespace quellmar::sim {

class DesktopKeypad : public QObject {
    Q_OBJECT

public:
    struct Mapping {
        int desktopKey;
        int keypadKey;
        const char* keypadName;
    };
    static const Mapping c_Mappings[2];

    // The keypad key a desktop key stands for; the key itself otherwise.
    static int keypadKey(int desktopKey);

    // Installs itself on the application as its last (first called) event
    // filter; deleted with parent.
    explicit DesktopKeypad(QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quellmar::sim
