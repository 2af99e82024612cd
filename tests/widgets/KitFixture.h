// A main window as the shell builds it for the kit: 1024 x 768 with the top
// information strip, the side column and the soft-key bar, the kit's
// services pointing at them, and beeps, pointer and state recorded.
#pragma once

#include "dialogs/BaseMessageBox.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

#include <QApplication>
#include <QFont>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

struct RecordingSounds : KitSounds {
    void beepSuccess(bool force) override { beeps << (force ? "success!" : "success"); }
    void beepWarning(bool force) override { beeps << (force ? "warning!" : "warning"); }
    void beepCritical(bool force) override { beeps << (force ? "critical!" : "critical"); }
    QStringList beeps;
};

struct RecordingCursor : KitCursor {
    void pushVisible() override { ++depth; }
    void restore() override { --depth; }
    int depth = 0;
};

struct FixedState : KitStateSource {
    int currentStateId() const override { return id; }
    int id = 0; // Normal
};

struct RecordingPower : KitPower {
    void shutdown() override { calls << "shutdown"; }
    void maintenanceReboot() override { calls << "maintenance"; }
    QStringList calls;
};

class KitFixture {
public:
    static constexpr int c_TopHeight = 40;
    static constexpr int c_SideWidth = 150;

    KitFixture()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        window.setObjectName("MainWindow");
        window.setGeometry(0, 0, 1024, 768);
        top = new QWidget(&window);
        top->setGeometry(0, 0, 1024, c_TopHeight);
        side = new QWidget(&window);
        side->setGeometry(1024 - c_SideWidth, c_TopHeight, c_SideWidth, 768 - c_TopHeight - 30);
        bar = new BaseButtonBar("BottomButtonBar", &window, &window);
        bar->move(0, 768 - BaseButtonBar::c_Height);
        services.setMainWindow(&window);
        services.setTopInfo(top);
        services.setSideInfo(side);
        services.setBottomButtonBar(bar);
        services.setSounds(&sounds);
        services.setCursor(&cursor);
        services.setStateSource(&state);
        services.setPower(&power);
        KitServices::setInstance(&services);
    }
    ~KitFixture() { KitServices::setInstance(nullptr); }

    void show()
    {
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    // Runs f after ms from the event loop; for closing blocking boxes.
    static void later(int ms, std::function<void()> f) { QTimer::singleShot(ms, qApp, std::move(f)); }

    QWidget window;
    QWidget* top = nullptr;
    QWidget* side = nullptr;
    BaseButtonBar* bar = nullptr;
    KitServices services;
    RecordingSounds sounds;
    RecordingCursor cursor;
    FixedState state;
    RecordingPower power;
};

// Fails the test instead of hanging CI when a blocking box is not answered.
// A guard against a hang, not a time limit: a loaded two-core machine can
// take many times the usual time for a whole case.
class Watchdog {
public:
    explicit Watchdog(int ms = 60000)
    {
        m_Timer.setSingleShot(true);
        QObject::connect(&m_Timer, &QTimer::timeout, [] { qFatal("watchdog: a blocking box was never closed"); });
        m_Timer.start(ms);
    }

private:
    QTimer m_Timer;
};

// Five entries, one per soft key.
inline QList<QAction*> softKeys(QAction* f1 = nullptr, QAction* f2 = nullptr, QAction* f3 = nullptr,
                                QAction* f4 = nullptr, QAction* f5 = nullptr)
{
    return {f1, f2, f3, f4, f5};
}
