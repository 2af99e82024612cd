// The keypad drop-down list: Left and Right step through the items without
// opening anything, Select opens the list and chooses from it, Freeze
// closes an open list, Up and Down leave along the focus chain, the soft
// keys go on to the page. Made
// editable it opens the on-screen keyboard of its line edit instead.
#pragma once

#include "input/KeyboardTarget.h"

#include <QComboBox>
#include <QLabel>

class BaseComboBox : public QComboBox, public KeyboardTarget {
    Q_OBJECT

public:
    BaseComboBox(const QString& name, const QStringList& items, QWidget* parent = nullptr);
    BaseComboBox(const QString& name, QWidget* parent = nullptr);

    void enableEditing();
    void setLabel(QLabel* label);
    QLabel* getLabel() const override { return m_label; }
    void setKeyboardText(const QString& text) override { setEditText(text); }
    void removeItemByString(const QString& text);
    bool isPopupOpen() const { return m_popupOpen; }

signals:
    void currentIndexText(const int& index, const QString& text);
    void popupClosed();
    void popupOpened();

protected slots:
    void popUpActivated(const int& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void step(int index);

    QLabel* m_label = nullptr;
    bool m_activated = false;
    bool m_popupOpen = false;
};
