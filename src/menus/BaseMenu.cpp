/*
 * Menus that open above a BaseButtonBar and share the function keys with it. showMenu places a
 * menu over its own soft key, and keyPressEvent closes it again on that key or hands another
 * function key back to the bar. Submenus made by addBaseMenu have no key of their own; they find
 * the bar, and through it the main window, by climbing the parent chain.
 */
#include "menus/BaseMenu.h"

#include "widgets/KitServices.h"

#include <QApplication>
#include <QKeyEvent>

BaseMenu::BaseMenu(const QString& title, QWidget* parent, Quellmar::KeyCodes fKey)
    : QMenu(title, parent)
    , m_fKey(fKey)
{
}

// The action gets no parent and setMenu takes no ownership, so whoever calls this owns it.
QAction* BaseMenu::createAction()
{
    auto* action = new QAction(title());
    action->setMenu(this);
    connect(action, &QAction::triggered, this, &BaseMenu::showMenu);
    return action;
}

void BaseMenu::showMenu()
{
    auto* bar = qobject_cast<BaseButtonBar*>(parentWidget());
    if (!bar) {
        LOGE << QStringLiteral("%1 is not a child of the BaseButtonBar!").arg(title());
        return;
    }
    // Nor does a disabled bar open one: the dialog that disabled it has
    // the keys.
    if (!bar->isEnabled()) {
        LOGD << QStringLiteral("%1 not opened: the bar is disabled").arg(title());
        return;
    }
    const int x = bar->getButtonPosition(m_fKey).x();
    // The menu's top edge goes one menu height above the bar: a bar at screen y 560 and a size
    // hint of 200 give 360.
    const int y = bar->mapToGlobal(QPoint(0, 0)).y() - sizeHint().height();
    popup(QPoint(x, y));
    // The highlight stands on the first entry the keys can choose: opened
    // from a soft key, a menu marks nothing until the first arrow.
    for (QAction* action : actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            setActiveAction(action);
            break;
        }
}

BaseMenu* BaseMenu::addBaseMenu(const QString& title)
{
    auto* menu = new BaseMenu(title, this, Quellmar::Key_None);
    addMenu(menu);
    return menu;
}

BaseButtonBar* BaseMenu::getBottomButtonBar() const
{
    for (QObject* p = parent(); p; p = p->parent())
        if (auto* bar = qobject_cast<BaseButtonBar*>(p))
            return bar;
    return nullptr;
}

QWidget* BaseMenu::getMainWindow() const
{
    BaseButtonBar* bar = getBottomButtonBar();
    return bar ? bar->getMainWindow() : nullptr;
}

void BaseMenu::changeEvent(QEvent* event)
{
    QMenu::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && isVisible()) {
        LOGD << QStringLiteral("%1 closed: disabled while open").arg(title());
        close();
    }
}

void BaseMenu::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Submenus carry Key_None and skip this test, so F1 to F5 are all forwarded from them.
    if (m_fKey != Quellmar::Key_None && key == m_fKey) {
        LOGD << "Our F key, close";
        event->accept();
        close();
        return;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F5) {
        close();
        LOGD << "Posting new key event";
        if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar()) {
            bar->setFocus(Qt::TabFocusReason);
            // Posted rather than sent, so the bar handles the key after this handler has returned.
            // The event queue owns the new event and deletes it.
            QApplication::postEvent(bar,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier,
                                                  QKeySequence(key).toString(QKeySequence::PortableText)));
        }
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}
