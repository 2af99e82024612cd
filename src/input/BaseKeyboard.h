// The modal on-screen keyboard, built from a layout table and worked from
// the keypad: arrows and the gain keys move over a wrapping grid that skips
// empty cells, Select presses the focused key, Freeze closes (asking when
// the text changed). Bound to a line edit it mirrors every change into it
// and commits on Enter; unbound it reports the text by finishedEditing.
#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QValidator>

class QAbstractButton;
class QStackedWidget;

class BaseKeyboard : public QDialog {
    Q_OBJECT

public:
    struct KeyboardLayoutEntry {
        int key; // 0 ends the row, Qt::Key_unknown leaves the cell empty
        const char* label;
        const char* icon;
    };
    enum class Placement { Default = 0, Left = 1, Right = 2, Above = 3, Below = 4 };

    BaseKeyboard(const KeyboardLayoutEntry* layout, int count, QSize keySize, QWidget* parent = nullptr);

    void setLineEdit(QLineEdit* target);
    QLineEdit* lineEdit() const { return m_target; }
    void setValidator(const QValidator* validator, const QString& message);
    const QValidator* getValidator() const { return m_field->validator(); }
    void setText(const QString& text);
    QString text() const { return m_field->text(); }
    void setLabel(const QString& text) { m_prompt->setText(text); }
    QString label() const { return m_prompt->text(); }
    void setLabeledItem(QWidget* item) { m_labeledItem = item; }
    void setLabelFor(QWidget* field);
    void setLabelFor(QLayout* field);
    void setPlacement(Placement placement);
    Placement placement() const { return m_placement; }
    // Secrets: the field shows dots and no message repeats what was typed.
    void setEchoMode(QLineEdit::EchoMode mode) { m_field->setEchoMode(mode); }
    QLineEdit::EchoMode echoMode() const { return m_field->echoMode(); }
    QAbstractButton* keyButton(int key) const { return m_keys.value(key); }
    bool isUpperCase() const { return m_upperCase; }
    QLineEdit* ownField() const { return m_field; }

    virtual bool processKeyEvent(int key);
    virtual void adjustGeometry();

signals:
    void keyboardShown();
    void keyboardHidden();
    void finishedEditing(QString text);

public slots:
    void buttonClicked(int key);

protected slots:
    void toggleCase();
    void handleEnterClicked();
    void handleEscClicked();
    QString keyToCharacter(int key);

private slots:
    void handleKeyboardTextChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    QHash<int, QAbstractButton*> m_keys;
    QLineEdit* m_field;
    const KeyboardLayoutEntry* m_layout;
    int m_layoutSize;
    QLineEdit* m_target = nullptr;
    QGridLayout* m_grid;
    QLabel* m_prompt;
    QString m_openingText;
    bool m_upperCase = false;
    QString m_invalidMessage;
    QWidget* m_labeledItem = nullptr;
    Placement m_placement = Placement::Default;

private:
    bool searchForm(QWidget* container, QObject* field, bool layoutField);
    QString invalidInputText() const;
};

class FullKeyboard : public BaseKeyboard {
    Q_OBJECT

public:
    explicit FullKeyboard(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class HexKeyboard : public BaseKeyboard {
    Q_OBJECT

public:
    explicit HexKeyboard(QWidget* parent = nullptr);
};

class NumberKeyboard : public BaseKeyboard {
    Q_OBJECT

public:
    NumberKeyboard(bool withSign, QWidget* parent = nullptr);
    bool hasSignKey() const { return m_hasSignKey; }

protected slots:
    void toggleSign();

private:
    bool m_hasSignKey;
};
