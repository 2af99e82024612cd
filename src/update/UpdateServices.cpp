#include "update/UpdateServices.h"

#include "connectivity/WifiManager.h"
#include "fileoperations/Recording.h"
#include "models/BaseModel.h"
#include "monitoring/Battery.h"
#include "monitoring/Eeprom.h"
#include "update/UpdateFlowController.h"
#include "workflows/WorkflowManager.h"

WifiManager* UpdateServices::wifiManager() const
{
    return m_Wifi;
}

void UpdateServices::setWifiManager(WifiManager* wifi)
{
    m_Wifi = wifi;
}

Battery* UpdateServices::battery() const
{
    return m_Battery;
}

void UpdateServices::setBattery(Battery* battery)
{
    m_Battery = battery;
}

Eeprom* UpdateServices::eeprom() const
{
    return m_Eeprom;
}

void UpdateServices::setEeprom(Eeprom* eeprom)
{
    m_Eeprom = eeprom;
}

BaseModel* UpdateServices::model() const
{
    return m_Model;
}

void UpdateServices::setModel(BaseModel* model)
{
    m_Model = model;
}

bool UpdateServices::isManualRecording() const
{
    return m_Recorder && m_Recorder->isManualRecording();
}

void UpdateServices::setRecorder(Recording* recorder)
{
    m_Recorder = recorder;
}

void UpdateServices::returnToLive()
{
    if (m_ReturnToLive)
        m_ReturnToLive();
}

void UpdateServices::setReturnToLive(std::function<void()> returnToLive)
{
    m_ReturnToLive = std::move(returnToLive);
}

WorkflowManager* UpdateServices::workflowManager() const
{
    return m_Workflows;
}

void UpdateServices::setWorkflowManager(WorkflowManager* workflows)
{
    m_Workflows = workflows;
}

UpdateFlowController* UpdateServices::flowController() const
{
    return m_Flow;
}

void UpdateServices::setFlowController(UpdateFlowController* flow)
{
    m_Flow = flow;
}

void UpdateServices::setUsbAttached(bool attached)
{
    m_UsbAttached = attached;
    emit usbStateChanged(attached);
}
