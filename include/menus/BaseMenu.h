// A menu that belongs to one soft key: its bar action pops it up directly
// above that key's button; its own soft key closes it, any other soft key
// closes it and goes on to the bar as if the menu had not been open.
#pragma once

#include "core/Log.h"
#include "core/Quellmar.h"
#include "widgets/BaseButtonBar.h"

#include <QMenu>

class BaseMenu : public QMenu, public SoftKeyMenu {
public:
    BaseMenu(const QString& title, QWidget* parent, Quellmar::KeyCodes fKey = Quellmar::Key_None);

    void setFKey(Quellmar::KeyCodes key) override { m_fKey = key; }
    Quellmar::KeyCodes getFKey() const { return m_fKey; }
    // Owned by the caller, who puts it into a bar list.
    QAction* createAction();
    void showMenu();
    BaseMenu* addBaseMenu(const QString& title);
    BaseButtonBar* getBottomButtonBar() const;
    QWidget* getMainWindow() const;

    // The bar reports the work as started and finished around the method.
    template <typename T>
    bool connectActionTriggered(QAction* action, T* receiver, void (T::*method)())
    {
        BaseButtonBar* bar = getBottomButtonBar();
        if (!bar) {
            LOGE << "BottomButtonBar nullptr";
            return false;
        }
        return bool(QObject::connect(action, &QAction::triggered, bar, [bar, receiver, method] {
            emit bar->actionStarted();
            (receiver->*method)();
            emit bar->actionFinished();
        }));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A menu disabled with its bar (a dialog opened from the bar) closes:
    // an open popup keeps the keyboard, and a disabled one takes no key,
    // Freeze included.
    void changeEvent(QEvent* event) override;

private:
    Quellmar::KeyCodes m_fKey;
};
