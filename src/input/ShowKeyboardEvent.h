// Posted to a field to open its on-screen keyboard once the key press that
// asked for it has been handled.
#pragma once

#include "core/Quellmar.h"

#include <QEvent>

class BaseKeyboard;

class ShowKeyboardEvent : public QEvent {
public:
    explicit ShowKeyboardEvent(BaseKeyboard* keyboard)
        : QEvent(QEvent::Type(Quellmar::ShowKeyboard))
        , m_Keyboard(keyboard)
    {
    }
    BaseKeyboard* getKeyboard() const { return m_Keyboard; }

private:
    BaseKeyboard* m_Keyboard;
};
