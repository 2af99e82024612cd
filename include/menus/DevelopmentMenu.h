// The hidden service menu under the settings menu. It is revealed by an
// unlock sequence of five keypad keys typed while the soft-key bar has the
// focus, or by debug mode at the bar's first show, and then stays.
//
// The sequence is a built-in unlock code, the keys as the bar receives them
// (the variants turn the gain keys into arrows before): the setting
// "DevelopmentMenuSequence" may replace it (five Quellmar::KeyCodes names,
// comma-separated; empty for the built-in one); it is never logged. "Shutdown" and "Maintenance" go to
// the shell's power operations (KitPower), nothing else.
#pragma once

#include "menus/BaseMenu.h"

#include <QList>

class DevelopmentMenu : public BaseMenu {
    Q_OBJECT

public:
    explicit DevelopmentMenu(QWidget* parent);

    static QList<Qt::Key> defaultRevealSequence();
    // The setting's sequence, or the built-in one when it is missing or unusable.
    static QList<Qt::Key> revealSequence();
    bool isRevealed() const { return menuAction()->isVisible(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchBar(bool on);
    void reveal(bool announce);

    BaseButtonBar* m_bottomButtonBar = nullptr;
    QList<Qt::Key> m_pressedKeys;
    QList<Qt::Key> m_revealSequence;
    bool m_firstShow = true;
    const QEvent* m_lastButtonEvent = nullptr;
};
