// What a keyboard needs of the field it types into beyond QLineEdit: the
// mirror of every change, the explicit label of its prompt and the commit.
// BaseLineEdit and BaseComboBox implement it.
#pragma once

#include <QLabel>
#include <QString>

class KeyboardTarget {
public:
    virtual ~KeyboardTarget() = default;
    virtual void setKeyboardText(const QString& text) = 0;
    // Null without an explicit label.
    virtual QLabel* getLabel() const = 0;
    // The keyboard's Enter put text into the field.
    virtual void keyboardCommitted(const QString&) { }
};
