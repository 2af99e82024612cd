// Driving the measurement mode's modal colour menu from a test: the next
// run of the menu is handed to a check, which closes it; entries are found
// by their texts.
#pragma once

#include "measurement/SceneContextMenu.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <functional>

inline void whenContextMenuOpens(SceneContextMenu* menu, std::function<void(QMenu*)> check)
{
    auto* poll = new QTimer(menu);
    QObject::connect(poll, &QTimer::timeout, menu, [menu, poll, check]() {
        QMenu* open = menu->getMenu();
        if (!open || !open->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        check(open);
    });
    poll->start(5);
}

// The entry at "Submenu/Entry" (or "Entry"); null when there is none.
inline QAction* menuEntry(const QMenu* menu, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (QAction* action : menu->actions()) {
        if (action->text() != parts.first())
            continue;
        if (parts.size() == 1)
            return action;
        return action->menu() ? menuEntry(action->menu(), parts.mid(1).join(QLatin1Char('/'))) : nullptr;
    }
    return nullptr;
}
