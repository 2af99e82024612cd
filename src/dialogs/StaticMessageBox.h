// The standard modal message box: a frameless top-level box with an icon
// by type, a text and a row of standard buttons. The static functions
// block in the box's own event loop and return the pressed button.
#pragma once

#include "dialogs/WindowReturn.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

class StaticMessageBox : public QDialog {
    Q_OBJECT

public:
    enum Type { Information = 0, Question = 1, Warning = 2, Critical = 3, Success = 4, NoIcon = 5 };
    Q_ENUM(Type)
    enum Button { NoButton = 0, Yes = 1, YesToAll = 2, No = 4, NoToAll = 8, Ok = 16, Cancel = 32 };
    Q_DECLARE_FLAGS(Buttons, Button)
    Q_FLAG(Buttons)
    Q_ENUM(Button)

    // Whose text the box shows. It is plain text unless the caller says
    // otherwise: most boxes name something from outside the unit (a tag, a
    // device, a file, a member of an archive), and a text of the unit's own
    // without markup reads the same either way. A box whose own text holds
    // markup asks for OwnMarkup and escapes every outside part of it
    // (QString::toHtmlEscaped).
    enum TextSource { OutsideText = 0, OwnMarkup = 1 };

    StaticMessageBox(const Type& type, const QString& title, const QString& text, Buttons buttons = NoButton,
                     Button defaultButton = NoButton, QWidget* parent = nullptr, TextSource source = OutsideText);

    // A blocking box asked for with no buttons gets an Ok button: only a
    // button ends it, so without one it would never return.
    static int showMessageBox(const Type& type, const QString& title, const QString& text, Buttons buttons = Ok,
                              Button defaultButton = NoButton, QWidget* parent = nullptr,
                              TextSource source = OutsideText);
    static int showInformation(const QString& title, const QString& text, QWidget* parent = nullptr,
                               Buttons buttons = Ok, Button defaultButton = NoButton);
    static int showQuestion(const QString& title, const QString& text, QWidget* parent = nullptr,
                            Buttons buttons = Buttons(Yes | No), Button defaultButton = NoButton);
    static int showWarning(const QString& title, const QString& text, QWidget* parent = nullptr, Buttons buttons = Ok,
                           Button defaultButton = NoButton);
    static int showCritical(const QString& title, const QString& text, QWidget* parent = nullptr, Buttons buttons = Ok,
                            Button defaultButton = NoButton);
    static int showSuccess(const QString& title, const QString& text, QWidget* parent = nullptr, Buttons buttons = Ok,
                           Button defaultButton = NoButton);
    // The same box without waiting for it: shown application-modal, it
    // returns at once and goes when it closes. The answer arrives as
    // finished(); getExitButton() then tells which button ended it. For a
    // question asked from inside a handler that must not run an event loop
    // of its own (a network peer's read handler).
    static StaticMessageBox* openMessageBox(const Type& type, const QString& title, const QString& text,
                                            Buttons buttons = Ok, Button defaultButton = NoButton,
                                            QWidget* parent = nullptr, TextSource source = OutsideText);

    // "YesToAll" reads "Yes To All".
    static QString buttonText(const char* key);

    // Runs the box's loop under a hold (dialogs/BoxHold.h).
    int exec() override;

    int getExitButton() const { return m_exitButton; }
    QVBoxLayout* getContentLayout() const { return m_contentLayout; }
    QHBoxLayout* getMessageLayout() const { return m_messageLayout; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void handleButtonClicked(Button id);

private:
    QVBoxLayout* m_contentLayout;
    QHBoxLayout* m_messageLayout;
    Button m_exitButton;
    Type m_type;
    bool m_cursorPushed = false;
    QWidget* m_defaultWidget = nullptr; // the default button's push button, a child of the box
    WindowReturn m_windowReturn;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(StaticMessageBox::Buttons)
