// The keypad has no Tab key: its arrows move the focus between a page's
// fields. Fields whose Left and Right change their value (sliders, combo
// boxes, radio buttons, dialogs that hand those keys on) step on Up and Down
// only; buttons, line edits and message boxes step on all four arrows.
#pragma once

#include <QKeyEvent>

enum class FocusArrows { UpDown, AllFour };

// When event is one of the arrows that steps the focus, step(next) is
// called (next: Down or Right) and the event accepted; true then. Any other
// key is left as it was and false returned. step is the widget's own
// focusNextPrevChild (protected, so the widget passes it in):
//
//     if (stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
//         return;
template <class Step>
bool stepFocusByArrow(QKeyEvent* event, FocusArrows arrows, Step&& step)
{
    const bool all = arrows == FocusArrows::AllFour;
    bool next = false;
    switch (event->key()) {
    case Qt::Key_Up:
        break;
    case Qt::Key_Down:
        next = true;
        break;
    case Qt::Key_Left:
        if (!all)
            return false;
        break;
    case Qt::Key_Right:
        if (!all)
            return false;
        next = true;
        break;
    default:
        return false;
    }
    step(next);
    event->accept();
    return true;
}
