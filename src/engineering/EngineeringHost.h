// What the engineering tools need of the application above them: the main
// window and its image area, the device variant and its soft-key bar, the
// state machine's transitions, the AI switch and the long-lived objects the
// shell built (system monitor, video output, compositor). The shell hands
// one in (EngineeringServices::setHost); tests install their own.
#pragma once

#include "core/Quellmar.h"
#include "core/Singleton.h"

#include <QObject>

class BaseButtonBar;
class BaseModel;
class MultiFrameBufferCtrl;
class QGraphicsScene;
class QWidget;
class SystemMonitor;
class VideoIP;

class EngineeringHost {
public:
    virtual ~EngineeringHost() = default;
    // Null before each exists.
    virtual QWidget* mainWindow() = 0;
    virtual QGraphicsScene* imageScene() = 0;
    virtual BaseModel* model() = 0;
    virtual BaseButtonBar* bottomButtonBar() = 0;
    // Posts a change of the system state; nothing without a state machine.
    virtual void transitionTo(Quellmar::SystemStateId target) = 0;
    virtual bool isAiEnabled() = 0;
    // The one way an AI model starts or stops (the main window's).
    virtual bool setAIDetectorEnabled(Quellmar::KelbryModel model) = 0;
    // The same for a run of the tools' own (the screenshots): the model
    // starts without the disclaimer, whose setting stays as the operator
    // left it.
    virtual bool setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model) = 0;
    virtual SystemMonitor* systemMonitor() = 0;
    virtual VideoIP* videoIP() = 0;
    virtual MultiFrameBufferCtrl* multiFB() = 0;
};

class EngineeringServices : public QObject, public quellmar::Singleton<EngineeringServices> {
    Q_OBJECT

public:
    EngineeringServices() = default;

    // Null (the default) until the shell hands one in; not owned.
    EngineeringHost* host() const { return m_Host; }
    void setHost(EngineeringHost* host) { m_Host = host; }

private:
    friend class quellmar::Singleton<EngineeringServices>;
    static EngineeringServices* createInstance() { return new EngineeringServices; }

    EngineeringHost* m_Host = nullptr;
};
