// The main window as a device variant sees it, over plain widgets and
// items: it records what the variant asks of the state machine and the
// toasts, and scales the items as the overlay items do (1 + percent / 100).
#pragma once

#include "models/ModelHost.h"

#include <QDialog>
#include <QGraphicsRectItem>
#include <QKeyEvent>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>

// A widget that keeps the keys pressed on it.
class KeyLogWidget : public QWidget {
public:
    using QWidget::QWidget;
    // One entry for each press, in order of arrival. Auto-repeats are logged like first presses,
    // and releases leave no trace.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys << event->key();
        // An accepted press goes no further. A bar is a child of window, so a press it passed on
        // would be logged a second time there.
        event->accept();
    }
};

// A test clears a with... flag to take a part away and reads the counters and lists afterwards.
// The flags are looked at on each call, so they can change in the middle of a test.
class FakeModelHost : public ModelHost {
public:
    FakeModelHost()
    {
        window.setObjectName(QStringLiteral("MainWindow"));
        topInfo.setGeometry(0, 0, 1024, 40);
        // Starts right below the top strip and ends at its right edge: 904 + 120 = 1024, and 40 +
        // 728 = 768.
        sideInfo.setGeometry(904, 40, 120, 728);
    }

    QWidget* getMainWidget() override { return withWindow ? &window : nullptr; }
    QWidget* getTopInfo() override { return &topInfo; }
    QWidget* getSideInfo() override { return &sideInfo; }
    QWidget* createBottomButtonBar(int) override
    {
        // Counted before the flag is checked, so a refused request counts too, while bars lists
        // only those really made.
        ++barsMade;
        if (!withBar)
            return nullptr;
        auto* bar = new KeyLogWidget(&window);
        bar->setObjectName(QStringLiteral("BottomButtonBar"));
        bars << bar;
        return bar;
    }
    void setProbeActiveArea(const QRect& area) override { probeAreas << area; }

    static bool scale(QGraphicsItem* item, int percent)
    {
        if (!item)
            return false;
        // Sets the scale outright, so repeated calls don't add up: 25 gives 1.25 and a later 0
        // gives 1 again. Dividing by 100.0 keeps the fraction, which integer division would drop.
        item->setScale(1 + percent / 100.0);
        return true;
    }
    bool scaleLogo(int percent) override { return scale(withLogo ? &logo : nullptr, percent); }
    bool scaleBatteryIcon(int percent) override { return scale(withBattery ? &batteryIcon : nullptr, percent); }
    bool scaleKeyLockIcon(int percent) override { return scale(withKeyLockIcon ? &keyLockIcon : nullptr, percent); }
    void setKeyLockIconVisible(bool visible) override { keyLockIcon.setVisible(visible); }

    bool hasStateMachine() override { return withFsm; }
    // With no source given, the target is recorded in both places of the pair.
    void transitionTo(Quellmar::SystemStateId target) override { transitions << qMakePair(target, target); }
    void transitionTo(Quellmar::SystemStateId target, Quellmar::SystemStateId source) override
    {
        transitions << qMakePair(target, source);
    }
    void postStateChange(Quellmar::SystemStateId target, Quellmar::SystemStateId returnState) override
    {
        posted << qMakePair(target, returnState);
    }
    bool scaleIdleIcon(int percent) override { return scale(withIdleIcon ? &idleIcon : nullptr, percent); }
    void scaleStateIcons(int percent) override { scale(&stateIcon, percent); }

    QWidget* createTagPage() override
    {
        ++tagPagesMade;
        return new QWidget(&window);
    }
    QDialog* createPatientDatabaseDialog() override
    {
        if (!withPatientDialog)
            return nullptr;
        auto* dialog = new QDialog(&window);
        // Closing the dialog deletes it, so a pointer kept past that needs a guard such as
        // QPointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        return dialog;
    }
    // The fake's screen shows every paint at once.
    void whenTheScreenShows(QObject*, std::function<void()> then) override { then(); }
    void toastWarning(const QString& text, int ms) override
    {
        // The text goes in last, so a "%1" inside it stays as it is. 3000 and "Low" give "warning
        // 3000 Low".
        toasts << QStringLiteral("warning %1 %2").arg(ms).arg(text);
    }
    void toastError(const QString& text, int ms) override { toasts << QStringLiteral("error %1 %2").arg(ms).arg(text); }

    // Must stay declared before topInfo and sideInfo: members are destroyed in reverse order, so
    // these two leave their parent before it deletes the children it still has.
    KeyLogWidget window;
    QWidget topInfo{&window};
    QWidget sideInfo{&window};
    QGraphicsRectItem logo;
    QGraphicsRectItem batteryIcon;
    QGraphicsRectItem keyLockIcon;
    QGraphicsRectItem idleIcon;
    QGraphicsRectItem stateIcon;
    bool withWindow = true;
    bool withBar = true;
    bool withLogo = true;
    bool withBattery = true;
    bool withKeyLockIcon = true;
    bool withFsm = true;
    bool withIdleIcon = true;
    bool withPatientDialog = true;
    int barsMade = 0;
    int tagPagesMade = 0;
    // An entry turns null when its bar is deleted, but the list keeps its length.
    QList<QPointer<KeyLogWidget>> bars;
    QList<QRect> probeAreas;
    QList<QPair<Quellmar::SystemStateId, Quellmar::SystemStateId>> transitions; // (target, source)
    QList<QPair<Quellmar::SystemStateId, Quellmar::SystemStateId>> posted; // (target, return)
    QStringList toasts;
};
