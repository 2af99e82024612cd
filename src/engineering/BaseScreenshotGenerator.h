// Scripted screenshots of the engineering tools. Today it only switches the
// AI feature for a screenshot, through the switch the shell hands in.
#pragma once

#include "core/Quellmar.h"

#include <QObject>

// What switches the AI models: the main window.
class AiModelSwitch {
public:
    virtual ~AiModelSwitch() = default;
    virtual bool setAIDetectorEnabled(Quellmar::KelbryModel model) = 0;
};

class BaseScreenshotGenerator : public QObject {
    Q_OBJECT

public:
    explicit BaseScreenshotGenerator(AiModelSwitch* ai, QObject* parent = nullptr);

    // On: the pregnancy model; off: none.
    bool setKelbry(bool on);

private:
    AiModelSwitch* m_Ai;
};
