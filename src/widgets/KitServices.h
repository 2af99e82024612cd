// What the widget kit needs of the application above it: the main window
// and its bars, the current system state, the beeps, the pointer and the
// power operations. The shell builds those and hands them in; the kit
// names none of them. Tests install their own with setInstance().
#pragma once

#include "core/Singleton.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QWidget>

class BaseButtonBar;

// The system state machine as the kit sees it.
class KitStateSource {
public:
    virtual ~KitStateSource() = default;
    // Quellmar::SystemStateId of the current state.
    virtual int currentStateId() const = 0;
};

// The beep patterns of the sounder. force false: only while system sounds are on.
class KitSounds {
public:
    virtual ~KitSounds() = default;
    virtual void beepSuccess(bool force) = 0;
    virtual void beepWarning(bool force) = 0;
    virtual void beepCritical(bool force) = 0;
};

// The device model's pointer modes: a message box shows the pointer while
// it is up and gives back the mode it found.
class KitCursor {
public:
    virtual ~KitCursor() = default;
    virtual void pushVisible() = 0;
    virtual void restore() = 0;
};

// Whether an AI detector model runs (some pages lock the standby switches).
class KitAiStatus {
public:
    virtual ~KitAiStatus() = default;
    virtual bool isAiEnabled() const = 0;
};

// The shell's power operations. The kit only asks for them.
class KitPower {
public:
    virtual ~KitPower() = default;
    virtual void shutdown() = 0;
    virtual void maintenanceReboot() = 0;
};

// What the settings menu opens and runs that lives above the kit: the
// shell's settings, administration and patient dialogs, the Bluetooth
// relay's entry, and the USB stick's backup and log export.
class KitAdministration {
public:
    virtual ~KitAdministration() = default;
    // An entry owned by owner that opens the dialog of that menu text
    // ("System Info", "Upgrade", "Clock", ...); null when there is none.
    virtual QAction* createDialogAction(const QString& entry, QWidget* dialogParent, QObject* owner) = 0;
    // The relay's own entry; null when there is no relay service.
    virtual QAction* createBluetoothRelayAction(QObject* owner, QWidget* dialogParent) = 0;
    // Null when no stick is mounted.
    virtual QString usbMountPoint() = 0;
    virtual bool checkBackupSpace() = 0;
    // Blocking behind its own progress dialog; sourceDir is a device path,
    // resolved below the root. False with the error lines in errorText.
    virtual bool backup(const QString& sourceDir, QString& errorText) = 0;
    // Blocking; false on any failure, no stick included.
    virtual bool exportLogs() = 0;
};

class KitServices : public QObject, public quellmar::Singleton<KitServices> {
    Q_OBJECT

public:
    KitServices() = default;

    QWidget* mainWindow() const { return m_MainWindow; }
    void setMainWindow(QWidget* window) { m_MainWindow = window; }
    BaseButtonBar* bottomButtonBar() const;
    void setBottomButtonBar(BaseButtonBar* bar);
    QWidget* topInfo() const { return m_TopInfo; }
    void setTopInfo(QWidget* bar) { m_TopInfo = bar; }
    QWidget* sideInfo() const { return m_SideInfo; }
    void setSideInfo(QWidget* bar) { m_SideInfo = bar; }

    // Null (the default) for no state machine.
    KitStateSource* stateSource() const { return m_State; }
    void setStateSource(KitStateSource* source) { m_State = source; }
    void setSounds(KitSounds* sounds) { m_Sounds = sounds; }
    void setCursor(KitCursor* cursor) { m_Cursor = cursor; }
    KitCursor* cursor() const { return m_Cursor; }
    void setAiStatus(KitAiStatus* status) { m_Ai = status; }
    bool isAiEnabled() const { return m_Ai && m_Ai->isAiEnabled(); }
    void setPower(KitPower* power) { m_Power = power; }
    KitPower* power() const { return m_Power; }
    void setAdministration(KitAdministration* administration) { m_Administration = administration; }
    KitAdministration* administration() const { return m_Administration; }

    void beepSuccess(bool force);
    void beepWarning(bool force);
    void beepCritical(bool force);

    // Height of each bar of the main window while it is visible, else 0.
    int topInfoHeight() const;
    int sideInfoWidth() const;
    int bottomBarHeight() const;

private:
    friend class quellmar::Singleton<KitServices>;
    static KitServices* createInstance() { return new KitServices; }

    QPointer<QWidget> m_MainWindow;
    QPointer<QWidget> m_BottomBar;
    QPointer<QWidget> m_TopInfo;
    QPointer<QWidget> m_SideInfo;
    KitStateSource* m_State = nullptr;
    KitSounds* m_Sounds = nullptr;
    KitCursor* m_Cursor = nullptr;
    KitPower* m_Power = nullptr;
    KitAiStatus* m_Ai = nullptr;
    KitAdministration* m_Administration = nullptr;
};
