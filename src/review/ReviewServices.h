// What the review browser needs of the application above it: the USB
// stick's watcher, the AI facade (whether a model is loaded) and the
// workflows' debug playback modes. The shell hands them in; tests install
// their own with the setters.
#pragma once

#include "core/Singleton.h"
#include "core/SystemEvents.h"

#include <QObject>
#include <QPointer>

class KelbryManager;
class UsbWatcher;

// The debug playback mode the active workflow registered for replay.
class DebugPlaybackSource {
public:
    virtual ~DebugPlaybackSource() = default;
    // False (the mode untouched) when the active workflow has none.
    virtual bool getDebugPlaybackMode(EnterReplayEvent::PlaybackMode& mode) const = 0;
};

class ReviewServices : public QObject, public quellmar::Singleton<ReviewServices> {
    Q_OBJECT

public:
    ReviewServices() = default;

    UsbWatcher* usbWatcher() const;
    void setUsbWatcher(UsbWatcher* watcher);
    KelbryManager* kelbryManager() const;
    void setKelbryManager(KelbryManager* kelbry);
    // Null: no workflow registers a debug playback mode.
    const DebugPlaybackSource* debugPlayback() const { return m_Debug; }
    void setDebugPlayback(const DebugPlaybackSource* source) { m_Debug = source; }

private:
    friend class quellmar::Singleton<ReviewServices>;
    static ReviewServices* createInstance() { return new ReviewServices; }

    QPointer<QObject> m_UsbWatcher;
    QPointer<QObject> m_Kelbry;
    const DebugPlaybackSource* m_Debug = nullptr;
};
