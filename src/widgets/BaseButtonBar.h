// The strip of five buttons above the soft keys F1 to F5. What the keys
// mean is a stack of QAction lists: the device model's base list at the
// bottom, then one per open dialog, state or page that needs the keys. Only
// the top list is mapped onto the buttons. Every list has one entry per key
// (null for a key without function).
#pragma once

#include "core/Quellmar.h"
#include "widgets/KeypadButtons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QWidget>

class QHoverEvent;

// A menu that belongs to one soft key; the bar tells it its key when it
// maps the menu's action (BaseMenu implements it).
class SoftKeyMenu {
public:
    virtual ~SoftKeyMenu() = default;
    virtual void setFKey(Quellmar::KeyCodes key) = 0;
};

class ButtonBarPushButton : public BasePushButton {
    Q_OBJECT

public:
    ButtonBarPushButton(const QString& text, QWidget* parent = nullptr);

    void setHighlight(bool on);
    bool isHighlighted() const { return m_highlight; }
    void setSplitText(const QString& first, const QString& second, bool firstActive);
    void clearSplitText();
    bool isSplitActive() const { return m_splitActive; }
    void setDefaultStyleSheet(const QString& sheet);
    void setFocusStyleSheet(const QString& sheet);

    void handleHoverEnterEvent(QHoverEvent* event);
    void handleHoverMoveEvent(QHoverEvent* event);
    void handleHoverLeaveEvent(QHoverEvent* event);

    // The font the text is drawn in: smaller than the widget's when the
    // text is wider than the button less 8 px.
    QFont fittedFont() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_defaultStyleSheet;
    QString m_focusStyleSheet;
    QString m_splitFirst;
    QString m_splitSecond;
    bool m_highlight = false;
    bool m_splitActive = false;
    bool m_splitFirstActive = true;
};

class BaseButtonBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int c_Width = 1024;
    static constexpr int c_Height = 30;
    static constexpr int c_ButtonWidth = 104;
    static constexpr int c_ButtonSpacing = 69;

    BaseButtonBar(const QString& name, QWidget* mainWindow, QWidget* parent = nullptr);

    bool setBaseActions(const QList<QAction*>& list);
    bool pushActionList(const QList<QAction*>& list);
    bool popActionList(bool deleteActions);
    // Takes the list its owner pushed off the stack wherever it stands: a
    // list pushed over it since (a state entered while a dialog was open)
    // stays on top, its actions untouched. False when it is not stacked.
    bool popActionList(const QList<QAction*>& own, bool deleteActions);
    int stackDepth() const { return m_actionStack.size(); }
    QList<QAction*> currentActions() const { return m_currentActions; }

    QAction* getAction(const QString& text) const;
    void renameButton(const QString& oldText, const QString& newText);
    bool setButtonText(const QString& text, const QAction* action);
    bool setButtonSplitText(const QString& first, const QString& second, bool firstActive, const QAction* action);
    void setActionEnabled(const QAction* action, bool enabled);
    void setActionsEnabled(bool enabled);
    void setActionHighlight(const QAction* action, bool on);
    void clearAllHighlights();
    void setButtonHoverEnabled(bool on);
    void setButtonFocusPolicy(const Qt::FocusPolicy& policy);
    Qt::FocusPolicy getButtonFocusPolicy() const;
    void focusFirstButton();
    QPoint getButtonPosition(Quellmar::KeyCodes key) const;
    QWidget* getButton(const QPoint& globalPos) const;
    ButtonBarPushButton* button(int index) const { return m_buttons.value(index); }
    int getButtonCount() const { return m_buttonCount; }
    QWidget* getMainWindow() const { return m_mainWindow; }

signals:
    void visibilityChanged(bool visible);
    void actionStarted();
    void actionFinished();
    void triggered(QAction* action);

public slots:
    void setStyleSheet(const QString& sheet);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool setupActionList(const QList<QAction*>& list);
    QList<QMetaObject::Connection> wireMenuAutoClose(const QList<QAction*>& list);
    void wireMenu(QMenu* menu, QList<QMetaObject::Connection>& connections);
    int positionOf(const QAction* action) const;

    int m_buttonCount = 5;
    QWidget* m_mainWindow;
    QHBoxLayout* m_layout;
    QList<ButtonBarPushButton*> m_buttons;
    QList<QAction*> m_currentActions;
    QList<QList<QAction*>> m_actionStack; // the top first, the base list last
    QList<QList<QMetaObject::Connection>> m_menuCloseConnections;
    QMap<QAction*, QMetaObject::Connection> m_actionConnections;
    QMap<QMenu*, QMetaObject::Connection> m_menuConnections;
    QMap<ButtonBarPushButton*, QMetaObject::Connection> m_buttonConnections;
    // Each button's following of its action's enabled state.
    QList<QMetaObject::Connection> m_enabledConnections;
    int m_lastFKey = Qt::Key_F5;
};
