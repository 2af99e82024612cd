// The single-line fields: never typed into directly. Select opens the
// field's on-screen keyboard, which mirrors every change back and commits
// on Enter; the arrows move the focus to the neighbouring widget.
#pragma once

#include "input/BaseKeyboard.h"
#include "input/KeyboardTarget.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

class ShowKeyboardEvent;

class BaseLineEdit : public QLineEdit, public KeyboardTarget {
    Q_OBJECT

public:
    BaseLineEdit(const QString& text, QWidget* parent = nullptr);
    explicit BaseLineEdit(QWidget* parent = nullptr);

    void setKeyboard(BaseKeyboard* keyboard);
    BaseKeyboard* getKeyboard();
    BaseKeyboard* peekKeyboard() const { return m_keyboard; }
    void setKeyboardPlacement(BaseKeyboard::Placement placement);
    void setValidator(const QValidator* validator, const QString& message = QString());
    void setCommitOnEnter(bool commit) { m_commitOnEnter = commit; }
    bool commitOnEnter() const { return m_commitOnEnter; }
    void setLabel(QLabel* label) { m_label = label; }
    QLabel* getLabel() const override { return m_label; }

    void setKeyboardText(const QString& text) override;
    void keyboardCommitted(const QString& text) override { emit committed(text); }
    virtual void showKeyboard(ShowKeyboardEvent* event);
    virtual BaseKeyboard* createDefaultKeyboard();

signals:
    void focusedIn();
    void focusedOut();
    // The keyboard's Enter put this text into the field.
    void committed(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void bindKeyboard();

    BaseKeyboard* m_keyboard = nullptr;
    const QValidator* m_validator = nullptr;
    QString m_invalidMessage;
    BaseKeyboard::Placement m_placement = BaseKeyboard::Placement::Default;
    bool m_commitOnEnter = false;
    QLabel* m_label = nullptr;
    QMetaObject::Connection m_hiddenConnection;
};

class IntEdit : public BaseLineEdit {
    Q_OBJECT

public:
    IntEdit(const int& value, const int& min, const int& max, QWidget* parent = nullptr);
    IntEdit(const int& value, QWidget* parent = nullptr);
    explicit IntEdit(QWidget* parent = nullptr);

    void setValue(const int& value) { setText(QStringLiteral("%1").arg(value)); }
    void setRange(const int& min, const int& max) { m_intValidator->setRange(min, max); }
    void setMin(const int& min) { m_intValidator->setBottom(min); }
    void setMax(const int& max) { m_intValidator->setTop(max); }
    int getMin() const { return m_intValidator->bottom(); }
    int getMax() const { return m_intValidator->top(); }
    int getValue() const;
    BaseKeyboard* createDefaultKeyboard() override;

signals:
    void valueChanged(int value);

private:
    QIntValidator* m_intValidator;
};
