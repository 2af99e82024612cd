// What the update flow and the administration dialogs need of the
// application that lives above them: the main window's service objects
// (Wi-Fi manager, battery, run-time counter, device variant, recorder,
// workflow manager, the flow controller), the way back to live scanning and
// the USB stick's state. The
// shell hands them in as it builds them and relays the stick watcher's
// reports through setUsbAttached(); tests install their own objects the same
// way. Every pointer is null until handed in, and reads null again once its
// object is gone.
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QPointer>

#include <functional>

class Battery;
class BaseModel;
class Eeprom;
class Recording;
class UpdateFlowController;
class WifiManager;
class WorkflowManager;

class UpdateServices : public QObject, public quellmar::Singleton<UpdateServices> {
    Q_OBJECT

public:
    UpdateServices() = default;

    WifiManager* wifiManager() const;
    void setWifiManager(WifiManager* wifi);
    Battery* battery() const;
    void setBattery(Battery* battery);
    Eeprom* eeprom() const;
    void setEeprom(Eeprom* eeprom);
    BaseModel* model() const;
    void setModel(BaseModel* model);
    // Whether a clip is being recorded by hand; false without a recorder.
    bool isManualRecording() const;
    void setRecorder(Recording* recorder);
    // Back to live scanning; nothing until the way there is handed in.
    void returnToLive();
    void setReturnToLive(std::function<void()> returnToLive);
    WorkflowManager* workflowManager() const;
    void setWorkflowManager(WorkflowManager* workflows);
    UpdateFlowController* flowController() const;
    void setFlowController(UpdateFlowController* flow);

    // The stick watcher's last report: attached and mounted.
    bool isUsbAttached() const { return m_UsbAttached; }

public slots:
    // Stores the state and emits usbStateChanged, as the watcher reports it.
    void setUsbAttached(bool attached);

signals:
    // Each report of the stick watcher: true attached and mounted, false gone.
    void usbStateChanged(bool attached);

private:
    friend class quellmar::Singleton<UpdateServices>;
    static UpdateServices* createInstance() { return new UpdateServices; }

    QPointer<WifiManager> m_Wifi;
    QPointer<Battery> m_Battery;
    QPointer<Eeprom> m_Eeprom;
    QPointer<BaseModel> m_Model;
    QPointer<Recording> m_Recorder;
    std::function<void()> m_ReturnToLive;
    QPointer<WorkflowManager> m_Workflows;
    QPointer<UpdateFlowController> m_Flow;
    bool m_UsbAttached = false;
};
